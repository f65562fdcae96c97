// The check that an installed copy of ZelNEW works: its zelnew, started on a
// pseudo-terminal over a drive tree, paints the whole menu in its colours,
// shows the callers log through drive Z:'s MORE.COM, comes back through
// Z:\ZELNEW.EXE and ends with exit code 0 on the second "4". Every program
// it runs is the installed copy's, found through the links of its Z: folder.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace zel::install {

// Runs `zelnew` (an installed program's path) with ZELDOS_CONF=`conf`, in
// `cwd`, through the road above; `log_line` is text that the first page of
// the callers log must show.
::testing::AssertionResult InstalledMenuWorks(const std::string& zelnew, const std::string& conf,
                                              const std::string& cwd, const std::string& log_line);

}  // namespace zel::install
