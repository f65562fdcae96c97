// zel_bench, the benchmark suite's driver: measures our programs and their
// peers side by side in one run and prints one table of medians, spreads
// and ratios, written also as Markdown and JSON.
//
//   zel_bench [--quick] [--verbose] [--runs N] [--warmup N] [--depth N] [--log-size BYTES]
//             [--programs DIR] [--work DIR] [--out DIR] [--only GROUPS]
//
// Data model: the options make a Setup (what is measured, how often); the
// work folder holds the demo tree (made by scripts/make-demo-tree) with the
// generated callers logs in D:\ZELBBS\MWORK: BIGCALLS.LOG of --log-size bytes
// (1 GiB; kept between runs when its size is right), SMALCALL.LOG of 64 KiB,
// TINYCALL.LOG of 1 KiB and MIDCALLS.LOG of 1 MiB. Each group of figures is
// measured in turn (menu, nesting, editor, pager, silent, copy, dos,
// batch, micro) and appended to the Report. The exit status is 0 when
// every figure of ours was measured, whatever the figures are; 1 when one of
// ours could not be; 2 for a bad command line or set-up.
#include <elf.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/report.h"
#include "bench/terminal_figures.h"
#include "tests/support/private_temp.h"

#ifndef ZEL_BIN_DIR
#error "ZEL_BIN_DIR must name the build's program folder"
#endif

namespace {

namespace bench = zel::bench;
namespace fs = std::filesystem;

// The options, with the build's own programs as defaults.
struct Options {
  bool quick = false;
  bool verbose = false;
  int runs = 20;
  int warmup = 3;
  int depth = 50;
  std::uint64_t log_size = 1ULL << 30;
  std::string programs = ZEL_BIN_DIR;
  std::string floor = ZEL_BENCH_FLOOR;
  std::string floor_static = ZEL_BENCH_FLOOR_STATIC;
  std::string floor_start = ZEL_BENCH_FLOOR_START;
  std::string floor_start_static = ZEL_BENCH_FLOOR_START_STATIC;
  std::string micro = ZEL_BENCH_MICRO;
  std::string source = ZEL_SOURCE_DIR;
  std::string work = ZEL_BENCH_WORK;
  std::string out = ZEL_BENCH_OUT;
  std::set<std::string> only;  // empty: every group
};

const std::set<std::string> kGroups = {"menu", "nesting", "editor", "pager", "silent", "copy", "dos", "batch", "micro"};

// Prints the usage line and ends with status 2.
[[noreturn]] void Usage(const std::string& why) {
  std::cerr << "zel_bench: " << why << "\n"
            << "usage: zel_bench [--quick] [--verbose] [--runs N] [--warmup N] [--depth N] [--log-size BYTES]\n"
               "                 [--programs DIR] [--work DIR] [--out DIR] [--only GROUP,...]\n"
               "groups: menu nesting editor pager silent copy dos batch micro\n";
  std::exit(2);
}

// Reads the command line; --quick sets the small defaults that later options may change.
Options ParseOptions(int argc, char** argv) {
  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args) {
    if (a == "--quick") {
      o.quick = true;
      o.runs = 3;
      o.warmup = 1;
      o.depth = 5;
      o.log_size = 4ULL << 20;
    }
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--quick") continue;
    if (a == "--verbose") {
      o.verbose = true;
      continue;
    }
    if (i + 1 >= args.size()) Usage("missing value after " + a);
    const std::string& v = args[++i];
    auto number = [&](long long low) {
      char* end = nullptr;
      const long long n = std::strtoll(v.c_str(), &end, 10);
      if (end == v.c_str() || *end != '\0' || n < low) Usage("bad value for " + a + ": " + v);
      return n;
    };
    if (a == "--runs") {
      o.runs = static_cast<int>(number(1));
    } else if (a == "--warmup") {
      o.warmup = static_cast<int>(number(0));
    } else if (a == "--depth") {
      o.depth = static_cast<int>(number(2));
    } else if (a == "--log-size") {
      o.log_size = static_cast<std::uint64_t>(number(64 * 1024));
    } else if (a == "--programs") {
      o.programs = v;
    } else if (a == "--work") {
      o.work = v;
    } else if (a == "--out") {
      o.out = v;
    } else if (a == "--only") {
      std::stringstream list(v);
      std::string group;
      while (std::getline(list, group, ',')) {
        if (kGroups.count(group) == 0) Usage("unknown group " + group);
        o.only.insert(group);
      }
    } else {
      Usage("unknown option " + a);
    }
  }
  return o;
}

