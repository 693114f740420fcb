// Running the outside reference tools (ffmpeg, sox) from tests.
#pragma once

#include <string>
#include <vector>

namespace ts::test {

// Runs argv (no shell); stdout is returned in *out when given. Returns the
// exit status, or -1 when the program could not be started.
int RunTool(const std::vector<std::string>& argv, std::string* out = nullptr);

// A fresh private folder under the system temp folder, removed by the
// destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadAll(const std::string& path);
void WriteAll(const std::string& path, const std::string& data);

}  // namespace ts::test
