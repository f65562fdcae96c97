// Choice "3": after "ARE YOU SURE", any answer but one of the six spellings
// of no runs the commands that change to d:\zelbbs\mwork, copy callers.log to
// callers.bak and delete callers.log, then brings the menu back.
//
// The delete runs only when the copy completed (the interpreter's exit status
// says so): the callers log is never deleted without its backup. The copy
// records what it copied, and the delete resets the log as a live log: the
// lines that the board writes between the copy and the delete go into the
// backup too, and a log that is not the one copied is kept (the delete
// fails). A reset that did not complete says so and waits for a key before
// the menu comes back.
#include "menu/menu.h"
#include "system/statements.h"

namespace zel::menu {

using namespace zel::system;

namespace {

// The reset did not complete: the warning, and a key wait, so that it and
// the interpreter's reason above it are read before the nested menu's
// clear wipes them.
void ResetFailed() {
  ProcedureEntry();
  WriteLine("BACKUP FAILED!!! CALLERS.LOG KEPT!!!");
  WaitForKey();
}

}  // namespace

void ResetCallersLog() {
  ProcedureEntry();
  Text answer;

  WriteLine("DELETING OLD CALLERS.LOG...");
  PromptedRead("ARE YOU SURE", answer);

  for (std::string_view no : {"n", "N", "no", "No", "nO", "NO"}) {
    if (TextEquals(answer, no)) {
      WriteLine("Ok, Hold!");
      EndProgram();
    }
  }

  RunCommand("cd d:\\zelbbs\\mwork");
  RunBackupCopy("copy callers.log callers.bak");
  if (LastCommandSucceeded()) {
    RunDeleteAfterBackup("Del callers.log");
    if (!LastCommandSucceeded()) ResetFailed();
  } else {
    ResetFailed();
  }
  RunCommand("zelnew.exe");
}

}  // namespace zel::menu
