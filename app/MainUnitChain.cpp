// The per-frame picture chain of a run and its sound step.
#include <cstdlib>
#include <utility>

#include "app/MainUnit.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/FitFill.h"
#include "core/PalOpt.h"
#include "core/ui/VCLUtils.h"

namespace ts {

namespace {

// Each video frame passes through a fixed chain of steps that share two pictures held by gWork: a
// step reads Cur(), writes Other() and calls FunSwap so that its result becomes the current
// picture. FunBegin must run first to set the frame number and both pointers, FunChain then runs
// the steps in order, and FunEnd hands back whichever picture is current at the end. A step with
// nothing to do leaves the pointers alone. Sound takes a separate single step that converts only
// when the formats differ.
Qimg& Cur() { return *gWork.img1P; }
Qimg& Other() { return *gWork.img2P; }

void FunShowInput() {
  if (!ProcessingPreview) return;
  MainView().ShowInputPicture(Cur());
  ProcessMessages();
}

void FunOptics() {
  const int32_t f = gWork.curFrame;
  for (QFunData& fx : gOpticList) {
    // Both ends of the range are included. A current frame of NOT_FOUND skips the range test, so
    // the effect runs whatever its range.
    if (f != NOT_FOUND && (f < fx.firstFrame || f > fx.lastFrame)) continue;
    Qimg* result = nullptr;
    FnRun(fx.id, Cur(), Other(), result, fx.funParamsP);
    // When an effect leaves result null or returns the current picture, a swap would bring the
    // stale second picture into the chain.
    if (result && result != gWork.img1P) FunSwap();
  }
}

void FunResizeTo(int32_t w, int32_t h) {
  if (gOutput.scaleMethod == 1)
    ImgResample(Cur(), Other(), w, h);
  else
    ImgResize(Cur(), Other(), w, h);
  FunSwap();
}

// A frame-sized picture of the border colour with the current one inside.
void FunPlaceOnBorder(int32_t x, int32_t y, const char* allocName) {
  // The bordered picture is allocated with 24 bits, so the current one is brought to that depth
  // first. The swap after it matters too, since Other() is then reallocated and filled.
  if (Cur().bitsPP != 24) {
    ImgConvBpp(Cur(), Other(), 24);
    FunSwap();
  }
  const int32_t fw = gOutput.resizedWidth, fh = gOutput.resizedHeight;
  _imgalloc_(Other(), fw, fh, 24, __LINE__, allocName);
  FillColor(Other(), 0, fw * fh, gOutput.borderColor);
  ImgInsert(Cur(), Other(), x, y);
  FunSwap();
}

void RatioCheck(int32_t pw, int32_t ph, int32_t fw, int32_t fh) {
  if (pw <= 0 || ph <= 0 || fw <= 0 || fh <= 0) ErrSet(kErrGeneral, kGenOutOfRange, __LINE__);
}

// Fits the whole picture inside the frame by using the smaller ratio. For 1920x1080 into 720x576,
// rx is 0.375 and the smaller, giving 720x405 placed 85 lines down on the border colour.
void FunScaleBorder() {
  const int32_t pw = Cur().width, ph = Cur().height;
  const int32_t fw = gOutput.resizedWidth, fh = gOutput.resizedHeight;
  RatioCheck(pw, ph, fw, fh);
  const double rx = double(fw) / pw, ry = double(fh) / ph;
  int32_t w, h;
  if (rx < ry) {
    w = fw;
    h = int32_t(ph * rx);
  } else {
    h = fh;
    w = int32_t(pw * ry);
  }
  // Truncation can bring a very thin picture to 0, so each side is kept at 1 or more.
  w = std::max(w, 1);
  h = std::max(h, 1);
  FunResizeTo(w, h);
  if (w != fw || h != fh)
    FunPlaceOnBorder(std::abs(fw - w) / 2, std::abs(fh - h) / 2, "MainUnit._FunScaleBorder.gWork.img2P^");
}

// Covers the whole frame by using the larger ratio, then cuts the excess evenly. For 640x480 into
// 1280x720, rx is 2 and wins, giving 1280x960, from which 120 lines go at the top.
void FunScaleCrop() {
  const int32_t pw = Cur().width, ph = Cur().height;
  const int32_t fw = gOutput.resizedWidth, fh = gOutput.resizedHeight;
  RatioCheck(pw, ph, fw, fh);
  const double rx = double(fw) / pw, ry = double(fh) / ph;
  int32_t w, h;
  if (rx > ry) {
    w = fw;
    h = int32_t(ph * rx);
  } else {
    h = fh;
    w = int32_t(pw * ry);
  }
  w = std::max(w, 1);
  h = std::max(h, 1);
  FunResizeTo(w, h);
  ImgCrop(Cur(), Other(), std::abs(w - fw) / 2, std::abs(h - fh) / 2, fw, fh);
  FunSwap();
}

// Keeps the pixels unscaled: a side that is too long is cropped, a side that is too short gets a
// border, and one picture can need both. 800x400 into 720x576 is cropped to 720x400 from x 40,
// then placed 88 lines down.
void FunScaleCenter() {
  int32_t w = Cur().width, h = Cur().height;
  const int32_t fw = gOutput.resizedWidth, fh = gOutput.resizedHeight;
  RatioCheck(w, h, fw, fh);
  if (fw < w || fh < h) {
    const int32_t x = w > fw ? (w - fw) / 2 : 0, y = h > fh ? (h - fh) / 2 : 0;
    ImgCrop(Cur(), Other(), x, y, std::min(fw, w), std::min(fh, h));
    FunSwap();
    w = Cur().width;
    h = Cur().height;
  }
  if (fw > w || fh > h) FunPlaceOnBorder((fw - w) / 2, (fh - h) / 2, "MainUnit._FunScaleCenter.gWork.img2P^");
}

void FunScale() {
  const int32_t fw = gOutput.resizedWidth, fh = gOutput.resizedHeight;
  if (Cur().width == fw && Cur().height == fh) return;
  // A picture counts as small only if both sides fit, so 800x400 against 720x576 follows
  // largeMode.
  const bool small = Cur().width <= fw && Cur().height <= fh;
  switch (small ? gOutput.smallMode : gOutput.largeMode) {
    case 0: FunResizeTo(fw, fh); break;
    case 1: FunScaleBorder(); break;
    case 2: FunScaleCrop(); break;
    case 3: FunScaleCenter(); break;
    default: break;
  }
}

void FunCrop() {
  const int32_t fw = gOutput.resizedWidth, fh = gOutput.resizedHeight;
  const int32_t cw = fw - gOutput.cropLeft - gOutput.cropRight, ch = fh - gOutput.cropTop - gOutput.cropBottom;
  if (cw == fw && ch == fh) return;
  ImgCrop(Cur(), Other(), gOutput.cropLeft, gOutput.cropTop, cw, ch);
  FunSwap();
}

void FunRotate() {
  if (gOutput.rotation == 0) return;
  ImgRotate(Cur(), Other(), gOutput.rotation);
  FunSwap();
}

void FunResize() {
  if (Cur().width != gOutput.finalWidth || Cur().height != gOutput.finalHeight)
    FunResizeTo(gOutput.finalWidth, gOutput.finalHeight);
}

void FunGray() {
  if (!gOutput.grayscale) return;
  if (gOutput.depth == 8 && Cur().bitsPP != 8)
    ImgConvBppEx(Cur(), Other(), 8, 3);
  else
    ImgGray(Cur(), Other());
  FunSwap();
}

void FunConvBit() {
  Frame("MainUnit._FunConvBit", [] {
    // The first of two palette passes only counts colours and leaves the picture as it is; the
    // second remaps it with the palette work done by then.
    if (gWork.twoPassPalette && gWork.pass == 1) {
      PalCountColors(Cur());
      return;
    }
    if (gWork.twoPassPalette && gWork.pass == 2) {
      PalRemap(Cur(), Other(), gWork.dithering);
      FunSwap();
      return;
    }
    if (Cur().bitsPP == gOutput.depth) return;
    int32_t mode = 0;
    if (gOutput.depth == 8) mode = gWork.dithering == 1 ? 2 : gWork.dithering == 2 ? 1 : 0;
    ImgConvBppEx(Cur(), Other(), gOutput.depth, mode);
    FunSwap();
  });
}

void FunShowOutput() {
  if (!ProcessingPreview) return;
  MainView().ShowOutputPicture(Cur());
  ProcessMessages();
}

}  // namespace

void FunSwap() { std::swap(gWork.img1P, gWork.img2P); }

// Must run before FunChain. With 100 frames in reverse order, counter 0 gives frame 99 and counter
// 99 gives frame 0. The lastFrame flag follows the counter, not curFrame, so it is set at the end
// of the run in either direction.
void FunBegin(QConVideoFunc& rec) {
  // the engine counts frames handed over; a backwards run hands the timeline's last frame first
  gWork.curFrame =
      gOutput.frameOrder == -1 && gWork.frameTotal > 0 ? gWork.frameTotal - 1 - rec.frameCounter : rec.frameCounter;
  gWork.img1P = rec.source;
  gWork.img2P = rec.dest;
  gWork.lastFrame = rec.frameCounter >= gWork.frameTotal - 1 ? -1 : 0;
}

void FunChain() {
  FunShowInput();
  FunOptics();
  FunScale();
  FunCrop();
  FunRotate();
  FunResize();
  FunGray();
  FunConvBit();
  FunShowOutput();
}

// The number of swaps varies with the settings, so the result may be either rec.source or
// rec.dest.
void FunEnd(QConVideoFunc& rec) { rec.result = gWork.img1P; }

void VideoFuncCBF_Classic(QConVideoFunc& rec) {
  FunBegin(rec);
  FunChain();
  FunEnd(rec);
}

void VideoFunctions_Done() {
  for (QFunData& fx : gOpticList) FnDone(fx.id, fx.funParamsP);
}

// With equal formats the source itself is the result and rec.dest stays unused.
void AudioFuncCBF(QConAudioFunc& rec) {
  rec.result = rec.source;
  if (WaveFormatCompare(rec.source->format, gOutput.soundFormat) != 0) {
    SndConvert(*rec.source, *rec.dest, gOutput.soundFormat);
    rec.result = rec.dest;
  }
}

}  // namespace ts
