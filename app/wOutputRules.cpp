/*
 * Turns an output record into the texts and enabled states a dialog shows, and turns typed texts
 * back into record values. Names travel both ways through the same save folders and last
 * extensions: showing a bare name completes it from them, and reading a name updates them. Number
 * texts are parsed, replaced by a fallback when unreadable, then clamped. A Video CD preset
 * overwrites sizes, rates and formats together and invalidates both prepared states, while
 * OutputDlgPrepare runs the preparation and copies the resulting size and depth back into the
 * record.
 */
#include "app/wOutputRules.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/FFBasic.h"
#include "core/Helpers.h"
#include "core/SndBasic.h"
#include "formats/ConForm.h"

namespace ts {

int32_t gOutputPage = 0;

namespace {
// True with all bits set, so a comparison with 1 does not match it.
constexpr int32_t kTrue = -1;
}

int32_t OutputModeFromIndex(int32_t index) { return index >= 0 && index <= 3 ? index : 0; }

// A disabled side keeps a plain label. Modes 0 and 2 enable the same side and differ only in text,
// because in mode 0 the video file also takes the audio.
OutputModeView OutputModeViewOf(int32_t mode) {
  switch (OutputModeFromIndex(mode)) {
    case 1: return {true, true, "Write VIDEO to this file", "Write AUDIO to this file"};
    case 2: return {true, false, "Write VIDEO to this file", "Audio file"};
    case 3: return {false, true, "Video file", "Write AUDIO to this file"};
    default: return {true, false, "Write VIDEO and AUDIO to this file", "Audio file"};
  }
}

// `e` includes its dot, so with ".avi" both "clip" and "clip." become "clip.avi", while "clip.mpg"
// stays.
std::string OutputDefaultExt(const std::string& name, const std::string& ext) {
  std::string folder, base, e;
  SplitFileName(name, folder, base, e);
  if (base.empty() && e.empty()) return name;  // no file-name part
  if (e.empty()) return name + ext;
  if (e == ".") return name + (ext.size() > 0 && ext[0] == '.' ? ext.substr(1) : ext);
  return name;
}

namespace {

bool HasFolder(const std::string& name) {
  std::string folder, base, ext;
  SplitFileName(name, folder, base, ext);
  return !folder.empty();
}

std::string WithFolder(const std::string& name, const std::string& folder) {
  return HasFolder(name) ? name : AddBS(folder) + name;
}

// Reads a name field into `name`, keeping the save folder and last extension.
bool ReadName(std::string& name, const std::string& text, std::string& saveDir, std::string& lastExt, int32_t& format,
              bool (*fromName)(QoutputData&), QoutputData& o) {
  std::string folder, base, ext;
  SplitFileName(text, folder, base, ext);
  if (!folder.empty()) {
    saveDir = folder;
    name = text;
  } else {
    name = AddBS(saveDir) + text;
  }
  // `name` and `format` refer to members of `o`: the name must be stored before this call, and the
  // test below sees the format as the call leaves it.
  const bool changed = fromName(o);
  if (format != NOT_FOUND && FFCanSave(format)) {
    SplitFileName(name, folder, base, ext);
    // A lone "." is not worth remembering, so the previous extension stays.
    if (ext.size() > 1) lastExt = ext;
  }
  return changed;
}

bool ParseInt(const std::string& text, int32_t& value) {
  size_t b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
  if (b == std::string::npos) return false;
  const char* p = text.data() + b;
  const char* end = text.data() + e + 1;
  // from_chars accepts a minus sign but no plus sign.
  if (*p == '+') ++p;
  // For "12x" the value 12 is already stored when the end check fails, so callers must set their
  // fallback again after a false result.
  auto [q, ec] = std::from_chars(p, end, value);
  return ec == std::errc() && q == end;
}

}  // namespace

std::string OutputVideoNameText(const QoutputData& o) {
  if (o.outputMode == 3) return VideoSaveDir;
  return OutputDefaultExt(WithFolder(o.videoFile, VideoSaveDir), LastVideoExt);
}

std::string OutputAudioNameText(QoutputData& o) {
  switch (OutputModeFromIndex(o.outputMode)) {
    case 0: {
      const int32_t id = FFGetFormat(o.videoFile, ffSideOutput);
      // Mode 0 replaces the audio name on each call, and clears it when the video name's format
      // cannot be written with sound settings of this kind.
      o.audioFile = id != NOT_FOUND && FFCanSave(id) ? o.videoFile : std::string();
      return o.audioFile;
    }
    case 2: return std::string();
    default: return OutputDefaultExt(WithFolder(o.audioFile, AudioSaveDir), LastAudioExt);
  }
}

bool OutputReadVideoName(QoutputData& o, const std::string& text) {
  return ReadName(o.videoFile, text, VideoSaveDir, LastVideoExt, o.videoFormat, OutputVideoFormatFromName, o);
}

bool OutputReadAudioName(QoutputData& o, const std::string& text) {
  return ReadName(o.audioFile, text, AudioSaveDir, LastAudioExt, o.audioFormat, OutputAudioFormatFromName, o);
}

// The sizes are bytes, not characters: 128 two-byte UTF-8 letters take 256 bytes and do not fit.
bool OutputNamesFit(const QoutputData& o) {
  return o.videoFile.size() <= kOutputNameMax && o.audioFile.size() <= kOutputNameMax;
}

std::vector<OutputDepthRow> OutputDepthList(int32_t formatId) {
  static const OutputDepthRow kRows[] = {{"32-bit (16M colors + alpha channel)", 32},
                                         {"24-bit (16M colors)", 24},
                                         {"16-bit (64k colors)", 16},
                                         {"15-bit (32k colors)", 15},
                                         {"8-bit (256 colors)", 8}};
  std::vector<OutputDepthRow> list;
  for (const OutputDepthRow& r : kRows)
    if (FFStoredBpp(formatId, r.bits) == r.bits) list.push_back(r);
  return list;
}

// A depth missing from the list selects row 0, the deepest one: depth 32 with rows 24 and 8 gives
// row 0 and depth 24. An empty list hands the depth back unchanged.
OutputDepthView OutputDepthShow(const std::vector<OutputDepthRow>& list, int32_t depth) {
  if (list.empty()) return {-1, depth, "?"};
  int32_t row = 0;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].bits == depth) {
      row = int32_t(i);
      break;
    }
  return {row, list[size_t(row)].bits, list[size_t(row)].text};
}

