// Block decoding, inverse quantisation, motion-compensated prediction and
// reconstruction of one macroblock.
#pragma once
#include <cstddef>
#include <cstdint>

#include "video/SliceBits.h"
#include "video/VideoState.h"
#include "video/VideoTables.h"

namespace ts::video {

// The context of the slice being decoded.
struct Slice {
  WindowBits bits;  // the block decoders take it over without a reload
  const VideoTables* tables = &Tables();
  int dcPred[3] = {0, 0, 0};
  int pmv[2][2][2] = {};  // [r][s][t]
  int qscale = 0;         // quantiser scale (twice quantiser_scale_code when linear)
  MotionState motion;     // of the last macroblock (skipped B macroblocks reuse it)
};

// Coefficient decoders: fill `blk` (cleared by the caller) with dequantised
// coefficients in raster order. Set the slice's fault flag on a bad code.
// Return the scan position of the last coefficient read (0..63; any value
// after a fault); the mismatch control of MPEG-2 may also set coefficient 63.
int Decode_MPEG1_Intra_Block(MPEGVideoState& s, Slice& sl, int comp, int16_t* blk);
int decode_mpeg1_non_intra_block(MPEGVideoState& s, Slice& sl, int16_t* blk);
int Decode_MPEG2_Intra_Block(MPEGVideoState& s, Slice& sl, int comp, int16_t* blk);
int Decode_MPEG2_Non_Intra_Block(MPEGVideoState& s, Slice& sl, int comp, int16_t* blk);

// Inverse quantisation of one level, exposed for the tests.
int DequantMpeg1(int level, int q, int w, bool intra);
int DequantMpeg2(int level, int q, int w, bool intra);

// Prediction of the macroblock at (mbx, mby) into the current frame.
void predict_macroblock(MPEGVideoState& s, int mbx, int mby, const MotionState& m);

// The prediction of a frame picture's macroblock with a zero frame vector
// from `ref` (predict_macroblock's result for that case): a block copy.
void copy_macroblock(MPEGVideoState& s, const Frame& ref, int mbx, int mby);

// Where the blocks of the current picture's macroblocks go: block i of the
// macroblock at (mbx, mby) starts at plane[p] + mby * down[p] + mbx *
// across[p] + offset[fieldDct][i] (p = planeOf[i]) with row stride
// stride[fieldDct][p]. The same for every macroblock of a picture.
struct BlockLayout {
  uint8_t* plane[3];
  ptrdiff_t across[3], down[3];
  ptrdiff_t stride[2][3];
  ptrdiff_t offset[2][12];
  uint8_t planeOf[12];
};
void block_layout(const MPEGVideoState& s, BlockLayout& l);

// Prediction of one w x h area from a plane (exposed for the tests): the
// reference is refW x refH samples with row stride refStride; (x, y) is the
// area's place and (vx, vy) the vector in half samples. Samples outside the
// reference repeat its edge. avg averages into what dst holds.
void PredictArea(const uint8_t* ref, int refStride, int refW, int refH, uint8_t* dst, int dstStride, int x, int y,
                 int w, int h, int vx, int vy, bool avg);

}  // namespace ts::video
