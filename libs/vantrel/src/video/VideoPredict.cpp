// Motion-compensated prediction of macroblocks and the placing of their blocks.
#include "video/VideoPredict.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "video/VideoBlock.h"
#include "video/VideoTables.h"

namespace ts::video {
namespace {

#define TS_INLINE inline __attribute__((always_inline))

// The interpolation proper, one variant per width, half-sample case and
// averaging.
template <int W, int HX, int HY, bool AVG>
TS_INLINE void InterpolateT(const uint8_t* src, int ss, uint8_t* dst, int dstStride, int w, int h) {
  const int n = W > 0 ? W : w;
#if defined(__SSE2__)
  // 8 and 16 wide in vector registers: pavgb is (a + b + 1) >> 1 exactly; the
  // four-sample mean is the mean of the two pair means, one less where both
  // pairs and the means' sum are odd
  if constexpr (W == 8 || W == 16) {
    auto load = [](const uint8_t* p) {
      if constexpr (W == 16)
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      else
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    };
    auto store = [](uint8_t* p, __m128i v) {
      if constexpr (W == 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
      else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    };
    const __m128i one = _mm_set1_epi8(1);
    // a row's pair means and the pairs' odd sums
    __m128i mean = one, odd = one;
    auto pairs = [&](const uint8_t* a, __m128i& m, __m128i& o) {
      const __m128i x = load(a), y = load(a + 1);
      m = _mm_avg_epu8(x, y);
      o = _mm_xor_si128(x, y);
    };
    if constexpr (HX && HY) pairs(src, mean, odd);
    auto row = [&](const uint8_t* a, uint8_t* d) {
      __m128i p;
      if constexpr (HX && HY) {
        __m128i nMean, nOdd;
        pairs(a + ss, nMean, nOdd);
        const __m128i less = _mm_and_si128(_mm_and_si128(_mm_or_si128(odd, nOdd), _mm_xor_si128(mean, nMean)), one);
        p = _mm_sub_epi8(_mm_avg_epu8(mean, nMean), less);
        mean = nMean;
        odd = nOdd;
      } else if constexpr (HX) {
        p = _mm_avg_epu8(load(a), load(a + 1));
      } else if constexpr (HY) {
        p = _mm_avg_epu8(load(a), load(a + ss));
      } else {
        p = load(a);
      }
      if constexpr (AVG) p = _mm_avg_epu8(load(d), p);
      store(d, p);
    };
    // four rows a step (macroblock areas have 4, 8 or 16), the pointers
    // stepping on instead of a product per row
    const uint8_t* a = src;
    uint8_t* d = dst;
    int r = 0;
    for (; r + 4 <= h; r += 4) {
      row(a, d);
      row(a + ss, d + dstStride);
      row(a + 2 * ptrdiff_t(ss), d + 2 * ptrdiff_t(dstStride));
      row(a + 3 * ptrdiff_t(ss), d + 3 * ptrdiff_t(dstStride));
      a += 4 * ptrdiff_t(ss);
      d += 4 * ptrdiff_t(dstStride);
    }
    for (; r < h; ++r, a += ss, d += dstStride) row(a, d);
    return;
  }
#endif
  for (int r = 0; r < h; ++r) {
    const uint8_t* a = src + ptrdiff_t(r) * ss;
    const uint8_t* b = a + ss;
    uint8_t* d = dst + ptrdiff_t(r) * dstStride;
    for (int c = 0; c < n; ++c) {
      int p;
      if (HX && HY)
        p = (a[c] + a[c + 1] + b[c] + b[c + 1] + 2) >> 2;
      else if (HX)
        p = (a[c] + a[c + 1] + 1) >> 1;
      else if (HY)
        p = (a[c] + b[c] + 1) >> 1;
      else
        p = a[c];
      d[c] = uint8_t(AVG ? (d[c] + p + 1) >> 1 : p);
    }
  }
}

// k: hx + 2 * hy, plus 4 to average.
template <int W>
TS_INLINE void Interpolate(const uint8_t* src, int ss, uint8_t* dst, int ds, int w, int h, int k) {
  switch (k) {
    case 0: InterpolateT<W, 0, 0, false>(src, ss, dst, ds, w, h); return;
    case 1: InterpolateT<W, 1, 0, false>(src, ss, dst, ds, w, h); return;
    case 2: InterpolateT<W, 0, 1, false>(src, ss, dst, ds, w, h); return;
    case 3: InterpolateT<W, 1, 1, false>(src, ss, dst, ds, w, h); return;
    case 4: InterpolateT<W, 0, 0, true>(src, ss, dst, ds, w, h); return;
    case 5: InterpolateT<W, 1, 0, true>(src, ss, dst, ds, w, h); return;
    case 6: InterpolateT<W, 0, 1, true>(src, ss, dst, ds, w, h); return;
    default: InterpolateT<W, 1, 1, true>(src, ss, dst, ds, w, h); return;
  }
}

// The prediction of an area whose reference samples (the one to the right
// and below included where the vector has a half) lie inside the reference.
TS_INLINE void InterpolateInside(const uint8_t* src, int ss, uint8_t* dst, int ds, int w, int h, int k) {
  if (w == 16)
    Interpolate<16>(src, ss, dst, ds, w, h, k);
  else if (w == 8)
    Interpolate<8>(src, ss, dst, ds, w, h, k);
  else
    Interpolate<0>(src, ss, dst, ds, w, h, k);
}

// The same area, reference samples outside repeating the edge.
__attribute__((noinline)) void PredictOverEdge(const uint8_t* ref, int refStride, int refW, int refH, uint8_t* dst,
                                               int dstStride, int sx, int sy, int w, int h, int k) {
  if (refW <= 0 || refH <= 0) return;
  uint8_t tmp[17 * 17];
  for (int r = 0; r <= h; ++r) {
    int yy = std::clamp(sy + r, 0, refH - 1);
    const uint8_t* row = ref + ptrdiff_t(yy) * refStride;
    for (int c = 0; c <= w; ++c) tmp[r * 17 + c] = row[std::clamp(sx + c, 0, refW - 1)];
  }
  InterpolateInside(tmp, 17, dst, dstStride, w, h, k);
}

// The areas macroblocks predict, W x H inside the reference, with one row
// stride for the reference and the destination; one per half-sample case
// and averaging (k).
using Kernel = void (*)(const uint8_t* src, ptrdiff_t stride, uint8_t* dst);

template <int W, int H, int HX, int HY, bool AVG>
inline void KernelT(const uint8_t* src, ptrdiff_t stride, uint8_t* dst) {
#if defined(__SSE2__)
  if constexpr (!HX && !HY && !AVG && H % 4 == 0) {
    // the copy: four rows a step from one pointer each way
    ptrdiff_t s2 = 2 * stride, s3 = 3 * stride;
    // opaque to the compiler, which would otherwise chain one addition per row
    __asm__("" : "+r"(s2), "+r"(s3));
    auto copy = [](const uint8_t* a, uint8_t* d) {
      if constexpr (W == 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_loadu_si128(reinterpret_cast<const __m128i*>(a)));
      else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)));
    };
    for (int r = 0; r < H; r += 4) {
      copy(src, dst);
      copy(src + stride, dst + stride);
      copy(src + s2, dst + s2);
      copy(src + s3, dst + s3);
      src += 4 * stride;
      dst += 4 * stride;
      __asm__("" : "+r"(src), "+r"(dst));
    }
    return;
  }
#endif
  InterpolateT<W, HX, HY, AVG>(src, int(stride), dst, int(stride), W, H);
}

