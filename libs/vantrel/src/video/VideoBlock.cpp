#include "video/VideoBlock.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "video/VideoOutput.h"
#include "video/VideoTables.h"

namespace ts::video {
namespace {

inline int Sat(int v) { return v < -2048 ? -2048 : (v > 2047 ? 2047 : v); }

// dct_dc_size plus the differential; returns the differential.
inline int DcDifferential(Slice& sl, bool luma) {
  const VideoTables& t = Tables();
  VlcEntry e = (luma ? t.dcLuma : t.dcChroma).lookup(sl.bits.peek());
  if (e.len == 0) {
    sl.bits.fault = true;
    return 0;
  }
  sl.bits.skip(e.len);
  int size = e.value;
  if (size == 0) return 0;
  int diff = int(sl.bits.get(size));
  if (diff < (1 << (size - 1))) diff -= (1 << size) - 1;
  return diff;
}

inline const uint8_t* Scan(const MPEGVideoState& s) { return s.alternateScan ? kAlternateScan : kZigzag; }

// The slice's bit reader held in locals for the coefficient loop (the
// compiler keeps them in registers), written back when the block ends. A
// 64-bit window of the data stays in a register, so a peek costs a shift
// instead of a load: the same 32 bits as SliceBits::peek, also past the end.
struct WindowBits {
  const uint8_t* buf;
  uint64_t pos, end;
  bool fault;
  uint64_t base = 0;  // bit position of the window's first bit, a byte boundary
  uint64_t win = 0;
  explicit WindowBits(const SliceBits& b) : buf(b.buf), pos(b.pos), end(b.end), fault(b.fault) { load(); }
  // Loads the window at the reading place (the end once past it); the 32 bits there.
  inline uint32_t load() {
    const uint64_t p = pos < end ? pos : end;
    base = p & ~uint64_t{7};
    uint64_t v;
    std::memcpy(&v, buf + (base >> 3), 8);
    win = __builtin_bswap64(v);
    return uint32_t((win << (p - base)) >> 32);
  }
  inline uint32_t peek() {
    const uint64_t off = pos - base;
    if (__builtin_expect(off > 32 || pos > end, 0)) return load();
    return uint32_t((win << off) >> 32);
  }
  inline void skip(int n) { pos += uint64_t(n); }
};

struct LocalBits {
  Slice& sl;
  WindowBits b;
  explicit LocalBits(Slice& s) : sl(s), b(s.bits) {}
  ~LocalBits() {
    sl.bits.pos = b.pos;
    sl.bits.fault = b.fault;
  }
  LocalBits(const LocalBits&) = delete;
  LocalBits& operator=(const LocalBits&) = delete;
};

// Vlc::lookup over one of the coefficient tables, whose widths are constants
// (the table test holds them to the built tables) and address sits in a local.
struct LocalVlc {
  const VlcEntry* t;
  const RunLevel* fast;
  LocalVlc(const Vlc& v, const std::vector<RunLevel>& f) : t(v.tab.data()), fast(f.data()) {}
  inline VlcEntry lookup(uint32_t peek) const {
    constexpr int b1 = kDctLookupBits, b2 = kDctSubBits;
    VlcEntry e = t[peek >> (32 - b1)];
    if (e.sub) {
      uint32_t rest = (peek << b1) >> (32 - b2);
      e = t[(1u << b1) + (uint32_t(e.sub - 1) << b2) + rest];
    }
    return e;
  }
};

// One run/level token of a coefficient table (Mpeg2: the 24-bit escape, else
// MPEG-1's 20/28-bit one). False on a code error or a forbidden escape level;
// eob set at the end of the block.
template <bool Mpeg2, class Bits>
__attribute__((always_inline)) inline bool ReadToken(Bits& bits, const LocalVlc& tab, int& run, int& level, bool& eob) {
  const uint32_t pk = bits.peek();
  const RunLevel f = tab.fast[pk >> (32 - kRunLevelBits)];
  if (__builtin_expect(f.len != 0, 1)) {
    bits.skip(f.len);
    eob = f.level == 0;
    run = f.run;
    level = f.level;
    return true;
  }
  const VlcEntry e = tab.lookup(pk);
  eob = false;
  if (e.len == 0) return false;
  if (e.value == kDctEob) {
    bits.skip(e.len);
    eob = true;
    return true;
  }
  if (e.value == kDctEscape) {
    run = int((pk >> 20) & 63);
    if constexpr (Mpeg2) {
      level = int((pk >> 8) & 0xFFF);
      if ((level & 0x7FF) == 0) return false;
      if (level >= 2048) level -= 4096;
      bits.skip(24);
    } else {
      const int l8 = int((pk >> 12) & 255);
      if (l8 == 0) {
        level = int((pk >> 4) & 255);
        bits.skip(28);
      } else if (l8 == 128) {
        level = int((pk >> 4) & 255) - 256;
        bits.skip(28);
      } else {
        level = l8 >= 128 ? l8 - 256 : l8;
        bits.skip(20);
      }
      if (level == 0) return false;
    }
    return true;
  }
  run = e.value & 63;
  level = e.value >> 6;
  if ((pk << e.len) >> 31) level = -level;
  bits.skip(e.len + 1);
  return true;
}

}  // namespace

int DequantMpeg1(int level, int q, int w, bool intra) {
  int mag = level < 0 ? -level : level;
  int x = intra ? (mag * q * w) / 8 : ((2 * mag + 1) * q * w) / 16;
  if (x != 0 && (x & 1) == 0) x -= 1;
  return Sat(level < 0 ? -x : x);
}

int DequantMpeg2(int level, int q, int w, bool intra) {
  int mag = level < 0 ? -level : level;
  int x = intra ? (mag * q * w) / 16 : ((2 * mag + 1) * q * w) / 32;
  return Sat(level < 0 ? -x : x);
}

void Decode_MPEG1_Intra_Block(MPEGVideoState& s, Slice& sl, int comp, int16_t* blk) {
  int& pred = sl.dcPred[comp];
  pred += DcDifferential(sl, comp == 0);
  blk[0] = int16_t(Sat(pred * 8));
  if (s.pictureCodingType == kPicD) return;  // DC only
  const VideoTables& t = Tables();
  LocalBits local(sl);
  WindowBits& bits = local.b;
  const uint8_t* qm = comp == 0 ? s.intraQ : s.chromaIntraQ;
  const int q = sl.qscale / 2;  // quantiser_scale_code
  const LocalVlc zero(t.dctZero, t.rlZero);
  int i = 1;
  for (;;) {
    int run, level;
    bool eob;
    if (!ReadToken<false>(bits, zero, run, level, eob)) {
      bits.fault = true;
      return;
    }
    if (eob) return;
    i += run;
    if (i > 63) {
      bits.fault = true;
      return;
    }
    int j = Scan(s)[i];
    blk[j] = int16_t(DequantMpeg1(level, q, qm[j], true));
    ++i;
  }
}

void decode_mpeg1_non_intra_block(MPEGVideoState& s, Slice& sl, int16_t* blk) {
  const VideoTables& t = Tables();
  LocalBits local(sl);
  WindowBits& bits = local.b;
  const uint8_t* qm = s.nonIntraQ;
  const int q = sl.qscale / 2;
  const LocalVlc first(t.dctZeroFirst, t.rlZeroFirst), zero(t.dctZero, t.rlZero);
  int i = 0;
  for (;;) {
    int run, level;
    bool eob;
    if (!ReadToken<false>(bits, i == 0 ? first : zero, run, level, eob)) {
      bits.fault = true;
      return;
    }
    if (eob) return;
    i += run;
    if (i > 63) {
      bits.fault = true;
      return;
    }
    int j = kZigzag[i];
    blk[j] = int16_t(DequantMpeg1(level, q, qm[j], false));
    ++i;
  }
}

void Decode_MPEG2_Intra_Block(MPEGVideoState& s, Slice& sl, int comp, int16_t* blk) {
  int& pred = sl.dcPred[comp];
  pred += DcDifferential(sl, comp == 0);
  int dc = Sat(pred * (1 << (3 - std::clamp(s.intraDcPrecision, 0, 3))));
  blk[0] = int16_t(dc);
  int sum = dc;
  const VideoTables& t = Tables();
  LocalBits local(sl);
  WindowBits& bits = local.b;
  const LocalVlc tab = s.intraVlcFormat ? LocalVlc(t.dctOne, t.rlOne) : LocalVlc(t.dctZero, t.rlZero);
  const uint8_t* qm = comp == 0 ? s.intraQ : s.chromaIntraQ;
  const uint8_t* scan = Scan(s);
  const int q = sl.qscale;
  int i = 1;
  for (;;) {
    int run, level;
    bool eob;
    if (!ReadToken<true>(bits, tab, run, level, eob)) {
      bits.fault = true;
      return;
    }
    if (eob) break;
    i += run;
    if (i > 63) {
      bits.fault = true;
      return;
    }
    int j = scan[i];
    int v = DequantMpeg2(level, q, qm[j], true);
    blk[j] = int16_t(v);
    sum += v;
    ++i;
  }
  if ((sum & 1) == 0) blk[63] ^= 1;
}

void Decode_MPEG2_Non_Intra_Block(MPEGVideoState& s, Slice& sl, int comp, int16_t* blk) {
  const VideoTables& t = Tables();
  LocalBits local(sl);
  WindowBits& bits = local.b;
  const uint8_t* scan = Scan(s);
  const int q = sl.qscale;
  int sum = 0;
  int i = 0;
  const uint8_t* m = comp == 0 ? s.nonIntraQ : s.chromaNonIntraQ;
  const LocalVlc zero(t.dctZero, t.rlZero);
  LocalVlc tab(t.dctZeroFirst, t.rlZeroFirst);
  for (;;) {
    int run, level;
    bool eob;
    const bool ok = ReadToken<true>(bits, tab, run, level, eob);
    tab = zero;
    if (!ok) {
      bits.fault = true;
      return;
    }
    if (eob) break;
    i += run;
    if (i > 63) {
      bits.fault = true;
      return;
    }
    int j = scan[i];
    int mag = level < 0 ? -level : level;
    int v = int((unsigned(2 * mag + 1) * unsigned(q) * m[j]) >> 5);
    if (v > 2047 + (level < 0)) v = 2047 + (level < 0);
    if (level < 0) v = -v;
    blk[j] = int16_t(v);
    sum += v;
    ++i;
  }
  if ((sum & 1) == 0) blk[63] ^= 1;
}

namespace {

// The interpolation proper, one variant per width, half-sample case and averaging.
template <int W, int HX, int HY, bool AVG>
void InterpolateT(const uint8_t* src, int ss, uint8_t* dst, int dstStride, int w, int h) {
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
    for (int r = 0; r < h; ++r) {
      const uint8_t* a = src + ptrdiff_t(r) * ss;
      uint8_t* d = dst + ptrdiff_t(r) * dstStride;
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
    }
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

using InterpFn = void (*)(const uint8_t*, int, uint8_t*, int, int, int);

template <int W>
constexpr InterpFn kInterp[8] = {
    InterpolateT<W, 0, 0, false>, InterpolateT<W, 1, 0, false>, InterpolateT<W, 0, 1, false>,
    InterpolateT<W, 1, 1, false>, InterpolateT<W, 0, 0, true>,  InterpolateT<W, 1, 0, true>,
    InterpolateT<W, 0, 1, true>,  InterpolateT<W, 1, 1, true>,
};

inline void Interpolate(const uint8_t* src, int ss, uint8_t* dst, int dstStride, int w, int h, int hx, int hy,
                        bool avg) {
  const int k = hx + 2 * hy + (avg ? 4 : 0);
  if (w == 16)
    kInterp<16>[k](src, ss, dst, dstStride, w, h);
  else if (w == 8)
    kInterp<8>[k](src, ss, dst, dstStride, w, h);
  else
    kInterp<0>[k](src, ss, dst, dstStride, w, h);
}

}  // namespace

void PredictArea(const uint8_t* ref, int refStride, int refW, int refH, uint8_t* dst, int dstStride, int x, int y,
                 int w, int h, int vx, int vy, bool avg) {
  if (w <= 0 || h <= 0 || w > 16 || h > 16) return;
  const int hx = vx & 1, hy = vy & 1;
  int sx = x + (vx >> 1), sy = y + (vy >> 1);
  uint8_t tmp[17 * 17];
  const uint8_t* src;
  int ss;
  if (sx >= 0 && sy >= 0 && sx + w + hx <= refW && sy + h + hy <= refH) {
    src = ref + ptrdiff_t(sy) * refStride + sx;
    ss = refStride;
  } else {
    // repeat the edge samples
    if (refW <= 0 || refH <= 0) return;
    for (int r = 0; r <= h; ++r) {
      int yy = std::clamp(sy + r, 0, refH - 1);
      const uint8_t* row = ref + ptrdiff_t(yy) * refStride;
      for (int c = 0; c <= w; ++c) tmp[r * 17 + c] = row[std::clamp(sx + c, 0, refW - 1)];
    }
    src = tmp;
    ss = 17;
  }
  Interpolate(src, ss, dst, dstStride, w, h, hx, hy, avg);
}

namespace {

// Luma and both chroma of one prediction. refParity/dstParity -1 address the
// whole frame, 0 or 1 one field of it. (x, y, w, h) are luma samples of the view.
void Mc(const MPEGVideoState& s, const Frame& ref, int refParity, const Frame& dst, int dstParity, int x, int y, int w,
        int h, int vx, int vy, bool avg) {
  const Geometry& g = s.geo;
  const bool field = refParity >= 0;
  for (int p = 0; p < 3; ++p) {
    int pw = p ? g.chromaWidth : g.codedWidth;
    int ph = p ? g.chromaHeight : g.codedHeight;
    int dx = 1, dy = 1;
    if (p) {
      dx = g.chromaFormat == kChroma444 ? 1 : 2;
      dy = g.chromaFormat == kChroma420 ? 2 : 1;
    }
    int stride = field ? 2 * pw : pw;
    int vh = field ? ph / 2 : ph;
    const uint8_t* rb = ref.plane[p] + (field ? refParity * pw : 0);
    uint8_t* db = dst.plane[p] + (field ? dstParity * pw : 0);
    // dx and dy are 1 or 2 and the area's place and size are not negative: shifts, not divisions
    const int sx = dx == 2, sy = dy == 2;
    int bx = x >> sx, by = y >> sy, bw = w >> sx, bh = h >> sy;
    int cvx = dx == 2 ? vx / 2 : vx, cvy = dy == 2 ? vy / 2 : vy;
    PredictArea(rb, stride, pw, vh, db + ptrdiff_t(by) * stride + bx, stride, bx, by, bw, bh, cvx, cvy, avg);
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
        Mc(s, *refFrame, -1, dst, -1, x, mby * 16, 16, 16, m.mv[0][dir][0], m.mv[0][dir][1], avg);
      } else if (m.motionType == 1) {
        for (int r = 0; r < 2; ++r)
          Mc(s, *refFrame, m.fieldSelect[r][dir], dst, r, x, mby * 8, 16, 8, m.mv[r][dir][0], m.mv[r][dir][1], avg);
      } else {  // dual prime
        for (int r = 0; r < 2; ++r) {
          Mc(s, *refFrame, r, dst, r, x, mby * 8, 16, 8, m.mv[0][0][0], m.mv[0][0][1], false);
          Mc(s, *refFrame, 1 - r, dst, r, x, mby * 8, 16, 8, m.dpv[r][0], m.dpv[r][1], true);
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
        Mc(s, pick(sel), sel, dst, cur, x, mby * 16, 16, 16, m.mv[0][dir][0], m.mv[0][dir][1], avg);
      } else if (m.motionType == 2) {
        for (int r = 0; r < 2; ++r) {
          int sel = m.fieldSelect[r][dir];
          Mc(s, pick(sel), sel, dst, cur, x, mby * 16 + 8 * r, 16, 8, m.mv[r][dir][0], m.mv[r][dir][1], avg);
        }
      } else {
        Mc(s, pick(cur), cur, dst, cur, x, mby * 16, 16, 16, m.mv[0][0][0], m.mv[0][0][1], false);
        Mc(s, pick(1 - cur), 1 - cur, dst, cur, x, mby * 16, 16, 16, m.dpv[0][0], m.dpv[0][1], true);
      }
    }
    avg = true;
  }
}

namespace {

template <int W>
inline void CopyRows(const uint8_t* src, uint8_t* dst, int stride, int h) {
  for (int r = 0; r < h; ++r) std::memcpy(dst + ptrdiff_t(r) * stride, src + ptrdiff_t(r) * stride, W);
}

}  // namespace

void copy_macroblock(MPEGVideoState& s, const Frame& ref, int mbx, int mby) {
  const Geometry& g = s.geo;
  const int cw = g.chromaFormat == kChroma444 ? 16 : 8, ch = g.chromaFormat == kChroma420 ? 8 : 16;
  const ptrdiff_t at = ptrdiff_t(mby) * 16 * g.codedWidth + mbx * 16;
  CopyRows<16>(ref.plane[0] + at, s.current->plane[0] + at, g.codedWidth, 16);
  for (int p = 1; p < 3; ++p) {
    const ptrdiff_t c = ptrdiff_t(mby) * ch * g.chromaWidth + mbx * cw;
    if (cw == 8)
      CopyRows<8>(ref.plane[p] + c, s.current->plane[p] + c, g.chromaWidth, ch);
    else
      CopyRows<16>(ref.plane[p] + c, s.current->plane[p] + c, g.chromaWidth, ch);
  }
}

void add_block(MPEGVideoState& s, int mbx, int mby, int i, bool fieldDct, bool intra, const int16_t* blk) {
  const Geometry& g = s.geo;
  const bool fieldPic = s.pictureStructure != kFramePicture;
  const int p = i < 4 ? 0 : 1 + ((i - 4) & 1);
  const int pw = p ? g.chromaWidth : g.codedWidth;
  uint8_t* base = s.current->plane[p];
  int stride = pw;
  if (fieldPic) {
    base += s.pictureStructure == kBottomField ? pw : 0;
    stride = 2 * pw;
  }
  int mw = 16, mh = 16, bx, by;
  if (p) {
    mw = g.chromaFormat == kChroma444 ? 16 : 8;
    mh = g.chromaFormat == kChroma420 ? 8 : 16;
    int k = (i - 4) >> 1;
    if (g.chromaFormat == kChroma444) {
      // Cb 4 8 / 6 10, Cr 5 9 / 7 11: down the left column first
      bx = (k >> 1) * 8;
      by = (k & 1) * 8;
    } else {
      bx = 0;
      by = k * 8;
    }
  } else {
    bx = (i & 1) * 8;
    by = (i >> 1) * 8;
  }
  uint8_t* d = base + ptrdiff_t(mby * mh) * stride + mbx * mw + bx;
  if (fieldDct && !fieldPic && mh == 16) {
    d += ptrdiff_t(by / 8) * stride;
    stride *= 2;
  } else {
    d += ptrdiff_t(by) * stride;
  }
#if defined(__SSE2__)
  // the samples saturate to 0..255 exactly as through the clipping table
  const __m128i zero = _mm_setzero_si128(), offset = _mm_set1_epi16(128);
  for (int r = 0; r < 8; ++r) {
    uint8_t* row = d + ptrdiff_t(r) * stride;
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blk + 8 * r));
    __m128i base = intra ? offset : _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)), zero);
    __m128i v = _mm_add_epi16(base, b);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(row), _mm_packus_epi16(v, v));
  }
#else
  const uint8_t* clip = Clip();
  for (int r = 0; r < 8; ++r) {
    uint8_t* row = d + ptrdiff_t(r) * stride;
    const int16_t* b = blk + 8 * r;
    if (intra)
      for (int c = 0; c < 8; ++c) row[c] = clip[b[c] + 128];
    else
      for (int c = 0; c < 8; ++c) row[c] = clip[row[c] + b[c]];
  }
#endif
}

}  // namespace ts::video
