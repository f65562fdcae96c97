// Fuzz target: the text side of batch files, one line at a time.
//
// The input is a batch line, then (after a zero byte, if any) the values of
// the parameters %0 to %9 and of every variable, one per line. What must
// hold: the expansion is no longer than the line with every reference
// replaced by the longest value, a label is at most eight characters in
// upper case with no delimiter in it, and an IF that parses has a command to
// run and a level that DOS can hold.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "shell/batch_text.h"
#include "shell/command_line.h"

namespace {

namespace shell = zel::shell;

// Stops the run with a report when a promise of the batch text is broken.
void Require(bool holds) {
  if (!holds) std::abort();
}

// A label as labels are compared: eight characters at most, upper case.
void CheckLabel(const std::string& label) {
  Require(label.size() <= 8);
  for (char c : label) {
    Require(!(c >= 'a' && c <= 'z'));
    Require(!shell::IsDelimiter(c));
  }
}

}  // namespace

// Expands, labels and parses the line.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string line = input.ConsumeRandomLengthString(2048);
  std::vector<std::string> values;
  while (input.remaining_bytes() > 0 && values.size() < 16) {
    values.push_back(input.ConsumeRandomLengthString(64));
  }
  const std::vector<std::string> parameters(
      values.begin(), values.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(values.size(), 10)));
  std::size_t longest = 1;
  for (const std::string& v : values) longest = std::max(longest, v.size());
  int lookups = 0;
  const shell::VariableLookup variable = [&](std::string_view name) -> std::optional<std::string> {
    ++lookups;
    Require(shell::ToUpper(name) == name);
    if (values.empty()) return std::nullopt;
    const std::string& v = values[name.size() % values.size()];
    if (v.empty()) return std::nullopt;
    return v;
  };

  const std::string expanded = shell::ExpandBatchLine(line, parameters, variable);
  Require(expanded.size() <= line.size() * longest);
  Require(lookups <= static_cast<int>(line.size() / 2));

  if (const std::optional<std::string> label = shell::LabelOfLine(line)) CheckLabel(*label);
  CheckLabel(shell::LabelOfGoto(line));

  if (const std::optional<shell::IfCommand> parsed = shell::ParseIf(line)) {
    Require(!parsed->command.empty());
    Require(parsed->command.size() <= line.size());
    Require(parsed->level >= 0 && parsed->level <= 99999);
    if (parsed->kind == shell::IfCommand::Kind::Exist) Require(!parsed->left.empty());
  }
  return 0;
}
