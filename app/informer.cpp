/*
 * Formats media descriptions as text, either as labelled lines or as semicolon-separated columns.
 * InfoListGetStr walks the global list and calls GetTextualInfo for each description;
 * CalcInfoValues turns the numbers into a record of strings, and StandardText or DelimitedText
 * lays these out. The choice of form already matters in CalcInfoValues, which leaves out remarks
 * such as "(stereo)" for the delimited form. The list is filled with InfoListAdd between
 * InfoListInit and InfoListDone and holds only addresses.
 */
#include "app/informer.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/Helpers.h"
#include "core/Trace.h"

namespace ts {

namespace {

std::vector<const QUniInfo*> gInfoList;

// Counted in characters by CharCount; the closing notice is not part of the count.
constexpr size_t kMaxTextChars = 32000;
const char* const kCr = "\r\n";

// The 21 fields in column order, each with its name and whether the
// delimited form quotes it.
struct InfField {
  const char* name;
  // A pointer to member lets one table drive both the header and the value row, so the two cannot
  // get out of step.
  std::string QInfTextRec::*field;
  bool quoted;
};
const InfField kFields[] = {
    {"FileName", &QInfTextRec::FileName, true},
    {"FileFormat", &QInfTextRec::FileFormat, true},
    {"FileSize", &QInfTextRec::FileSize, false},
    {"FileUncompSize", &QInfTextRec::FileUncompSize, false},
    {"FileComprRatio", &QInfTextRec::FileComprRatio, true},
    {"FileDataRate", &QInfTextRec::FileDataRate, false},
    {"FileEstDataRate", &QInfTextRec::FileEstDataRate, false},
    {"VidFormat", &QInfTextRec::VidFormat, true},
    {"VidRes", &QInfTextRec::VidRes, true},
    {"VidColors", &QInfTextRec::VidColors, true},
    {"VidRate", &QInfTextRec::VidRate, false},
    {"VidFrames", &QInfTextRec::VidFrames, false},
    {"VidTime", &QInfTextRec::VidTime, false},
    {"VidUncmpSize", &QInfTextRec::VidUncmpSize, false},
    {"AudFormat", &QInfTextRec::AudFormat, true},
    {"AudRate", &QInfTextRec::AudRate, false},
    {"AudChannels", &QInfTextRec::AudChannels, false},
    {"AudBits", &QInfTextRec::AudBits, true},
    {"AudSamples", &QInfTextRec::AudSamples, false},
    {"AudTime", &QInfTextRec::AudTime, false},
    {"AudUncmpSize", &QInfTextRec::AudUncmpSize, false},
};

void ClearInfRec(QInfTextRec& rec) { rec = QInfTextRec{}; }

// A zero file size gives no ratio rather than a division by zero.
std::string GetRatioString(bool standard, double uncompressed, double fileSize) {
  if (fileSize == 0) return {};
  const double r = std::fabs(uncompressed / fileSize);
  // Without any stream the uncompressed size is 0, and 100 / r below would divide by zero.
  if (r == 0 || !std::isfinite(r)) return {};
  // With 1000 bytes uncompressed in a file of 250, r is 4: the text shows 25 percent and, in the
  // standard form, the factor 4 to 1. The factor is left out when the file is not smaller than its
  // contents.
  std::string text = FloatToStrEx(0, 1, 100.0 / r) + "%";
  if (standard && r > 1.0) text += "  (" + FloatToStrEx(0, 1, r) + " : 1)";
  return text;
}

std::string CalcTimeString(bool standard, double count, double rate) {
  // Written as a negation so that a NaN rate is refused along with zero and negative ones.
  if (!(rate > 0)) return {};
  const double t = count / rate;
  return standard ? SecToStr(STS_MINUTES | STS_SECONDS | STS_MS, t) : FloatToStrEx(0, 3, t);
}

std::string ColorsText(int32_t bits) {
  switch (bits) {
    case 8: return "8-bit (256 colors)";
    case 15: return "15-bit (32,768 colors)";
    case 16: return "16-bit (65,536 colors)";
    case 24: return "24-bit (16,777,216 colors)";
    case 32: return "32-bit (16,777,216 colors + alpha channel)";
    default: return std::to_string(bits) + "-bit";
  }
}

double PicBytes(const QffPicInfo& p) {
  // Multiplied as doubles because the product soon passes 32 bits: 1920 x 1080 pixels of 3 bytes
  // over 1000 frames are 6,220,800,000 bytes.
  return p.has ? double(p.width) * double(p.height) * double(p.bytesPP) * double(p.frames) : 0.0;
}

void CalcInfoValues(const QUniInfo& info, QInfTextRec& rec, bool standard) {
  MonScope mon("informer._CalcInfoValues");
  // Everything below that is skipped, such as the fields of a missing stream, must read as empty
  // and not as a value left from before.
  ClearInfRec(rec);
  const QffPicInfo& p = info.pic;
  const QffSndInfo& s = info.snd;
  const double picBytes = PicBytes(p);
  const double sndBytes = s.has ? s.bytes : 0.0;
  const double total = picBytes + sndBytes;

  rec.FileName = info.fileName;
  rec.FileFormat = info.label;
  rec.FileSize = GetFileSizeStr(info.fileSize) + " (" + BigNumToStr(standard, info.fileSize) + " bytes)";
  rec.FileUncompSize = GetFileSizeStr(total);
  rec.FileComprRatio = GetRatioString(standard, total, info.fileSize);
  // Whole division: a rate below 1024 gives 0 and leaves the field empty, while 1,536,000 gives
  // 1500.
  const int32_t kbRate = info.dataRate / 1024;
  if (kbRate > 0) rec.FileDataRate = IntToStrSep(kbRate);
  // The longer stream counts as the file's duration. The threshold below keeps a missing or tiny
  // duration out of the division; 10,240,000 bytes over 10 seconds give 1000.
  const double d = std::max(p.has ? p.duration : 0.0, s.has ? s.duration : 0.0);
  if (d > 0.001) rec.FileEstDataRate = FloatToStrEx(0, 0, info.fileSize / 1024.0 / d);

  if (p.has) {
    // A stream whose codec is not usable is still described in full; only this mark tells the
    // difference.
    rec.VidFormat = p.codec + (p.usable ? "" : " *NOT SUPPORTED*");
    rec.VidRes = std::to_string(p.width) + " x " + std::to_string(p.height);
    rec.VidColors = ColorsText(p.bitsPP);
    rec.VidRate = FloatToStrEx(0, 2, p.frameRate);
    rec.VidFrames = IntToStrSep(p.frames);
    rec.VidTime = CalcTimeString(standard, p.frames, p.frameRate);
    rec.VidUncmpSize = GetFileSizeStr(picBytes);
  } else {
    rec.VidFormat = "No video stream";
  }

  if (s.has) {
    rec.AudFormat = s.codec + (s.usable ? "" : " *NOT SUPPORTED*");
    // The fraction of the rate is dropped, and the flag is false in both forms, unlike for the
    // number of samples.
    rec.AudRate = BigNumToStr(false, std::trunc(s.sampleRate));
    rec.AudChannels = std::to_string(s.channels);
    if (standard && s.channels == 1) rec.AudChannels += " (mono)";
    if (standard && s.channels == 2) rec.AudChannels += " (stereo)";
    rec.AudBits = std::to_string(s.bits);
    rec.AudSamples = BigNumToStr(standard, s.frames);
    rec.AudTime = CalcTimeString(standard, s.frames, s.sampleRate);
    rec.AudUncmpSize = GetFileSizeStr(sndBytes);
  } else {
    rec.AudFormat = "No audio stream";
  }
}

// The unit is added as passed, even behind an empty field, so callers must pass "" when there is
// no value.
std::string Line(const char* label, const std::string& field, const char* unit = "") {
  return std::string(label) + ":  " + field + unit + kCr;
}

std::string StandardText(const QUniInfo& info, const QInfTextRec& r) {
  const bool pic = info.pic.has, snd = info.snd.has;
  std::string t;
  t += Line("File name", r.FileName);
  t += Line("File Format", r.FileFormat);
  t += Line("File Size", r.FileSize);
  t += Line("Uncompressed size", r.FileUncompSize);
  t += Line("Compression ratio", r.FileComprRatio);
  // The data rates can be missing even when the file has streams, so the unit depends on the field
  // itself; the units further down depend on whether the stream exists.
  t += Line("Reported data rate", r.FileDataRate, r.FileDataRate.empty() ? "" : " kB/s");
  t += Line("Estimated data rate", r.FileEstDataRate, r.FileEstDataRate.empty() ? "" : " kB/s");
  t += kCr;
  t += Line("Video format", r.VidFormat);
  t += Line("Width x Height", r.VidRes, pic ? " pixels" : "");
  t += Line("Color depth", r.VidColors);
  t += Line("Frame rate", r.VidRate, pic ? " fps" : "");
  t += Line("Number of frames", r.VidFrames);
  t += Line("Duration", r.VidTime);
  t += Line("Uncompressed size", r.VidUncmpSize);
  t += kCr;
  t += Line("Audio format", r.AudFormat);
  t += Line("Sample rate", r.AudRate, snd ? " Hz" : "");
  t += Line("Channels", r.AudChannels);
  t += Line("Bits per channel", r.AudBits, snd ? "-bit" : "");
  t += Line("Number of samples", r.AudSamples);
  t += Line("Duration", r.AudTime);
  t += Line("Uncompressed size", r.AudUncmpSize);
  // The rule closes each file's block, which separates the files when several texts are joined.
  t += std::string(40, '=') + kCr;
  return t;
}

// A quote inside a quoted field is doubled, so the columns stay in place.
std::string Quoted(const std::string& field) {
  std::string q = "\"";
  for (char c : field) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + '"';
}

// The header puts ';' only between the names, whereas the value row puts one behind every value,
// the last included. Fields without quotes are written as they are.
std::string DelimitedText(const QInfTextRec& r, bool header) {
  std::string t;
  if (header) {
    for (const InfField& f : kFields) t += (t.empty() ? "" : ";") + Quoted(f.name);
    t += kCr;
  }
  for (const InfField& f : kFields) t += (f.quoted ? Quoted(r.*f.field) : r.*f.field) + ';';
  return t + kCr;
}

void GetTextualInfo(const QUniInfo& info, bool delimited, bool header, std::string& text) {
  MonScope mon("informer._GetTextualInfo");
  QInfTextRec rec;
  // The standard flag is the opposite of delimited: spreadsheet columns get the plainer values.
  CalcInfoValues(info, rec, !delimited);
  text = delimited ? DelimitedText(rec, header) : StandardText(info, rec);
}

// Characters, not bytes: a UTF-8 continuation byte is no character of its own.
size_t CharCount(const std::string& s) {
  return size_t(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

void InfoListInit() {
  MonScope mon("informer.InfoListInit");
  gInfoList.clear();
}

void InfoListAdd(const QUniInfo& info) {
  MonScope mon("informer.InfoListAdd");
  // Descriptions are compared by address, so two equal copies at different addresses are both
  // listed.
  if (std::find(gInfoList.begin(), gInfoList.end(), &info) == gInfoList.end()) gInfoList.push_back(&info);
}

void InfoListDone() {
  MonScope mon("informer.InfoListDone");
  // Only the addresses are dropped; the descriptions belong to the caller.
  gInfoList.clear();
}

void InfoListGetStr(bool delimited, std::string& text) {
  MonScope mon("informer.InfoListGetStr");
  text.clear();
  if (gInfoList.empty()) return;
  // The first file is taken whole, without a length test, and it alone asks for the header line.
  GetTextualInfo(*gInfoList.front(), delimited, true, text);
  size_t chars = CharCount(text);
  for (size_t i = 1; i < gInfoList.size(); ++i) {
    std::string one;
    GetTextualInfo(*gInfoList[i], delimited, false, one);
    const size_t more = CharCount(one);
    // Tested before appending, so a file's text is never cut in the middle. With 31,500 characters
    // collected, a text of 600 would make 32,100 and ends the list, even if a later, shorter one
    // would still fit.
    if (chars + more > kMaxTextChars) {
      text += kCr;
      text += "...Sorry, Windows edit box can't handle more than 32k...";
      return;
    }
    text += one;
    chars += more;
  }
}

}  // namespace ts
