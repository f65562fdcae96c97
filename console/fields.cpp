// Fields are scanned over a view of the line, so taking one costs no text
// memory; only storing a field in a Text does.
#include "console/fields.h"

#include <cstring>

namespace zel::console {

namespace {

constexpr char kQuote = '"';
constexpr char kComma = ',';

// Tells whether a character is passed over before and after a field.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Moves `place` over the blanks that stand there.
std::size_t PassBlanks(std::string_view line, std::size_t place) {
  while (place < line.size() && IsBlank(line[place])) ++place;
  return place;
}

}  // namespace

// Takes a quoted or an unquoted field and passes the blanks after it.
ScannedField ScanField(std::string_view line, std::size_t place) {
  ScannedField field;
  std::size_t at = PassBlanks(line, place < line.size() ? place : line.size());
  if (at < line.size() && line[at] == kQuote) {
    const std::size_t start = at + 1;
    std::size_t end = line.find(kQuote, start);
    if (end == std::string_view::npos) end = line.size();
    field.text = line.substr(start, end - start);
    at = end < line.size() ? end + 1 : end;  // the closing quote is passed over
  } else {
    const std::size_t start = at;
    std::size_t end = line.find(kComma, start);
    if (end == std::string_view::npos) end = line.size();
    at = end;
    while (end > start && line[end - 1] == ' ') --end;
    field.text = line.substr(start, end - start);
  }
  field.next = PassBlanks(line, at);
  return field;
}

// Compares two texts whole, byte by byte.
bool TextEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// Accepts a line of exactly one field and stores that field.
bool ScanSingleField(std::string_view line, Text& out) {
  const ScannedField field = ScanField(line, 0);
  if (field.next != line.size()) return false;
  out.Assign(field.text);
  return true;
}

}  // namespace zel::console
