// One line of text as a small palette picture (a sprite), with drop shadow or border, and its
// placement into a picture. Glyphs come from a rasteriser behind an interface: Qt by default, a
// fake in tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/ImgBasic.h"

namespace ts {

// The working record of one text placement.
struct QTextRender {
  std::string fontName;  // ShortString[64]
  int32_t height = 0;    // character cell height in pixels
  int32_t style = 0;     // 1 bold, 2 italic, 4 underline, 8 strikeout
  int32_t charset = 0;
  int32_t shadowX = 0, shadowY = 0;
  int32_t effect = 0;  // 0 none, 1 drop shadow, 2 border
  int32_t backIndex = 2, textIndex = 0, shadowIndex = 1;
  int32_t backColor = 0, textColor = 0, shadowColor = 0;  // red in the low byte
  int32_t transparent = -1;                               // -1: the background is not drawn
  int32_t spriteWidth = 0, spriteHeight = 0;              // outputs
  int32_t extentX = 0, extentY = 0;
};

// What the rasteriser is asked to draw with.
struct QTextFont {
  std::string faceName;
  int32_t height = 0;  // cell height
  int32_t weight = 400;
  bool italic = false, underline = false, strikeOut = false;
  int32_t charset = 0;  // kept, not used for drawing: the text is UTF-8
};

class TextRasterizer {
 public:
  virtual ~TextRasterizer() = default;
  // Extent of the line: advance x cell height. Both 0 when nothing can be drawn.
  virtual void Measure(const QTextFont& font, std::string_view line, int32_t& cx, int32_t& cy) = 0;
  // Draws the line with its cell's top-left at (0, 0) into a one-bit bitmap of width x height
  // (rows of `stride` bytes, leftmost pixel in the top bit, set = letter), which comes cleared.
  // Returns the bits per pixel of the drawing surface; anything but 1 means nothing was drawn.
  virtual int32_t Draw(const QTextFont& font, std::string_view line, int32_t width, int32_t height, int32_t stride,
                       uint8_t* bits) = 0;
};

// The rasteriser in use; null puts back the Qt one. Not owned.
void TextSetRasterizer(TextRasterizer* rasterizer);
TextRasterizer& TextGetRasterizer();
// The Qt rasteriser (needs a QGuiApplication; without one it draws nothing).
TextRasterizer& TextQtRasterizer();

void Text_Write(Qimg& picture, const std::string& line, int32_t x, int32_t y, QTextRender& render);
void Text_MakeImage(Qimg& sprite, const std::string& line, QTextRender& render);
void Text_MakeSprite(Qimg& sprite, const std::string& line, QTextRender& render);
void CreateTextImg(Qimg& sprite, int32_t width, int32_t height, QTextRender& render, const uint8_t* bits,
                   int32_t bitsPerPixel);
// Palette entries back, text and shadow index := their colours.
void TextSetPalette(Qimg& sprite, const QTextRender& render);
void CharsetName(int32_t charset, std::string& name);

}  // namespace ts
