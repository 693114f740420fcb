// The zoom window's normal bounds: multiples of 4, the work area's limits
// and the scroll-bar allowance.
#include "app/wZoomRules.h"

#include <gtest/gtest.h>

namespace ts {
namespace {

TEST(ZoomRules, NormalBounds) {
  struct Case {
    int32_t width, height, workWidth, workHeight, ppi, frameWidth, frameHeight;
    int32_t clientWidth, clientHeight, allowance;
  } cases[] = {
      {641, 480, 1920, 1050, 96, 0, 0, 644, 480, 0},     // 644 is not below 641: no allowance
      {640, 481, 1920, 1050, 96, 0, 0, 640, 484, 0},     //
      {2000, 300, 1920, 1050, 96, 0, 0, 1920, 316, 16},  // wider than the work area
      {2000, 300, 1920, 1050, 96, 10, 30, 1910, 316, 16},
      {2000, 300, 1920, 1050, 120, 0, 0, 1920, 320, 20},
      {2000, 300, 1920, 1050, 144, 0, 0, 1920, 324, 24},
      {2000, 301, 1920, 1050, 100, 0, 0, 1920, 320, 16},  // 100 x 16 div 96 = 16
      {800, 3000, 1920, 1050, 96, 0, 40, 800, 1010, 0},   // taller: the height is cut, no allowance
      {1, 1, 1920, 1050, 96, 0, 0, 4, 4, 0},
  };
  for (const Case& c : cases) {
    const QZoomBounds b =
        ZoomNormalBounds(c.width, c.height, 5, 7, c.workWidth, c.workHeight, c.ppi, c.frameWidth, c.frameHeight);
    EXPECT_EQ(b.left, 5);
    EXPECT_EQ(b.top, 7);
    EXPECT_EQ(b.clientWidth, c.clientWidth) << c.width << "x" << c.height;
    EXPECT_EQ(b.clientHeight, c.clientHeight) << c.width << "x" << c.height;
    EXPECT_EQ(b.allowance, c.allowance) << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace ts
