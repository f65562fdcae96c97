// The end-to-end test harness: one include for a test that runs the built
// programs in a real terminal.
//
// The pieces, each in a file of its own:
//   vt_screen.h     a libvterm screen read in the PC's terms (cells, colours 0..15,
//                   blink, the cursor), fed with bytes;
//   pty_session.h   a program on a pseudo-terminal of its own, feeding a VtScreen,
//                   typing keys, waiting with bounds, reaping what it started;
//   golden_screen.h whole-screen expectations as a text layer and an attribute layer;
//   tmux_session.h  the same program inside tmux, a second real terminal;
//   cp437.h         the PC's code page 437 glyphs.
// The programs of the project are found in the build's program folder,
// ZEL_BIN_DIR, which the build gives every user of the harness.
#pragma once

#include <string>

#include "tests/e2e/cp437.h"
#include "tests/e2e/golden_screen.h"
#include "tests/e2e/pty_session.h"
#include "tests/e2e/tmux_session.h"
#include "tests/e2e/vt_screen.h"

namespace zel::e2e {

// The path of a built program of the project, by its file name ("zelnew").
std::string BinPath(const std::string& program);

// How often `part` stands in `text` from `from` on, the places not overlapping.
int Count(const std::string& text, const std::string& part, std::size_t from = 0);

}  // namespace zel::e2e
