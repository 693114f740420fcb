// HAV, the native movie format: the picture codecs (the shared bit stream,
// FAST coder and decoder, BEST decoder and coder, pixel prediction), then the
// file writer and reader with its sound chunks.
#include "core/FF_HAV.h"

#include <algorithm>
#include <cstring>
#include <vector>

#ifndef HAV_CODECS_ONLY
#include "core/Core.h"
#endif

namespace ts {

namespace {

constexpr int kMaxCount = 767;    // longest count code
constexpr int kMaxSkip = 49089;   // 63 - 62 + 64 * 767
constexpr int kHistSlots = 1024;  // phrase history
constexpr int kDictRows = 12;     // dictionary window in rows
constexpr uint32_t kNone = 0xFFFFFFFFu;

// 95 % of n, rounded to nearest with a half rounding down.
size_t Limit95(size_t n) { return (n * 95 + 49) / 100; }

inline int NonNegMod(int64_t a, int64_t m) {
  int64_t r = a % m;
  return int(r < 0 ? r + m : r);
}

// MSB-first reader; bits past the data read as 0. Consuming past the data is
// detected by Overrun(): a valid stream never does.
struct BitReader {
  const uint8_t* p;
  const uint8_t* end;
  size_t total;  // data bytes
  size_t fed = 0;
  uint64_t acc = 0;  // MSB-aligned
  int bits = 0;

  BitReader(const uint8_t* d, size_t n) : p(d), end(d + n), total(n) {}

  void Refill() {
    if (bits > 32) return;
    if (end - p >= 4) {
      uint64_t w = (uint64_t(p[0]) << 24) | (uint64_t(p[1]) << 16) | (uint64_t(p[2]) << 8) | p[3];
      acc |= w << (32 - bits);
      p += 4;
      bits += 32;
      fed += 4;
    } else {
      while (bits <= 56) {
        uint64_t b = p < end ? *p++ : 0;
        acc |= b << (56 - bits);
        bits += 8;
        fed += 1;
      }
    }
  }
  // Peek/get up to 24 bits; Refill() must have run since the last 32 bits.
  uint32_t Peek(int n) {
    if (bits < n) Refill();
    return uint32_t(acc >> (64 - n));
  }
  void Drop(int n) {
    acc <<= n;
    bits -= n;
  }
  uint32_t Get(int n) {
    uint32_t v = Peek(n);
    Drop(n);
    return v;
  }
  bool Overrun() const { return fed * 8 - size_t(bits) > total * 8; }

  // Count code: k zero bits, a one and k + 1 bits (value c), or seven zeros
  // and 9 bits of c - 256.
  int Count() {
    uint32_t v = Peek(16);
    int lz = 0;
    while (lz < 7 && !(v & (0x8000u >> lz))) ++lz;
    if (lz >= 7) {
      Drop(16);
      return int(v & 0x1FF) + 256;
    }
    int n = 2 * lz + 2;
    Drop(n);
    return int(v >> (16 - n));
  }
};

// Reads the fill pixel's further bytes; the token carried `first`.
inline void ReadFillPixel(BitReader& br, int bpp, uint32_t first, uint8_t px[3]) {
  if (bpp == 1) {
    px[0] = uint8_t(first);
  } else if (bpp == 2) {
    px[1] = uint8_t(first);
    px[0] = uint8_t(br.Get(8));
  } else {
    px[0] = uint8_t(first);
    px[2] = uint8_t(br.Get(8));
    px[1] = uint8_t(br.Get(8));
  }
}

inline void WriteFillPixel(HVBitWriter& bw, int bpp, const uint8_t* px) {
  if (bpp == 2) {
    bw.Put(px[0], 8);
  } else if (bpp == 3) {
    bw.Put(px[2], 8);
    bw.Put(px[1], 8);
  }
}

// The byte the fill token itself carries.
inline uint8_t FillTokenByte(int bpp, const uint8_t* px) { return bpp == 2 ? px[1] : px[0]; }

inline void Fill(uint8_t* d, const uint8_t px[3], int bpp, int count) {
  if (bpp == 1) {
    std::memset(d, px[0], size_t(count));
    return;
  }
  for (int i = 0; i < count; ++i, d += bpp) {
    d[0] = px[0];
    d[1] = px[1];
    if (bpp == 3) d[2] = px[2];
  }
}

// Copy in rising order: an overlapping source repeats what was just written.
inline void CopyUp(uint8_t* d, const uint8_t* s, size_t n) {
  if (s + n <= d || d + n <= s) {
    std::memcpy(d, s, n);
  } else {
    for (size_t i = 0; i < n; ++i) d[i] = s[i];
  }
}

bool ValidShape(int width, int rows, int bpp) { return width > 0 && rows > 0 && bpp >= 1 && bpp <= 3; }

// Equal bytes of a and b from 0, at most max.
inline size_t EqualRun(const uint8_t* a, const uint8_t* b, size_t max) {
  size_t n = 0;
  while (n + 8 <= max) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) {
      uint64_t d = x ^ y;
      return n + size_t(__builtin_ctzll(d) >> 3);  // little-endian byte order
    }
    n += 8;
  }
  while (n < max && a[n] == b[n]) ++n;
  return n;
}

// Pixels equal to the pixel at s (whole pixels within max bytes), at most 767.
inline int PixelRun(const uint8_t* s, int bpp, size_t maxBytes) {
  size_t maxPix = std::min<size_t>(maxBytes / size_t(bpp), kMaxCount);
  size_t k = 1;
  if (bpp == 1) {
    while (k < maxPix && s[k] == s[0]) ++k;
  } else if (bpp == 2) {
    while (k < maxPix && s[2 * k] == s[0] && s[2 * k + 1] == s[1]) ++k;
  } else {
    while (k < maxPix && s[3 * k] == s[0] && s[3 * k + 1] == s[1] && s[3 * k + 2] == s[2]) ++k;
  }
  return int(k);
}

}  // namespace

// ---- bit writer and count code --------------------------------------------

size_t HVBitWriter::Finish() {
  while (bits > 0) {
    int take = std::min(bits, 8);
    uint8_t b = uint8_t((acc >> (bits - take)) << (8 - take));
    if (out < end) {
      *out++ = b;
    } else {
      overflow = true;
    }
    bits -= take;
  }
  acc = 0;
  return size_t(out - start);
}

int HVRunCodeBits(int c) {
  if (c < 2) return 0;
  if (c >= 256) return 16;
  return 2 * (31 - __builtin_clz(unsigned(c)));
}

void HVRunCode(HVBitWriter& bw, int c) {
  if (c < 2 || c > kMaxCount) return;
  if (c >= 256)
    bw.Put(uint32_t(c - 256), 16);
  else
    bw.Put(uint32_t(c), HVRunCodeBits(c));
}

// ---- prediction -----------------------------------------------------------

void HVPredict(size_t pixels, const uint8_t* src, uint8_t* dst) {
  uint8_t b0 = 0, b1 = 0, b2 = 0;
  for (size_t i = 0; i < pixels; ++i, src += 3, dst += 3) {
    uint8_t c0 = src[0], c1 = src[1], c2 = src[2];
    dst[0] = uint8_t(c0 - b0);
    dst[1] = uint8_t(c1 - b1);
    dst[2] = uint8_t(c2 - b2);
    b0 = c0;
    b1 = c1;
    b2 = c2;
  }
}

void HVUnpredict(size_t pixels, uint8_t* dst, const uint8_t* src) {
  uint8_t b0 = 0, b1 = 0, b2 = 0;
  for (size_t i = 0; i < pixels; ++i, src += 3, dst += 3) {
    b0 = uint8_t(b0 + src[0]);
    b1 = uint8_t(b1 + src[1]);
    b2 = uint8_t(b2 + src[2]);
    dst[0] = b0;
    dst[1] = b1;
    dst[2] = b2;
  }
}

// ---- FAST -----------------------------------------------------------------

