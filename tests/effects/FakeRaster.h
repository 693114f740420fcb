// A text rasteriser for tests: every character is a box, advance = cell height div 2, letters from
// a quarter of the cell down to its last-but-one row, one pixel of space left and right.
#pragma once

#include <string>
#include <string_view>

#include "effects/textgen.h"

namespace ts::testing {

class BoxRasterizer final : public ts::TextRasterizer {
 public:
  void Measure(const QTextFont& font, std::string_view line, int32_t& cx, int32_t& cy) override {
    lastFont = font;
    cx = Chars(line) * Advance(font);
    cy = font.height;
  }
  int32_t Draw(const QTextFont& font, std::string_view line, int32_t width, int32_t height, int32_t stride,
               uint8_t* bits) override {
    lastFont = font;
    ++draws;
    if (bitsPerPixel != 1) return bitsPerPixel;
    const int32_t adv = Advance(font), n = Chars(line);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t y = font.height / 4; y < font.height - 1 && y < height; ++y)
        for (int32_t x = i * adv + 1; x < (i + 1) * adv - 1 && x < width; ++x)
          bits[y * stride + (x >> 3)] |= uint8_t(0x80 >> (x & 7));
    return 1;
  }
  static int32_t Advance(const QTextFont& font) { return font.height / 2; }
  static int32_t Chars(std::string_view s) {
    int32_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
  }
  QTextFont lastFont;
  int32_t bitsPerPixel = 1;
  int32_t draws = 0;
};

}  // namespace ts::testing
