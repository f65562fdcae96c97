// The name is made full in three steps: the drive prefix is split off, the
// rest is checked for characters that a DOS name may not hold, and the path's
// parts are laid over the starting directory's parts one by one.
#include "files/dos_name.h"

#include <string_view>
#include <vector>

namespace zel::files {

namespace {

constexpr std::size_t kNameLength = 8;
constexpr std::size_t kExtensionLength = 3;

// Tells whether a byte is an ASCII letter.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Turns the small letters a to z into capitals and leaves every other byte.
char ToCapital(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Tells whether a byte may not stand in a file name.
bool IsForbidden(char c) {
  if (static_cast<unsigned char>(c) < 32) return true;
  constexpr std::string_view kForbidden = "*?\"+,:;<=>[]|";
  return kForbidden.find(c) != std::string_view::npos;
}

// Shapes one part to capitals and eight-plus-three: the name up to the first
// dot, cut to eight, and the extension up to a further dot, cut to three.
std::string ShapePart(std::string_view part) {
  const std::size_t dot = part.find('.');
  std::string_view stem = part.substr(0, dot);
  std::string_view extension;
  if (dot != std::string_view::npos) {
    extension = part.substr(dot + 1);
    extension = extension.substr(0, extension.find('.'));
  }
  stem = stem.substr(0, kNameLength);
  extension = extension.substr(0, kExtensionLength);
  std::string shaped;
  for (char c : stem) shaped += ToCapital(c);
  if (!extension.empty()) {
    shaped += '.';
    for (char c : extension) shaped += ToCapital(c);
  }
  return shaped;
}

// Lays the parts of `path` over `parts`: "." is dropped, ".." goes up, empty parts
// (doubled separators) are skipped.
void AddParts(std::string_view path, std::vector<std::string>* parts) {
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find_first_of("\\/", at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    if (part == "..") {
      if (!parts->empty()) parts->pop_back();
    } else if (!part.empty() && part != ".") {
      std::string shaped = ShapePart(part);
      if (!shaped.empty()) parts->push_back(std::move(shaped));
    }
    at = end + 1;
  }
}

}  // namespace

// Makes a DOS file name full, or refuses it for a character it may not hold.
bool MakeFullName(std::string_view name, char current_drive,
                  const std::function<std::string(char)>& current_directory,
                  std::string* full) {
  char drive = ToCapital(current_drive);
  std::string_view path = name;
  if (name.size() >= 2 && IsLetter(name[0]) && name[1] == ':') {
    drive = ToCapital(name[0]);
    path = name.substr(2);
  }
  for (char c : path) {
    if (IsForbidden(c)) return false;
  }

  std::vector<std::string> parts;
  if (path.empty() || (path[0] != '\\' && path[0] != '/')) {
    AddParts(current_directory(drive), &parts);
  }
  AddParts(path, &parts);

  std::string made{drive, ':'};
  if (parts.empty()) made += '\\';
  for (const std::string& part : parts) {
    made += '\\';
    made += part;
  }
  *full = std::move(made);
  return true;
}

}  // namespace zel::files
