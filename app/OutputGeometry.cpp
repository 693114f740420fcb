/*
 * Turns typed size, crop and rotation values into numbers the output record can hold. The reading
 * functions parse one field and leave the record alone, while Rescale_Recalc, Rescale_ApplyPreset
 * and Crop_Apply change the record they are given. The size has to be settled first: Crop_Apply
 * limits the margins by it, and Crop_DisplayRect scales the result for the preview. Nothing is
 * kept between calls.
 */
#include "app/OutputGeometry.h"

#include <cmath>

#include "core/Helpers.h"
#include "core/Preferences.h"

namespace ts {
namespace {

std::string Trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

bool ReadInt(const std::string& text, int32_t& value) { return PrefsParseInt(Trimmed(text), value); }

// Rounded to the nearest integer within 1 .. 16000 (ties to even).
int32_t RoundSide(double v) {
  // Written as a negation so that NaN gives 1 as well. Both limits are tested before the cast,
  // which would be undefined for a value outside int32_t.
  if (!(v >= 1.0)) return 1;
  if (v >= kOutputMaxSize) return kOutputMaxSize;
  return int32_t(std::nearbyint(v));
}

// The nearest multiple of the divisor that lies within 1 .. 16000.
int32_t DivisibleSide(int32_t side, int32_t divisor) {
  const int32_t v = DivNearest(side, divisor);
  // The nearest multiple can exceed the limit: 16000 with divisor 240 gives 16080, so the largest
  // multiple that fits, 66 * 240 = 15840, is used.
  return v > kOutputMaxSize ? kOutputMaxSize / divisor * divisor : v;
}

}  // namespace

int32_t Rescale_ReadSize(const std::string& text, int32_t current) {
  int32_t v = current;
  ReadInt(text, v);
  return RangeInt(v, 1, kOutputMaxSize);
}

double Rescale_SizeRatio(int32_t width, int32_t height) {
  return RangeFloat(double(MaxInt(width, 1)) / double(MaxInt(height, 1)), kRescaleRatioMin, kRescaleRatioMax);
}

double Rescale_ReadRatio(const std::string& text, int32_t width, int32_t height) {
  const double typed = StrToFloatDef(text, NOT_GIVEN);
  // Infinity and NaN count as no number, since neither is a usable ratio.
  if (typed == NOT_GIVEN || !std::isfinite(typed)) return Rescale_SizeRatio(width, height);
  return RangeFloat(typed, kRescaleRatioMin, kRescaleRatioMax);
}

int32_t Rescale_ReadDivisor(const std::string& text) {
  int32_t v = 1;
  if (!ReadInt(text, v)) v = 1;
  return RangeInt(v, 1, kRescaleDivisorMax);
}

// With the fixed aspect, key 'X', width 700, ratio 1.25 and divisor 16, the height becomes 560 and
// the width then rounds to 704. The final sides may thus miss the ratio slightly.
void Rescale_Recalc(QoutputData& out, double ratio, bool fixedAspect, char key) {
  ratio = RangeFloat(ratio, kRescaleRatioMin, kRescaleRatioMax);
  if (fixedAspect) {
    if (key == 'X' || key == 'A') out.resizedHeight = RoundSide(out.resizedWidth / ratio);
    if (key == 'Y') out.resizedWidth = RoundSide(out.resizedHeight * ratio);
  }
  // Clamped before DivisibleSide divides by it, so a stored 0 becomes 1.
  out.divisor = RangeInt(out.divisor, 1, kRescaleDivisorMax);
  out.resizedWidth = DivisibleSide(RangeInt(out.resizedWidth, 1, kOutputMaxSize), out.divisor);
  out.resizedHeight = DivisibleSide(RangeInt(out.resizedHeight, 1, kOutputMaxSize), out.divisor);
}

bool Rescale_ApplyPreset(QoutputData& out, double& ratio, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return false;
  out.resizedWidth = RangeInt(width, 1, kOutputMaxSize);
  out.resizedHeight = RangeInt(height, 1, kOutputMaxSize);
  // Taken from the clamped sides: a 20000 x 10000 preset gives 16000 x 10000 and ratio 1.6.
  ratio = Rescale_SizeRatio(out.resizedWidth, out.resizedHeight);
  return true;
}

std::string Rescale_ModeName(const QVList& modes, int32_t value) {
  const int32_t n = VList_GetCount(modes);
  for (int32_t i = 0; i < n; ++i)
    if (VList_GetInt(modes, i, vlValue, NOT_FOUND) == value) return VList_GetStr(modes, i, vlText, "");
  return n > 0 ? VList_GetStr(modes, 0, vlText, "") : std::string();
}

int32_t Crop_ReadMargin(const std::string& text) {
  int32_t v = 0;
  return ReadInt(text, v) ? v : 0;
}

QCropSize Crop_Apply(QoutputData& out) {
  const int32_t w = out.resizedWidth, h = out.resizedHeight;
  out.cropLeft = RangeInt(out.cropLeft, 0, w - 1);
  // The left margin has priority and the right one gets what remains. With width 100, left 80 and
  // right 50, the right margin drops to 19 and one column stays.
  out.cropRight = RangeInt(out.cropRight, 0, w - 1 - out.cropLeft);
  out.cropTop = RangeInt(out.cropTop, 0, h - 1);
  out.cropBottom = RangeInt(out.cropBottom, 0, h - 1 - out.cropTop);
  QCropSize s;
  s.width = w - out.cropLeft - out.cropRight;
  s.height = h - out.cropTop - out.cropBottom;
  // a record without a size has no ratio to show
  s.ratio = s.height > 0 ? double(s.width) / double(s.height) : 0.0;
  return s;
}

QCropRect Crop_DisplayRect(const QoutputData& out, double scale) {
  const auto at = [scale](int32_t v) { return int32_t(std::nearbyint(v * scale)); };
  // Right and bottom are edge positions, not margins: width 100 with a right margin of 10 at scale
  // 0.5 gives 45.
  return {at(out.cropLeft), at(out.cropTop), at(out.resizedWidth - out.cropRight),
          at(out.resizedHeight - out.cropBottom)};
}

// Stored values and buttons are numbered differently: value 2 is button 3 and value 3 is button 2.
// Rotate_ValueOf is the inverse for 0 .. 3.
int32_t Rotate_ButtonOf(int32_t rotation) {
  switch (rotation) {
    case 1: return kRotateRight;
    case 2: return kRotateUpside;
    case 3: return kRotateLeft;
    default: return kRotateNoChange;
  }
}

int32_t Rotate_ValueOf(int32_t button) {
  switch (button) {
    case kRotateRight: return 1;
    case kRotateUpside: return 2;
    case kRotateLeft: return 3;
    default: return 0;
  }
}

}  // namespace ts
