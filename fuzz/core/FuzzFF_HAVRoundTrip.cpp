// Codes arbitrary pixels with both HAV coders, key and delta, and checks
// that the decoders give them back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/FF_HAV.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  int bpp = data[0] % 3 + 1;
  int width = data[1] % 200 + 1;
  int rows = data[2] % 40 + 1;
  bool delta = data[3] & 1;
  bool predict = bpp == 3 && (data[3] & 2);
  data += 4;
  size -= 4;
  size_t n = size_t(width) * bpp * rows;
  // the pixels repeat the input; the previous frame is the input shifted by one
  std::vector<uint8_t> src(n), prev(n);
  for (size_t i = 0; i < n; ++i) {
    src[i] = data[i % size];
    prev[i] = data[(i + 1) % size];
  }
  if (predict) {
    std::vector<uint8_t> p(n);
    ts::HVPredict(n / 3, src.data(), p.data());
    src.swap(p);
  }
  std::vector<uint8_t> out(ts::HVCodedBound(n));
  for (int best = 0; best < 2; ++best) {
    size_t m = best ? ts::HVDCBest(src.data(), out.data(), out.size(), prev.data(), width, rows, bpp, delta)
                    : ts::HVDCFast(src.data(), out.data(), out.size(), prev.data(), width, rows, bpp, delta);
    if (m == 0) continue;
    if (m > out.size()) abort();
    std::vector<uint8_t> coded(out.begin(), out.begin() + long(m));
    std::vector<uint8_t> dst = delta ? prev : std::vector<uint8_t>(n, 0x5C);
    bool ok = best ? ts::HVDecodeBest(coded.data(), m, dst.data(), width, rows, bpp)
                   : ts::HVDecodeFast(coded.data(), m, dst.data(), width, rows, bpp);
    if (!ok || dst != src) abort();
  }
  return 0;
}
