// The benchmark results as one table: what was measured, and how it is shown.
//
// Data model: a Report is a list of Figures in the order they were taken,
// with the machine they were taken on. A Figure is one quantity (time to
// paint the menu, bytes written, peak memory, ...) in one unit, measured for
// several programs: each a Measurement holding every sample of the runs after
// warm-up, or the reason it could not be measured (a peer not installed).
// Statistics are computed from the samples when the report is shown: the
// median, and the spread as the interquartile range (the 25th to the 75th
// percentile). A Figure's Targets compare two of its programs by their
// medians ("ours at most 1.5 x the floor") or one program with a fixed
// bound ("at most 4 bytes"); a Target whose programs were not both measured
// is neither met nor missed.
//
// The report is shown three ways from the same data: a plain-text table for
// the terminal, a Markdown table, and JSON with every sample.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zel::bench {

// The samples of one program for one figure.
struct Measurement {
  std::string program;          // as shown in the table: "zelnew", "floor (static)"
  std::vector<double> samples;  // one per run after warm-up
  std::string note;             // why it was not measured, or a remark
  bool measured = false;        // false: `note` says why not
};

// A bound that the figure of one of our programs has to keep.
struct Target {
  std::string ours;       // the measured program it applies to
  std::string reference;  // the program compared with; empty for a fixed bound
  double at_most = 0;     // the largest ratio (or value, for a fixed bound) allowed
  std::string text;       // how the target reads: "<= 1.5 x floor"
};

// One quantity measured for several programs.
struct Figure {
  std::string key;    // a short identifier for JSON: "menu_painted"
  std::string title;  // as shown: "menu painted"
  std::string unit;   // "ms", "bytes", "KiB", "MiB/s"
  std::string base;   // the program that the ratio column compares with
  std::vector<Measurement> rows;
  std::vector<Target> targets;
  std::string note;   // how it was taken, shown under the table
};

// The median, and the 25th and 75th percentiles, of a sample list.
struct Summary {
  double median = 0;
  double p25 = 0;
  double p75 = 0;
};
Summary Summarise(std::vector<double> samples);

// Where and how the report was taken.
struct Machine {
  std::string date;    // "2025-01-31 14:05 UTC"
  int cores = 0;       // online processors
  double memory_gib = 0;
  std::string cpu;     // the model name the kernel reports
  std::string kernel;  // uname release
};
Machine ThisMachine();

struct Report {
  Machine machine;
  bool quick = false;
  int runs = 0;
  int warmup = 0;
  std::vector<Figure> figures;
};

// The outcome of one target: the ratio (or value) and whether it holds.
struct Verdict {
  std::optional<double> value;  // nullopt: a program was not measured
  bool met = false;
};
Verdict Judge(const Figure& figure, const Target& target);

// The plain-text table for the terminal.
std::string RenderText(const Report& report);
// The same table in Markdown, with the machine and the notes.
std::string RenderMarkdown(const Report& report);
// Everything as JSON, every sample included.
std::string RenderJson(const Report& report);

}  // namespace zel::bench
