// Shared set-up for the core tests: a private temp folder and a clean error/trace/table state.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "core/Core.h"

namespace ts::test {

inline void ResetCore() {
  TraceStop();
  ErrResetAll();
  MemFreeAbove(0);
  FCloseAbove(0);
  ErrResetAll();
  WarnClear();
}

class CoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetCore();
    char tmpl[] = "/tmp/tscore-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = std::string(tmpl) + "/";
  }
  void TearDown() override {
    ResetCore();
    std::error_code ec;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  std::string Path(const std::string& name) const { return dir_ + name; }
  void WriteFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
  }
  std::string ReadFile(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Names (the part between the kind and the line) of the registered blocks.
  static std::set<std::string> BlockNames() {
    std::set<std::string> out;
    for (int32_t i = 0; i < MemHandleCount(); ++i) {
      std::string info = MemHandleInfo(i);
      size_t a = info.find(':'), b = info.rfind(':');
      out.insert(info.substr(a + 1, b - a - 1));
    }
    return out;
  }
  // File names (without folder) of the open files.
  static std::set<std::string> OpenNames() {
    std::set<std::string> out;
    for (int32_t i = 0; i < FOpenCount(); ++i) {
      std::string n = FFileName(i);
      out.insert(n.substr(n.rfind('/') + 1));
    }
    return out;
  }
  std::string dir_;
};

}  // namespace ts::test
