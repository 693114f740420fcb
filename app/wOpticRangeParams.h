// The frame range of video effects as the effect-range command and its
// dialog share it; positions are in the video display unit.
#pragma once

#include <cstdint>

namespace ts {

struct QOpticRangeParams {
  double Start = 0, End = 0;           // in and out
  int32_t FlexStart = 0, FlexEnd = 0;  // -1: follows insertions and deletions
  double FirstPos = 0;                 // offered as "First frame"
  double LastPos = 0;                  // "Last frame (maximum value)"
  double SelStart = 0, SelEnd = 0;     // first / last frame of the highlighted files
  double CurrentPos = 0;               // "Current frame"
};

extern QOpticRangeParams gOpticRangeParams;

}  // namespace ts
