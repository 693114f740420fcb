// Motion-compensated prediction of macroblocks and the placing of their blocks.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "video/VideoBlock.h"
#include "video/VideoOutput.h"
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
  // 8 and 16 wide in vector registers: pavgb is (a + b + 1) >> 1 exactly, the
  // four-sample mean is summed in 16 bits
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
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    // the sums a[c] + a[c + 1] of a row, low and high eight
    auto pairSums = [&](const uint8_t* a, __m128i& lo, __m128i& hi) {
      __m128i x = load(a), y = load(a + 1);
      lo = _mm_add_epi16(_mm_unpacklo_epi8(x, zero), _mm_unpacklo_epi8(y, zero));
      hi = _mm_add_epi16(_mm_unpackhi_epi8(x, zero), _mm_unpackhi_epi8(y, zero));
    };
    __m128i sLo = zero, sHi = zero;
    if constexpr (HX && HY) pairSums(src, sLo, sHi);
    auto row = [&](const uint8_t* a, uint8_t* d) {
      __m128i p;
      if constexpr (HX && HY) {
        __m128i nLo, nHi;
        pairSums(a + ss, nLo, nHi);
        __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(sLo, nLo), two), 2);
        __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(sHi, nHi), two), 2);
        p = _mm_packus_epi16(lo, hi);
        sLo = nLo;
        sHi = nHi;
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

// PredictArea for the sizes macroblocks have (w 8 or 16, h 4 to 16), dst at the area.
template <int W>
TS_INLINE void PredictBlock(const uint8_t* ref, int refStride, int refW, int refH, uint8_t* dst, int x, int y, int h,
                            int vx, int vy, bool avg) {
  const int hx = vx & 1, hy = vy & 1, k = hx + 2 * hy + (avg ? 4 : 0);
  const int sx = x + (vx >> 1), sy = y + (vy >> 1);
  if (sx >= 0 && sy >= 0 && sx + W + hx <= refW && sy + h + hy <= refH)
    Interpolate<W>(ref + ptrdiff_t(sy) * refStride + sx, refStride, dst, refStride, W, h, k);
  else
    PredictOverEdge(ref, refStride, refW, refH, dst, refStride, sx, sy, W, h, k);
}

}  // namespace

void PredictArea(const uint8_t* ref, int refStride, int refW, int refH, uint8_t* dst, int dstStride, int x, int y,
                 int w, int h, int vx, int vy, bool avg) {
  if (w <= 0 || h <= 0 || w > 16 || h > 16) return;
  const int hx = vx & 1, hy = vy & 1, k = hx + 2 * hy + (avg ? 4 : 0);
  const int sx = x + (vx >> 1), sy = y + (vy >> 1);
  if (sx >= 0 && sy >= 0 && sx + w + hx <= refW && sy + h + hy <= refH)
    InterpolateInside(ref + ptrdiff_t(sy) * refStride + sx, refStride, dst, dstStride, w, h, k);
  else
    PredictOverEdge(ref, refStride, refW, refH, dst, dstStride, sx, sy, w, h, k);
}

