// The zoom window's normal bounds, headless: the picture's size rounded up
// to a multiple of 4, kept within the work area, with room for a horizontal
// scroll bar when the picture is wider than the window.
#pragma once

#include <cstdint>

namespace ts {

struct QZoomBounds {
  int32_t left = 0, top = 0;
  int32_t clientWidth = 0, clientHeight = 0;
  int32_t allowance = 0;  // added to the height for the scroll bar
};

// `frameWidth` and `frameHeight`: what the window adds around its client area.
QZoomBounds ZoomNormalBounds(int32_t pictureWidth, int32_t pictureHeight, int32_t workLeft, int32_t workTop,
                             int32_t workWidth, int32_t workHeight, int32_t pixelsPerInch, int32_t frameWidth,
                             int32_t frameHeight);

}  // namespace ts
