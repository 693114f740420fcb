#include "base/FdIO.h"

#include <unistd.h>

#include <cerrno>

namespace ts {
namespace {

// Repeats op (read or write) until count bytes are through, the file ends or it fails.
template <class Byte, class Op>
size_t Fully(int fd, Byte* p, size_t count, Op op) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = op(fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  return done;
}

}  // namespace

size_t ReadFully(int fd, void* buffer, size_t count) { return Fully(fd, static_cast<char*>(buffer), count, ::read); }

size_t WriteFully(int fd, const void* buffer, size_t count) {
  return Fully(fd, static_cast<const char*>(buffer), count, ::write);
}

}  // namespace ts
