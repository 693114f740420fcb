// Test helpers: a private temp folder and running outside reference tools.
#ifndef TS_TESTS_TOOLRUN_H
#define TS_TESTS_TOOLRUN_H

#include <cstdint>
#include <filesystem>
#include <initializer_list>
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

// Where the tool's standard error goes: the test's own, into `out`, or nowhere.
enum class ToolStderr { kInherit, kMerge, kDiscard };

// Runs args[0] (looked up in PATH) with the arguments, without a shell, in the
// folder `cwd` when one is given. Standard input comes from `input` when given,
// else /dev/null.
ToolResult RunTool(const std::vector<std::string>& args, const std::string* input = nullptr,
                   ToolStderr err = ToolStderr::kInherit, const std::string& cwd = "");

// A command line of our own split at spaces; '...' and "..." keep spaces in
// one argument. For fixed options and temp paths only, never for outside input.
std::vector<std::string> SplitArgs(const std::string& words);

// One argument for SplitArgs, spaces and all.
std::string Quote(const std::string& s);

// Runs a command line of our own (see SplitArgs) that must succeed; its
// standard output. Quiet: its standard error is dropped. A missing or failing
// tool fails the test.
std::string RunOk(const std::string& words, const std::string* input = nullptr);

std::string ReadAll(const std::string& path);
std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteAll(const std::string& path, const std::string& data);
void WriteAll(const std::string& path, const std::vector<uint8_t>& data);
inline void WriteAll(const std::string& path, std::initializer_list<uint8_t> data) {
  WriteAll(path, std::vector<uint8_t>(data));
}

}  // namespace ts::testing

#endif
