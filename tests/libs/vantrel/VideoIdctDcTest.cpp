// The transform of blocks holding their first coefficient alone (with the
// mismatch control's 1 as the last or without) against the scalar transform
// and placing, for every 16-bit first coefficient on every vector path.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "video/VideoIdct.h"

using namespace ts::video;

namespace {

using PlaceFn = void (*)(int16_t*, uint8_t*, ptrdiff_t);

struct DcPath {
  const char* name;
  PlaceFn add, put;
};

std::vector<DcPath> DcPaths() {
  std::vector<DcPath> p = {{"chosen", idct_add_8x8_dc, idct_put_8x8_dc}};
  static const char* const names[] = {"vector path 0", "vector path 1", "vector path 2", "vector path 3"};
  for (size_t k = 0; k < idct_place_paths().size() && k < 4; ++k)
    p.push_back({names[k], idct_place_paths()[k].addDc, idct_place_paths()[k].putDc});
  return p;
}

}  // namespace

// Each value of the first coefficient (the decoders' -2048..2047 and the
// hostile rest, where the first pass wraps at 16 bits), with the last at 0
// and 1, added to and put into a picture area whose samples around the
// block must stay as they are; the block comes back all zero.
TEST(VideoIdct, FirstCoefficientPathGivesTheScalarSamples) {
  constexpr int kStride = 24;  // the block at column 8 of a 24 x 10 area
  std::mt19937 rng(1183);
  uint8_t areas[4][10 * kStride];
  for (int a = 0; a < 4; ++a)
    for (uint8_t& v : areas[a]) v = a == 0 ? 0 : (a == 1 ? 255 : (a == 2 ? 128 : uint8_t(rng())));
  const std::vector<DcPath> paths = DcPaths();
  for (int dc = -32768; dc <= 32767; ++dc) {
    const uint8_t* area = areas[(dc & 0x7FFF) % 4];
    for (int last : {0, 1}) {
      alignas(16) int16_t coef[64] = {};
      coef[0] = int16_t(dc);
      coef[63] = int16_t(last);
      for (bool add : {true, false}) {
        alignas(16) int16_t b[64];
        std::memcpy(b, coef, sizeof b);
        uint8_t want[10 * kStride];
        std::memcpy(want, area, sizeof want);
        (add ? idct_add_8x8_scalar : idct_put_8x8_scalar)(b, want + kStride + 8, kStride);
        for (const DcPath& path : paths) {
          alignas(16) int16_t a[64];
          std::memcpy(a, coef, sizeof a);
          uint8_t got[10 * kStride];
          std::memcpy(got, area, sizeof got);
          (add ? path.add : path.put)(a, got + kStride + 8, kStride);
          ASSERT_EQ(0, std::memcmp(got, want, sizeof got))
              << path.name << ", first " << dc << ", last " << last << (add ? ", added" : ", put");
          for (int i = 0; i < 64; ++i) ASSERT_EQ(a[i], 0) << path.name << ", first " << dc << ", coefficient " << i;
        }
      }
    }
  }
}
