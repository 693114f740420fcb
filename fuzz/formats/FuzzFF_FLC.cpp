// The FLIC reader on arbitrary files: the description, every frame forwards,
// skipping, rewinding and an earlier frame again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/ErrMon.h"
#include "core/ImgBasic.h"
#include "formats/FF_FLC.h"
#include "fuzz/common/MemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ts::fuzzing::MemFile file;
  const char* name = file.Fill(data, size);
  ts::QffInfo info;
  ts::FrameCatch("fuzz", [&] { ts::FLCInfo(name, info); });
  ts::ErrResetAll();
  ts::Qimg img;
  ts::QFLCFile f;
  ts::FrameCatch("fuzz", [&] { ts::FLCOpen(f, name); });
  // a picture of up to 1 GiB is allocated as the header says: keep the runs fast
  if (ts::ErrNone() && int64_t(f.header.width) * f.header.height <= (int64_t(1) << 22)) {
    const int32_t frames = f.header.frames < 64 ? f.header.frames : 64;
    for (int32_t n = 1; n <= frames; ++n) {
      ts::FrameCatch("fuzz", [&] { ts::FLCLoad(f, img, n, 1); });
      ts::ErrResetAll();
    }
    ts::FrameCatch("fuzz", [&] {
      ts::FLCRewind(f);
      ts::FLCLoadNext(f, img, true);
      ts::FLCLoad(f, img, 2, 1);
      ts::FLCLoad(f, img, 1, 1);
    });
  }
  ts::ErrResetAll();
  ts::FrameCatch("fuzz", [&] { ts::FLCClose(f); });
  ts::ErrResetAll();
  if (ts::ImgIsAlloc(img)) ts::ImgFree(img);
  return 0;
}
