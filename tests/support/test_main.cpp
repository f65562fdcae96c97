// The main of the test programs: every test of a run keeps what it makes
// (its trees, the session folders of the programs it starts) in the run's
// own temporary folder, which goes when the run ends.
#include <gtest/gtest.h>

#include "tests/support/private_temp.h"

int main(int argc, char** argv) {
  return zel::testing::RunWithPrivateTemp([&] {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
  });
}
