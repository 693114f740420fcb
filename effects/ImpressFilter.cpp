// Filter, noise and spatial effects: the 3x3 kernels and Despeckle, Chaos, Oil Painting, Pixelize,
// the three noises, Deinterlace, the mirrors, the blend behind Motion Blur and the frame average.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "effects/Impress.h"

namespace ts {

// coefficients in row order (above left .. below right), shift, bias
constexpr QFilterKernel kKernelSoften{{1, 1, 1, 1, 8, 1, 1, 1, 1}, 4, 0};
// The weights add up to 4 * 3 + 4 * 1 = 16, which the shift by 4 divides out, so flat areas keep
// their brightness. The centre has weight 0: the result comes from the neighbours alone.
constexpr QFilterKernel kKernelBlur{{3, 1, 3, 1, 0, 1, 3, 1, 3}, 4, 0};
// The weights add up to 8 - 4 = 4, matched by the shift of 2, so a flat area stays as it is.
constexpr QFilterKernel kKernelSharpen{{0, -1, 0, -1, 8, -1, 0, -1, 0}, 2, 0};
// Below right minus above left, around 128: a flat area turns mid-grey, and a slope becomes
// lighter or darker by its difference.
constexpr QFilterKernel kKernelEmboss{{-1, 0, 0, 0, 0, 0, 0, 0, 1}, 0, 128};
// The weights cancel (16 - 4 * 3 - 4 * 1 = 0), so flat areas go black and only differences remain.
constexpr QFilterKernel kKernelFindEdges{{-1, -3, -1, -3, 16, -3, -1, -3, -1}, 0, 0};
// The weights leave 16 - 12 = 4, divided out by the shift of 2, so brightness is kept while
// differences from all eight neighbours are amplified.
constexpr QFilterKernel kKernelEdgeEnhance{{-1, -2, -1, -2, 16, -2, -1, -2, -1}, 2, 0};
// The weights cancel and the bias is 255, so flat areas turn white. Only bytes darker than their
// four direct neighbours on average fall below that; brighter ones clamp to 255.
constexpr QFilterKernel kKernelTraceContour{{0, -2, 0, -2, 8, -2, 0, -2, 0}, 0, 255};

namespace {

inline uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Working destination := working source when they are different pictures.
void SourceToDest(const QImgFunc& ctx) {
  // Effects that then work on destData alone call this first. When both pointers are equal the
  // pixels are already in place.
  if (ctx.srcData != ctx.destData && ctx.srcDataBytes > 0)
    std::memmove(ctx.destData, ctx.srcData, size_t(ctx.srcDataBytes));
}

// ---------- 3x3 kernels ----------

// One byte: the sum wraps to 16 bits, then shifts arithmetically (toward minus infinity).
template <class K>
inline uint8_t KernelByte(const K& k, int32_t a0, int32_t a1, int32_t a2, int32_t m0, int32_t m1, int32_t m2,
                          int32_t b0, int32_t b1, int32_t b2) {
  const int32_t s = k.k[0] * a0 + k.k[1] * a1 + k.k[2] * a2 + k.k[3] * m0 + k.k[4] * m1 + k.k[5] * m2 + k.k[6] * b0 +
                    k.k[7] * b1 + k.k[8] * b2;
  // The bias is added after the shift and the clamp comes last. For a flat 100, Sharpen gives (800
  // - 400) >> 2 = 100; an Emboss sum of -200 gives -72, which clamps to 0.
  return Clamp255((static_cast<int16_t>(s) >> k.shift) + k.bias);
}

// All rows of 24-bit pixels; the kernel is a compile-time constant for the seven effects so the
// zero coefficients fold away.
template <bool kFixed, QFilterKernel KC>
void KernelRows(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, const QFilterKernel& kr) {
  // With kFixed the coefficients come from the template argument and kr is ignored; otherwise kr
  // is used and KC is ignored.
  const QFilterKernel& k = kFixed ? KC : kr;
  const int64_t rb = int64_t(w) * 3;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* m = src + y * rb;
    // The top row serves as its own upper neighbour and the bottom row as its own lower one, so no
    // read leaves the picture.
    const uint8_t* a = y > 0 ? m - rb : m;
    const uint8_t* b = y < h - 1 ? m + rb : m;
    uint8_t* o = dst + y * rb;
    // first and last pixels: the missing neighbour column is the pixel's own
    for (int c = 0; c < 3; ++c) {
      // In a picture one pixel wide the right neighbour is also the pixel itself.
      const int64_t r = w > 1 ? 3 + c : c;
      o[c] = KernelByte(k, a[c], a[c], a[r], m[c], m[c], m[r], b[c], b[c], b[r]);
    }
    if (w > 1) {
      for (int c = 0; c < 3; ++c) {
        // x is a channel of the last pixel in the row and l the same channel one pixel to the
        // left.
        const int64_t x = rb - 3 + c, l = x - 3;
        o[x] = KernelByte(k, a[l], a[x], a[x], m[l], m[x], m[x], b[l], b[x], b[x]);
      }
    }
    // Runs over bytes, not pixels: a step of 3 in either direction reaches the same channel of the
    // neighbouring pixel. With one or two pixels per row the loop is empty. Source rows are still
    // read after their output is written, so src and dst must be different buffers.
    for (int64_t i = 3; i < rb - 3; ++i)
      o[i] = KernelByte(k, a[i - 3], a[i], a[i + 3], m[i - 3], m[i], m[i + 3], b[i - 3], b[i], b[i + 3]);
  }
}

// Compares contents rather than addresses, so a copy of a built-in kernel also takes its
// specialised loop.
template <QFilterKernel K>
bool Is(const QFilterKernel& k) {
  return std::equal(k.k, k.k + 9, K.k) && k.shift == K.shift && k.bias == K.bias;
}

// Sends a kernel equal to one of the seven constants to the version compiled for it; any other
// runs through the general loop with the same arithmetic.
void KernelPass(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, const QFilterKernel& k) {
  if (Is<kKernelSoften>(k)) return KernelRows<true, kKernelSoften>(src, dst, w, h, k);
  if (Is<kKernelBlur>(k)) return KernelRows<true, kKernelBlur>(src, dst, w, h, k);
  if (Is<kKernelSharpen>(k)) return KernelRows<true, kKernelSharpen>(src, dst, w, h, k);
  if (Is<kKernelEmboss>(k)) return KernelRows<true, kKernelEmboss>(src, dst, w, h, k);
  if (Is<kKernelFindEdges>(k)) return KernelRows<true, kKernelFindEdges>(src, dst, w, h, k);
  if (Is<kKernelEdgeEnhance>(k)) return KernelRows<true, kKernelEdgeEnhance>(src, dst, w, h, k);
  if (Is<kKernelTraceContour>(k)) return KernelRows<true, kKernelTraceContour>(src, dst, w, h, k);
  // a shift outside 0..15 would be undefined
  QFilterKernel safe = k;
  safe.shift = int16_t(std::clamp<int>(k.shift, 0, 15));
  // kKernelSoften only fills the template parameter here; with kFixed false the coefficients come
  // from safe.
  KernelRows<false, kKernelSoften>(src, dst, w, h, safe);
}

// ---------- Despeckle ----------

inline uint8_t Speckle(int32_t centre, int32_t sum, int32_t n, int32_t tolerance) {
  // Replaces the byte by the mean of its neighbours when it differs from that mean by at least the
  // tolerance. With centre 200, eight neighbours adding up to 800 and tolerance 50, the mean is
  // 100 and the byte becomes 100.
  const int32_t m = sum / n;
  return uint8_t(std::abs(centre - m) >= tolerance ? m : centre);
}

// Walks the picture like KernelRows, with rows repeated at the top and bottom. Interior pixels
// average eight neighbours, the first and last pixel of a row five, and the divisor passed to
// Speckle has to match the number of terms.
void DespecklePass(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t tol) {
  const int64_t rb = int64_t(w) * 3;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* m = src + y * rb;
    const uint8_t* a = y > 0 ? m - rb : m;
    const uint8_t* b = y < h - 1 ? m + rb : m;
    uint8_t* o = dst + y * rb;
    for (int c = 0; c < 3; ++c) {
      // first pixel: above, above right, right, below, below right (own column when there is no right)
      const int64_t r = w > 1 ? 3 + c : c;
      o[c] = Speckle(m[c], a[c] + a[r] + m[r] + b[c] + b[r], 5, tol);
    }
    if (w > 1) {
      for (int c = 0; c < 3; ++c) {
        const int64_t x = rb - 3 + c, l = x - 3;
        o[x] = Speckle(m[x], a[l] + a[x] + m[l] + b[l] + b[x], 5, tol);
      }
    }
    for (int64_t i = 3; i < rb - 3; ++i)
      o[i] = Speckle(m[i], a[i - 3] + a[i] + a[i + 3] + m[i - 3] + m[i + 3] + b[i - 3] + b[i] + b[i + 3], 8, tol);
  }
}

}  // namespace

