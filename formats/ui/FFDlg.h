// One entry per output format with options: fills the dialog's record,
// runs the dialog and writes the value back only when the user confirmed.
// An error inside is shown in an error box and answers false.
#pragma once

#include <cstdint>

namespace ts {

bool FFDlgTGA(int32_t& compression);
bool FFDlgSGI(int32_t& compression);
bool FFDlgRAS(int32_t& compression);
bool FFDlgPNM(int32_t& encoding);
bool FFDlgTIF(int32_t& compression);
bool FFDlgJPG(int32_t& quality);
bool FFDlgPNG(int32_t& level);
bool FFDlgOGG(int32_t& quality, int32_t minimum, int32_t maximum);
bool FFDlgHAV(int32_t& codec, int32_t& keyFrames);
bool FFDlgMPG(int32_t& mpegType, int32_t& rate);
bool FFDlgMPA(int32_t& rate, int32_t minimum, int32_t maximum);

}  // namespace ts
