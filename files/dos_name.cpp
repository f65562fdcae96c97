// The name is made full in three steps: the drive prefix is split off, the
// rest is checked for characters that a DOS name may not hold, and the path's
// parts are laid over the starting directory's parts one by one.
#include "files/dos_name.h"

#include "platform/dos/dos.h"
#include "platform/host/ascii.h"

#include <string_view>
#include <vector>

namespace zel::files {

namespace {

namespace ascii = platform::ascii;

// Tells whether a byte may not stand in a file name.
bool IsForbidden(char c) {
  if (static_cast<unsigned char>(c) < 32) return true;
  constexpr std::string_view kForbidden = "*?\"+,:;<=>[]|";
  return kForbidden.find(c) != std::string_view::npos;
}

// Lays the parts of `path` over `parts`: "." is dropped, ".." goes up, empty parts
// (doubled separators) are skipped, every other part is shaped by the layer's
// one rule for DOS names. False for a part that is no DOS name ("a.b.c").
bool AddParts(std::string_view path, std::vector<std::string>* parts) {
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find_first_of("\\/", at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    if (part == "..") {
      if (!parts->empty()) parts->pop_back();
    } else if (!part.empty() && part != ".") {
      std::string shaped = platform::dos::ShapeName(part);
      if (shaped.empty()) return false;
      parts->push_back(std::move(shaped));
    }
    at = end + 1;
  }
  return true;
}

}  // namespace

// Makes a DOS file name full, or refuses it for a character it may not hold.
bool MakeFullName(std::string_view name, char current_drive,
                  const std::function<std::string(char)>& current_directory,
                  std::string* full) {
  char drive = ascii::ToUpper(current_drive);
  std::string_view path = name;
  if (name.size() >= 2 && ascii::IsLetter(name[0]) && name[1] == ':') {
    drive = ascii::ToUpper(name[0]);
    path = name.substr(2);
  }
  for (char c : path) {
    if (IsForbidden(c)) return false;
  }

  std::vector<std::string> parts;
  if (path.empty() || (path[0] != '\\' && path[0] != '/')) {
    if (!AddParts(current_directory(drive), &parts)) return false;
  }
  if (!AddParts(path, &parts)) return false;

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
