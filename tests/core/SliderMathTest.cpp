// Slider arithmetic: positions, steps, values and their texts.
#include <gtest/gtest.h>

#include "core/SliderMath.h"

using namespace ts;

namespace {

TEST(SliderMath, PositionsAndSteps) {
  struct C {
    double min, max, small, large;
    int32_t positions, page;
  };
  // Positions are the range divided by the small step, with fractions cut: 10 / 3 gives 3. The
  // range 0 to 0.3 must still give 3, although 0.3 / 0.1 falls just below 3 in binary. An empty
  // range or a step of zero or less gives 0.
  for (C c : {C{0, 10, 0.5, 1, 20, 2}, C{0, 255, 1, 16, 255, 16}, C{0, 1, 0.01, 0.1, 100, 10},
              C{0, 0.3, 0.1, 0.1, 3, 1}, C{0, 10, 3, 3, 3, 1}, C{0, 10, 0, 1, 0, 1}, C{0, 10, 0.00001, 1, 0, 1},
              C{5, 5, 1, 1, 0, 1}, C{0, 1e12, 0.001, 1, kSliderMaxPositions, 1}, C{0, 10, -1, 1, 0, 1}}) {
    int32_t p = SliderPositions(c.min, c.max, c.small);
    EXPECT_EQ(p, c.positions) << c.min << ".." << c.max << " step " << c.small;
    // The page is the large step counted in positions, 20 * 1 / 10 = 2 in the first case, and
    // stays at 1 even when there are no positions.
    EXPECT_EQ(SliderPageStep(p, c.min, c.max, c.large), c.page) << c.min << ".." << c.max;
  }
}

TEST(SliderMath, ValuesAndTexts) {
  EXPECT_EQ(SliderValueAt(7, 20, 0, 10, 1), 3.5);
  EXPECT_EQ(SliderValueAt(2, 3, 0, 10, 0), 6);  // 6.666... cut, not rounded
  // With no positions there is nothing to divide by, so the minimum is returned.
  EXPECT_EQ(SliderValueAt(5, 0, 2, 10, 0), 2);
  EXPECT_EQ(SliderValueAt(99, 20, 0, 10, 1), 10);  // past the end: kept in range
  EXPECT_EQ(SliderText(2.5, 2), "2.50");
  EXPECT_EQ(SliderText(2.999, 2), "2.99");
  // Digits are cut towards zero: rounding down would give -1.3.
  EXPECT_EQ(SliderText(-1.25, 1), "-1.2");
  EXPECT_EQ(SliderText(3, 0), "3");
  EXPECT_EQ(SliderPositionOf(3.5, 20, 0, 10), 7);
  EXPECT_EQ(SliderPositionOf(-4, 20, 0, 10), 0);
  EXPECT_EQ(SliderPositionOf(40, 20, 0, 10), 20);
  EXPECT_EQ(SliderPositionOf(4, 0, 4, 4), 0);
  // every position of the two common scales maps to its exact value and back
  struct R {
    double max, step;
    int32_t decimals;
  };
  for (R r : {R{1, 0.01, 2}, R{10, 0.5, 1}}) {
    int32_t n = SliderPositions(0, r.max, r.step);
    for (int32_t p = 0; p <= n; ++p) {
      // The small addition lifts products that land just under their decimal value, which
      // SliderText would otherwise cut to the next lower digit.
      double want = std::stod(SliderText(p * r.step + 1e-9, r.decimals));
      double v = SliderValueAt(p, n, 0, r.max, r.decimals);
      EXPECT_DOUBLE_EQ(v, want) << p;
      EXPECT_EQ(SliderPositionOf(v, n, 0, r.max), p);
    }
  }
}

}  // namespace
