#include "formats/SafeSave.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstdio>

#include "core/Basic.h"
#include "core/ErrMon.h"

namespace ts {

std::string SafeTempBeside(const std::string& target) {
  size_t slash = target.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  for (int attempt = 0; attempt < 16; ++attempt) {
    uint32_t r = 0;
    if (getrandom(&r, sizeof r, 0) != sizeof r) r = uint32_t(::getpid()) * 2654435761u + attempt;
    char tag[16];
    std::snprintf(tag, sizeof tag, "%08x", r);
    std::string temp = folder + "." + base + ".ts" + tag + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return temp;
    }
    if (errno != EEXIST) break;
  }
  FSetLastName(target);
  ErrSet(6, 2, __LINE__);
  return std::string();
}

void SafeCommit(const std::string& temp, const std::string& target) {
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    ::unlink(temp.c_str());
    ErrSet(6, 10, __LINE__);
  }
}

void SafeAbandon(const std::string& temp) {
  if (!temp.empty()) ::unlink(temp.c_str());
}

void SafeSaveBytes(const std::string& target, const uint8_t* data, size_t size) {
  Frame("SafeSave.SafeSaveBytes", [&] {
    std::string temp = SafeTempBeside(target);
    ErrSetCleanup([temp] { SafeAbandon(temp); });
    int32_t id = NOT_FOUND;
    FOpen(id, temp, F_CREATE | F_WRITEONLY);
    if (size > 0) FWrite(id, data, int64_t(size));
    FClose(id);
    if (!WarnNone()) ErrSet(6, 4, __LINE__);  // a failed close lost data
    SafeCommit(temp, target);
  });
}

}  // namespace ts