template <int W, int H>
constexpr Kernel kKernels[8] = {
    KernelT<W, H, 0, 0, false>, KernelT<W, H, 1, 0, false>, KernelT<W, H, 0, 1, false>, KernelT<W, H, 1, 1, false>,
    KernelT<W, H, 0, 0, true>,  KernelT<W, H, 1, 0, true>,  KernelT<W, H, 0, 1, true>,  KernelT<W, H, 1, 1, true>,
};

// The kernels of the sizes macroblocks have, else null.
inline const Kernel* KernelsOf(int w, int h) {
  if (w == 16) return h == 16 ? kKernels<16, 16> : (h == 8 ? kKernels<16, 8> : nullptr);
  if (w == 8) return h == 8 ? kKernels<8, 8> : (h == 4 ? kKernels<8, 4> : (h == 16 ? kKernels<8, 16> : nullptr));
  return nullptr;
}

// Where the prediction of a W x H area of a macroblock reads and which
// kernel it takes: the same for both chroma planes.
struct Source {
  ptrdiff_t offset;  // of the first sample read when inside
  int sx, sy, k;
  bool inside;
};

template <int W, int H>
TS_INLINE Source SourceOf(ptrdiff_t stride, int refW, int refH, int x, int y, int vx, int vy, int avg) {
  Source src;
  const int hx = vx & 1, hy = vy & 1;
  src.k = hx + 2 * hy + avg;
  src.sx = x + (vx >> 1);
  src.sy = y + (vy >> 1);
  src.inside = src.sx >= 0 && src.sy >= 0 && src.sx + W + hx <= refW && src.sy + H + hy <= refH;
  src.offset = src.sy * stride + src.sx;
  return src;
}

