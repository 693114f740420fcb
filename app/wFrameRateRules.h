// The rules of the frame-rate dialog, headless: whatever the fields hold, a
// rate stays within 0.001 .. 1,000,000 frames per second.
#pragma once

#include <cstdint>
#include <string>

namespace ts {

double FpsClamp(double rate);
// "1 file selected", "3 files selected".
std::string FpsItemsText(int32_t count);
// The rate field's text as a rate; the initial rate when it is no number.
double FpsFromRateText(const std::string& text, double initialRate);
// 1 / duration; a duration under a microsecond (0 too) gives the largest rate.
double FpsFromDuration(double seconds);
// The duration field's time text as a rate (default duration 1 / initial rate).
double FpsFromDurationText(const std::string& text, double initialRate);
// What the two fields show for a rate.
std::string FpsRateText(double rate);
std::string FpsDurationText(double rate);

}  // namespace ts
