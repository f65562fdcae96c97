// What the menu program's statements call. Each of these is one statement of
// the program: it first runs the statement check (the keyboard watch's
// Ctrl+Break, pause and printer-echo events) and records its call site for
// the error report, then does its step. The menu code therefore reads as a
// plain sequence of steps.
#pragma once

#include <string_view>

#include "console/text.h"

namespace zel::system {

using console::Text;

// Clears the screen: all rows blank in the current colours, print position
// at the top left.
void ClearScreen();

// Sets the foreground and background colours (error 5 for a bad value).
void SetColours(long foreground, long background);

// Writes one line: the fit test, the text, a line end.
void WriteLine(std::string_view text);

// Asks for one field with `prompt`, a question mark and a blank.
void PromptedRead(std::string_view prompt, Text& target);

// Yes when the two texts are byte for byte the same.
bool TextEquals(std::string_view a, std::string_view b);

// Runs a command line through the command interpreter and waits for it.
void RunCommand(std::string_view command_line);

// The two command lines of the reset of the callers log, run as RunCommand
// runs them: the backup copy, whose interpreter records in the session what
// it copied, and the delete after it, whose interpreter resets the log as a
// live log is reset (no line that the board writes meanwhile is lost, and a
// log that is not the one backed up is kept: the delete then fails).
void RunBackupCopy(std::string_view command_line);
void RunDeleteAfterBackup(std::string_view command_line);

// The last command line run ended in success (its interpreter's exit status
// was 0).
bool LastCommandSucceeded();

// Keeps what the screen shows until it has been read: "Press any key to
// continue . . .", the keys typed before it thrown away, one key awaited
// (Ctrl+Break and Ctrl+C end the run with the break report), a line end.
// Nothing is written and nothing waits unless standard input and standard
// output are both the console.
void WaitForKey();

// Opens a file for reading under a file number.
void OpenForInput(std::string_view name, int file_number);

// Reads the next field of an open file.
Text ReadFileField(int file_number);

// One step of a counted loop: the counter plus one, error 6 on overflow.
short CountUp(short counter);

// Ends the program (the explicit end and the end of the main sequence).
[[noreturn]] void EndProgram();

// The entry of a procedure: its statement check and the stack-room check.
void ProcedureEntry();

}  // namespace zel::system