namespace {

inline bool SamePixel1(const uint8_t* a, const uint8_t* b, int bpp) {
  return a[0] == b[0] && (bpp < 2 || a[1] == b[1]) && (bpp < 3 || a[2] == b[2]);
}

// One instance per pixel size, so that the pixel compares unroll.
template <int BPP>
size_t FastCode(const uint8_t* src, uint8_t* out, size_t outSize, const uint8_t* prev, size_t R, size_t N,
                bool useSkip) {
  const size_t L95 = Limit95(N);
  const size_t maxFill = size_t(kMaxCount) * BPP;
  HVBitWriter bw;
  bw.Begin(out, outSize);
  size_t p = 0;
  while (p < N) {
    const size_t rest = N - p;
    enum { LIT, SKIP, FILL, COPY } kind = LIT;
    size_t n = 1;
    if (useSkip && rest >= 2 && src[p] == prev[p] && src[p + 1] == prev[p + 1]) {
      n = EqualRun(src + p, prev + p, std::min<size_t>(rest, kMaxSkip));
      kind = SKIP;
    }
    if (n < maxFill && rest >= 2 * size_t(BPP) && SamePixel1(src + p, src + p + BPP, BPP)) {
      size_t f = size_t(PixelRun(src + p, BPP, rest)) * BPP;
      if (f > n) {
        n = f;
        kind = FILL;
      }
    }
    if (n <= 65 && p >= R && rest >= 2 && src[p] == src[p - R] && src[p + 1] == src[p + 1 - R]) {
      size_t c = EqualRun(src + p, src + p - R, std::min<size_t>(rest, 65));
      if (c >= n) {
        n = c;
        kind = COPY;
      }
    }
    switch (kind) {
      case LIT: bw.Put(0x100u | src[p], 9); break;
      case COPY: bw.Put((2u << 6) | uint32_t(n - 2), 9); break;
      case FILL:
        bw.Put(FillTokenByte(BPP, src + p), 10);
        WriteFillPixel(bw, BPP, src + p);
        HVRunCode(bw, int(n / BPP));
        break;
      case SKIP:
        if (n <= 65) {
          bw.Put((6u << 6) | uint32_t(n - 2), 10);
        } else {
          bw.Put((7u << 6) | uint32_t((n - 66) % 64), 10);
          HVRunCode(bw, int((n + 62) / 64));
        }
        break;
    }
    p += n;
    if (bw.Stored() > L95 || bw.overflow) return 0;
  }
  bw.Put(448, 10);
  if (bw.Stored() > L95) return 0;
  size_t size = bw.Finish();
  return bw.overflow ? 0 : size;
}

}  // namespace

size_t HVDCFast(const uint8_t* src, uint8_t* out, size_t outSize, const uint8_t* prev, int width, int rows, int bpp,
                bool delta) {
  if (!ValidShape(width, rows, bpp) || !src || !out) return 0;
  const size_t R = size_t(width) * size_t(bpp);
  const size_t N = R * size_t(rows);
  if (outSize < HVCodedBound(N)) return 0;
  const bool useSkip = delta && prev;
  switch (bpp) {
    case 1: return FastCode<1>(src, out, outSize, prev, R, N, useSkip);
    case 2: return FastCode<2>(src, out, outSize, prev, R, N, useSkip);
    default: return FastCode<3>(src, out, outSize, prev, R, N, useSkip);
  }
}

bool HVDecodeFast(const uint8_t* data, size_t dataSize, uint8_t* dst, int width, int rows, int bpp) {
  if (!ValidShape(width, rows, bpp) || !dst || (!data && dataSize)) return false;
  const size_t R = size_t(width) * size_t(bpp);
  const size_t N = R * size_t(rows);
  BitReader br(data, dataSize);
  size_t p = 0;
  for (;;) {
    br.Refill();
    if (br.Overrun()) return false;
    uint32_t t = br.Peek(10);
    if (t & 0x200) {  // 1 + byte
      if (p >= N) return false;
      br.Drop(9);
      dst[p++] = uint8_t(t >> 1);
    } else if ((t >> 7) == 2) {  // 010 + 6 bits
      br.Drop(9);
      size_t n = ((t >> 1) & 63) + 2;
      if (p < R || n > N - p) return false;
      CopyUp(dst + p, dst + p - R, n);
      p += n;
    } else if ((t >> 6) == 6) {  // 0110 + 6 bits
      br.Drop(10);
      size_t n = (t & 63) + 2;
      if (n > N - p) return false;
      p += n;
    } else if ((t >> 6) == 7) {  // 0111: end, or a long skip
      br.Drop(10);
      if (p == N) return !br.Overrun();
      size_t n = size_t(t & 63) + 64 * size_t(br.Count()) - 62;
      if (n > N - p) return false;
      p += n;
    } else {  // 00 + byte: fill
      br.Drop(10);
      uint8_t px[3] = {0, 0, 0};
      ReadFillPixel(br, bpp, t & 0xFF, px);
      size_t k = size_t(br.Count());
      if (k * size_t(bpp) > N - p) return false;
      Fill(dst + p, px, bpp, int(k));
      p += k * size_t(bpp);
    }
  }
}

// ---- BEST decoder ---------------------------------------------------------

bool HVDecodeBest(const uint8_t* data, size_t dataSize, uint8_t* dst, int width, int rows, int bpp) {
  if (!ValidShape(width, rows, bpp) || !dst || (!data && dataSize)) return false;
  const size_t R = size_t(width) * size_t(bpp);
  const size_t N = R * size_t(rows);
  int64_t back[24];
  for (int g = 0; g < 24; ++g) back[g] = g < 12 ? 64 + int64_t(g) * int64_t(R) : int64_t(g - 11) * int64_t(R);
  struct Phrase {
    size_t pos, len;
  } hist[kHistSlots] = {};
  int slot = 0;

  BitReader br(data, dataSize);
  size_t p = 0;
  for (;;) {
    br.Refill();
    if (br.Overrun()) return false;
    uint32_t t = br.Peek(12);
    if (t >= 3072) {  // 11 + byte
      if (p >= N) return false;
      br.Drop(10);
      dst[p++] = uint8_t(t >> 2);
    } else if (t >= 1536) {  // dictionary copy
      br.Drop(12);
      int k = int(t - 1536);
      size_t n = size_t(br.Count());
      int64_t s = int64_t(p) - back[k >> 6] + (k & 63);
      if (n > N - p || s < 0 || size_t(s) + n > N) return false;
      CopyUp(dst + p, dst + s, n);
      hist[slot] = {p, n};
      slot = (slot + 1) & (kHistSlots - 1);
      p += n;
    } else if (t >= 512) {  // phrase repeat
      br.Drop(12);
      const Phrase& h = hist[t - 512];
      if (h.len > N - p) return false;
      CopyUp(dst + p, dst + h.pos, h.len);
      p += h.len;
    } else if (t >= 448) {  // end, or a long skip
      br.Drop(12);
      if (p == N) return !br.Overrun();
      size_t n = size_t(t - 448) + 64 * size_t(br.Count()) - 62;
      if (n > N - p) return false;
      p += n;
    } else if (t >= 384) {  // skip 2..65
      br.Drop(12);
      size_t n = t - 382;
      if (n > N - p) return false;
      p += n;
    } else if (t >= 256) {  // copy from the row above 2..129
      br.Drop(12);
      size_t n = t - 254;
      if (p < R || n > N - p) return false;
      CopyUp(dst + p, dst + p - R, n);
      p += n;
    } else {  // fill
      br.Drop(12);
      uint8_t px[3] = {0, 0, 0};
      ReadFillPixel(br, bpp, t, px);
      size_t k = size_t(br.Count());
      if (k * size_t(bpp) > N - p) return false;
      Fill(dst + p, px, bpp, int(k));
      p += k * size_t(bpp);
    }
  }
}

// ---- BEST coder -----------------------------------------------------------

namespace {

// One stripe's dictionary and phrase history. Entry numbers are 32-bit so
// that the 12-row window serves rows of any width; a stripe shorter than the
// window needs only one entry per position.
class BestCoder {
 public:
  BestCoder(const uint8_t* src, size_t R, size_t N, int bpp)
      : s_(src),
        R_(R),
        N_(N),
        W_(std::min(kDictRows * R, N)),
        bpp_(bpp),
        blocks_((R + 63) / 64),
        heads_(blocks_ * 1024, kNone),
        tab_(W_),
        phraseHeads_(16384, kNone) {}

  size_t Code(uint8_t* out, size_t outSize, const uint8_t* prev, bool delta);

 private:
  struct Entry {
    uint32_t newer, older, key, chain;
    uint32_t pos, col;
  };
  struct Slot {
    uint32_t newer = kNone, older = kNone;
    uint32_t len = 0;
    uint32_t key = 0;
    size_t pos = 0;
    bool used = false;
  };

