// The text side of batch files: %-references, labels and IF.
#include "shell/batch_text.h"

#include <cstddef>

#include "platform/host/ascii.h"
#include "shell/command_line.h"

namespace zel::shell {
namespace {

constexpr std::size_t kLabelLength = 8;  // DOS compares labels on this many characters

// The label text that starts `text` (after any ":"), upper case, cut to eight.
std::string LabelWord(std::string_view text) {
  text = SkipDelimiters(text);
  while (!text.empty() && text.front() == ':') text.remove_prefix(1);
  std::size_t end = 0;
  while (end < text.size() && !IsDelimiter(text[end])) ++end;
  std::string word = ToUpper(text.substr(0, end));
  if (word.size() > kLabelLength) word.resize(kLabelLength);
  return word;
}

// One word of an IF command: up to a delimiter, or up to "=" when
// `stop_at_equals`; double quotes group and are kept.
std::string TakeIfWord(std::string_view text, std::size_t* pos, bool stop_at_equals) {
  std::string word;
  bool in_quote = false;
  while (*pos < text.size()) {
    const char c = text[*pos];
    if (c == '"') {
      in_quote = !in_quote;
    } else if (!in_quote && (stop_at_equals ? (platform::ascii::IsBlank(c) || c == '=') : IsDelimiter(c))) {
      break;
    }
    word += c;
    ++*pos;
  }
  return word;
}

// Moves `pos` past blanks and tabs.
void SkipBlanks(std::string_view text, std::size_t* pos) {
  while (*pos < text.size() && platform::ascii::IsBlank(text[*pos])) ++*pos;
}

// Moves `pos` past the DOS delimiters.
void SkipDelims(std::string_view text, std::size_t* pos) {
  while (*pos < text.size() && IsDelimiter(text[*pos])) ++*pos;
}

}  // namespace

std::string ExpandBatchLine(std::string_view line, const std::vector<std::string>& parameters,
                            const VariableLookup& variable) {
  std::string out;
  out.reserve(line.size());
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= line.size()) {  // a lone % at the end: dropped
      ++i;
      continue;
    }
    const char next = line[i + 1];
    if (next == '%') {
      out += '%';
      i += 2;
      continue;
    }
    if (next >= '0' && next <= '9') {
      const std::size_t index = static_cast<std::size_t>(next - '0');
      if (index < parameters.size()) out += parameters[index];
      i += 2;
      continue;
    }
    const std::size_t close = line.find('%', i + 1);
    if (close == std::string_view::npos) {  // no closing %: the % is dropped
      ++i;
      continue;
    }
    const std::string name = ToUpper(line.substr(i + 1, close - i - 1));
    if (const auto value = variable(name)) out += *value;
    i = close + 1;
  }
  return out;
}

std::optional<std::string> LabelOfLine(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && platform::ascii::IsBlank(line[i])) ++i;
  if (i >= line.size() || line[i] != ':') return std::nullopt;
  return LabelWord(line.substr(i + 1));
}

std::string LabelOfGoto(std::string_view argument) { return LabelWord(argument); }

std::optional<IfCommand> ParseIf(std::string_view rest) {
  IfCommand result;
  std::size_t pos = 0;
  SkipDelims(rest, &pos);

  // A keyword is a word of its own: NOT, ERRORLEVEL and EXIST followed by "="
  // are the left side of a comparison.
  auto keyword_at = [&](std::string_view keyword) {
    std::size_t probe = pos;
    const std::string word = TakeIfWord(rest, &probe, /*stop_at_equals=*/true);
    if (ToUpper(word) != keyword) return false;
    if (probe < rest.size() && rest[probe] == '=') return false;
    pos = probe;
    SkipDelims(rest, &pos);
    return true;
  };

  if (keyword_at("NOT")) result.negate = true;

  if (keyword_at("ERRORLEVEL")) {
    result.kind = IfCommand::Kind::ErrorLevel;
    const std::string number = TakeIfWord(rest, &pos, /*stop_at_equals=*/false);
    if (number.empty() || number.size() > 5) return std::nullopt;
    int level = 0;
    for (char c : number) {
      if (c < '0' || c > '9') return std::nullopt;
      level = level * 10 + (c - '0');
    }
    result.level = level;
  } else if (keyword_at("EXIST")) {
    result.kind = IfCommand::Kind::Exist;
    result.left = TakeIfWord(rest, &pos, /*stop_at_equals=*/false);
    if (result.left.empty()) return std::nullopt;
  } else {
    result.kind = IfCommand::Kind::Equals;
    result.left = TakeIfWord(rest, &pos, /*stop_at_equals=*/true);
    SkipBlanks(rest, &pos);
    if (rest.substr(pos, 2) != "==") return std::nullopt;
    pos += 2;
    SkipBlanks(rest, &pos);
    result.right = TakeIfWord(rest, &pos, /*stop_at_equals=*/true);
    if (result.left.empty()) return std::nullopt;
  }
  SkipDelims(rest, &pos);
  result.command = std::string(rest.substr(pos));
  if (result.command.empty()) return std::nullopt;
  return result;
}

}  // namespace zel::shell
