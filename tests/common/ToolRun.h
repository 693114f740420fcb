// Test helpers: a private temp folder and running outside reference tools.
#ifndef TS_TESTS_TOOLRUN_H
#define TS_TESTS_TOOLRUN_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ts::testing {

// A fresh folder under the system temp, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

struct ToolResult {
  int status = -1;  // exit status; 127 when the tool could not be started
  std::string out;  // everything it wrote to standard output
};

// Runs args[0] (looked up in PATH) with the arguments, without a shell. Standard
// input comes from `input` when given, else /dev/null.
ToolResult RunTool(const std::vector<std::string>& args, const std::string* input = nullptr);

std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& data);

}  // namespace ts::testing

#endif