  // Low nibbles of the 8 bytes t + 2 .. t + 9, zeros past the stripe.
  uint32_t Key(size_t t) const {
    uint32_t k = 0;
    for (int j = 0; j < 8; ++j) {
      size_t i = t + 2 + size_t(j);
      if (i < N_) k |= uint32_t(s_[i] & 15) << (4 * j);
    }
    return k;
  }
  uint32_t K10(size_t t) const { return uint32_t(s_[t] & 31) * 32 + (s_[t + 1] & 31); }
  uint32_t K14(size_t t) const { return uint32_t(s_[t] & 127) * 128 + (s_[t + 1] & 127); }

  void Enter(size_t t, uint32_t key);  // positions enter in order 0, 1, 2, ...
  void Record(size_t pos, size_t len);
  size_t FindPhrase(size_t p, size_t cur, size_t limit, int& slot) const;
  size_t FindDict(size_t p, size_t cur, size_t limit, size_t& q) const;

  const uint8_t* s_;
  size_t R_, N_, W_;
  int bpp_;
  size_t blocks_;
  std::vector<uint32_t> heads_;  // ChFrs: per column block, 1024 chain heads
  std::vector<Entry> tab_;       // ChTab: the last 12 rows of positions
  std::vector<uint32_t> phraseHeads_;
  Slot slots_[kHistSlots];
  int nextSlot_ = 0;
  uint32_t enterSlot_ = 0;  // t mod W of the next position to enter
  uint32_t enterCol_ = 0;   // its column
};

void BestCoder::Enter(size_t t, uint32_t key) {
  const uint32_t e = enterSlot_;
  const uint32_t col = enterCol_;
  if (++enterSlot_ == W_) enterSlot_ = 0;
  if (++enterCol_ == R_) enterCol_ = 0;
  Entry& en = tab_[e];
  if (t >= W_) {  // t - W leaves the window; it is the oldest of its chain
    if (en.newer != kNone)
      tab_[en.newer].older = kNone;
    else
      heads_[en.chain] = kNone;
  }
  en.key = key;
  en.pos = uint32_t(t);
  en.col = col;
  en.chain = (col / 64) * 1024 + K10(t);
  en.newer = kNone;
  en.older = heads_[en.chain];
  if (en.older != kNone) tab_[en.older].newer = e;
  heads_[en.chain] = e;
}

void BestCoder::Record(size_t pos, size_t len) {
  int i = nextSlot_;
  nextSlot_ = (nextSlot_ + 1) & (kHistSlots - 1);
  Slot& sl = slots_[i];
  if (sl.used) {  // the oldest phrase of all, so the oldest of its chain
    if (sl.newer != kNone)
      slots_[sl.newer].older = kNone;
    else
      phraseHeads_[sl.key] = kNone;
  }
  sl.used = true;
  sl.pos = pos;
  sl.len = uint32_t(len);
  sl.key = K14(pos);
  sl.newer = kNone;
  sl.older = phraseHeads_[sl.key];
  if (sl.older != kNone) slots_[sl.older].newer = uint32_t(i);
  phraseHeads_[sl.key] = uint32_t(i);
}

// Longest recorded phrase of at least `cur` bytes that repeats at p, newest
// among equals; 0 when none.
size_t BestCoder::FindPhrase(size_t p, size_t cur, size_t limit, int& slot) const {
  size_t m = cur - 1, best = 0;
  for (uint32_t i = phraseHeads_[K14(p)]; i != kNone && m < limit; i = slots_[i].older) {
    const Slot& sl = slots_[i];
    if (sl.len > m && sl.len <= N_ - p && s_[sl.pos + sl.len - 1] == s_[p + sl.len - 1] &&
        std::memcmp(s_ + sl.pos, s_ + p, sl.len) == 0) {
      m = best = sl.len;
      slot = int(i);
    }
  }
  return best;
}

// Longest dictionary match of at least max(cur, 2) bytes within 128 columns
// around the column of p; 0 when none.
size_t BestCoder::FindDict(size_t p, size_t cur, size_t limit, size_t& q) const {
  size_t m = std::max<size_t>(cur, 2) - 1, best = 0;
  if (m >= limit) return 0;
  const int64_t x = int64_t(p % R_);
  const int64_t R = int64_t(R_);
  const uint32_t keyP = Key(p);
  const uint32_t k10 = K10(p);
  const bool anyColumn = R_ <= 128;  // every column lies within 64 either side
  size_t b = size_t(NonNegMod(x - 64, R)) / 64;
  const size_t bEnd = size_t(NonNegMod(x + 63, R)) / 64;
  for (;;) {
    for (uint32_t e = heads_[b * 1024 + k10]; e != kNone; e = tab_[e].older) {
      const Entry& en = tab_[e];
      if (en.older != kNone) __builtin_prefetch(&tab_[en.older]);
      uint32_t diff = en.key ^ keyP;
      if (diff && size_t(__builtin_ctz(diff) / 4) + 1 < m) continue;
      if (!anyColumn) {
        int64_t dc = int64_t(en.col) - x + 64;  // in (-R + 64, R + 64)
        if (dc < 0) dc += R;
        if (dc >= R) dc -= R;
        if (dc >= 128) continue;
      }
      const uint8_t* a = s_ + en.pos;
      const uint8_t* c = s_ + p;
      // the first m + 1 bytes, from the far end
      size_t i = m + 1;
      while (i > 0 && a[i - 1] == c[i - 1]) --i;
      if (i) continue;
      size_t len = m + 1;
      len += EqualRun(a + len, c + len, limit - len);
      m = best = len;
      q = en.pos;
      if (m >= limit) return best;
    }
    if (b == bEnd) break;
    b = b + 1 == blocks_ ? 0 : b + 1;
  }
  return best;
}

size_t BestCoder::Code(uint8_t* out, size_t outSize, const uint8_t* prev, bool delta) {
  const bool useSkip = delta && prev;
  const size_t L95 = Limit95(N_);
  const size_t bpp = size_t(bpp_);
  HVBitWriter bw;
  bw.Begin(out, outSize);
  size_t p = 0;
  while (p < N_) {
    const size_t rest = N_ - p;
    enum { LIT, SKIP, FILL, PHRASE, DICT, COPY } kind = LIT;
    size_t n = 1;
    int64_t save = 0;
    int slot = 0;
    size_t q = 0;
    if (useSkip && rest >= 2) {
      size_t k = EqualRun(s_ + p, prev + p, std::min<size_t>(rest, kMaxSkip));
      if (k >= 2) {
        n = k;
        kind = SKIP;
        save = 8 * int64_t(k) - 12 - HVRunCodeBits(int((k + 62) / 64));
      }
    }
    if (bpp * kMaxCount > n && rest >= 2 * bpp && std::memcmp(s_ + p, s_ + p + bpp, bpp) == 0) {
      int k = PixelRun(s_ + p, bpp_, rest);
      size_t nb = size_t(k) * bpp;
      int64_t sv = 8 * int64_t(nb) - 12 - 8 * (int64_t(bpp) - 1) - HVRunCodeBits(k);
      if (sv > save) {
        n = nb;
        kind = FILL;
        save = sv;
      }
    }
    const size_t limit = std::min<size_t>(kMaxCount, rest);
    if (n <= kMaxCount && rest >= 2) {
      int sl = 0;
      size_t len = FindPhrase(p, n, limit, sl);
      if (len && 8 * int64_t(len) - 12 > save) {
        n = len;
        kind = PHRASE;
        save = 8 * int64_t(len) - 12;
        slot = sl;
      }
    }
    if (n <= kMaxCount && p > 0 && rest >= 2) {
      size_t qq = 0;
      size_t len = FindDict(p, n, limit, qq);
      int64_t sv = 8 * int64_t(len) - 12 - HVRunCodeBits(int(len));
      if (len >= 2 && sv > save) {
        n = len;
        kind = DICT;
        save = sv;
        q = qq;
      }
    }
    if (n <= kMaxCount && p >= R_ && rest >= 2) {
      size_t k = EqualRun(s_ + p, s_ + p - R_, std::min<size_t>(rest, 129));
      if (k >= 2 && 8 * int64_t(k) - 12 > save) {
        n = k;
        kind = COPY;
      }
    }
    switch (kind) {
      case LIT: bw.Put(0x300u | s_[p], 10); break;
      case SKIP:
        if (n <= 65) {
          bw.Put(uint32_t(382 + n), 12);
        } else {
          bw.Put(uint32_t(448 + (n - 66) % 64), 12);
          HVRunCode(bw, int((n + 62) / 64));
        }
        break;
      case FILL:
        bw.Put(FillTokenByte(bpp_, s_ + p), 12);
        WriteFillPixel(bw, bpp_, s_ + p);
        HVRunCode(bw, int(n / bpp));
        break;
      case PHRASE: bw.Put(uint32_t(512 + slot), 12); break;
      case DICT: {
        int64_t d = int64_t(p - q);
        int64_t R = int64_t(R_);
        int64_t r = std::max<int64_t>(0, (d + R - 65) / R);
        int64_t base = int64_t(p) - r * R;
        int64_t code = int64_t(q) < base ? r * 64 + (int64_t(q) - base + 64) : (11 + r) * 64 + (int64_t(q) - base);
        bw.Put(uint32_t(1536 + code), 12);
        HVRunCode(bw, int(n));
        Record(p, n);
        break;
      }
      case COPY: bw.Put(uint32_t(254 + n), 12); break;
    }
    if (p + n < N_) {
      if (bw.Stored() > L95 || bw.overflow) return 0;
      uint32_t key = Key(p);
      for (size_t t = p; t < p + n; ++t) {
        Enter(t, key);
        size_t nx = t + 10;
        key = (key >> 4) | (nx < N_ ? uint32_t(s_[nx] & 15) << 28 : 0);
      }
    }
    p += n;
  }
  bw.Put(448, 12);
  size_t size = bw.Finish();
  return bw.overflow ? 0 : size;
}

}  // namespace

