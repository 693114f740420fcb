// Picture output: chroma up-sampling and Y'CbCr -> blue, green, red.
#pragma once
#include <cstdint>

#include "video/VideoState.h"

namespace ts::video {

// Process-wide clipping table; Clip()[i] for i in -384..639 is i clamped to 0..255.
void clip_init();
const uint8_t* Clip();

// Row of the conversion matrix (crv, cbu, cgu, cgv) for matrix_coefficients;
// values without a row use the default (ITU-R BT.709, as for value 1).
const int32_t* MatrixRow(int matrixCoefficients);

// The luma table entry nearest to (y - 16) * 255 / 219 * 65536, in integer
// arithmetic that gives every entry exactly, so the conversion loop needs no look-up.
inline int32_t LumaTerm(int y) {
  const int k = y - 16;
  return 76309 * k + ((k * 673 + 8145) >> 14);
}

// Builds the five colour tables for the state's matrix_coefficients.
void BuildColourTables(MPEGVideoState& s);

// Converts `f` into the caller's buffer when output is requested; sets the
// output-written flag. A picture larger than the buffer is cropped, a
// smaller one padded with black.
void write_frame(MPEGVideoState& s, const Frame& f, int progressiveFrame);

// The up-sampling filters, exposed for the tests.
void UpVertical420(const uint8_t* src, int w, int h, uint8_t* dst, bool progressive);
void UpHorizontal422(const uint8_t* src, int w, int rows, uint8_t* dst, bool mpeg2);

}  // namespace ts::video