// Runs a command to its end, its standard output and errors into `out_path`
// when one is given; true when it exited with 0.
bool RunTool(const std::vector<std::string>& argv, const std::string& out_path = "") {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!out_path.empty()) {
      const int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(127);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Writes a callers log of whole 65-byte lines, line n holding "#n" in eight
// digits, as close to `size` bytes as whole lines come; keeps a file that
// already has that size. Gives the file's size, 0 on failure.
std::uint64_t MakeLog(const std::string& path, std::uint64_t size) {
  constexpr std::uint64_t kLine = 65;
  const std::uint64_t lines = size / kLine;
  std::error_code ec;
  if (fs::exists(path, ec) && fs::file_size(path, ec) == lines * kLine) return lines * kLine;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::vector<char> buffer;
  buffer.reserve(1 << 20);
  for (std::uint64_t n = 1; n <= lines; ++n) {
    char line[80];
    const int len = std::snprintf(line, sizeof line,
                                  "12-%02d-94 %02d:%02d  Caller #%08llu  Burlington, ON   2400  %2d min\r\n",
                                  static_cast<int>(1 + n % 28), static_cast<int>(n % 24),
                                  static_cast<int>(n % 60), static_cast<unsigned long long>(n),
                                  static_cast<int>(n % 60));
    buffer.insert(buffer.end(), line, line + len);
    if (buffer.size() >= (1 << 20) - 80 || n == lines) {
      if (std::fwrite(buffer.data(), 1, buffer.size(), f) != buffer.size()) {
        std::fclose(f);
        return 0;
      }
      buffer.clear();
    }
  }
  if (std::fclose(f) != 0) return 0;
  return fs::file_size(path, ec) == lines * kLine ? lines * kLine : 0;
}

// Runs the micro-benchmarks and turns their results into one figure;
// `failed` is set when the program exists but gave no results.
bench::Figure MicroFigure(const Options& o, bool* failed) {
  bench::Figure f{"micro_throughput", "throughput (micro)", "MiB/s", "CopyLoop/64MiB", {}, {}, ""};
  const std::string results = o.work + "/micro.tsv";
  std::vector<std::string> argv = {o.micro, "--zel_results=" + results, "--benchmark_color=false"};
  if (o.quick) {
    argv.push_back("--benchmark_min_time=0.01");
    argv.push_back("--benchmark_repetitions=2");
  } else {
    argv.push_back("--benchmark_repetitions=" + std::to_string(std::max(5, o.runs / 4)));
  }
  const std::vector<std::string> names = {"ReadFileField", "ScanField", "KeyDecoder",
                                          "CopyLoop/64MiB", "CopyLoop/256KiB"};
  std::map<std::string, std::vector<double>> samples;
  std::string failure;
  if (::access(o.micro.c_str(), X_OK) != 0) {
    failure = "the micro-benchmarks were not built (libbenchmark-dev missing when configured)";
  } else if (!RunTool(argv, o.work + "/micro.txt")) {
    failure = "the micro-benchmark program failed";
    *failed = true;
  } else {
    std::ifstream in(results);
    std::string line;
    while (std::getline(in, line)) {
      const auto tab = line.find('\t');
      if (tab == std::string::npos) continue;
      samples[line.substr(0, tab)].push_back(std::stod(line.substr(tab + 1)) / (1024.0 * 1024.0));
    }
  }
  for (const std::string& name : names) {
    if (!failure.empty() || samples[name].empty()) {
      if (failure.empty()) *failed = true;
      f.rows.push_back({name, {}, failure.empty() ? "no result" : failure, false});
    } else {
      f.rows.push_back({name, samples[name], "", true});
    }
  }
  f.note = "Google Benchmark, bytes of input per second, one sample per repetition (its own "
           "report: micro.txt in the work folder); the ratio compares with a plain word-by-word "
           "copy loop over 64 MiB (the memory's bandwidth)";
  return f;
}

// Whether the program at `path` is linked statically: an ELF file without a
// program interpreter (the dynamic loader) to start it.
bool LinkedStatically(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Elf64_Ehdr header{};
  if (!in.read(reinterpret_cast<char*>(&header), sizeof header) ||
      std::string(reinterpret_cast<const char*>(header.e_ident), SELFMAG) != ELFMAG ||
      header.e_ident[EI_CLASS] != ELFCLASS64) {
    return false;
  }
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr program_header{};
    in.seekg(static_cast<std::streamoff>(header.e_phoff + static_cast<std::uint64_t>(i) * header.e_phentsize));
    if (!in.read(reinterpret_cast<char*>(&program_header), sizeof program_header)) return false;
    if (program_header.p_type == PT_INTERP) return false;
  }
  return true;
}

