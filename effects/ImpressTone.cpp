// Tone and colour effects: every pixel's colour changes without looking at its neighbours, mostly
// through three 256-entry tables.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/ErrMon.h"
#include "effects/Impress.h"

namespace ts {

namespace {

// The 64-bit argument lets callers add offsets to a level and clamp afterwards, with no wrap in
// between.
inline uint8_t Clamp255(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Working destination := working source when they differ, so the loops can work in place (the
// fourth byte of 32-bit pixels comes along).
void SourceToDest(const QImgFunc& ctx) {
  if (ctx.srcData != ctx.destData && ctx.srcDataBytes > 0)
    std::memmove(ctx.destData, ctx.srcData, size_t(ctx.srcDataBytes));
}

// tables holds 768 bytes, 256 for each channel in the order red, green, blue. The copy comes first
// because the look-up then reads and writes the destination alone.
void ApplyTables(const QImgFunc& ctx, const uint8_t* tables) {
  SourceToDest(ctx);
  LutApply24(ctx.destData, ctx.destData, tables, ctx.srcCount, ctx.bytesPP);
}

// NaN has to be caught first: std::clamp compares false both ways and would hand it on, and the
// builders then cast their value to an integer, which is undefined for NaN.
double ClampParam(const QImgInfo& info, int i, double v) {
  if (std::isnan(v)) return info.params[i].deflt;
  return std::clamp(v, info.params[i].minimum, info.params[i].maximum);
}

// Trunc with the result kept in 0..255 (the doubles here never leave int64 range).
inline uint8_t TruncClamp(double v) { return Clamp255(static_cast<int64_t>(std::trunc(v))); }

// Per-pixel loop over the working data into the destination, three bytes at a time.
template <class F>
void EachPixel(const QImgFunc& ctx, F f) {
  // f gets a pointer to the blue byte, with green and red after it. It works on the copy in place,
  // so it must read what it needs before overwriting it.
  SourceToDest(ctx);
  uint8_t* d = ctx.destData;
  for (int32_t i = 0; i < ctx.srcCount; ++i, d += ctx.bytesPP) f(d);
}

}  // namespace

// ===================== table builders =====================

void AdjustRGBCalc_(double v, uint8_t* t) {
  // The change is a percentage of the level itself, so 0 stays 0. With v = 50, level 100 becomes
  // 150 and level 200 reaches 300, which is clamped to 255.
  for (int i = 0; i < 256; ++i) t[i] = v == 0 ? uint8_t(i) : TruncClamp(i * v * 0.01 + i);
}

void BrightnessCalc_(double v, uint8_t* t) {
  // The percentage is of the full range, giving one shift for all levels: v = 10 gives 25.5, cut
  // to 25, and v = -10 gives -25.
  const int64_t k = static_cast<int64_t>(std::trunc(v * 255 * 0.01));
  for (int i = 0; i < 256; ++i) t[i] = v == 0 ? uint8_t(i) : Clamp255(i + k);
}

// Pushes levels away from the middle for positive v and towards it for negative v. With v = 50, c
// is 1: level 100 has d = 27 * 50 / 100 = 13 and becomes 86, level 200 has d = 36 and becomes 237.
// With v = -50 the same levels become 114 and 163.
void ContrastCalc_(double v, uint8_t* t) {
  if (v == 0) {
    for (int i = 0; i < 256; ++i) t[i] = uint8_t(i);
    return;
  }
  const int64_t a = std::llabs(static_cast<int64_t>(std::trunc(v)));
  // The divisor shrinks as a grows and is about 1 at a = 100. Larger values would take it through
  // zero, so v must stay within -100..100.
  const int64_t c = static_cast<int64_t>(std::trunc(128 / (128 - a * 127 * 0.01)));
  for (int64_t i = 0; i < 256; ++i) {
    const int64_t d = i < 128 ? (std::llabs(i - 127) * a) / 100 : ((i - 128) * a) / 100;
    int64_t r;
    // The limit of 128 stops the two halves from crossing when contrast is reduced.
    if (v < 0)
      r = i < 128 ? std::min<int64_t>(128, i + d + c) : std::max<int64_t>(128, i - (d + c));
    else
      r = i < 128 ? std::max<int64_t>(0, i - (d + c)) : std::min<int64_t>(255, i + d + c);
    t[i] = Clamp255(r);
  }
}

// Computes 255 * (i / 255) ^ (1 / g) through logarithms, so g must be above 0. With g = 2, level
// 64 becomes 127.75, rounded to 128; g = 1 leaves levels as they are.
void GammaCalc_(double g, uint8_t* t) {
  // The logarithms don't depend on g, so they are worked out once and shared by later calls.
  // Entries 0 and 255 are not read, which avoids the logarithm of 0.
  static const std::array<double, 256> L = [] {
    std::array<double, 256> l{};
    for (int i = 1; i <= 254; ++i) l[size_t(i)] = std::log(i / 255.0);
    return l;
  }();
  const double e = 1 / g;
  t[0] = 0;
  t[255] = 255;
  for (int i = 1; i <= 254; ++i) {
    const double r = std::nearbyint(std::exp(L[size_t(i)] * e) * 255);
    t[i] = Clamp255(static_cast<int64_t>(r));
  }
}

// Exact form of Trunc(Trunc((i + s/2) / s) * s) with s = 255 / v: the double form misses levels
// (Posterize 25 never reached 255).
void PosterizeCalc_(double v, uint8_t* t) {
  // n steps give n + 1 output levels, and the lower limit of 1 keeps the division valid. With n =
  // 4, level 100 gives (800 + 255) / 510 = 2, then 2 * 255 / 4 = 127; level 255 gives step 4 and
  // stays 255.
  const int64_t n = std::clamp<int64_t>(static_cast<int64_t>(std::trunc(v)), 1, 255);
  for (int64_t i = 0; i < 256; ++i) t[i] = Clamp255((((2 * i * n + 255) / 510) * 255) / n);
}

void SolarizeCalc_(double v, uint8_t* t) {
  // Levels from the threshold upwards are inverted: with th = 128, level 127 stays and level 200
  // becomes 55.
  const int64_t th = static_cast<int64_t>(std::trunc(v));
  for (int i = 0; i < 256; ++i) t[i] = uint8_t(i < th ? i : 255 - i);
}

// Exact rationals: T = clamp(floor((9 min(i m, 255 v) - v (3m - r - g - b)) / (9 v))).
void WhiteBalanceCalc_(int32_t red, int32_t green, int32_t blue, uint8_t* tables) {
  // Each level must be at least 1, because it ends up in the divisor. Three equal levels make gap
  // 0 and leave the tables as identity.
  const int64_t lv[3] = {red, green, blue};
  const int64_t m = std::max({lv[0], lv[1], lv[2]});
  const int64_t gap = 3 * m - lv[0] - lv[1] - lv[2];
  for (int c = 0; c < 3; ++c) {
    const int64_t v = lv[c];
    for (int64_t i = 0; i < 256; ++i) {
      // With levels 200, 255, 255, m is 255 and gap is 55. Input 100 in the red table gives
      // (229500 - 11000) / 1800 = 121, while in the green table it gives (229500 - 14025) / 2295 =
      // 93. The min caps the scaled level at 255 before the gap is taken off.
      const int64_t num = 9 * std::min(i * m, 255 * v) - v * gap;
      const int64_t den = 9 * v;
      int64_t q = num / den;
      if (num % den != 0 && num < 0) --q;  // floor
      tables[256 * c + i] = Clamp255(q);
    }
  }
}

void AutoTune_(int32_t id, const Qimg& source, Qimg& target, LutBuilder builder, double red, double green,
               double blue) {
  Frame("Impress.AutoTune_", [&] {
    // Tested on the raw arguments, before any clamping, so three zeros mean a plain copy whatever
    // range the effect declares.
    if (red == 0.0 && green == 0.0 && blue == 0.0) {
      ImgCopy(source, target);
      return;
    }
    QImgInfo info;
    ImgInfo(info, id);
    QImgFunc ctx;
    ImgInit(info, ctx, &source, &target);
    uint8_t tables[768];
    // Each channel is clamped to its own parameter's range and gets its own table, so the three
    // settings act independently.
    builder(ClampParam(info, 0, red), tables);
    builder(ClampParam(info, 1, green), tables + 256);
    builder(ClampParam(info, 2, blue), tables + 512);
    ApplyTables(ctx, tables);
    ImgDone(ctx);
  });
}

void ImgAdjustRGB(const Qimg& s, Qimg& t, int32_t r, int32_t g, int32_t b) {
  Frame("Impress.ImgAdjustRGB", [&] { AutoTune_(1, s, t, AdjustRGBCalc_, r, g, b); });
}
void ImgBrightness(const Qimg& s, Qimg& t, int32_t r, int32_t g, int32_t b) {
  Frame("Impress.ImgBrightness", [&] { AutoTune_(3, s, t, BrightnessCalc_, r, g, b); });
}
void ImgContrast(const Qimg& s, Qimg& t, int32_t r, int32_t g, int32_t b) {
  Frame("Impress.ImgContrast", [&] { AutoTune_(5, s, t, ContrastCalc_, r, g, b); });
}
void ImgGamma(const Qimg& s, Qimg& t, double r, double g, double b) {
  Frame("Impress.ImgGamma", [&] { AutoTune_(14, s, t, GammaCalc_, r, g, b); });
}
void ImgPosterize(const Qimg& s, Qimg& t, int32_t r, int32_t g, int32_t b) {
  Frame("Impress.ImgPosterize", [&] { AutoTune_(25, s, t, PosterizeCalc_, r, g, b); });
}
void ImgSolarize(const Qimg& s, Qimg& t, int32_t r, int32_t g, int32_t b) {
  Frame("Impress.ImgSolarize", [&] { AutoTune_(29, s, t, SolarizeCalc_, r, g, b); });
}

void ImgWhiteBalance(const Qimg& source, Qimg& target, int32_t red, int32_t green, int32_t blue) {
  Frame("Impress.ImgWhiteBalance", [&] {
    // Clamping comes before the test, so 300 counts as 255 and can still take the copy path.
    red = std::clamp(red, 0, 255), green = std::clamp(green, 0, 255), blue = std::clamp(blue, 0, 255);
    if (red == 255 && green == 255 && blue == 255) {
      ImgCopy(source, target);
      return;
    }
    QImgFunc ctx;
    ImgInitId(32, ctx, &source, &target);
    uint8_t tables[768];
    // Zero is raised to 1 here because the table builder divides by each level.
    WhiteBalanceCalc_(std::max(red, 1), std::max(green, 1), std::max(blue, 1), tables);
    ApplyTables(ctx, tables);
    ImgDone(ctx);
  });
}

void ImgEqualize(const Qimg& source, Qimg& target) {
  Frame("Impress.ImgEqualize", [&] {
    QImgFunc ctx;
    ImgInitId(10, ctx, &source, &target);
    // integer luminance: the double form put 65 of the 256 grey levels one low
    auto lum = [](const uint8_t* p) { return (299 * p[2] + 587 * p[1] + 114 * p[0]) / 1000; };
    // The weights in lum add up to 1000, so its result stays in 0..255 and can index hist
    // directly.
    int64_t hist[256] = {};
    if (ctx.palActive) {
      // the indexes are not colours: count each pixel by its palette colour
      int64_t uses[256] = {};
      const uint8_t* px = ctx.src->data;
      for (int32_t i = 0; i < ctx.srcPixels; ++i) ++uses[px[i]];
      // Colours with the same luminance share a bin, and palette entries that no pixel uses add 0.
      for (int c = 0; c < 256; ++c) hist[lum(ctx.srcData + 3 * c)] += uses[c];
    } else {
      const uint8_t* p = ctx.srcData;
      for (int32_t i = 0; i < ctx.srcCount; ++i, p += ctx.bytesPP) ++hist[lum(p)];
    }
    int64_t cum[256];
    int64_t sum = 0;
    for (int i = 0; i < 256; ++i) cum[i] = sum += hist[i];
    uint8_t tables[768];
    // With no pixels counted there is nothing to spread, so the tables become identity.
    if (cum[255] == 0) {
      for (int i = 0; i < 768; ++i) tables[i] = uint8_t(i & 255);
    } else {
      // Subtracting the count of level 0 sends the darkest level to 0. With 100 pixels, 20 of them
      // at level 0, a level with a running count of 60 becomes 40 * 255 / 80 = 127. When all
      // pixels are at level 0 the range would be 0, hence the minimum of 1.
      const int64_t lo = cum[0], range = std::max<int64_t>(1, cum[255] - lo);
      for (int i = 0; i < 256; ++i)
        tables[i] = tables[256 + i] = tables[512 + i] = uint8_t(((cum[i] - lo) * 255 / range) & 255);
    }
    ApplyTables(ctx, tables);
    ImgDone(ctx);
  });
}

void ImgSaturation(const Qimg& source, Qimg& target, int32_t percent) {
  Frame("Impress.ImgSaturation", [&] {
    if (percent == 0) {
      ImgCopy(source, target);
      return;
    }
    QImgFunc ctx;
    ImgInitId(26, ctx, &source, &target);
    percent = std::clamp(percent, -100, 100);
    int32_t S[256];
    // S[i] is the given percentage of a difference i, so the pixel loops need no division for it.
    for (int i = 0; i < 256; ++i) S[i] = (std::abs(percent) * i) / 100;
    if (percent > 0) {
      EachPixel(ctx, [&](uint8_t* p) {
        // The opposite starting points and strict comparisons keep hi and lo different even when
        // all three bytes are equal, so mid is the one left over.
        int hi = 0, lo = 2;
        for (int c = 1; c < 3; ++c)
          if (p[c] > p[hi]) hi = c;  // first largest
        for (int c = 1; c >= 0; --c)
          if (p[c] < p[lo]) lo = c;  // last smallest
        const int mid = 3 - hi - lo;
        const int mx = p[hi], mn = p[lo], md = p[mid];
        // At 50 percent, bytes 100, 150, 200 have a spread of 100, so d = 25: the ends move to 75
        // and 225, and the middle becomes 75 + 50 + 25 = 150. Greys have no spread and don't
        // change.
        const int d = S[mx - mn] / 2;
        const int nmin = std::max(0, mn - d);
        const int nmax = std::min(255, mx + d);
        const int nmid = std::min(255, nmin + (md - mn) + S[md - mn]);
        p[hi] = uint8_t(nmax), p[lo] = uint8_t(nmin), p[mid] = uint8_t(nmid);
      });
    } else {
      EachPixel(ctx, [&](uint8_t* p) {
        // Each byte moves towards the average: at -50, bytes 100, 150, 200 become 125, 150, 175.
        // At -100 all three equal the average.
        const int a = (p[0] + p[1] + p[2]) / 3;
        for (int c = 0; c < 3; ++c) p[c] = uint8_t(p[c] >= a ? p[c] - S[p[c] - a] : p[c] + S[a - p[c]]);
      });
    }
    ImgDone(ctx);
  });
}

void ImgHue(const Qimg& source, Qimg& target, int32_t degrees) {
  Frame("Impress.ImgHue", [&] {
    QImgInfo info;
    ImgInfo(info, 16);
    degrees = std::clamp(degrees, -180, 180);
    // Turns the angle round and brings it into 0..359: 30 becomes 330, and both -180 and 180
    // become 180.
    int32_t h = -degrees;
    if (h < 0) h += 360;
    if (h == 0) {
      ImgCopy(source, target);
      return;
    }
    QImgFunc ctx;
    ImgInit(info, ctx, &source, &target);
    // The circle has six sectors of 60 degrees, and k is the position inside one, 0..250. For h =
    // 30, sector is 0 and k is 127.
    const int32_t sector = h / 60;
    const int32_t k = ((h - 60 * sector) * 255) / 60;
    const int32_t A = 510 - k, B = k, C = 255 - k, D = 255 + k;
    static constexpr int kPattern[6][9] = {
        // 0 = zero, 1 = A (510-k), 2 = B (k), 3 = C (255-k), 4 = D (255+k)
        {1, 2, 0, 0, 1, 2, 2, 0, 1}, {3, 4, 0, 0, 3, 4, 4, 0, 3}, {0, 1, 2, 2, 0, 1, 1, 2, 0},
        {0, 3, 4, 4, 0, 3, 3, 4, 0}, {2, 0, 1, 1, 2, 0, 0, 1, 2}, {4, 0, 3, 3, 4, 0, 0, 3, 4},
    };
    const int32_t values[5] = {0, A, B, C, D};
    // The nine tables form a 3 by 3 matrix: three outputs, each mixing red, green and blue. With h
    // = 30, A / 2 = 191 and B / 2 = 63, so pure red 255, 0, 0 becomes 191, 0, 63.
    uint32_t prod[9][256];
    for (int j = 0; j < 9; ++j) {
      const uint32_t c = uint32_t(values[kPattern[sector][j]] / 2);
      for (uint32_t v = 0; v < 256; ++v) prod[j][v] = c * v;
    }
    EachPixel(ctx, [&](uint8_t* p) {
      // All three inputs are saved first, since the outputs are written over them.
      const uint8_t R = p[2], G = p[1], Bl = p[0];
      const uint32_t nr = (prod[0][R] + prod[1][G] + prod[2][Bl]) / 255;
      const uint32_t ng = (prod[3][R] + prod[4][G] + prod[5][Bl]) / 255;
      const uint32_t nb = (prod[6][R] + prod[7][G] + prod[8][Bl]) / 255;
      p[2] = uint8_t(std::min<uint32_t>(nr, 255));
      p[1] = uint8_t(std::min<uint32_t>(ng, 255));
      p[0] = uint8_t(std::min<uint32_t>(nb, 255));
    });
    ImgDone(ctx);
  });
}

void ImgGray(const Qimg& source, Qimg& target) {
  Frame("Impress.ImgGray", [&] {
    QImgFunc ctx;
    ImgInitId(15, ctx, &source, &target);
    // Three bytes add up to at most 765, so the sum stays inside the 768 entries.
    uint8_t ramp[768];
    PalMakeGreyFn(ramp);  // byte s of the ramp is s div 3: the look-up is the division
    EachPixel(ctx, [&](uint8_t* p) { p[0] = p[1] = p[2] = ramp[p[0] + p[1] + p[2]]; });
    ImgDone(ctx);
  });
}

void ImgNegative(const Qimg& source, Qimg& target) {
  Frame("Impress.ImgNegative", [&] {
    QImgFunc ctx;
    ImgInitId(19, ctx, &source, &target);
    const uint8_t* s = ctx.srcData;
    uint8_t* d = ctx.destData;
    // Copies and inverts in one pass, so SourceToDest isn't needed. Byte i depends only on byte i,
    // which also makes it work when both pointers are the same.
    for (int32_t i = 0; i < ctx.srcDataBytes; ++i) d[i] = uint8_t(255 - s[i]);
    ImgDone(ctx);
  });
}

}  // namespace ts
