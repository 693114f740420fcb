// Block decoding, inverse quantisation, motion-compensated prediction and
// reconstruction of one macroblock.
#pragma once
#include <cstdint>

#include "video/SliceBits.h"
#include "video/VideoState.h"

namespace ts::video {

// The context of the slice being decoded.
struct Slice {
  SliceBits bits;
  int dcPred[3] = {0, 0, 0};
  int pmv[2][2][2] = {};  // [r][s][t]
  int qscale = 0;         // quantiser scale (twice quantiser_scale_code when linear)
  MotionState motion;     // of the last macroblock (skipped B macroblocks reuse it)
};

// Coefficient decoders: fill `blk` (cleared by the caller) with dequantised
// coefficients in raster order. Set the slice's fault flag on a bad code.
void Decode_MPEG1_Intra_Block(MPEGVideoState& s, Slice& sl, int comp, int16_t* blk);
void decode_mpeg1_non_intra_block(MPEGVideoState& s, Slice& sl, int16_t* blk);
void Decode_MPEG2_Intra_Block(MPEGVideoState& s, Slice& sl, int comp, int16_t* blk);
void Decode_MPEG2_Non_Intra_Block(MPEGVideoState& s, Slice& sl, int comp, int16_t* blk);

// Inverse quantisation of one level, exposed for the tests.
int DequantMpeg1(int level, int q, int w, bool intra);
int DequantMpeg2(int level, int q, int w, bool intra);

// Prediction of the macroblock at (mbx, mby) into the current frame.
void predict_macroblock(MPEGVideoState& s, int mbx, int mby, const MotionState& m);

// The prediction of a frame picture's macroblock with a zero frame vector
// from `ref` (predict_macroblock's result for that case): a block copy.
void copy_macroblock(MPEGVideoState& s, const Frame& ref, int mbx, int mby);

// Adds (non-intra) or stores with the offset 128 (intra) block i.
void add_block(MPEGVideoState& s, int mbx, int mby, int i, bool fieldDct, bool intra, const int16_t* blk);

// Prediction of one w x h area from a plane (exposed for the tests): the
// reference is refW x refH samples with row stride refStride; (x, y) is the
// area's place and (vx, vy) the vector in half samples. Samples outside the
// reference repeat its edge. avg averages into what dst holds.
void PredictArea(const uint8_t* ref, int refStride, int refW, int refH, uint8_t* dst, int dstStride, int x, int y,
                 int w, int h, int vx, int vy, bool avg);

}  // namespace ts::video