// The words for a size in a figure's title: "1 KiB", "1.0 GiB".
std::string SizeWords(std::uint64_t size) {
  char words[32];
  if (size >= (1ULL << 30) - (1ULL << 20)) {
    std::snprintf(words, sizeof words, "%.1f GiB", static_cast<double>(size) / (1 << 30));
  } else if (size >= (1ULL << 20) - 1024) {
    std::snprintf(words, sizeof words, "%.0f MiB", static_cast<double>(size) / (1 << 20));
  } else {
    std::snprintf(words, sizeof words, "%.0f KiB", static_cast<double>(size) / 1024);
  }
  return words;
}

// Writes `text` to `path`; false on failure.
bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// The peak resident memory (KiB) of one interpreter run of `line` over the
// demo tree, away from any terminal, its output thrown away; -1 when the run
// failed.
double PeakOfInterpreterRun(const std::string& zelcmd, const std::string& demo, const std::string& line) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(null_fd, 1) < 0 || ::dup2(null_fd, 2) < 0) ::_exit(127);
    ::setenv("ZELDOS_CONF", (demo + "/zeldos.conf").c_str(), 1);
    ::unsetenv("ZELDOS_SESSION");
    ::unsetenv("ZELDOS_ENV");
    ::execl(zelcmd.c_str(), zelcmd.c_str(), "/C", line.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return static_cast<double>(usage.ru_maxrss);
}

// The memory a batch file takes that CALLs itself until CALL's bound (64
// batch files) refuses, against one line that runs no batch file at all.
bench::Figure CallBoundFigure(const Options& o, const std::string& demo, bool* failed) {
  bench::Figure f{"call_bound_memory", "peak memory, CALL to its bound", "KiB", "zelcmd /C echo", {}, {}, ""};
  const std::string zelcmd = o.programs + "/zelcmd";
  const std::string batch = demo + "/d/zelbbs/callself.bat";
  if (!WriteFile(batch, "@echo off\r\ncall callself.bat\r\necho up\r\n")) {
    *failed = true;
    f.rows.push_back({"zelcmd /C callself.bat", {}, "cannot write " + batch, false});
    return f;
  }
  const std::vector<std::pair<std::string, std::string>> subjects = {
      {"zelcmd /C callself.bat", "d:\\zelbbs\\callself.bat"}, {"zelcmd /C echo", "echo x"}};
  // The two take turns, run by run.
  std::vector<bench::Measurement> rows;
  for (const auto& subject : subjects) rows.push_back({subject.first, {}, "", true});
  for (int run = 0; run < o.warmup + o.runs; ++run) {
    for (std::size_t k = 0; k < subjects.size(); ++k) {
      bench::Measurement& m = rows[k];
      if (!m.measured) continue;
      const double kib = PeakOfInterpreterRun(zelcmd, demo, subjects[k].second);
      if (kib < 0) {
        m = {subjects[k].first, {}, "the run failed", false};
        *failed = true;
      } else if (run >= o.warmup) {
        m.samples.push_back(kib);
      }
    }
  }
  f.rows = rows;
  f.targets = {{"zelcmd /C callself.bat", "zelcmd /C echo", 1.1, "<= 1.1 x zelcmd /C echo"}};
  f.note = "ru_maxrss of the interpreter's process (wait4), away from any terminal: a batch file that "
           "CALLs itself holds 64 batch files before CALL refuses the next, against one line that "
           "starts no batch file";
  return f;
}