// PredictArea for that area, dst at the area.
template <int W, int H>
TS_INLINE void PredictFrom(const Source& src, const uint8_t* ref, ptrdiff_t stride, int refW, int refH, uint8_t* dst) {
  if (src.inside && src.k == 0)
    KernelT<W, H, 0, 0, false>(ref + src.offset, stride, dst);  // the copy, most common, inline
  else if (src.inside)
    kKernels<W, H>[src.k](ref + src.offset, stride, dst);
  else
    PredictOverEdge(ref, int(stride), refW, refH, dst, int(stride), src.sx, src.sy, W, H, src.k);
}

// Both chroma planes of an area, dst the offset of the area in the planes.
template <int W, int H>
TS_INLINE void PredictChroma(const Frame& ref, ptrdiff_t refOff, const Frame& dst, ptrdiff_t dstOff, ptrdiff_t stride,
                             int refW, int refH, int x, int y, int vx, int vy, int avg) {
  const Source src = SourceOf<W, H>(stride, refW, refH, x, y, vx, vy, avg);
  PredictFrom<W, H>(src, ref.plane[1] + refOff, stride, refW, refH, dst.plane[1] + dstOff);
  PredictFrom<W, H>(src, ref.plane[2] + refOff, stride, refW, refH, dst.plane[2] + dstOff);
}

}  // namespace

void PredictArea(const uint8_t* ref, int refStride, int refW, int refH, uint8_t* dst, int dstStride, int x, int y,
                 int w, int h, int vx, int vy, bool avg) {
  if (w <= 0 || h <= 0 || w > 16 || h > 16) return;
  const int hx = vx & 1, hy = vy & 1, k = hx + 2 * hy + (avg ? 4 : 0);
  const int sx = x + (vx >> 1), sy = y + (vy >> 1);
  if (sx >= 0 && sy >= 0 && sx + w + hx <= refW && sy + h + hy <= refH) {
    const uint8_t* src = ref + ptrdiff_t(sy) * refStride + sx;
    const Kernel* kernels = KernelsOf(w, h);
    if (kernels && refStride == dstStride)
      kernels[k](src, refStride, dst);
    else
      InterpolateInside(src, refStride, dst, dstStride, w, h, k);
  } else {
    PredictOverEdge(ref, refStride, refW, refH, dst, dstStride, sx, sy, w, h, k);
  }
}

