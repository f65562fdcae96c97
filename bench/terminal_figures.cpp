// The whole-program figures, each from fresh pseudo-terminal sessions.
//
// A Subject is one program as a session starts it: its options (argv,
// environment, redirected input), the test of its screen that says "ready
// for a key", and the keys that end it cleanly (ending our programs by their
// own keys lets them remove their session folder, as a user's "4" does).
// Times run from just before the session starts the program (or types the
// key) until the emulator's screen passes the test; byte counts are what
// the terminal read, counted after the program has been quiet for a while.
#include "bench/terminal_figures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "bench/proc_info.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/process_util.h"

namespace zel::bench {
namespace {

using Clock = std::chrono::steady_clock;
using e2e::Millis;
using e2e::PtySession;
using e2e::RunOptions;
using e2e::ScreenPos;
using e2e::VtScreen;

// How long a program has been silent before its bytes are counted.
constexpr Millis kQuiet{40};
// The bound on any single wait for a screen.
constexpr Millis kScreenBound{10000};

int g_failures = 0;
bool g_verbose = false;

// The milliseconds since `t0`.
double MsSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// How the "own memory" figures are taken.
constexpr const char* kOwnMemoryNote =
    "what the process holds that no other program shares, from smaps_rollup: Private_Clean + "
    "Private_Dirty, and the anonymous pages still shared with the process it was forked from "
    "(Anonymous beyond Private_Dirty)";

// A screen test: true once the screen shows what is waited for.
using ScreenTest = std::function<bool(const VtScreen&)>;

// One program as a session starts it.
struct Subject {
  std::string name;          // as the table shows it
  RunOptions options;
  ScreenTest ready;          // the screen is ready for a key
  std::string quit;          // the keys that end it
  bool ours = false;         // a failure to measure it fails the suite
  std::string missing;       // non-empty: why it cannot be measured here
};

// Whether a program is found on the PATH (or is a path that exists).
bool Installed(const std::string& program) {
  const char* path = std::getenv("PATH");
  return !e2e::FindProgram(program, path != nullptr ? path : "/usr/bin:/bin").empty();
}

// A Subject for a peer from Debian, not measured when it is not installed.
Subject Peer(const std::string& name, std::vector<std::string> argv, ScreenTest ready,
             std::string quit, const std::string& package) {
  Subject s;
  s.name = name;
  if (!Installed(argv.front())) s.missing = argv.front() + " is not installed (Debian package " + package + ")";
  s.options.argv = std::move(argv);
  s.ready = std::move(ready);
  s.quit = std::move(quit);
  return s;
}

// Run options for one of our programs in the demo tree.
RunOptions OursIn(const Setup& setup, std::vector<std::string> argv) {
  RunOptions o;
  o.argv = std::move(argv);
  o.env_set = {{"ZELDOS_CONF", setup.demo + "/zeldos.conf"}};
  o.env_unset = {"ZELDOS_SESSION", "ZELDOS_ENV"};
  o.cwd = setup.demo;
  return o;
}

// The menu's screen, ready for the selection: the title on row 1 and
// "Selection? " on row 14 with nothing typed after it and the cursor there.
bool MenuShown(const VtScreen& s) {
  return s.Row(1).rfind("ZelBBS Print Out Callers Log Utility!!!", 0) == 0 &&
         s.Row(14).rfind("Selection? ", 0) == 0 && s.At(14, 12).ch == U' ' &&
         s.CursorPos() == ScreenPos{14, 12};
}

// A dialog-like box with its buttons drawn, showing `text`.
ScreenTest BoxShown(std::string text) {
  return [text = std::move(text)](const VtScreen& s) {
    return s.Contains(text) && s.Contains("Cancel");
  };
}

// The Subjects that paint the menu, ours first.
std::vector<Subject> MenuSubjects(const Setup& setup) {
  std::vector<Subject> subjects;
  Subject zelnew;
  zelnew.name = "zelnew";
  zelnew.options = OursIn(setup, {setup.bin + "/zelnew"});
  zelnew.ready = MenuShown;
  zelnew.quit = "4\r";
  zelnew.ours = true;
  subjects.push_back(zelnew);

  Subject floor;
  floor.name = "floor";
  floor.options.argv = {setup.floor};
  floor.ready = MenuShown;
  floor.quit = "4\r";
  subjects.push_back(floor);
  floor.name = "floor (static)";
  floor.options.argv = {setup.floor_static};
  subjects.push_back(floor);

  const std::vector<std::string> items = {"1", "View Callers Log", "2", "Run ZelBBS",
                                          "3", "Delete Old Log",   "4", "End"};
  std::vector<std::string> dialog = {"dialog", "--menu", "Selection?", "14", "40", "4"};
  dialog.insert(dialog.end(), items.begin(), items.end());
  subjects.push_back(Peer("dialog", dialog, BoxShown("Delete Old Log"), "\r", "dialog"));
  std::vector<std::string> whiptail = {"whiptail", "--menu", "Selection?", "14", "40", "4"};
  whiptail.insert(whiptail.end(), items.begin(), items.end());
  subjects.push_back(Peer("whiptail", whiptail, BoxShown("Delete Old Log"), "\r", "whiptail"));
  return subjects;
}

// A Measurement that could not be taken; counted when it is ours.
Measurement NotMeasured(const Subject& s, const std::string& why) {
  if (s.ours) ++g_failures;
  return Measurement{s.name, {}, why, false};
}

// Text and looks of a whole screen, to compare two programs' screens.
struct ScreenImage {
  std::vector<std::string> text;
  std::vector<std::vector<int>> looks;  // per row: fg, bg, blink of each cell
};

// Takes the image of a screen.
ScreenImage Capture(const VtScreen& s) {
  ScreenImage image;
  image.text = s.Text();
  for (int r = 1; r <= s.Rows(); ++r) {
    std::vector<int> row;
    for (int c = 1; c <= s.Cols(); ++c) {
      const e2e::Cell cell = s.At(r, c);
      // A blank shows only its background.
      row.push_back(cell.ch == U' ' ? -2 : cell.fg);
      row.push_back(cell.bg);
      row.push_back(cell.ch == U' ' ? 0 : cell.blink);
    }
    image.looks.push_back(std::move(row));
  }
  return image;
}

// Where two screens first differ, in words; empty when they are alike.
std::string Difference(const ScreenImage& a, const ScreenImage& b) {
  for (std::size_t r = 0; r < a.text.size() && r < b.text.size(); ++r) {
    if (a.text[r] != b.text[r]) return "row " + std::to_string(r + 1) + " text differs";
    if (a.looks[r] != b.looks[r]) return "row " + std::to_string(r + 1) + " colours differ";
  }
  return a.text.size() == b.text.size() ? "" : "screen sizes differ";
}

// One run of a paint: time to the ready screen, bytes, peak memory.
struct PaintRun {
  bool ok = false;
  std::string error;
  double ms = 0;
  double bytes = 0;
  double peak_kib = 0;
  double own_kib = 0;
  double pss_kib = 0;
  ScreenImage image;
};

// Starts the subject, waits for its ready screen and ends it.
PaintRun Paint(const Subject& subject) {
  PaintRun run;
  PtySession session;
  const auto t0 = Clock::now();
  if (auto started = session.Start(subject.options); !started) {
    run.error = started.message();
    return run;
  }
  if (auto shown = session.WaitUntil(subject.ready, "the ready screen", kScreenBound); !shown) {
    run.error = shown.message();
    return run;
  }
  run.ms = MsSince(t0);
  session.WaitForQuiet(kQuiet);
  run.bytes = static_cast<double>(session.Output().size());
  run.peak_kib = PeakResidentKib(session.Pid()).value_or(0);
  if (const std::optional<MemoryReading> m = MemoryOf(session.Pid())) {
    run.own_kib = m->Own();
    run.pss_kib = m->pss;
  }
  run.image = Capture(session.Screen());
  session.Send(subject.quit);
  session.WaitForExit(Millis{3000});
  run.ok = run.peak_kib > 0;
  if (!run.ok) run.error = "its peak memory could not be read";
  return run;
}

// The first line of a long failure message, for the table; the whole of it
// (with the screen) goes to the error output when the run is verbose.
std::string FirstLine(const std::string& text) {
  if (g_verbose) std::fprintf(stderr, "zel_bench: %s\n", text.c_str());
  return text.substr(0, text.find('\n'));
}

}  // namespace

int Failures() { return g_failures; }

void SetVerbose(bool on) { g_verbose = on; }

std::vector<Figure> MenuFigures(const Setup& setup) {
  Figure time{"menu_painted", "menu painted", "ms", "floor", {}, {}, ""};
  Figure bytes{"menu_bytes", "bytes to paint the menu", "bytes", "floor", {}, {}, ""};
  Figure memory{"menu_peak_memory", "peak memory, menu painted", "KiB", "floor", {}, {}, ""};
  Figure own{"menu_own_memory", "own memory, menu painted", "KiB", "dialog", {}, {}, ""};
  Figure pss{"menu_pss", "PSS, menu painted", "KiB", "dialog", {}, {}, ""};
  const std::vector<Figure*> figures = {&time, &bytes, &memory, &own, &pss};
  std::optional<ScreenImage> ours_image;
  std::string image_note;
  const std::vector<Subject> subjects = MenuSubjects(setup);
  // One row per figure and subject; the subjects take turns, run by run.
  std::vector<std::vector<Measurement>> rows(subjects.size());
  std::vector<std::string> errors(subjects.size());
  for (std::size_t k = 0; k < subjects.size(); ++k) {
    for (std::size_t f = 0; f < figures.size(); ++f) rows[k].push_back({subjects[k].name, {}, "", true});
    if (!subjects[k].missing.empty()) errors[k] = subjects[k].missing;
  }
  for (int i = 0; i < setup.warmup + setup.runs; ++i) {
    for (std::size_t k = 0; k < subjects.size(); ++k) {
      const Subject& subject = subjects[k];
      if (!errors[k].empty()) continue;
      PaintRun run = Paint(subject);
      if (!run.ok) {
        errors[k] = FirstLine(run.error);
        continue;
      }
      if (subject.name == "zelnew" && !ours_image) ours_image = run.image;
      if (subject.name == "floor" && ours_image && image_note.empty()) {
        const std::string diff = Difference(*ours_image, run.image);
        image_note = diff.empty() ? "the floor's screen equals the menu's, cell for cell"
                                  : "the floor's screen differs from the menu's: " + diff;
      }
      if (i < setup.warmup) continue;
      const double values[] = {run.ms, run.bytes, run.peak_kib, run.own_kib, run.pss_kib};
      for (std::size_t f = 0; f < figures.size(); ++f) rows[k][f].samples.push_back(values[f]);
    }
  }
  for (std::size_t k = 0; k < subjects.size(); ++k) {
    for (std::size_t f = 0; f < figures.size(); ++f) {
      figures[f]->rows.push_back(errors[k].empty() ? rows[k][f] : NotMeasured(subjects[k], errors[k]));
    }
  }
  time.targets = {{"zelnew", "floor", 1.5, "<= 1.5 x floor"},
                  {"zelnew", "dialog", 0.4, "<= 0.4 x dialog"}};
  time.note = "from the start of the program until \"Selection? \" is on the emulator's screen "
              "with the cursor after it (dialog, whiptail: until their buttons are drawn); " +
              image_note;
  bytes.targets = {{"zelnew", "floor", 1.3, "<= 1.3 x floor"}};
  bytes.note = "every byte the terminal read from the start until the program waits for a key";
  // The peak counts the shared library pages that every program maps: the
  // menu's memory is judged by its own memory, the peak shown beside it.
  memory.note = "VmHWM (peak resident set) of the program's process once the menu is painted; "
                "\"floor\" is the floor linked against the shared C library; shown beside the own "
                "memory, which is what the target judges";
  own.targets = {{"zelnew", "dialog", 1.0, "<= 1.0 x dialog"}};
  own.note = kOwnMemoryNote;
  pss.note = "Pss of smaps_rollup once the menu is painted: the private pages and a share of every "
             "shared one (it depends on what else the machine runs)";
  return {time, bytes, memory, own, pss};
}

namespace {

// A nesting chain built to its depth: each round's time, then the memory.
struct ChainRun {
  bool ok = false;
  std::string error;
  std::vector<double> rounds_ms;
  double pss_kib = 0;
  double anonymous_kib = 0;
  int processes = 0;
};

// Starts the menu, answers "5" until `depth` menus run nested, measures the
// session, and ends it all with a "4" in the innermost menu.
ChainRun Chain(const RunOptions& options, int depth) {
  ChainRun run;
  PtySession session;
  if (auto started = session.Start(options); !started) {
    run.error = started.message();
    return run;
  }
  if (auto shown = session.WaitUntil(MenuShown, "the menu", kScreenBound); !shown) {
    run.error = shown.message();
    return run;
  }
  for (int level = 2; level <= depth; ++level) {
    // The nested menu is the one painted after the selection was typed: its
    // own "Selection" in the output after that. (The echoed 5 cannot be
    // waited for: it may be painted over before the screen is looked at.)
    const std::size_t before = session.Output().size();
    const auto t0 = Clock::now();
    session.Send("5\r");
    auto shown = session.WaitUntil(
        [&session, before](const VtScreen& s) {
          return MenuShown(s) && session.Output().find("Selection", before) != std::string::npos;
        },
        "the nested menu", kScreenBound);
    if (!shown) {
      run.error = "at level " + std::to_string(level) + ": " + shown.message();
      return run;
    }
    run.rounds_ms.push_back(MsSince(t0));
  }
  session.WaitForQuiet(kQuiet);
  for (pid_t pid : SessionProcesses(session.Pid())) {
    const std::optional<MemoryReading> m = MemoryOf(pid);
    if (!m) continue;
    run.pss_kib += m->pss;
    run.anonymous_kib += m->anonymous;
    ++run.processes;
  }
  session.Send("4\r");
  const e2e::ExitStatus status = session.WaitForExit(Millis{30000});
  if (!status.ended) {
    run.error = "the chain did not end after the innermost menu's 4";
    return run;
  }
  run.ok = run.processes > 0;
  if (!run.ok) run.error = "no process of the session could be read";
  return run;
}

}  // namespace

std::vector<Figure> NestingFigures(const Setup& setup) {
  // The floors nest as the menu does, in three ways; the two-start one is
  // built both ways, and the one linked as our programs are is the base.
  const std::string two_shared = "floor, two starts, shared C library";
  const std::string two_static = "floor, two starts, static";
  const std::string base = setup.ours_static ? two_static : two_shared;
  const std::string& floor_as_ours = setup.ours_static ? setup.floor_static : setup.floor;
  Figure round{"menu_round", "menu round", "ms", base, {}, {}, ""};
  Figure level{"memory_per_level", "PSS per nesting level", "KiB", base, {}, {}, ""};
  Figure anonymous{"anonymous_per_level", "anonymous memory per nesting level", "KiB", base, {}, {}, ""};
  std::vector<Subject> subjects(5);
  subjects[0].name = "zelnew via zelcmd";
  subjects[0].options = OursIn(setup, {setup.bin + "/zelnew"});
  subjects[0].ours = true;
  subjects[1].name = two_shared;
  subjects[1].options.argv = {setup.floor, "--nest-two", setup.floor_start};
  subjects[2].name = two_static;
  subjects[2].options.argv = {setup.floor_static, "--nest-two", setup.floor_start_static};
  subjects[3].name = "floor, fork+exec";
  subjects[3].options.argv = {floor_as_ours, "--nest-exec"};
  subjects[4].name = "floor via sh -c";
  subjects[4].options.argv = {floor_as_ours, "--nest"};
  const int depth = std::max(setup.depth, 2);
  std::vector<Measurement> rounds, levels, anonymous_levels;
  std::vector<std::string> errors(subjects.size());
  std::vector<double> processes(subjects.size());
  for (const Subject& subject : subjects) {
    rounds.push_back({subject.name, {}, "", true});
    levels.push_back(rounds.back());
    anonymous_levels.push_back(rounds.back());
  }
  // The chains take turns, run by run.
  for (int i = 0; i < setup.warmup + setup.runs; ++i) {
    for (std::size_t k = 0; k < subjects.size(); ++k) {
      if (!errors[k].empty()) continue;
      ChainRun run = Chain(subjects[k].options, depth);
      if (!run.ok) {
        errors[k] = FirstLine(run.error);
        continue;
      }
      if (i < setup.warmup) continue;
      rounds[k].samples.insert(rounds[k].samples.end(), run.rounds_ms.begin(), run.rounds_ms.end());
      levels[k].samples.push_back(run.pss_kib / depth);
      anonymous_levels[k].samples.push_back(run.anonymous_kib / depth);
      processes[k] = run.processes;
    }
  }
  for (std::size_t k = 0; k < subjects.size(); ++k) {
    if (!errors[k].empty()) {
      for (Figure* f : {&round, &level, &anonymous}) f->rows.push_back(NotMeasured(subjects[k], errors[k]));
      continue;
    }
    char per_level[64];
    std::snprintf(per_level, sizeof per_level, "%.0f processes at depth %d", processes[k], depth);
    levels[k].note = per_level;
    round.rows.push_back(rounds[k]);
    level.rows.push_back(levels[k]);
    anonymous.rows.push_back(anonymous_levels[k]);
  }
  round.targets = {{"zelnew via zelcmd", base, 1.1, "<= 1.1 x " + base}};
  round.note = "from typing \"5\" and Enter until the nested menu is painted; every round of "
               "every chain up to depth " + std::to_string(depth) + " is one sample; the chains take "
               "turns; our programs are linked " + (setup.ours_static ? "statically" : "against the shared C library") +
               "; a two-start floor level is a fork and an exec of a program that only execs the floor "
               "(as the interpreter replaces itself with the menu), fork+exec and sh -c are linked as ours";
  level.targets = {{"zelnew via zelcmd", "", 1024, "<= 1024 KiB"}};
  level.note = "the PSS (smaps_rollup) of every process of the terminal's session with " +
               std::to_string(depth) + " menus nested, divided by " + std::to_string(depth);
  anonymous.targets = {{"zelnew via zelcmd", base, 1.1, "<= 1.1 x " + base}};
  anonymous.note = "the Anonymous memory (smaps_rollup: heap, stack, written data) of the same "
                   "processes, divided by " + std::to_string(depth);
  return {round, level, anonymous};
}

namespace {

// The samples of one line-editor session.
struct EchoRun {
  std::string error;
  std::vector<double> char_ms, char_bytes, erase_bytes;
};

// One line-editor session, kept open while the others take their turns.
struct EchoSession {
  std::unique_ptr<PtySession> session = std::make_unique<PtySession>();
  ScreenPos p0{};  // where the typed x goes
  EchoRun run;
};

// Starts the subject and waits until it is ready for a key; false (the
// error in `e->run`) when it is not.
bool StartEcho(const Subject& subject, EchoSession* e) {
  PtySession& session = *e->session;
  if (auto started = session.Start(subject.options); !started) {
    e->run.error = started.message();
    return false;
  }
  if (auto shown = session.WaitUntil(subject.ready, "the ready screen", kScreenBound); !shown) {
    e->run.error = shown.message();
    return false;
  }
  session.WaitForQuiet(Millis{100});
  e->p0 = session.CursorPos();
  return true;
}

// Types "x" and a Backspace at the end of the line once; the samples are
// kept when `keep`. False (the error in `e->run`) when a screen never came.
bool EchoOnce(EchoSession* e, bool keep) {
  PtySession& session = *e->session;
  const ScreenPos p0 = e->p0;
  const ScreenPos p1{p0.row, p0.col + 1};
  std::size_t before = session.Output().size();
  auto t0 = Clock::now();
  session.Send("x");
  auto typed = session.WaitUntil(
      [&](const VtScreen& s) { return s.At(p0.row, p0.col).ch == U'x' && s.CursorPos() == p1; },
      "the typed x", kScreenBound);
  if (!typed) {
    e->run.error = typed.message();
    return false;
  }
  const double ms = MsSince(t0);
  session.WaitForQuiet(kQuiet);
  const double char_bytes = static_cast<double>(session.Output().size() - before);

  before = session.Output().size();
  session.SendKey(VTERM_KEY_BACKSPACE);
  auto erased = session.WaitUntil(
      [&](const VtScreen& s) { return s.At(p0.row, p0.col).ch != U'x' && s.CursorPos() == p0; },
      "the erased x", kScreenBound);
  if (!erased) {
    e->run.error = erased.message();
    return false;
  }
  session.WaitForQuiet(kQuiet);
  if (!keep) return true;
  e->run.char_ms.push_back(ms);
  e->run.char_bytes.push_back(char_bytes);
  e->run.erase_bytes.push_back(static_cast<double>(session.Output().size() - before));
  return true;
}

// The bytes of one-character edits before an unchanged tail of `tail`
// characters on a line of `length`, and of a step right there.
struct EditRun {
  bool ok = false;
  std::string error;
  std::vector<double> overwrite_bytes, insert_bytes, right_bytes;
};

// Types a line of `length` characters after the prompt, steps `tail` left, then
// runs times after warm-up: a character overwritten there, a step left and
// right again, and (insert mode) a character put in and taken out again.
EditRun MidLineEdits(const Subject& subject, std::size_t length, std::size_t tail, int warmup, int runs) {
  EditRun run;
  PtySession session;
  auto fail = [&](const ::testing::AssertionResult& r) {
    run.error = r.message();
    return run;
  };
  if (auto started = session.Start(subject.options); !started) return fail(started);
  if (auto shown = session.WaitUntil(subject.ready, "the ready screen", kScreenBound); !shown) return fail(shown);
  const ScreenPos start = session.CursorPos();
  std::string line;
  for (std::size_t i = 0; i < length; ++i) line += static_cast<char>('a' + i % 23);
  auto place = [&](std::size_t index) {
    const int linear = start.col - 1 + static_cast<int>(index);
    return ScreenPos{start.row + linear / 80, linear % 80 + 1};
  };
  auto at = [&](std::size_t index) {
    return [&session, want = place(index)] { return session.CursorPos() == want; };
  };
  // Sends `keys`, waits until `done` and the program is quiet; the bytes it wrote.
  auto bytes_of = [&](const std::function<void()>& keys, const std::function<bool()>& done,
                      const char* what, double* bytes) {
    const std::size_t before = session.Output().size();
    keys();
    auto reached = session.WaitUntil([&](const VtScreen&) { return done(); }, what, kScreenBound);
    if (!reached) return reached;
    session.WaitForQuiet(kQuiet);
    if (bytes != nullptr) *bytes = static_cast<double>(session.Output().size() - before);
    return ::testing::AssertionSuccess();
  };
  const std::size_t edit_at = length - tail;
  if (auto typed = bytes_of([&] { session.Send(line); }, at(length), "the typed line", nullptr); !typed) {
    return fail(typed);
  }
  auto left = [&] { session.SendKey(VTERM_KEY_LEFT); };
  for (std::size_t i = length; i > edit_at; --i) {
    if (auto r = bytes_of(left, at(i - 1), "a step left", nullptr); !r) return fail(r);
  }
  const ScreenPos cell = place(edit_at);
  for (int i = 0; i < warmup + runs; ++i) {
    double overwrite = 0, right = 0, insert = 0;
    const char32_t ch = i % 2 ? U'Y' : U'X';
    auto r = bytes_of([&] { session.Send(std::string(1, static_cast<char>(ch))); },
                      [&] { return session.At(cell.row, cell.col).ch == ch && at(edit_at + 1)(); },
                      "the overwritten character", &overwrite);
    if (r) r = bytes_of(left, at(edit_at), "a step left", nullptr);
    if (r) r = bytes_of([&] { session.SendKey(VTERM_KEY_RIGHT); }, at(edit_at + 1), "a step right", &right);
    if (r) r = bytes_of(left, at(edit_at), "a step left", nullptr);
    if (r) r = bytes_of([&] { session.Send("\x12"); }, [] { return true; }, "insert mode", nullptr);
    if (r) {
      r = bytes_of([&] { session.Send("Z"); },
                   [&] { return session.At(cell.row, cell.col).ch == U'Z' && at(edit_at + 1)(); },
                   "the character put in", &insert);
    }
    if (r) {
      r = bytes_of([&] { session.SendKey(VTERM_KEY_BACKSPACE); },
                   [&] { return session.At(cell.row, cell.col).ch == ch && at(edit_at)(); },
                   "the character taken out", nullptr);
    }
    if (r) r = bytes_of([&] { session.Send("\x12"); }, [] { return true; }, "overwrite mode", nullptr);
    if (!r) return fail(r);
    if (i < warmup) continue;
    run.overwrite_bytes.push_back(overwrite);
    run.insert_bytes.push_back(insert);
    run.right_bytes.push_back(right);
  }
  session.Send("\x15");  // Ctrl+U: the line erased, then the menu's own end
  session.WaitForQuiet(kQuiet);
  session.Send(subject.quit);
  session.WaitForExit(Millis{3000});
  run.ok = true;
  return run;
}

}  // namespace

std::vector<Figure> LineEditorFigures(const Setup& setup) {
  Figure char_bytes{"typed_char_bytes", "bytes for a typed character", "bytes", "floor", {}, {}, ""};
  Figure erase_bytes{"backspace_bytes", "bytes for a Backspace", "bytes", "floor", {}, {}, ""};
  Figure echo{"key_to_echo", "key to echo", "ms", "floor", {}, {}, ""};
  std::vector<Subject> subjects = MenuSubjects(setup);
  subjects.erase(subjects.begin() + 2, subjects.end());  // zelnew and the floor
  subjects.front().name = "line editor";
  subjects.push_back(Peer("dialog --inputbox", {"dialog", "--inputbox", "Selection?", "8", "40"},
                          BoxShown("Selection?"), "\r", "dialog"));
  // Every session is open at once; they take their turns, key by key.
  std::vector<EchoSession> sessions(subjects.size());
  std::vector<bool> alive(subjects.size(), false);
  for (std::size_t k = 0; k < subjects.size(); ++k) {
    if (subjects[k].missing.empty()) alive[k] = StartEcho(subjects[k], &sessions[k]);
  }
  for (int i = 0; i < setup.warmup + setup.runs; ++i) {
    for (std::size_t k = 0; k < subjects.size(); ++k) {
      if (alive[k]) alive[k] = EchoOnce(&sessions[k], i >= setup.warmup);
    }
  }
  for (std::size_t k = 0; k < subjects.size(); ++k) {
    const Subject& subject = subjects[k];
    if (!subject.missing.empty()) {
      for (Figure* f : {&char_bytes, &erase_bytes, &echo}) f->rows.push_back(NotMeasured(subject, subject.missing));
      continue;
    }
    const EchoRun& run = sessions[k].run;
    if (!alive[k]) {
      for (Figure* f : {&char_bytes, &erase_bytes, &echo}) {
        f->rows.push_back(NotMeasured(subject, FirstLine(run.error)));
      }
      continue;
    }
    sessions[k].session->Send(subject.quit);
    sessions[k].session->WaitForExit(Millis{3000});
    char_bytes.rows.push_back({subject.name, run.char_bytes, "", true});
    erase_bytes.rows.push_back({subject.name, run.erase_bytes, "", true});
    echo.rows.push_back({subject.name, run.char_ms, "", true});
  }
  char_bytes.targets = {{"line editor", "", 4, "<= 4 bytes"}};
  char_bytes.note = "an \"x\" typed after \"Selection? \" (or into the empty input box): every byte "
                    "the terminal read until the program was quiet again";
  erase_bytes.note = "a Backspace erasing that \"x\"";
  echo.targets = {{"line editor", "floor", 1.5, "<= 1.5 x floor"}};
  echo.note = "from typing \"x\" until it is on the emulator's screen with the cursor after it";

  // The edits in the middle of a line: the line editor alone (the floor
  // echoes at the end of a line only; dialog redraws its whole field).
  Figure overwrite{"overwrite_bytes", "bytes for an overwrite before a tail", "bytes", "", {}, {}, ""};
  Figure insert{"insert_bytes", "bytes for an insert before a tail", "bytes", "", {}, {}, ""};
  Figure right{"right_bytes", "bytes for a step right", "bytes", "", {}, {}, ""};
  const Subject& editor = subjects.front();
  const struct {
    std::size_t length, tail;
    double insert_at_most;
  } lines[] = {{80, 10, 16}, {200, 10, 16}, {200, 190, 64}};
  for (const auto& line : lines) {
    const std::string name = "line editor, " + std::to_string(line.length) + " characters, tail " +
                             std::to_string(line.tail);
    EditRun run = MidLineEdits(editor, line.length, line.tail, setup.warmup, setup.runs);
    if (!run.ok) {
      for (Figure* f : {&overwrite, &insert, &right}) {
        Subject named = editor;
        named.name = name;
        f->rows.push_back(NotMeasured(named, FirstLine(run.error)));
      }
      continue;
    }
    overwrite.rows.push_back({name, run.overwrite_bytes, "", true});
    insert.rows.push_back({name, run.insert_bytes, "", true});
    right.rows.push_back({name, run.right_bytes, "", true});
    overwrite.targets.push_back({name, "", 8, "<= 8 bytes"});
    insert.targets.push_back({name, "", line.insert_at_most, "<= " + std::to_string(static_cast<int>(line.insert_at_most)) + " bytes"});
    right.targets.push_back({name, "", 3, "<= 3 bytes"});
  }
  overwrite.note = "a character typed over a typed line of 80 or 200 characters after \"Selection? \" "
                   "(the line runs over two or three rows), with the tail of 10 or 190 characters after it "
                   "unchanged: every byte the terminal read until the program was quiet again";
  insert.note = "the same place in insert mode (Ctrl+R): a character put in before the unchanged tail, "
                "which moves (at most the new character, the tail and one move; the tail is shifted on the "
                "terminal row by row where that is shorter)";
  right.note = "the Right key from there: one column along the line";
  return {char_bytes, erase_bytes, echo, overwrite, insert, right};
}

namespace {

// The first page of a callers log: 24 rows of it and a prompt on row 25.
bool FirstPageShown(const VtScreen& s) {
  const std::string prompt = s.Row(25);
  return s.Row(24).find("#00000024") != std::string::npos &&
         prompt.find_first_not_of(' ') != std::string::npos;
}

// The first page of `log`: the page and its prompt, or the whole log when it
// is shorter than a page (MORE ends then; less prompts).
ScreenTest FirstPageOf(const PageLog& log) {
  if (log.lines >= 24) return FirstPageShown;
  char last[16];
  std::snprintf(last, sizeof last, "#%08d", log.lines);
  return [text = std::string(last)](const VtScreen& s) { return s.Contains(text); };
}

// Starts the pager in `session` and waits for its first page; the error
// message when it did not come.
std::string StartAtFirstPage(PtySession& session, const Subject& subject) {
  if (auto started = session.Start(subject.options); !started) return started.message();
  if (auto shown = session.WaitUntil(subject.ready, "the first page", kScreenBound); !shown) {
    return shown.message();
  }
  return "";
}

// The number of the caller on row 24 (the log's lines are numbered), or -1.
long LastCaller(const VtScreen& s) {
  const std::string row = s.Row(24);
  const std::size_t at = row.find("Caller #");
  if (at == std::string::npos) return -1;
  return std::strtol(row.c_str() + at + 8, nullptr, 10);
}

// Starts the pager on a log of 65-byte lines, then turns `pages` pages with
// the space bar: for each, the bytes the terminal read against the bytes of
// the log's lines that it brought.
Measurement Paging(const Subject& subject, int pages) {
  PtySession session;
  const std::string error = StartAtFirstPage(session, subject);
  if (!error.empty()) return NotMeasured(subject, FirstLine(error));
  Measurement row{subject.name, {}, "", true};
  session.WaitForQuiet(kQuiet);
  long last = LastCaller(session.Screen());
  std::size_t bytes = session.Output().size();
  for (int page = 0; page < pages; ++page) {
    session.Send(" ");
    auto turned = session.WaitUntil(
        [last](const VtScreen& s) {
          return LastCaller(s) > last && s.Row(25).find_first_not_of(' ') != std::string::npos;
        },
        "the next page", kScreenBound);
    if (!turned) return NotMeasured(subject, FirstLine(turned.message()));
    session.WaitForQuiet(kQuiet);
    const long now = LastCaller(session.Screen());
    row.samples.push_back(static_cast<double>(session.Output().size() - bytes) /
                          (static_cast<double>(now - last) * 65.0));
    last = now;
    bytes = session.Output().size();
  }
  session.Send(subject.quit);
  session.WaitForExit(Millis{5000});
  return row;
}

// One first page: the time, and the pager's and its starter's memory.
struct PageRun {
  bool ok = false;
  std::string error;
  double ms = 0;
  double pager_kib = 0;    // peak: the process that pages (zelmore, more, less)
  double starter_kib = 0;  // the session's leader when it is not the pager (zelcmd)
  double own_kib = 0;      // the pager's own memory
  double pss_kib = 0;      // the pager's PSS
};

// Starts the pager, waits for its first page and quits it; the memory is
// read when `memory` asks for it (a pager that has ended has none).
PageRun FirstPage(const Subject& subject, const std::string& pager_program, bool memory) {
  PageRun run;
  PtySession session;
  const auto t0 = Clock::now();
  run.error = StartAtFirstPage(session, subject);
  if (!run.error.empty()) return run;
  run.ms = MsSince(t0);
  if (memory) {
    for (pid_t pid : SessionProcesses(session.Pid())) {
      const std::string program = ProgramOf(pid);
      const double kib = PeakResidentKib(pid).value_or(0);
      if (pid == session.Pid()) run.starter_kib = kib;
      if (program.size() >= pager_program.size() &&
          program.compare(program.size() - pager_program.size(), pager_program.size(),
                          pager_program) == 0) {
        run.pager_kib = kib;
        if (const std::optional<MemoryReading> m = MemoryOf(pid)) {
          run.own_kib = m->Own();
          run.pss_kib = m->pss;
        }
      }
    }
  }
  if (!session.Ended()) session.Send(subject.quit);
  session.WaitForExit(Millis{5000});
  run.ok = !memory || run.pager_kib > 0;
  if (!run.ok) run.error = "no process running " + pager_program + " was found";
  return run;
}

// A Subject for "less FILE" on `log`.
Subject LessOn(const PageLog& log) {
  Subject s = Peer("less FILE", {"less", log.host}, FirstPageOf(log), "q", "less");
  return s;
}

// A Subject for MORE through the interpreter on `log` ("more < file").
Subject MoreOn(const Setup& setup, const PageLog& log) {
  Subject s;
  s.name = "MORE via zelcmd";
  s.options = OursIn(setup, {setup.bin + "/zelcmd", "/C", "more < " + log.dos});
  s.ready = FirstPageOf(log);
  s.quit = "\x03";
  s.ours = true;
  return s;
}

}  // namespace

std::vector<Figure> PagerFigures(const Setup& setup) {
  const PageLog& big = setup.page_logs.back();
  Figure time{"first_page", "first page of the log", "ms", "less FILE", {}, {}, ""};
  Figure memory{"pager_peak_memory", "pager peak memory", "KiB", "less", {}, {}, ""};
  Figure own{"pager_own_memory", "pager own memory", "KiB", "less FILE", {}, {}, ""};
  Figure pss{"pager_pss", "pager PSS", "KiB", "less FILE", {}, {}, ""};
  Figure paging{"pager_bytes", "pager bytes per log byte", "bytes/byte", "less FILE", {}, {}, ""};
  // The first page of each smaller log, a figure each.
  std::vector<Figure> small_times;
  for (std::size_t i = 0; i + 1 < setup.page_logs.size(); ++i) {
    const PageLog& log = setup.page_logs[i];
    small_times.push_back({"first_page_" + std::to_string(log.size), "first page of a " + log.words + " log",
                           "ms", "less FILE", {}, {}, ""});
  }

  struct PagerSubject {
    Subject subject;
    std::string program;       // what the pager process runs
    Figure* time = nullptr;    // the figure its time goes to, if any
    bool memory = false;       // its memory is read (into the three memory figures)
    Measurement t, m, o, p, starter;
    std::string error;
  };
  std::vector<PagerSubject> subjects;
  auto add = [&subjects](Subject s, std::string program, Figure* time_figure, bool read_memory) {
    PagerSubject ps;
    ps.t = {s.name, {}, "", true};
    ps.m = ps.o = ps.p = ps.t;
    ps.starter = {"zelcmd holding MORE", {}, "", true};
    ps.subject = std::move(s);
    ps.program = std::move(program);
    ps.time = time_figure;
    ps.memory = read_memory;
    subjects.push_back(std::move(ps));
  };
  // MORE pages inside the interpreter's process (its code is the interpreter's).
  add(MoreOn(setup, big), "/zelcmd", &time, true);
  Subject more_small = MoreOn(setup, big);
  more_small.name = "MORE via zelcmd, 64 KiB log";
  more_small.options = OursIn(setup, {setup.bin + "/zelcmd", "/C", "more < " + setup.small_log_dos});
  add(more_small, "/zelcmd", nullptr, true);
  for (const char* peer : {"more", "less"}) {
    Subject s = Peer(peer, {peer}, FirstPageShown, "q", peer == std::string("more") ? "util-linux" : "less");
    s.options.stdin_file = big.host;
    add(s, std::string("/") + peer, &time, true);
  }
  add(LessOn(big), "/less", &time, true);
  for (std::size_t i = 0; i + 1 < setup.page_logs.size(); ++i) {
    add(MoreOn(setup, setup.page_logs[i]), "/zelcmd", &small_times[i], false);
    add(LessOn(setup.page_logs[i]), "/less", &small_times[i], false);
  }
  for (PagerSubject& ps : subjects) ps.error = ps.subject.missing;

  // Every pager takes its turn, run by run.
  for (int i = 0; i < setup.warmup + setup.runs; ++i) {
    for (PagerSubject& ps : subjects) {
      if (!ps.error.empty()) continue;
      PageRun run = FirstPage(ps.subject, ps.program, ps.memory);
      if (!run.ok) {
        ps.error = FirstLine(run.error);
        continue;
      }
      if (i < setup.warmup) continue;
      ps.t.samples.push_back(run.ms);
      ps.m.samples.push_back(run.pager_kib);
      ps.o.samples.push_back(run.own_kib);
      ps.p.samples.push_back(run.pss_kib);
      if (run.starter_kib > 0 && run.starter_kib != run.pager_kib) ps.starter.samples.push_back(run.starter_kib);
    }
  }
  for (PagerSubject& ps : subjects) {
    const bool failed = !ps.error.empty();
    if (ps.time != nullptr) ps.time->rows.push_back(failed ? NotMeasured(ps.subject, ps.error) : ps.t);
    if (!ps.memory) continue;
    memory.rows.push_back(failed ? NotMeasured(ps.subject, ps.error) : ps.m);
    own.rows.push_back(failed ? NotMeasured(ps.subject, ps.error) : ps.o);
    pss.rows.push_back(failed ? NotMeasured(ps.subject, ps.error) : ps.p);
    if (!failed && ps.subject.ours && ps.time == &time && !ps.starter.samples.empty()) {
      memory.rows.push_back(ps.starter);
    }
  }
  time.targets = {{"MORE via zelcmd", "less FILE", 1.0, "<= 1.0 x less FILE"},
                  {"MORE via zelcmd", "less", 1.0, "<= 1.0 x less"}};
  time.note = "\"more < file\" on a " + big.words +
              " callers log: from the start until its first 24 lines and the prompt are on the "
              "screen; util-linux more and \"less\" read the file as standard input, \"less FILE\" "
              "opens it; every pager of this group takes its turn, run by run";
  for (std::size_t i = 0; i < small_times.size(); ++i) {
    const PageLog& log = setup.page_logs[i];
    small_times[i].targets = {{"MORE via zelcmd", "less FILE", 1.0, "<= 1.0 x less FILE"}};
    small_times[i].note = "\"more < file\" on a " + log.words + " log of " + std::to_string(log.lines) +
                          " lines: until " + (log.lines >= 24 ? "its first 24 lines and the prompt are"
                                                              : "its last line is") +
                          " on the screen, against \"less FILE\"";
  }
  // As for the menu: the own memory is judged, the peak shown beside it.
  memory.note = "VmHWM of the paging process at the first page, for the " + big.words +
                " log and a 64 KiB one; shown beside the own memory, which is what the target judges";
  own.targets = {{"MORE via zelcmd", "less FILE", 1.0, "<= 1.0 x less FILE"},
                 {"MORE via zelcmd, 64 KiB log", "less FILE", 1.0, "<= 1.0 x less FILE"}};
  own.note = std::string("the paging process at the first page: ") + kOwnMemoryNote;
  pss.note = "Pss of smaps_rollup of the paging process at the first page (it depends on what else "
             "the machine runs)";
  // The pages after the first of the large log, for every pager of it.
  for (const PagerSubject& ps : subjects) {
    if (ps.time != &time) continue;
    paging.rows.push_back(!ps.error.empty() ? NotMeasured(ps.subject, ps.error) : Paging(ps.subject, setup.runs));
  }
  paging.targets = {{"MORE via zelcmd", "less FILE", 1.0, "<= 1.0 x less FILE"}};
  paging.note = "the pages after the first of the " + big.words + " log, turned with the space bar: every byte "
                "the terminal read for a page against the bytes of the log's lines it brought (65 bytes a "
                "line, CR LF included)";
  std::vector<Figure> figures = std::move(small_times);
  for (Figure* f : {&time, &memory, &own, &pss, &paging}) figures.push_back(std::move(*f));
  return figures;
}

namespace {

// The size of a host file, or -1.
long long FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Runs the subjects in turns, run by run, each until it has ended, timed
// from the start: `before` runs before every start, `check` names what is
// wrong with a run that ended with status 0 ("" when nothing). After
// `warmup` rounds every good run is a sample; a subject that failed once is
// not measured, saying why.
std::vector<Measurement> TakeTurnsToTheEnd(const std::vector<Subject>& subjects, int warmup, int runs,
                                           Millis bound, const std::function<void()>& before,
                                           const std::function<std::string()>& check) {
  std::vector<Measurement> rows;
  std::vector<std::string> errors(subjects.size());
  for (const Subject& subject : subjects) rows.push_back({subject.name, {}, "", true});
  for (int i = 0; i < warmup + runs; ++i) {
    for (std::size_t k = 0; k < subjects.size(); ++k) {
      const Subject& subject = subjects[k];
      if (!subject.missing.empty() || !errors[k].empty()) continue;
      before();
      PtySession session;
      const auto t0 = Clock::now();
      if (auto started = session.Start(subject.options); !started) {
        errors[k] = FirstLine(started.message());
        continue;
      }
      const e2e::ExitStatus status = session.WaitForExit(bound);
      const double ms = MsSince(t0);
      if (!status.ExitedWith(0)) {
        errors[k] = "it ended with " + status.Describe();
      } else if (std::string wrong = check(); !wrong.empty()) {
        errors[k] = wrong;
      } else if (i >= warmup) {
        rows[k].samples.push_back(ms);
      }
    }
  }
  for (std::size_t k = 0; k < subjects.size(); ++k) {
    if (!subjects[k].missing.empty()) {
      rows[k] = NotMeasured(subjects[k], subjects[k].missing);
    } else if (!errors[k].empty()) {
      rows[k] = NotMeasured(subjects[k], errors[k]);
    }
  }
  return rows;
}

}  // namespace

std::vector<Figure> CopyFigures(const Setup& setup) {
  Figure copy{"backup_copy", "backup copy, flushed", "ms", "cp + sync", {}, {}, ""};
  // A file that COPY makes gets its shaped, upper-case name on the host.
  const std::string target_dos = setup.big_log_dos.substr(0, setup.big_log_dos.rfind('.')) + ".BAK";
  const std::string target = setup.big_log.substr(0, setup.big_log.rfind('/') + 1) +
                             target_dos.substr(target_dos.rfind('\\') + 1);

  Subject ours;
  ours.name = "COPY via zelcmd";
  ours.options = OursIn(setup, {setup.bin + "/zelcmd", "/C", "copy " + setup.big_log_dos + " " + target_dos});
  ours.ours = true;
  Subject cp = Peer("cp + sync", {"/bin/sh", "-c", "cp -- \"$0\" \"$1\" && sync -- \"$1\"",
                                  setup.big_log, target},
                    nullptr, "", "coreutils");
  if (!Installed("cp") || !Installed("sync")) cp.missing = "cp or sync is not installed";

  // The two take turns, run by run, each from a clean disk cache (nothing
  // left to write back), so that neither meets the other's write-back or a
  // drift of the disk's speed more than the other does.
  copy.rows = TakeTurnsToTheEnd(
      {ours, cp}, setup.big_warmup, setup.runs, Millis{600000},
      [&target] {
        ::unlink(target.c_str());
        ::sync();
      },
      [&] {
        return FileSize(target) != static_cast<long long>(setup.big_log_size) ? "the copy has the wrong size" : "";
      });
  ::unlink(target.c_str());
  copy.targets = {{"COPY via zelcmd", "cp + sync", 1.1, "<= 1.1 x cp + sync"}};
  copy.note = "the large log copied beside itself and flushed to disk, from the start until "
              "the program has ended; the two take turns, each run after a sync";
  return {copy};
}

std::vector<Figure> DosProgramFigures(const Setup& setup) {
  Figure figure{"dos_program", "DOS program in the emulator", "ms", "dosbox by hand", {}, {}, ""};
  // The smallest real DOS program: MOV AX,4C00h; INT 21h (exit code 0).
  const std::string program = setup.demo + "/d/zelbbs/QUIT.COM";
  if (FILE* f = std::fopen(program.c_str(), "wb")) {
    std::fwrite("\xb8\x00\x4c\xcd\x21", 1, 5, f);
    std::fclose(f);
  }
  // By hand: the drive mounted, the program run, the emulator ended; its
  // own configuration, so that nothing is written to HOME.
  const std::string conf = setup.demo + "/by-hand.conf";
  if (FILE* f = std::fopen(conf.c_str(), "w")) {
    std::fprintf(f, "[sdl]\nfullscreen=false\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
                    "[autoexec]\nmount d \"%s/d\"\nd:\ncd \\ZELBBS\nQUIT.COM\nexit\n",
                 setup.demo.c_str());
    std::fclose(f);
  }
  const std::vector<std::string> headless = {"DISPLAY", "WAYLAND_DISPLAY", "ZELDOS_SESSION", "ZELDOS_ENV"};
  Subject ours;
  ours.name = "QUIT.COM via zelcmd";
  ours.options = OursIn(setup, {setup.bin + "/zelcmd", "/C", "QUIT.COM"});
  ours.options.env_unset = headless;
  ours.ours = true;
  Subject hand = Peer("dosbox by hand", {"dosbox", "-conf", conf}, nullptr, "", "dosbox");
  hand.options.env_set = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}};
  hand.options.env_unset = headless;
  hand.options.cwd = setup.demo;
  if (!Installed("dosbox")) ours.missing = "dosbox is not installed (Debian package dosbox)";

  // Each emulator start costs most of a second: the quick form takes one.
  const int runs = setup.quick ? 1 : setup.runs;
  const int warmup = setup.quick ? 0 : 1;
  // The two take turns, run by run.
  figure.rows = TakeTurnsToTheEnd({ours, hand}, warmup, runs, Millis{60000}, [] {}, [] { return std::string(); });
  figure.targets = {{"QUIT.COM via zelcmd", "dosbox by hand", 1.05, "<= 1.05 x dosbox by hand"}};
  figure.note = "a DOS program that ends at once (MOV AX,4C00h; INT 21h), from the start until the "
                "program has ended: \"zelcmd /C QUIT.COM\" in the demo tree (the emulator headless, "
                "every drive mounted, the exit code and directories read back), against dosbox "
                "started by hand with a configuration that mounts the one drive and runs it; "
                "the two take turns";
  return {figure};
}

