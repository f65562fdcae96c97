// The report's three renderings. Every table row is one Measurement: the
// figure's title on its first row only, the program, the median and spread in
// the figure's unit, the number of runs, the ratio of the median to the
// base program's median, and, on the rows of our programs, each target with
// its verdict.
#include "bench/report.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

namespace zel::bench {
namespace {

// The value at fraction `q` (0..1) of sorted samples, interpolating linearly.
double Quantile(const std::vector<double>& sorted, double q) {
  // The return for no samples must come first: `size() - 1` is unsigned and would wrap around to a
  // huge index.
  if (sorted.empty()) return 0;
  // Positions run from 0 to size - 1. With the samples 10, 20, 30, 40 and q = 0.25, `pos` is 0.75,
  // so `lo` is 0, `hi` is 1 and the result is 10 + 10 * 0.75 = 17.5.
  const double pos = q * static_cast<double>(sorted.size() - 1);
  const auto lo = static_cast<std::size_t>(std::floor(pos));
  // At q = 1, or with a single sample, `lo` is already the last index; the clamp keeps `hi` inside
  // the vector.
  const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
  const double frac = pos - static_cast<double>(lo);
  return sorted[lo] + (sorted[hi] - sorted[lo]) * frac;
}

// A number in the figure's unit, with as many digits as it needs to be read.
std::string FormatValue(double v, const std::string& unit) {
  char buf[64];
  // Counts are shown whole and bytes/byte with three decimals, whatever their size. Other units,
  // such as ms, lose decimals as they grow: 1.234 gives "1.23", 12.34 gives "12.3" and 123.4 gives
  // "123".
  if (unit == "bytes" || unit == "KiB" || unit == "writes") {
    std::snprintf(buf, sizeof buf, "%.0f", v);
  } else if (unit == "bytes/byte") {
    std::snprintf(buf, sizeof buf, "%.3f", v);
  } else if (std::fabs(v) >= 100) {
    std::snprintf(buf, sizeof buf, "%.0f", v);
  } else if (std::fabs(v) >= 10) {
    std::snprintf(buf, sizeof buf, "%.1f", v);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f", v);
  }
  return buf;
}

// A ratio as the table shows it: "1.62".
std::string FormatRatio(double r) {
  char buf[32];
  // Below 0.1 the format changes to two significant digits, so that 0.0123 reads "0.012" and not
  // "0.01".
  std::snprintf(buf, sizeof buf, r >= 100 ? "%.0f" : r >= 10 ? "%.1f" : r >= 0.1 ? "%.2f" : "%.2g", r);
  return buf;
}

// The measurement of `program` in the figure, or null.
const Measurement* Find(const Figure& figure, const std::string& program) {
  // The first row with the name wins. The pointer goes into `figure.rows`, so it holds only as
  // long as that vector is not changed.
  for (const Measurement& m : figure.rows) {
    if (m.program == program) return &m;
  }
  return nullptr;
}

// The cells of one table row.
struct RowCells {
  // The order of these members is the column order: RenderText fills its heading by position.
  std::string figure, program, median, spread, runs, ratio, target, verdict;
};

// The rows of the table, in order.
std::vector<RowCells> TableRows(const Report& report) {
  std::vector<RowCells> rows;
  for (const Figure& f : report.figures) {
    const Measurement* base = Find(f, f.base);
    // A 0 here means there is nothing to divide by: no base row, a base that was not measured, or
    // a median that is itself 0. The ratio cells of the figure then stay empty.
    const double base_median =
        base != nullptr && base->measured ? Summarise(base->samples).median : 0;
    bool first = true;
    for (const Measurement& m : f.rows) {
      RowCells cells;
      // RenderText also relies on this cell: a non-empty one tells it that a new figure begins.
      cells.figure = first ? f.title : "";
      first = false;
      cells.program = m.program;
      if (m.measured) {
        const Summary s = Summarise(m.samples);
        cells.median = FormatValue(s.median, f.unit) + " " + f.unit;
        cells.spread = FormatValue(s.p25, f.unit) + "-" + FormatValue(s.p75, f.unit);
        cells.runs = std::to_string(m.samples.size());
        // Comparing addresses works because `m` and `base` both refer to elements of `f.rows`; the
        // base row gets no ratio to itself.
        if (&m != base && base_median > 0) {
          cells.ratio = FormatRatio(s.median / base_median) + " x " + f.base;
        }
      } else {
        cells.median = "not measured";
        cells.verdict = m.note;
      }
      std::string targets, verdicts;
      for (const Target& t : f.targets) {
        // A program can have several targets. Both strings grow in the same order, so the second
        // verdict between the semicolons belongs to the second target.
        if (t.ours != m.program) continue;
        const Verdict v = Judge(f, t);
        if (!targets.empty()) targets += "; ";
        targets += t.text;
        if (!verdicts.empty()) verdicts += "; ";
        // This can happen on a measured row too, when the reference program has no usable median.
        if (!v.value) {
          verdicts += "not judged";
        } else {
          // The verdict rests on the unrounded value, so a ratio of 1.504 against a bound of 1.5
          // reads "MISSED (1.50)".
          const std::string shown =
              t.reference.empty() ? FormatValue(*v.value, f.unit) : FormatRatio(*v.value);
          verdicts += (v.met ? "met (" : "MISSED (") + shown + ")";
        }
      }
      if (!targets.empty()) {
        cells.target = targets;
        // This replaces the bare note set above, so an unmeasured row with one target reads "not
        // judged: " and then the reason.
        cells.verdict = m.measured ? verdicts : verdicts + ": " + m.note;
      } else if (m.measured && !m.note.empty()) {
        // In the table, a remark on a measured row appears only when the row has no target;
        // RenderJson writes the note in either case.
        cells.verdict = m.note;
      }
      rows.push_back(std::move(cells));
    }
  }
  return rows;
}

// Escapes a string for JSON.
std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        // The cast matters where char is signed: bytes of UTF-8 text above 0x7F would be negative,
        // pass for control characters and be escaped. With it they go out unchanged.
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// A number for JSON (finite, enough digits to be exact for our purposes).
std::string JsonNumber(double v) {
  char buf[64];
  // JSON has no notation for infinity or NaN, so either becomes 0. Six significant digits are
  // kept: 1234567 is written as 1.23457e+06.
  std::snprintf(buf, sizeof buf, "%.6g", std::isfinite(v) ? v : 0.0);
  return buf;
}

// Escapes the table separator for a Markdown cell.
std::string MarkdownCell(const std::string& s) {
  std::string out;
  for (char c : s) {
    // A bare bar would end the cell and shift the columns after it.
    if (c == '|') out += "\\";
    out += c;
  }
  return out;
}

// The line naming the machine and the run.
std::string MachineLine(const Report& report) {
  std::ostringstream o;
  o << report.machine.date << "; " << report.machine.cores << " cores, ";
  char mem[32];
  std::snprintf(mem, sizeof mem, "%.1f", report.machine.memory_gib);
  o << mem << " GiB memory";
  if (!report.machine.cpu.empty()) o << "; " << report.machine.cpu;
  if (!report.machine.kernel.empty()) o << "; Linux " << report.machine.kernel;
  o << "; " << report.runs << " runs after " << report.warmup << " warm-up";
  if (report.quick) o << " (QUICK FORM: a few runs, small files; the figures mean little)";
  return o.str();
}

}  // namespace

// The samples are taken by value, so the sort leaves the caller's list in run order, which is how
// RenderJson writes it. An empty list gives a Summary of zeros, so callers check `measured` before
// they show one.
Summary Summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return Summary{Quantile(samples, 0.5), Quantile(samples, 0.25), Quantile(samples, 0.75)};
}

