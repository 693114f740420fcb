/*
 * Converts between frame rates, durations and their field texts, keeping rates within the limits
 * through FpsClamp.
 */
#include "app/wFrameRateRules.h"

#include <algorithm>
#include <cmath>

#include "app/CommonProcs.h"
#include "core/Helpers.h"

namespace ts {

double FpsClamp(double rate) {
  // clamp would let NaN through, as its comparisons are all false.
  if (std::isnan(rate)) return kDefaultFPSMin;
  return std::clamp(rate, kDefaultFPSMin, kDefaultFPSMax);
}

std::string FpsItemsText(int32_t count) {
  return std::to_string(count) + (count == 1 ? " file selected" : " files selected");
}

double FpsFromRateText(const std::string& text, double initialRate) {
  return FpsClamp(StrToFloatDef(text, initialRate));
}

double FpsFromDuration(double seconds) {
  // The negated test also catches NaN and negative durations.
  if (!(seconds >= 0.000001)) return kDefaultFPSMax;
  return FpsClamp(1.0 / seconds);
}

double FpsFromDurationText(const std::string& text, double initialRate) {
  // Clamping first keeps the division away from zero.
  return FpsFromDuration(StrToSec(text, 1.0 / FpsClamp(initialRate)));
}

std::string FpsRateText(double rate) { return TrimFloatToStr(0, 50, rate); }
std::string FpsDurationText(double rate) { return TrimFloatToStr(0, 50, 1.0 / FpsClamp(rate)); }

}  // namespace ts
