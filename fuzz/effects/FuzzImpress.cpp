// Reads an effect record and its parameter block from arbitrary bytes, then runs that effect with
// that block on a small picture whose depth and size come from the input too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/ByteIO.h"
#include "core/ErrMon.h"
#include "core/ImgBasic.h"
#include "core/Memory.h"
#include "effects/Impress.h"
#include "tests/effects/FakeRaster.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ts;
  static ts::testing::BoxRasterizer raster;  // Qt's font machinery is not what is fuzzed here
  TextSetRasterizer(&raster);
  if (size < 3) return 0;
  const int32_t bits[] = {8, 15, 16, 24, 32};
  const int32_t depth = bits[data[0] % 5];
  const int32_t w = 1 + data[1] % 24, h = 1 + data[2] % 24;
  // an exact-size copy, so reading past the input is caught
  std::vector<uint8_t> in(data + 3, data + size);
  ByteReader r(in.data(), in.size());
  QFunData rec;
  QFunParams* params = new QFunParams;
  const bool haveRec = FunDataLoad(r, rec);
  const bool haveParams = FunParamsLoad(r, *params);
  if (haveParams) {
    // what was accepted must store again at its fixed size
    std::vector<uint8_t> out;
    ByteWriter bw(out);
    FunParamsStore(bw, *params);
    if (out.size() != kFunParamsSize) __builtin_trap();
  }
  // the first frame of a run starts without history (Motion Blur)
  const int32_t id = haveRec ? rec.id : int32_t(data[0]) - 100;
  // Add Text draws every line: keep the box count of the fake small
  if (id == 34 && params->textSettings.fontHeight > 64) params->textSettings.fontHeight = 64;
  for (int frame = 0; frame < 2; ++frame) {
    Qimg src, dst;
    FrameCatch("Fuzz.Effects", [&] {
      _imgalloc_(src, w, h, depth, __LINE__, "Fuzz.src");
      for (int32_t i = 0; i < src.size; ++i) src.data[i] = uint8_t(i * 37 + frame);
      Qimg* result = nullptr;
      FnRun(id, src, dst, result, params);
      if (result != &src && result != &dst) __builtin_trap();
    });
    ImgFree(src);
    ImgFree(dst);
    ErrResetAll();
  }
  FnDone(id, params);
  FnFree(params);
  MemFreeAbove(0);
  return 0;
}
