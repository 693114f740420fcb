#include "base/SafeWrite.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/ByteIO.h"

namespace ts {
namespace {

constexpr size_t kNameMax = NAME_MAX;

SafeWriteResult Failed(SafeWriteStatus status, int error) { return SafeWriteResult{status, error}; }

// Where the bytes really go: a symlink is followed to the file it names, so the
// link itself stays as it is.
bool ResolveTarget(const std::string& target, std::string& real) {
  struct stat lst {};
  if (::lstat(target.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) {
    real = target;
    return true;
  }
  char* r = ::realpath(target.c_str(), nullptr);
  if (!r) return false;
  real = r;
  std::free(r);
  return true;
}

// ".<name>.ts<8 hex>.tmp" in the target's folder (hidden, easy to recognise),
// the name part cut so the whole stays a valid file name.
std::string TempName(const std::string& folder, const std::string& base, int attempt) {
  uint32_t r = 0;
  if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != sizeof r) r = uint32_t(::getpid()) * 2654435761u + uint32_t(attempt);
  char tag[16];
  std::snprintf(tag, sizeof tag, ".ts%08x.tmp", r);
  const size_t room = kNameMax - 1 - (sizeof ".ts00000000.tmp" - 1);
  return folder + "." + base.substr(0, Utf8CutLength(base, room)) + tag;
}

bool WriteAll(int fd, const uint8_t* p, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    p += n;
    size -= size_t(n);
  }
  return true;
}

// Makes the rename itself durable. A failure here is not reported: the new
// content is already complete and in place, and saying otherwise would be wrong.
void SyncFolder(const std::string& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

SafeWriteResult SafeWrite(const std::string& target, const void* data, size_t size, int newMode) {
  std::string real;
  if (target.empty()) return Failed(SafeWriteStatus::NotAFile, ENOENT);
  if (!ResolveTarget(target, real)) return Failed(SafeWriteStatus::NotAFile, errno);

  int mode = newMode;
  struct stat st {};
  if (::stat(real.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return Failed(SafeWriteStatus::NotAFile, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    // set-id bits are not carried over, as a write into the file would drop them
    mode = int(st.st_mode & 0777);
  }

  const size_t slash = real.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : real.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? real : real.substr(slash + 1);
  if (base.empty()) return Failed(SafeWriteStatus::NotAFile, EISDIR);

  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = TempName(folder, base, attempt);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode < 0 ? 0666 : 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Failed(SafeWriteStatus::NoTemp, errno);

  bool ok = (mode < 0 || ::fchmod(fd, mode_t(mode)) == 0) && WriteAll(fd, static_cast<const uint8_t*>(data), size) &&
            ::fsync(fd) == 0;
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return Failed(SafeWriteStatus::WriteFailed, error);
  }
  if (::rename(temp.c_str(), real.c_str()) != 0) {
    error = errno;
    ::unlink(temp.c_str());
    return Failed(SafeWriteStatus::RenameFailed, error);
  }
  SyncFolder(folder);
  return SafeWriteResult{};
}

}  // namespace ts
