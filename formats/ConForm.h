// The conversion engine's unit: the format registry (ids, descriptor tables,
// extension look-ups, file-dialog filters). Further parts of the unit (still
// picture dispatch, movie and universal layers, the run) join this header.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace ts {

// Format ids; stored in session files and output settings, never renumbered.
constexpr int32_t ffTGA = 1, ffPCX = 2, ffBMP = 3, ffGIF = 4, ffFLIC = 5, ffAVI = 6, ffHAV = 7, ffJPEG = 8, ffPNG = 9,
                  ffTIFF = 10, ffMPEG = 11, ffWAV = 12, ffSGI = 13, ffRAS = 14, ffPNM = 15, ffBAY = 16, ffXPM = 17,
                  ffMPA = 18, ffOGG = 19;
// "no format" (nothing matched, or id not given)
constexpr int32_t ffNone = int32_t(0xAF100D7CU);

// Capability bits of QffDesc::flags; 8 and 0x10 double as the masks callers ask with.
constexpr int32_t ffStill = 0x01, ffMovie = 0x02, ffSoundOnly = 0x04, ffPictures = 0x08, ffSound = 0x10;

// Table side: ffSideOutput selects the output table, anything else the input table.
constexpr int ffSideInput = 1, ffSideOutput = 2;

constexpr int ffInputRows = 19, ffOutputRows = 17;

struct QffDesc {
  int32_t id = ffNone;
  int32_t flags = 0;
  std::string extensions;  // ".tif.tiff"
  std::string shortName;
  std::string longName;
  std::string label;  // what dialogs and file information show
};

// Copies the row whose extension list holds the name's extension (first row in
// table order); clears desc (id ffNone) when none does.
void FFFindDesc(std::string_view fileName, QffDesc& desc, int side);
// The id of that row, or ffNone.
int32_t FFGetFormat(std::string_view fileName, int side);
// True when the id has a row in the output table.
bool FFCanSave(int32_t id);
// Capability flags of the id's row on that side; ffNone when it has none.
int32_t FFGetFlags(int32_t id, int side);
// Copies row `index` of that side; false past the last row or for a negative index.
bool FFGetDescByIndex(QffDesc& desc, int index, int side);
// ".mpg.mpeg" -> pattern "*.mpg;*.mpeg" and list text "mpg,mpeg".
void FFConvExt_(std::string_view extensions, std::string& pattern, std::string& listText);
// File-dialog filter strings ("text|pattern|..."). Options: 1 label as entry text
// (else the short name), 2 append " (list)", 4 plain list without the
// "All supported formats" and "Any file" entries. Mask 0 takes every row.
std::string FFMakeLoadFilter(int32_t mask, int32_t options);
std::string FFMakeSaveFilter(int32_t mask, int32_t options);

}  // namespace ts
