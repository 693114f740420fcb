// The AVI module's read path on arbitrary files, through our reader and the
// alternative decoder: the description, frames forwards and back, sound from
// the start and from a later sample frame.
#include <cstddef>
#include <cstdint>

#include "core/ErrMon.h"
#include "core/ImgBasic.h"
#include "core/SndBasic.h"
#include "formats/FF_AVI.h"
#include "fuzz/common/MemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ts::fuzzing::MemFile file;
  const char* name = file.Fill(data, size);
  ts::QffInfo info;
  ts::FrameCatch("fuzz", [&] { ts::AviInfo(name, info); });
  ts::ErrResetAll();
  ts::Qimg img;
  ts::QAVIFile f;
  ts::FrameCatch("fuzz", [&] { ts::AviOpen(f, name); });
  if (ts::ErrNone()) {
    const int32_t frames = f.frameCount < 16 ? f.frameCount : 16;
    for (int32_t n = 1; n <= frames; ++n) {
      ts::FrameCatch("fuzz", [&] { ts::AviImgLoad(f, img, n, 0); });
      ts::ErrResetAll();
    }
    ts::FrameCatch("fuzz", [&] { ts::AviImgLoad(f, img, 1, 0); });
    ts::ErrResetAll();
    for (int32_t first : {0, 1000, 0}) {
      ts::Qsnd snd;
      ts::FrameCatch("fuzz", [&] { ts::AviSndLoad(f, snd, first, 1, 5000); });
      ts::ErrResetAll();
      ts::SndFree(snd);
    }
  }
  ts::ErrResetAll();
  ts::FrameCatch("fuzz", [&] { ts::AviClose(f); });
  ts::ErrResetAll();
  if (ts::ImgIsAlloc(img)) ts::ImgFree(img);
  return 0;
}
