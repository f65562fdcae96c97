// The README's pictures, taken from the real screen of the end-to-end
// harness: the built programs run on a pseudo-terminal over a fresh demo tree
// (made by scripts/make-demo-tree), and at each screen worth showing the
// emulator's cells are read back into the PC's own form.
//
// Data model: a Picture is a name ("menu") and the screen as the PC's text
// memory holds it: Rows x Cols pairs of bytes, row by row, each a code page
// 437 character and an attribute (bits 0-3 foreground, 4-6 background,
// 7 blink). That is the "binary" screen format that text-mode renderers
// read, so a picture file is the cells and nothing else.
//
// The error report names a code address, which depends on the build and on
// where the system loads the program. Capture switches address-space
// randomisation off for the programs it starts where the system allows it,
// so one build always shows the same address; SameScreen leaves those nine
// cells out of the comparison, since another compiler gives other numbers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/vt_screen.h"

namespace zel::install {

// One screen: its file name without extension, and its cells as
// (character, attribute) byte pairs.
struct Picture {
  std::string name;
  std::string cells;
};

// Where the programs and the demo tree come from.
struct CaptureSource {
  std::string bin_dir;         // the folder of zelnew, zelcmd and zelmore
  std::string make_demo_tree;  // scripts/make-demo-tree
  std::string work_dir;        // an empty folder for the demo tree
};

// The screen as (character, attribute) pairs; fails naming the first cell
// whose glyph is not in code page 437 or whose colour is not one of the 16.
::testing::AssertionResult ScreenCells(const e2e::VtScreen& screen, std::string* cells);

// Turns address-space randomisation off for this process and the programs
// it starts; false (and nothing changed) where the system refuses.
bool FixLoadAddresses();

// Drives the menu over a fresh demo tree to the screens of the README, in
// this order: "menu" (the menu waiting for its selection), "callers-log" (the
// callers log in "more"), "are-you-sure" (the reset's question) and
// "error-report" (choice 1 without zelnew.cfg). Every run is taken to its
// end and must end with exit code 0.
::testing::AssertionResult CapturePictures(const CaptureSource& source, std::vector<Picture>* out);

// Whether two screens of `cols` columns show the same, the error report's
// address ("at address " and nine cells) left out; the failure names the
// first differing row and shows both.
::testing::AssertionResult SameScreen(const std::string& expected, const std::string& shown, int cols);

}  // namespace zel::install