namespace {

// Luma and both chroma of one prediction. refParity/dstParity -1 address the
// whole frame, 0 or 1 one field of it. (x, y, 16, H) are luma samples of the view.
template <int H, bool Field>
void Mc(const MPEGVideoState& s, const Frame& ref, int refParity, const Frame& dst, int dstParity, int x, int y, int vx,
        int vy, bool avg) {
  const Geometry& g = s.geo;
  constexpr bool field = Field;
  const int a = avg ? 4 : 0;
  {
    const int pw = g.codedWidth, vh = field ? g.codedHeight / 2 : g.codedHeight;
    const ptrdiff_t stride = field ? 2 * pw : pw;
    const uint8_t* rb = ref.plane[0] + (field ? refParity * pw : 0);
    uint8_t* db = dst.plane[0] + (field ? dstParity * pw : 0) + y * stride + x;
    PredictFrom<16, H>(SourceOf<16, H>(stride, pw, vh, x, y, vx, vy, a), rb, stride, pw, vh, db);
  }
  // the chroma area: halved across unless 4:4:4, down in 4:2:0; the place is
  // not negative, so shifts, while the vector halves toward zero
  const int pw = g.chromaWidth, vh = field ? g.chromaHeight / 2 : g.chromaHeight;
  const ptrdiff_t stride = field ? 2 * pw : pw;
  const ptrdiff_t refOff = field ? refParity * pw : 0, dstOff = field ? dstParity * pw : 0;
  if (g.chromaFormat == kChroma420)
    PredictChroma<8, H / 2>(ref, refOff, dst, dstOff + (y >> 1) * stride + (x >> 1), stride, pw, vh, x >> 1, y >> 1,
                            vx / 2, vy / 2, a);
  else if (g.chromaFormat == kChroma422)
    PredictChroma<8, H>(ref, refOff, dst, dstOff + y * stride + (x >> 1), stride, pw, vh, x >> 1, y, vx / 2, vy, a);
  else
    PredictChroma<16, H>(ref, refOff, dst, dstOff + y * stride + x, stride, pw, vh, x, y, vx, vy, a);
}

}  // namespace

void predict_macroblock(MPEGVideoState& s, int mbx, int mby, const MotionState& m) {
  const bool framePic = s.pictureStructure == kFramePicture;
  const int cur = s.pictureStructure == kBottomField ? 1 : 0;
  const Frame& dst = *s.current;
  const int x = mbx * 16;
  bool avg = false;
  for (int dir = 0; dir < 2; ++dir) {
    if (!(m.mbType & (dir ? kMbBackward : kMbForward))) continue;
    const Frame* refFrame = dir ? s.backward : s.forward;
    if (framePic) {
      if (m.motionType == 2) {
        Mc<16, false>(s, *refFrame, -1, dst, -1, x, mby * 16, m.mv[0][dir][0], m.mv[0][dir][1], avg);
      } else if (m.motionType == 1) {
        for (int r = 0; r < 2; ++r)
          Mc<8, true>(s, *refFrame, m.fieldSelect[r][dir], dst, r, x, mby * 8, m.mv[r][dir][0], m.mv[r][dir][1], avg);
      } else {  // dual prime
        for (int r = 0; r < 2; ++r) {
          Mc<8, true>(s, *refFrame, r, dst, r, x, mby * 8, m.mv[0][0][0], m.mv[0][0][1], false);
          Mc<8, true>(s, *refFrame, 1 - r, dst, r, x, mby * 8, m.dpv[r][0], m.dpv[r][1], true);
        }
      }
    } else {
      // a P second field may predict from the first field of its own frame
      auto pick = [&](int sel) -> const Frame& {
        if (dir == 0 && s.secondField && s.pictureCodingType == kPicP && sel != cur) return *s.current;
        return *refFrame;
      };
      if (m.motionType == 1) {
        int sel = m.fieldSelect[0][dir];
        Mc<16, true>(s, pick(sel), sel, dst, cur, x, mby * 16, m.mv[0][dir][0], m.mv[0][dir][1], avg);
      } else if (m.motionType == 2) {
        for (int r = 0; r < 2; ++r) {
          int sel = m.fieldSelect[r][dir];
          Mc<8, true>(s, pick(sel), sel, dst, cur, x, mby * 16 + 8 * r, m.mv[r][dir][0], m.mv[r][dir][1], avg);
        }
      } else {
        Mc<16, true>(s, pick(cur), cur, dst, cur, x, mby * 16, m.mv[0][0][0], m.mv[0][0][1], false);
        Mc<16, true>(s, pick(1 - cur), 1 - cur, dst, cur, x, mby * 16, m.dpv[0][0], m.dpv[0][1], true);
      }
    }
    avg = true;
  }
}

