// The video codec catalogue: the installed compressors, the one current
// codec with its settings, the check of a codec against a picture and the
// compression options the writer creates its compressed stream with.
#include <cfenv>
#include <memory>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/FFBasic.h"
#include "core/Trace.h"
#include "formats/FF_AVI.h"
#include "platform/vfw/VfwCodecs.h"

namespace ts {

using namespace platform;

namespace {

// With the uncompressed entry and the closing zero record added, the list holds at most 256
// records.
constexpr int32_t kMaxCodecs = 254;

std::vector<QAviCodec> gList;  // ends with a zeroed record
bool gListBuilt = false;
QAviCodec gCurrent;
// Set by AviSetCurrentVC from the code of gCurrent; AviSetVC_ relies on the two agreeing.
bool gCurrentFull = false;
// Rebuilt by AviMakeCmpsOptions_ from gCurrent. AviCompressOptions returns a reference to it, so a
// later rebuild shows through.
AVICOMPRESSOPTIONS gOptions;
AviSelectHook gSelectHook;
AviAboutHook gAboutHook;

struct FpuGuard {
  std::fenv_t env;
  FpuGuard() { std::feholdexcept(&env); }
  ~FpuGuard() { std::fesetenv(&env); }
};

// Raises each of the four bytes on its own, so 'cvid' becomes 'CVID' while digits and spaces stay
// as they are.
uint32_t Upper(uint32_t c) {
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t b = (c >> (8 * i)) & 0xFF;
    r |= (b >= 'a' && b <= 'z' ? b - 32 : b) << (8 * i);
  }
  return r;
}

BITMAPINFOHEADER Header(int32_t width, int32_t height, int32_t depth) {
  BITMAPINFOHEADER h;
  h.biWidth = width;
  h.biHeight = height;
  h.biBitCount = uint16_t(depth == 15 ? 16 : depth);
  // A negative image size is raised to 0 before the cast, which would otherwise turn it into a
  // huge unsigned number.
  h.biSizeImage = uint32_t(std::max<int64_t>(DibImageBytes(width, height, h.biBitCount), 0));
  return h;
}

bool IsMrle(uint32_t fourCC) { return Upper(fourCC) == MakeFourCC('M', 'R', 'L', 'E'); }

// Yes is stored as -1 and no as 0 in the flag fields. Whether the codec can encode is found by
// querying it and not from its flags.
void FillFromCompressor(QAviCodec& c, const ICINFO& ic) {
  c.fourCC = ic.fccHandler;
  c.name = ic.szName.substr(0, 16);
  c.description = ic.szDescription.substr(0, 128);
  c.hasAbout = -1;
  c.hasConfigure = 0;
  c.qualitySupported = (ic.dwFlags & VIDCF_QUALITY) ? -1 : 0;
  c.keyFramesSupported = (ic.dwFlags & VIDCF_TEMPORAL) ? -1 : 0;
  c.dataRateSupported = (ic.dwFlags & (VIDCF_CRUNCH | VIDCF_QUALITY)) ? -1 : 0;
  bool enc = false;
  AviCodecIsEncoder_(c.fourCC, enc);
  c.encoder = enc ? -1 : 0;
  AviCodecKeyFrameRate(c.fourCC, c.keyFrames);
  AviCodecQuality(c.fourCC, c.quality);
}

void OutputDepth(QAviCodec& c) {
  // Tries a 320 by 240 picture from the deepest format down and keeps the first one accepted, with
  // 16 recorded as 15. If none is accepted, outDepth keeps its previous value.
  for (int32_t d : {32, 24, 16, 8})
    if (AviCodecCanEncodeEx_(c.fourCC, 320, 240, d)) {
      c.outDepth = d == 16 ? 15 : d;
      return;
    }
}

}  // namespace

// Code 0 counts as uncompressed too, and the letter case of the others does not matter.
bool AviIsFullFrames(uint32_t fourCC) {
  const uint32_t u = Upper(fourCC);
  return fourCC == 0 || u == MakeFourCC('D', 'I', 'B', ' ') || u == MakeFourCC('R', 'A', 'W', ' ') ||
         u == MakeFourCC('R', 'G', 'B', ' ');
}

