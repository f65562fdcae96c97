// The whole-program figures: every one taken with the program on a
// pseudo-terminal of 80 x 25 whose output a real terminal emulator (libvterm,
// through the end-to-end harness) reads, so that "painted" means "the
// terminal shows it", not "the program wrote it".
//
// Data model: a Setup names what is measured (our programs' folder, the two
// floors, the demo tree and the large callers log inside it) and how often
// (runs after warm-up, the nesting depth). Each function below takes its
// figures from fresh sessions and returns them filled in, with a Measurement
// per program; a peer that is not installed is a Measurement that was not
// measured, saying so. A failure to measure one of our programs is not
// hidden: its Measurement is not measured, and `Failures` counts it, so that
// the suite as a whole fails when it measured nothing of ours.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/report.h"

namespace zel::bench {

// A callers log that the pager figures page.
struct PageLog {
  std::string host;   // its host path
  std::string dos;    // its DOS name
  std::string words;  // its size for a title: "1 KiB"
  std::uint64_t size = 0;
  int lines = 0;      // whole lines of 65 bytes
};

struct Setup {
  std::string bin;           // the folder of zelnew, zelcmd and zelmore
  std::string floor;         // the floor, linked against the shared C library
  std::string floor_static;  // the floor, linked statically
  std::string floor_start;   // the two-start floor's program in between, shared C library
  std::string floor_start_static;  // the same, linked statically
  bool ours_static = false;  // our programs are linked statically (no program interpreter)
  std::string demo;          // the demo tree (its zeldos.conf at the top)
  std::string big_log;       // the host path of the large callers log in the tree
  std::string big_log_dos;   // its DOS name
  std::uint64_t big_log_size = 0;
  std::string small_log_dos; // the 64 KiB callers log
  std::vector<PageLog> page_logs;  // the first pages measured, smallest first, the large log last
  int runs = 20;
  int warmup = 3;
  int big_warmup = 1;        // warm-up runs of the figures on the large log
  int depth = 50;
  bool quick = false;        // the quick form: the slow figures take one run
};

// How many measurements of our programs failed, over every call so far.
int Failures();

// Whether a failed measurement's whole message (with the screen) is written
// to the error output; the table shows its first line only.
void SetVerbose(bool on);

// Menu painted (time), bytes written to paint it, memory of the painted menu
// (peak, own, PSS): zelnew, the floors, dialog and whiptail, in turn.
std::vector<Figure> MenuFigures(const Setup& setup);

// Menu round (time from a non-matching selection until the nested menu is
// painted) and memory per nesting level at the setup's depth (PSS and
// anonymous): zelnew through the interpreter against the floor nesting with
// two program starts a level (linked both ways), with one, and through
// "sh -c", in turn; the base is the two-start floor linked as ours.
std::vector<Figure> NestingFigures(const Setup& setup);

// Bytes written for a typed character at the end of the line and for a
// Backspace, and the time from a typed character until it is on the screen:
// the line editor, the floor and dialog's input box.
std::vector<Figure> LineEditorFigures(const Setup& setup);

// The first page of each of the setup's logs ("more < file" against
// "less FILE"; on the large one util-linux more and less reading standard
// input too) and the pager's memory (peak, own, PSS), every pager in turn.
std::vector<Figure> PagerFigures(const Setup& setup);

// The backup copy of the large log, flushed to disk: the interpreter's COPY,
// and cp followed by a flush of the target.
std::vector<Figure> CopyFigures(const Setup& setup);

// A 16-bit DOS program that ends at once, from the start until the end:
// through the interpreter (the PC emulator that it starts, headless), and
// the emulator started by hand on the same program.
std::vector<Figure> DosProgramFigures(const Setup& setup);

// Fresh starts on a terminal that answers no question (a cursor report,
// device attributes), against the same on one that answers: zelcmd's COPY,
// MORE and less on the smallest log; and the round trips each asked for.
std::vector<Figure> SilentTerminalFigures(const Setup& setup);

}  // namespace zel::bench