void prepare_frame_prediction(MPEGVideoState& s, FramePrediction& p) {
  const Geometry& g = s.geo;
  for (int c = 0; c < 3; ++c) {
    p.dst[c] = s.current->plane[c];
    p.ref[0][c] = s.forward->plane[c];
    p.ref[1][c] = s.backward->plane[c];
  }
  p.stride[0] = g.codedWidth;
  p.stride[1] = g.chromaWidth;
  p.width[0] = g.codedWidth;
  p.height[0] = g.codedHeight;
  p.width[1] = g.chromaWidth;
  p.height[1] = g.chromaHeight;
  p.chromaFormat = g.chromaFormat;
  const size_t mbs = size_t(g.mbWidth) * g.mbHeight;
  if (s.current->tag.size() == mbs && s.forward->tag.size() == mbs && s.backward->tag.size() == mbs) {
    p.dstTag = s.current->tag.data();
    p.refTag[0] = s.forward->tag.data();
    p.refTag[1] = s.backward->tag.data();
    p.nextTag = &s.nextTag;
    p.mbWidth = g.mbWidth;
  }
}

namespace {

// One direction of a frame prediction, (x, y) the macroblock's luma place.
// CW x CH is the chroma area: 8 wide halves the place and the vector across,
// 8 high down.
template <int CW, int CH>
TS_INLINE void PredictFrameDirection(const FramePrediction& p, const uint8_t* const* ref, int x, int y,
                                     ptrdiff_t lumaAt, ptrdiff_t chromaAt, int vx, int vy, int a) {
  const ptrdiff_t ls = p.stride[0];
  PredictFrom<16, 16>(SourceOf<16, 16>(ls, p.width[0], p.height[0], x, y, vx, vy, a), ref[0], ls, p.width[0],
                      p.height[0], p.dst[0] + lumaAt);
  constexpr bool acrossHalf = CW == 8, downHalf = CH == 8;
  const ptrdiff_t cs = p.stride[1];
  const int cw = p.width[1], ch = p.height[1];
  const Source src = SourceOf<CW, CH>(cs, cw, ch, acrossHalf ? x >> 1 : x, downHalf ? y >> 1 : y,
                                      acrossHalf ? vx / 2 : vx, downHalf ? vy / 2 : vy, a);
  PredictFrom<CW, CH>(src, ref[1], cs, cw, ch, p.dst[1] + chromaAt);
  PredictFrom<CW, CH>(src, ref[2], cs, cw, ch, p.dst[2] + chromaAt);
}

template <int CW, int CH>
void PredictFrameT(const FramePrediction& p, int mbx, int mby, const MotionState& m) {
  const int x = mbx * 16, y = mby * 16;
  const ptrdiff_t lumaAt = y * p.stride[0] + x;
  const ptrdiff_t chromaAt = (CH == 8 ? y >> 1 : y) * p.stride[1] + (CW == 8 ? x >> 1 : x);
  int a = 0;
  if (m.mbType & kMbForward) {
    PredictFrameDirection<CW, CH>(p, p.ref[0], x, y, lumaAt, chromaAt, m.mv[0][0][0], m.mv[0][0][1], 0);
    a = 4;
  }
  if (m.mbType & kMbBackward)
    PredictFrameDirection<CW, CH>(p, p.ref[1], x, y, lumaAt, chromaAt, m.mv[0][1][0], m.mv[0][1][1], a);
}

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) TS_INLINE void Move32(const uint8_t* s, uint8_t* d) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
}

// CopyRows for rows of 32 bytes and more: inline 32-byte moves cost less
// than a libc call per row for the few hundred bytes of a run's row.
__attribute__((target("avx2"))) void CopyRowsAvx2(const uint8_t* src, uint8_t* dst, ptrdiff_t stride, size_t bytes,
                                                  int rows) {
  for (int r = 0; r < rows; ++r, src += stride, dst += stride) {
    size_t i = 0;
    for (; i + 128 <= bytes; i += 128) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 32));
      const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 64));
      const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i + 96));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), a);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 32), b);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 64), c);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 96), d);
    }
    for (; i + 32 <= bytes; i += 32) Move32(src + i, dst + i);
    if (i < bytes) Move32(src + bytes - 32, dst + bytes - 32);  // the last 32, over bytes already moved
  }
}

