// Feeds arbitrary streams to a HAV picture decoder.
// Input: bpp selector, width (2 bytes), rows, then the coded data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/FF_HAV.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  int bpp = data[0] % 3 + 1;
  int width = ((data[1] | data[2] << 8) % 2048) + 1;
  int rows = data[3] % 64 + 1;
  std::vector<uint8_t> dst(size_t(width) * bpp * rows, 0x77);
  // an exact-size copy, so reading past the data is caught
  std::vector<uint8_t> coded(data + 4, data + size);
#ifdef HAV_FUZZ_FAST
  ts::HVDecodeFast(coded.data(), coded.size(), dst.data(), width, rows, bpp);
#else
  ts::HVDecodeBest(coded.data(), coded.size(), dst.data(), width, rows, bpp);
#endif
  return 0;
}
