// What the HAV picture codecs share: the count limits, the bit reader and the
// token helpers of both coders and decoders. Only FF_HAVCodec.cpp and
// FF_HAVBest.cpp include it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/FF_HAV.h"

namespace ts::hav {

constexpr int kMaxCount = 767;   // longest count code
constexpr int kMaxSkip = 49089;  // 63 - 62 + 64 * 767

// 95 % of n, rounded to nearest with a half rounding down.
inline size_t Limit95(size_t n) { return (n * 95 + 49) / 100; }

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

inline bool ValidShape(int width, int rows, int bpp) { return width > 0 && rows > 0 && bpp >= 1 && bpp <= 3; }

// The bytes of a row (R) and of the picture (N) of a valid shape; false for any other.
inline bool ShapeBytes(int width, int rows, int bpp, size_t& R, size_t& N) {
  if (!ValidShape(width, rows, bpp)) return false;
  R = size_t(width) * size_t(bpp);
  N = R * size_t(rows);
  return true;
}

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

}  // namespace ts::hav