bool HasAvx2Copy() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}
#endif

// rows x bytes from src to dst, both with row stride `stride`
inline void CopyRows(const uint8_t* src, uint8_t* dst, ptrdiff_t stride, size_t bytes, int rows) {
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = HasAvx2Copy();
  if (avx2 && bytes >= 32) {
    CopyRowsAvx2(src, dst, stride, bytes, rows);
    return;
  }
#endif
  for (int r = 0; r < rows; ++r, src += stride, dst += stride) std::memcpy(dst, src, bytes);
}

// Whether the areas a direction of a run of n macroblocks reads lie inside
// the reference: then so does each macroblock's.
template <int CW, int CH>
TS_INLINE bool RunInside(const FramePrediction& p, int x, int y, int n, int vx, int vy) {
  auto inside = [](int w, int h, int sx, int sy, int hx, int hy, int width, int height) {
    return sx >= 0 && sy >= 0 && sx + w + hx <= width && sy + h + hy <= height;
  };
  if (!inside(16 * n, 16, x + (vx >> 1), y + (vy >> 1), vx & 1, vy & 1, p.width[0], p.height[0])) return false;
  const int cvx = CW == 8 ? vx / 2 : vx, cvy = CH == 8 ? vy / 2 : vy;
  const int cx = CW == 8 ? x >> 1 : x, cy = CH == 8 ? y >> 1 : y;
  return inside(CW * n, CH, cx + (cvx >> 1), cy + (cvy >> 1), cvx & 1, cvy & 1, p.width[1], p.height[1]);
}

// n W x H areas side by side, each predicted by kernel k; the copy as one
// long copy per row.
template <int W, int H>
TS_INLINE void PredictRunArea(const uint8_t* src, ptrdiff_t stride, uint8_t* dst, int n, int k) {
  if (k == 0) {
    CopyRows(src, dst, stride, size_t(W) * n, H);
    return;
  }
  const Kernel kernel = kKernels<W, H>[k];
  for (int i = 0; i < n; ++i) kernel(src + W * i, stride, dst + W * i);
}

template <int CW, int CH>
void PredictFrameRunT(const FramePrediction& p, int mbx, int mby, int n, const MotionState& m) {
  const int x = mbx * 16, y = mby * 16;
  bool inside = true;
  for (int dir = 0; dir < 2; ++dir)
    if (m.mbType & (dir ? kMbBackward : kMbForward))
      inside = inside && RunInside<CW, CH>(p, x, y, n, m.mv[0][dir][0], m.mv[0][dir][1]);
  if (!inside) {
    for (int i = 0; i < n; ++i) PredictFrameT<CW, CH>(p, mbx + i, mby, m);
    return;
  }
  const ptrdiff_t ls = p.stride[0], cs = p.stride[1];
  const ptrdiff_t lumaAt = y * ls + x;
  const int cx = CW == 8 ? x >> 1 : x, cy = CH == 8 ? y >> 1 : y;
  const ptrdiff_t chromaAt = cy * cs + cx;
  int a = 0;
  for (int dir = 0; dir < 2; ++dir) {
    if (!(m.mbType & (dir ? kMbBackward : kMbForward))) continue;
    const int vx = m.mv[0][dir][0], vy = m.mv[0][dir][1];
    const uint8_t* const* ref = p.ref[dir];
    PredictRunArea<16, 16>(ref[0] + lumaAt + (vy >> 1) * ls + (vx >> 1), ls, p.dst[0] + lumaAt, n,
                           (vx & 1) + 2 * (vy & 1) + a);
    const int cvx = CW == 8 ? vx / 2 : vx, cvy = CH == 8 ? vy / 2 : vy;
    const ptrdiff_t from = chromaAt + (cvy >> 1) * cs + (cvx >> 1);
    const int k = (cvx & 1) + 2 * (cvy & 1) + a;
    PredictRunArea<CW, CH>(ref[1] + from, cs, p.dst[1] + chromaAt, n, k);
    PredictRunArea<CW, CH>(ref[2] + from, cs, p.dst[2] + chromaAt, n, k);
    a = 4;
  }
}

}  // namespace

