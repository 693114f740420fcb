// The desktop stand-ins read desktop entries with a limit.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/shell/Shell.h"
#include "tests/common/DesktopHome.h"

namespace fs = std::filesystem;
using namespace ts;

namespace {

using Shell = ts::testing::DesktopHome;

TEST_F(Shell, AnEntryThatNeverEndsIsNotReadWhole) {
  // an entry planted as a link to an endless device: read up to the limit, then refused
  fs::path entry = dir / "data" / "applications" / "tessaloom-open.desktop";
  fs::create_directories(entry.parent_path());
  fs::create_symlink("/dev/zero", entry);
  EXPECT_TRUE(platform::DesktopEntryMimeTypes(entry.string()).empty());
}

}  // namespace
