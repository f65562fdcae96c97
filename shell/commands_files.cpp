// The internal commands on files and folders: COPY, DEL, REN, TYPE, DIR, MD,
// RD, and IF EXIST's test.
//
// A file that a command acts on is found through the layer, as a resolved
// path (a single name) or as the entries of a listing (wildcards), and every
// change is the layer's own operation on its DOS path (OpenForRead,
// BeginReplace, DeleteFile, Rename, MakeDirectory, RemoveDirectory), which
// reaches the host file through folder descriptors. A host file without its
// owner's write bit is a DOS read-only file: COPY does not overwrite it, DEL
// does not delete it and REN does not rename it ("Access denied").
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/dos/dos.h"
#include "platform/host/host_fd.h"
#include "platform/host/seldom.h"
#include "platform/terminal/terminal.h"
#include "shell/command_line.h"
#include "shell/commands.h"
#include "shell/dos_paths.h"
#include "shell/file_copy.h"
#include "shell/messages.h"

namespace zel::shell {
namespace {

namespace dos = platform::dos;

// The process's DOS layer.
dos::Layer& TheLayer() { return dos::Layer::Get(); }

// Writes the message and gives the failing status.
int Fail(Output& out, std::string_view message) {
  out.Line(message);
  return 1;
}

// The command's words without its switches. A switch that is not in
// `allowed` (upper case, without the "/") is reported and gives false.
bool TakeSwitches(CommandContext& ctx, std::string_view rest,
                  std::initializer_list<std::string_view> allowed, std::vector<std::string>* words) {
  words->clear();
  for (std::string& word : SplitArguments(rest)) {
    if (word.empty() || word[0] != '/') {
      words->push_back(std::move(word));
      continue;
    }
    const std::string name = ToUpper(word.substr(1));
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) {
      ctx.out.Line(std::string(msg::kInvalidSwitch) + "/" + name);
      return false;
    }
  }
  return true;
}

// Checks the number of words: none at all, or more than `most`, is reported.
bool CountWords(CommandContext& ctx, const std::vector<std::string>& words, std::size_t most) {
  if (words.empty()) {
    ctx.out.Line(msg::kRequiredParameterMissing);
    return false;
  }
  if (words.size() > most) {
    ctx.out.Line(std::string(msg::kTooManyParameters) + words[most]);
    return false;
  }
  return true;
}

// The current directory of the current drive as a full DOS path.
std::string CurrentPath() {
  dos::Layer& layer = TheLayer();
  const char drive = layer.CurrentDrive();
  return std::string(1, drive) + ":" + layer.CurrentDirectory(drive);
}

// Resolves the directory part of a path ("" for the current one); it must be
// an existing folder. The message for the user when it is not.
std::string_view ResolveFolder(std::string_view directory, dos::ResolvedPath* out) {
  const std::string path = directory.empty() ? CurrentPath() : std::string(directory);
  const dos::Error error = TheLayer().Resolve(path, out);
  if (error != dos::Error::None) return msg::ForLayerError(error);
  if (!out->exists || !out->is_directory) return msg::kPathNotFound;
  return {};
}

// A file that COPY reads: its full DOS name and its host identity.
struct SourceFile {
  std::string dos;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// "1,234,567"
ZEL_SELDOM_RUN std::string WithCommas(unsigned long long value) {
  std::string digits = std::to_string(value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// A listing line's date and time: "03-05-2024  14:15".
ZEL_SELDOM_RUN std::string DateTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  tm local{};
  localtime_r(&t, &local);
  char text[64];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d  %02d:%02d", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900, local.tm_hour, local.tm_min);
  return text;
}

// One line of DIR: name, extension, size or <DIR>, date and time.
std::string ListingLine(std::string_view name83, bool is_directory, std::uint64_t size,
                        std::int64_t mtime) {
  std::string base(name83);
  std::string ext;
  if (name83 != "." && name83 != "..") {
    const std::size_t dot = name83.find('.');
    if (dot != std::string_view::npos) {
      base = std::string(name83.substr(0, dot));
      ext = std::string(name83.substr(dot + 1));
    }
  }
  char text[96];
  if (is_directory) {
    std::snprintf(text, sizeof text, "%-8s %-3s %-14s %s", base.c_str(), ext.c_str(), "<DIR>",
                  DateTime(mtime).c_str());
  } else {
    std::snprintf(text, sizeof text, "%-8s %-3s %14s %s", base.c_str(), ext.c_str(),
                  WithCommas(size).c_str(), DateTime(mtime).c_str());
  }
  return text;
}

// What is typed at the console up to Ctrl+Z, as COPY CON and TYPE CON take
// it: each key echoed, Enter as CR LF, Backspace taking back a character of
// the line. False (and "^C") when Ctrl+C ends it; false too when the
// terminal hangs up, which is no end of the typing: what was typed is
// dropped, as a hangup stops any copy.
ZEL_SELDOM_RUN bool ReadConsoleText(CommandContext& ctx, std::string* text) {
  text->clear();
  std::size_t line_start = 0;
  while (true) {
    ctx.out.Flush();
    const std::optional<std::uint8_t> key = ctx.keys.ReadKey();
    if (!key && (ctx.keys.Gone() || platform::Terminal::Get().HangupSeen())) {
      text->clear();
      return false;
    }
    if (!key || *key == 26) {
      if (key) ctx.out.Write("^Z");
      ctx.out.Write("\r\n");
      return true;
    }
    if (*key == 3) {
      TakeTypedBreak(ctx);
      return false;
    }
    if (*key == 13) {
      *text += "\r\n";
      line_start = text->size();
      ctx.out.Write("\r\n");
    } else if (*key == 8) {
      if (text->size() > line_start) {
        text->pop_back();
        ctx.out.Write("\b \b");
      }
    } else if (*key != 0) {
      *text += static_cast<char>(*key);
      ctx.out.Write(std::string(1, static_cast<char>(*key)));
    }
  }
}

// Writes `text` and then the bytes of `fds` to the device `device_name`: the
// console is the command's output, any other device the layer's. The
// message for the user when it cannot be written.
std::string SendToDevice(CommandContext& ctx, const std::string& device_name, const std::string& text,
                         const std::vector<int>& fds) {
  const dos::Device device = dos::DeviceOf(device_name);
  int fd = -1;
  if (device != dos::Device::Con) {
    const dos::Error error = TheLayer().OpenForWrite(device_name, true, &fd);
    if (error == dos::Error::NotReady) return msg::DeviceNotReady(dos::DeviceName(device));
    if (error != dos::Error::None) return std::string(msg::ForLayerError(error));
  }
  auto put = [&](std::string_view bytes) {
    if (fd >= 0) return platform::WriteAll(fd, bytes) == 0;
    ctx.out.Write(bytes);
    return true;
  };
  bool ok = put(text);
  std::vector<char> buffer(64 * 1024);
  for (int in : fds) {
    while (ok) {
      const ssize_t n = platform::ReadSome(in, buffer.data(), buffer.size());
      if (n <= 0) break;
      ok = put(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
  }
  if (fd >= 0) ::close(fd);
  return ok ? std::string() : "Write fault error writing device " + std::string(dos::DeviceName(device));
}

}  // namespace

void TakeTypedBreak(CommandContext& ctx) {
  ctx.out.Write("^C\r\n");
  ctx.break_taken = true;
}

ZEL_SELDOM_RUN bool AskYesNo(CommandContext& ctx, std::string_view question) {
  ctx.out.Write(question);
  ctx.out.Write(" ");
  ctx.out.Flush();
  while (true) {
    const auto key = ctx.keys.ReadKey();
    if (!key || *key == 3) {
      if (key) {
        TakeTypedBreak(ctx);
      } else {
        ctx.out.Write("\r\n");
      }
      return false;
    }
    if (*key == 'Y' || *key == 'y' || *key == 'N' || *key == 'n') {
      const bool yes = *key == 'Y' || *key == 'y';
      ctx.out.Write(yes ? "Y" : "N");
      ctx.out.Write("\r\n");
      return yes;
    }
  }
}

ZEL_SELDOM_RUN int CommandMd(CommandContext& ctx, std::string_view rest) {
  std::vector<std::string> words;
  if (!TakeSwitches(ctx, rest, {}, &words) || !CountWords(ctx, words, 1)) return 1;
  const dos::Error error = TheLayer().MakeDirectory(words[0]);
  if (error == dos::Error::InvalidDrive) return Fail(ctx.out, msg::InvalidDrive());
  if (error != dos::Error::None) return Fail(ctx.out, msg::kUnableToCreateDirectory);
  return 0;
}

ZEL_SELDOM_RUN int CommandRd(CommandContext& ctx, std::string_view rest) {
  std::vector<std::string> words;
  if (!TakeSwitches(ctx, rest, {}, &words) || !CountWords(ctx, words, 1)) return 1;
  dos::Layer& layer = TheLayer();
  dos::ResolvedPath path;
  const dos::Error error = layer.Resolve(words[0], &path);
  if (error == dos::Error::InvalidDrive) return Fail(ctx.out, msg::InvalidDrive());
  if (error != dos::Error::None || !path.exists || !path.is_directory || path.dos.size() <= 3) {
    return Fail(ctx.out, msg::kInvalidRd);
  }
  if (path.dos == std::string(1, path.drive) + ":" + layer.CurrentDirectory(path.drive)) {
    return Fail(ctx.out, std::string(msg::kRemoveCurrent) + path.dos);
  }
  if (layer.RemoveDirectory(path.dos) != dos::Error::None) return Fail(ctx.out, msg::kInvalidRd);
  return 0;
}

ZEL_SELDOM_RUN int CommandType(CommandContext& ctx, std::string_view rest) {
  std::vector<std::string> words;
  if (!TakeSwitches(ctx, rest, {}, &words) || !CountWords(ctx, words, 1)) return 1;
  const dos::Device device = dos::DeviceOf(words[0]);
  if (device == dos::Device::Con) {
    std::string typed;
    if (!ReadConsoleText(ctx, &typed)) return 1;
    ctx.out.Write(typed);
    return 0;
  }
  dos::ResolvedPath path;
  dos::Error error = dos::Error::None;
  if (device == dos::Device::None) {
    error = TheLayer().Resolve(words[0], &path);
    if (error != dos::Error::None) return Fail(ctx.out, msg::ForLayerError(error));
    if (!path.exists) return Fail(ctx.out, msg::kFileNotFound);
  } else {
    path.dos = words[0];  // NUL reads empty; the printer and the ports cannot be read
    path.drive = TheLayer().CurrentDrive();
  }
  int fd = -1;
  error = TheLayer().OpenForRead(path.dos, &fd);
  if (error != dos::Error::None) return Fail(ctx.out, msg::ForLayerError(error));
  std::vector<char> buffer(64 * 1024);
  int status = 0;
  while (true) {
    // A file that is a pipe or FIFO may keep the read waiting: Ctrl+C and
    // a hangup are looked for while it does.
    if (!platform::AwaitReadable(fd, [&ctx] {
          return platform::Terminal::Get().HangupSeen() || ctx.keys.TakeBreak();
        })) {
      if (!platform::Terminal::Get().HangupSeen()) TakeTypedBreak(ctx);
      status = 1;
      break;
    }
    const ssize_t n = platform::ReadSome(fd, buffer.data(), buffer.size());
    if (n < 0) {
      ctx.out.Write("\r\n");
      status = Fail(ctx.out, msg::ReadFault(path.drive));
      break;
    }
    if (n == 0) break;
    const std::string_view block(buffer.data(), static_cast<std::size_t>(n));
    const std::size_t end_of_text = block.find('\x1a');  // Ctrl+Z ends a DOS text
    ctx.out.Write(block.substr(0, end_of_text));
    if (end_of_text != std::string_view::npos || ctx.out.Failure() != 0 || ctx.out.Broken()) break;
  }
  ::close(fd);
  return status;
}

ZEL_SELDOM_RUN int CommandDir(CommandContext& ctx, std::string_view rest) {
  std::vector<std::string> words;
  if (!TakeSwitches(ctx, rest, {}, &words)) return 1;
  if (words.size() > 1) return Fail(ctx.out, std::string(msg::kTooManyParameters) + words[1]);
  dos::Layer& layer = TheLayer();

  // Which folder and which names: a folder named alone lists all of it; a
  // name without an extension lists every extension, as DOS's DIR does.
  std::string folder_part;
  std::string pattern = "*.*";
  if (!words.empty()) {
    const std::string& asked = words[0];
    dos::ResolvedPath whole;
    const bool is_folder = !HasWildcards(asked) && layer.Resolve(asked, &whole) == dos::Error::None &&
                           whole.exists && whole.is_directory;
    if (is_folder) {
      folder_part = whole.dos;
    } else {
      PathParts parts = SplitPath(asked);
      folder_part = parts.directory;
      if (!parts.name.empty()) pattern = parts.name;
      if (pattern.find('.') == std::string::npos) pattern += ".*";
    }
  }
  dos::ResolvedPath folder;
  const std::string_view folder_error = ResolveFolder(folder_part, &folder);
  if (!folder_error.empty()) return Fail(ctx.out, folder_error);

  std::vector<dos::DirEntry> entries;
  const dos::Error error = layer.ListDirectory(JoinPath(folder.dos, pattern), &entries);
  if (error != dos::Error::None) return Fail(ctx.out, msg::ForLayerError(error));

  ctx.out.Line("");
  ctx.out.Line(std::string(msg::kListingOf) + JoinPath(folder.dos, dos::ShapeName(pattern)));
  ctx.out.Line("");
  int files = 0;
  int folders = 0;
  unsigned long long bytes = 0;
  if (folder.dos.size() > 3 && MatchesEverything(dos::ShapeName(pattern))) {
    ctx.out.Line(ListingLine(".", true, 0, folder.mtime));
    ctx.out.Line(ListingLine("..", true, 0, folder.mtime));
    folders += 2;
  }
  for (const dos::DirEntry& entry : entries) {
    ctx.out.Line(ListingLine(entry.name, entry.is_directory, entry.size, entry.mtime));
    if (entry.is_directory) {
      ++folders;
    } else {
      ++files;
      bytes += entry.size;
    }
  }
  if (files + folders == 0) return Fail(ctx.out, msg::kFileNotFound);

  std::uint64_t free_bytes = 0;
  (void)layer.FreeSpace(folder.dos, &free_bytes);
  char line[96];
  std::snprintf(line, sizeof line, "%9d file(s) %14s bytes", files, WithCommas(bytes).c_str());
  ctx.out.Line(line);
  std::snprintf(line, sizeof line, "%9d dir(s)  %14s bytes free", folders,
                WithCommas(free_bytes).c_str());
  ctx.out.Line(line);
  return 0;
}

ZEL_SELDOM_RUN int CommandCopy(CommandContext& ctx, std::string_view rest, bool record_backup) {
  std::vector<std::string> words;
  if (!TakeSwitches(ctx, rest, {"V", "B", "A", "Y", "-Y"}, &words) || !CountWords(ctx, words, 2)) {
    return 1;
  }
  dos::Layer& layer = TheLayer();
  int copied = 0;
  // A failure: its message, then the count of what was copied before it.
  auto fail = [&](std::string_view message) {
    ctx.out.Line(message);
    ctx.out.Line(msg::FilesCopied(copied));
    return 1;
  };

  const std::string target_word = words.size() == 2 ? words[1] : std::string();
  const dos::Device target_device =
      HasWildcards(target_word) || target_word.empty() ? dos::Device::None : dos::DeviceOf(target_word);

  // A device as the source: what is typed (CON) or nothing (NUL), as one file.
  if (const dos::Device source_device = HasWildcards(words[0]) ? dos::Device::None : dos::DeviceOf(words[0]);
      source_device != dos::Device::None) {
    std::string text;
    if (source_device == dos::Device::Con) {
      if (!ReadConsoleText(ctx, &text)) return 1;
    } else {
      int null_fd = -1;
      const dos::Error error = layer.OpenForRead(words[0], &null_fd, false);
      if (error != dos::Error::None) return fail(msg::ForLayerError(error));
      ::close(null_fd);
    }
    if (target_device != dos::Device::None) {
      const std::string failure = SendToDevice(ctx, target_word, text, {});
      if (!failure.empty()) return fail(failure);
    } else {
      dos::ResolvedPath to;
      const dos::Error error = layer.Resolve(target_word.empty() ? std::string(dos::DeviceName(source_device)) : target_word, &to);
      if (error != dos::Error::None) return fail(msg::ForLayerError(error));
      dos::Layer::Replacement replacement;
      const dos::Error begin = to.is_directory ? dos::Error::CannotMake : layer.BeginReplace(to.dos, &replacement);
      if (begin != dos::Error::None) {
        return fail(begin == dos::Error::AccessDenied ? msg::kAccessDenied : msg::kFileCreationError);
      }
      if (::write(replacement.Fd(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
          !replacement.Commit(nullptr)) {
        return fail(msg::ForWriteErrno(errno, to.drive));
      }
    }
    ctx.out.Line(msg::FilesCopied(1));
    return 0;
  }

  // The sources: one file, or what a pattern or a folder holds.
  std::vector<SourceFile> sources;
  bool many = HasWildcards(words[0]);
  std::string pattern = words[0];
  if (!many) {
    dos::ResolvedPath source;
    const dos::Error error = layer.Resolve(words[0], &source);
    if (error != dos::Error::None) return fail(msg::ForLayerError(error));
    if (!source.exists) return fail(msg::kFileNotFound);
    if (source.is_directory) {
      many = true;
      pattern = JoinPath(source.dos, "*.*");
    } else {
      sources.push_back({source.dos, source.device, source.inode});
    }
  }
  if (many) {
    const PathParts parts = SplitPath(pattern);
    dos::ResolvedPath folder;
    const std::string_view folder_error = ResolveFolder(parts.directory, &folder);
    if (!folder_error.empty()) return fail(folder_error);
    std::vector<dos::DirEntry> entries;
    const dos::Error error = layer.ListDirectory(JoinPath(folder.dos, parts.name), &entries);
    if (error != dos::Error::None) return fail(msg::ForLayerError(error));
    for (const dos::DirEntry& entry : entries) {
      if (!entry.is_directory) sources.push_back({JoinPath(folder.dos, entry.name), entry.device, entry.inode});
    }
    if (sources.empty()) return fail(msg::kFileNotFound);
  }

  // A device as the target: every source's bytes go to it, nothing is made.
  if (target_device != dos::Device::None) {
    for (const SourceFile& source : sources) {
      int fd = -1;
      const dos::Error error = layer.OpenForRead(source.dos, &fd, false);
      if (error != dos::Error::None) return fail(msg::ForLayerError(error));
      if (many) ctx.out.Line(source.dos);
      const std::string failure = SendToDevice(ctx, target_word, {}, {fd});
      ::close(fd);
      if (!failure.empty()) return fail(failure);
      ++copied;
    }
    ctx.out.Line(msg::FilesCopied(copied));
    return 0;
  }

  // The target: a folder (each source keeps its name), a pattern that renames
  // each source, or one file (the sources joined, when there are several).
  enum class TargetKind { Folder, Pattern, File } kind = TargetKind::Folder;
  std::string target_folder;
  std::string target_pattern;
  dos::ResolvedPath target_file;
  if (target_word.empty()) {
    target_folder = CurrentPath();
  } else if (HasWildcards(target_word)) {
    const PathParts parts = SplitPath(target_word);
    dos::ResolvedPath folder;
    const std::string_view folder_error = ResolveFolder(parts.directory, &folder);
    if (!folder_error.empty()) return fail(folder_error);
    kind = TargetKind::Pattern;
    target_folder = folder.dos;
    target_pattern = dos::ShapeName(parts.name);
  } else {
    const dos::Error error = layer.Resolve(target_word, &target_file);
    if (error != dos::Error::None) return fail(msg::ForLayerError(error));
    if (target_file.exists && target_file.is_directory) {
      target_folder = target_file.dos;
    } else if (target_word.back() == '\\' || target_word.back() == '/') {
      return fail(msg::kPathNotFound);
    } else {
      kind = TargetKind::File;
    }
  }

  // Each copy: the target found, checked against its source, then written.
  auto copy_one = [&](const std::vector<const SourceFile*>& from,
                      const dos::ResolvedPath& to) -> std::string {
    if (to.exists && to.is_directory) return std::string(msg::kFileCreationError);
    if (to.host.empty()) return std::string(msg::kFileCreationError);
    if (to.read_only) return std::string(msg::kAccessDenied);
    std::vector<int> fds;
    auto close_all = [&] {
      for (int fd : fds) ::close(fd);
    };
    struct stat first_st {};
    for (const SourceFile* source : from) {
      int fd = -1;
      const dos::Error open_error = layer.OpenForRead(source->dos, &fd, /*inherit=*/false);
      if (open_error != dos::Error::None) {
        close_all();
        return std::string(open_error == dos::Error::AccessDenied ? msg::kAccessDenied
                                                                  : msg::ForLayerError(open_error));
      }
      fds.push_back(fd);
      struct stat st {};
      if (::fstat(fd, &st) != 0) {
        close_all();
        return msg::ReadFault(source->dos.empty() ? to.drive : source->dos[0]);
      }
      if (to.exists && static_cast<std::uint64_t>(st.st_dev) == to.device &&
          static_cast<std::uint64_t>(st.st_ino) == to.inode) {
        close_all();
        return std::string(msg::kCopiedOntoItself);
      }
      if (fds.size() == 1) first_st = st;
      if (many) ctx.out.Line(source->dos);
    }
    dos::Layer::Replacement replacement;
    const dos::Error begin_error = layer.BeginReplace(to.dos, &replacement);
    if (begin_error != dos::Error::None) {
      close_all();
      if (begin_error == dos::Error::AccessDenied) return std::string(msg::kAccessDenied);
      if (begin_error == dos::Error::CannotMake) return std::string(msg::kFileCreationError);
      return std::string(msg::ForLayerError(begin_error));
    }
    // A hangup or a Ctrl+Break (SIGINT) stops the copy within a block. Only
    // the signals' records are looked at: the keyboard is not read, so keys
    // typed meanwhile stay for whoever reads next.
    const auto stop = [&ctx] {
      platform::Terminal& terminal = platform::Terminal::Get();
      if (terminal.HangupSeen()) return true;
      if (!terminal.TakeInterrupt()) return false;
      ctx.break_taken = true;  // "^C" is the copy's reason line
      return true;
    };
    const CopyOutcome outcome = CopyIntoPlace(fds, &replacement, from.size() == 1 ? &first_st : nullptr, stop);
    // The menu's backup copy: what was copied, for the reset's delete.
    dos::FileIdentity source;
    const bool record = outcome.ok() && record_backup && !many && from.size() == 1 &&
                        dos::IdentifyFile(fds.front(), &source);
    close_all();
    if (record) layer.RecordBackupCopy({source, outcome.bytes, outcome.target, to.dos});
    if (outcome.ok()) return {};
    if (outcome.stage == CopyOutcome::Stage::Stopped) return std::string(msg::kCopyStopped);
    if (outcome.stage == CopyOutcome::Stage::Read) {
      return outcome.error_number == EACCES ? std::string(msg::kAccessDenied)
                                            : msg::ReadFault(from.front()->dos[0]);
    }
    return msg::ForWriteErrno(outcome.error_number, to.drive);
  };

  if (kind == TargetKind::File) {
    // Joining several files into one: the target itself, when the pattern
    // takes it in, is left out of its own sources.
    std::vector<const SourceFile*> from;
    for (const SourceFile& source : sources) {
      const bool same = many && target_file.exists && source.device == target_file.device &&
                        source.inode == target_file.inode;
      if (!same) from.push_back(&source);
    }
    if (from.empty()) return fail(msg::kCopiedOntoItself);
    const std::string failure = copy_one(from, target_file);
    if (!failure.empty()) return fail(failure);
    copied = 1;
  } else {
    for (const SourceFile& source : sources) {
      const std::string name = SplitPath(source.dos).name;
      const std::string target_name =
          kind == TargetKind::Pattern ? ApplyTargetPattern(name, target_pattern) : name;
      dos::ResolvedPath to;
      const dos::Error error = layer.Resolve(JoinPath(target_folder, target_name), &to);
      if (error != dos::Error::None) return fail(msg::ForLayerError(error));
      const std::string failure = copy_one({&source}, to);
      if (!failure.empty()) return fail(failure);
      ++copied;
    }
  }
  ctx.out.Line(msg::FilesCopied(copied));
  return 0;
}

// The delete of the menu's reset: the one file named reset as a live log
// after the backup copy that the session recorded.
ZEL_SELDOM_RUN int DeleteAfterBackup(CommandContext& ctx, const std::string& name) {
  dos::Layer& layer = TheLayer();
  const std::optional<dos::BackupCopy> copy = layer.RecordedBackupCopy();
  layer.ForgetBackupCopy();
  dos::ResolvedPath path;
  dos::Error error = layer.Resolve(name, &path);
  if (error != dos::Error::None) return Fail(ctx.out, msg::ForLayerError(error));
  if (!path.exists) return Fail(ctx.out, msg::kFileNotFound);
  if (!copy) return Fail(ctx.out, msg::kNoBackupRecorded);
  if (path.is_directory) return Fail(ctx.out, path.dos + std::string(msg::kNotBackedUp));
  dos::ResetOutcome outcome;
  error = layer.ResetLog(path.dos, *copy, &outcome);
  if (error != dos::Error::None) return Fail(ctx.out, msg::ForLayerError(error));
  switch (outcome.kind) {
    case dos::ResetOutcome::Kind::Done:
      return 0;
    case dos::ResetOutcome::Kind::NotBackedUp:
      ctx.out.Line(path.dos + std::string(msg::kNotBackedUp));
      break;
    case dos::ResetOutcome::Kind::BackupChanged:
      ctx.out.Line(copy->backup_dos + std::string(msg::kBackupChanged));
      break;
    case dos::ResetOutcome::Kind::Failed:
      ctx.out.Line(msg::ForWriteErrno(outcome.error_number, copy->backup_dos.empty() ? path.drive : copy->backup_dos[0]));
      break;
  }
  if (!outcome.kept_as.empty()) ctx.out.Line(std::string(msg::kLogKeptAs) + outcome.kept_as);
  return 1;
}

ZEL_SELDOM_RUN int CommandDel(CommandContext& ctx, std::string_view rest, bool after_backup) {
  std::vector<std::string> words;
  if (!TakeSwitches(ctx, rest, {}, &words) || !CountWords(ctx, words, 1)) return 1;
  if (after_backup) return DeleteAfterBackup(ctx, words[0]);
  if (!HasWildcards(words[0]) && dos::DeviceOf(words[0]) != dos::Device::None) {
    return Fail(ctx.out, msg::kAccessDenied);  // a device is no file to delete
  }
  dos::Layer& layer = TheLayer();
  std::string pattern = words[0];
  if (!HasWildcards(pattern)) {
    dos::ResolvedPath path;
    const dos::Error error = layer.Resolve(pattern, &path);
    if (error != dos::Error::None) return Fail(ctx.out, msg::ForLayerError(error));
    if (!path.exists) return Fail(ctx.out, msg::kFileNotFound);
    pattern = path.is_directory ? JoinPath(path.dos, "*.*") : path.dos;
  }
  const PathParts parts = SplitPath(pattern);
  dos::ResolvedPath folder;
  const std::string_view folder_error = ResolveFolder(parts.directory, &folder);
  if (!folder_error.empty()) return Fail(ctx.out, folder_error);

  if (parts.name.empty() || MatchesEverything(dos::ShapeName(parts.name))) {
    ctx.out.Line(msg::kAllFilesDeleted);
    if (!AskYesNo(ctx, msg::kAreYouSure)) return 0;
  }
  std::vector<dos::DirEntry> entries;
  const dos::Error error = layer.ListDirectory(JoinPath(folder.dos, parts.name), &entries);
  if (error != dos::Error::None) return Fail(ctx.out, msg::ForLayerError(error));

  int status = 0;
  bool any = false;
  for (const dos::DirEntry& entry : entries) {
    if (entry.is_directory) continue;
    any = true;
    const dos::Error deleted = layer.DeleteFile(JoinPath(folder.dos, entry.name));
    if (deleted != dos::Error::None && deleted != dos::Error::FileNotFound) {
      status = Fail(ctx.out, msg::kAccessDenied);
    }
  }
  if (!any) return Fail(ctx.out, msg::kFileNotFound);
  return status;
}

ZEL_SELDOM_RUN int CommandRen(CommandContext& ctx, std::string_view rest) {
  std::vector<std::string> words;
  if (!TakeSwitches(ctx, rest, {}, &words)) return 1;
  if (words.size() < 2) return Fail(ctx.out, msg::kRequiredParameterMissing);
  if (words.size() > 2) return Fail(ctx.out, std::string(msg::kTooManyParameters) + words[2]);
  const std::string& new_name = words[1];
  if (new_name.find_first_of("\\/:") != std::string::npos) {
    return Fail(ctx.out, msg::kInvalidParameter);
  }
  if ((!HasWildcards(words[0]) && dos::DeviceOf(words[0]) != dos::Device::None) ||
      (!HasWildcards(new_name) && dos::DeviceOf(new_name) != dos::Device::None)) {
    return Fail(ctx.out, msg::kAccessDenied);  // a device cannot be renamed, nor a file to one
  }
  dos::Layer& layer = TheLayer();
  const PathParts parts = SplitPath(words[0]);
  dos::ResolvedPath folder;
  const std::string_view folder_error = ResolveFolder(parts.directory, &folder);
  if (!folder_error.empty()) return Fail(ctx.out, folder_error);

  std::vector<dos::DirEntry> entries;
  if (HasWildcards(parts.name)) {
    const dos::Error error = layer.ListDirectory(JoinPath(folder.dos, parts.name), &entries);
    if (error != dos::Error::None) return Fail(ctx.out, msg::ForLayerError(error));
  } else {
    dos::ResolvedPath path;
    const dos::Error error = layer.Resolve(JoinPath(folder.dos, parts.name), &path);
    if (error != dos::Error::None) return Fail(ctx.out, msg::ForLayerError(error));
    if (path.exists) {
      dos::DirEntry entry;
      entry.name = SplitPath(path.dos).name;
      entry.is_directory = path.is_directory;
      entries.push_back(std::move(entry));
    }
  }
  const std::string shaped_pattern = dos::ShapeName(new_name);
  int status = 0;
  bool any = false;
  for (const dos::DirEntry& entry : entries) {
    if (entry.is_directory) continue;
    any = true;
    dos::ResolvedPath target;
    const std::string target_name = ApplyTargetPattern(entry.name, shaped_pattern);
    const dos::Error error = layer.Resolve(JoinPath(folder.dos, target_name), &target);
    if (error != dos::Error::None) {
      status = Fail(ctx.out, msg::ForLayerError(error));
      continue;
    }
    if (target.exists || target.host.empty()) {
      status = Fail(ctx.out, msg::kDuplicateOrNotFound);
      continue;
    }
    const dos::Error renamed = layer.Rename(JoinPath(folder.dos, entry.name), target.dos);
    if (renamed != dos::Error::None) {
      const bool denied = renamed == dos::Error::AccessDenied || renamed == dos::Error::WriteProtect;
      status = Fail(ctx.out, denied ? msg::kAccessDenied : msg::kDuplicateOrNotFound);
    }
  }
  if (!any) return Fail(ctx.out, msg::kDuplicateOrNotFound);
  return status;
}

bool FileExists(std::string_view dos_path) {
  dos::Layer& layer = TheLayer();
  const PathParts parts = SplitPath(dos_path);
  if (dos::DeviceOf(dos_path) != dos::Device::None) {
    dos::ResolvedPath folder;
    return ResolveFolder(parts.directory, &folder).empty();
  }
  if (HasWildcards(dos_path)) {
    std::vector<dos::DirEntry> entries;
    if (layer.ListDirectory(dos_path, &entries) != dos::Error::None) return false;
    return std::any_of(entries.begin(), entries.end(),
                       [](const dos::DirEntry& e) { return !e.is_directory; });
  }
  dos::ResolvedPath path;
  return layer.Resolve(dos_path, &path) == dos::Error::None && path.exists && !path.is_directory;
}

}  // namespace zel::shell
