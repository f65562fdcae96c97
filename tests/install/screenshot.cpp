// zel_screenshot: writes the README's screens as binary screen files.
//   zel_screenshot OUT_DIR
// For each picture (menu, callers-log, are-you-sure, error-report) it writes
// OUT_DIR/<name>.bin: 80 x 25 (character, attribute) byte pairs in code page
// 437, the form that text-mode renderers turn into an image. The programs are
// this build's (ZEL_BIN_DIR) and the demo tree is scripts/make-demo-tree's,
// made afresh in a temporary folder. scripts/pictures runs it.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/install/screen_capture.h"

#ifndef ZEL_BIN_DIR
#error "ZEL_BIN_DIR must name the build's program folder"
#endif
#ifndef ZEL_SOURCE_DIR
#error "ZEL_SOURCE_DIR must name the source tree"
#endif

namespace fs = std::filesystem;

// Captures the screens and writes one file per picture.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zel_screenshot OUT_DIR\n");
    return 2;
  }
  const fs::path out_dir = argv[1];
  if (!zel::install::FixLoadAddresses()) {
    std::fprintf(stderr, "zel_screenshot: cannot switch address randomisation off; "
                         "the error report's address will differ from run to run\n");
  }
  std::string work = (fs::temp_directory_path() / "zel-screenshot-XXXXXX").string();
  if (mkdtemp(work.data()) == nullptr) {
    std::perror("zel_screenshot: mkdtemp");
    return 1;
  }
  zel::install::CaptureSource source{ZEL_BIN_DIR, std::string(ZEL_SOURCE_DIR) + "/scripts/make-demo-tree", work};
  std::vector<zel::install::Picture> pictures;
  const ::testing::AssertionResult taken = zel::install::CapturePictures(source, &pictures);
  std::error_code ec;
  fs::remove_all(work, ec);
  if (!taken) {
    std::fprintf(stderr, "zel_screenshot: %s\n", taken.message());
    return 1;
  }
  fs::create_directories(out_dir, ec);
  for (const auto& picture : pictures) {
    const fs::path file = out_dir / (picture.name + ".bin");
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(picture.cells.data(), static_cast<std::streamsize>(picture.cells.size()));
    if (!out.flush()) {
      std::fprintf(stderr, "zel_screenshot: cannot write %s\n", file.c_str());
      return 1;
    }
    std::printf("%s\n", file.c_str());
  }
  return 0;
}
