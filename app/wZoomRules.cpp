/*
 * Fits the zoom window's client area to the picture, width first, because the width decides
 * whether the height needs scroll bar room.
 */
#include "app/wZoomRules.h"

#include <algorithm>

#include "core/Helpers.h"

namespace ts {

QZoomBounds ZoomNormalBounds(int32_t pictureWidth, int32_t pictureHeight, int32_t workLeft, int32_t workTop,
                             int32_t workWidth, int32_t workHeight, int32_t pixelsPerInch, int32_t frameWidth,
                             int32_t frameHeight) {
  QZoomBounds b;
  b.left = workLeft;
  b.top = workTop;
  b.clientWidth = std::max(1, std::min(DivHigher(pictureWidth, 4), workWidth - frameWidth));
  // Gives 16 at 96 pixels per inch and 20 at 120.
  if (b.clientWidth < pictureWidth) b.allowance = DivHigher(pixelsPerInch * 16 / 96, 4);
  b.clientHeight = std::max(1, std::min(DivHigher(pictureHeight + b.allowance, 4), workHeight - frameHeight));
  return b;
}

}  // namespace ts