// Shared body of the seven kernel effects and Despeckle: tolerance 0 selects the kernel, any other
// value the speckle test. The id picks the descriptor by which ImgInitId prepares the working
// pictures.
void AutoFilter_(int32_t id, const Qimg& source, Qimg& target, const QFilterKernel& kernel, int32_t tolerance) {
  Frame("Impress.AutoFilter_", [&] {
    QImgFunc ctx;
    ImgInitId(id, ctx, &source, &target);
    const int32_t w = ctx.width, h = ctx.height;
    // Both passes step three bytes per pixel and read neighbours that an in-place run would
    // already have overwritten, so other depths and a shared buffer are refused.
    if (ctx.src->bitsPP != 24 || ctx.srcData == ctx.destData) ErrSet(kErrImage, kImgFuncInit, __LINE__);
    if (tolerance == 0)
      KernelPass(ctx.srcData, ctx.destData, w, h, kernel);
    else
      DespecklePass(ctx.srcData, ctx.destData, w, h, std::clamp(tolerance, 1, 254));
    ImgDone(ctx);
  });
}

void ImgSoften(const Qimg& s, Qimg& t) {
  Frame("Impress.ImgSoften", [&] { AutoFilter_(28, s, t, kKernelSoften, 0); });
}
void ImgBlur(const Qimg& s, Qimg& t) {
  Frame("Impress.ImgBlur", [&] { AutoFilter_(2, s, t, kKernelBlur, 0); });
}
void ImgSharpen(const Qimg& s, Qimg& t) {
  Frame("Impress.ImgSharpen", [&] { AutoFilter_(27, s, t, kKernelSharpen, 0); });
}
void ImgEmboss(const Qimg& s, Qimg& t) {
  Frame("Impress.ImgEmboss", [&] { AutoFilter_(9, s, t, kKernelEmboss, 0); });
}
void ImgFindEdges(const Qimg& s, Qimg& t) {
  Frame("Impress.ImgFindEdges", [&] { AutoFilter_(11, s, t, kKernelFindEdges, 0); });
}
void ImgEdgeEnhance(const Qimg& s, Qimg& t) {
  Frame("Impress.ImgEdgeEnhance", [&] { AutoFilter_(8, s, t, kKernelEdgeEnhance, 0); });
}
void ImgTraceContour(const Qimg& s, Qimg& t) {
  Frame("Impress.ImgTraceContour", [&] { AutoFilter_(31, s, t, kKernelTraceContour, 0); });
}
// The kernel argument has no effect here, because a nonzero tolerance leads AutoFilter_ to
// DespecklePass.
void ImgDespeckle(const Qimg& s, Qimg& t, int32_t tolerance) {
  // tolerance 0 would select the kernel mode: it behaves as 1
  Frame("Impress.ImgDespeckle", [&] { AutoFilter_(7, s, t, kKernelSoften, std::clamp(tolerance, 1, 254)); });
}

