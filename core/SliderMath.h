// The arithmetic of a slider: a floating value with range, step and
// decimals on the integer positions of a scroll bar.
#pragma once

#include <cstdint>
#include <string>

namespace ts {

inline constexpr int32_t kSliderMaxPositions = 0x7FFFFFEF;

// trunc((maximum - minimum) / smallStep) within 0 .. kSliderMaxPositions;
// 0 for a step of 0 (within 0.0001). Exact quotients (0.3 / 0.1) count as
// whole, not one less.
int32_t SliderPositions(double minimum, double maximum, double smallStep);
// round(positions * largeStep / (maximum - minimum)), at least 1.
int32_t SliderPageStep(int32_t positions, double minimum, double maximum, double largeStep);
// The value of a position, cut to the decimals and kept in range.
double SliderValueAt(int32_t position, int32_t positions, double minimum, double maximum, int32_t decimals);
// The position of a value (kept in range first).
int32_t SliderPositionOf(double value, int32_t positions, double minimum, double maximum);
// The value cut to the decimals, written with that many ("2.50").
std::string SliderText(double value, int32_t decimals);

}  // namespace ts
