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
};

// "D:"
int CommandDriveChange(CommandContext& ctx, char drive);
// CD and CHDIR.
int CommandCd(CommandContext& ctx, std::string_view rest);
int CommandMd(CommandContext& ctx, std::string_view rest);
int CommandRd(CommandContext& ctx, std::string_view rest);
int CommandCopy(CommandContext& ctx, std::string_view rest);
// DEL and ERASE.
int CommandDel(CommandContext& ctx, std::string_view rest);
// REN and RENAME.
int CommandRen(CommandContext& ctx, std::string_view rest);
int CommandType(CommandContext& ctx, std::string_view rest);
int CommandDir(CommandContext& ctx, std::string_view rest);
int CommandSet(CommandContext& ctx, std::string_view rest);
int CommandPath(CommandContext& ctx, std::string_view rest);
int CommandPrompt(CommandContext& ctx, std::string_view rest);
int CommandVer(CommandContext& ctx, std::string_view rest);
int CommandPause(CommandContext& ctx, std::string_view rest);
int CommandCls(CommandContext& ctx, std::string_view rest);

// IF EXIST's test: a file (not a folder) of that name, or any file that the
// wildcards match; "folder\NUL" tests that the folder exists.
bool FileExists(std::string_view dos_path);

// Asks a yes-or-no question with the key answer echoed; a break, or no key
// at all, counts as no.
bool AskYesNo(CommandContext& ctx, std::string_view question);

}  // namespace zel::shell
