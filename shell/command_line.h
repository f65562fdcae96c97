// How the interpreter reads a command line.
//
// A line is a pipeline: segments separated by "|", each a command text with
// its redirections ("<file", ">file", ">>file") taken out. Inside double
// quotes "|", "<" and ">" are plain characters; a quote that is never closed
// runs to the end of the line. A segment's command text then splits into the
// command word and the rest: the rest is kept unchanged (a program gets it as
// its command tail, leading blank included), and the internal commands split
// it further into arguments and switches.
//
// The command word ends at a blank, a tab or one of , ; = /. An internal
// command's name also ends at "\" and at a "." that is not followed by a
// letter or digit, so "cd\zelbbs", "cd.." and "echo." need no blank, while
// "board.bat" stays one word. "D:" alone is the drive change.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/ascii.h"

namespace zel::shell {

// The interpreter's bounds on line lengths.
inline constexpr std::size_t kMaxCommandLine = 127;  // a typed line, a "/C" line, a program's tail
inline constexpr std::size_t kMaxBatchLine = 1023;   // one line of a batch file, before and after % expansion

// The internal commands.
enum class Builtin {
  Break, Call, Cd, Cls, Copy, Del, Dir, Echo, Exit, Goto, If, Md, Path, Pause,
  Prompt, Rd, Rem, Ren, Set, Shift, Type, Ver,
};

// The internal command of that name (any letter case), if there is one.
std::optional<Builtin> LookUpBuiltin(std::string_view name);

// One "|"-separated piece of a line with its redirections taken out. The last
// redirection of each direction counts, as on DOS.
struct Segment {
  std::string text;                   // the command text, redirections removed
  std::optional<std::string> input;   // "< file"
  std::optional<std::string> output;  // "> file" or ">> file"
  bool append = false;                // the output was ">>"
  friend bool operator==(const Segment&, const Segment&) = default;
};

enum class ParseError {
  None,
  MissingRedirectTarget,  // "<", ">" or ">>" with no file name after it
  EmptyPipeSegment,       // "| more", "dir |", "a || b"
};

// Splits a line into its pipeline segments.
ParseError ParsePipeline(std::string_view line, std::vector<Segment>* segments);

// A command text split into what to run and what it gets.
struct Command {
  enum class Kind { Empty, DriveChange, Builtin, Program } kind = Kind::Empty;
  char drive = 0;                // DriveChange: the letter, upper case
  Builtin builtin = Builtin::Rem;  // Builtin: which
  std::string word;              // the command word as typed ("board.bat", "cd")
  std::string rest;              // the text after it, unchanged
};

// Splits a command text into command word and rest.
Command ParseCommand(std::string_view text);

// The delimiters that DOS puts between arguments: blank, tab , ; =.
bool IsDelimiter(char c);

// The rest of a command without the delimiters that start it.
std::string_view SkipDelimiters(std::string_view text);

// An internal command's arguments: words separated by delimiters, double
// quotes grouping (and taken off), and every "/" starting a switch of its
// own ("a.txt/v" is "a.txt" and "/v"; "/w/p" is "/w" and "/p").
std::vector<std::string> SplitArguments(std::string_view rest);

// A batch file's parameters (%1 on): words separated by delimiters, double
// quotes grouping and kept, so that "%1" holds what was typed.
std::vector<std::string> SplitParameters(std::string_view rest);

// The text with a to z made capitals (the interpreter's words are compared
// this way).
using platform::ascii::ToUpper;

}  // namespace zel::shell