namespace {

// How many round trips to the terminal `output` asks for: every question of
// ours (the cursor, the keyboard protocol) ends with the device attributes
// query, whose answer ends the wait, so each of those is one round trip.
double QueriesIn(const std::string& output) {
  double n = 0;
  for (std::size_t at = output.find("\x1b[c"); at != std::string::npos; at = output.find("\x1b[c", at + 1)) ++n;
  return n;
}

// One start on a terminal: the time until `ready` holds (or the program has
// ended, when `ready` is empty) and the questions it asked.
struct StartRun {
  bool ok = false;
  std::string error;
  double ms = 0;
  double queries = 0;
};

StartRun TimedStart(const Subject& subject) {
  StartRun run;
  PtySession session;
  const auto t0 = Clock::now();
  if (auto started = session.Start(subject.options); !started) {
    run.error = started.message();
    return run;
  }
  if (subject.ready) {
    if (auto shown = session.WaitUntil(subject.ready, "the ready screen", kScreenBound); !shown) {
      run.error = shown.message();
      return run;
    }
    run.ms = MsSince(t0);
    if (!session.Ended()) session.Send(subject.quit);
    session.WaitForExit(Millis{5000});
  } else {
    const e2e::ExitStatus status = session.WaitForExit(kScreenBound);
    run.ms = MsSince(t0);
    if (!status.ExitedWith(0)) {
      run.error = "it ended with " + status.Describe();
      return run;
    }
  }
  run.queries = QueriesIn(session.Output());
  run.ok = true;
  return run;
}

}  // namespace

