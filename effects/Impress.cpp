// The effect protocol: names, parameter blocks, dialogs, descriptions, the run dispatch, the stored
// forms of the two records, and the random source the effects share.
#include "effects/Impress.h"

#include <cmath>
#include <utility>

#include "base/ByteIO.h"
#include "core/ErrMon.h"
#include "core/Helpers.h"

namespace ts {

namespace {

// Indexed by id - 1, so "Despeckle" at index 6 is id 7. The position is the id that the switches
// on id below use and that FunDataStore writes, so reordering or inserting a name would change
// what stored records mean. A missing last name would leave a null pointer, which FnInit would
// assign to a std::string.
constexpr const char* kNames[FN_COUNT] = {
    "Adjust RGB",
    "Blur",
    "Brightness",
    "Chaos",
    "Contrast",
    "Deinterlace",
    "Despeckle",
    "Edge Enhance",
    "Emboss",
    "Equalize",
    "Find Edges",
    "Flip - Horizontal",
    "Flip - Vertical",
    "Gamma Correction",
    "Grayscale",
    "Hue",
    "Mirror - Horizontal",
    "Mirror - Vertical",
    "Negative",
    "Noise - Gaussian",
    "Noise - Interference",
    "Noise - Uniform",
    "Oil Painting",
    "Pixelize",
    "Posterize",
    "Saturation",
    "Sharpen",
    "Soften",
    "Solarize",
    "Swap Red and Blue",
    "Trace Contour",
    "White Balance",
    "Motion Blur",
    "Add Text",
};

// Guards the id - 1 index into kNames: id 0 would read before the table and id 35 past it.
bool ValidId(int32_t id) { return id >= 1 && id <= FN_COUNT; }

// The listed ids are those whose case in FnRun passes no value from the block. FnDialog returns
// true for them without asking, so an id that gains a parameter has to leave this list and enter
// KindOf, or its dialog never opens.
bool HasDialog(int32_t id) {
  switch (id) {
    case 2:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 15:
    case 17:
    case 18:
    case 19:
    case 27:
    case 28:
    case 30:
    case 31: return false;
  }
  return ValidId(id);
}

enum class DialogKind { None, Rgb, One, Two, Deint, Text };

// Chooses which of the five installed entries FnDialog calls. An id that HasDialog accepts but
// this switch lacks gets None, and FnDialog then returns false.
DialogKind KindOf(int32_t id) {
  switch (id) {
    case 1:
    case 3:
    case 5:
    case 14:
    case 20:
    case 22:
    case 25:
    case 29:
    case 32: return DialogKind::Rgb;
    case 4:
    case 7:
    case 16:
    case 21:
    case 23:
    case 26:
    case 33: return DialogKind::One;
    case 24: return DialogKind::Two;
    case 6: return DialogKind::Deint;
    case 34: return DialogKind::Text;
  }
  return DialogKind::None;
}

// Descriptions are ShortString[255]: cut at a character boundary.
std::string Cut255(std::string text) {
  text.resize(Utf8CutLength(text, 255));
  return text;
}

std::string Num(double v, int32_t decimals) { return FloatToStrEx(0, decimals, v); }

std::string RgbText(const double* v, int32_t decimals) {
  return ":  R= " + Num(v[0], decimals) + ", G= " + Num(v[1], decimals) + ", B= " + Num(v[2], decimals);
}

// The description of FnDialog for the values and text of a block.
std::string DialogDescription(int32_t id, const double* v, const QTextSettings& ts) {
  switch (id) {
    case 1:
    case 3:
    case 5:
    case 20:
    case 22:
    case 25:
    case 29:
    case 32: return RgbText(v, 0);
    case 14: return RgbText(v, 2);
    case 4:
    case 7:
    case 16:
    case 21:
    case 23:
    case 26:
    case 33: return ":  value= " + Num(v[0], 0);
    case 24: return ":  width= " + Num(v[0], 0) + ", height= " + Num(v[1], 0);
    case 34: {
      // Only the first line of the text is quoted: the scan stops at the first control character.
      // The cast to unsigned keeps UTF-8 bytes from 128 up from counting as negative where char is
      // signed.
      size_t n = 0;
      while (n < ts.text.size() && static_cast<unsigned char>(ts.text[n]) >= 32) ++n;
      // The prefix takes three bytes and the closing quote one, so up to 251 bytes of text fit
      // whole; from 252 on the cut removes the end, quote included.
      return Cut255(": \"" + ts.text.substr(0, n) + "\"");
    }
  }
  return std::string();
}

// A function-local static is built on first use, so entries can be installed at any point of
// start-up, whatever the initialisation order of other files.
QEffectDialogs& Dialogs() {
  static QEffectDialogs d;
  return d;
}

}  // namespace

// FnFree relies on this: deleting a block also releases its motion history.
QFunParams::~QFunParams() { ImgFree(history); }

// Assigns the fields one by one instead of relying on the defaults of QTextSettings. FnDialog puts
// this form into a new block, while the dialog of a new block starts from QTextSettings{}.
QTextSettings TextSettingsZero() {
  QTextSettings s;
  s.fontName.clear();
  s.fontHeight = s.charset = s.textColor = s.style = s.effect = 0;
  s.shadowX = s.shadowY = s.shadowColor = s.textX = s.textY = 0;
  s.text.clear();
  s.backColor = 0;
  return s;
}

// ===================== stored forms =====================

bool FunDataStore(ByteWriter& out, const QFunData& rec) {
  out.I32(rec.id);                                            // 0
  // A refused name is only remembered in ok; the fields after it are still written, so the record
  // keeps its 89 bytes. The name takes 65 of them, a length byte and 64 characters, which puts the
  // next field at 69.
  bool ok = out.ShortString(rec.name, 64, ShortFit::Refuse);  // 4
  out.I32(rec.firstFrame);                                    // 69
  out.I32(rec.lastFrame);                                     // 73
  out.I32(rec.startSetting);                                  // 77
  out.I32(rec.endSetting);                                    // 81
  out.U32(0);                                                 // 85 the block pointer means nothing in a file
  return ok;
}

// Fills a local record and moves it over rec only once the reader has proved long enough.
bool FunDataLoad(ByteReader& in, QFunData& rec) {
  QFunData r;
  r.id = in.I32();
  r.name = in.ShortString(64);
  r.name.resize(Utf8CutLength(r.name, 64));  // Windows-1252 bytes may grow as UTF-8
  r.firstFrame = in.I32();
  r.lastFrame = in.I32();
  r.startSetting = in.I32();
  r.endSetting = in.I32();
  in.Skip(4);
  if (!in.Ok()) return false;
  // The move also sets funParamsP to null, because r never had a block. Nothing is freed here, so
  // a block that rec pointed to must be reachable from elsewhere or already released.
  rec = std::move(r);
  return true;
}

bool FunParamsStore(ByteWriter& out, const QFunParams& p) {
  out.I32(p.usedSize);                                              // 0
  out.I32(p.inPlace);                                               // 4
  for (double v : p.value) out.F64(v);                              // 8
  bool ok = out.ShortString(p.description, 255, ShortFit::Refuse);  // 72
  // The call stands left of && so that it runs even when the description was refused. The other
  // way round, the short circuit would drop 441 bytes (769 - 328) and shift the rest of the
  // record.
  ok = TextSettingsWrite(out, p.textSettings) && ok;                // 328
  out.Zeros(QIMG_STORED_BYTES);                                     // 769 run state: the empty picture
  return ok;
}

// Everything is read into locals before p is touched. The eight values are taken as stored, NaN
// included; SafeValue and SafeChoice bound them when FnRun uses them.
bool FunParamsLoad(ByteReader& in, QFunParams& p) {
  const int32_t usedSize = in.I32();
  const int32_t inPlace = in.I32();
  double value[8];
  for (double& v : value) v = in.F64();
  std::string description = in.ShortString(255);
  QTextSettings ts;
  // Turns a text settings failure into a reader failure, so the single Ok test below covers both.
  if (!TextSettingsRead(in, ts)) in.Fail();
  in.Skip(QIMG_STORED_BYTES);
  if (!in.Ok()) return false;
  p.usedSize = usedSize;
  p.inPlace = inPlace;
  for (int i = 0; i < 8; ++i) p.value[i] = value[i];
  p.description = Cut255(std::move(description));
  // decoded Windows-1252 may outgrow the field: keep what a save can write again
  ts.fontName.resize(Utf8CutLength(ts.fontName, 128));
  ts.text.resize(Utf8CutLength(ts.text, 255));
  p.textSettings = std::move(ts);
  ImgFree(p.history);  // the stored picture belonged to the process that wrote it
  return true;
}

// ===================== protocol =====================

int32_t FnGetCount() { return FN_COUNT; }

// The id is written even when it is outside the table; the name then keeps its earlier content.
void FnInit(int32_t id, QFunData& rec) {
  rec.id = id;
  if (ValidId(id)) rec.name = kNames[id - 1];
}

void FnSetDialogs(const QEffectDialogs& dialogs) { Dialogs() = dialogs; }
// Hands out the live table, so one entry can be replaced alone, whereas FnSetDialogs overwrites
// all five.
QEffectDialogs& FnDialogs() { return Dialogs(); }

// The dialog edits a QDlgData copy, and the block takes over its values and text only on OK.
// inPlace and usedSize are refreshed from the descriptor on each call with a valid id, also for
// effects without a dialog.
bool FnDialog(int32_t id, QFunParams*& params) {
  return Frame("Impress.FnDialog", [&]() -> bool {
    if (!ValidId(id)) return false;
    const bool isNew = params == nullptr;
    if (isNew) {
      params = new QFunParams;
      params->textSettings = TextSettingsZero();
    }
    QFunParams& p = *params;
    QImgInfo info;
    ImgInfo(info, id);
    p.inPlace = info.inPlace ? -1 : 0;
    // Eight bytes per parameter and four more, so three parameters give 28. Case 34 below replaces
    // this with kTextUsedSize.
    p.usedSize = 8 * info.paramCount + 4;
    if (!HasDialog(id)) return true;

    p.description.clear();
    QDlgData d;
    d.minimum = info.params[0].minimum;
    d.maximum = info.params[0].maximum;
    d.smallStep = 1.0;
    d.largeStep = 10.0;
    d.decimals = 0;
    // Defaults go into the dialog data only. If the dialog of a new block is cancelled, the
    // block's values stay 0 as constructed.
    for (int i = 0; i < 3; ++i) d.value[i] = isNew ? info.params[i].deflt : p.value[i];
    d.textSettings = isNew ? QTextSettings{} : p.textSettings;
    QFunData names;
    FnInit(id, names);
    d.caption = names.name;
    d.label1 = d.label2 = "Value";
    switch (id) {
      case 1:
      case 3:
      case 5:
      case 20:
      case 21:
      case 22:
      case 26:
      case 33: d.label1 = d.label2 = "Percent"; break;
      case 32: d.label1 = d.label2 = "Reference"; break;
      case 7: d.label1 = d.label2 = "Tolerance"; break;
      case 16: d.label1 = d.label2 = "Degrees"; break;
      case 4:
      case 23:
        d.label1 = d.label2 = "Radius in pixels";
        // ImgChaos takes a radius of at most 10 and ImgOilPainting at most 7, so a large step of
        // 10 would cross the whole range at once.
        d.largeStep = 1.0;
        break;
      case 24:
        d.label1 = "Block width in pixels";
        d.label2 = "Block height in pixels";
        break;
      case 34: p.usedSize = kTextUsedSize; break;
    }
    const int32_t rangeDecimals = id == 14 ? 2 : 0;
    auto range = [&](int i) {
      return " (" + Num(info.params[i].minimum, rangeDecimals) + ".." + Num(info.params[i].maximum, rangeDecimals) +
             ")";
    };
    // The limits are appended after the switch has settled the labels; added earlier, they would
    // be lost to its assignments.
    d.label1 += range(0);
    d.label2 += range(1);
    if (id == 14) {
      d.smallStep = 0.01;
      d.largeStep = 1.0;
      d.decimals = 2;
    }

    const QEffectDialogs& table = Dialogs();
    const EffectDialogFn* entry = nullptr;
    switch (KindOf(id)) {
      case DialogKind::Rgb: entry = &table.rgb; break;
      case DialogKind::One: entry = &table.one; break;
      case DialogKind::Two: entry = &table.two; break;
      case DialogKind::Deint: entry = &table.deinterlace; break;
      case DialogKind::Text: entry = &table.text; break;
      case DialogKind::None: break;
    }
    // Stops both an id without a kind and an entry that was never installed; calling an empty
    // std::function would throw std::bad_function_call.
    if (entry == nullptr || !*entry) return false;
    const bool ok = (*entry)(d);
    if (ok) {
      for (int i = 0; i < 3; ++i) p.value[i] = d.value[i];
      p.textSettings = d.textSettings;
    }
    // from the block: a cancelled dialog must not describe what its previews left in the record
    p.description = DialogDescription(id, p.value, p.textSettings);
    return ok;
  });
}

// Rebuilds the text from the block's values alone, without opening a dialog. For the ids listed
// here the wording matches DialogDescription, so the two have to be changed together.
void FnMakeStr(int32_t id, QFunParams& p) {
  switch (id) {
    case 1:
    case 3:
    case 5:
    case 20:
    case 22:
    case 25:
    case 29: p.description = RgbText(p.value, 0); break;
    case 14: p.description = RgbText(p.value, 2); break;
    case 4:
    case 7:
    case 16:
    case 21:
    case 23:
    case 26: p.description = ":  value= " + Num(p.value[0], 0); break;
    case 24: p.description = ":  width= " + Num(p.value[0], 0) + ", height= " + Num(p.value[1], 0); break;
    default: p.description.clear(); break;
  }
}

namespace {

// A stored value made safe for its parameter: NaN and infinities take the default, the rest is
// clamped into the range (sessions may hold anything).
double SafeValue(const QImgInfo& info, const QFunParams& p, int i) {
  const QImgParam& r = info.params[i];
  const double v = p.value[i];
  // fmax with a NaN returns its other argument, so without this test a NaN would become the
  // minimum instead of the default.
  if (!std::isfinite(v)) return r.deflt;
  return std::fmin(std::fmax(v, r.minimum), r.maximum);
}

int32_t SafeInt(const QImgInfo& info, const QFunParams& p, int i) {
  // Clamping comes before the conversion, and the fraction is dropped toward zero: 12.9 becomes
  // 12.
  return static_cast<int32_t>(std::trunc(SafeValue(info, p, i)));
}

// Values without a descriptor range (Deinterlace's choices): finite and within int32.
int32_t SafeChoice(double v) {
  if (!std::isfinite(v)) return 0;
  // Converting a double beyond int32 is undefined, so 1e12 is first cut to 1e9. ImgDeinterlace
  // then narrows the choice to 0 or 1.
  return static_cast<int32_t>(std::trunc(std::fmin(std::fmax(v, -1e9), 1e9)));
}

}  // namespace

// The descriptor decides whether the effect writes into src or dst, and result tells the caller
// which of the two to read afterwards. Parameters pass through SafeInt, SafeValue or SafeChoice
// here, because blocks can come from a file.
void FnRun(int32_t id, Qimg& src, Qimg& dst, Qimg*& result, QFunParams* params) {
  QImgInfo info;
  ImgInfo(info, id);
  Qimg& target = info.inPlace ? src : dst;
  result = &target;
  if (!ValidId(id) || params == nullptr) {
    result = &src;
    return;
  }
  const QFunParams& p = *params;
  auto I = [&](int i) { return SafeInt(info, p, i); };
  switch (id) {
    case 1: ImgAdjustRGB(src, target, I(0), I(1), I(2)); break;
    case 3: ImgBrightness(src, target, I(0), I(1), I(2)); break;
    case 5: ImgContrast(src, target, I(0), I(1), I(2)); break;
    case 25: ImgPosterize(src, target, I(0), I(1), I(2)); break;
    case 29: ImgSolarize(src, target, I(0), I(1), I(2)); break;
    case 32: ImgWhiteBalance(src, target, I(0), I(1), I(2)); break;
    case 14: ImgGamma(src, target, SafeValue(info, p, 0), SafeValue(info, p, 1), SafeValue(info, p, 2)); break;
    case 20: ImgNoiseGaussian(src, target, I(0), I(1), I(2)); break;
    case 22: ImgNoiseUniform(src, target, I(0), I(1), I(2)); break;
    case 21: ImgNoiseInterference(src, target, I(0)); break;
    case 26: ImgSaturation(src, target, I(0)); break;
    case 16: ImgHue(src, target, I(0)); break;
    case 7: ImgDespeckle(src, target, I(0)); break;
    case 23: ImgOilPainting(src, target, I(0)); break;
    // The nonzero last argument makes ImgChaos start from a fixed seed, so frames of the same size
    // and radius are displaced in the same way.
    case 4: ImgChaos(src, target, I(0), -1); break;
    case 24: ImgPixelize(src, target, I(0), I(1)); break;
    case 6: ImgDeinterlace(src, target, SafeChoice(p.value[0]), SafeChoice(p.value[1])); break;
    case 2: ImgBlur(src, target); break;
    case 8: ImgEdgeEnhance(src, target); break;
    case 9: ImgEmboss(src, target); break;
    case 11: ImgFindEdges(src, target); break;
    case 27: ImgSharpen(src, target); break;
    case 28: ImgSoften(src, target); break;
    case 31: ImgTraceContour(src, target); break;
    case 10: ImgEqualize(src, target); break;
    case 15: ImgGray(src, target); break;
    case 17: ImgMirrorH(src, target); break;
    case 18: ImgMirrorV(src, target); break;
    case 19: ImgNegative(src, target); break;
    case 12: ImgFlipH(src, target); break;
    case 13: ImgFlipV(src, target); break;
    case 30: ImgSwapRB(src, target); break;
    case 33:
      // The blend reads the old history before the copy replaces it with the new output. Each
      // frame is thus mixed with the previous result, not the previous input, which is what makes
      // a trail build up; it needs the same block for all frames of a run.
      ImgMotionBlur(params->history, src, target, I(0));
      ImgCopy(target, params->history);
      break;
    case 34: ImgText(src, target, p.textSettings); break;
  }
}

// The pointer in dest is overwritten, not freed, so a block it held must be released first. The
// caller owns the new one.
void FnCopy(QFunParams*& dest, const QFunParams& src) {
  auto* p = new QFunParams;
  p->usedSize = src.usedSize;
  p->inPlace = src.inPlace;
  for (int i = 0; i < 8; ++i) p->value[i] = src.value[i];
  p->description = src.description;
  p->textSettings = src.textSettings;
  dest = p;  // the history picture is never shared: the copy starts empty
}

// A null pointer is accepted, and the reset to null makes a second call harmless.
void FnFree(QFunParams*& params) {
  delete params;
  params = nullptr;
}

// Ends a run. Only Motion Blur fills the history, and dropping it lets the next run start without
// the last output of this one.
void FnDone(int32_t id, QFunParams* params) {
  if (id == 33 && params) ImgFree(params->history);
}

// ===================== random source =====================

namespace {
uint32_t gSeed = 0;
RandClockFn& Clock() {
  static RandClockFn clock;
  return clock;
}
}  // namespace

uint32_t RandSeed() { return gSeed; }
void RandSetSeed(uint32_t seed) { gSeed = seed; }

int32_t Random(int32_t n) {
  // Unsigned arithmetic gives the wrap modulo 2^32. From seed 1 the new seed is 134775814, and
  // Random(100) returns 3, since 134775814 * 100 / 2^32 is about 3.14.
  gSeed = gSeed * 134775813u + 1u;
  if (n <= 0) return 0;
  return static_cast<int32_t>((uint64_t(gSeed) * uint32_t(n)) >> 32);
}

void Randomize() {
  using namespace std::chrono;
  const system_clock::time_point now = Clock() ? Clock()() : system_clock::now();
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  constexpr int64_t kDay = 86400000;
  // The remainder of a negative time is negative, so a day is added and the remainder taken again:
  // -1 ms becomes 86399999. Two calls within the same millisecond give the same seed.
  gSeed = static_cast<uint32_t>(((ms % kDay) + kDay) % kDay);
}

void RandSetClock(RandClockFn clock) { Clock() = std::move(clock); }

}  // namespace ts
