// The DOS environment: each process of ours has its own list of
// "NAME=value" entries, copied to the programs it starts.
//
// Between our processes it travels in ONE real environment variable,
// ZELDOS_ENV, the entries joined by '\n' (a name or value never holds a line
// feed). Without ZELDOS_ENV (the outermost process) it is the default
// COMSPEC=Z:\COMMAND.COM, PATH=Z:\, PROMPT=$P$G, changed by the
// configuration's [environment] lines. So the DOS PATH never touches the
// host's PATH, which our processes leave as they found it.
#include <algorithm>

#include "platform/dos/dos_internal.h"
#include "platform/host/ascii.h"

namespace zel::platform::dos {
namespace internal {

std::string JoinEnvironment(const std::vector<std::string>& entries) {
  std::size_t size = 0;
  for (const auto& e : entries) size += e.size() + 1;
  std::string block;
  block.reserve(size);  // one block, none left behind as it grows
  for (const auto& e : entries) {
    if (!block.empty()) block += '\n';
    block += e;
  }
  return block;
}

// Pieces without a name and "=" are dropped.
std::vector<std::string> SplitEnvironment(std::string_view block) {
  std::vector<std::string> entries;
  while (!block.empty()) {
    auto nl = block.find('\n');
    std::string_view entry = block.substr(0, nl);
    auto eq = entry.find('=');
    if (eq != std::string_view::npos && eq > 0) entries.emplace_back(entry);
    if (nl == std::string_view::npos) break;
    block.remove_prefix(nl + 1);
  }
  return entries;
}

std::vector<std::string> DefaultEnvironment() {
  return {"COMSPEC=Z:\\COMMAND.COM", "PATH=Z:\\", "PROMPT=$P$G"};
}

void SetEntry(std::vector<std::string>* entries, std::string_view name, std::string_view value) {
  std::string prefix = std::string(name) + "=";
  std::erase_if(*entries, [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
  if (!value.empty()) entries->push_back(prefix + std::string(value));
}

}  // namespace internal

const std::vector<std::string>& Layer::Environment() const { return internal::State().environment; }

std::optional<std::string> Layer::GetVariable(std::string_view name) const {
  for (const auto& e : internal::State().environment) {
    if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=') {
      return e.substr(name.size() + 1);
    }
  }
  return std::nullopt;
}

Error Layer::SetVariable(std::string_view name, std::string_view value) {
  auto bad = [](std::string_view s) {
    return s.find('\n') != std::string_view::npos || s.find('\0') != std::string_view::npos;
  };
  if (name.empty() || name.find('=') != std::string_view::npos || bad(name) || bad(value)) {
    return Error::BadEnvironment;
  }
  std::string upper = ascii::ToUpper(name);
  auto& env = internal::State().environment;
  std::vector<std::string> changed = env;
  internal::SetEntry(&changed, upper, value);
  std::size_t size = 0;
  for (const auto& e : changed) size += e.size() + 1;
  if (!value.empty() && size > kMaxEnvironment) return Error::NotEnoughMemory;
  env = std::move(changed);
  return Error::None;
}

}  // namespace zel::platform::dos
