// The micro-benchmarks (Google Benchmark): the throughput of the three inner
// loops that read input, next to a plain copy loop as the measure of what
// the machine's memory can do.
//
// Data model: each benchmark reports bytes per second of its input:
//   ReadFileField  a 256 KiB text file of short comma-separated fields, read
//                  field by field through the file table, from open to the
//                  end-of-file error;
//   ScanField      a typed line of 255 characters, scanned field by field;
//   KeyDecoder     4 KiB of what a terminal sends for typing (characters,
//                  UTF-8 letters, cursor and function keys), added in
//                  16-byte reads;
//   CopyLoop       a word-by-word copy of 64 MiB (memory) and of 256 KiB
//                  (cache).
// The DOS layer is started once over a private drive C: holding the text
// file. Besides the usual console output, --zel_results=FILE writes one
// line per repetition: the benchmark's name, a tab, its bytes per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/fields.h"
#include "console/run_error.h"
#include "files/file_fields.h"
#include "platform/dos/dos.h"
#include "platform/terminal/key_decoder.h"

namespace {

namespace fs = std::filesystem;

// The host folder of drive C:, removed at the end.
std::string g_drive;
// The size of C:\FIELDS.TXT.
std::size_t g_fields_size = 0;

// Writes a file of `size` bytes or a little less: lines of short fields.
std::size_t WriteFieldsFile(const std::string& path, std::size_t size) {
  std::string text;
  for (int i = 0; text.size() + 64 < size; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "caller %d, \"Burlington, ON\", 2400,%d\r\n", i, i % 60);
    text += line;
  }
  std::ofstream(path, std::ios::binary) << text;
  return text.size();
}

// Starts the DOS layer over a fresh drive C: with the text file.
bool StartDrive() {
  std::string pattern = (fs::temp_directory_path() / "zelnew-micro-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  g_drive = pattern;
  g_fields_size = WriteFieldsFile(g_drive + "/FIELDS.TXT", 256 * 1024);
  const std::string conf = g_drive + "/zeldos.conf";
  std::ofstream(conf) << "[drives]\nC = " << g_drive << "\n[start]\ndrive = C\ndirectory = \\\n";
  ::setenv("ZELDOS_CONF", conf.c_str(), 1);
  ::unsetenv("ZELDOS_SESSION");
  std::string error;
  if (!zel::platform::dos::Layer::Get().Start(&error)) {
    std::fprintf(stderr, "micro_bench: %s\n", error.c_str());
    return false;
  }
  return true;
}

// Reads the whole text file field by field, once per iteration.
void BM_ReadFileField(benchmark::State& state) {
  std::size_t fields = 0;
  for (auto _ : state) {
    zel::files::OpenForInput("C:\\FIELDS.TXT", 1);
    try {
      for (;;) {
        zel::console::Text field = zel::files::ReadFileField(1);
        benchmark::DoNotOptimize(field.View().data());
        ++fields;
      }
    } catch (const zel::console::RunError& error) {
      if (error.number != zel::console::err::kInputPastEnd) state.SkipWithError("read failed");
    }
    zel::files::CloseAllFiles();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(g_fields_size));
  state.counters["fields"] = benchmark::Counter(static_cast<double>(fields), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadFileField)->Name("ReadFileField");

// A typed line of exactly 255 characters: fields, quotes, blanks.
std::string TypedLine() {
  std::string line;
  const char* pieces[] = {"1", " 2 ", "\"three, four\"", "five six  ", "  seven", "\"\"", "x"};
  for (int i = 0; line.size() < 255; ++i) {
    if (!line.empty()) line += ',';
    line += pieces[i % 7];
  }
  line.resize(255);
  return line;
}

// Scans the typed line from its start to its end, field by field.
void BM_ScanField(benchmark::State& state) {
  const std::string line = TypedLine();
  const std::string_view view(line);
  for (auto _ : state) {
    std::size_t place = 0;
    while (place < view.size()) {
      const zel::console::ScannedField field = zel::console::ScanField(view, place);
      benchmark::DoNotOptimize(field.text.data());
      place = field.next + 1;  // past the comma
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_ScanField)->Name("ScanField");

// 4 KiB of typing as a terminal sends it, every sequence complete.
std::string Typing() {
  const char* keys[] = {"a", "b", "1", " ", "\xc3\xa9", "\x1b[A", "\x1b[B", "\x1b[1;5C",
                        "\x1bOP", "\x1b[15~", "\r", "\x7f", "Z", "\x1b[H", "\xe2\x95\x90", "q"};
  std::string bytes;
  for (int i = 0; bytes.size() < 4096; ++i) bytes += keys[(i * 7) % 16];
  return bytes;
}

// Decodes the typing in 16-byte reads.
void BM_KeyDecoder(benchmark::State& state) {
  const std::string typing = Typing();
  zel::platform::KeyDecoder decoder;
  std::size_t keys = 0;
  for (auto _ : state) {
    for (std::size_t at = 0; at < typing.size(); at += 16) {
      const std::vector<zel::platform::KeyInput> got =
          decoder.Add(std::string_view(typing).substr(at, 16));
      keys += got.size();
      benchmark::DoNotOptimize(got.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(typing.size()));
  state.counters["keys"] = benchmark::Counter(static_cast<double>(keys), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_KeyDecoder)->Name("KeyDecoder");

// Copies `kSize` bytes word by word, the plainest copy loop there is (kept
// a loop: not turned into a call of the C library's memcpy).
template <std::size_t kSize>
__attribute__((optimize("no-tree-loop-distribute-patterns")))
void BM_CopyLoop(benchmark::State& state) {
  const std::size_t size = kSize;
  std::vector<std::uint64_t> from(size / 8, 0x5a5a5a5a5a5a5a5aULL), to(size / 8);
  for (auto _ : state) {
    std::uint64_t* __restrict__ out = to.data();
    const std::uint64_t* __restrict__ in = from.data();
    for (std::size_t i = 0; i < from.size(); ++i) out[i] = in[i];
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
}
BENCHMARK(BM_CopyLoop<64 << 20>)->Name("CopyLoop/64MiB");
BENCHMARK(BM_CopyLoop<256 << 10>)->Name("CopyLoop/256KiB");

// The console reporter, also writing each repetition's throughput to a file.
class ResultsReporter : public benchmark::ConsoleReporter {
 public:
  explicit ResultsReporter(const std::string& path) : out_(path) {}

  // Reports the runs on the console and notes their bytes per second.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const auto it = run.counters.find("bytes_per_second");
      if (it == run.counters.end()) continue;
      out_ << run.run_name.str() << '\t' << static_cast<double>(it->second) << '\n';
    }
    out_.flush();
  }

 private:
  std::ofstream out_;
};

}  // namespace

// Starts the drive, runs the benchmarks, removes the drive.
int main(int argc, char** argv) {
  std::string results = "/dev/null";
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--zel_results=", 0) == 0) {
      results = arg.substr(std::strlen("--zel_results="));
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  if (!StartDrive()) return 1;
  ResultsReporter reporter(results);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  zel::platform::dos::Layer::Get().Stop();
  std::error_code ec;
  fs::remove_all(g_drive, ec);
  return 0;
}
