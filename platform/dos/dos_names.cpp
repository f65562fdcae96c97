// DOS names: the shape of a name typed at DOS, and the short name that each
// host name of a folder has to DOS.
//
// The short names of a folder are settled in two passes over its host names
// in byte order. First every host name that already is an eight-plus-three
// name (letter case aside) takes its upper-case form, the first of a set of
// case-only twins taking it. Then every other host name (the twins that lost
// included) takes a tilde name made of the first letters of its stem, "~",
// three characters of a hash of the whole host name and its last extension:
// "callers.log.1" is CALL~xxx.1. The hash is of the name alone, so the short
// name stays the same when other files come and go; only when it is held
// already (by a real name of the folder or by a long name earlier in byte
// order) is the next round's hash taken, the same way every time.
#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/host/ascii.h"

namespace zel::platform::dos {
namespace {

constexpr std::size_t kStem = 8;
constexpr std::size_t kExtension = 3;
constexpr std::size_t kTildePrefix = 4;

// True for a byte that may stand in a short name: printable ASCII but the
// blank and " * + , . / : ; < = > ? [ \ ] |.
bool IsShortNameChar(unsigned char c) {
  if (c <= ' ' || c >= 127) return false;
  switch (c) {
    case '"': case '*': case '+': case ',': case '.': case '/': case ':': case ';':
    case '<': case '=': case '>': case '?': case '[': case '\\': case ']': case '|':
      return false;
    default:
      return true;
  }
}

// The short-name characters of `s`, upper-cased, at most `most` of them.
std::string Letters(std::string_view s, std::size_t most) {
  std::string out;
  for (char c : s) {
    if (out.size() == most) break;
    if (IsShortNameChar(static_cast<unsigned char>(c))) out += ascii::ToUpper(c);
  }
  return out;
}

// FNV-1a over the host name and the round.
std::uint32_t Hash(std::string_view name, unsigned round) {
  std::uint32_t h = 2166136261u;
  auto mix = [&h](unsigned char c) {
    h ^= c;
    h *= 16777619u;
  };
  for (char c : name) mix(static_cast<unsigned char>(c));
  for (int i = 0; i < 4; ++i) mix(static_cast<unsigned char>(round >> (8 * i)));
  return h;
}

}  // namespace

std::string ShapeName(std::string_view name) {
  std::string base, ext;
  int dots = 0;
  for (char c : name) {
    if (c == ' ') continue;
    if (c == '.') {
      if (++dots > 1) return {};  // no DOS name holds a second dot
      continue;
    }
    char u = ascii::ToUpper(c);
    const auto b = static_cast<unsigned char>(u);
    if (u != '*' && u != '?' && !IsShortNameChar(b) && b < 128) u = '_';
    (dots == 0 ? base : ext) += u;
  }
  if (base.empty()) return {};
  if (base.size() > kStem) base.resize(kStem);
  if (ext.size() > kExtension) ext.resize(kExtension);
  return ext.empty() ? base : base + "." + ext;
}

bool IsShortName(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view stem = name.substr(0, dot);
  const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (stem.empty() || stem.size() > kStem || ext.size() > kExtension) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;  // "NAME." is no host form of NAME
  auto valid = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(),
                       [](char c) { return IsShortNameChar(static_cast<unsigned char>(c)); });
  };
  return valid(stem) && valid(ext);
}

std::string TildeName(std::string_view name, unsigned round) {
  const std::size_t dot = name.rfind('.');
  const bool has_ext = dot != std::string_view::npos && dot > 0;
  std::string prefix = Letters(has_ext ? name.substr(0, dot) : name, kTildePrefix);
  if (prefix.empty()) prefix = "_";
  static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::uint32_t h = Hash(name, round);
  std::string out = prefix + "~";
  for (int i = 0; i < 3; ++i) {
    out += kDigits[h % 36];
    h /= 36;
  }
  const std::string ext = has_ext ? Letters(name.substr(dot + 1), kExtension) : std::string();
  return ext.empty() ? out : out + "." + ext;
}

std::vector<std::string> ShortNames(const std::vector<std::string>& names) {
  std::vector<std::string> out(names.size());
  std::set<std::string> taken;
  // Real eight-plus-three names first: the first of case-only twins keeps it.
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty() || names[i].front() == '.' || !IsShortName(names[i])) continue;
    std::string upper = names[i];
    for (char& c : upper) c = ascii::ToUpper(c);
    if (taken.insert(upper).second) out[i] = std::move(upper);
  }
  // Then every other name (dot names aside: they are the host's hidden ones).
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!out[i].empty() || names[i].empty() || names[i].front() == '.') continue;
    for (unsigned round = 0;; ++round) {
      std::string tilde = TildeName(names[i], round);
      if (taken.insert(tilde).second) {
        out[i] = std::move(tilde);
        break;
      }
    }
  }
  return out;
}

Device DeviceOf(std::string_view dos_path) {
  const std::size_t sep = dos_path.find_last_of("\\/");
  std::string_view name = sep == std::string_view::npos ? dos_path : dos_path.substr(sep + 1);
  if (sep == std::string_view::npos && name.size() >= 2 && name[1] == ':') name.remove_prefix(2);
  if (!name.empty() && name.back() == ':') name.remove_suffix(1);  // "PRN:"
  std::string base(name.substr(0, name.find('.')));
  for (char& c : base) c = ascii::ToUpper(c);
  // The names are held in the table, not pointed to (no relocation at the
  // start).
  static constexpr struct {
    char name[5];
    Device device;
  } kNames[] = {
      {"NUL", Device::Nul},   {"CON", Device::Con},   {"PRN", Device::Prn},   {"LPT1", Device::Prn},
      {"LPT2", Device::Lpt2}, {"LPT3", Device::Lpt3}, {"AUX", Device::Aux},   {"COM1", Device::Aux},
      {"COM2", Device::Com2}, {"COM3", Device::Com3}, {"COM4", Device::Com4},
  };
  for (const auto& [n, device] : kNames) {
    if (base == std::string_view(n)) return device;
  }
  return Device::None;
}

std::string_view DeviceName(Device device) {
  switch (device) {
    case Device::None: return "";
    case Device::Nul: return "NUL";
    case Device::Con: return "CON";
    case Device::Prn: return "PRN";
    case Device::Lpt2: return "LPT2";
    case Device::Lpt3: return "LPT3";
    case Device::Aux: return "AUX";
    case Device::Com2: return "COM2";
    case Device::Com3: return "COM3";
    case Device::Com4: return "COM4";
  }
  return "";
}

}  // namespace zel::platform::dos