// ===================== Chaos =====================

void ImgChaos(const Qimg& source, Qimg& target, int32_t radius, int32_t fixedSeed) {
  Frame("Impress.ImgChaos", [&] {
    QImgFunc ctx;
    ImgInitId(4, ctx, &source, &target);
    // The random source is shared by the process, so its state is kept here and put back after the
    // loops; draws made elsewhere continue as if this effect had not run.
    const uint32_t saved = RandSeed();
    if (fixedSeed != 0)
      RandSetSeed(1);
    else
      Randomize();
    radius = std::clamp(radius, 1, 10);
    // Radius 3 gives a span of 7: Random returns 0..6, and subtracting the radius makes that a
    // shift of -3..3.
    const int32_t span = 2 * radius + 1;
    const int32_t w = ctx.width, h = ctx.height, bpp = ctx.src->bytesPP;
    // Folds a coordinate outside the picture back inside: for size 100, -3 becomes 3 and 102
    // becomes 97. The remainder keeps the result in range even when the shift exceeds a very small
    // picture.
    auto reflect = [](int32_t c, int32_t size) { return c < 0 ? (-c) % size : c >= size ? size - (c % size) - 1 : c; };
    const uint8_t* s = ctx.src->data;
    uint8_t* d = ctx.dest->data;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        // The horizontal draw comes before the vertical one; swapping them would change the
        // picture that a fixed seed produces.
        const int32_t sx = reflect(Random(span) + x - radius, w);
        const int32_t sy = reflect(Random(span) + y - radius, h);
        std::memcpy(d + (int64_t(y) * w + x) * bpp, s + (int64_t(sy) * w + sx) * bpp, size_t(bpp));
      }
    }
    RandSetSeed(saved);
    ImgDone(ctx);
  });
}