std::vector<Figure> SilentTerminalFigures(const Setup& setup) {
  const PageLog& tiny = setup.page_logs.front();
  Figure copy{"silent_copy", "COPY, terminal that answers nothing", "ms", "COPY", {}, {}, ""};
  Figure page{"silent_first_page", "first page of a " + tiny.words + " log, terminal that answers nothing",
              "ms", "less FILE", {}, {}, ""};
  Figure queries{"silent_round_trips", "round trips asked of a terminal that answers nothing", "round trips", "",
                 {}, {}, ""};
  const std::string target_dos = tiny.dos.substr(0, tiny.dos.rfind('.')) + ".BAK";
  const std::string target = tiny.host.substr(0, tiny.host.rfind('/') + 1) +
                             target_dos.substr(target_dos.rfind('\\') + 1);
  struct SilentSubject {
    Subject subject;
    Figure* figure;
    Measurement t, q;
    std::string error;
  };
  std::vector<SilentSubject> subjects;
  auto add = [&subjects](Subject s, Figure* figure, bool silent) {
    s.options.answers_queries = !silent;
    SilentSubject ss{std::move(s), figure, {}, {}, ""};
    ss.t = ss.q = {ss.subject.name, {}, "", true};
    ss.error = ss.subject.missing;
    subjects.push_back(std::move(ss));
  };
  Subject ours;
  ours.name = "COPY, silent";
  ours.options = OursIn(setup, {setup.bin + "/zelcmd", "/C", "copy " + tiny.dos + " " + target_dos});
  ours.ours = true;
  add(ours, &copy, true);
  ours.name = "COPY";
  add(ours, &copy, false);
  Subject more = MoreOn(setup, tiny);
  more.name = "MORE via zelcmd, silent";
  add(more, &page, true);
  more.name = "MORE via zelcmd";
  add(more, &page, false);
  Subject less = LessOn(tiny);
  less.name = "less FILE, silent";
  add(less, &page, true);
  less.name = "less FILE";
  add(less, &page, false);

  for (int i = 0; i < setup.warmup + setup.runs; ++i) {
    for (SilentSubject& ss : subjects) {
      if (!ss.error.empty()) continue;
      ::unlink(target.c_str());
      StartRun run = TimedStart(ss.subject);
      if (!run.ok) {
        ss.error = FirstLine(run.error);
        continue;
      }
      if (i < setup.warmup) continue;
      ss.t.samples.push_back(run.ms);
      ss.q.samples.push_back(run.queries);
    }
  }
  ::unlink(target.c_str());
  for (SilentSubject& ss : subjects) {
    const bool failed = !ss.error.empty();
    ss.figure->rows.push_back(failed ? NotMeasured(ss.subject, ss.error) : ss.t);
    if (ss.subject.name.find("silent") != std::string::npos) {
      queries.rows.push_back(failed ? NotMeasured(ss.subject, ss.error) : ss.q);
    }
  }
  // A fresh start is a sitting of its own: it may ask once, and wait once.
  copy.note = "zelcmd /C copy of the " + tiny.words + " log beside itself, from the start until the "
              "program has ended, on a terminal that answers no question and on one that answers "
              "(a fresh start is a sitting of its own: one bounded wait of 200 ms at most)";
  page.note = "\"more < file\" through zelcmd and \"less FILE\" on a " + tiny.words +
              " log, until its last line is on the screen, on a terminal that answers no question "
              "and on one that answers";
  queries.targets = {{"COPY, silent", "", 1, "<= 1 round trips"},
                     {"MORE via zelcmd, silent", "", 1, "<= 1 round trips"}};
  queries.note = "the questions (cursor report, keyboard protocol) a fresh start wrote, counted by "
                 "the device attributes query (ESC [c) that ends each of them: one wait each";
  return {copy, page, queries};
}

}  // namespace zel::bench
