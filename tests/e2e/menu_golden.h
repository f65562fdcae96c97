// The menu's golden screen, shared by every test that checks it: the text
// layer of rows 1 to 14 as the program paints them, the attribute layer, and
// the legend of its colours (7 on 0, 12 on 0, blinking 1 on 0, 13 on 0,
// 15 on 0). Rows after 14 are blank in 7 on 0.
#pragma once

#include <string>
#include <vector>

#include "tests/e2e/golden_screen.h"

namespace zel::e2e {

inline const std::vector<std::string> kMenuText = {
    "ZelBBS Print Out Callers Log Utility!!!",
    "            HX_LABS `94",
    "An Easy Program For New ZelBBS SysOps!!",
    "            Version 1.1a",
    "",
    "╔════════════════════╗",
    "║ ZelViewCallersLog! ║",
    "║                    ║",
    "║1. View Callers Log ║",
    "║2. Run ZelBBS       ║",
    "║3. Delete Old Log   ║",
    "╚════════════════════╝",
    " AND 4 TO END!!!",
    "Selection?",
};

inline const std::vector<std::string> kMenuAttrs = {
    "RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "RRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRRR",
    "MMMMMMMMMMMMMMMMMMMMMMMM",
    "",
    "WWWWWWWWWWWWWWWWWWWWWW",
    "WWWWWWWWWWWWWWWWWWWWWW",
    "WWWWWWWWWWWWWWWWWWWWWW",
    "WWWWWWWWWWWWWWWWWWWWWW",
    "WWWWWWWWWWWWWWWWWWWWWW",
    "WWWWWWWWWWWWWWWWWWWWWW",
    "WWWWWWWWWWWWWWWWWWWWWW",
    "WWWWWWWWWWWWWWWW",
    "WWWWWWWWWWW",
};

inline const Legend kMenuLegend{
    {{'.', {7, 0}}, {'R', {12, 0}}, {'b', {1, 0, true}}, {'M', {13, 0}}, {'W', {15, 0}}}};

}  // namespace zel::e2e
