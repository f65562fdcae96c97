// ASCII letters, digits, blanks and case, the same in every locale. DOS
// names, drive letters, configuration keys and command words are compared
// and changed this way, never through the C library's locale, and every
// byte above 127 is left as it is.
#pragma once

#include <string>
#include <string_view>

namespace zel::platform::ascii {

// A to Z or a to z.
constexpr bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// 0 to 9.
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A blank or a tab.
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// a to z as capitals; every other byte unchanged.
constexpr char ToUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// A to Z as small letters; every other byte unchanged.
constexpr char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text with a to z made capitals.
inline std::string ToUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToUpper(c);
  return out;
}

// The text with A to Z made small letters.
inline std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ToLower(c);
  return out;
}

// A drive letter of either case as its capital; 0 for any other byte.
constexpr char DriveLetter(char c) { return IsLetter(c) ? ToUpper(c) : 0; }

// The text without blanks and tabs at its end.
constexpr std::string_view TrimEnd(std::string_view text) {
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The text without blanks and tabs at either end.
constexpr std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return TrimEnd(text);
}

}  // namespace zel::platform::ascii
