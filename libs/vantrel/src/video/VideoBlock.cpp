#include "video/VideoBlock.h"

#include <algorithm>
#include <cstring>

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

}  // namespace ts::video
