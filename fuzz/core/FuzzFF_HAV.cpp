// Opens arbitrary bytes as a HAV file and reads everything from it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Core.h"
#include "core/FF_HAV.h"

namespace {

// The input lives in an anonymous in-memory file, opened by name through /proc.
int MemFd() {
  static const int fd = ::memfd_create("hav-fuzz", 0);
  return fd;
}
const std::string& TempName() {
  static const std::string name = "/proc/self/fd/" + std::to_string(MemFd());
  return name;
}

int32_t Le32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Pictures over 16 MB are legal but only slow the search down.
  if (size >= 24 && double(Le32(data + 12)) * Le32(data + 16) * Le32(data + 20) > double(16 << 20)) return 0;
  if (MemFd() < 0 || ::ftruncate(MemFd(), 0) != 0 || ::pwrite(MemFd(), data, size, 0) != ssize_t(size)) return 0;

  ts::QHAVFile f;
  ts::Qimg img;
  ts::Qsnd snd;
  try {
    ts::HAVOpen(f, TempName());
    int32_t frames = std::min(f.header.frames, 40);
    for (int32_t i = 0; i < frames; ++i) ts::HAVImgLoadNext(f, img);
    for (int32_t n = frames; n >= 1; n -= 3) ts::HAVImgLoad(f, img, n, 0);
    uint8_t pal[768];
    ts::HAVGetPal(f, pal, 1, f.header.frames);
    for (int32_t at = 0; at < 400; at += 100) ts::HAVSndLoad(f, snd, at, ts::HAV_SEQUENTIAL, 100);
    ts::HAVSndLoad(f, snd, 150, 0, 30);
  } catch (const ts::EMon&) {
  }
  ts::ErrClear();
  try {
    ts::HAVClose(f);
  } catch (const ts::EMon&) {
  }
  ts::ImgFree(img);
  ts::SndFree(snd);
  ts::ErrResetAll();
  return 0;
}