Machine ThisMachine() {
  Machine m;
  const std::time_t now = std::time(nullptr);
  char date[64];
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
  m.date = date;
  m.cores = static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
  // The product is taken in double, so it cannot overflow an integer type: 4194304 pages of 4096
  // bytes give 16 GiB.
  m.memory_gib = static_cast<double>(::sysconf(_SC_PHYS_PAGES)) *
                 static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0 * 1024.0);
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuinfo, line)) {
    // The name is repeated for each processor, so the first match is enough. Where no line starts
    // this way, `cpu` stays empty and MachineLine leaves it out.
    if (line.rfind("model name", 0) == 0) {
      const auto colon = line.find(':');
      if (colon != std::string::npos) m.cpu = line.substr(line.find_first_not_of(' ', colon + 1));
      break;
    }
  }
  utsname u{};
  if (::uname(&u) == 0) m.kernel = u.release;
  return m;
}

// Each early return leaves `value` empty and `met` false, so a caller has to look at `value`
// before it reads `met` as a miss.
Verdict Judge(const Figure& figure, const Target& target) {
  Verdict v;
  const Measurement* ours = Find(figure, target.ours);
  if (ours == nullptr || !ours->measured) return v;
  const double mine = Summarise(ours->samples).median;
  if (target.reference.empty()) {
    v.value = mine;
  } else {
    const Measurement* ref = Find(figure, target.reference);
    if (ref == nullptr || !ref->measured) return v;
    const double theirs = Summarise(ref->samples).median;
    // A reference median of 0 gives no ratio, so the target counts as not judged.
    if (theirs <= 0) return v;
    v.value = mine / theirs;
  }
  // The bound itself is allowed: 15 ms against 10 ms gives 1.5, which meets an `at_most` of 1.5.
  v.met = *v.value <= target.at_most;
  return v;
}

