// Shared pieces of the effects tests: small pictures, a clean error and memory state per test.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/ImgBasic.h"
#include "core/Memory.h"
#include "effects/Impress.h"
#include "effects/textgen.h"
#include "tests/common/Caught.h"
#include "tests/common/CleanState.h"

namespace ts::testing {

using PixelFill = std::function<void(int32_t x, int32_t y, uint8_t* pixel)>;

// A picture of w x h at bits; 8-bit pictures get a palette with entry i = (i, 255 - i, 3 i).
inline void MakeImg(Qimg& img, int32_t w, int32_t h, int32_t bits, const PixelFill& fill) {
  ASSERT_EQ(_imgalloc_(img, w, h, bits, __LINE__, "Test.MakeImg.img"), 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) fill(x, y, img.data + (int64_t(y) * w + x) * img.bytesPP);
  if (bits == 8)
    for (int i = 0; i < 256; ++i) {
      img.palette[3 * i] = uint8_t(i), img.palette[3 * i + 1] = uint8_t(255 - i);
      img.palette[3 * i + 2] = uint8_t(3 * i);
    }
}

// Deterministic bytes for pictures of any depth.
inline void PatternFill(int32_t x, int32_t y, uint8_t* p, int32_t bytes) {
  for (int32_t b = 0; b < bytes; ++b) p[b] = uint8_t((x * 37 + y * 101 + b * 59 + x * y * 13) & 255);
}

inline const uint8_t* Px(const Qimg& img, int32_t x, int32_t y) {
  return img.data + (int64_t(y) * img.width + x) * img.bytesPP;
}

inline std::vector<uint8_t> Bytes(const Qimg& img) {
  return std::vector<uint8_t>(img.data, img.data + int64_t(img.width) * img.height * img.bytesPP);
}

// The clean state, plus the effect library's own process-wide state: the frame average, the
// dialog table, the rasteriser and the generator's clock.
class EffectsTest : public ts::testing::CleanState {
 protected:
  void SetUp() override {
    CleanState::SetUp();
    ResetEffects();
  }
  void TearDown() override {
    ResetEffects();
    CleanState::TearDown();
  }
  static void ResetEffects() {
    ImgAverageReset();
    FnSetDialogs({});
    TextSetRasterizer(nullptr);
    RandSetClock({});
  }
};

}  // namespace ts::testing