void AviCodecsRecFree() {
  gList.clear();
  gListBuilt = false;
}

// Rebuilds the list from nothing, so settings stored in the old records are lost. Numbers start at
// 1, which leaves 0 to mark the closing record.
void AviCodecsInit() {
  Frame("FF_AVI.AviCodecsInit", [&] {
    AviCodecsRecFree();
    ICINFO ic;
    for (uint32_t i = 0; ICInfo(ICTYPE_VIDEO, i, ic) && int32_t(gList.size()) < kMaxCodecs; ++i) {
      TraceWrite("AVI Codec Info: " + FourCCToStr(ic.fccHandler));
      QAviCodec c;
      c.number = int32_t(gList.size()) + 1;
      FillFromCompressor(c, ic);
      gList.push_back(c);
    }
    QAviCodec u;
    u.number = int32_t(gList.size()) + 1;
    u.fourCC = MakeFourCC('D', 'I', 'B', ' ');
    u.name = "Uncompressed";
    u.description = "Full Frames, Uncompressed";
    u.keyFrames = 1;
    u.encoder = -1;
    gList.push_back(u);
    gList.push_back(QAviCodec{});
    gListBuilt = true;
  });
}

// Builds the list on first use. The caller gets a pointer to the shared list itself, whose records
// change with later calls.
int32_t AviCodecsList(const std::vector<QAviCodec>*& list, int32_t width, int32_t height, int32_t depth) {
  if (!gListBuilt) AviCodecsInit();
  if (width > 0 && height > 0 && depth > 0)
    for (QAviCodec& c : gList) {
      if (c.number == 0) continue;
      int32_t w = 0, h = 0, d = 0;
      c.usable = AviCodecCheck_(c.fourCC, width, height, w, h, d, depth) ? -1 : 0;
      c.outWidth = w;
      c.outHeight = h;
      c.outDepth = d;
    }
  list = &gList;
  // The closing zero record is not counted.
  return int32_t(gList.size()) - 1;
}

void AviGetVC(QAviCodec& codec) { codec = gCurrent; }

// Compares codes exactly, letter case included. The closing record is left out of the search, so
// code 0 is not found, and before the list is built the answer is -1.
int32_t AviCodecFind(uint32_t fourCC) {
  if (!gListBuilt) return -1;
  for (size_t i = 0; i + 1 < gList.size(); ++i)
    if (gList[i].fourCC == fourCC) return int32_t(i);
  return -1;
}

void AviSetCurrentVC(QAviCodec& codec) {
  const int32_t i = AviCodecFind(codec.fourCC);
  // A listed record replaces the caller's codec, settings included. Values changed just in the
  // caller's copy would be lost here, which is why the setters below write to both.
  if (i >= 0) codec = gList[size_t(i)];
  gCurrent = codec;
  gCurrentFull = AviIsFullFrames(codec.fourCC);
}

void AviCodecGet(QAviCodec& codec, uint32_t fourCC) {
  codec = QAviCodec{};
  const int32_t i = AviCodecFind(fourCC);
  if (i >= 0) {
    codec = gList[size_t(i)];
  } else {
    codec.fourCC = fourCC;
    ICINFO ic;
    if (ICGetInfo(fourCC, ic)) {
      FillFromCompressor(codec, ic);
      // The codec may report a handler code different from the one asked for; the requested code
      // is kept so that later lookups use it.
      codec.fourCC = fourCC;
    } else if (AviIsFullFrames(fourCC)) {
      codec.keyFrames = 1;
      codec.encoder = -1;
    }
  }
  if (AviIsFullFrames(fourCC))
    codec.outDepth = 32;
  else
    OutputDepth(codec);
}

namespace {
// Applies one change to the caller's codec and to its list record, when there is one. gCurrent is
// not touched, so a change takes effect there after AviSetCurrentVC.
template <class Set>
void SetBoth(QAviCodec& codec, Set set) {
  set(codec);
  const int32_t i = AviCodecFind(codec.fourCC);
  if (i >= 0) set(gList[size_t(i)]);
}
}  // namespace

