// How the interpreter reads a command line: the pipeline, the redirections,
// the command word and the arguments. The rules are in command_line.h.
#include "shell/command_line.h"

#include <array>
#include <utility>

#include "platform/host/ascii.h"

namespace zel::shell {
namespace {

namespace ascii = platform::ascii;

// The names are held in the table, not pointed to: a table of pointers is
// relocated (written) at every start of a position-independent program.
struct BuiltinName {
  // Room for six letters and the closing NUL, as PROMPT and RENAME need; a longer name does not
  // compile until this grows.
  char name[7];
  Builtin builtin;
};

// Spellings of one command share an enumerator, so CD and CHDIR cannot be told apart after the
// lookup. The size must equal the number of entries: a spare one would have an empty name, and
// ParseCommand does look up an empty name when a word starts with no letter.
constexpr std::array<BuiltinName, 27> kBuiltins = {{
    {"BREAK", Builtin::Break}, {"CALL", Builtin::Call},   {"CD", Builtin::Cd},
    {"CHDIR", Builtin::Cd},    {"CLS", Builtin::Cls},     {"COPY", Builtin::Copy},
    {"DEL", Builtin::Del},     {"ERASE", Builtin::Del},   {"DIR", Builtin::Dir},
    {"ECHO", Builtin::Echo},   {"EXIT", Builtin::Exit},   {"GOTO", Builtin::Goto},
    {"IF", Builtin::If},       {"MD", Builtin::Md},       {"MKDIR", Builtin::Md},
    {"PATH", Builtin::Path},   {"PAUSE", Builtin::Pause}, {"PROMPT", Builtin::Prompt},
    {"RD", Builtin::Rd},       {"RMDIR", Builtin::Rd},    {"REM", Builtin::Rem},
    {"REN", Builtin::Ren},     {"RENAME", Builtin::Ren},  {"SET", Builtin::Set},
    {"SHIFT", Builtin::Shift}, {"TYPE", Builtin::Type},   {"VER", Builtin::Ver},
}};

// The words of `rest` between delimiters, double quotes grouping (a quoted
// delimiter is part of the word). With `switches` an unquoted "/" starts a
// word of its own; with `keep_quotes` the quotes stay in the words.
std::vector<std::string> SplitWords(std::string_view rest, bool switches, bool keep_quotes) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (true) {
    while (i < rest.size() && IsDelimiter(rest[i])) ++i;
    if (i >= rest.size()) break;
    std::string word;
    // The slash is taken before the inner loop, which would otherwise stop on it at once and never
    // advance. So "a.txt/W/P" gives "a.txt", "/W" and "/P".
    if (switches && rest[i] == '/') word += rest[i++];
    bool in_quote = false;
    for (; i < rest.size(); ++i) {
      const char c = rest[i];
      if (!in_quote && (IsDelimiter(c) || (switches && c == '/'))) break;
      if (c == '"') {
        in_quote = !in_quote;
        // Dropped quotes still leave their word: "" alone gives an empty word, not none.
        if (!keep_quotes) continue;
      }
      word += c;
    }
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace

std::optional<Builtin> LookUpBuiltin(std::string_view name) {
  const std::string upper = ascii::ToUpper(name);
  for (const BuiltinName& entry : kBuiltins) {
    if (std::string_view(entry.name) == upper) return entry.builtin;
  }
  return std::nullopt;
}

// Cuts the line at each unquoted "|" and lifts the redirections out of the text. An empty line
// gives one segment with empty text. On an error, `segments` may already hold the segments before
// it.
ParseError ParsePipeline(std::string_view line, std::vector<Segment>* segments) {
  segments->clear();
  Segment current;
  bool in_quote = false;
  bool saw_pipe = false;
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '"') {
      in_quote = !in_quote;
      // Quotes stay in the text, because the word splitting that follows needs them for grouping.
      current.text += c;
      ++i;
      continue;
    }
    if (in_quote) {
      current.text += c;
      ++i;
      continue;
    }
    if (c == '|') {
      // Redirections have already left the text, so a segment made only of them, as in ">f |
      // sort", counts as empty too.
      if (SkipDelimiters(current.text).empty()) {
        return ParseError::EmptyPipeSegment;
      }
      segments->push_back(std::move(current));
      current = Segment{};
      saw_pipe = true;
      ++i;
      continue;
    }
    if (c == '<' || c == '>') {
      bool append = false;
      ++i;
      if (c == '>' && i < line.size() && line[i] == '>') {
        append = true;
        ++i;
      }
      while (i < line.size() && ascii::IsBlank(line[i])) ++i;
      std::string target;
      if (i < line.size() && line[i] == '"') {
        ++i;
        while (i < line.size() && line[i] != '"') target += line[i++];
        if (i < line.size()) ++i;  // the closing quote
      } else {
        // The other delimiters do not end a name: ">a,b" writes to "a,b".
        while (i < line.size() && !ascii::IsBlank(line[i]) && line[i] != '<' && line[i] != '>' &&
               line[i] != '|') {
          target += line[i++];
        }
      }
      if (target.empty()) return ParseError::MissingRedirectTarget;
      // The last redirection of each direction wins: "dir >x >>y" keeps only y, with append set.
      if (c == '<') {
        current.input = std::move(target);
      } else {
        current.output = std::move(target);
        current.append = append;
      }
      // Text after the target still belongs to the command: "sort <in /R" leaves "sort", two
      // blanks and "/R".
      continue;
    }
    current.text += c;
    ++i;
  }
  // Only a pipe makes an empty last segment an error: "dir |" fails, a blank line does not.
  if (saw_pipe && SkipDelimiters(current.text).empty()) return ParseError::EmptyPipeSegment;
  segments->push_back(std::move(current));
  return ParseError::None;
}

Command ParseCommand(std::string_view text) {
  Command command;
  std::size_t start = 0;
  while (start < text.size() && IsDelimiter(text[start])) ++start;
  if (start == text.size()) return command;

  std::size_t end = start;
  while (end < text.size() && !IsDelimiter(text[end]) && text[end] != '/') ++end;
  const std::string_view word = text.substr(start, end - start);

  if (word.size() == 2 && ascii::IsLetter(word[0]) && word[1] == ':') {
    command.kind = Command::Kind::DriveChange;
    command.drive = ascii::ToUpper(word[0]);
    command.word = std::string(word);
    command.rest = std::string(text.substr(end));
    return command;
  }

  // The leading letters alone are tried as a built-in, so that "cd\dos" and "cd.." work without a
  // blank. What follows them then decides: "dir1" remains a program.
  std::size_t name_end = start;
  while (name_end < end && ascii::IsLetter(text[name_end])) ++name_end;
  if (const auto builtin = LookUpBuiltin(text.substr(start, name_end - start))) {
    bool is_builtin = name_end == end;
    if (!is_builtin && text[name_end] == '\\') is_builtin = true;
    if (!is_builtin && text[name_end] == '.') {
      // A dot followed by a letter or digit makes a file name, so "del.com" is a program while
      // "cls." and "cd.." are built-ins. ECHO is exempt: "echo.hi" is the built-in with ".hi" as
      // its rest.
      const char after = name_end + 1 < text.size() ? text[name_end + 1] : '\0';
      is_builtin = *builtin == Builtin::Echo || !(ascii::IsLetter(after) || ascii::IsDigit(after));
    }
    if (is_builtin) {
      command.kind = Command::Kind::Builtin;
      command.builtin = *builtin;
      command.word = std::string(text.substr(start, name_end - start));
      // The rest starts right after the letters, not at `end`, so the backslash or dot is passed
      // on to the command.
      command.rest = std::string(text.substr(name_end));
      return command;
    }
  }

  command.kind = Command::Kind::Program;
  command.word = std::string(word);
  command.rest = std::string(text.substr(end));
  return command;
}

bool IsDelimiter(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '='; }

std::string_view SkipDelimiters(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsDelimiter(text[i])) ++i;
  return text.substr(i);
}

std::vector<std::string> SplitArguments(std::string_view rest) {
  return SplitWords(rest, /*switches=*/true, /*keep_quotes=*/false);
}

std::vector<std::string> SplitParameters(std::string_view rest) {
  return SplitWords(rest, /*switches=*/false, /*keep_quotes=*/true);
}

}  // namespace zel::shell
