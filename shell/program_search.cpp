// Finding the program that a command word names, through the layer.
#include "shell/program_search.h"

#include <array>
#include <optional>
#include <set>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos/dos.h"
#include "shell/command_line.h"
#include "shell/dos_paths.h"

namespace zel::shell {
namespace {

namespace dos = platform::dos;

// The folders to look in: the one the word names, or the current one and the PATH's.
std::vector<std::string> Places(const PathParts& parts, std::string_view path) {
  if (!parts.directory.empty()) return {parts.directory};
  std::vector<std::string> places = {""};
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(';', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view entry = path.substr(start, end - start);
    while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
    while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.remove_suffix(1);
    if (!entry.empty()) places.emplace_back(entry);
    start = end + 1;
  }
  return places;
}

// The shaped names of the entries of the DOS folder `place` ("" for the
// current directory), when it is there and can be read: a name that none of
// them has cannot be found in it. Nullopt when that is not known.
std::optional<std::set<std::string>> ShapedNamesIn(const std::string& place) {
  std::vector<std::string> shorts;
  if (dos::Layer::Get().ShortNamesIn(place.empty() ? std::string(".") : place, &shorts) != dos::Error::None) {
    return std::nullopt;
  }
  return std::set<std::string>(shorts.begin(), shorts.end());
}

}  // namespace

ProgramSearch FindProgram(std::string_view word, std::string_view path) {
  ProgramSearch search;
  if (word.empty() || HasWildcards(word)) return search;
  const PathParts parts = SplitPath(word);
  if (parts.name.empty()) return search;

  std::string name = parts.name;
  const std::size_t dot = name.rfind('.');
  bool has_extension = dot != std::string::npos;
  // A name ending in "." asks for the name without any extension: the host
  // executable alone, never a .COM, .EXE or .BAT of that name.
  bool bare_only = false;
  if (has_extension && dot + 1 == name.size() && dot > 0) {
    name.pop_back();
    has_extension = false;
    bare_only = true;
  }
  if (has_extension) {
    const std::string extension = ToUpper(name.substr(dot + 1));
    if (extension != "COM" && extension != "EXE" && extension != "BAT") return search;
  }
  static constexpr std::array<std::string_view, 4> kTried = {".COM", ".EXE", ".BAT", ""};

  dos::Layer& layer = dos::Layer::Get();
  for (const std::string& place : Places(parts, path)) {
    // Where all four forms are tried, the folder is read once to pass over
    // the forms that are not there; a form that is there is sought as ever.
    std::optional<std::set<std::string>> present;
    if (!has_extension && !bare_only) present = ShapedNamesIn(place);
    for (std::string_view extension : kTried) {
      if ((has_extension || bare_only) && !extension.empty()) continue;
      if (present && present->count(dos::ShapeName(name + std::string(extension))) == 0) continue;
      dos::ResolvedPath found;
      const dos::Error error =
          layer.Resolve(JoinPath(place, name + std::string(extension)), &found);
      if (error == dos::Error::InvalidDrive && !parts.directory.empty()) {
        search.result = ProgramSearch::Result::InvalidDrive;
        return search;
      }
      if (error != dos::Error::None || !found.exists || found.is_directory) continue;
      if (!has_extension && extension.empty() && !found.executable) continue;
      search.result = ProgramSearch::Result::Found;
      search.file = found;
      search.is_batch = found.dos.size() >= 4 && found.dos.substr(found.dos.size() - 4) == ".BAT";
      return search;
    }
  }
  return search;
}

}  // namespace zel::shell