void AviCodecSetKeyFrames(QAviCodec& codec, int32_t v) {
  SetBoth(codec, [v](QAviCodec& c) { c.keyFrames = v; });
}
void AviCodecSetQuality(QAviCodec& codec, int32_t v) {
  SetBoth(codec, [v](QAviCodec& c) { c.quality = v; });
}
void AviCodecSetDataRate(QAviCodec& codec, int32_t v) {
  SetBoth(codec, [v](QAviCodec& c) { c.dataRate = v; });
}

int32_t AviCodecBpp() { return gCurrent.outDepth; }

bool AviCodecCheck_(uint32_t fourCC, int32_t width, int32_t height, int32_t& outWidth, int32_t& outHeight,
                    int32_t& outDepth, int32_t depth) {
  // Uncompressed frames take the picture as it comes, so the output equals the input and no codec
  // is asked.
  if (AviIsFullFrames(fourCC)) {
    outWidth = width;
    outHeight = height;
    outDepth = depth;
    return true;
  }
  FpuGuard g;
  BITMAPINFOHEADER out;
  if (!ICCompressGetFormat(fourCC, Header(width, height, depth), out)) return false;
  // A negative height is allowed, as it merely marks top-down rows; a zero size or depth is not.
  if (out.biWidth <= 0 || out.biHeight == 0 || out.biBitCount == 0) return false;
  outWidth = out.biWidth;
  outHeight = std::abs(out.biHeight);
  outDepth = out.biBitCount == 16 ? 15 : out.biBitCount;
  // For this codec the size is rounded to the nearest multiple of 4, halves upward: 321 becomes
  // 320 and 322 becomes 324.
  if (fourCC == MakeFourCC('D', 'I', 'V', 'X') || fourCC == MakeFourCC('d', 'i', 'v', 'x')) {
    outWidth = (width + 2) / 4 * 4;
    outHeight = (height + 2) / 4 * 4;
  }
  return true;
}

bool AviCodecCanEncodeEx_(uint32_t fourCC, int32_t width, int32_t height, int32_t depth) {
  FpuGuard g;
  return ICCompressQuery(fourCC, Header(width, height, depth), nullptr);
}

void AviCodecIsEncoder_(uint32_t fourCC, bool& encoder) {
  encoder = AviCodecCanEncodeEx_(fourCC, 320, 240, 24) || AviCodecCanEncodeEx_(fourCC, 320, 240, 16) ||
            AviCodecCanEncodeEx_(fourCC, 320, 240, 8);
}

void AviCodecKeyFrameRate(uint32_t fourCC, int32_t& value) { value = int32_t(ICGetDefaultKeyFrameRate(fourCC)); }
// Codecs state quality from 0 to 10000, the records keep 0 to 100. AviMakeCmpsOptions_ multiplies
// it back.
void AviCodecQuality(uint32_t fourCC, int32_t& value) { value = int32_t(ICGetDefaultQuality(fourCC) / 100); }

void AviCodecAbout(uint32_t fourCC) {
  ICINFO ic;
  if (!ICGetInfo(fourCC, ic)) return;
  if (gAboutHook) gAboutHook(ic.szDescription + " (libavcodec encoder " + ic.encoder + ")");
}

bool AviCodecConfigure(QAviCodec&) { return false; }  // no compressor of ours has a settings window

void AviSetVC_(int32_t width, int32_t height, int32_t depth) {
  Frame("FF_AVI.AviSetVC_", [&] {
    if (gCurrentFull) {
      gCurrent.outWidth = width;
      gCurrent.outHeight = height;
      gCurrent.outDepth = depth;
    } else {
      int32_t w = 0, h = 0, d = 0;
      if (!AviCodecCheck_(gCurrent.fourCC, width, height, w, h, d, depth)) ErrSet(kErrAvi, kAviCodecInit, __LINE__);
      // The check may have adjusted the size or depth, so the codec is asked again whether it
      // accepts that result as input.
      if (!ICCompressQuery(gCurrent.fourCC, Header(w, h, d), nullptr)) ErrSet(kErrAvi, kAviCodecInit, __LINE__);
      gCurrent.outWidth = w;
      gCurrent.outHeight = h;
      gCurrent.outDepth = d == 16 ? 15 : d;
    }
    // Choosing a codec does not update the options by itself, so they are rebuilt here, before the
    // writer asks for them.
    AviMakeCmpsOptions_();
  });
}

