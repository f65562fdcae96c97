// Choice "1": which drive's callers log to show comes from the second field of
// "zelnew.cfg" in the current directory. The file is opened as file number 1
// and stays open until the run ends (the end of the program closes it); the
// runs started meanwhile inherit its handle.
#include "menu/menu.h"
#include "system/statements.h"

namespace zel::menu {

using namespace zel::system;

void ShowCallersLog() {
  ProcedureEntry();
  Text field;

  OpenForInput("zelnew.cfg", 1);
  for (short counter = 1; counter <= 2; counter = CountUp(counter)) {
    field = ReadFileField(1);
  }

  if (TextEquals(field, "more < d:\\zelbbs\\callers.log")) RunCommand("more < d:\\zelbbs\\mwork\\callers.log");
  if (TextEquals(field, "more < c:\\zelbbs\\callers.log")) RunCommand("more < c:\\zelbbs\\mwork\\callers.log");
  if (TextEquals(field, "more < e:\\zelbbs\\callers.log")) RunCommand("more < e:\\zelbbs\\mwork\\callers.log");

  RunCommand("zelnew.exe");
}

}  // namespace zel::menu
