// Choice "2": the board starts through d:\zelbbs\board.bat. The drive change
// and the directory change are system-wide, so the batch file is found there,
// and they still hold for the program afterwards.
#include "menu/menu.h"
#include "system/statements.h"

namespace zel::menu {

using namespace zel::system;

void StartBoard() {
  ProcedureEntry();
  WriteLine("GOING TO ZELBBS 5.11!!!!");
  RunCommand("d:");
  RunCommand("cd\\zelbbs");
  RunCommand("board.bat");
}

}  // namespace zel::menu
