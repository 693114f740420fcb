// The output settings of one output side: the format chosen and the current
// option values of that format, which the universal layer hands to the
// format modules when the output is created.
#pragma once
#include <cstdint>

#include "core/ErrMon.h"

namespace ts {

struct QffSaveInfo {
  int32_t valid = 0;           // non-zero once the record has been initialised
  int32_t capabilityMask = 0;  // 8 pictures, 16 sound
  int32_t hasOptions = 0;      // the chosen format has an option dialog
  int32_t formatId = NOT_FOUND;
  // Current values of the chosen format; NOT_FOUND where not given.
  int32_t curOption = NOT_FOUND;   // TGA/TIFF/SGI/RAS/PNM/PNG value, HAV codec, MPEG type, AVI FourCC
  int32_t curQuality = NOT_FOUND;  // JPEG; AVI codec quality
  int32_t curOggQuality = NOT_FOUND;
  int32_t curVideoRate = NOT_FOUND;  // kbit/s (MPEG, AVI)
  int32_t curAudioRate = NOT_FOUND;  // kbit/s (MPEG audio)
  int32_t curKeyFrames = NOT_FOUND;  // key-frame interval (HAV, AVI)
};

}  // namespace ts