OutputDepthEnabling OutputDepthEnablingOf(bool autoDepth, bool listHasRows, int32_t depth, bool grayscale) {
  if (autoDepth) return {false, false, false};
  // The palette controls depend on the depth and grayscale alone, not on whether the list has
  // rows.
  return {listHasRows, listHasRows, depth == 8 && !grayscale};
}

// Heavy wins when both flags are set.
int32_t OutputDitheringOf(bool lite, bool heavy) { return heavy ? 2 : lite ? 1 : 0; }

double OutputReadFrameRate(const std::string& text, double old) {
  const double v = StrToFloatDef(text, NOT_GIVEN);
  // The finite test must come before the clamp, which would let a NaN through and turn an infinity
  // into a limit.
  if (v == NOT_GIVEN || !std::isfinite(v)) return old;
  return std::clamp(v, kDefaultFPSMin, kDefaultFPSMax);
}

// "96000" gives 48000, but a number too large for int32_t counts as unreadable and gives 44100,
// not the upper limit.
int32_t OutputReadSampleRate(const std::string& text) {
  int32_t v = 44100;
  if (!ParseInt(text, v)) v = 44100;
  return std::clamp(v, 8000, 48000);
}

int32_t OutputReadInterleave(const std::string& text, int32_t old) {
  int32_t v = old;
  // Puts the old value back, since a failed parse may have left a partial number in `v`.
  if (!ParseInt(text, v)) v = old;
  return std::max(v, 1);
}

int32_t OutputShownInterleave(int32_t interleave) { return std::max(interleave, 1); }

