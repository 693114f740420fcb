// The rules of the go-to dialog, headless: its texts and how the typed
// position is read.
#pragma once

#include <cstdint>
#include <string>

namespace ts {

// "Enter new position " + the video unit's text.
std::string GotoGroupCaption(int32_t unit);
// "(last frame is 100)", "(maximum time is 00:01:05.500)", "()" in no unit.
std::string GotoMaxLabel(int32_t unit, double maximum);
// A text beginning with "+" or "-" is relative (flag -1): the signed count or
// time, 0 when the rest is no number. Otherwise the absolute position, 1-based
// in frames, `position` when the text is no number.
double GotoReadPosition(const std::string& text, int32_t unit, double position, int32_t& relative);

}  // namespace ts