namespace {

// Luma and both chroma of one prediction. refParity/dstParity -1 address the
// whole frame, 0 or 1 one field of it. (x, y, 16, h) are luma samples of the view.
void Mc(const MPEGVideoState& s, const Frame& ref, int refParity, const Frame& dst, int dstParity, int x, int y, int h,
        int vx, int vy, bool avg) {
  const Geometry& g = s.geo;
  const bool field = refParity >= 0;
  {
    const int pw = g.codedWidth, stride = field ? 2 * pw : pw;
    const uint8_t* rb = ref.plane[0] + (field ? refParity * pw : 0);
    uint8_t* db = dst.plane[0] + (field ? dstParity * pw : 0) + ptrdiff_t(y) * stride + x;
    PredictBlock<16>(rb, stride, pw, field ? g.codedHeight / 2 : g.codedHeight, db, x, y, h, vx, vy, avg);
  }
  // the chroma area: halved across unless 4:4:4, down in 4:2:0; the place and
  // size are not negative, so shifts, while the vector halves toward zero
  const int sx = g.chromaFormat != kChroma444, sy = g.chromaFormat == kChroma420;
  const int pw = g.chromaWidth, stride = field ? 2 * pw : pw, vh = field ? g.chromaHeight / 2 : g.chromaHeight;
  const int bx = x >> sx, by = y >> sy, bh = h >> sy;
  const int cvx = sx ? vx / 2 : vx, cvy = sy ? vy / 2 : vy;
  const ptrdiff_t refOff = field ? refParity * pw : 0;
  const ptrdiff_t dstOff = (field ? dstParity * pw : 0) + ptrdiff_t(by) * stride + bx;
  for (int p = 1; p < 3; ++p) {
    if (sx)
      PredictBlock<8>(ref.plane[p] + refOff, stride, pw, vh, dst.plane[p] + dstOff, bx, by, bh, cvx, cvy, avg);
    else
      PredictBlock<16>(ref.plane[p] + refOff, stride, pw, vh, dst.plane[p] + dstOff, bx, by, bh, cvx, cvy, avg);
  }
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
        Mc(s, *refFrame, -1, dst, -1, x, mby * 16, 16, m.mv[0][dir][0], m.mv[0][dir][1], avg);
      } else if (m.motionType == 1) {
        for (int r = 0; r < 2; ++r)
          Mc(s, *refFrame, m.fieldSelect[r][dir], dst, r, x, mby * 8, 8, m.mv[r][dir][0], m.mv[r][dir][1], avg);
      } else {  // dual prime
        for (int r = 0; r < 2; ++r) {
          Mc(s, *refFrame, r, dst, r, x, mby * 8, 8, m.mv[0][0][0], m.mv[0][0][1], false);
          Mc(s, *refFrame, 1 - r, dst, r, x, mby * 8, 8, m.dpv[r][0], m.dpv[r][1], true);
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
        Mc(s, pick(sel), sel, dst, cur, x, mby * 16, 16, m.mv[0][dir][0], m.mv[0][dir][1], avg);
      } else if (m.motionType == 2) {
        for (int r = 0; r < 2; ++r) {
          int sel = m.fieldSelect[r][dir];
          Mc(s, pick(sel), sel, dst, cur, x, mby * 16 + 8 * r, 8, m.mv[r][dir][0], m.mv[r][dir][1], avg);
        }
      } else {
        Mc(s, pick(cur), cur, dst, cur, x, mby * 16, 16, m.mv[0][0][0], m.mv[0][0][1], false);
        Mc(s, pick(1 - cur), 1 - cur, dst, cur, x, mby * 16, 16, m.dpv[0][0], m.dpv[0][1], true);
      }
    }
    avg = true;
  }
}

void copy_macroblock(MPEGVideoState& s, const Frame& ref, int mbx, int mby) {
  const Geometry& g = s.geo;
  const ptrdiff_t at = ptrdiff_t(mby) * 16 * g.codedWidth + mbx * 16;
  const int cw = g.codedWidth;
  InterpolateT<16, 0, 0, false>(ref.plane[0] + at, cw, s.current->plane[0] + at, cw, 16, 16);
  const int pw = g.chromaWidth;
  for (int p = 1; p < 3; ++p) {
    const uint8_t* r = ref.plane[p];
    uint8_t* d = s.current->plane[p];
    if (g.chromaFormat == kChroma420) {
      const ptrdiff_t c = ptrdiff_t(mby) * 8 * pw + mbx * 8;
      InterpolateT<8, 0, 0, false>(r + c, pw, d + c, pw, 8, 8);
    } else if (g.chromaFormat == kChroma422) {
      const ptrdiff_t c = ptrdiff_t(mby) * 16 * pw + mbx * 8;
      InterpolateT<8, 0, 0, false>(r + c, pw, d + c, pw, 8, 16);
    } else {
      const ptrdiff_t c = ptrdiff_t(mby) * 16 * pw + mbx * 16;
      InterpolateT<16, 0, 0, false>(r + c, pw, d + c, pw, 16, 16);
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