// ===================== Oil Painting =====================

namespace {

// Counts of the values in the window of one channel, with the present values in arrival order.
struct ValueList {
  // The values with a nonzero count occupy list[0..n-1], and pos gives the place of each. Winner
  // can then scan just the values present instead of all 256.
  uint8_t count[256] = {};
  uint8_t list[256];
  uint8_t pos[256];
  int32_t n = 0;

  void Add(uint8_t v) {
    if (count[v]++ == 0) {
      pos[v] = uint8_t(n);
      list[n++] = v;
    }
  }
  void Remove(uint8_t v) {
    if (--count[v] == 0) {
      // The last entry moves into the gap, so removal needs no search or shifting. It also changes
      // the order that Winner uses to settle ties.
      const uint8_t last = list[--n];
      list[pos[v]] = last;
      pos[last] = pos[v];
    }
  }
  // The first entry unless a later one (scanned from the last) has a strictly higher count.
  uint8_t Winner() const {
    uint8_t best = list[0];
    uint8_t bestCount = count[best];
    for (int32_t j = n - 1; j >= 1; --j) {
      const uint8_t v = list[j];
      if (count[v] > bestCount) best = v, bestCount = count[v];
    }
    return best;
  }
};

}  // namespace

// Gives each channel the most frequent value in a square window around the pixel. The window
// slides along the row, adding one column and removing one per step instead of recounting.
void ImgOilPainting(const Qimg& source, Qimg& target, int32_t radius) {
  Frame("Impress.ImgOilPainting", [&] {
    QImgFunc ctx;
    ImgInitId(23, ctx, &source, &target);
    const int32_t w = ctx.width, h = ctx.height;
    // The limit of 7 keeps the byte counters from overflowing: while sliding, up to 16 columns of
    // 15 rows are counted, 240 at most.
    radius = std::clamp(radius, 1, 7);
    // Reduces the radius until the window fits the width, with 1 as the floor: a width of 5 allows
    // 2. The next line does the same for the height.
    radius = std::max(1, std::min(radius, (w - 1) / 2));
    radius = std::max(1, std::min(radius, (h - 1) / 2));
    const uint8_t* s = ctx.srcData;
    uint8_t* d = ctx.destData;
    const int64_t rb = int64_t(w) * 3;
    ValueList lists[3];
    for (int32_t y = 0; y < h; ++y) {
      const int32_t top = std::max(0, y - radius), bottom = std::min(h - 1, y + radius);
      // The window covers other rows now, so the counts start afresh on each line.
      for (ValueList& l : lists) l = ValueList{};
      auto column = [&](int32_t x, bool add) {
        const uint8_t* p = s + top * rb + int64_t(x) * 3;
        for (int32_t r = top; r <= bottom; ++r, p += rb)
          for (int c = 0; c < 3; ++c) add ? lists[c].Add(p[c]) : lists[c].Remove(p[c]);
      };
      // Loads the columns right of the edge but one short of the full reach; the loop below adds
      // column x + radius itself.
      for (int32_t x = 0; x < radius && x < w; ++x) column(x, true);
      uint8_t* o = d + y * rb;
      for (int32_t x = 0; x < w; ++x, o += 3) {
        if (x + radius < w) column(x + radius, true);
        if (x - radius - 1 >= 0) column(x - radius - 1, false);
        // The channels are decided separately, so the resulting colour need not occur in the
        // source.
        for (int c = 0; c < 3; ++c) o[c] = lists[c].Winner();
      }
    }
    ImgDone(ctx);
  });
}

// ===================== Pixelize =====================

