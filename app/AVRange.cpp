/*
 * Keeps a block's inclusive in and out quants ordered and inside its file, and turns points and
 * lengths into display text and back. Each setter clamps the point it was given first and then
 * moves the other one only as far as the order demands. AVR_Follow carries a finished selection to
 * the other side by rate, and the two field routines mirror each other for the same field and
 * unit.
 */
#include "app/AVRange.h"

#include <algorithm>
#include <cmath>

#include "app/CommonProcs.h"
#include "core/FFBasic.h"

namespace ts {

QAVRangeParams gAVRangeParams;

namespace {

// An empty file gives 0, not -1, because std::clamp needs a low bound that is not above the high
// one.
int32_t LastQuant(const QMMBlock& b) { return std::max(b.fileQuants - 1, 0); }

}  // namespace

void AVR_SetIn(QMMBlock& b, int32_t in) {
  b.inQuant = std::clamp(in, 0, LastQuant(b));
  // With 100 quants and a selection of 10..50, setting in to 80 leaves 80..80.
  b.outQuant = std::clamp(b.outQuant, b.inQuant, LastQuant(b));
}

void AVR_SetOut(QMMBlock& b, int32_t out) {
  b.outQuant = std::clamp(out, 0, LastQuant(b));
  b.inQuant = std::clamp(b.inQuant, 0, b.outQuant);
}

void AVR_SetLength(QMMBlock& b, int32_t length) {
  // 0 would make out fall below in
  length = std::clamp(length, 1, std::max(b.fileQuants, 1));
  // Summed in 64 bits, since in plus a long length can pass the int32_t range.
  int64_t out = int64_t(b.inQuant) + length - 1;
  if (out > LastQuant(b)) {
    b.outQuant = LastQuant(b);
    // Moves in back to keep the length: 100 quants, in 90 and length 20 give 80..99.
    b.inQuant = std::clamp(b.fileQuants - length, 0, LastQuant(b));
  } else {
    b.outQuant = int32_t(out);
  }
}

void AVR_SelectAll(QMMBlock& b) {
  b.inQuant = 0;
  AVR_SetLength(b, b.fileQuants);
}

int32_t AVR_Convert(int32_t quant, double fromRate, double toRate) { return ConvCount(quant, fromRate, toRate); }

void AVR_Follow(const QMMBlock& from, double fromRate, QMMBlock& to, double toRate) {
  to.inQuant = std::clamp(AVR_Convert(from.inQuant, fromRate, toRate), 0, LastQuant(to));
  to.outQuant = std::clamp(AVR_Convert(from.outQuant, fromRate, toRate), 0, LastQuant(to));
}

std::string AVR_FieldText(AVRField field, int32_t unit, int32_t quants, double freq) {
  bool handled = false;
  if (unit != 1) return PosToText(0, field != AVRField::Length, quants, handled);
  // Quant 49 at 25 per second shows 2 s as an out point, the moment it ends.
  double seconds = field == AVRField::Out ? (double(quants) + 1) / freq : double(quants) / freq;
  return PosToText(1, false, seconds, handled);
}

int32_t AVR_FieldValue(AVRField field, int32_t unit, const std::string& text, double freq, int32_t def) {
  if (unit != 1) {
    bool oneBased = field != AVRField::Length;
    // Text that is no number reads as quant 0 for a point and 1 for a length.
    double v = PosFromText(text, 0, oneBased, oneBased ? 0 : 1);
    return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
  }
  double seconds = PosFromText(text, 1, false, NOT_GIVEN);
  if (seconds == NOT_GIVEN) return def;
  int32_t quants = SecToCount(seconds, freq);
  // the out field shows the end of its quant
  return field == AVRField::Out ? quants - 1 : quants;
}

std::string AVR_PositionText(int32_t quant, double freq, bool video) {
  bool handled = false;
  return "Time=" + PosToText(1, false, double(quant) / freq, handled) + (video ? ",  Frame=" : ",  Sample=") +
         std::to_string(int64_t(quant) + 1);
}

double AVR_Fraction(int32_t position, int32_t maximum) {
  if (maximum <= 0) return 0.0;
  return double(position) / double(maximum);
}

double AVR_BlockRate(const QMMBlock& b) { return std::clamp(b.freq, kMMFreqMin, kMMFreqMax); }

double AVR_VideoFileRate(double fileRate) {
  // The negated test also catches NaN, which fails every comparison.
  if (!(fileRate >= kDefaultFPSMin) || fileRate > kDefaultFPSMax) return DefaultFPS;
  return fileRate;
}

}  // namespace ts
