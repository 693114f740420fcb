// Save preparation (padding and the stored depth of each format), the depth
// table, FourCC codes and the small count and rate formulas of the writers.
#pragma once

#include <cstdint>
#include <string>

#include "core/ImgBasic.h"

namespace ts {

struct FFDepthRow {
  int32_t id;
  int32_t bpp[6];  // stored bits for a source of 8, 15, 16, 24, 32 and other bits; 0 = no pictures
};
extern const FFDepthRow FFDepthTable[17];

// Stored bits per pixel of the format for a picture of `bits`; NOT_FOUND for a
// format without a row.
int32_t FFStoredBpp(int32_t formatId, int32_t bits);

// A picture prepared for one writer. Holds an embedded picture that may own a
// tracked block: keep it where it was declared.
struct QFFInit {
  const Qimg* img = nullptr;  // what to write: the caller's picture or temp
  Qimg temp;
  bool tempUsed = false;

  QFFInit() = default;
  QFFInit(const QFFInit&) = delete;
  QFFInit& operator=(const QFFInit&) = delete;
};

// Status through the error pair: none, or (14, 1) "Invalid movie format.".
void FFInit(int32_t formatId, QFFInit& prep, const Qimg& img, int32_t blockSize);
void FFDone(QFFInit& prep);

uint32_t MakeFourCC(char c0, char c1, char c2, char c3);
std::string FourCCToStr(uint32_t code);
double CountPerSec(int32_t count, double seconds);
int32_t MulPositive(int32_t a, int32_t b);
int32_t SecToCount(double a, double b);
int32_t SecToCountEx(int32_t n, double a, double b);
int32_t ConvCount(int32_t n, double rateFrom, double rateTo);

}  // namespace ts
