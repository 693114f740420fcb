/*
 * Converts between a slider's floating value and whole scroll bar positions. SliderPositions gives
 * the position count that the other conversions take, so they must be given the same count and
 * range to agree.
 */
#include "core/SliderMath.h"

#include <algorithm>
#include <cmath>

#include "core/Helpers.h"

namespace ts {

int32_t SliderPositions(double minimum, double maximum, double smallStep) {
  if (std::fabs(smallStep) <= 0.0001) return 0;
  double q = (maximum - minimum) / smallStep;
  if (!std::isfinite(q) || q <= 0) return 0;
  q += q * 1e-9;  // 0.3 / 0.1 is 2.9999999999999996 in floating point
  if (q >= kSliderMaxPositions) return kSliderMaxPositions;
  return static_cast<int32_t>(std::trunc(q));
}

int32_t SliderPageStep(int32_t positions, double minimum, double maximum, double largeStep) {
  double range = maximum - minimum;
  if (std::fabs(range) <= 0.0001) return 1;
  // 100 positions over a range of 50 with a large step of 5 give a page of 10.
  double p = std::nearbyint(static_cast<double>(positions) * largeStep / range);
  if (!std::isfinite(p) || p < 1) return 1;
  if (p > kSliderMaxPositions) return kSliderMaxPositions;
  return static_cast<int32_t>(p);
}

double SliderValueAt(int32_t position, int32_t positions, double minimum, double maximum, int32_t decimals) {
  double v = minimum;
  if (positions != 0) v = minimum + (maximum - minimum) * position / positions;
  v = RoundEx(decimals, v);
  // If maximum lies below minimum, the upper bound becomes minimum, as clamp needs ordered bounds.
  return std::clamp(v, minimum, std::max(minimum, maximum));
}

int32_t SliderPositionOf(double value, int32_t positions, double minimum, double maximum) {
  double range = maximum - minimum;
  if (std::fabs(range) <= 0.0001 || positions <= 0) return 0;
  value = std::clamp(value, minimum, maximum);
  // 0.26 on 0 to 1 with 10 positions is 2.6 and lands on position 3.
  double p = std::nearbyint((value - minimum) * positions / range);
  return static_cast<int32_t>(std::clamp(p, 0.0, static_cast<double>(positions)));
}

std::string SliderText(double value, int32_t decimals) { return FloatToStrEx(0, decimals, RoundEx(decimals, value)); }

}  // namespace ts
