// Fixture for the desktop stand-ins: the XDG data, config and runtime folders
// point into a private temp folder for each test.
#ifndef TS_TESTS_DESKTOPHOME_H
#define TS_TESTS_DESKTOPHOME_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/common/ToolRun.h"

namespace ts::testing {

class DesktopHome : public ::testing::Test {
 protected:
  std::filesystem::path dir;
  void SetUp() override {
    std::string t = (std::filesystem::temp_directory_path() / "ts-shell-XXXXXX").string();
    dir = ::mkdtemp(t.data());
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    std::filesystem::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
  }
  void TearDown() override {
    for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) ::unsetenv(v);
    std::filesystem::remove_all(dir);
  }
  // desktop-file-validate's verdict; its output on failure
  static std::string Validate(const std::filesystem::path& file) {
    const ToolResult r = RunTool({"desktop-file-validate", file.string()}, nullptr, ToolStderr::kMerge);
    if (r.status == 127) return "desktop-file-validate missing";
    if (r.status != 0) return r.out.empty() ? "failed" : r.out;
    return r.out.find("error") != std::string::npos ? r.out : "";
  }
};

}  // namespace ts::testing

#endif
