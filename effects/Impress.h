// The effect library: the 34 picture effects, their records and parameter blocks, and the protocol
// through which the application builds the catalogue, edits, copies, runs and releases effects.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core/DlgData.h"
#include "core/ImgBasic.h"
#include "core/TextSettings.h"

namespace ts {

class ByteReader;
class ByteWriter;

constexpr int32_t FN_COUNT = 34;
constexpr int32_t FN_LAST_FRAME = 999999999;

struct QFunParams;

// One effect of the catalogue or of the effect list.
struct QFunData {
  int32_t id = 0;
  std::string name;  // ShortString[64]
  int32_t firstFrame = 0;
  int32_t lastFrame = FN_LAST_FRAME;
  int32_t startSetting = 0;
  int32_t endSetting = 0;
  QFunParams* funParamsP = nullptr;  // not owned by the record; stored as 0
};

// The parameter block of one effect of the list. Its history picture owns a tracked block
// registered under its own address: a block stays where FnDialog, FnCopy or the loader put it.
struct QFunParams {
  int32_t usedSize = 0;
  int32_t inPlace = 0;  // -1 when the effect writes into its source
  double value[8] = {};
  std::string description;  // ShortString[255]
  QTextSettings textSettings;
  Qimg history;  // Motion Blur's previous output; run state only

