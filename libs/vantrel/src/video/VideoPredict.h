// Frame prediction in frame pictures with the picture's constants held.
#pragma once
#include <cstddef>
#include <cstdint>

#include "video/VideoState.h"

namespace ts::video {

// What frame prediction in a frame picture needs of the picture, worked out
// once per picture instead of once per macroblock.
struct FramePrediction {
  uint8_t* dst[3] = {};
  const uint8_t* ref[2][3] = {};  // forward, backward
  ptrdiff_t stride[2] = {};       // luma, chroma
  int width[2] = {}, height[2] = {};
  int chromaFormat = kChroma420;
  // the macroblock tags of dst and of the references, none in tests of the
  // predictions alone
  uint64_t* dstTag = nullptr;
  const uint64_t* refTag[2] = {};
  uint64_t* nextTag = nullptr;
  int mbWidth = 0;
};
void prepare_frame_prediction(MPEGVideoState& s, FramePrediction& p);

// predict_macroblock's result for a frame vector (motion type 2) of a frame picture.
void predict_frame_macroblock(const FramePrediction& p, int mbx, int mby, const MotionState& m);

// predict_frame_macroblock for n macroblocks of one row from (mbx, mby) on
// with the same prediction, as for a run of skipped macroblocks.
void predict_frame_macroblocks(const FramePrediction& p, int mbx, int mby, int n, const MotionState& m);

// copy_macroblock from the forward reference for n macroblocks of one row
// from (mbx, mby) on, row by row.
void copy_macroblocks(const FramePrediction& p, int mbx, int mby, int n);

// A run of n skipped macroblocks of one row from (mbx, mby) on, predicted
// with m (copy: from the forward reference with the zero vector) and tagged;
// areas the destination already holds are not copied again.
void skip_frame_macroblocks(const FramePrediction& p, int mbx, int mby, int n, const MotionState& m, bool copy);

}  // namespace ts::video
