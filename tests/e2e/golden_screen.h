// Golden screens: what a whole screen must show, written as two layers.
//
// Data model: the text layer is up to R lines of up to C glyphs (UTF-8, one
// glyph per cell); the attribute layer is up to R lines of up to C code
// characters, each naming a Look (foreground, background, blink) through a
// Legend given by the test. A short line goes on in blanks and in the
// legend's pad code, missing rows likewise, so the comparison always covers
// every cell of the screen: a row left out must be blank in the pad look.
// A legend entry with any = true matches every look (for a cell whose colour
// the test does not decide). Example legend for the menu:
//
//   const Legend kMenu{{{'.', {7, 0}}, {'R', {12, 0}}, {'b', {1, 0, true}},
//                       {'M', {13, 0}}, {'W', {15, 0}}}};
//
// A mismatch lists the differing cells in words and prints both layers,
// expected beside shown, with a ^ under each differing cell.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/e2e/pty_session.h"
#include "tests/e2e/vt_screen.h"

namespace zel::e2e {

// A cell's look in the PC's terms.
struct Look {
  int fg = 7;
  int bg = 0;
  bool blink = false;
  bool any = false;  // matches every look
};

// The codes of an attribute layer.
struct Legend {
  std::map<char, Look> codes;
  char pad = '.';  // the code of cells beyond a short line or the last row
};

// Compares the whole screen with a text layer and an attribute layer.
::testing::AssertionResult ExpectScreen(const VtScreen& screen,
                                        const std::vector<std::string>& text_layer,
                                        const std::vector<std::string>& attr_layer,
                                        const Legend& legend);

// The same for a session's screen as it stands (nothing more is read).
::testing::AssertionResult ExpectScreen(const PtySession& session,
                                        const std::vector<std::string>& text_layer,
                                        const std::vector<std::string>& attr_layer,
                                        const Legend& legend);

// Compares only the text of the whole screen.
::testing::AssertionResult ExpectText(const VtScreen& screen,
                                      const std::vector<std::string>& text_layer);

// Reads the session until its screen matches both layers; on timeout or when
// the program ends first, the failure is the last comparison's.
::testing::AssertionResult AwaitScreen(PtySession& session,
                                       const std::vector<std::string>& text_layer,
                                       const std::vector<std::string>& attr_layer,
                                       const Legend& legend, Millis timeout = kDefaultWait);

}  // namespace zel::e2e