void ImgPixelize(const Qimg& source, Qimg& target, int32_t blockWidth, int32_t blockHeight) {
  Frame("Impress.ImgPixelize", [&] {
    QImgFunc ctx;
    ImgInitId(24, ctx, &source, &target);
    const int32_t w = ctx.width, h = ctx.height;
    // The inner max keeps the upper bound from dropping below 2 in a picture one pixel wide, since
    // std::clamp requires ordered bounds.
    const int32_t bw = std::clamp(blockWidth, 2, std::max(2, w));
    const int32_t bh = std::clamp(blockHeight, 2, std::max(2, h));
    const uint8_t* s = ctx.srcData;
    uint8_t* d = ctx.destData;
    const int64_t rb = int64_t(w) * 3;
    for (int32_t y0 = 0; y0 < h; y0 += bh) {
      // Blocks at the bottom and right edges are cut to the picture: width 10 with blocks of 4
      // gives 4, 4 and 2.
      const int32_t y1 = std::min(h, y0 + bh);
      for (int32_t x0 = 0; x0 < w; x0 += bw) {
        const int32_t x1 = std::min(w, x0 + bw);
        // 64 bits, because one block may span the whole picture and 255 per pixel passes int32
        // above about 8.4 million pixels.
        int64_t sum[3] = {0, 0, 0};
        for (int32_t y = y0; y < y1; ++y)
          for (int32_t x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c) sum[c] += s[y * rb + x * 3 + c];
        // Counts the pixels really summed, so a cut block at the edge is averaged correctly.
        const int64_t n = int64_t(y1 - y0) * (x1 - x0);
        const uint8_t mean[3] = {uint8_t(sum[0] / n), uint8_t(sum[1] / n), uint8_t(sum[2] / n)};
        for (int32_t y = y0; y < y1; ++y)
          for (int32_t x = x0; x < x1; ++x) std::memcpy(d + y * rb + x * 3, mean, 3);
      }
    }
    ImgDone(ctx);
  });
}

// ===================== noise =====================

namespace {

// Gives -1, 0 or 1.
int32_t UniformDraw() { return Random(3) - 1; }

int32_t GaussianDraw() {
  int32_t s = 0;
  // Adding four draws of 0..32767 makes middle sums more frequent than extreme ones, which
  // approximates a bell curve.
  for (int i = 0; i < 4; ++i) s += Random(2147483647) & 32767;
  // Maps the sum 0..131068 to about -3.46..3.46, with 65534 at the centre. Truncation toward zero
  // turns everything between -1 and 1 into 0, so many bytes stay unchanged.
  return static_cast<int32_t>(std::trunc(s * 5.28596089837e-05 - 3.46410161514));
}

void AutoNoise_(int32_t id, const Qimg& source, Qimg& target, int32_t red, int32_t green, int32_t blue,
                int32_t (*draw)()) {
  Frame("Impress.AutoNoise_", [&] {
    // With no noise asked for, the source is passed on as it is. This must precede the clamps
    // below, which raise 0 to 1.
    if (red == 0 && green == 0 && blue == 0) {
      ImgCopy(source, target);
      return;
    }
    QImgFunc ctx;
    ImgInitId(id, ctx, &source, &target);
    SourceToDest(ctx);
    Randomize();
    // bytes 2, 1, 0 are red, green, blue
    const int32_t amount[3] = {std::clamp(red, 1, 100) * 127 / 100, std::clamp(green, 1, 100) * 127 / 100,
                               std::clamp(blue, 1, 100) * 127 / 100};
    uint8_t* p = ctx.destData;
    for (int32_t i = 0; i < ctx.destCount; ++i, p += 3) {
      for (int c = 0; c < 3; ++c) {
        const int32_t k = draw();
        // A draw of 3 or -3 from GaussianDraw leaves the byte alone. At 50 percent the amount is
        // 63, so a draw of 2 adds 126 before the clamp.
        if (k >= -2 && k <= 2 && k != 0) p[2 - c] = Clamp255(p[2 - c] + k * amount[c]);
      }
    }
    ImgDone(ctx);
  });
}

}  // namespace

void ImgNoiseUniform(const Qimg& s, Qimg& t, int32_t r, int32_t g, int32_t b) {
  Frame("Impress.ImgNoiseUniform", [&] { AutoNoise_(22, s, t, r, g, b, UniformDraw); });
}
void ImgNoiseGaussian(const Qimg& s, Qimg& t, int32_t r, int32_t g, int32_t b) {
  Frame("Impress.ImgNoiseGaussian", [&] { AutoNoise_(20, s, t, r, g, b, GaussianDraw); });
}

