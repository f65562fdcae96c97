// The program's start: the runtime sets up the console and runs the main
// sequence. The program reads no argument and no variable of its own.
#include "menu/menu.h"
#include "system/program.h"

int main() { return zel::system::RunProgram(&zel::menu::MainMenu); }
