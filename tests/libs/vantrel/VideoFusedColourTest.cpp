// The colour conversion inside the fused chroma-filter and conversion rows of
// every vector set, over every Y, Cb, Cr combination: flat chroma rows (which
// both horizontal filters keep as they are) under a luma row holding every Y
// at even and at odd pixels, against the scalar row.
#include <gtest/gtest.h>

#include <vector>

#include "video/VideoOutput.h"

using namespace ts::video;

namespace {

struct Set {
  const char* name;
  const OutputKernels* k;
};

std::vector<Set> Sets() {
  std::vector<Set> sets;
  if (Avx2OutputKernels()) sets.push_back({"AVX2", Avx2OutputKernels()});
  if (SseOutputKernels() && SseOutputKernels() != Ssse3OutputKernels())
    sets.push_back({"128-bit VEX", SseOutputKernels()});
  if (Ssse3OutputKernels()) sets.push_back({"SSSE3", Ssse3OutputKernels()});
  return sets;
}

}  // namespace

TEST(VideoFusedColour, EveryCombinationGivesTheScalarBytes) {
  const auto sets = Sets();
  if (sets.empty()) GTEST_SKIP() << "no vector unit for the output kernels on this processor";
  // every Y at an even pixel in the first half and at an odd one in the second
  const int w = 512, w2 = w / 2;
  std::vector<uint8_t> y(w);
  for (int x = 0; x < w; ++x) y[size_t(x)] = uint8_t(x < 256 ? x : x - 255);
  std::vector<uint8_t> cb(w2), cr(w2), tmp(UpConvertTmpBytes(w2));
  std::vector<uint8_t> want(size_t(3 * w)), got(size_t(3 * w));
  for (int m : {1, 2, 4, 7}) {
    const int32_t* row = MatrixRow(m);
    for (int b = 0; b < 256; ++b)
      for (int c = 0; c < 256; ++c) {
        std::fill(cb.begin(), cb.end(), uint8_t(b));
        std::fill(cr.begin(), cr.end(), uint8_t(c));
        const bool mpeg2 = ((b ^ c) & 1) != 0;  // both sitings over the combinations
        ScalarOutputKernels().upConvertRow(y.data(), cb.data(), cr.data(), w2, w, mpeg2, row, tmp.data(), want.data());
        for (const Set& set : sets) {
          set.k->upConvertRow(y.data(), cb.data(), cr.data(), w2, w, mpeg2, row, tmp.data(), got.data());
          ASSERT_EQ(got, want) << set.name << ", matrix " << m << ", Cb " << b << ", Cr " << c;
        }
      }
  }
}