  QFunParams() = default;
  QFunParams(const QFunParams&) = delete;
  QFunParams& operator=(const QFunParams&) = delete;
  ~QFunParams();
};

constexpr size_t kFunDataSize = 89;
constexpr size_t kFunParamsSize = 1565;
constexpr int32_t kTextUsedSize = 765;

// Stored forms, little-endian, field by field. The pointer is written 0 and the history as the
// empty picture; loading resets both. Store returns false when a text did not fit its field (that
// field is then written empty); Load returns false when the reader ran short (record unchanged).
bool FunDataStore(ByteWriter& out, const QFunData& rec);
bool FunDataLoad(ByteReader& in, QFunData& rec);
bool FunParamsStore(ByteWriter& out, const QFunParams& params);
bool FunParamsLoad(ByteReader& in, QFunParams& params);

// Text settings with every field zero or empty (a block of an effect without a dialog).
QTextSettings TextSettingsZero();

// --- the protocol ---
int32_t FnGetCount();
void FnInit(int32_t id, QFunData& rec);
// Creates the block when params is null (the caller owns it from then on, also when the result is
// false), then shows the effect's dialog. True when confirmed or the effect has no dialog; false for
// ids outside 1..34 and when the dialog entry is not installed.
bool FnDialog(int32_t id, QFunParams*& params);
void FnMakeStr(int32_t id, QFunParams& params);
// result := the picture holding the output (src for in-place effects, else dst). Unknown ids and a
// null block leave the pictures unchanged with result = src.
void FnRun(int32_t id, Qimg& src, Qimg& dst, Qimg*& result, QFunParams* params);
void FnCopy(QFunParams*& dest, const QFunParams& src);
void FnFree(QFunParams*& params);
void FnDone(int32_t id, QFunParams* params);

// The five dialog entries; effects/ui installs them. Each returns true exactly for OK.
using EffectDialogFn = std::function<bool(QDlgData&)>;
struct QEffectDialogs {
  EffectDialogFn one, two, rgb, deinterlace, text;
};
void FnSetDialogs(const QEffectDialogs& dialogs);
QEffectDialogs& FnDialogs();

// --- the process-wide random source ---
// seed := seed * 134775813 + 1 (mod 2^32); Random(n) = high 32 bits of seed * n (0 for n <= 0, still
// a draw).
uint32_t RandSeed();
void RandSetSeed(uint32_t seed);
int32_t Random(int32_t n);
// seed := milliseconds since midnight UTC of the clock.
void Randomize();
using RandClockFn = std::function<std::chrono::system_clock::time_point()>;
void RandSetClock(RandClockFn clock);  // empty = the system clock

// --- tone and colour effects ---
void ImgAdjustRGB(const Qimg& source, Qimg& target, int32_t red, int32_t green, int32_t blue);
void ImgBrightness(const Qimg& source, Qimg& target, int32_t red, int32_t green, int32_t blue);
void ImgContrast(const Qimg& source, Qimg& target, int32_t red, int32_t green, int32_t blue);
void ImgGamma(const Qimg& source, Qimg& target, double red, double green, double blue);
void ImgPosterize(const Qimg& source, Qimg& target, int32_t red, int32_t green, int32_t blue);
void ImgSolarize(const Qimg& source, Qimg& target, int32_t red, int32_t green, int32_t blue);
void ImgWhiteBalance(const Qimg& source, Qimg& target, int32_t red, int32_t green, int32_t blue);
void ImgEqualize(const Qimg& source, Qimg& target);
void ImgSaturation(const Qimg& source, Qimg& target, int32_t percent);
void ImgHue(const Qimg& source, Qimg& target, int32_t degrees);
void ImgGray(const Qimg& source, Qimg& target);
void ImgNegative(const Qimg& source, Qimg& target);

// Table builders (value, 256-entry table).
using LutBuilder = void (*)(double value, uint8_t* table);
void AdjustRGBCalc_(double v, uint8_t* t);
void BrightnessCalc_(double v, uint8_t* t);
void ContrastCalc_(double v, uint8_t* t);
void GammaCalc_(double g, uint8_t* t);
void PosterizeCalc_(double v, uint8_t* t);
void SolarizeCalc_(double v, uint8_t* t);
// Three tables (red, green, blue, 256 bytes each) for the reference levels.
void WhiteBalanceCalc_(int32_t red, int32_t green, int32_t blue, uint8_t* tables);
void AutoTune_(int32_t id, const Qimg& source, Qimg& target, LutBuilder builder, double red, double green, double blue);

// --- filter, noise and spatial effects ---
struct QFilterKernel {
  int16_t k[9];
  int16_t shift;
  int16_t bias;
};
extern const QFilterKernel kKernelSoften, kKernelBlur, kKernelSharpen, kKernelEmboss, kKernelFindEdges,
    kKernelEdgeEnhance, kKernelTraceContour;

void AutoFilter_(int32_t id, const Qimg& source, Qimg& target, const QFilterKernel& kernel, int32_t tolerance);
void ImgSoften(const Qimg& source, Qimg& target);
void ImgBlur(const Qimg& source, Qimg& target);
void ImgSharpen(const Qimg& source, Qimg& target);
void ImgEmboss(const Qimg& source, Qimg& target);
void ImgFindEdges(const Qimg& source, Qimg& target);
void ImgEdgeEnhance(const Qimg& source, Qimg& target);
void ImgTraceContour(const Qimg& source, Qimg& target);
void ImgDespeckle(const Qimg& source, Qimg& target, int32_t tolerance);
void ImgChaos(const Qimg& source, Qimg& target, int32_t radius, int32_t fixedSeed);
void ImgOilPainting(const Qimg& source, Qimg& target, int32_t radius);
void ImgPixelize(const Qimg& source, Qimg& target, int32_t blockWidth, int32_t blockHeight);
void ImgNoiseUniform(const Qimg& source, Qimg& target, int32_t red, int32_t green, int32_t blue);
void ImgNoiseGaussian(const Qimg& source, Qimg& target, int32_t red, int32_t green, int32_t blue);
void ImgNoiseInterference(const Qimg& source, Qimg& target, int32_t percent);
void ImgDeinterlace(const Qimg& source, Qimg& target, int32_t field, int32_t method);
void ImgMirrorH(const Qimg& source, Qimg& target);
void ImgMirrorV(const Qimg& source, Qimg& target);
void ImgMotionBlur(Qimg& history, const Qimg& source, Qimg& target, int32_t percent);
void ImgTransparent(Qimg& dest, const Qimg& a, const Qimg& b, int32_t percent);

// Frame average of the Temporal Average run.
void ImgAverage(const Qimg& picture);
void ImgAverageGet(Qimg& picture);
void ImgAverageReset();

// --- Add Text ---
void ImgText(const Qimg& source, Qimg& target, const QTextSettings& settings);

}  // namespace ts