size_t HVDCBest(const uint8_t* src, uint8_t* out, size_t outSize, const uint8_t* prev, int width, int rows, int bpp,
                bool delta) {
  if (!ValidShape(width, rows, bpp) || !src || !out) return 0;
  const size_t R = size_t(width) * size_t(bpp);
  const size_t N = R * size_t(rows);
  if (outSize < HVCodedBound(N)) return 0;
  if (N >= kNone) return 0;  // positions and entry numbers are 32-bit
  BestCoder coder(src, R, N, bpp);
  return coder.Code(out, outSize, prev, delta);
}

}  // namespace ts

// ---- the movie file -------------------------------------------------------

// The build-time picture packer takes only the codecs above.
#ifndef HAV_CODECS_ONLY

namespace ts {

namespace {

int32_t gCodec = HAV_CODEC_FAST;
int32_t gKeyRate = 25;

// A caller's picture or sound whose block a failing call allocated loses that
// block with the call's scope: empty the record then, so it never points at
// freed memory. (Blocks it held before the call are only resized and stay.)
void EmptyOnRollBack(Qimg& img) {
  if (!ImgIsAlloc(img)) ErrSetCleanup([&img] { img = Qimg{}; });
}
void EmptyOnRollBack(Qsnd& snd) {
  if (!MemIsAlloc(snd.data)) ErrSetCleanup([&snd] { snd = Qsnd{}; });
}

constexpr int32_t ERR_MOVIE = 12;
constexpr int32_t MOVIE_INVALID = 1;     // "Invalid movie format."
constexpr int32_t MOVIE_WRITE = 2;       // "Cannot write to movie file."
constexpr int32_t MOVIE_DECOMPRESS = 3;  // "Cannot decompress movie image data."
constexpr int32_t MOVIE_COMPRESS = 4;    // "Cannot compress movie image data."
constexpr int32_t MOVIE_VERSION = 5;     // "Movie format not supported."
constexpr int32_t ERR_HAV = 15;
constexpr int32_t HAV_END = 1;  // "End of HAV movie reached."

constexpr int64_t kPosLimit = 0x7FFFFFFF;  // positions are int32 in the file
constexpr int32_t kReadSlack = 8192;       // read buffer = frame bytes + this
constexpr int32_t kRecordHead = 16;
constexpr int32_t kChunkHead = 16;
constexpr int32_t kPalChunk = 16 + 768;
constexpr int32_t kStripeDesc = 20;

void WriteHeader(ByteWriter& w, const QHAVHeader& h) {
  w.Bytes(h.magic, 4);
  w.I32(h.headerSize);
  w.I32(h.version);
  w.I32(h.width);
  w.I32(h.height);
  w.I32(h.bytesPP);
  w.I32(h.codec);
  w.I32(h.frames);
  w.I32(h.keyRate);
  w.F64(h.frameRate);
  w.I32(h.sndFormat);
  w.I32(h.sndRate);
  w.I32(h.sndFirst);
  w.I32(h.smallFrame);
  w.I32(h.sndFrames);
}

void ReadHeader(ByteReader& r, QHAVHeader& h) {
  r.Bytes(h.magic, 4);
  h.headerSize = r.I32();
  h.version = r.I32();
  h.width = r.I32();
  h.height = r.I32();
  h.bytesPP = r.I32();
  h.codec = r.I32();
  h.frames = r.I32();
  h.keyRate = r.I32();
  h.frameRate = r.F64();
  h.sndFormat = r.I32();
  h.sndRate = r.I32();
  h.sndFirst = r.I32();
  h.smallFrame = r.I32();
  h.sndFrames = r.I32();
}

bool MagicOk(const uint8_t* m) { return m[0] == 'H' && m[1] == 'A' && m[2] == 'V' && m[3] == 0x1A; }

void WriteAt(int32_t id, int64_t pos, const void* data, int64_t n) {
  FSeek(id, pos);
  FWrite(id, data, n);
}

void WriteBlockIndex(const QHAVFile& f, int64_t pos) {
  ByteWriter w;
  for (const QHAVEntry& e : f.block) {
    w.I32(e.pos);
    w.I32(e.bytes);
    w.I32(e.flags);
  }
  WriteAt(f.fileId, pos, w.Data().data(), int64_t(w.Size()));
}

void WriteTopIndex(const QHAVFile& f) {
  ByteWriter w;
  for (int32_t p : f.top) w.I32(p);
  WriteAt(f.fileId, HAV_TOP_POS, w.Data().data(), int64_t(w.Size()));
}

// Reads block index b; a missing or misplaced block is an invalid file.
void LoadBlock(QHAVFile& f, int32_t b) {
  const int64_t pos = f.top[b];
  f.blockNo = -1;
  if (pos < HAV_BLOCK0_POS || pos + HAV_BLOCK_BYTES > f.fileSize) ErrSet(ERR_MOVIE, MOVIE_INVALID, __LINE__);
  uint8_t raw[HAV_BLOCK_BYTES];
  FSeek(f.fileId, pos);
  FRead(f.fileId, raw, HAV_BLOCK_BYTES);
  ByteReader r(raw, sizeof raw);
  for (QHAVEntry& e : f.block) {
    e.pos = r.I32();
    e.bytes = r.I32();
    e.flags = r.I32();
  }
  f.blockNo = b;
}

bool IsKeyFrame(const QHAVFile& f, int32_t frame) {
  return frame == 0 || (f.header.keyRate > 0 && frame % f.header.keyRate == 0);
}

// Forgets everything; tracked blocks are freed when they are still ours.
void ResetState(QHAVFile& f) {
  MemFree(f.prevImg);
  MemFree(f.predictImg);
  MemFree(f.packBuf);
  MemFree(f.audioBuf);
  f.header = QHAVHeader{};
  std::memset(f.top, 0, sizeof f.top);
  for (QHAVEntry& e : f.block) e = QHAVEntry{};
  f.fileId = 0;
  f.blockNo = 0;
  f.frameBytes = 0;
  f.nextFrame = 0;
  f.fileSize = 0;
  std::memset(f.lastPal, 0, sizeof f.lastPal);
  f.prevImg = f.predictImg = f.packBuf = f.audioBuf = nullptr;
  f.predict = f.writing = f.headerWritten = f.palChanged = false;
  f.audioBytes = f.audioTaken = f.audioChunk = f.audioSeekFrames = f.audioNextFrame = 0;
  f.sound = WAVEFORMATEX{};
}

// A tracked frame-sized buffer that a failed call may have lost: (re)allocate.
bool EnsureBuffer(uint8_t*& p, int64_t size, int32_t line, const char* name) {
  if (MemIsAlloc(p)) return false;
  p = nullptr;
  _memalloc_(p, size, line, name, 0);
  return true;
}

}  // namespace

int32_t HAVCodec(int32_t value) {
  if (value == HAV_CODEC_BEST || value == HAV_CODEC_FAST) gCodec = value;
  return gCodec;
}

int32_t HAVKeyFrameRate(int32_t value) {
  if (value != NOT_FOUND) gKeyRate = std::max<int32_t>(value, 0);
  return gKeyRate;
}

void HAVCreate(QHAVFile& f, const std::string& name, double frameRate) {
  Frame("FF_HAV.HAVCreate", [&] {
    ResetState(f);
    FDelete(name);
    int32_t id = NOT_FOUND;
    FOpen(id, name, F_CREATE);
    f.fileId = id;
    ErrSetCleanup([&f] { f.fileId = 0; });
    QHAVHeader& h = f.header;
    std::memcpy(h.magic, "HAV\x1A", 4);
    h.headerSize = HAV_HEADER_BYTES;
    h.version = HAV_VERSION;
    h.keyRate = gKeyRate;
    h.frameRate = frameRate;
    f.writing = true;
  });
}

void HAVImgSave(QHAVFile& f, const Qimg& img) {
  Frame("FF_HAV.HAVImgSave", [&] {
    if (!f.writing || f.fileId <= 0) ErrSet(ERR_MOVIE, MOVIE_WRITE, __LINE__);
    if (!ImgIsAlloc(img) || img.bytesPP < 1 || img.bytesPP > 3 || img.width < 1 || img.height < 1)
      ErrSet(ERR_MOVIE, MOVIE_COMPRESS, __LINE__);
    const int32_t fno = f.nextFrame;
    // the block index addresses 65536 frames; later ones would overwrite earlier entries
    if (fno >= HAV_MAX_FRAMES) ErrSet(ERR_MOVIE, MOVIE_WRITE, __LINE__);
    QHAVHeader& h = f.header;
    const int64_t frameBytes = int64_t(img.width) * img.height * img.bytesPP;
    if (img.size < frameBytes) ErrSet(ERR_MOVIE, MOVIE_COMPRESS, __LINE__);

    // 1. the first frame fixes size, depth and codec
    if (!f.headerWritten) {
      if (frameBytes + kReadSlack > kPosLimit) ErrSet(ERR_MOVIE, MOVIE_WRITE, __LINE__);
      h.width = img.width;
      h.height = img.height;
      h.bytesPP = img.bytesPP;
      h.codec = gCodec;
      if (h.codec == HAV_CODEC_BEST && h.bytesPP == 3) h.codec = HAV_CODEC_BESTP;
      h.smallFrame = frameBytes <= HAV_SMALL_FRAME ? 1 : 0;
      f.predict = (h.codec & 2) != 0;
      f.frameBytes = frameBytes;
      std::memset(f.top, 0, sizeof f.top);
      f.top[0] = HAV_BLOCK0_POS;
      for (QHAVEntry& e : f.block) e = QHAVEntry{};
      f.blockNo = 0;
      ByteWriter w;
      WriteHeader(w, h);
      for (int32_t p : f.top) w.I32(p);
      w.Zeros(HAV_BLOCK_BYTES);
      WriteAt(f.fileId, 0, w.Data().data(), int64_t(w.Size()));
      f.headerWritten = true;
    } else if (img.width != h.width || img.height != h.height || img.bytesPP != h.bytesPP) {
      ErrSet(ERR_MOVIE, MOVIE_WRITE, __LINE__);
    }

    const int64_t R = int64_t(h.width) * h.bytesPP;
    const int32_t rowsPer = h.smallFrame ? int32_t(HAV_SMALL_FRAME / R) : h.height;
    const int32_t stripes = (h.height + rowsPer - 1) / rowsPer;
    const bool pal = h.bytesPP == 1 && (fno == 0 || std::memcmp(img.palette, f.lastPal, 768) != 0);
    const int64_t head = kRecordHead + (pal ? kPalChunk : 0) + kChunkHead + int64_t(kStripeDesc) * stripes;
    const int64_t packSize = f.frameBytes + 16 * int64_t(stripes);

    // 2. the block index of this frame; nothing is written when the file would pass 2 GiB
    const int32_t b = (fno % HAV_MAX_FRAMES) / 256;
    const bool newBlock = b != f.blockNo && f.top[b] == 0;
    int64_t end = FSize(f.fileId);
    if (end < 0 || end + head + packSize + (newBlock ? HAV_BLOCK_BYTES : 0) > kPosLimit)
      ErrSet(ERR_MOVIE, MOVIE_WRITE, __LINE__);
    if (b != f.blockNo) {
      WriteBlockIndex(f, f.top[f.blockNo]);
      if (f.top[b] != 0) {
        f.fileSize = FSize(f.fileId);
        LoadBlock(f, b);
      } else {
        f.top[b] = int32_t(end);
        for (QHAVEntry& e : f.block) e = QHAVEntry{};
        WriteBlockIndex(f, end);
        f.blockNo = b;
        end += HAV_BLOCK_BYTES;
      }
    }

    EnsureBuffer(f.packBuf, packSize, __LINE__, "FF_HAV.HAVImgSave.PackBuf");
    if (f.predict) EnsureBuffer(f.predictImg, f.frameBytes, __LINE__, "FF_HAV.HAVImgSave.PredictImg");

    // 5. on the first frame, keep prediction only when it codes the top half smaller
    bool failed = false;
    if (fno == 0 && f.predict) {
      int32_t half = h.height / 2 ? h.height / 2 : h.height;
      size_t n = size_t(half) * size_t(R);
      try {
        size_t plain = HVDCBest(img.data, f.packBuf, n + 16, nullptr, h.width, half, 3, false);
        HVPredict(size_t(half) * size_t(h.width), img.data, f.predictImg);
        size_t pred = HVDCBest(f.predictImg, f.packBuf, n + 16, nullptr, h.width, half, 3, false);
        if ((pred ? pred : size_t(f.frameBytes)) >= (plain ? plain : size_t(f.frameBytes))) {
          f.predict = false;
          h.codec = HAV_CODEC_BEST;
        }
      } catch (...) {
        failed = true;
      }
      if (failed) ErrSet(ERR_MOVIE, MOVIE_COMPRESS, __LINE__);
    }

    const bool delta = !IsKeyFrame(f, fno) && MemIsAlloc(f.prevImg);
    struct Stripe {
      int32_t bytes, rows, coded;
    };
    std::vector<Stripe> desc(static_cast<size_t>(stripes));
    int64_t packed = 0;
    for (int32_t s = 0; s < stripes; ++s) {
      const int32_t rows = std::min(rowsPer, h.height - s * rowsPer);
      const int64_t off = int64_t(s) * rowsPer * R;
      const size_t n = size_t(rows) * size_t(R);
      const uint8_t* src = img.data + off;
      if (f.predict) {
        HVPredict(size_t(rows) * size_t(h.width), src, f.predictImg + off);
        src = f.predictImg + off;
      }
      uint8_t* out = f.packBuf + packed;
      const uint8_t* prev = delta ? f.prevImg + off : nullptr;
      size_t m = 0;
      try {
        m = (h.codec & 1) ? HVDCFast(src, out, n + 16, prev, h.width, rows, h.bytesPP, delta)
                          : HVDCBest(src, out, n + 16, prev, h.width, rows, h.bytesPP, delta);
      } catch (...) {
        failed = true;
      }
      if (failed) ErrSet(ERR_MOVIE, MOVIE_COMPRESS, __LINE__);
      // stored raw: the coded source, so a predicted file stays predicted
      if (m == 0) std::memcpy(out, src, n);
      desc[size_t(s)] = {int32_t(m ? m : n), rows, m ? 1 : 0};
      packed += desc[size_t(s)].bytes;
    }

    // 7., 8. the record: headers, then the stripe data; the index entry
    // counts the stripes that fit the reader's first read
    const int64_t limit = h.smallFrame ? HAV_SMALL_FRAME : f.frameBytes + kReadSlack;
    int64_t recBytes = head;
    int32_t counted = 0;
    for (const Stripe& st : desc) {
      if (recBytes + st.bytes > limit) break;
      recBytes += st.bytes;
      ++counted;
    }
    ByteWriter w;
    w.I32(1);
    w.I32(kRecordHead);
    w.I32(pal ? 2 : 1);
    w.I32(int32_t(head + packed));
    if (pal) {
      w.I32(2);
      w.I32(kChunkHead);
      w.I32(256);
      w.I32(0);
      for (int i = 0; i < 256; ++i) {
        w.U8(img.palette[3 * i + 2]);
        w.U8(img.palette[3 * i + 1]);
        w.U8(img.palette[3 * i]);
      }
    }
    w.I32(4);
    w.I32(kChunkHead);
    w.I32(stripes);
    w.I32(counted);
    for (const Stripe& st : desc) {
      w.I32(5);
      w.I32(kStripeDesc);
      w.I32(st.bytes);
      w.I32(st.rows);
      w.I32(st.coded);
    }
    WriteAt(f.fileId, end, w.Data().data(), int64_t(w.Size()));
    FWrite(f.fileId, f.packBuf, packed);

    QHAVEntry& e = f.block[fno % 256];
    e.pos = int32_t(end);
    e.bytes = int32_t(recBytes);
    e.flags = pal ? 1 : 0;
    if (pal) std::memcpy(f.lastPal, img.palette, 768);
    // 6. the coded source is the next frame's reference (once the frame is safely written)
    if (h.keyRate != 1) {
      EnsureBuffer(f.prevImg, f.frameBytes, __LINE__, "FF_HAV.HAVImgSave.PrevImg");
      std::memcpy(f.prevImg, f.predict ? f.predictImg : img.data, size_t(f.frameBytes));
    }
    f.nextFrame = fno + 1;
    h.frames = std::max(h.frames, f.nextFrame);
  });
}

void HAVClose(QHAVFile& f) {
  Frame("FF_HAV.HAVClose", [&] {
    const int32_t id = f.fileId;
    if (id <= 0) {
      ResetState(f);
      return;
    }
    try {
      if (f.writing) {
        ByteWriter w;
        WriteHeader(w, f.header);
        WriteAt(id, 0, w.Data().data(), int64_t(w.Size()));
        if (f.headerWritten && f.nextFrame > 0) {
          WriteBlockIndex(f, f.top[f.blockNo]);
          WriteTopIndex(f);
        }
      }
    } catch (...) {
      FClose(id);
      ResetState(f);
      throw;
    }
    FClose(id);
    ResetState(f);
  });
}

void HAVOpen(QHAVFile& f, const std::string& name) {
  Frame("FF_HAV.HAVOpen", [&] {
    ResetState(f);
    int32_t id = NOT_FOUND;
    FOpen(id, name, F_READONLY);
    f.fileId = id;
    ErrSetCleanup([&f, id] {
      FClose(id);
      ResetState(f);
    });
    f.fileSize = FSize(id);
    uint8_t raw[HAV_HEADER_BYTES] = {};
    if (f.fileSize < 8) ErrSet(ERR_MOVIE, MOVIE_INVALID, __LINE__);
    FRead(id, raw, 8);
    if (!MagicOk(raw)) ErrSet(ERR_MOVIE, MOVIE_INVALID, __LINE__);
    const int32_t headerSize =
        int32_t(uint32_t(raw[4]) | uint32_t(raw[5]) << 8 | uint32_t(raw[6]) << 16 | uint32_t(raw[7]) << 24);
    if (headerSize != HAV_HEADER_BYTES || f.fileSize < HAV_HEADER_BYTES) ErrSet(ERR_MOVIE, MOVIE_INVALID, __LINE__);
    FRead(id, raw + 8, HAV_HEADER_BYTES - 8);
    ByteReader r(raw, sizeof raw);
    QHAVHeader& h = f.header;
    ReadHeader(r, h);
    if (h.version != HAV_VERSION) ErrSet(ERR_MOVIE, MOVIE_VERSION, __LINE__);

    // nothing from the file is used before it is checked
    bool ok = h.frames >= 0 && h.frames <= HAV_MAX_FRAMES && h.keyRate >= 0 && h.codec >= 0;
    if (ok && h.frames > 0) {
      ok = h.width > 0 && h.height > 0 && h.bytesPP >= 1 && h.bytesPP <= 3;
      const int64_t bytes = ok ? ImgBytes(h.width, h.height, h.bytesPP * 8) : -1;
      ok = ok && bytes > 0 && bytes + kReadSlack <= kPosLimit && ((h.codec & 2) == 0 || h.bytesPP == 3);
      f.frameBytes = bytes;
    }
    const int32_t sf = h.sndFormat;
    if (ok && sf != 0) {
      ok = (sf == 1 || sf == 3 || sf == 5 || sf == 7) && h.sndRate > 0 && h.sndFrames >= 0 &&
           (h.sndFirst == 0 || (h.sndFirst >= HAV_HEADER_BYTES && h.sndFirst <= f.fileSize - kChunkHead));
    }
    if (!ok) ErrSet(ERR_MOVIE, MOVIE_INVALID, __LINE__);

    if (h.frames > 0) {
      if (f.fileSize < HAV_TOP_POS + 1024) ErrSet(ERR_MOVIE, MOVIE_INVALID, __LINE__);
      uint8_t top[1024];
      FSeek(id, HAV_TOP_POS);
      FRead(id, top, sizeof top);
      ByteReader tr(top, sizeof top);
      for (int32_t& p : f.top) p = tr.I32();
      LoadBlock(f, 0);
    }
    f.predict = (h.codec & 2) != 0;
    if (sf != 0) {
      f.sound.wFormatTag = platform::WAVE_FORMAT_PCM;
      f.sound.nChannels = (sf & 4) ? 2 : 1;
      f.sound.wBitsPerSample = (sf & 3) == 3 ? 16 : 8;
      f.sound.nSamplesPerSec = uint32_t(h.sndRate);
      WaveFormatComplete(f.sound);
    }
    f.audioChunk = h.sndFirst;
  });
}

namespace {

// Decodes the image chunk whose header the reader has just passed. buf holds
// the record's first `have` bytes; stripes beyond them are read after it.
void DecodeImageChunk(QHAVFile& f, Qimg& img, ByteReader& rd, int32_t stripes, int32_t counted, uint8_t* buf,
                      int64_t bufSize, int64_t have, int64_t recPos) {
  const QHAVHeader& h = f.header;
  (void)counted;  // the data of every stripe follows the descriptors in order
  if (stripes < 1 || stripes > h.height || counted < 0 || counted > stripes) ErrSet(ERR_MOVIE, MOVIE_INVALID, __LINE__);
  struct Stripe {
    int64_t bytes, rows, coded;
  };
  std::vector<Stripe> desc(static_cast<size_t>(stripes));
  int64_t rowsSum = 0, dataSum = 0;
  for (Stripe& st : desc) {
    int32_t type = rd.I32(), size = rd.I32();
    st.bytes = rd.I32();
    st.rows = rd.I32();
    st.coded = rd.I32();
    if (!rd.Ok() || type != 5 || size != kStripeDesc || st.bytes < 0 || st.rows < 1 || st.rows > h.height - rowsSum ||
        (st.coded != 0 && st.coded != 1))
      ErrSet(ERR_MOVIE, MOVIE_INVALID, __LINE__);
    rowsSum += st.rows;
    dataSum += st.bytes;
  }
  const int64_t dataAt = int64_t(rd.Pos());
  const int64_t total = dataAt + dataSum;
  if (rowsSum != h.height || total > bufSize) ErrSet(ERR_MOVIE, MOVIE_INVALID, __LINE__);
  if (total > have) {
    // stripes not counted in the record follow it in the file
    if (recPos + total > f.fileSize) ErrSet(ERR_MOVIE, MOVIE_INVALID, __LINE__);
    FSeek(f.fileId, recPos + have);
    FRead(f.fileId, buf + have, total - have);
  }

  const int64_t R = int64_t(h.width) * h.bytesPP;
  if (f.predict && EnsureBuffer(f.predictImg, f.frameBytes, __LINE__, "FF_HAV.HAVImgLoadNext.PredictImg"))
    std::memset(f.predictImg, 0, size_t(f.frameBytes));
  uint8_t* target = f.predict ? f.predictImg : img.data;
  int64_t off = 0, at = dataAt;
  for (const Stripe& st : desc) {
    const int64_t n = st.rows * R;
    const uint8_t* data = buf + at;
    if (!st.coded) {
      if (st.bytes != n) ErrSet(ERR_MOVIE, MOVIE_INVALID, __LINE__);
      std::memcpy(target + off, data, size_t(n));
    } else {
      bool ok = (h.codec & 1) ? HVDecodeFast(data, size_t(st.bytes), target + off, h.width, int(st.rows), h.bytesPP)
                              : HVDecodeBest(data, size_t(st.bytes), target + off, h.width, int(st.rows), h.bytesPP);
      if (!ok) ErrSet(ERR_MOVIE, MOVIE_DECOMPRESS, __LINE__);
    }
    if (f.predict) HVUnpredict(size_t(st.rows) * size_t(h.width), img.data + off, f.predictImg + off);
    off += n;
    at += st.bytes;
  }
}

// Reads the palette chunk (entries a from b) into a blue, green, red palette.
void ReadPalette(ByteReader& rd, int32_t a, int32_t b, uint8_t* palette) {
  if (a < 0 || b < 0 || a > 256 - b || rd.Remaining() < size_t(a) * 3) ErrSet(ERR_MOVIE, MOVIE_INVALID, __LINE__);
  for (int32_t i = b; i < b + a; ++i) {
    palette[3 * i + 2] = rd.U8();
    palette[3 * i + 1] = rd.U8();
    palette[3 * i] = rd.U8();
  }
}

bool OpenForReading(const QHAVFile& f) { return f.fileId > 0 && !f.writing; }

}  // namespace

void HAVImgLoadNext(QHAVFile& f, Qimg& img) {
  Frame("FF_HAV.HAVImgLoadNext", [&] {
    EmptyOnRollBack(img);
    if (!OpenForReading(f)) ErrSet(ERR_MOVIE, MOVIE_INVALID, __LINE__);
    const QHAVHeader& h = f.header;
    const int32_t c = f.nextFrame;
    if (c < 0 || c >= h.frames) ErrSet(ERR_HAV, HAV_END, __LINE__);
    _imgalloc_(img, h.width, h.height, h.bytesPP * 8, __LINE__, "FF_HAV.HAVImgLoadNext.ih");
    const int32_t b = (c % HAV_MAX_FRAMES) / 256;
    if (b != f.blockNo) LoadBlock(f, b);
    const QHAVEntry e = f.block[c % 256];
    const int64_t bufSize = f.frameBytes + kReadSlack;
    if (e.pos < HAV_BLOCK0_POS || e.bytes < kRecordHead + kChunkHead || e.bytes > bufSize ||
        int64_t(e.pos) + e.bytes > f.fileSize)
      ErrSet(ERR_MOVIE, MOVIE_INVALID, __LINE__);
    // a record never reaches past the file: a short file needs no frame-sized buffer
    uint8_t* buf = nullptr;
    _memalloc_(buf, std::min<int64_t>(bufSize, f.fileSize - e.pos), __LINE__, "FF_HAV.HAVImgLoadNext.dskbuf", 0);
    FSeek(f.fileId, e.pos);
    FRead(f.fileId, buf, e.bytes);
    ByteReader rd(buf, size_t(e.bytes));
    const int32_t type = rd.I32(), size = rd.I32(), chunks = rd.I32();
    rd.I32();  // bytes written
    if (type != 1 || size != kRecordHead || chunks < 1) ErrSet(ERR_MOVIE, MOVIE_INVALID, __LINE__);
    f.palChanged = false;
    bool image = false;
    for (int32_t i = 0; i < chunks && !image; ++i) {
      const int32_t ct = rd.I32(), cs = rd.I32(), a = rd.I32(), bb = rd.I32();
      if (!rd.Ok() || cs != kChunkHead) ErrSet(ERR_MOVIE, MOVIE_INVALID, __LINE__);
      if (ct == 2) {
        ReadPalette(rd, a, bb, img.palette);
        f.palChanged = true;
      } else if (ct == 4) {
        DecodeImageChunk(f, img, rd, a, bb, buf, bufSize, e.bytes, e.pos);
        image = true;  // the stripe data end the record
      } else {
        ErrSet(ERR_MOVIE, MOVIE_INVALID, __LINE__);
      }
    }
    if (!image) ErrSet(ERR_MOVIE, MOVIE_INVALID, __LINE__);
    f.nextFrame = c + 1;
    MemFree(buf);
  });
}

void HAVImgSetPos(QHAVFile& f, int32_t frame) { f.nextFrame = frame - 1; }

int32_t HAVNearestKeyFrame(QHAVFile& f, int32_t m, int32_t direction) {
  const int64_t n = f.header.keyRate;
  if (n <= 0) return 1;
  int64_t x = direction == -1 ? int64_t(m) - 1 : int64_t(m) + n - 1;
  x = std::clamp<int64_t>(x, 1, std::max<int64_t>(f.header.frames, 1));
  int64_t r = (x - 1) / n * n + 1;
  if (direction == 1 && r < f.nextFrame) r = 1;
  return int32_t(r);
}

void HAVGetPal(QHAVFile& f, uint8_t* palette, int32_t first, int32_t last) {
  Frame("FF_HAV.HAVGetPal", [&] {
    if (!OpenForReading(f) || first > last || f.header.frames < 1) return;
    first = std::clamp(first, 1, f.header.frames);
    last = std::clamp(last, 1, f.header.frames);
    const int32_t home = f.blockNo;
    for (int32_t fr = last; fr >= first; --fr) {
      const int32_t c = fr - 1, b = (c % HAV_MAX_FRAMES) / 256;
      if (b != f.blockNo) LoadBlock(f, b);
      const QHAVEntry e = f.block[c % 256];
      if (!(e.flags & 1)) continue;
      const int64_t n = std::min<int64_t>(e.bytes, 1536);
      if (e.pos < HAV_BLOCK0_POS || n < kRecordHead + kPalChunk || int64_t(e.pos) + n > f.fileSize)
        ErrSet(ERR_MOVIE, MOVIE_INVALID, __LINE__);
      uint8_t raw[1536];
      FSeek(f.fileId, e.pos);
      FRead(f.fileId, raw, n);
      ByteReader rd(raw, size_t(n));
      const int32_t type = rd.I32();
      rd.Skip(12);
      const int32_t ct = rd.I32(), cs = rd.I32(), a = rd.I32(), bb = rd.I32();
      if (type != 1 || ct != 2 || cs != kChunkHead) ErrSet(ERR_MOVIE, MOVIE_INVALID, __LINE__);
      ReadPalette(rd, a, bb, palette);
      f.palChanged = true;
      break;
    }
    if (f.blockNo != home && home >= 0) LoadBlock(f, home);
  });
}

void HAVImgLoad(QHAVFile& f, Qimg& img, int32_t frame, int32_t flags) {
  Frame("FF_HAV.HAVImgLoad", [&] {
    EmptyOnRollBack(img);
    if (frame < 0 || frame > f.header.frames) ErrSet(ERR_MOVIE, MOVIE_INVALID, __LINE__);
    const int32_t c = f.nextFrame;
    if (frame == 0 || frame == c + 1) {
      HAVImgLoadNext(f, img);
      return;
    }
    const bool seq = (flags & HAV_SEQUENTIAL) != 0;
    if (seq && c == frame) return;
    const int32_t k = HAVNearestKeyFrame(f, frame + 1, -1) - 1;
    const bool jump = !(seq && k < c && c < frame);
    if (jump) f.nextFrame = k;
    bool pal = false;
    while (f.nextFrame < frame) {
      HAVImgLoadNext(f, img);
      pal = pal || f.palChanged;
    }
    // After a jump the picture's palette may belong to a frame left out,
    // with or without the sequential flag.
    if (f.header.bytesPP == 1 && jump && !pal)
      HAVGetPal(f, img.palette, 1, frame);
    else
      f.palChanged = pal;
  });
}

// ---- sound ----------------------------------------------------------------

namespace {

struct AudioChunk {
  int64_t next = 0;
  int64_t frames = 0;
};

// Reads and checks the header of the audio chunk at pos: the chain only runs
// forward and every chunk lies within the file.
AudioChunk ReadAudioChunk(QHAVFile& f, int64_t pos) {
  const int64_t align = f.sound.nBlockAlign;
  if (pos < HAV_HEADER_BYTES || pos + kChunkHead > f.fileSize || align < 1) ErrSet(ERR_MOVIE, MOVIE_INVALID, __LINE__);
  uint8_t raw[kChunkHead];
  FSeek(f.fileId, pos);
  FRead(f.fileId, raw, kChunkHead);
  ByteReader r(raw, sizeof raw);
  const int32_t type = r.I32(), size = r.I32();
  AudioChunk c;
  c.next = r.I32();
  c.frames = r.I32();
  if (type != 3 || size != kChunkHead || c.frames < 0 || c.frames * align > f.fileSize - pos - kChunkHead ||
      (c.next != 0 && c.next <= pos))
    ErrSet(ERR_MOVIE, MOVIE_INVALID, __LINE__);
  return c;
}

// Reads the samples of the chunk at pos into the audio buffer.
void LoadAudioChunk(QHAVFile& f, const AudioChunk& c, const char* name) {
  const int64_t bytes = c.frames * f.sound.nBlockAlign;
  if (bytes > 0) {
    if (!MemIsAlloc(f.audioBuf)) f.audioBuf = nullptr;
    _memalloc_(f.audioBuf, bytes, __LINE__, name, 0);
    FRead(f.fileId, f.audioBuf, bytes);  // right after the chunk header
  }
  f.audioBytes = bytes;
  f.audioTaken = 0;
  f.audioChunk = c.next;
}

void SndSeek(QHAVFile& f, int64_t s, const char* name) {
  const QHAVHeader& h = f.header;
  if (!OpenForReading(f) || h.sndFormat == 0 || s < 0 || s > h.sndFrames) return;
  f.audioBytes = f.audioTaken = 0;
  f.audioChunk = 0;
  int64_t total = 0;
  for (int64_t pos = h.sndFirst; pos != 0;) {
    AudioChunk c = ReadAudioChunk(f, pos);
    if (total + c.frames >= s) {
      LoadAudioChunk(f, c, name);
      f.audioTaken = (s - total) * f.sound.nBlockAlign;
      f.audioSeekFrames = total + c.frames;
      return;
    }
    total += c.frames;
    pos = c.next;
  }
  f.audioSeekFrames = total;
}

bool DescribablePCM(const WAVEFORMATEX& w) {
  return w.wFormatTag == platform::WAVE_FORMAT_PCM && (w.nChannels == 1 || w.nChannels == 2) &&
         (w.wBitsPerSample == 8 || w.wBitsPerSample == 16) && w.nSamplesPerSec > 0 && w.nSamplesPerSec <= 0x7FFFFFFF;
}

}  // namespace

void HAVSndSave(QHAVFile& f, const Qsnd& snd) {
  Frame("FF_HAV.HAVSndSave", [&] {
    if (!f.writing || f.fileId <= 0) ErrSet(ERR_MOVIE, MOVIE_WRITE, __LINE__);
    if (!snd.data || snd.frames <= 0) return;
    // the first picture lays out the file's start; sound before it would be overwritten
    if (!f.headerWritten || f.nextFrame == 0) ErrSet(ERR_MOVIE, MOVIE_WRITE, __LINE__);
    QHAVHeader& h = f.header;
    const bool first = h.sndFirst == 0;
    WAVEFORMATEX fmt = first ? snd.format : f.sound;
    if (first) {
      // the header holds only 8/16-bit mono/stereo PCM
      if (!DescribablePCM(fmt)) ErrSet(ERR_MOVIE, MOVIE_WRITE, __LINE__);
      fmt.cbSize = 0;
      WaveFormatComplete(fmt);
    }
    const Qsnd* src = &snd;
    Qsnd temp;
    ErrSetCleanup([&temp] { SndFree(temp); });
    if (!first && WaveFormatCompare(snd.format, f.sound) != 0) {
      SndConvert(snd, temp, f.sound);
      src = &temp;
    }
    const int64_t bytes = int64_t(src->frames) * fmt.nBlockAlign;
    if (bytes > src->allocated) ErrSet(ERR_MOVIE, MOVIE_WRITE, __LINE__);
    const int64_t p = FSize(f.fileId);
    if (p < 0 || p + kChunkHead + bytes > kPosLimit || int64_t(h.sndFrames) + src->frames > 0x7FFFFFFF)
      ErrSet(ERR_MOVIE, MOVIE_WRITE, __LINE__);
    ByteWriter w;
    w.I32(3);
    w.I32(kChunkHead);
    w.I32(0);
    w.I32(src->frames);
    WriteAt(f.fileId, p, w.Data().data(), int64_t(w.Size()));
    FWrite(f.fileId, src->data, bytes);
    if (first) {
      h.sndFirst = int32_t(p);
      f.sound = fmt;
      h.sndRate = int32_t(fmt.nSamplesPerSec);
      h.sndFormat = (fmt.wBitsPerSample == 16 ? 3 : 1) + (fmt.nChannels == 2 ? 4 : 0);
    } else {
      ByteWriter link;
      link.I32(int32_t(p));
      WriteAt(f.fileId, f.audioChunk + 8, link.Data().data(), 4);
    }
    h.sndFrames += src->frames;
    f.audioChunk = p;
    f.audioNextFrame = h.sndFrames;
    SndFree(temp);
  });
}

void HAVSndSeek(QHAVFile& f, int32_t s) {
  Frame("FF_HAV.HAVSndSeek", [&] { SndSeek(f, s, "FF_HAV.HAVSndSeek.hf.AudioBuf"); });
}

void HAVSndLoad(QHAVFile& f, Qsnd& snd, int32_t first, int32_t flags, int32_t count) {
  Frame("FF_HAV.HAVSndLoad", [&] {
    EmptyOnRollBack(snd);
    if (!OpenForReading(f)) ErrSet(ERR_MOVIE, MOVIE_INVALID, __LINE__);
    const bool seq = (flags & HAV_SEQUENTIAL) != 0;
    if (!seq || first != f.audioNextFrame) SndSeek(f, first, "FF_HAV.HAVSndLoad.hf.AudioBuf");
    snd.frames = 0;
    if (f.header.sndFormat == 0 || count <= 0 || (f.audioChunk == 0 && f.audioTaken >= f.audioBytes)) return;
    const int64_t align = f.sound.nBlockAlign;
    // never more than the file could hold
    const int64_t want = std::min<int64_t>(int64_t(count) * align, f.fileSize / align * align);
    if (want <= 0) return;
    _sndalloc_(snd, want, __LINE__, "FF_HAV.HAVSndLoad.sh");
    snd.format = f.sound;
    int64_t copied = 0;
    for (;;) {
      const int64_t take = std::min(f.audioBytes - f.audioTaken, want - copied);
      if (take > 0) {
        std::memcpy(snd.data + copied, f.audioBuf + f.audioTaken, size_t(take));
        copied += take;
        f.audioTaken += take;
      }
      if (copied >= want || f.audioChunk == 0) break;
      const int64_t pos = f.audioChunk;
      AudioChunk c = ReadAudioChunk(f, pos);
      LoadAudioChunk(f, c, "FF_HAV.HAVSndLoad.hf.AudioBuf");
      f.audioSeekFrames += c.frames;
    }
    snd.frames = int32_t(copied / align);
    f.audioNextFrame = int64_t(first) + snd.frames;
  });
}

// ---- file information -----------------------------------------------------

void HAVInfo(const std::string& name, QffInfo& info) {
  Frame("FF_HAV.HAVInfo", [&] {
    QHAVFile f;
    HAVOpen(f, name);
    const QHAVHeader& h = f.header;
    info.fileSize = double(f.fileSize);
    if (h.frames > 0) {
      info.pic.has = info.pic.usable = true;
      info.pic.width = h.width;
      info.pic.height = h.height;
      info.pic.bytesPP = h.bytesPP;
      info.pic.bitsPP = h.bytesPP * 8;
      info.pic.frames = h.frames;
      info.pic.frameRate = h.frameRate;
      info.pic.codec = h.codec == HAV_CODEC_BEST    ? "HAV BEST codec"
                       : h.codec == HAV_CODEC_FAST  ? "HAV FAST codec"
                       : h.codec == HAV_CODEC_BESTP ? "HAV BEST-P codec"
                                                    : "N/A";
    }
    if (h.sndFormat != 0) {
      info.snd.has = info.snd.usable = true;
      info.snd.fileFormat = info.snd.pcmFormat = f.sound;
      info.snd.codec = "PCM, uncompressed";
      info.snd.frames = h.sndFrames;
    }
    HAVClose(f);
  });
}

}  // namespace ts

#endif  // HAV_CODECS_ONLY