// Works in two passes over the same rows: the first finds the widest cell of each column, the
// second pads to it.
std::string RenderText(const Report& report) {
  std::vector<RowCells> rows = TableRows(report);
  RowCells head{"figure", "program", "median", "spread (p25-p75)", "runs",
                "ratio", "target", "verdict"};
  // The heading joins the rows before the widths are taken, so that its words count towards them.
  rows.insert(rows.begin(), head);
  auto fields = [](const RowCells& r) {
    return std::vector<std::string>{r.figure, r.program, r.median, r.spread,
                                    r.runs,   r.ratio,   r.target, r.verdict};
  };
  // The 8 has to match the number of cells that `fields` returns, since `width` is indexed by
  // them.
  std::vector<std::size_t> width(8, 0);
  for (const RowCells& r : rows) {
    const auto f = fields(r);
    for (std::size_t i = 0; i < f.size(); ++i) width[i] = std::max(width[i], f[i].size());
  }
  std::ostringstream o;
  o << MachineLine(report) << "\n\n";
  bool header = true;
  for (const RowCells& r : rows) {
    // The heading's own figure cell is not empty, so `header` is needed to keep a blank line from
    // appearing above it.
    if (!header && !r.figure.empty()) o << "\n";
    const auto f = fields(r);
    std::string line;
    for (std::size_t i = 0; i < f.size(); ++i) {
      line += f[i];
      // The subtraction cannot go below zero, because `width[i]` is the maximum over these same
      // rows; the 2 is the gap between columns.
      if (i + 1 < f.size()) line += std::string(width[i] - f[i].size() + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    o << line << "\n";
    header = false;
  }
  o << "\n";
  for (const Figure& f : report.figures) {
    if (!f.note.empty()) o << "- " << f.title << ": " << f.note << "\n";
  }
  return o.str();
}

std::string RenderMarkdown(const Report& report) {
  std::ostringstream o;
  o << MachineLine(report) << "\n\n";
  o << "| figure | program | median | spread (p25-p75) | runs | ratio | target | verdict |\n";
  o << "|---|---|---|---|---|---|---|---|\n";
  // The cells come in the order of the heading written above, so a new column has to be added in
  // both places and in the separator line.
  for (const RowCells& r : TableRows(report)) {
    o << "| " << MarkdownCell(r.figure) << " | " << MarkdownCell(r.program) << " | "
      << MarkdownCell(r.median) << " | " << MarkdownCell(r.spread) << " | " << r.runs << " | "
      << MarkdownCell(r.ratio) << " | " << MarkdownCell(r.target) << " | "
      << MarkdownCell(r.verdict) << " |\n";
  }
  o << "\n";
  for (const Figure& f : report.figures) {
    if (!f.note.empty()) o << "- " << f.title << ": " << f.note << "\n";
  }
  return o.str();
}

// Builds the text by hand from the report itself, not from the table's cells, so numbers are not
// rounded for display and carry no unit. Strings go through JsonString, and floating-point values
// through JsonNumber.
std::string RenderJson(const Report& report) {
  std::ostringstream o;
  const Machine& m = report.machine;
  o << "{\n  \"date\": " << JsonString(m.date) << ",\n  \"machine\": {\"cores\": " << m.cores
    << ", \"memory_gib\": " << JsonNumber(m.memory_gib) << ", \"cpu\": " << JsonString(m.cpu)
    << ", \"kernel\": " << JsonString(m.kernel) << "},\n  \"quick\": "
    << (report.quick ? "true" : "false") << ",\n  \"runs\": " << report.runs
    << ",\n  \"warmup\": " << report.warmup << ",\n  \"figures\": [";
  bool first_figure = true;
  for (const Figure& f : report.figures) {
    // The separator is written before an element, not after it, so no comma trails the last one
    // and an empty list is still valid JSON.
    o << (first_figure ? "\n" : ",\n");
    first_figure = false;
    o << "    {\"key\": " << JsonString(f.key) << ", \"title\": " << JsonString(f.title)
      << ", \"unit\": " << JsonString(f.unit) << ", \"base\": " << JsonString(f.base)
      << ", \"note\": " << JsonString(f.note) << ",\n     \"rows\": [";
    bool first_row = true;
    for (const Measurement& r : f.rows) {
      o << (first_row ? "\n" : ",\n");
      first_row = false;
      o << "       {\"program\": " << JsonString(r.program)
        << ", \"measured\": " << (r.measured ? "true" : "false")
        << ", \"note\": " << JsonString(r.note);
      // A row that was not measured has no median, percentile or samples keys at all; a reader has
      // to check "measured" first.
      if (r.measured) {
        const Summary s = Summarise(r.samples);
        o << ", \"median\": " << JsonNumber(s.median) << ", \"p25\": " << JsonNumber(s.p25)
          << ", \"p75\": " << JsonNumber(s.p75) << ", \"samples\": [";
        for (std::size_t i = 0; i < r.samples.size(); ++i) {
          o << (i ? ", " : "") << JsonNumber(r.samples[i]);
        }
        o << "]";
      }
      o << "}";
    }
    o << "],\n     \"targets\": [";
    bool first_target = true;
    for (const Target& t : f.targets) {
      // The same Judge as in the table decides here, so both agree. A target that could not be
      // judged has null for both "value" and "met", which keeps it apart from a missed one.
      const Verdict v = Judge(f, t);
      o << (first_target ? "" : ", ");
      first_target = false;
      o << "{\"ours\": " << JsonString(t.ours) << ", \"reference\": " << JsonString(t.reference)
        << ", \"at_most\": " << JsonNumber(t.at_most) << ", \"text\": " << JsonString(t.text)
        << ", \"value\": " << (v.value ? JsonNumber(*v.value) : "null")
        << ", \"met\": " << (v.value ? (v.met ? "true" : "false") : "null") << "}";
    }
    o << "]}";
  }
  o << "\n  ]\n}\n";
  return o.str();
}

}  // namespace zel::bench
