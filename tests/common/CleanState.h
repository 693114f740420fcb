// The one clean-state fixture: every test starts and ends with an empty error,
// warning and trace state, no registered block or open file, and a private
// temp folder; it fails a test that leaves an error or a block behind.
#ifndef TS_TESTS_CLEANSTATE_H
#define TS_TESTS_CLEANSTATE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "core/Core.h"

namespace ts::testing {

// Resets what the core units keep between calls.
inline void ResetCoreState() {
  TraceStop();
  ErrResetAll();
  MemFreeAbove(0);
  FCloseAbove(0);
  ErrResetAll();
  WarnClear();
}

class CleanState : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Tests of the error, memory and file tables themselves leave entries on purpose.
  void AllowLeftovers() { checkLeftovers_ = false; }
  // A file in the temp folder.
  std::string Path(const std::string& name) const { return dir_ + name; }
  // Names (the part between the kind and the line) of the registered blocks.
  static std::set<std::string> BlockNames();
  // File names (without folder) of the open files.
  static std::set<std::string> OpenNames();
  std::string dir_;  // the temp folder, ending in '/'

 private:
  bool checkLeftovers_ = true;
};

// The same state, for the tests of the error, memory, file and trace tables:
// they leave entries on purpose, so nothing is checked at the end.
class CoreTablesTest : public CleanState {
 protected:
  CoreTablesTest() { AllowLeftovers(); }
};

inline void CleanState::SetUp() {
  ResetCoreState();
  char tmpl[] = "/tmp/tstest-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  dir_ = std::string(tmpl) + "/";
}

inline void CleanState::TearDown() {
  if (checkLeftovers_) {
    EXPECT_TRUE(ErrNone()) << ErrGetText();
    EXPECT_EQ(MemHandleCount(), 0) << "tracked blocks left: " << (MemHandleCount() ? MemHandleInfo(0) : "");
  }
  ResetCoreState();
  std::error_code ec;
  // a test may have taken the folder's rights away
  std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(dir_, ec);
}

inline std::set<std::string> CleanState::BlockNames() {
  std::set<std::string> out;
  for (int32_t i = 0; i < MemHandleCount(); ++i) {
    std::string info = MemHandleInfo(i);
    size_t a = info.find(':'), b = info.rfind(':');
    out.insert(info.substr(a + 1, b - a - 1));
  }
  return out;
}

inline std::set<std::string> CleanState::OpenNames() {
  std::set<std::string> out;
  for (int32_t i = 0; i < FOpenCount(); ++i) {
    std::string n = FFileName(i);
    out.insert(n.substr(n.rfind('/') + 1));
  }
  return out;
}

}  // namespace ts::testing

#endif
