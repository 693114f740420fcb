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

// The row kernels of the output path. The vector set must give the scalar
// set's bytes exactly; both are exposed so the tests can hold one to the other.
struct OutputKernels {
  // out[x] = clamp((sum of c[i] * rows[i][x] + 128) >> 8), six rows of w samples.
  void (*filterRow)(const uint8_t* const rows[6], const int c[6], int w, uint8_t* out);
  // One row of the horizontal 4:2:2 -> 4:4:4 filter, w input samples, 2w out.
  void (*horizontalRow)(const uint8_t* s, int w, uint8_t* d, bool mpeg2);
  // w pixels of Y'CbCr 4:4:4 to blue, green, red; tmp holds 3w bytes.
  void (*convertRow)(const uint8_t* py, const uint8_t* pb, const uint8_t* pr, int w, int crv, int cbu, int cgu, int cgv,
                     uint8_t* tmp, uint8_t* d);
  // One output row from 4:2:2 chroma rows of w2 samples: the horizontal
  // filter of both and the conversion of w <= 2 w2 pixels; m is the matrix
  // row, tmp holds UpConvertTmpBytes(w2) bytes.
  void (*upConvertRow)(const uint8_t* py, const uint8_t* pb, const uint8_t* pr, int w2, int w, bool mpeg2,
                       const int32_t m[4], uint8_t* tmp, uint8_t* d);
  // Output row r from 4:2:0 chroma planes of w2 x h2 samples: the vertical
  // filter of both (as UpVertical420) and upConvertRow, tmp holding
  // UpConvert420TmpBytes(w2) bytes. May be null: UpConvertRow420 then
  // composes filterRow and upConvertRow.
  void (*upConvertRow420)(const uint8_t* py, const uint8_t* pb, const uint8_t* pr, int w2, int h2, int r,
                          bool progressive, int w, bool mpeg2, const int32_t m[4], uint8_t* tmp, uint8_t* d) = nullptr;
  // Output rows r and r2 of upConvertRow420 into d0 and d1 from luma rows py0
  // and py1, in one pass over the chroma rows both filter: r2 = r + 1 with r
  // even (progressive), r2 = r + 2 with r % 4 < 2 (interlaced); tmp holds
  // UpConvert420PairTmpBytes(w2) bytes. May be null: UpConvertRows420 then
  // makes the rows one at a time.
  void (*upConvertRows420)(const uint8_t* py0, const uint8_t* py1, const uint8_t* pb, const uint8_t* pr, int w2, int h2,
                           int r, bool progressive, int w, bool mpeg2, const int32_t m[4], uint8_t* tmp, uint8_t* d0,
                           uint8_t* d1) = nullptr;
};
inline size_t UpConvertTmpBytes(int w2) { return size_t(w2) * 10 + 128; }
inline size_t UpConvert420TmpBytes(int w2) { return size_t(w2) * 2 + UpConvertTmpBytes(w2); }
inline size_t UpConvert420PairTmpBytes(int w2) { return size_t(w2) * 4 + 64 + UpConvert420TmpBytes(w2); }
// One output row of 4:2:0 chroma through the set's upConvertRow420 or, where
// it has none, its filterRow and upConvertRow (UpConvertRow420Chain).
void UpConvertRow420Chain(const OutputKernels& k, const uint8_t* py, const uint8_t* pb, const uint8_t* pr, int w2,
                          int h2, int r, bool progressive, int w, bool mpeg2, const int32_t m[4], uint8_t* tmp,
                          uint8_t* d);
inline void UpConvertRow420(const OutputKernels& k, const uint8_t* py, const uint8_t* pb, const uint8_t* pr, int w2,
                            int h2, int r, bool progressive, int w, bool mpeg2, const int32_t m[4], uint8_t* tmp,
                            uint8_t* d) {
  if (k.upConvertRow420)
    k.upConvertRow420(py, pb, pr, w2, h2, r, progressive, w, mpeg2, m, tmp, d);
  else
    UpConvertRow420Chain(k, py, pb, pr, w2, h2, r, progressive, w, mpeg2, m, tmp, d);
}
// The pair of rows of upConvertRows420 through the set's member or, where it
// has none, as two rows of UpConvertRow420.
inline void UpConvertRows420(const OutputKernels& k, const uint8_t* py0, const uint8_t* py1, const uint8_t* pb,
                             const uint8_t* pr, int w2, int h2, int r, bool progressive, int w, bool mpeg2,
                             const int32_t m[4], uint8_t* tmp, uint8_t* d0, uint8_t* d1) {
  if (k.upConvertRows420) {
    k.upConvertRows420(py0, py1, pb, pr, w2, h2, r, progressive, w, mpeg2, m, tmp, d0, d1);
    return;
  }
  UpConvertRow420(k, py0, pb, pr, w2, h2, r, progressive, w, mpeg2, m, tmp, d0);
  UpConvertRow420(k, py1, pb, pr, w2, h2, r + (progressive ? 1 : 2), progressive, w, mpeg2, m, tmp, d1);
}
const OutputKernels& ScalarOutputKernels();
// The vector sets, each nullptr where the processor lacks what it needs:
// AVX2, and 128-bit vectors for processors without AVX2 (VEX-encoded where
// the processor has AVX, else SSSE3; Ssse3OutputKernels is the SSSE3 build
// alone, for the tests and the benchmark).
const OutputKernels* Avx2OutputKernels();
const OutputKernels* SseOutputKernels();
const OutputKernels* Ssse3OutputKernels();
// The widest set the processor runs (nullptr: none).
const OutputKernels* VectorOutputKernels();
// Makes the decoder use `k` instead of the widest set (nullptr: back to it),
// for the tests and benchmarks that hold one set against another.
void SetOutputKernels(const OutputKernels* k);

// Outputs 2 * begin .. 2 * end - 1 of the horizontal 4:2:2 -> 4:4:4 filter
// over a row of w input samples, in scalar code: the vector sets' row ends.
void HorizontalRange(const uint8_t* s, int w, uint8_t* d, bool mpeg2, int begin, int end);

// The up-sampling filters, exposed for the tests.
void UpVertical420(const uint8_t* src, int w, int h, uint8_t* dst, bool progressive);
void UpHorizontal422(const uint8_t* src, int w, int rows, uint8_t* dst, bool mpeg2);

}  // namespace ts::video