std::string OutputCropText(const QoutputData& o) {
  if (o.cropLeft == 0 && o.cropTop == 0 && o.cropRight == 0 && o.cropBottom == 0) return "No Cropping";
  // Four three-digit values with their separators make exactly 18 characters, the limit passed
  // below.
  const std::string t = std::to_string(o.cropLeft) + ", " + std::to_string(o.cropTop) + ", " +
                        std::to_string(o.cropRight) + ", " + std::to_string(o.cropBottom);
  return CutWithElipsis(t, 18);
}

const char* OutputRotationText(int32_t rotation) {
  switch (rotation) {
    case 1: return "90 degrees";
    case 2: return "180 degrees";
    case 3: return "-90 degrees";
    default: return "No Rotation";
  }
}

std::string OutputFinalSizeText(const QoutputData& o) {
  std::string size;
  ResolutionToText(o.finalWidth, o.finalHeight, size);
  return " Final Size:  " + size;
}

// 30000/1001 is about 29.97 frames per second.
const OutputVideoCD kNtscVideoCD = {"NTSC Video CD", 352, 240, 30000.0 / 1001.0};
const OutputVideoCD kPalVideoCD = {"PAL Video CD", 352, 288, 25.0};

void OutputApplyVideoCD(QoutputData& o, const OutputVideoCD& p) {
  o.outputMode = 0;
  o.videoFile = ForceFileExt(o.videoFile, ".mpg");
  // Copied after the extension change, so both names end in ".mpg" and point to the one file that
  // mode 0 writes.
  o.audioFile = o.videoFile;
  o.videoFormat = ffMPEG;
  FFSaveSetFormat(o.videoSettings, ffMPEG);
  FFSaveSetCodec(o.videoSettings, 1);
  FFSaveSetBitRate(o.videoSettings, 1123);
  o.autoDataRate = 0;
  o.autoSize = 0;
  o.autoFrameRate = 0;
  o.autoDepth = 0;
  o.resizedWidth = o.finalWidth = p.width;
  o.resizedHeight = o.finalHeight = p.height;
  o.divisor = 1;
  o.resizeBack = kTrue;
  o.rotation = 0;
  o.smallMode = o.largeMode = 1;
  o.frameRate = p.rate;
  o.depth = 24;
  o.audioFormat = ffMPA;
  FFSaveSetFormat(o.audioSettings, ffMPA);
  // The format, codec and bit rate were changed above, so anything prepared from the earlier
  // settings must not be reused.
  OutputInvalidatePrepared(o.videoPrepared);
  OutputInvalidatePrepared(o.audioPrepared);
  o.autoSampleRate = o.autoChannels = o.autoBits = o.autoInterleave = 0;
  WaveFormatPCM(o.soundFormat, 44100, 2, 16);
  // Rounds the rate to whole frames: 30 for NTSC, 25 for PAL.
  o.interleave = int32_t(std::nearbyint(p.rate));
}

void OutputDlgPrepare(QoutputData& o) {
  OutputPrepareSave(o.videoSettings, o.videoPrepared, o.finalWidth, o.finalHeight, o.soundFormat, o.audioSettings,
                    o.audioPrepared, o.depth);
  // a side without a format has no prepared size or depth: keep the old ones
  if (o.videoSettings.prepWidth != NOT_FOUND) o.finalWidth = o.videoSettings.prepWidth;
  // Width, height and depth are tested separately, so one missing value does not keep the others
  // from being taken over.
  if (o.videoSettings.prepHeight != NOT_FOUND) o.finalHeight = o.videoSettings.prepHeight;
  if (o.videoSettings.prepDepth != NOT_FOUND) o.depth = o.videoSettings.prepDepth;
}

const char* OutputHelpTopic(int32_t page) {
  switch (page) {
    case 0: return "wnd_output_files";
    case 2: return "wnd_output_audio";
    // Page 1 and unknown page numbers both land here.
    default: return "wnd_output_video";
  }
}

}  // namespace ts