// Finds a codec that accepts the picture: the current one, then one picked in the dialog if
// allowed, then Cinepak at 24 bits, then uncompressed. Each step starts with a cleared error and
// may replace the current codec, so callers should read it back with AviGetVC.
void AviSetVC(int32_t width, int32_t height, int32_t depth, bool allowDialog, std::string* authorBlock) {
  Frame("FF_AVI.AviSetVC", [&] {
    auto attempt = [&](int32_t d) {
      FrameCatch("FF_AVI.AviSetVC.Try", [&] { AviSetVC_(width, height, d); });
      const bool ok = ErrNone();
      return ok;
    };
    if (attempt(depth)) return;
    if (allowDialog) {
      ErrClear();
      if (AviSelectVC(width, height, depth, authorBlock) && attempt(depth)) return;
    }
    ErrClear();
    QAviCodec c;
    AviCodecGet(c, MakeFourCC('c', 'v', 'i', 'd'));
    AviSetCurrentVC(c);
    if (attempt(24)) return;
    ErrClear();
    AviCodecGet(c, MakeFourCC('D', 'I', 'B', ' '));
    AviSetCurrentVC(c);
    if (attempt(depth)) return;
    // Category and code are saved before clearing, because the last failure is then raised again
    // from this frame.
    const int32_t cat = ErrCategory(), code = ErrCode();
    ErrClear();
    ErrSet(cat, code, __LINE__);
  });
}

// Without a registered dialog the answer is false. An error inside the dialog also counts as no
// selection and is cleared, so the caller can go on with its fallbacks.
bool AviSelectVC(int32_t width, int32_t height, int32_t depth, std::string* authorBlock) {
  if (!gSelectHook) return false;
  bool ok = false;
  FrameCatch("FF_AVI.AviSelectVC", [&] { ok = gSelectHook(width, height, depth, authorBlock); });
  const bool clean = ErrNone();
  ErrClear();
  return ok && clean;
}

void AviMakeCmpsOptions_() {
  gOptions = AVICOMPRESSOPTIONS{};
  gOptions.fccType = streamtypeVIDEO;
  gOptions.fccHandler = gCurrent.fourCC;
  gOptions.dwKeyFrameEvery = uint32_t(std::max(gCurrent.keyFrames, 0));
  // Percent to the codec scale, limited at both ends: 85 becomes 8500.
  gOptions.dwQuality = uint32_t(std::clamp(gCurrent.quality, 0, 100) * 100);
  // The data rate is kept in units of 1024 bytes per second, so 300 becomes 307200. Negative
  // values count as 0, which leaves the rate flag below unset.
  gOptions.dwBytesPerSecond = uint32_t(std::max(gCurrent.dataRate, 0)) * 1024u;
  gOptions.dwFlags = AVICOMPRESSF_KEYFRAMES | AVICOMPRESSF_VALID;
  if (gCurrent.dataRate > 0 && !IsMrle(gCurrent.fourCC)) gOptions.dwFlags |= AVICOMPRESSF_DATARATE;
}

const AVICOMPRESSOPTIONS& AviCompressOptions() { return gOptions; }

void AviSetSelectHook(AviSelectHook hook) { gSelectHook = std::move(hook); }
void AviSetAboutHook(AviAboutHook hook) { gAboutHook = std::move(hook); }

namespace {
// The program starts with Cinepak current.
struct StartUp {
  // Runs during static initialization. gCurrent is defined earlier in the same source, so it is
  // already constructed when these values are stored.
  StartUp() {
    gCurrent.fourCC = MakeFourCC('c', 'v', 'i', 'd');
    gCurrent.keyFrames = 15;
    gCurrent.quality = 100;
    gCurrent.outDepth = 24;
  }
} gStartUp;
}  // namespace

}  // namespace ts
