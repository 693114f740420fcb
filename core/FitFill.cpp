/*
 * Works out where a scaled picture lies against a box or a crop target, and fills, moves, swaps
 * and compares raw memory. Both public fitting calls run through Fit and differ in the cover flag,
 * which picks the larger instead of the smaller scale ratio. FillColor turns a pixel range into a
 * byte position, limits it to the picture and its buffer, and hands the run to the fill for that
 * pixel size. Nothing is kept between calls.
 */
#include "core/FitFill.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/ImgBasic.h"

namespace ts {
namespace {

// A scaled size as int32, or false when it does not fit (the checked
// conversion the fitting relies on).
bool TruncScaled(int32_t v, double ratio, int32_t& out) {
  double s = std::trunc(static_cast<double>(v) * ratio);
  // The negated test also turns away NaN, which fails both comparisons. It must come before the
  // cast, since converting an out-of-range double to int32_t is undefined.
  if (!(s >= std::numeric_limits<int32_t>::min() && s <= std::numeric_limits<int32_t>::max())) return false;
  out = static_cast<int32_t>(s);
  return true;
}

int32_t HalfAbsDiff(int32_t a, int32_t b) {
  // The difference of two int32_t values can need 33 bits; its half fits again.
  int64_t d = static_cast<int64_t>(a) - b;
  return static_cast<int32_t>((d < 0 ? -d : d) / 2);
}

void Fit(const char* routine, int32_t errLine, int32_t sw, int32_t sh, int32_t bw, int32_t bh, bool enlarge, bool cover,
         int32_t& x, int32_t& y, int32_t& w, int32_t& h) {
  w = sw;
  h = sh;
  // This comes before the size checks, so they apply only to a source that may be enlarged or
  // exceeds the box on some side.
  if (!enlarge && sw <= bw && sh <= bh) {
    x = static_cast<int32_t>((static_cast<int64_t>(bw) - w) / 2);
    y = static_cast<int32_t>((static_cast<int64_t>(bh) - h) / 2);
    return;
  }
  auto fallback = [&] {
    x = 0;
    y = 0;
    w = bw;
    h = bh;
  };
  // a zero source size has no ratio: the whole box, without an error
  if (sw == 0 || sh == 0) return fallback();
  if (sw < 0 || sh < 0 || bw <= 0 || bh <= 0) {
    // the error stays set; our own catching scope keeps the caller's scope
    // from being rolled back by it
    FrameCatch(routine, [&] { ErrSet(kErrGeneral, kGenOutOfRange, errLine); });
    return fallback();
  }
  // 400x200 into 100x100 gives the ratios 0.25 and 0.5. Without cover the smaller one wins: 100x50
  // at (0, 25). With cover the larger one wins: 200x100, with the crop starting at (50, 0).
  double rx = static_cast<double>(bw) / sw, ry = static_cast<double>(bh) / sh;
  bool byWidth = cover ? rx > ry : rx < ry;
  if (byWidth) {
    w = bw;
    if (!TruncScaled(sh, rx, h)) return fallback();
  } else {
    h = bh;
    if (!TruncScaled(sw, ry, w)) return fallback();
  }
  // A very flat source can truncate to nothing: 1000x1 into 100x100 gives a height of 0.1, cut to
  // 0 and raised to 1 here.
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  // When covering, the scaled picture is the larger one, so the absolute value turns a negative
  // margin into the crop offset.
  x = HalfAbsDiff(bw, w);
  y = HalfAbsDiff(bh, h);
}

}  // namespace

void CalcBoxResize(int32_t srcWidth, int32_t srcHeight, int32_t boxWidth, int32_t boxHeight, bool enlarge, int32_t& x,
                   int32_t& y, int32_t& width, int32_t& height) {
  Fit("FitFill.CalcBoxResize", 1133, srcWidth, srcHeight, boxWidth, boxHeight, enlarge, false, x, y, width, height);
}

void CalcCropResize(int32_t srcWidth, int32_t srcHeight, int32_t targetWidth, int32_t targetHeight, bool enlarge,
                    int32_t& x, int32_t& y, int32_t& width, int32_t& height) {
  Fit("FitFill.CalcCropResize", 1175, srcWidth, srcHeight, targetWidth, targetHeight, enlarge, true, x, y, width,
      height);
}

void MemFill(void* dest, int64_t count, uint32_t value) {
  if (count <= 0 || !dest) return;
  std::memset(dest, static_cast<int>(value & 0xFF), static_cast<size_t>(count));
}

void FillPixels16(void* dest, int32_t count, uint32_t value) {
  if (count <= 0 || !dest) return;
  auto* p = static_cast<uint8_t*>(dest);
  uint8_t lo = value & 0xFF, hi = (value >> 8) & 0xFF;
  for (int32_t i = 0; i < count; ++i) {
    p[2 * i] = lo;
    p[2 * i + 1] = hi;
  }
}

void FillPixels24(void* dest, int32_t count, uint32_t value) {
  if (count <= 0 || !dest) return;
  auto* p = static_cast<uint8_t*>(dest);
  // The high byte goes first here, unlike in the 16 and 32 bit fills: 0x112233 is stored as 11 22
  // 33.
  uint8_t b0 = (value >> 16) & 0xFF, b1 = (value >> 8) & 0xFF, b2 = value & 0xFF;
  for (int64_t i = 0; i < count; ++i) {
    p[3 * i] = b0;
    p[3 * i + 1] = b1;
    p[3 * i + 2] = b2;
  }
}

void FillPixels32(void* dest, int32_t count, uint32_t value) {
  if (count <= 0 || !dest) return;
  auto* p = static_cast<uint8_t*>(dest);
  for (int64_t i = 0; i < count; ++i) {
    p[4 * i] = value & 0xFF;
    p[4 * i + 1] = (value >> 8) & 0xFF;
    p[4 * i + 2] = (value >> 16) & 0xFF;
    p[4 * i + 3] = (value >> 24) & 0xFF;
  }
}

void FillColor(Qimg& img, int32_t first, int32_t count, uint32_t colour) {
  if (!img.data || first < 0 || count <= 0 || img.width <= 0 || img.height <= 0) return;
  int64_t pixels = static_cast<int64_t>(img.width) * img.height;
  int64_t n = std::min<int64_t>(count, pixels - first);
  int64_t bpp = img.bitsPP == 8                          ? 1
                : (img.bitsPP == 15 || img.bitsPP == 16) ? 2
                : img.bitsPP == 24                       ? 3
                : img.bitsPP == 32                       ? 4
                                                         : 0;
  if (bpp == 0 || n <= 0) return;
  // never past the block the record says it has
  int64_t room = (static_cast<int64_t>(img.size) - first * bpp) / bpp;
  // The room is counted in whole pixels and is 0 or less when the start lies past the buffer, so
  // no pixel is written in part.
  n = std::min(n, room);
  if (n <= 0) return;
  uint8_t* at = img.data + first * bpp;
  int32_t cnt = static_cast<int32_t>(n);
  switch (bpp) {
    case 1: MemFill(at, cnt, colour); break;
    case 2: FillPixels16(at, cnt, colour); break;
    case 3: FillPixels24(at, cnt, colour); break;
    default: FillPixels32(at, cnt, colour); break;
  }
}

// 0x11223344 becomes 0x11443322; a second call restores it.
uint32_t SwapRedBlue(uint32_t v) { return (v & 0xFF00FF00u) | ((v & 0xFF) << 16) | ((v >> 16) & 0xFF); }

void MemMove(const void* source, void* dest, int64_t count) {
  if (count <= 0 || !source || !dest) return;
  std::memmove(dest, source, static_cast<size_t>(count));
}

void MemSwap(void* a, void* b, int64_t count) {
  if (count <= 0 || !a || !b) return;
  auto* pa = static_cast<uint8_t*>(a);
  auto* pb = static_cast<uint8_t*>(b);
  for (int64_t i = 0; i < count; ++i) {
    uint8_t t = pa[i];
    pa[i] = pb[i];
    pb[i] = t;
  }
}

int32_t MemCompare(const void* a, const void* b, int64_t count) {
  if (count <= 0) return 0;
  // Two null pointers count as equal, a single one as different.
  if (!a || !b) return a == b ? 0 : 1;
  return std::memcmp(a, b, static_cast<size_t>(count)) == 0 ? 0 : 1;
}

}  // namespace ts
