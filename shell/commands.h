// The internal commands that work on drives, files and the environment.
// Each takes the text after its command word (unchanged, redirections
// removed), writes its output and messages to the command's output, and
// gives 0 when it did its job and 1 when it did not.
//
// Every path goes through the layer (Resolve, ListDirectory, OpenForRead),
// which keeps it inside the drive folders; a host call is made only on the
// host path that the layer gave back.
//
// The commands that steer the interpreter itself (ECHO, BREAK, CALL, GOTO,
// IF, SHIFT, EXIT, REM) live in the interpreter.
#pragma once

#include <string_view>

#include "shell/key_source.h"
#include "shell/output.h"

namespace zel::shell {

struct CommandContext {
  Output& out;      // the command's standard output
  KeySource& keys;  // where its questions take their answer
  // The command took a Ctrl+Break that stopped it, and wrote "^C" and a
  // line end for it.
  bool break_taken = false;
};

// "D:": makes the drive the current one.
int CommandDriveChange(CommandContext& ctx, char drive);
// CD and CHDIR: shows a drive's current directory or changes it.
int CommandCd(CommandContext& ctx, std::string_view rest);
// MD and MKDIR: makes a folder.
int CommandMd(CommandContext& ctx, std::string_view rest);
// RD and RMDIR: removes an empty folder.
int CommandRd(CommandContext& ctx, std::string_view rest);
// COPY: one file, or what wildcards or a folder name, to a file or a folder.
// As the backup copy of the menu's reset (`record_backup`), a copy of one
// file to one file is recorded in the session for the DEL that follows.
int CommandCopy(CommandContext& ctx, std::string_view rest, bool record_backup = false);
// DEL and ERASE: removes files, asking first when all of a folder's would go.
// As the delete of the menu's reset (`after_backup`), the one file named is
// reset as a live log after the recorded backup copy (Layer::ResetLog):
// every line written meanwhile goes into the backup, and a file that is not
// the one backed up is kept.
int CommandDel(CommandContext& ctx, std::string_view rest, bool after_backup = false);
// REN and RENAME: renames files in their folder.
int CommandRen(CommandContext& ctx, std::string_view rest);
// TYPE: writes a text file up to its Ctrl+Z.
int CommandType(CommandContext& ctx, std::string_view rest);
// DIR: lists a folder's entries, their count and size, and the free space.
int CommandDir(CommandContext& ctx, std::string_view rest);
// SET: lists, sets or removes DOS variables.
int CommandSet(CommandContext& ctx, std::string_view rest);
// PATH: shows, sets or (";") clears the DOS PATH.
int CommandPath(CommandContext& ctx, std::string_view rest);
// PROMPT: sets the prompt, or back to the default with no text.
int CommandPrompt(CommandContext& ctx, std::string_view rest);
// VER: the DOS version line.
int CommandVer(CommandContext& ctx, std::string_view rest);
// PAUSE: waits for a key.
int CommandPause(CommandContext& ctx, std::string_view rest);
// CLS: clears the screen.
int CommandCls(CommandContext& ctx, std::string_view rest);

// IF EXIST's test: a file (not a folder) of that name, or any file that the
// wildcards match; "folder\NUL" tests that the folder exists.
bool FileExists(std::string_view dos_path);

// Asks a yes-or-no question with the key answer echoed; a break, or no key
// at all, counts as no.
bool AskYesNo(CommandContext& ctx, std::string_view question);
// Ctrl+C typed where a command reads the console (PAUSE, a question, COPY
// CON): DOS's break, shown as "^C" and a line end; a batch file that runs
// the command asks whether to end.
void TakeTypedBreak(CommandContext& ctx);

}  // namespace zel::shell
