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

struct Place {
  std::string real, folder;
  int mode = kUmaskMode;
};

// Where the new file goes and the mode it gets; fails for targets that are no file.
SafeWriteResult Locate(const std::string& target, int newMode, Place& place) {
  if (target.empty()) return Failed(SafeWriteStatus::NotAFile, ENOENT);
  if (!ResolveTarget(target, place.real)) return Failed(SafeWriteStatus::NotAFile, errno);
  place.mode = newMode;
  struct stat st {};
  if (::stat(place.real.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return Failed(SafeWriteStatus::NotAFile, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    // set-id bits are not carried over, as a write into the file would drop them
    place.mode = int(st.st_mode & 0777);
  }
  const size_t slash = place.real.find_last_of('/');
  place.folder = slash == std::string::npos ? std::string() : place.real.substr(0, slash + 1);
  if (slash + 1 == place.real.size()) return Failed(SafeWriteStatus::NotAFile, EISDIR);
  return SafeWriteResult{};
}

// A new temp file beside the target, open for writing with the target's mode.
SafeWriteResult CreateTemp(const Place& place, std::string& temp, int& fd) {
  const size_t slash = place.real.find_last_of('/');
  const std::string base = slash == std::string::npos ? place.real : place.real.substr(slash + 1);
  fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = TempName(place.folder, base, attempt);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, place.mode < 0 ? 0666 : 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Failed(SafeWriteStatus::NoTemp, errno);
  if (place.mode >= 0 && ::fchmod(fd, mode_t(place.mode)) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    fd = -1;
    return Failed(SafeWriteStatus::NoTemp, error);
  }
  return SafeWriteResult{};
}

SafeWriteResult Rename(const std::string& temp, const Place& place) {
  if (::rename(temp.c_str(), place.real.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return Failed(SafeWriteStatus::RenameFailed, error);
  }
  SyncFolder(place.folder);
  return SafeWriteResult{};
}

}  // namespace

SafeWriteResult SafeWrite(const std::string& target, const void* data, size_t size, int newMode) {
  Place place;
  if (SafeWriteResult r = Locate(target, newMode, place); !r.Ok()) return r;
  std::string temp;
  int fd = -1;
  if (SafeWriteResult r = CreateTemp(place, temp, fd); !r.Ok()) return r;

  bool ok = WriteAll(fd, static_cast<const uint8_t*>(data), size) && ::fsync(fd) == 0;
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return Failed(SafeWriteStatus::WriteFailed, error);
  }
  return Rename(temp, place);
}

SafeWriteResult SafeTempBeside(const std::string& target, std::string& temp, int newMode) {
  temp.clear();
  Place place;
  if (SafeWriteResult r = Locate(target, newMode, place); !r.Ok()) return r;
  const size_t slash = place.real.find_last_of('/');
  const std::string base = slash == std::string::npos ? place.real : place.real.substr(slash + 1);
  // a private folder holding a file of the target's own name: writers that
  // take something from the name (an XPM array name) see the real one
  std::string folder;
  int made = -1;
  for (int attempt = 0; attempt < 16 && made != 0; ++attempt) {
    folder = TempName(place.folder, base, attempt);
    made = ::mkdir(folder.c_str(), 0700);
    if (made != 0 && errno != EEXIST) break;
  }
  if (made != 0) return Failed(SafeWriteStatus::NoTemp, errno);
  const std::string file = folder + "/" + base;
  const int fd =
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, place.mode < 0 ? 0666 : 0600);
  bool ok = fd >= 0 && (place.mode < 0 || ::fchmod(fd, mode_t(place.mode)) == 0);
  int error = ok ? 0 : errno;
  if (fd >= 0 && ::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(file.c_str());
    ::rmdir(folder.c_str());
    return Failed(SafeWriteStatus::NoTemp, error);
  }
  temp = file;
  return SafeWriteResult{};
}

SafeWriteResult SafeTempCommit(const std::string& temp, const std::string& target) {
  Place place;
  if (SafeWriteResult r = Locate(target, kUmaskMode, place); !r.Ok()) {
    SafeTempDiscard(temp);
    return r;
  }
  // the writer has closed it; what it wrote must be on the disk before the rename
  const int fd = ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  bool ok = fd >= 0 && ::fsync(fd) == 0;
  const int error = ok ? 0 : errno;
  if (fd >= 0) ::close(fd);
  if (!ok) {
    SafeTempDiscard(temp);
    return Failed(SafeWriteStatus::WriteFailed, error);
  }
  SafeWriteResult r = Rename(temp, place);
  ::rmdir(temp.substr(0, temp.find_last_of('/')).c_str());
  return r;
}

void SafeTempDiscard(const std::string& temp) {
  if (temp.empty()) return;
  ::unlink(temp.c_str());
  const size_t slash = temp.find_last_of('/');
  if (slash != std::string::npos) ::rmdir(temp.substr(0, slash).c_str());
}

}  // namespace ts
