// The menu program: its main sequence and its three actions. None of them
// takes an argument or gives a result.
#pragma once

namespace zel::menu {

// The main sequence: the title and the boxed menu, one selection, the action
// it names, and the nested run that brings the menu back.
void MainMenu();

// Choice "1": the callers log that zelnew.cfg selects, page by page.
void ShowCallersLog();

// Choice "3": the backup and reset of the callers log, after a confirmation.
void ResetCallersLog();

// Choice "2": the board, started through its batch file.
void StartBoard();

}  // namespace zel::menu
