// The rules under the Video Size Settings, Crop and Rotate dialogs: how
// their fields are read and what a change recomputes. The dialogs only move
// texts between these and their controls.
#pragma once

#include <cstdint>
#include <string>

#include "app/CommonProcs.h"

namespace ts {

constexpr double kRescaleRatioMin = 1.0 / 16000.0, kRescaleRatioMax = 16000.0;
constexpr int32_t kRescaleDivisorMax = 256;

// Width or height field: an integer (a text that is no number keeps
// `current`), clamped to 1 .. 16000.
int32_t Rescale_ReadSize(const std::string& text, int32_t current);
// Ratio field: a float clamped to 1/16000 .. 16000; a text that is no
// number gives the ratio of the size.
double Rescale_ReadRatio(const std::string& text, int32_t width, int32_t height);
// Width / height, clamped as a typed ratio.
double Rescale_SizeRatio(int32_t width, int32_t height);
// Divisor field: an integer, 1 when it is no number, clamped to 1 .. 256.
int32_t Rescale_ReadDivisor(const std::string& text);
// Recalculation after a key ('X' width, divisor or modes left; 'Y' height
// left; 'A' ratio left or the aspect switch turned on): with the fixed
// aspect the other side follows the ratio, then both sides are rounded to
// the nearest multiple of the divisor and stay within 1 .. 16000.
void Rescale_Recalc(QoutputData& out, double ratio, bool fixedAspect, char key);
// A size preset: false for a heading (width or height 0), which changes
// nothing; otherwise the size is set and the ratio follows it.
bool Rescale_ApplyPreset(QoutputData& out, double& ratio, int32_t width, int32_t height);
// The name of a stored mode in a mode list; the first entry's for a value
// the list lacks.
std::string Rescale_ModeName(const QVList& modes, int32_t value);

// A crop margin field: an integer, 0 when it is no number.
int32_t Crop_ReadMargin(const std::string& text);
struct QCropSize {
  int32_t width = 0, height = 0;
  double ratio = 0;  // width / height; 0 without a height
};
// Clamps the margins to the resized size (at least one pixel stays) and
// gives the size that remains.
QCropSize Crop_Apply(QoutputData& out);
// The crop rectangle on a preview shown at `scale`: left, top, right,
// bottom in display pixels.
struct QCropRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
QCropRect Crop_DisplayRect(const QoutputData& out, double scale);

// The rotate buttons in their order: no change, right, left, upside down.
constexpr int32_t kRotateNoChange = 0, kRotateRight = 1, kRotateLeft = 2, kRotateUpside = 3;
int32_t Rotate_ButtonOf(int32_t rotation);
int32_t Rotate_ValueOf(int32_t button);

}  // namespace ts
