// Driving the menu to the README's screens and reading them back as cells.
//
// Each screen is taken once the program has shown it whole and then written
// nothing for a moment, so a picture never holds half a screen. The runs use
// the demo tree as a sysop first meets it: the menu, choice 1 with the demo's
// zelnew.cfg, choice 3 answered "n", and choice 1 once zelnew.cfg is gone.
#include "tests/install/screen_capture.h"

#include <sys/personality.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "tests/e2e/cp437.h"
#include "tests/e2e/pty_session.h"

namespace zel::install {
namespace {

using namespace std::chrono_literals;
using e2e::Millis;
using e2e::PtySession;
using e2e::VtScreen;

// Waits are generous: the programs may be sanitizer builds on a small machine.
constexpr Millis kWait{15000};
constexpr Millis kQuiet{300};

// The CP437 code of each glyph; ASCII first, so a blank is 0x20.
const std::map<char32_t, std::uint8_t>& CodeOfGlyph() {
  static const std::map<char32_t, std::uint8_t> table = [] {
    std::map<char32_t, std::uint8_t> t;
    for (int code = 0x20; code <= 0xFF; ++code) t.emplace(e2e::Cp437Glyph(static_cast<std::uint8_t>(code)), code);
    for (int code = 0; code < 0x20; ++code) t.emplace(e2e::Cp437Glyph(static_cast<std::uint8_t>(code)), code);
    return t;
  }();
  return table;
}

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

// Waits for a freshly painted menu.
::testing::AssertionResult AwaitMenu(PtySession& s) {
  return s.WaitUntil(IsFreshMenu, "a freshly painted menu waiting for its selection", kWait);
}

// Turns the pages of "more" until it has ended and the nested menu stands.
::testing::AssertionResult PageToTheEnd(PtySession& s) {
  for (int page = 0; page < 10; ++page) {
    if (IsFreshMenu(s.Screen())) return ::testing::AssertionSuccess();
    const std::string before = s.Row(1) + s.Row(24);
    auto r = s.Send(" ");
    if (!r) return r;
    r = s.WaitUntil([&](const VtScreen& v) { return IsFreshMenu(v) || v.Row(1) + v.Row(24) != before; },
                    "the next page of \"more\"", kWait);
    if (!r) return r;
    if (!(r = s.WaitForQuiet(kQuiet, kWait))) return r;
  }
  return ::testing::AssertionFailure() << "\"more\" was still paging after ten pages\n" << s.Screen().Dump();
}

// Waits for `text`, then for the program to stop writing, and takes the screen.
::testing::AssertionResult Take(PtySession& s, std::string_view text, const std::string& name,
                                std::vector<Picture>* out) {
  auto r = s.WaitForText(text, kWait);
  if (!r) return r;
  r = s.WaitForQuiet(kQuiet, kWait);
  if (!r) return r;
  Picture picture{name, {}};
  r = ScreenCells(s.Screen(), &picture.cells);
  if (!r) return r << " (picture " << name << ")";
  out->push_back(std::move(picture));
  return ::testing::AssertionSuccess();
}

// Chooses "4" in the menu on the screen and waits until it has been taken.
::testing::AssertionResult Leave(PtySession& s) {
  auto r = AwaitMenu(s);
  if (!r) return r;
  r = s.Send("4\r");
  if (!r) return r;
  return s.WaitUntil([](const VtScreen& v) { return Trim(v.Row(15)) == "Thanks for using ZelViewCallersLog!!!"; },
                     "the farewell below the menu", kWait);
}

// Waits for the run to end and checks its exit code.
::testing::AssertionResult EndsWithZero(PtySession& s) {
  const e2e::ExitStatus status = s.WaitForExit(kWait);
  if (status.ExitedWith(0)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the menu ended with " << status.Describe() << "\n" << s.Screen().Dump();
}

// Starts the menu over the tree at `root`.
::testing::AssertionResult StartMenu(PtySession& s, const CaptureSource& source, const std::string& root) {
  e2e::RunOptions o;
  o.argv = {source.bin_dir + "/zelnew"};
  o.env_set = {{"ZELDOS_CONF", root + "/zeldos.conf"}};
  o.cwd = root;
  return s.Start(o);
}

}  // namespace

::testing::AssertionResult ScreenCells(const VtScreen& screen, std::string* cells) {
  cells->clear();
  for (int r = 1; r <= screen.Rows(); ++r) {
    for (int c = 1; c <= screen.Cols(); ++c) {
      const e2e::Cell cell = screen.At(r, c);
      const auto code = CodeOfGlyph().find(cell.ch);
      if (code == CodeOfGlyph().end()) {
        return ::testing::AssertionFailure() << "row " << r << " column " << c << " shows U+" << std::hex
                                             << static_cast<unsigned>(cell.ch) << ", no code page 437 glyph";
      }
      if (cell.fg < 0 || cell.fg > 15 || cell.bg < 0 || cell.bg > 7) {
        return ::testing::AssertionFailure() << "row " << r << " column " << c << " has colours " << cell.fg
                                             << " on " << cell.bg << ", not a PC text attribute";
      }
      cells->push_back(static_cast<char>(code->second));
      cells->push_back(static_cast<char>(cell.fg | cell.bg << 4 | (cell.blink ? 0x80 : 0)));
    }
  }
  return ::testing::AssertionSuccess();
}

bool FixLoadAddresses() {
  const int now = personality(0xffffffff);
  if (now == -1) return false;
  if ((now & ADDR_NO_RANDOMIZE) == 0 && personality(static_cast<unsigned long>(now | ADDR_NO_RANDOMIZE)) == -1) {
    return false;
  }
  return (personality(0xffffffff) & ADDR_NO_RANDOMIZE) != 0;
}

::testing::AssertionResult CapturePictures(const CaptureSource& source, std::vector<Picture>* out) {
  out->clear();
  const std::string root = source.work_dir + "/demo";
  const std::string make = "'" + source.make_demo_tree + "' '" + root + "'";
  const int made = std::system(make.c_str());
  if (made != 0) return ::testing::AssertionFailure() << make << " failed (" << made << ")";

  {  // The menu; then choice 1: the callers log in "more", page by page, and two menus to leave.
    PtySession s;
    auto r = StartMenu(s, source, root);
    if (!r) return r;
    r = AwaitMenu(s);
    if (!r) return r;
    r = s.WaitForQuiet(kQuiet, kWait);
    if (!r) return r;
    Picture menu{"menu", {}};
    r = ScreenCells(s.Screen(), &menu.cells);
    if (!r) return r;
    out->push_back(std::move(menu));

    if (!(r = s.Send("1\r"))) return r;
    if (!(r = Take(s, "-- More --", "callers-log", out))) return r;
    if (!(r = PageToTheEnd(s))) return r;
    if (!(r = Leave(s))) return r;  // the nested run of zelnew.exe
    if (!(r = Leave(s))) return r;  // the main menu's own run of ZelNEW.EXE
    if (!(r = EndsWithZero(s))) return r;
  }
  {  // Choice 3 asks before it deletes; "n" keeps the log.
    PtySession s;
    auto r = StartMenu(s, source, root);
    if (!r) return r;
    if (!(r = AwaitMenu(s))) return r;
    if (!(r = s.Send("3\r"))) return r;
    if (!(r = Take(s, "ARE YOU SURE? ", "are-you-sure", out))) return r;
    if (!(r = s.Send("n\r"))) return r;
    if (!(r = s.WaitForText("Ok, Hold!", kWait))) return r;
    if (!(r = EndsWithZero(s))) return r;
  }
  {  // Choice 1 where there is no zelnew.cfg: the error report and the key wait.
    std::filesystem::remove(root + "/d/zelbbs/zelnew.cfg");
    PtySession s;
    auto r = StartMenu(s, source, root);
    if (!r) return r;
    if (!(r = AwaitMenu(s))) return r;
    if (!(r = s.Send("1\r"))) return r;
    if (!(r = Take(s, "Hit any key to return to system", "error-report", out))) return r;
    if (!(r = s.WaitForInputWait())) return r;
    if (!(r = s.Send("k"))) return r;
    if (!(r = EndsWithZero(s))) return r;
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameScreen(const std::string& expected, const std::string& shown, int cols) {
  if (expected.size() != shown.size()) {
    return ::testing::AssertionFailure() << "the screens differ in size: " << expected.size() / 2 << " cells and "
                                         << shown.size() / 2 << " cells";
  }
  const std::size_t row_bytes = static_cast<std::size_t>(cols) * 2;
  // The characters of one row of cells.
  auto text_of = [&](const std::string& cells, std::size_t row) {
    std::string text;
    for (std::size_t i = row * row_bytes; i < (row + 1) * row_bytes && i < cells.size(); i += 2) text += cells[i];
    return text;
  };
  const std::string_view kAddress = "at address ";
  for (std::size_t row = 0; row * row_bytes < expected.size(); ++row) {
    std::string a = expected.substr(row * row_bytes, row_bytes);
    std::string b = shown.substr(row * row_bytes, row_bytes);
    for (const std::string* cells : {&expected, &shown}) {
      const std::size_t at = text_of(*cells, row).find(kAddress);
      if (at == std::string::npos) continue;
      for (std::size_t c = at + kAddress.size(); c < at + kAddress.size() + 9 && c * 2 < a.size(); ++c) {
        a[c * 2] = b[c * 2] = '?';
      }
    }
    if (a != b) {
      return ::testing::AssertionFailure() << "row " << row + 1 << " differs (in characters or colours):\n  expected \""
                                           << Trim(text_of(expected, row)) << "\"\n  shown    \""
                                           << Trim(text_of(shown, row)) << "\"";
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace zel::install
