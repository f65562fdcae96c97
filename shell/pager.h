// MORE: standard input shown a screenful at a time.
//
// A page is the screen's rows less one (the text window); the row below it
// shows "-- More --" while MORE waits for a key. Long lines wrap at the
// screen's width, tabs go to the next multiple of 8, a CR is dropped (CR LF
// and LF both end a line), and other control codes show as their glyphs.
// The input streams through in blocks: nothing is kept but the place on the
// current page, so the first page of any file shows at once and memory
// stays small. Any key shows the next page; Ctrl+C (or Ctrl+Break) ends.
#pragma once

#include <cstdint>
#include <string_view>

#include "shell/key_source.h"

namespace zel::console {
class Screen;
}

namespace zel::shell {

inline constexpr std::string_view kMorePrompt = "-- More --";

class Pager {
 public:
  // The first row starts where the screen's print position is at start
  // (settled when that row begins).
  Pager(console::Screen& screen, KeySource& keys);

  // Whether `block`, shown from the start of a page on a screen of `rows`
  // by `columns`, begins every row of that page (rows less one).
  static bool FillsFirstPage(std::string_view block, int rows, int columns);

  // Shows a block of the input; false once the user has ended the showing.
  bool Feed(std::string_view block);
  // The input has ended (or the user ended it): the last line is closed, so
  // what follows starts on a fresh line.
  void Finish();

  // Pages the prompt has been shown for so far.
  int Prompts() const { return prompts_; }

 private:
  // Lays out rows without a screen: no more than one page.
  Pager(int rows, int columns);

  // Puts one character on the screen, starting a new row first when needed.
  bool Put(std::uint8_t ch);
  // Starts a new row: the prompt first when the page is full.
  bool BeginRow();
  // Shows the prompt and waits; false when the user ends the showing.
  bool Prompt();

  console::Screen* screen_ = nullptr;  // null: only the layout is followed
  KeySource* keys_ = nullptr;
  int page_rows_;
  int width_;
  int rows_on_page_ = 0;  // rows begun on the current page
  int col_ = 0;           // characters on the current row
  bool need_row_ = true;  // the next character starts a new row
  bool started_ = false;  // a row has been begun
  int prompts_ = 0;
};

// The whole of MORE: `in_fd` shown through `screen` when `to_console`, else
// copied unchanged to `out_fd`. Gives the program's exit status (1 for a
// read or write failure, with its message on the screen).
int RunMore(int in_fd, bool to_console, int out_fd, console::Screen& screen, KeySource& keys);

// The MORE program on the console that is open: its command tail must be
// empty and its standard input not the console (else a message and 1);
// handle 0 paged on the console screen, or copied to handle 1 when that is
// not the console. Ctrl+C ends it with 0. Gives the exit status.
int MoreProgram(std::string_view tail);

}  // namespace zel::shell