void ImgNoiseInterference(const Qimg& source, Qimg& target, int32_t percent) {
  Frame("Impress.ImgNoiseInterference", [&] {
    QImgFunc ctx;
    ImgInitId(21, ctx, &source, &target);
    percent = std::clamp(percent, 1, 100);
    Randomize();
    SourceToDest(ctx);
    const int32_t w = ctx.width, h = ctx.height;
    // 64 bits: percent * w * h leaves int32 above 21 megapixels
    int64_t n = int64_t(percent) * w * h / 3000 + 1;
    // Longest streak in pixels, a hundredth of the width but at least 2: width 1920 gives 19.
    const int32_t longest = std::max(2, w / 100);
    // Adds up to a quarter more streaks at random. The bound keeps the argument within int32, and
    // when n is below 4 Random(0) adds nothing.
    n += Random(int32_t(std::min<int64_t>(n / 4, INT32_MAX)));
    uint8_t* d = ctx.destData;
    for (int64_t i = 0; i < n; ++i) {
      const int32_t x = Random(w), y = Random(h);
      int32_t length = Random(longest) + 1;
      // Cuts the streak at the right edge; otherwise it would continue into the next row, or past
      // the buffer in the last one.
      if (int64_t(x) + length >= w) length = w - x;
      int32_t level = Random(96) + 160;
      const int32_t drift = Random(17) - 8;
      uint8_t* p = d + (int64_t(y) * w + x) * 3;
      for (int32_t j = 0; j < length; ++j, p += 3) {
        p[0] = p[1] = p[2] = uint8_t(level);
        // The grey level starts in 160..255 and is held there while it drifts by up to 8 per
        // pixel.
        level = std::clamp(level + drift, 160, 255);
      }
    }
    ImgDone(ctx);
  });
}

// ===================== Deinterlace and mirrors =====================

void ImgDeinterlace(const Qimg& source, Qimg& target, int32_t field, int32_t method) {
  Frame("Impress.ImgDeinterlace", [&] {
    field = std::clamp(field, 0, 1);
    method = std::clamp(method, 0, 1);
    QImgInfo info;
    // The descriptor is fetched separately because the method may change its depths before ImgInit
    // uses it.
    ImgInfo(info, 6);
    if (method == 1) {
      // duplication moves whole rows: every depth stays
      info.depth8 = 8, info.depth15 = 15, info.depth16 = 16, info.depth32 = 32;
    }
    QImgFunc ctx;
    ImgInit(info, ctx, &source, &target);
    SourceToDest(ctx);
    const int32_t h = ctx.height;
    const int64_t rb = ctx.destRowBytes;
    uint8_t* d = ctx.destData;
    auto row = [&](int32_t r) { return d + r * rb; };
    auto rebuild = [&](int32_t r) {  // row r + 1 from row r (and r + 2)
      // Without a kept row below, the row above is duplicated even when averaging was chosen.
      if (method == 1 || r + 2 >= h) {
        std::memcpy(row(r + 1), row(r), size_t(rb));
      } else {
        const uint8_t *a = row(r), *b = row(r + 2);
        uint8_t* o = row(r + 1);
        for (int64_t i = 0; i < rb; ++i) o[i] = uint8_t((a[i] + b[i]) / 2);
      }
    };
    if (h > 1) {  // a single row has no partner: it stays as it is
      // Field 0 keeps the odd rows and field 1 the even ones. Rebuilding reads only kept rows, so
      // working in place is possible. With four rows and field 0, row 0 copies row 1 and row 2
      // becomes the mean of rows 1 and 3.
      if (field == 0) {
        std::memcpy(row(0), row(1), size_t(rb));
        for (int32_t r = 1; r + 1 < h; r += 2) rebuild(r);
      } else {
        for (int32_t r = 0; r + 1 < h; r += 2) rebuild(r);
      }
    }
    ImgDone(ctx);
  });
}