// Measures every group asked for, with the sessions' folder set up.
int Run(const Options& o) {
  auto wanted = [&o](const std::string& group) { return o.only.empty() || o.only.count(group) > 0; };
  const std::string demo = fs::absolute(o.work + "/demo").string();
  if (!RunTool({o.source + "/scripts/make-demo-tree", demo})) {
    std::cerr << "zel_bench: scripts/make-demo-tree " << demo << " failed\n";
    return 2;
  }

  bench::SetVerbose(o.verbose);
  bench::Setup setup;
  setup.bin = fs::absolute(o.programs).string();
  setup.floor = o.floor;
  setup.floor_static = o.floor_static;
  setup.floor_start = o.floor_start;
  setup.floor_start_static = o.floor_start_static;
  setup.ours_static = LinkedStatically(setup.bin + "/zelnew");
  setup.demo = demo;
  setup.runs = o.runs;
  setup.warmup = o.warmup;
  setup.big_warmup = std::min(o.warmup, 1);
  setup.depth = o.depth;
  setup.quick = o.quick;
  setup.big_log = demo + "/d/zelbbs/mwork/bigcalls.log";
  setup.big_log_dos = "D:\\ZELBBS\\MWORK\\BIGCALLS.LOG";
  setup.small_log_dos = "D:\\ZELBBS\\MWORK\\SMALCALL.LOG";
  if (wanted("pager") || wanted("copy") || wanted("silent")) {
    std::cerr << "zel_bench: writing the callers logs ...\n";
    setup.big_log_size = MakeLog(setup.big_log, o.log_size);
    bool written = setup.big_log_size > 0 && MakeLog(demo + "/d/zelbbs/mwork/smalcall.log", 64 * 1024) > 0;
    // The logs whose first page is measured, the large one last.
    const std::vector<std::pair<std::string, std::uint64_t>> page_logs = {
        {"TINYCALL.LOG", 1024}, {"MIDCALLS.LOG", 1 << 20}};
    for (const auto& [name, size] : page_logs) {
      bench::PageLog log;
      std::string lower = name;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      log.host = demo + "/d/zelbbs/mwork/" + lower;
      log.dos = "D:\\ZELBBS\\MWORK\\" + name;
      log.size = MakeLog(log.host, size);
      log.lines = static_cast<int>(log.size / 65);
      log.words = SizeWords(size);
      written = written && log.size > 0;
      setup.page_logs.push_back(log);
    }
    setup.page_logs.push_back({setup.big_log, setup.big_log_dos, SizeWords(setup.big_log_size),
                               setup.big_log_size, static_cast<int>(setup.big_log_size / 65)});
    if (!written) {
      std::cerr << "zel_bench: cannot write the callers logs under " << demo << "\n";
      return 2;
    }
  }

  bench::Report report;
  report.machine = bench::ThisMachine();
  report.quick = o.quick;
  report.runs = o.runs;
  report.warmup = o.warmup;
  auto add = [&report](std::vector<bench::Figure> figures, const char* group) {
    std::cerr << "zel_bench: " << group << " done\n";
    for (bench::Figure& f : figures) report.figures.push_back(std::move(f));
  };
  if (wanted("menu")) add(bench::MenuFigures(setup), "menu");
  if (wanted("nesting")) add(bench::NestingFigures(setup), "nesting");
  if (wanted("editor")) add(bench::LineEditorFigures(setup), "editor");
  if (wanted("pager")) add(bench::PagerFigures(setup), "pager");
  if (wanted("silent")) add(bench::SilentTerminalFigures(setup), "silent");
  if (wanted("copy")) add(bench::CopyFigures(setup), "copy");
  if (wanted("dos")) add(bench::DosProgramFigures(setup), "dos");
  bool micro_failed = false;
  bool batch_failed = false;
  if (wanted("batch")) add({CallBoundFigure(o, demo, &batch_failed)}, "batch");
  if (wanted("micro")) add({MicroFigure(o, &micro_failed)}, "micro");

  const std::string text = bench::RenderText(report);
  std::cout << text << std::flush;
  const bool written = WriteFile(o.out + "/bench.md", bench::RenderMarkdown(report)) &&
                       WriteFile(o.out + "/bench.json", bench::RenderJson(report)) &&
                       WriteFile(o.out + "/bench.txt", text);
  std::cerr << "zel_bench: the table is in " << o.out << "/bench.md and bench.json\n";
  if (!written) {
    std::cerr << "zel_bench: cannot write the results into " << o.out << "\n";
    return 2;
  }
  const int failures = bench::Failures() + (micro_failed ? 1 : 0) + (batch_failed ? 1 : 0);
  if (failures > 0) {
    std::cerr << "zel_bench: " << failures << " figure(s) of ours could not be measured\n";
    return 1;
  }
  return 0;
}

}  // namespace

// Sets up the work folder, measures every group and reports.
int main(int argc, char** argv) {
  const Options o = ParseOptions(argc, argv);
  for (const char* program : {"zelnew", "zelcmd", "zelmore"}) {
    if (::access((o.programs + "/" + program).c_str(), X_OK) != 0) {
      std::cerr << "zel_bench: no program " << o.programs << "/" << program << "\n";
      return 2;
    }
  }
  std::error_code ec;
  fs::create_directories(o.work, ec);
  fs::create_directories(o.out, ec);
  // The sittings of the measured programs make their session folders in a
  // folder of this run alone, which goes with what is in it when the run
  // ends, however it ends: a sitting killed by a figure (or the run by
  // Ctrl+C) leaves nothing among the host's folders, and no sitting sweeps
  // the dead sessions of others. It is in memory where the system has a
  // shared-memory folder, as a sitting's own session would be, so that the
  // figures are what a user's sitting costs; else in the work folder.
  const std::string sessions_parent = ::access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : fs::absolute(o.work).string();
  return zel::testing::RunWithPrivateTemp([&] { return Run(o); }, sessions_parent);
}
