// The rules under the Define Output dialog: mode enabling and labels, the
// output names with their folders and default extensions, the depth list,
// the values read from the fields and the Video CD presets. Headless; the
// form in app/ui/wOutput only shows and reads them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/CommonProcs.h"

namespace ts {

// The page the dialog opens on: 0 Files, 1 Video, 2 Audio (other values
// open Video). A new session sets it back to 0.
extern int32_t gOutputPage;

struct OutputModeView {
  bool video, audio;  // the name, its button, labels and format list enabled
  const char* videoLabel;
  const char* audioLabel;
};
// A radio index outside 0..3 reads as mode 0.
int32_t OutputModeFromIndex(int32_t index);
OutputModeView OutputModeViewOf(int32_t mode);

// A name with a file-name part and no extension gets `ext`; one ending in
// "." gets it without its dot; anything else stays.
std::string OutputDefaultExt(const std::string& name, const std::string& ext);
// What the name fields show (the audio one also sets the record's audio
// name in mode 0, where it follows the video name).
std::string OutputVideoNameText(const QoutputData& o);
std::string OutputAudioNameText(QoutputData& o);
// A field's text becomes the name, its folder the save folder (or the save
// folder goes in front); a writable format's extension becomes the last
// one. True when the format changed.
bool OutputReadVideoName(QoutputData& o, const std::string& text);
bool OutputReadAudioName(QoutputData& o, const std::string& text);
// Longest name the stored record keeps.
constexpr size_t kOutputNameMax = 255;
// True when both names fit the record (a longer one is refused, never cut).
bool OutputNamesFit(const QoutputData& o);

struct OutputDepthRow {
  const char* text;
  int32_t bits;
};
// The depths the video format stores exactly, deepest first.
std::vector<OutputDepthRow> OutputDepthList(int32_t formatId);
struct OutputDepthView {
  int32_t row;  // -1 for an empty list
  int32_t depth;
  std::string text;
};
OutputDepthView OutputDepthShow(const std::vector<OutputDepthRow>& list, int32_t depth);
struct OutputDepthEnabling {
  bool select, grayscale, palette;  // palette: single palette and the three dithering buttons
};
OutputDepthEnabling OutputDepthEnablingOf(bool autoDepth, bool listHasRows, int32_t depth, bool grayscale);
int32_t OutputDitheringOf(bool lite, bool heavy);

// Field texts: a text that is no number keeps the old value.
double OutputReadFrameRate(const std::string& text, double old);     // 0.001 .. 1000000
int32_t OutputReadSampleRate(const std::string& text);               // default 44100, 8000 .. 48000
int32_t OutputReadInterleave(const std::string& text, int32_t old);  // at least 1, as shown
int32_t OutputShownInterleave(int32_t interleave);

std::string OutputCropText(const QoutputData& o);
const char* OutputRotationText(int32_t rotation);
std::string OutputFinalSizeText(const QoutputData& o);

struct OutputVideoCD {
  const char* name;
  int32_t width, height;
  double rate;
};
extern const OutputVideoCD kNtscVideoCD, kPalVideoCD;
// The settings a Video CD preset gives (the user has said Yes).
void OutputApplyVideoCD(QoutputData& o, const OutputVideoCD& preset);

// OutputPrepareSave with the final size, sound format and depth; then the
// final size and depth from what the picture settings were prepared for.
void OutputDlgPrepare(QoutputData& o);

// Help page of a dialog page.
const char* OutputHelpTopic(int32_t page);

}  // namespace ts
