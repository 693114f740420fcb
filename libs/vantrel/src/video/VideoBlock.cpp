#include "video/VideoBlock.h"

#include <cstring>

#include "video/VideoTables.h"

namespace ts::video {
namespace {

inline int Sat(int v) { return v < -2048 ? -2048 : (v > 2047 ? 2047 : v); }
// The DC value of an intra block, saturated by a test (it rarely
// saturates) instead of a clamp. The predictor is only reset at slice
// starts, and an MPEG-1 slice may run over a whole picture, so a hostile
// stream can take it to where its scaled value no longer fits an int.
inline int DcValue(int pred, int scale) {
  const int64_t v = int64_t(pred) * scale;
  if (__builtin_expect(uint64_t(v + 2048) > 4095u, 0)) return v < 0 ? -2048 : 2047;
  return int(v);
}

// dct_dc_size plus the differential; returns the differential.
inline int DcDifferential(const VideoTables& t, WindowBits& bits, bool luma) {
  const uint32_t pk = bits.peek();
  const VlcEntry e = luma ? t.dcLuma.tab[pk >> (32 - kDcLumaBits)] : t.dcChroma.tab[pk >> (32 - kDcChromaBits)];
  if (e.len == 0) {
    bits.fault = true;
    return 0;
  }
  bits.skip(e.len);
  const int size = e.value;
  if (size == 0) return 0;
  int diff = int(bits.get(size));
  if (diff < (1 << (size - 1))) diff -= (1 << size) - 1;
  return diff;
}

inline const uint8_t* Scan(const MPEGVideoState& s) { return s.alternateScan ? kAlternateScan : kZigzag; }

// The slice's reader in registers while a block is read, written back at its end.
struct LocalBits {
  Slice& sl;
  WindowBits b;
  explicit LocalBits(Slice& s) : sl(s), b(s.bits) {}
  ~LocalBits() {
    WindowBits& w = sl.bits;  // buf and end stay
    w.base = b.base;
    w.win = b.win;
    w.off = b.off;
    w.lim = b.lim;
    w.limFast = b.limFast;
    w.fault = b.fault;
  }
  LocalBits(const LocalBits&) = delete;
  LocalBits& operator=(const LocalBits&) = delete;
};

// What the coefficient loop of one kind of block works with.
struct CoefContext {
  const uint8_t* scan;
  const uint8_t* qm;  // quantiser matrix, raster order
  int q;
  int16_t* blk;
  unsigned sum;  // its lowest bit: the parity of the coefficients' sum
  size_t i;      // next scan position
};

// The inverse quantisation of a coefficient resolved at the first level:
// DequantMpeg2 / DequantMpeg1 with the magnitude and sign from the entry
// (magnitude 0 gives 0).
template <bool Mpeg2, bool Intra>
inline int FastDequant(unsigned mag, int sign, int q, int w) {
  constexpr int shift = (Mpeg2 ? 4 : 3) + (Intra ? 0 : 1);
  unsigned x = (mag * unsigned(q) * unsigned(w)) >> shift;
  if constexpr (!Mpeg2) {  // an even x becomes x - 1, without a branch
    const unsigned nz = x != 0;
    x = (x - nz) | nz;
  }
  // saturation is rare (large levels, quantisers and weights): a test, not a clamp
  if (__builtin_expect(x > 2047, 0)) return sign < 0 ? -2048 : 2047;
  return int(x) * sign;
}

// A code the first-level table leaves (escape, long or invalid code), read
// from the two-level table; `pk` holds the next 32 bits. 1: a coefficient,
// 0: end of block, -1: a code error, a forbidden escape level or a run past
// the block (Mpeg2: the 24-bit escape, else MPEG-1's 20/28-bit one).
template <bool Mpeg2, bool Intra>
__attribute__((always_inline)) inline int SlowToken(WindowBits& bits, const VlcEntry* tab, uint32_t pk,
                                                    CoefContext& c) {
  constexpr int b1 = kDctLookupBits, b2 = kDctSubBits;
  VlcEntry e = tab[pk >> (32 - b1)];
  if (e.sub) {
    uint32_t rest = (pk << b1) >> (32 - b2);
    e = tab[(1u << b1) + (uint32_t(e.sub - 1) << b2) + rest];
  }
  if (e.len == 0) return -1;
  if (e.value == kDctEob) {
    bits.skip(e.len);
    return 0;
  }
  int run, level;
  if (e.value == kDctEscape) {
    run = int((pk >> 20) & 63);
    if constexpr (Mpeg2) {
      level = int((pk >> 8) & 0xFFF);
      if ((level & 0x7FF) == 0) return -1;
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
      if (level == 0) return -1;
    }
  } else {
    run = e.value & 63;
    level = e.value >> 6;
    if ((pk << e.len) >> 31) level = -level;
    bits.skip(e.len + 1);
  }
  c.i += size_t(run) + 1;
  if (c.i > 64) return -1;
  const int j = c.scan[c.i - 1];
  const int v = Mpeg2 ? DequantMpeg2(level, c.q, c.qm[j], Intra) : DequantMpeg1(level, c.q, c.qm[j], Intra);
  c.blk[j] = int16_t(v);
  c.sum ^= unsigned(v);
  return 1;
}

// One entry of the first-level table (one or two tokens): 1 coefficients,
// 0 end of block, -1 an error. On the common path one test (the step beyond
// 64) covers the end of block, the codes left to the two-level table and a
// run past the block. A single coefficient goes through the second
// coefficient's path too, with magnitude 0 at its own place, stored first:
// no branch on the kind of entry.
template <bool Mpeg2, bool Intra>
__attribute__((always_inline)) inline int Token(WindowBits& bits, const RunLevel* fast, const VlcEntry* slow,
                                                CoefContext& c) {
  static_assert(kRunLevelBits <= WindowBits::kFastBits);
  if (__builtin_expect(!bits.fastReady(), 0)) return SlowToken<Mpeg2, Intra>(bits, slow, bits.peek(), c);
  const RunLevel& e = fast[bits.window() >> (64 - kRunLevelBits)];
  const size_t i1 = c.i + e.step, i2 = i1 + e.step2;
  bits.skip(e.len);
  if (__builtin_expect(i2 <= 64, 1)) {
    const unsigned j1 = c.scan[i1 - 1], j2 = c.scan[i2 - 1];
    const int v2 = FastDequant<Mpeg2, Intra>(e.mag2, e.sign2, c.q, c.qm[j2]);
    const int v1 = FastDequant<Mpeg2, Intra>(e.mag, e.sign, c.q, c.qm[j1]);
    c.blk[j2] = int16_t(v2);
    c.blk[j1] = int16_t(v1);
    c.sum ^= unsigned(v1 ^ v2);
    c.i = i2;
    return 1;
  }
  // the entry's other fields tell these apart: no register keeps the step
  if (e.len != 0) {
    if (e.step2 != kStepEob) return e.step == kStepEob ? 0 : -1;  // end of block, or a run past the block
    if (i1 > 64) return -1;                                       // a coefficient, then the end of block
    c.i = i1;
    const unsigned j = c.scan[i1 - 1];
    const int v = FastDequant<Mpeg2, Intra>(e.mag, e.sign, c.q, c.qm[j]);
    c.blk[j] = int16_t(v);
    c.sum ^= unsigned(v);
    return 0;
  }
  static_assert(kRunLevelBits + kRunLevelSubBits <= WindowBits::kWindowBits);
  if (e.mag != 0) {  // a longer code, from the entries behind
    const RunLevel& f = fast[(size_t(1) << kRunLevelBits) + (size_t(e.mag - 1) << kRunLevelSubBits) +
                             ((bits.window() << kRunLevelBits) >> (64 - kRunLevelSubBits))];
    if (f.len != 0) {
      c.i += f.step;
      bits.skip(f.len);
      if (c.i > 64) return -1;
      const unsigned j = c.scan[c.i - 1];
      const int v = FastDequant<Mpeg2, Intra>(f.mag, f.sign, c.q, c.qm[j]);
      c.blk[j] = int16_t(v);
      c.sum ^= unsigned(v);
      return 1;
    }
  }
  return SlowToken<Mpeg2, Intra>(bits, slow, bits.peek(), c);
}

// The coefficients up to the end of block; false (fault set) on an error.
// `first` reads the first token (non-intra blocks: its own table).
template <bool Mpeg2, bool Intra>
__attribute__((always_inline)) inline bool Coefficients(WindowBits& bits, const Vlc& firstVlc,
                                                        const std::vector<RunLevel>& first, const Vlc& vlc,
                                                        const std::vector<RunLevel>& rl, CoefContext& c) {
  CoefContext k = c;  // in registers
  int r = 1;
  if (&first != &rl) r = Token<Mpeg2, Intra>(bits, first.data(), firstVlc.tab.data(), k);
  const RunLevel* fast = rl.data();
  const VlcEntry* slow = vlc.tab.data();
  while (r > 0) r = Token<Mpeg2, Intra>(bits, fast, slow, k);
  c = k;
  if (r < 0) {
    bits.fault = true;
    return false;
  }
  return true;
}

// The scan position of the last coefficient (c.i passes 64 only on a fault).
inline int LastPosition(const CoefContext& c) { return int(c.i > 64 ? c.i - kStepEob : c.i) - 1; }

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

int Decode_MPEG1_Intra_Block(MPEGVideoState& s, Slice& sl, int comp, int16_t* blk) {
  LocalBits local(sl);
  WindowBits& bits = local.b;
  int& pred = sl.dcPred[comp];
  pred += DcDifferential(*sl.tables, bits, comp == 0);
  blk[0] = int16_t(DcValue(pred, 8));
  if (s.pictureCodingType == kPicD) return 0;  // DC only
  const VideoTables& t = *sl.tables;
  CoefContext c{Scan(s), comp == 0 ? s.intraQ : s.chromaIntraQ, sl.qscale / 2, blk, 0, 1};
  Coefficients<false, true>(bits, t.dctZero, t.rlZero, t.dctZero, t.rlZero, c);
  return LastPosition(c);
}

int decode_mpeg1_non_intra_block(MPEGVideoState& s, Slice& sl, int16_t* blk) {
  const VideoTables& t = *sl.tables;
  LocalBits local(sl);
  CoefContext c{kZigzag, s.nonIntraQ, sl.qscale / 2, blk, 0, 0};
  Coefficients<false, false>(local.b, t.dctZeroFirst, t.rlZeroFirst, t.dctZero, t.rlZeroInter, c);
  return LastPosition(c);
}

int Decode_MPEG2_Intra_Block(MPEGVideoState& s, Slice& sl, int comp, int16_t* blk) {
  LocalBits local(sl);
  WindowBits& bits = local.b;
  int& pred = sl.dcPred[comp];
  pred += DcDifferential(*sl.tables, bits, comp == 0);
  int dc = DcValue(pred, 1 << (3 - (s.intraDcPrecision & 3)));  // a 2-bit field
  blk[0] = int16_t(dc);
  const VideoTables& t = *sl.tables;
  CoefContext c{Scan(s), comp == 0 ? s.intraQ : s.chromaIntraQ, sl.qscale, blk, unsigned(dc), 1};
  const bool ok = s.intraVlcFormat ? Coefficients<true, true>(bits, t.dctOne, t.rlOne, t.dctOne, t.rlOne, c)
                                   : Coefficients<true, true>(bits, t.dctZero, t.rlZero, t.dctZero, t.rlZero, c);
  if (ok && (c.sum & 1) == 0) blk[63] ^= 1;
  return LastPosition(c);
}

int Decode_MPEG2_Non_Intra_Block(MPEGVideoState& s, Slice& sl, int comp, int16_t* blk) {
  const VideoTables& t = *sl.tables;
  LocalBits local(sl);
  CoefContext c{Scan(s), comp == 0 ? s.nonIntraQ : s.chromaNonIntraQ, sl.qscale, blk, 0, 0};
  if (Coefficients<true, false>(local.b, t.dctZeroFirst, t.rlZeroFirst, t.dctZero, t.rlZeroInter, c) &&
      (c.sum & 1) == 0)
    blk[63] ^= 1;
  return LastPosition(c);
}

}  // namespace ts::video
