// The table of open files is an array indexed by file number whose used
// slots own their entry; an entry's descriptor is closed only by
// CloseAllFiles. Opening makes the name full first, so that a name the
// system could never hold is refused before the number is looked at.
#include "files/file_fields.h"

#include <array>
#include <memory>

#include "console/run_error.h"
#include "files/dos_name.h"
#include "files/field_reader.h"
#include "platform/dos/dos.h"
#include "platform/dos/host_io.h"

namespace zel::files {

namespace {

namespace err = console::err;
using platform::dos::Error;
using platform::dos::Layer;

// One file open for reading.
struct OpenFile {
  std::string full_name;
  FieldReader reader;
};

// The table of open files; slot 0 is never used.
std::array<std::unique_ptr<OpenFile>, kLastFileNumber + 1> g_open_files;

// Tells whether a number can name a file.
bool IsFileNumber(int file_number) {
  return file_number >= kFirstFileNumber && file_number <= kLastFileNumber;
}

// The entry open as `file_number`, or null.
OpenFile* Find(int file_number) {
  return IsFileNumber(file_number) ? g_open_files[static_cast<std::size_t>(file_number)].get()
                                   : nullptr;
}

// Turns the DOS layer's failure to open a file into the numbered error.
int OpenErrorNumber(Error error) {
  switch (error) {
    case Error::PathNotFound:
      return err::kPathNotFound;
    case Error::SharingViolation:
    case Error::LockViolation:
      return err::kPermissionDenied;
    case Error::AccessDenied:
      return err::kPathFileAccessError;
    default:
      return err::kFileNotFound;
  }
}

}  // namespace

// Checks the name and number, opens the file through the DOS layer and enters it.
void OpenForInput(std::string_view name, int file_number) {
  if (name.empty()) console::RaiseError(err::kBadFileNameOrNumber);
  Layer& layer = Layer::Get();
  std::string full_name;
  const auto current_directory = [&layer](char drive) -> std::string {
    return layer.DriveExists(drive) ? layer.CurrentDirectory(drive) : std::string("\\");
  };
  if (!MakeFullName(name, layer.CurrentDrive(), current_directory, &full_name)) {
    console::RaiseError(err::kBadFileName);
  }
  if (!IsFileNumber(file_number)) console::RaiseError(err::kBadFileNameOrNumber);
  if (Find(file_number) != nullptr) console::RaiseError(err::kFileAlreadyOpen);

  int fd = -1;
  const Error error = layer.OpenForRead(full_name, &fd);
  if (error != Error::None) console::RaiseError(OpenErrorNumber(error));
  auto entry = std::unique_ptr<OpenFile>(new OpenFile{std::move(full_name), FieldReader(fd)});
  g_open_files[static_cast<std::size_t>(file_number)] = std::move(entry);
}

// Reads one field of an open file.
console::Text ReadFileField(int file_number) {
  OpenFile* file = Find(file_number);
  if (file == nullptr) console::RaiseError(err::kBadFileNameOrNumber);
  return file->reader.ReadField();
}

// Closes every file in the table.
void CloseAllFiles() {
  for (auto& slot : g_open_files) {
    if (slot) {
      platform::CloseHandle(slot->reader.Descriptor());
      slot.reset();
    }
  }
}

// Looks a file number up in the table.
bool IsOpen(int file_number) { return Find(file_number) != nullptr; }

// Copies a table entry out for a caller that wants to see it.
std::optional<OpenFileInfo> FindOpenFile(int file_number) {
  const OpenFile* file = Find(file_number);
  if (file == nullptr) return std::nullopt;
  return OpenFileInfo{file->full_name, file->reader.Descriptor(), file->reader.AtEnd()};
}

}  // namespace zel::files