void predict_frame_macroblocks(const FramePrediction& p, int mbx, int mby, int n, const MotionState& m) {
  if (n == 1) {
    predict_frame_macroblock(p, mbx, mby, m);
    return;
  }
  if (p.chromaFormat == kChroma420)
    PredictFrameRunT<8, 8>(p, mbx, mby, n, m);
  else if (p.chromaFormat == kChroma422)
    PredictFrameRunT<8, 16>(p, mbx, mby, n, m);
  else
    PredictFrameRunT<16, 16>(p, mbx, mby, n, m);
}

void predict_frame_macroblock(const FramePrediction& p, int mbx, int mby, const MotionState& m) {
  if (p.chromaFormat == kChroma420)
    PredictFrameT<8, 8>(p, mbx, mby, m);
  else if (p.chromaFormat == kChroma422)
    PredictFrameT<8, 16>(p, mbx, mby, m);
  else
    PredictFrameT<16, 16>(p, mbx, mby, m);
}

namespace {

// copy_macroblocks from the reference planes ref.
void CopyRun(const FramePrediction& p, const uint8_t* const ref[3], int mbx, int mby, int n) {
  const ptrdiff_t ls = p.stride[0], cs = p.stride[1];
  const ptrdiff_t at = mby * 16 * ls + mbx * 16;
  const int cw = p.chromaFormat == kChroma444 ? 16 : 8, ch = p.chromaFormat == kChroma420 ? 8 : 16;
  const ptrdiff_t c = mby * ch * cs + mbx * cw;
  if (n == 1) {
    // one macroblock: the fixed-size copies, no call per row
    KernelT<16, 16, 0, 0, false>(ref[0] + at, ls, p.dst[0] + at);
    for (int q = 1; q < 3; ++q) {
      if (cw == 16)
        KernelT<16, 16, 0, 0, false>(ref[q] + c, cs, p.dst[q] + c);
      else if (ch == 16)
        KernelT<8, 16, 0, 0, false>(ref[q] + c, cs, p.dst[q] + c);
      else
        KernelT<8, 8, 0, 0, false>(ref[q] + c, cs, p.dst[q] + c);
    }
    return;
  }
  // a run: long rows across all of it
  CopyRows(ref[0] + at, p.dst[0] + at, ls, size_t(16) * n, 16);
  for (int q = 1; q < 3; ++q) CopyRows(ref[q] + c, p.dst[q] + c, cs, size_t(cw) * n, ch);
}

}  // namespace

void copy_macroblocks(const FramePrediction& p, int mbx, int mby, int n) { CopyRun(p, p.ref[0], mbx, mby, n); }

namespace {

// The copies from reference `dir` of the macroblocks i..i+n-1 of a row that
// the destination does not hold yet, in runs.
void CopyMissing(const FramePrediction& p, int dir, int mbx, int mby, int n) {
  const int at = mby * p.mbWidth + mbx;
  uint64_t* dt = p.dstTag + at;
  const uint64_t* rt = p.refTag[dir] + at;
  for (int i = 0; i < n;) {
    if (dt[i] == rt[i]) {
      ++i;
      continue;
    }
    int j = i;
    for (; j < n && dt[j] != rt[j]; ++j) dt[j] = rt[j];
    CopyRun(p, p.ref[dir], mbx + i, mby, j - i);
    i = j;
  }
}

}  // namespace

