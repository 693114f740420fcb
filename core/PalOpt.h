// Colour quantisation: an optimised palette of at most 256 entries for one
// picture or for every frame of a run, and the mapping of pictures onto it
// without dithering, with an ordered dither or with error diffusion. All
// colour work is on 6 bits per channel.
#pragma once

#include <cstdint>

#include "core/ImgBasic.h"

namespace ts {

constexpr int32_t PAL_CELLS = 1 << 18;  // one per 6-bit colour
constexpr int32_t PAL_MATRIX = 128;     // side of the threshold matrix

// One box of the 64 x 64 x 64 colour cube (axis 0 red, 1 green, 2 blue).
struct QPalBox {
  int32_t min[3] = {};  // inclusive bounds 0..63
  int32_t max[3] = {};
  int32_t extent[3] = {};   // max - min
  int64_t diagonal = 0;     // 900 e0^2 + 3481 e1^2 + 121 e2^2
  double variance[3] = {};  // per-axis variance sums
  int32_t split[3] = {};    // split positions
};

// The process-wide quantiser state (one tracked block).
struct QPalState {
  // -1: colour not seen; else occurrences - 1 (saturating); after PalReduce a
  // palette index (the colour -> index map).
  int32_t histogram[PAL_CELLS];
  // Beside each cell, the sums of the low two bits of the 8-bit red, green and
  // blue of the pixels it counted: a palette entry is then the exact 8-bit mean
  // of its pixels, which 6-bit values alone can never give (white stays 255).
  int64_t lowSums[PAL_CELLS][3];
  int32_t distinct;
  uint8_t palette[768];  // blue, green, red
  int32_t correction[256];
  int32_t boxCount;
  QPalBox boxes[256];
  int32_t wanted;
};

void PalInit();
void PalClearVars();
void PalCountColors(const Qimg& img);
void PalReduce(int32_t wanted);
int32_t PalColorsFound();
// mode 0 no dithering, 1 ordered dither, 2 error diffusion. The source is
// never changed.
void PalRemap(const Qimg& src, Qimg& dest, int32_t mode);
void PalDone();
void ConvTo8bit(const Qimg& src, Qimg& dest, int32_t mode);
// Nearest of the first n entries of a blue, green, red palette.
int32_t PalNearestColor(int32_t red, int32_t green, int32_t blue, int32_t n, const uint8_t* palette);

// The state while it exists (between PalInit and PalDone), else null.
const QPalState* PalState();
// The 128 x 128 threshold matrix of the ordered dither, row-major.
const uint8_t* PalThresholdMatrix();

}  // namespace ts
