// The installed menu's road: the golden menu, choice 1, the log, two menus
// left with "4". The golden screen is the menu's text layer and attribute
// layer (R light red, b blinking blue, M light magenta, W bright white).
#include "tests/install/installed_menu.h"

#include <vector>

#include "tests/e2e/golden_screen.h"
#include "tests/e2e/menu_golden.h"
#include "tests/e2e/pty_session.h"

namespace zel::install {
namespace {

using e2e::kMenuAttrs;
using e2e::kMenuLegend;
using e2e::kMenuText;
using e2e::Millis;
using e2e::PtySession;
using e2e::VtScreen;

constexpr Millis kWait{15000};

// The row without its trailing blanks.
std::string Trim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A freshly painted menu: the prompt alone on row 14, the cursor after it.
bool IsFreshMenu(const VtScreen& v) {
  return Trim(v.Row(14)) == "Selection?" && Trim(v.Row(15)).empty() && v.CursorVisible() &&
         v.CursorPos() == e2e::ScreenPos{14, 12};
}

// Chooses "4" in a fresh menu and waits for the farewell.
::testing::AssertionResult Leave(PtySession& s) {
  auto r = s.WaitUntil(IsFreshMenu, "a fresh menu", kWait);
  if (!r) return r;
  if (!(r = s.Send("4\r"))) return r;
  return s.WaitUntil([](const VtScreen& v) { return Trim(v.Row(15)) == "Thanks for using ZelViewCallersLog!!!"; },
                     "the farewell", kWait);
}

}  // namespace

::testing::AssertionResult InstalledMenuWorks(const std::string& zelnew, const std::string& conf,
                                              const std::string& cwd, const std::string& log_line) {
  PtySession s;
  e2e::RunOptions o;
  o.argv = {zelnew};
  o.env_set = {{"ZELDOS_CONF", conf}};
  o.cwd = cwd;
  auto r = s.Start(o);
  if (!r) return r;
  if (!(r = e2e::AwaitScreen(s, kMenuText, kMenuAttrs, kMenuLegend, kWait))) return r;

  // Choice 1: "more" (Z:\MORE.COM) shows the log; keys turn its pages until
  // the nested run of Z:\ZELNEW.EXE paints the menu again.
  if (!(r = s.Send("1\r"))) return r;
  if (!(r = s.WaitForText("-- More --", kWait))) return r;
  if (!s.Screen().Contains(log_line)) {
    return ::testing::AssertionFailure() << "the first page of the log lacks \"" << log_line << "\"\n"
                                         << s.Screen().Dump();
  }
  for (int page = 0; page < 10 && !IsFreshMenu(s.Screen()); ++page) {
    const std::string before = s.Row(1) + s.Row(24);
    if (!(r = s.Send(" "))) return r;
    r = s.WaitUntil([&](const VtScreen& v) { return IsFreshMenu(v) || v.Row(1) + v.Row(24) != before; },
                    "the next page or the menu", kWait);
    if (!r) return r;
    if (!(r = s.WaitForQuiet(Millis{200}, kWait))) return r;
  }
  if (!(r = e2e::AwaitScreen(s, kMenuText, kMenuAttrs, kMenuLegend, kWait))) return r;
  if (!(r = Leave(s))) return r;  // the nested run
  if (!(r = Leave(s))) return r;  // the main menu's own run of ZelNEW.EXE
  const e2e::ExitStatus status = s.WaitForExit(kWait);
  if (!status.ExitedWith(0)) {
    return ::testing::AssertionFailure() << "zelnew ended with " << status.Describe() << "\n" << s.Screen().Dump();
  }
  return ::testing::AssertionSuccess();
}

}  // namespace zel::install
