// Drives one still-picture module (FUZZ_FORMAT: its format id) through the
// dispatch with arbitrary file contents: the information routine and the
// loader. A file that loads must be described, at the size it loaded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/ErrMon.h"
#include "core/ImgBasic.h"
#include "core/Memory.h"
#include "formats/ConForm.h"
#include "formats/ConFormStill.h"
#include "fuzz/common/MemFile.h"

// A few bytes may describe a picture of gigabytes (a progressive JPEG, say)
// that loads where memory allows; larger ones than this are described but
// not loaded, within the fuzzer's memory limit.
constexpr int64_t kMostPixels = int64_t(1) << 26;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ts::fuzzing::MemFile file;
  const char* name = file.Fill(data, size);
  const int32_t blocks = ts::MemHandleCount();
  ts::QffInfo info;
  ts::FrameCatch("fuzz", [&] { ts::FFInfo(name, FUZZ_FORMAT, info, nullptr, 0); });
  const bool described = ts::ErrNone();
  ts::ErrResetAll();
  if (described && int64_t(info.pic.width) * info.pic.height > kMostPixels) return 0;
  ts::Qimg img;
  ts::FrameCatch("fuzz", [&] { ts::ImgLoad(name, img, FUZZ_FORMAT); });
  const bool loaded = ts::ErrNone();
  ts::ErrResetAll();
  if (loaded && (!described || !info.pic.usable || info.pic.width != img.width || info.pic.height != img.height))
    std::abort();
  if (ts::ImgIsAlloc(img)) ts::ImgFree(img);
  // nothing of a failed load may stay registered
  if (ts::MemHandleCount() != blocks) std::abort();
  return 0;
}
