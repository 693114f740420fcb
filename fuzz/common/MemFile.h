// Hands fuzz input to readers that take a file name: an in-memory file reached
// through /proc/self/fd, rewritten for every input.
#ifndef TS_FUZZ_MEMFILE_H
#define TS_FUZZ_MEMFILE_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace ts::fuzzing {

class MemFile {
 public:
  MemFile() {
    fd_ = memfd_create("fuzz-input", 0);
    if (fd_ < 0) std::abort();
    name_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  const char* Fill(const uint8_t* data, size_t size) {
    if (ftruncate(fd_, 0) != 0) std::abort();
    size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(fd_, data + done, size - done, off_t(done));
      if (n <= 0) std::abort();
      done += size_t(n);
    }
    return name_.c_str();
  }

 private:
  int fd_ = -1;
  std::string name_;
};

}  // namespace ts::fuzzing

#endif
