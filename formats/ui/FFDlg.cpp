/*
 * Fills a dialog record from the caller's values, runs the matching dialog and copies the result
 * back after OK. Choose serves the pick-one lists, OneData and One the single numbers, and the
 * HAV, MPEG and bit rate dialogs fill records of their own. All of them go through Run, which
 * turns a pending error into a message box and a false answer.
 */
#include "formats/ui/FFDlg.h"

#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/DlgData.h"
#include "core/ErrMon.h"
#include "core/ui/VCLUtils.h"
#include "core/ui/wDlgOne.h"
#include "formats/ui/wDlgBit.h"
#include "formats/ui/wDlgChoose.h"
#include "formats/ui/wDlgHAV.h"
#include "formats/ui/wDlgMPG.h"

namespace ts {
namespace {

// The shared frame: a pending error afterwards is shown and answers false.
template <class F>
bool Run(const char* name, F&& body) {
  bool ok = false, failed = false;
  std::string text;
  // Keeps the text of the first error found; later calls change nothing once failed is set.
  auto note = [&] {
    if (ErrNone() || failed) return;
    failed = true;
    text = ErrGetText();
  };
  // a dialog's own catching scope leaves its error to be read right after it
  FrameCatch(name, [&] {
    ok = body();
    note();
  });
  // Catches an error that ended body early, before the call inside the frame was reached.
  note();
  if (!failed) return ok;
  // The text was copied earlier, so it can still be shown whatever has become of the error state.
  // A true result from body is dropped here as well.
  ShowError(text);
  ErrClear();
  return false;
}

using Items = std::initializer_list<std::pair<const char*, int32_t>>;

// Text and value share an index in the record, and value is assigned only after OK, so a cancel
// leaves the caller's setting as it was.
bool Choose(const char* name, const char* caption, Items items, int32_t& value) {
  return Run(name, [&] {
    QDlgChooseData d;
    d.caption = caption;
    d.count = int32_t(items.size());
    size_t i = 0;
    for (const auto& [text, v] : items) {
      d.texts[i] = text;
      d.values[i] = v;
      ++i;
    }
    d.value = value;
    if (!DlgChoose(d)) return false;
    value = d.value;
    return true;
  });
}

constexpr Items kRle = {{"RLE Compressed", 1}, {"Uncompressed", 0}};

bool One(const char* name, QDlgData& d) {
  return Run(name, [&] { return DlgOne(d); });
}

// Builds the record for a dialog with one whole number: decimals is 0 and the number sits in
// value[0], where the callers also find the result.
QDlgData OneData(const char* caption, const char* label, double minimum, double maximum, double small, double large,
                 double value) {
  QDlgData d;
  d.caption = caption;
  d.label1 = label;
  d.minimum = minimum;
  d.maximum = maximum;
  d.smallStep = small;
  d.largeStep = large;
  d.decimals = 0;
  d.value[0] = value;
  return d;
}

}  // namespace

bool FFDlgTGA(int32_t& compression) { return Choose("FFDlg.FFDlgTGA", "TGA Compression", kRle, compression); }
bool FFDlgSGI(int32_t& compression) { return Choose("FFDlg.FFDlgSGI", "SGI Compression", kRle, compression); }
bool FFDlgRAS(int32_t& compression) { return Choose("FFDlg.FFDlgRAS", "RAS Compression", kRle, compression); }

bool FFDlgPNM(int32_t& encoding) {
  return Choose("FFDlg.FFDlgPNM", "PNM Format", {{"Binary Encoded", 0}, {"ASCII Encoded", 1}}, encoding);
}

bool FFDlgTIF(int32_t& compression) {
  // The numbers are the codes of the TIFF Compression tag, so the chosen value is one the format
  // itself defines.
  return Choose("FFDlg.FFDlgTIF", "TIFF Compression",
                {{"PackBits (Macintosh RLE)", 32773},
                 {"JPEG DCT", 7},
                 {"Deflate (ZIP)", 32946},
                 {"CCITT modified Huffman RLE", 2},
                 {"CCITT Group 3 fax encoding", 3},
                 {"CCITT Group 4 fax encoding", 4},
                 {"Uncompressed", 1}},
                compression);
}

bool FFDlgJPG(int32_t& quality) {
  QDlgData d = OneData("JPEG Quality", "", 0, 100, 1, 5, quality);
  if (!One("FFDlg.FFDlgJPG", d)) return false;
  // The dialog works in doubles. In the default rounding mode nearbyint takes a half to the even
  // neighbour, so 80.5 would become 80.
  quality = int32_t(std::nearbyint(d.value[0]));
  return true;
}

bool FFDlgPNG(int32_t& level) {
  QDlgData d = OneData("PNG Compression Level", "", 0, 9, 1, 1, level);
  if (!One("FFDlg.FFDlgPNG", d)) return false;
  level = int32_t(std::nearbyint(d.value[0]));
  return true;
}

bool FFDlgOGG(int32_t& quality, int32_t minimum, int32_t maximum) {
  QDlgData d = OneData("Ogg Vorbis Audio", "Quality", minimum, maximum, 1, 1, quality);
  if (!One("FFDlg.FFDlgOGG", d)) return false;
  // Here a half goes up, unlike in the JPEG and PNG dialogs: 2.5 + 0.5 is cut to 3.
  quality = int32_t(std::trunc(d.value[0] + 0.5));
  return true;
}

bool FFDlgHAV(int32_t& codec, int32_t& keyFrames) {
  return Run("FFDlg.FFDlgHAV", [&] {
    QDlgHAVData d;
    d.caption = "HAV Settings";
    d.texts = {"FAST Codec", "BEST Codec"};
    // Paired with texts by position: the first entry, FAST, stands for 1 and BEST for 0.
    d.values = {1, 0};
    d.codec = codec;
    d.keyFrames = keyFrames;
    if (!DlgHAV(d)) return false;
    codec = d.codec;
    keyFrames = d.keyFrames;
    return true;
  });
}

bool FFDlgMPG(int32_t& mpegType, int32_t& rate) {
  return Run("FFDlg.FFDlgMPG", [&] {
    QDlgMPGData d;
    d.caption = "MPEG Compression";
    d.mpegType = mpegType;
    d.minRate = 1;
    d.maxRate = 102400;
    d.rate = rate;
    if (!DlgMPG(d)) return false;
    mpegType = d.mpegType;
    rate = d.rate;
    return true;
  });
}

bool FFDlgMPA(int32_t& rate, int32_t minimum, int32_t maximum) {
  return Run("FFDlg.FFDlgMPA", [&] {
    QDlgBitRate d;
    d.caption = "MPEG Audio Bit Rate";
    d.minimum = minimum;
    d.maximum = maximum;
    d.value = rate;
    if (!DlgBit(d)) return false;
    rate = d.value;
    return true;
  });
}

}  // namespace ts
