// The README's pictures show what this build shows: the screens are taken
// afresh from the harness and compared, cell by cell (character and
// attribute), with the screen files that the pictures were drawn from
// (docs/pictures/<name>.bin). The error report's code address is left out:
// it belongs to the build, not to what the sysop sees. A difference means the
// pictures are out of date: scripts/pictures draws them again.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/install/screen_capture.h"

namespace zel::install {
namespace {

namespace fs = std::filesystem;

// A file's bytes ("" when it cannot be read).
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(Pictures, TheReadmePicturesShowWhatThisBuildShows) {
  std::string work = (fs::temp_directory_path() / "zelnew-pictures-XXXXXX").string();
  ASSERT_NE(mkdtemp(work.data()), nullptr);
  CaptureSource source{ZEL_BIN_DIR, std::string(ZEL_SOURCE_DIR) + "/scripts/make-demo-tree", work};
  std::vector<Picture> pictures;
  const ::testing::AssertionResult taken = CapturePictures(source, &pictures);
  std::error_code ec;
  fs::remove_all(work, ec);
  ASSERT_TRUE(taken);
  ASSERT_EQ(pictures.size(), 4u);

  const fs::path dir = fs::path(ZEL_SOURCE_DIR) / "docs" / "pictures";
  const std::string readme = ReadFile(fs::path(ZEL_SOURCE_DIR) / "README.md");
  for (const Picture& picture : pictures) {
    SCOPED_TRACE(picture.name);
    EXPECT_EQ(picture.cells.size(), 80u * 25u * 2u);
    const std::string drawn = ReadFile(dir / (picture.name + ".bin"));
    EXPECT_TRUE(SameScreen(drawn, picture.cells, 80))
        << "docs/pictures/" << picture.name << ".bin is out of date: run scripts/pictures";
    EXPECT_TRUE(fs::is_regular_file(dir / (picture.name + ".png"))) << "no " << picture.name << ".png";
    EXPECT_NE(readme.find("docs/pictures/" + picture.name + ".png"), std::string::npos)
        << "the README does not show " << picture.name << ".png";
  }
}

TEST(Pictures, TheAddressIsAllThatTheComparisonLeavesOut) {
  std::string a(80 * 25 * 2, ' ');
  for (std::size_t i = 1; i < a.size(); i += 2) a[i] = 0x07;
  const std::string report = "File not found in line No line number in module ZELNEW   at address 5555:1234";
  for (std::size_t i = 0; i < report.size(); ++i) a[(16 * 80 + i) * 2] = report[i];
  std::string b = a;
  for (std::size_t i = 0; i < 9; ++i) b[(16 * 80 + report.size() - 9 + i) * 2] = "6666:ABCD"[i];
  EXPECT_TRUE(SameScreen(a, b, 80));
  std::string c = a;
  c[(16 * 80 + 5) * 2] = 'x';  // a character of the message
  EXPECT_FALSE(SameScreen(a, c, 80));
  std::string d = a;
  d[(16 * 80 + report.size() - 1) * 2 + 1] = 0x0F;  // the address's colour
  EXPECT_FALSE(SameScreen(a, d, 80));
  std::string e = a;
  e[(16 * 80 + report.size()) * 2] = '!';  // the cell after the address
  EXPECT_FALSE(SameScreen(a, e, 80));
}

}  // namespace
}  // namespace zel::install
