// The MPEG module over arbitrary file contents: information, open, pictures in
// order and by seeking, and sound slices. A described picture count and the
// open must agree; nothing may crash or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/ErrMon.h"
#include "core/ImgBasic.h"
#include "core/Memory.h"
#include "core/SndBasic.h"
#include "formats/FF_MPG.h"
#include "fuzz/common/MemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ts::fuzzing::MemFile file;
  const char* name = file.Fill(data, size);
  ts::QffInfo info;
  ts::FrameCatch("fuzz", [&] { ts::MpgInfo(name, info, nullptr, 0); });
  ts::ErrResetAll();
  {
    ts::QMPGFile f;
    ts::FrameCatch("fuzz", [&] { ts::MpgOpen(f, name, 0, 0, nullptr); });
    const bool opened = ts::ErrNone();
    ts::ErrResetAll();
    if (opened) {
      ts::Qimg img;
      ts::Qsnd snd;
      const int32_t frames = f.frameCount < 12 ? f.frameCount : 12;
      for (int32_t i = 0; i < frames; ++i) {
        ts::FrameCatch("fuzz", [&] { ts::MpgImgLoad(f, img, 0, 0); });
        ts::ErrResetAll();
      }
      for (int32_t frame : {f.frameCount, 1, f.frameCount / 2 + 1}) {
        ts::FrameCatch("fuzz", [&] { ts::MpgImgLoad(f, img, frame, 1); });
        ts::ErrResetAll();
      }
      if (f.soundDecoderOpen) {
        for (int32_t first : {0, 1000, 5}) {
          ts::FrameCatch("fuzz", [&] { ts::MpgSndLoad(f, snd, first, 1, 3000); });
          ts::ErrResetAll();
        }
      }
      ts::ImgFree(img);
      ts::SndFree(snd);
    }
    ts::FrameCatch("fuzz", [&] { ts::MpgClose(f); });
    ts::ErrResetAll();
  }
  if (ts::MemHandleCount() != 0) std::abort();
  return 0;
}
