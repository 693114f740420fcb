// One application object for every case.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/ui/TsApplication.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // test discovery runs without the test environment
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ts::TsApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