void skip_frame_macroblocks(const FramePrediction& p, int mbx, int mby, int n, const MotionState& m, bool copy) {
  if (!p.dstTag) {
    if (copy)
      copy_macroblocks(p, mbx, mby, n);
    else
      predict_frame_macroblocks(p, mbx, mby, n, m);
    return;
  }
  const bool fwd = copy || (m.mbType & kMbForward), bwd = !copy && (m.mbType & kMbBackward);
  const bool zero = copy || ((!fwd || (m.mv[0][0][0] == 0 && m.mv[0][0][1] == 0)) &&
                             (!bwd || (m.mv[0][1][0] == 0 && m.mv[0][1][1] == 0)));
  if (!zero) {
    fresh_tags(p.dstTag, mby * p.mbWidth + mbx, n, *p.nextTag);
    predict_frame_macroblocks(p, mbx, mby, n, m);
    return;
  }
  if (!(fwd && bwd)) {
    CopyMissing(p, fwd ? 0 : 1, mbx, mby, n);
    return;
  }
  // both directions with zero vectors: the mean of two equal areas is the
  // area itself, a copy
  const int at = mby * p.mbWidth + mbx;
  for (int i = 0; i < n;) {
    const bool same = p.refTag[0][at + i] == p.refTag[1][at + i];
    int j = i + 1;
    while (j < n && (p.refTag[0][at + j] == p.refTag[1][at + j]) == same) ++j;
    if (same) {
      CopyMissing(p, 0, mbx + i, mby, j - i);
    } else {
      fresh_tags(p.dstTag, at + i, j - i, *p.nextTag);
      predict_frame_macroblocks(p, mbx + i, mby, j - i, m);
    }
    i = j;
  }
}

void copy_macroblock(MPEGVideoState& s, const Frame& ref, int mbx, int mby) {
  const Geometry& g = s.geo;
  const ptrdiff_t cw = g.codedWidth, at = mby * 16 * cw + mbx * 16;
  kKernels<16, 16>[0](ref.plane[0] + at, cw, s.current->plane[0] + at);
  const ptrdiff_t pw = g.chromaWidth;
  for (int p = 1; p < 3; ++p) {
    const uint8_t* r = ref.plane[p];
    uint8_t* d = s.current->plane[p];
    if (g.chromaFormat == kChroma420) {
      const ptrdiff_t c = mby * 8 * pw + mbx * 8;
      kKernels<8, 8>[0](r + c, pw, d + c);
    } else if (g.chromaFormat == kChroma422) {
      const ptrdiff_t c = mby * 16 * pw + mbx * 8;
      kKernels<8, 16>[0](r + c, pw, d + c);
    } else {
      const ptrdiff_t c = mby * 16 * pw + mbx * 16;
      kKernels<16, 16>[0](r + c, pw, d + c);
    }
  }
}

void block_layout(const MPEGVideoState& s, BlockLayout& l) {
  const Geometry& g = s.geo;
  const bool fieldPic = s.pictureStructure != kFramePicture;
  const int mw = g.chromaFormat == kChroma444 ? 16 : 8, mh = g.chromaFormat == kChroma420 ? 8 : 16;
  for (int p = 0; p < 3; ++p) {
    const int pw = p ? g.chromaWidth : g.codedWidth;
    ptrdiff_t stride = pw;
    l.plane[p] = s.current->plane[p];
    if (fieldPic) {
      l.plane[p] += s.pictureStructure == kBottomField ? pw : 0;
      stride = 2 * pw;
    }
    l.across[p] = p ? mw : 16;
    l.down[p] = (p ? mh : 16) * stride;
    for (int fd = 0; fd < 2; ++fd) l.stride[fd][p] = fd && !fieldPic && (p == 0 || mh == 16) ? 2 * stride : stride;
  }
  for (int i = 0; i < g.blocks; ++i) {
    const int p = i < 4 ? 0 : 1 + ((i - 4) & 1);
    l.planeOf[i] = uint8_t(p);
    int bx, by;
    if (p == 0) {
      bx = (i & 1) * 8;
      by = (i >> 1) * 8;
    } else if (g.chromaFormat == kChroma444) {
      // Cb 4 8 / 6 10, Cr 5 9 / 7 11: down the left column first
      const int k = (i - 4) >> 1;
      bx = (k >> 1) * 8;
      by = (k & 1) * 8;
    } else {
      bx = 0;
      by = ((i - 4) >> 1) * 8;
    }
    for (int fd = 0; fd < 2; ++fd) {
      // field DCT: the lower blocks start one line down and take every other line
      const ptrdiff_t stride = l.stride[fd][p];
      const bool interleaved = stride != l.stride[0][p];
      l.offset[fd][i] = bx + (interleaved ? ptrdiff_t(by / 8) * l.stride[0][p] : ptrdiff_t(by) * stride);
    }
  }
}

}  // namespace ts::video