void ImgMirrorH(const Qimg& source, Qimg& target) {
  Frame("Impress.ImgMirrorH", [&] {
    QImgFunc ctx;
    ImgInitId(17, ctx, &source, &target);
    SourceToDest(ctx);
    const int32_t w = ctx.width, bpp = ctx.dest->bytesPP;
    const int64_t rb = ctx.destRowBytes;
    for (int32_t y = 0; y < ctx.height; ++y) {
      uint8_t* r = ctx.destData + y * rb;
      // Copies the left half reversed onto the right half. With an odd width the middle column
      // stays: for width 5, pixels 0 and 1 go to 4 and 3.
      for (int32_t x = 0; x < w / 2; ++x) std::memcpy(r + int64_t(w - 1 - x) * bpp, r + int64_t(x) * bpp, size_t(bpp));
    }
    ImgDone(ctx);
  });
}

void ImgMirrorV(const Qimg& source, Qimg& target) {
  Frame("Impress.ImgMirrorV", [&] {
    QImgFunc ctx;
    ImgInitId(18, ctx, &source, &target);
    SourceToDest(ctx);
    const int32_t h = ctx.height;
    const int64_t rb = ctx.destRowBytes;
    // Copies the upper half onto the lower one in reverse row order; the middle row of an odd
    // height stays.
    for (int32_t y = 0; y < h / 2; ++y) std::memcpy(ctx.destData + (h - 1 - y) * rb, ctx.destData + y * rb, size_t(rb));
    ImgDone(ctx);
  });
}

// ===================== blend and Motion Blur =====================

namespace {
// Also checks that the allocated size covers the pixels the dimensions promise, computed in 64
// bits.
bool HasPicture(const Qimg& img) {
  return img.width > 0 && img.height > 0 && ImgIsAlloc(img) &&
         int64_t(img.width) * img.height * img.bytesPP <= img.size;
}
}  // namespace

void ImgTransparent(Qimg& dest, const Qimg& a, const Qimg& b, int32_t percent) {
  Frame("Impress.ImgTransparent", [&] {
    // other depths leave without a result (a silent abort of this routine)
    if (a.bitsPP != b.bitsPP || (a.bitsPP != 24 && a.bitsPP != 32)) return;
    if (!HasPicture(a) || !HasPicture(b)) ErrSet(kErrImage, kImgInvalid, __LINE__);
    percent = std::clamp(percent, 0, 100);
    // Pictures of different size are blended over their common upper left area, which becomes the
    // size of the result.
    const int32_t w = std::min(a.width, b.width), h = std::min(a.height, b.height), bpp = a.bytesPP;
    // the result may replace one of the two pictures only after both were read
    const bool aliased = &dest == &a || &dest == &b;
    Qimg local;
    // Allocating into dest directly would replace pixels of a or b that are still to be read.
    Qimg& out = aliased ? local : dest;
    _imgalloc_(out, w, h, a.bitsPP, __LINE__, "Impress.ImgTransparent.dest");
    // Each picture keeps its own row length, since the widths may differ.
    const int64_t arb = int64_t(a.width) * bpp, brb = int64_t(b.width) * bpp, orb = int64_t(w) * bpp;
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* pa = a.data + y * arb;
      const uint8_t* pb = b.data + y * brb;
      uint8_t* po = out.data + y * orb;
      // integer form of Trunc(a p 0.01 + b (100 - p) 0.01); equal for every byte pair
      for (int64_t i = 0; i < orb; ++i) po[i] = uint8_t((pa[i] * percent + pb[i] * (100 - percent)) / 100);
    }
    if (aliased) {
      ImgCopy(local, dest);
      ImgFree(local);
    }
  });
}

// Blends the previous output with the new frame, percent being the share of the previous output.
// At 80, an old byte of 100 and a new one of 200 give (8000 + 4000) / 100 = 120.
void ImgMotionBlur(Qimg& history, const Qimg& source, Qimg& target, int32_t percent) {
  Frame("Impress.ImgMotionBlur", [&] {
    if (!HasPicture(history)) {  // the first frame of a run passes unchanged
      ImgCopy(source, target);
      return;
    }
    // An empty frame repeats the previous output.
    if (!HasPicture(source)) {
      ImgCopy(history, target);
      return;
    }
    QImgInfo info;
    ImgInfo(info, 33);
    // the working depth comes from the history; a deeper frame raises it
    int32_t depth = ImgInfoDepth(info, history.bitsPP);
    if (source.bitsPP > depth) depth = ImgInfoDepth(info, source.bitsPP);
    percent = std::clamp(percent, 1, 100);
    // Converted copies live here, so neither the history nor the source changes depth.
    Qimg h2, s2;
    const Qimg* hp = &history;
    const Qimg* sp = &source;
    if (history.bitsPP != depth) {
      ImgConvBpp(history, h2, depth);
      hp = &h2;
    }
    if (source.bitsPP != depth) {
      ImgConvBpp(source, s2, depth);
      sp = &s2;
    }
    // ImgTransparent yields no result unless both depths match, hence the conversions above.
    ImgTransparent(target, *hp, *sp, percent);
    ImgFree(h2);
    ImgFree(s2);
  });
}

