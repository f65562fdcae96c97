// The files tests' start: before the first test the DOS layer is started
// over a configuration that maps drive C: to a temporary folder, which is
// removed after the last test.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos/dos.h"
#include "tests/files/drive_c.h"
#include "tests/support/private_temp.h"
#include "tests/support/temp_tree.h"

namespace zel::files::testing {
namespace {

zel::testing::TempTree* g_drive_c = nullptr;
std::filesystem::path g_drive_c_path;

// Sets up drive C: and the DOS layer once for all tests.
class DriveCEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_drive_c = new zel::testing::TempTree("zel_files");
    g_drive_c_path = g_drive_c->Root();
    // Searchable by everyone, so that a test may look at it as another user.
    ::chmod(g_drive_c->Root().c_str(), 0755);
    ASSERT_FALSE(g_drive_c->Write("HERE.TXT", "a,b\r\n").empty());
    ASSERT_FALSE(g_drive_c->Write("SUB/IN.TXT", "inside\r\n").empty());
    ::chmod(g_drive_c->Host("SUB").c_str(), 0755);

    config_ = std::make_unique<zel::testing::TempTree>("zel_files");
    const std::string conf = config_->Write(
        "zeldos.conf", "[drives]\nC = " + g_drive_c->Root() + "\n[start]\ndrive = C\ndirectory = \\\n");
    ::setenv("ZELDOS_CONF", conf.c_str(), 1);
    std::string error;
    ASSERT_TRUE(platform::dos::Layer::Get().Start(&error)) << error;
  }

  void TearDown() override {
    delete g_drive_c;
    g_drive_c = nullptr;
  }

 private:
  std::unique_ptr<zel::testing::TempTree> config_;
};

}  // namespace

const std::filesystem::path& DriveC() { return g_drive_c_path; }

}  // namespace zel::files::testing

int main(int argc, char** argv) {
  return zel::testing::RunWithPrivateTemp([&] {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new zel::files::testing::DriveCEnvironment);
    return RUN_ALL_TESTS();
  });
}
