// The text side of batch files: replacing %-references in a line, reading
// labels, and taking apart the IF command.
//
// A batch line's references: %0 to %9 are the batch file's parameters (%0 its
// name as it was typed), after any SHIFTs; %NAME% is the value of the DOS
// variable NAME (empty when unset); %% is one %. A % that starts none of these
// is dropped, as DOS drops it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::shell {

// Looks up a DOS variable by its upper-case name.
using VariableLookup = std::function<std::optional<std::string>(std::string_view)>;

// Replaces the %-references of one batch line. `parameters[0]` is %0; a
// missing one is empty.
std::string ExpandBatchLine(std::string_view line, const std::vector<std::string>& parameters,
                            const VariableLookup& variable);

// The label that a batch line defines (":loop" gives "LOOP"), if it is a
// label line: its first character after blanks is ":". Labels compare in
// upper case on their first eight characters.
std::optional<std::string> LabelOfLine(std::string_view line);

// The label that GOTO's argument names, in the same form ("" for none).
std::string LabelOfGoto(std::string_view argument);

// An IF command taken apart.
struct IfCommand {
  enum class Kind { ErrorLevel, Exist, Equals } kind = Kind::Equals;
  bool negate = false;
  int level = 0;        // ErrorLevel: the status at or above which it holds
  std::string left;     // Exist: the file; Equals: the two texts
  std::string right;
  std::string command;  // what runs when the condition holds
};

// Parses the rest of an IF command; nullopt for a syntax error (a missing
// part, a level that is not a number, no command after the condition).
std::optional<IfCommand> ParseIf(std::string_view rest);

}  // namespace zel::shell
