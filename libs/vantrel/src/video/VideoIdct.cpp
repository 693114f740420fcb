#include "video/VideoIdct.h"

#include <cstring>

#ifndef __has_feature
#define __has_feature(x) 0
#endif

namespace ts::video {
namespace {

// 2048 * sqrt(2) * cos(k * pi / 16)
constexpr int W1 = 2841;
constexpr int W2 = 2676;
constexpr int W3 = 2408;
constexpr int W5 = 1609;
constexpr int W6 = 1108;
constexpr int W7 = 565;

// (181 * v + 128) >> 8, wrapping around instead of overflowing: only hostile
// coefficients reach the range where the two differ.
inline int Mul181(int v) { return int(uint32_t(181) * uint32_t(v) + 128u) >> 8; }

inline int Clip256(int v) { return v < -256 ? -256 : (v > 255 ? 255 : v); }

inline void Row(int16_t* b) {
  uint64_t lo, hi;
  std::memcpy(&lo, b, 8);
  std::memcpy(&hi, b + 4, 8);
  if ((lo | hi) == 0) return;  // an empty row stays empty
  int x1 = b[4] * 2048, x2 = b[6], x3 = b[2], x4 = b[1], x5 = b[7], x6 = b[5], x7 = b[3];
  if (!(x1 | x2 | x3 | x4 | x5 | x6 | x7)) {
    int16_t v = int16_t(b[0] * 8);
    for (int i = 0; i < 8; ++i) b[i] = v;
    return;
  }
  int x0 = b[0] * 2048 + 128;
  int x8 = W7 * (x4 + x5);
  x4 = x8 + (W1 - W7) * x4;
  x5 = x8 - (W1 + W7) * x5;
  x8 = W3 * (x6 + x7);
  x6 = x8 - (W3 - W5) * x6;
  x7 = x8 - (W3 + W5) * x7;

  x8 = x0 + x1;
  x0 -= x1;
  x1 = W6 * (x3 + x2);
  x2 = x1 - (W2 + W6) * x2;
  x3 = x1 + (W2 - W6) * x3;
  x1 = x4 + x6;
  x4 -= x6;
  x6 = x5 + x7;
  x5 -= x7;

  x7 = x8 + x3;
  x8 -= x3;
  x3 = x0 + x2;
  x0 -= x2;
  x2 = Mul181(x4 + x5);
  x4 = Mul181(x4 - x5);

  b[0] = int16_t((x7 + x1) >> 8);
  b[1] = int16_t((x3 + x2) >> 8);
  b[2] = int16_t((x0 + x4) >> 8);
  b[3] = int16_t((x8 + x6) >> 8);
  b[4] = int16_t((x8 - x6) >> 8);
  b[5] = int16_t((x0 - x4) >> 8);
  b[6] = int16_t((x3 - x2) >> 8);
  b[7] = int16_t((x7 - x1) >> 8);
}

// Chooses the widest vector unit at run time; the arithmetic is the same on every path.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !__has_feature(address_sanitizer)
#define TS_IDCT_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TS_IDCT_CLONES
#endif

// The column pass over all eight columns at once (one lane per column). A
// column holding only its DC value gives the same result as its shortcut.
TS_IDCT_CLONES
void Columns(int16_t* __restrict b) {
  for (int c = 0; c < 8; ++c) {
    int x1 = b[8 * 4 + c] * 256, x2 = b[8 * 6 + c], x3 = b[8 * 2 + c], x4 = b[8 * 1 + c], x5 = b[8 * 7 + c],
        x6 = b[8 * 5 + c], x7 = b[8 * 3 + c];
    int x0 = b[c] * 256 + 8192;
    int x8 = W7 * (x4 + x5) + 4;
    x4 = (x8 + (W1 - W7) * x4) >> 3;
    x5 = (x8 - (W1 + W7) * x5) >> 3;
    x8 = W3 * (x6 + x7) + 4;
    x6 = (x8 - (W3 - W5) * x6) >> 3;
    x7 = (x8 - (W3 + W5) * x7) >> 3;

    x8 = x0 + x1;
    x0 -= x1;
    x1 = W6 * (x3 + x2) + 4;
    x2 = (x1 - (W2 + W6) * x2) >> 3;
    x3 = (x1 + (W2 - W6) * x3) >> 3;
    x1 = x4 + x6;
    x4 -= x6;
    x6 = x5 + x7;
    x5 -= x7;

    x7 = x8 + x3;
    x8 -= x3;
    x3 = x0 + x2;
    x0 -= x2;
    x2 = Mul181(x4 + x5);
    x4 = Mul181(x4 - x5);

    b[8 * 0 + c] = int16_t(Clip256((x7 + x1) >> 14));
    b[8 * 1 + c] = int16_t(Clip256((x3 + x2) >> 14));
    b[8 * 2 + c] = int16_t(Clip256((x0 + x4) >> 14));
    b[8 * 3 + c] = int16_t(Clip256((x8 + x6) >> 14));
    b[8 * 4 + c] = int16_t(Clip256((x8 - x6) >> 14));
    b[8 * 5 + c] = int16_t(Clip256((x0 - x4) >> 14));
    b[8 * 6 + c] = int16_t(Clip256((x3 - x2) >> 14));
    b[8 * 7 + c] = int16_t(Clip256((x7 - x1) >> 14));
  }
}

}  // namespace

void idct_8x8(int16_t* block) {
  uint64_t rest = 0;
  for (int i = 2; i < 16; ++i) {
    uint64_t v;
    std::memcpy(&v, block + 4 * i, 8);
    rest |= v;
  }
  if (rest == 0) {
    // only the first row holds coefficients: every column then holds only its
    // first value, and the column pass makes each column flat
    Row(block);
    int16_t top[8];
    for (int c = 0; c < 8; ++c) top[c] = int16_t(Clip256((block[c] * 256 + 8192) >> 14));
    for (int r = 0; r < 8; ++r) std::memcpy(block + 8 * r, top, sizeof top);
    return;
  }
  idct_8x8_full(block);
}

void idct_8x8_full(int16_t* block) {
  for (int i = 0; i < 8; ++i) Row(block + 8 * i);
  Columns(block);
}

}  // namespace ts::video
