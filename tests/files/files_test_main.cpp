// The files tests' start: before the first test the DOS layer is started
// over a configuration that maps drive C: to a temporary folder, which is
// removed after the last test.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos.h"
#include "tests/files/drive_c.h"
#include "tests/files/temp_dir.h"

namespace zel::files::testing {
namespace {

TempDir* g_drive_c = nullptr;

// Sets up drive C: and the DOS layer once for all tests.
class DriveCEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_drive_c = new TempDir;
    // Searchable by everyone, so that a test may look at it as another user.
    ::chmod(g_drive_c->Path().c_str(), 0755);
    g_drive_c->Write("HERE.TXT", "a,b\r\n");
    g_drive_c->Write("SUB/IN.TXT", "inside\r\n");
    ::chmod((g_drive_c->Path() / "SUB").c_str(), 0755);

    config_ = std::make_unique<TempDir>();
    const std::filesystem::path conf = config_->Write(
        "zeldos.conf",
        "[drives]\nC = " + g_drive_c->Path().string() + "\n[start]\ndrive = C\ndirectory = \\\n");
    ::setenv("ZELDOS_CONF", conf.c_str(), 1);
    std::string error;
    ASSERT_TRUE(platform::dos::Layer::Get().Start(&error)) << error;
  }

  void TearDown() override {
    delete g_drive_c;
    g_drive_c = nullptr;
  }

 private:
  std::unique_ptr<TempDir> config_;
};

}  // namespace

const std::filesystem::path& DriveC() { return g_drive_c->Path(); }

}  // namespace zel::files::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new zel::files::testing::DriveCEnvironment);
  return RUN_ALL_TESTS();
}
