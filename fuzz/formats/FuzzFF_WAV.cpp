// The WAV reader over arbitrary file contents: information, open, reads in
// order, by seeking (forward, back and past the end) and on from there.
// Nothing may crash, leak a block or leave a file open.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/Basic.h"
#include "core/ErrMon.h"
#include "core/Memory.h"
#include "core/SndBasic.h"
#include "formats/FF_WAV.h"
#include "fuzz/common/MemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ts::fuzzing::MemFile file;
  const char* name = file.Fill(data, size);
  ts::QffInfo info;
  ts::FrameCatch("fuzz", [&] { ts::WAVInfo(name, info); });
  ts::ErrResetAll();
  {
    ts::QWAVFile f;
    ts::FrameCatch("fuzz", [&] { ts::WAVOpen(f, name); });
    const bool opened = ts::ErrNone();
    ts::ErrResetAll();
    if (opened && f.usable) {
      ts::Qsnd snd;
      const int32_t total = int32_t(f.sl.totalFrames > 1 << 30 ? 1 << 30 : f.sl.totalFrames);
      struct Read {
        int32_t first, flags, count;
      };
      const Read reads[] = {{0, 1, 1000}, {1000, 1, 5000},      {total / 2, 0, 3000}, {total / 2 + 3000, 1, 100},
                            {7, 0, 1},    {total + 10, 0, 500}, {0, 0, 20000}};
      for (const Read& r : reads) {
        ts::FrameCatch("fuzz", [&] { ts::WAVLoad(f, snd, r.first, r.flags, r.count); });
        ts::ErrResetAll();
      }
      ts::SndFree(snd);
    }
    ts::FrameCatch("fuzz", [&] { ts::WAVClose(f); });
    ts::ErrResetAll();
  }
  if (ts::MemHandleCount() != 0 || ts::FOpenCount() != 0) std::abort();
  return 0;
}
