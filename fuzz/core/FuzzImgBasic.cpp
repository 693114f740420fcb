// Feeds arbitrary bytes to the picture readers: packed DIBs, built-in picture
// blobs and the stored picture record. The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/ByteIO.h"
#include "core/ErrMon.h"
#include "core/ImgBasic.h"
#include "core/Memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ts;
  if (size < 1) return 0;
  // an exact-size copy, so reading past the input is caught
  std::vector<uint8_t> in(data + 1, data + size);
  Qimg img, wide;
  FrameCatch("Fuzz.Image", [&] {
    switch (data[0] % 3) {
      case 0:
        DibToQimg(img, in.data(), in.size());
        // whatever was accepted must convert and scale
        ImgConvBpp(img, wide, 24);
        ImgResample(img, wide, 7, 5);
        break;
      case 1: {
        int32_t w = 0, h = 0, bits = 0;
        // built-in blobs are ours; keep the harness away from giant pictures
        if (!ImgFromFnSize(in.data(), in.size(), w, h, bits)) return;
        int64_t bytes = ImgBytes(w, h, bits);
        if (bytes > (int64_t(1) << 24)) return;
        ImgFromFn(in.data(), in.size(), img);
        ImgConvBpp(img, wide, 16);
        break;
      }
      default: {
        ByteReader r(in.data(), in.size());
        if (QimgLoad(r, img)) {
          // a loaded record owns no pixels: the routines must refuse, not read
          ImgCopy(img, wide);
        }
        img = Qimg{};
        break;
      }
    }
  });
  ImgFree(img);
  ImgFree(wide);
  ErrResetAll();
  MemFreeAbove(0);
  return 0;
}
