// Helpers for the picture tests: building small pictures, running a routine
// under a catching scope, and writing/reading files for the outside tools.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/ErrMon.h"
#include "core/ImgBasic.h"
#include "core/Memory.h"
#include "tests/common/Caught.h"
#include "tests/common/CleanState.h"
#include "tests/common/Pnm.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {

inline std::pair<int32_t, int32_t> NoError() { return {0, 0}; }

// A picture of w x h at `bits`, pixel bytes from fill(x, y, bytes).
template <class Fill>
void MakeImg(Qimg& img, int32_t w, int32_t h, int32_t bits, Fill fill) {
  ASSERT_EQ(_imgalloc_(img, w, h, bits, __LINE__, "Test.MakeImg.img"), 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) fill(x, y, img.data + (int64_t(y) * w + x) * img.bytesPP);
}

inline const uint8_t* Px(const Qimg& img, int32_t x, int32_t y) {
  return img.data + (int64_t(y) * img.width + x) * img.bytesPP;
}

inline uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// The shared clean state; the colour tables some routines build are released
// before it looks for blocks left behind.
class ImgTest : public testing::CleanState {
 protected:
  void TearDown() override {
    ImgColorsDone();
    testing::CleanState::TearDown();
  }
  // Standard output of an outside tool; fails the test when the tool is
  // missing or fails.
  static std::string Run(const std::string& words) {
    const testing::ToolResult r = testing::RunTool(testing::SplitArgs(words), nullptr, testing::ToolStderr::kDiscard);
    EXPECT_EQ(r.status, 0) << "command failed (is the tool installed?): " << words;
    return r.out;
  }
};

// A PPM as written by `convert ... ppm:-`.
struct Ppm {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  bool ok = false;
};

inline Ppm ParsePpm(const std::string& s) {
  Ppm p;
  ts::testing::RgbPicture pic;
  if (!ts::testing::ParsePnm(s, pic)) return p;
  p.w = pic.width;
  p.h = pic.height;
  p.rgb = std::move(pic.rgb);
  p.ok = true;
  return p;
}

// A minimal BMP writer for the cross-checks: 15-bit pictures as 16-bit BI_RGB,
// 16-bit pictures as BI_BITFIELDS 5-6-5, 24/32 as they are; rows bottom-up and
// padded to 4 bytes.
inline std::vector<uint8_t> BmpBytes(const Qimg& img) {
  const bool fields = img.bitsPP == 16;
  const uint32_t bitCount = uint32_t(img.bytesPP * 8);
  const uint32_t stride = (uint32_t(img.width) * bitCount + 31) / 32 * 4;
  const uint32_t headerBytes = 14 + 40 + (fields ? 12 : 0) + (img.bitsPP == 8 ? 1024 : 0);
  const uint32_t total = headerBytes + stride * uint32_t(img.height);
  std::vector<uint8_t> out;
  auto u16 = [&](uint32_t v) { out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8)); };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  out.push_back('B'), out.push_back('M');
  u32(total), u32(0), u32(headerBytes);
  u32(40), u32(uint32_t(img.width)), u32(uint32_t(img.height)), u16(1), u16(bitCount);
  u32(fields ? 3 : 0), u32(stride * uint32_t(img.height)), u32(2835), u32(2835);
  u32(img.bitsPP == 8 ? 256 : 0), u32(0);
  if (fields) u32(0xF800), u32(0x07E0), u32(0x001F);
  if (img.bitsPP == 8)
    for (int i = 0; i < 256; ++i)
      out.push_back(img.palette[3 * i]), out.push_back(img.palette[3 * i + 1]), out.push_back(img.palette[3 * i + 2]),
          out.push_back(0);
  for (int32_t y = img.height - 1; y >= 0; --y) {
    const uint8_t* row = img.data + int64_t(y) * img.width * img.bytesPP;
    out.insert(out.end(), row, row + int64_t(img.width) * img.bytesPP);
    out.resize(out.size() + (stride - uint32_t(img.width * img.bytesPP)), 0);
  }
  return out;
}

}  // namespace ts::testing
