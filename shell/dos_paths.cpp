// DOS path texts taken apart before the layer resolves them.
#include "shell/dos_paths.h"

#include "shell/command_line.h"

namespace zel::shell {
namespace {

// The name and extension fields of an eight-plus-three text.
struct Fields {
  std::string_view name;
  std::string_view ext;
};

// Splits a name at its first dot.
Fields SplitFields(std::string_view name83) {
  const std::size_t dot = name83.find('.');
  if (dot == std::string_view::npos) return {name83, {}};
  return {name83.substr(0, dot), name83.substr(dot + 1)};
}

// One field of a target name: `pattern` applied to `source`, cut to `width`.
std::string ApplyField(std::string_view source, std::string_view pattern, std::size_t width) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size() && out.size() < width; ++i) {
    const char p = pattern[i];
    if (p == '*') {
      if (i < source.size()) out += source.substr(i);
      break;
    }
    if (p == '?') {
      if (i < source.size()) out += source[i];
      continue;
    }
    out += p;
  }
  if (out.size() > width) out.resize(width);
  return out;
}

// The field expanded to its fixed width the DOS way: "*" fills with "?".
std::string ExpandField(std::string_view field, std::size_t width) {
  std::string out;
  for (char c : field) {
    if (out.size() >= width) break;
    if (c == '*') {
      out.append(width - out.size(), '?');
      break;
    }
    out += c;
  }
  return out;
}

}  // namespace

PathParts SplitPath(std::string_view dos_path) {
  std::size_t cut = dos_path.find_last_of("\\/");
  if (cut == std::string_view::npos) {
    cut = dos_path.size() >= 2 && dos_path[1] == ':' ? 2 : 0;
  } else {
    ++cut;
  }
  return {std::string(dos_path.substr(0, cut)), std::string(dos_path.substr(cut))};
}

std::string JoinPath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  const bool ends_open = path.empty() || path.back() == '\\' || path.back() == '/' ||
                         (path.size() == 2 && path[1] == ':');
  if (!ends_open) path += '\\';
  path += name;
  return path;
}

bool HasWildcards(std::string_view text) {
  return text.find_first_of("*?") != std::string_view::npos;
}

bool MatchesEverything(std::string_view pattern83) {
  const Fields fields = SplitFields(pattern83);
  return ExpandField(fields.name, 8) == "????????" && ExpandField(fields.ext, 3) == "???";
}

std::string ApplyTargetPattern(std::string_view source83, std::string_view pattern83) {
  const Fields source = SplitFields(source83);
  const Fields pattern = SplitFields(pattern83);
  std::string name = ApplyField(source.name, pattern.name, 8);
  const std::string ext = ApplyField(source.ext, pattern.ext, 3);
  if (!ext.empty()) name += "." + ext;
  return name;
}

}  // namespace zel::shell
