// The GIF reader on arbitrary files: the description, a full open and every
// frame forwards, then a few frames out of order. A description and an open
// of the same bytes agree on the frame count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/ErrMon.h"
#include "core/ImgBasic.h"
#include "formats/FF_GIF.h"
#include "fuzz/common/MemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ts::fuzzing::MemFile file;
  const char* name = file.Fill(data, size);
  ts::QffInfo info;
  ts::FrameCatch("fuzz", [&] { ts::GIFInfo(name, info, true); });
  const bool described = ts::ErrNone();
  ts::ErrResetAll();
  ts::Qimg img;
  ts::QGIFFile f;
  ts::FrameCatch("fuzz", [&] { ts::GIFOpen(f, name, false); });
  // a screen of up to 1 GiB is allocated as the file says: keep the runs fast
  if (ts::ErrNone() && int64_t(f.width) * f.height <= (int64_t(1) << 22)) {
    ts::FrameCatch("fuzz", [&] { ts::GIFLoadFirst(name, img); });
    ts::ErrResetAll();
    if (described && info.pic.frames != f.frames) std::abort();
    const int32_t frames = f.frames < 64 ? f.frames : 64;
    for (int32_t n = 1; n <= frames; ++n) {
      ts::FrameCatch("fuzz", [&] { ts::GIFLoad(f, img, n, 1); });
      ts::ErrResetAll();
    }
    for (int32_t n : {frames / 2, 1, frames, frames - 1}) {
      ts::FrameCatch("fuzz", [&] {
        ts::GIFSetPos(f, n);
        ts::GIFLoad(f, img, n + 1 <= frames ? n + 1 : n, 1);
      });
      ts::ErrResetAll();
    }
  }
  ts::ErrResetAll();
  ts::FrameCatch("fuzz", [&] { ts::GIFClose(f); });
  ts::ErrResetAll();
  if (ts::ImgIsAlloc(img)) ts::ImgFree(img);
  return 0;
}
