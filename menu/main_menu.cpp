// The main sequence. One run shows the menu once and takes one selection;
// the menu comes back through a nested run of the program itself
// ("ZelNEW.EXE"), which this run waits for.
//
// The selection lives for the whole run. The four tests are made in the order
// "1", "3", "2", "4", each on its own: after an action returns, the tests that
// follow it still run with the unchanged selection, and the nested run follows.
#include "menu/menu.h"
#include "system/statements.h"

namespace zel::menu {

using namespace zel::system;

void MainMenu() {
  Text selection;

  ClearScreen();
  SetColours(12, 0);
  WriteLine("ZelBBS Print Out Callers Log Utility!!!");
  SetColours(17, 0);
  WriteLine("            HX_LABS `94               ");
  SetColours(12, 0);
  WriteLine("An Easy Program For New ZelBBS SysOps!!");
  SetColours(13, 0);
  WriteLine("            Version 1.1a");
  WriteLine("");

  SetColours(15, 0);
  WriteLine("\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB");
  WriteLine("\xBA ZelViewCallersLog! \xBA");
  WriteLine("\xBA                    \xBA");
  WriteLine("\xBA" "1. View Callers Log " "\xBA");
  WriteLine("\xBA" "2. Run ZelBBS       " "\xBA");
  WriteLine("\xBA" "3. Delete Old Log   " "\xBA");
  WriteLine("\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC");
  WriteLine(" AND 4 TO END!!!");

  PromptedRead("Selection", selection);

  if (TextEquals(selection, "1")) ShowCallersLog();
  if (TextEquals(selection, "3")) ResetCallersLog();
  if (TextEquals(selection, "2")) StartBoard();
  if (TextEquals(selection, "4")) {
    WriteLine("Thanks for using ZelViewCallersLog!!!");
    EndProgram();
  }

  RunCommand("ZelNEW.EXE");
  EndProgram();
}

}  // namespace zel::menu
