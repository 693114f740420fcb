// The Ogg module's read and seek path over arbitrary file contents:
// information, open, reads in order, after seeks and on from there.
// Nothing may crash or leak a block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/ErrMon.h"
#include "core/Memory.h"
#include "core/SndBasic.h"
#include "formats/FF_OGG.h"
#include "fuzz/common/MemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ts::fuzzing::MemFile file;
  const char* name = file.Fill(data, size);
  ts::QffInfo info;
  ts::FrameCatch("fuzz", [&] { ts::OggInfo(name, info); });
  ts::ErrResetAll();
  {
    ts::QOggFile f;
    ts::FrameCatch("fuzz", [&] { ts::OggOpen(f, name); });
    const bool opened = ts::ErrNone();
    ts::ErrResetAll();
    if (opened) {
      ts::Qsnd snd;
      const int32_t total = f.totalFrames;
      struct Read {
        int32_t first, flags, count;
      };
      const Read reads[] = {{0, 1, 2000}, {2000, 1, 3000},     {total / 2, 0, 1000},
                            {1, 0, 500},  {total + 7, 0, 100}, {total - 1, 0, 4096}};
      for (const Read& r : reads) {
        ts::FrameCatch("fuzz", [&] { ts::OggLoad(f, snd, r.first, r.flags, r.count); });
        ts::ErrResetAll();
      }
      ts::SndFree(snd);
    }
    ts::FrameCatch("fuzz", [&] { ts::OggClose(f); });
    ts::ErrResetAll();
  }
  if (ts::MemHandleCount() != 0) std::abort();
  return 0;
}
