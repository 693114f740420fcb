// Drawing pictures on screen: a Qimg becomes a QImage (8-bit indexed with its
// palette as colour table, RGB555, RGB16, BGR888, RGB32) drawn with QPainter.
// Every display here is true-colour, so there is no palette to realise.
#pragma once

#include <QImage>
#include <cstdint>

#include "core/ImgBasic.h"

class QPainter;

namespace ts {

struct QImgRect {
  int32_t x = 0, y = 0, w = 0, h = 0;
};

// A copy of the picture's pixels; a null QImage for a record without pixels.
QImage QimgToQImage(const Qimg& img);

bool IsPaletteDevice(const QPainter& dc);
void PalPut(const uint8_t* palette, QPainter& dc);

// Draws the source rectangle (corrected in place to lie inside the picture;
// a width or height below 1 means all of it) at (x, y), stretched to
// destWidth x destHeight unless one of them is 0. mode is the 8-bit mode a
// palette device would use.
void ImgPutEx(const Qimg& img, QImgRect& src, QPainter& dc, int32_t x, int32_t y, int32_t destWidth, int32_t destHeight,
              int32_t mode);
void ImgPut(const Qimg& img, QPainter& dc, int32_t x, int32_t y);

}  // namespace ts