// ===================== frame average =====================

namespace {
// State of the running average, kept between calls: ImgAverage adds frames, ImgAverageGet reads
// the mean, and ImgAverageReset has to come before a new series.
struct QAverageRec {
  bool started = false;
  std::vector<int64_t> sums;  // blue, green, red per pixel
  int32_t width = 0, height = 0, count = 0;
};
QAverageRec& Average() {
  static QAverageRec rec;
  return rec;
}
}  // namespace

void ImgAverageReset() { Average() = QAverageRec{}; }

void ImgAverage(const Qimg& picture) {
  Frame("Impress.ImgAverage", [&] {
    QAverageRec& av = Average();
    if (!HasPicture(picture)) ErrSet(kErrImage, kImgInvalid, __LINE__);
    // The sums are laid out for the size of the first frame, so later frames must match it until a
    // reset.
    if (av.started && (picture.width != av.width || picture.height != av.height))
      ErrSet(kErrGeneral, kGenOutOfRange, __LINE__);
    if (!av.started) {
      av.sums.assign(size_t(picture.width) * size_t(picture.height) * 3, 0);
      av.count = 0;
      av.started = true;
    }
    av.width = picture.width;
    av.height = picture.height;
    const int64_t n = int64_t(picture.width) * picture.height;
    const uint8_t* p = picture.data;
    int64_t* s = av.sums.data();
    auto add = [&](int64_t i, int32_t b, int32_t g, int32_t r) {
      s[3 * i] += b;
      s[3 * i + 1] += g;
      s[3 * i + 2] += r;
    };
    switch (picture.bitsPP) {
      case 8:
        for (int64_t i = 0; i < n; ++i) {
          // The palette holds three bytes per entry in the same blue, green, red order as the
          // sums.
          const uint8_t* e = picture.palette + 3 * p[i];
          add(i, e[0], e[1], e[2]);
        }
        break;
      case 15:
        for (int64_t i = 0; i < n; ++i) {
          // Two bytes, low one first, hold five bits per channel. Shifting left by 3 brings them
          // to the 8-bit scale, where the highest value is 248.
          const uint32_t v = uint32_t(p[2 * i] | (p[2 * i + 1] << 8));
          add(i, (v & 31) << 3, ((v >> 5) & 31) << 3, ((v >> 10) & 31) << 3);
        }
        break;
      case 16:
        for (int64_t i = 0; i < n; ++i) {
          const uint32_t v = uint32_t(p[2 * i] | (p[2 * i + 1] << 8));
          // Green has six bits here, so it is shifted by 2 and reaches 252, while red starts at
          // bit 11.
          add(i, (v & 31) << 3, ((v >> 5) & 63) << 2, ((v >> 11) & 31) << 3);
        }
        break;
      case 24:
      case 32:
        for (int64_t i = 0; i < n; ++i) {
          // The step is the picture's own pixel size, so the fourth byte of 32-bit pixels is
          // skipped.
          const uint8_t* q = p + i * picture.bytesPP;
          add(i, q[0], q[1], q[2]);
        }
        break;
      default: break;
    }
    ++av.count;
  });
}

// Reading the mean leaves the sums untouched, so further frames can still be added afterwards.
void ImgAverageGet(Qimg& picture) {
  Frame("Impress.ImgAverageGet", [&] {
    const QAverageRec& av = Average();
    if (!av.started) ErrSet(kErrImage, ERR_TEXT_CODE, __LINE__);
    _imgalloc_(picture, av.width, av.height, 24, __LINE__, "Impress.ImgAverageGet.imgResult");
    const int64_t count = std::max<int32_t>(av.count, 1);
    // The sums follow the byte order of a 24-bit picture, so one index serves both. The division
    // drops the fraction: 301 over 2 frames gives 150.
    for (size_t i = 0; i < av.sums.size(); ++i) picture.data[i] = uint8_t(av.sums[i] / count);
  });
}

}  // namespace ts
