// Saving a picture file over an existing one without risking it, through the
// one safe writer in base/, with the file errors of the system.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace ts {

// Writes size bytes as the new content of target. Errors: (6, 2) when no file
// can be made there (a folder, no temp file beside it), (6, 4) when writing
// fails (a full disk), (6, 10) when the new file cannot take the old one's
// place; the old file then stays as it was.
void SafeSaveBytes(const std::string& target, const uint8_t* data, size_t size);

// For a library that writes a file by name: a temp file beside the target,
// which takes the target's place on Commit and is removed otherwise, so a
// failed save keeps the old file and leaves no partial one.
class SafeSaveTemp {
 public:
  explicit SafeSaveTemp(const std::string& target);  // (6, 2) when no temp file can be made
  ~SafeSaveTemp();
  SafeSaveTemp(const SafeSaveTemp&) = delete;
  SafeSaveTemp& operator=(const SafeSaveTemp&) = delete;

  const std::string& Name() const { return temp_; }
  // The writer has closed the file cleanly: (6, 4) or (6, 10) as SafeSaveBytes.
  void Commit();

 private:
  std::string target_, temp_;
};

}  // namespace ts
