// The rules under the In/Out Points dialog: its parameter record, the
// selection changes on a block, the conversions between the two sides and
// how points and lengths are shown and read in the display units.
#pragma once

#include <cstdint>
#include <string>

#include "effects/mmedit.h"

namespace ts {

struct QAVRangeParams {
  QMMBlockList* videoList = nullptr;
  int32_t videoIndex = NOT_FOUND;
  QMMBlockList* audioList = nullptr;
  int32_t audioIndex = NOT_FOUND;  // the video caller passes the linked block
  int32_t pageFlag = -1;           // non-zero: the Video page
  int32_t startFrame = 0;          // video position shown first
  int32_t keepDuration = 0;        // passed back unchanged
  int32_t resultFirstFrame = 0;    // after OK: first item of the video block
  int32_t resultLengthChange = 0;  // after OK: new minus old video length
};
extern QAVRangeParams gAVRangeParams;

// Selection changes on a block's in and out quants (inclusive).
void AVR_SetIn(QMMBlock& b, int32_t in);
void AVR_SetOut(QMMBlock& b, int32_t out);
// Length clamped to 1 .. file length; past the end the selection ends on
// the last quant.
void AVR_SetLength(QMMBlock& b, int32_t length);
void AVR_SelectAll(QMMBlock& b);
inline int32_t AVR_Length(const QMMBlock& b) { return b.outQuant - b.inQuant + 1; }
// The other side's selection after a change: converted, each point clamped
// to its file.
void AVR_Follow(const QMMBlock& from, double fromRate, QMMBlock& to, double toRate);
int32_t AVR_Convert(int32_t quant, double fromRate, double toRate);

// Display: in the count unit (0) points are 1-based and lengths as they
// are; in time (1) the in point is its start, the out point the end of its
// quant and the length its duration.
enum class AVRField { In, Out, Length };
std::string AVR_FieldText(AVRField field, int32_t unit, int32_t quants, double freq);
// The quant (or length) a field's text stands for; `def` when it reads as
// nothing.
int32_t AVR_FieldValue(AVRField field, int32_t unit, const std::string& text, double freq, int32_t def);
// "Time=0:02.000,  Frame=51" and its sound counterpart.
std::string AVR_PositionText(int32_t quant, double freq, bool video);
// Bar position as a fraction of its maximum; 0 for a bar of one position.
double AVR_Fraction(int32_t position, int32_t maximum);
// The rate of a block for conversions, and the frame rate the two sides
// are converted by (DefaultFPS when the file's is out of range).
double AVR_BlockRate(const QMMBlock& b);
double AVR_VideoFileRate(double fileRate);

}  // namespace ts
