#include "video/VideoIdct.h"

#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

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
constexpr int Mul181(int v) { return int(uint32_t(181) * uint32_t(v) + 128u) >> 8; }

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

// A block holding its first coefficient d and 1 as its last: row 0's result
// is flat at D = int16(8 d), row 7's a fixed pattern p, and column c's sum
// before the last shift is 256 D + 8192 + k, with k fixed by p[c]. Sample
// (r, c) is then (D >> 6) + 1 where 256 (D & 63) > 8191 - k, else D >> 6
// (k = 0 without the last). kDcMark holds 8191 - k in raster order, for
// the last at 0 and at 1.
struct DcMarks {
  alignas(32) int16_t v[2][64];
};
constexpr DcMarks MakeDcMarks() {
  // row 7 = (0, ..., 0, 1) through Row's steps
  int p[8] = {};
  {
    const int x0 = 128, x5 = 1;
    const int x8 = W7 * x5;
    const int x4 = x8, x5b = x8 - (W1 + W7) * x5;
    const int x1 = x4, x4b = x4, x6 = x5b, x5c = x5b;
    const int x2 = Mul181(x4b + x5c), x4c = Mul181(x4b - x5c);
    p[0] = (x0 + x1) >> 8;
    p[1] = (x0 + x2) >> 8;
    p[2] = (x0 + x4c) >> 8;
    p[3] = (x0 + x6) >> 8;
    p[4] = (x0 - x6) >> 8;
    p[5] = (x0 - x4c) >> 8;
    p[6] = (x0 - x2) >> 8;
    p[7] = (x0 - x1) >> 8;
  }
  DcMarks m{};
  for (int c = 0; c < 8; ++c) {
    // the column (0, 0, 0, 0, 0, 0, 0, p[c]) through Columns' steps, without
    // the first coefficient's part
    const int in7 = p[c];
    const int x8 = W7 * in7 + 4;
    const int a = x8 >> 3, b = (x8 - (W1 + W7) * in7) >> 3;  // x4 and x5; x2, x3, x6, x7 are 4 >> 3 = 0
    const int k[8] = {a, Mul181(a + b), Mul181(a - b), b, -b, -Mul181(a - b), -Mul181(a + b), -a};
    for (int r = 0; r < 8; ++r) {
      if (k[r] <= -8192 || k[r] >= 8448) throw "the sample would be more than D >> 6 + 1";
      m.v[0][8 * r + c] = 8191;
      m.v[1][8 * r + c] = int16_t(8191 - k[r]);
    }
  }
  return m;
}
constexpr DcMarks kDcMark = MakeDcMarks();

#if defined(__SSE2__)
// The same transform eight blocks-rows (or columns) at a time in SSE2. Each
// butterfly input pair is one pmaddwd: W7 * (a + b) + (W1 - W7) * a is
// W1 * a + W7 * b exactly, so every 32-bit intermediate equals the scalar
// one; the multiplication by 181 wraps the same way as shifts and adds.

inline void Transpose(__m128i r[8]) {
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}

inline __m128i Pair16(int a, int b) {
  return _mm_set1_epi32(int32_t(uint32_t(uint16_t(a)) | (uint32_t(uint16_t(b)) << 16)));
}

// 181 v = 36 (5 v) + v, wrapping as the scalar product does
inline __m128i Mul181x4(__m128i v) {
  const __m128i v5 = _mm_add_epi32(_mm_slli_epi32(v, 2), v);
  const __m128i s = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(v5, 5), _mm_slli_epi32(v5, 2)), v);
  return _mm_srai_epi32(_mm_add_epi32(s, _mm_set1_epi32(128)), 8);
}

// One pass over four transforms (one per 32-bit lane) whose inputs k are
// the 16-bit pairs p04 = (in0, in4), p17 = (in1, in7), p53 = (in5, in3),
// p26 = (in2, in6). Column: the second pass's scaling, else the first's.
template <bool Column>
inline void Pass4(__m128i p04, __m128i p17, __m128i p53, __m128i p26, __m128i out[8]) {
  constexpr int kS = Column ? 256 : 2048;
  const __m128i dc = _mm_set1_epi32(Column ? 8192 : 128);
  auto stage = [](__m128i v) {
    if constexpr (Column)
      return _mm_srai_epi32(_mm_add_epi32(v, _mm_set1_epi32(4)), 3);
    else
      return v;
  };
  __m128i x8 = _mm_add_epi32(_mm_madd_epi16(p04, Pair16(kS, kS)), dc);
  __m128i x0 = _mm_add_epi32(_mm_madd_epi16(p04, Pair16(kS, -kS)), dc);
  __m128i x4 = stage(_mm_madd_epi16(p17, Pair16(W1, W7)));
  __m128i x5 = stage(_mm_madd_epi16(p17, Pair16(W7, -W1)));
  __m128i x6 = stage(_mm_madd_epi16(p53, Pair16(W5, W3)));
  __m128i x7 = stage(_mm_madd_epi16(p53, Pair16(W3, -W5)));
  __m128i x2 = stage(_mm_madd_epi16(p26, Pair16(W6, -W2)));
  __m128i x3 = stage(_mm_madd_epi16(p26, Pair16(W2, W6)));

  __m128i x1 = _mm_add_epi32(x4, x6);
  x4 = _mm_sub_epi32(x4, x6);
  x6 = _mm_add_epi32(x5, x7);
  x5 = _mm_sub_epi32(x5, x7);

  x7 = _mm_add_epi32(x8, x3);
  x8 = _mm_sub_epi32(x8, x3);
  x3 = _mm_add_epi32(x0, x2);
  x0 = _mm_sub_epi32(x0, x2);
  x2 = Mul181x4(_mm_add_epi32(x4, x5));
  x4 = Mul181x4(_mm_sub_epi32(x4, x5));

  constexpr int kShift = Column ? 14 : 8;
  out[0] = _mm_srai_epi32(_mm_add_epi32(x7, x1), kShift);
  out[1] = _mm_srai_epi32(_mm_add_epi32(x3, x2), kShift);
  out[2] = _mm_srai_epi32(_mm_add_epi32(x0, x4), kShift);
  out[3] = _mm_srai_epi32(_mm_add_epi32(x8, x6), kShift);
  out[4] = _mm_srai_epi32(_mm_sub_epi32(x8, x6), kShift);
  out[5] = _mm_srai_epi32(_mm_sub_epi32(x0, x4), kShift);
  out[6] = _mm_srai_epi32(_mm_sub_epi32(x3, x2), kShift);
  out[7] = _mm_srai_epi32(_mm_sub_epi32(x7, x1), kShift);
}

enum IdctOut { kStore, kPut, kAdd };

// The 4 x 4 transposition of 32-bit lanes: out[k] lane i gets in[i] lane k.
inline void Transpose4(const __m128i in[4], __m128i out[4]) {
  const __m128i ab0 = _mm_unpacklo_epi32(in[0], in[1]), ab1 = _mm_unpackhi_epi32(in[0], in[1]);
  const __m128i cd0 = _mm_unpacklo_epi32(in[2], in[3]), cd1 = _mm_unpackhi_epi32(in[2], in[3]);
  out[0] = _mm_unpacklo_epi64(ab0, cd0);
  out[1] = _mm_unpackhi_epi64(ab0, cd0);
  out[2] = _mm_unpacklo_epi64(ab1, cd1);
  out[3] = _mm_unpackhi_epi64(ab1, cd1);
}

// Eight destination samples as words.
inline __attribute__((always_inline)) __m128i DstWords(const uint8_t* d) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d)), _mm_setzero_si128());
}

// Two rows of eight words, clamped to 0..255, into d0 and d1.
inline __attribute__((always_inline)) void PlaceRows2(__m128i r0, __m128i r1, uint8_t* d0, uint8_t* d1) {
  const __m128i bytes = _mm_packus_epi16(r0, r1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d0), bytes);
  _mm_storeh_pd(reinterpret_cast<double*>(d1), _mm_castsi128_pd(bytes));
}

// The rows go through the first pass in the lane order 0 1 5 2 (one
// register) and 4 7 3 6 (the other), so that each output's two registers
// hold the second pass's pairs (0, 4), (1, 7), (5, 3), (2, 6) lane by lane:
// a mask, a shift and one 4 x 4 transposition per half instead of packing
// and a full transposition. kPut and kAdd write 8 x 8 samples to dst
// (saturating to 0..255: past -256 and 255 the clip changes nothing there)
// and leave the block all zero.
template <IdctOut Out>
inline __attribute__((always_inline)) void IdctSse2Body(int16_t* block, uint8_t* dst, ptrdiff_t stride) {
  static constexpr int kOrder[8] = {0, 1, 5, 2, 4, 7, 3, 6};
  __m128i v[8];
  for (int i = 0; i < 8; ++i) v[i] = _mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * kOrder[i]));
  if constexpr (Out != kStore)
    for (int i = 0; i < 8; ++i) _mm_store_si128(reinterpret_cast<__m128i*>(block + 8 * i), _mm_setzero_si128());
  Transpose(v);  // v[k]: coefficient k of the rows in that order
  __m128i lo[8], hi[8];
  Pass4<false>(_mm_unpacklo_epi16(v[0], v[4]), _mm_unpacklo_epi16(v[1], v[7]), _mm_unpacklo_epi16(v[5], v[3]),
               _mm_unpacklo_epi16(v[2], v[6]), lo);
  Pass4<false>(_mm_unpackhi_epi16(v[0], v[4]), _mm_unpackhi_epi16(v[1], v[7]), _mm_unpackhi_epi16(v[5], v[3]),
               _mm_unpackhi_epi16(v[2], v[6]), hi);
  // column c's pairs, the low 16 bits of each result as the scalar store keeps
  __m128i f[8];
  const __m128i low = _mm_set1_epi32(0xFFFF);
  for (int c = 0; c < 8; ++c) f[c] = _mm_or_si128(_mm_and_si128(lo[c], low), _mm_slli_epi32(hi[c], 16));
  __m128i p[4];
  Transpose4(f, p);  // lane c: column c of 0..3
  Pass4<true>(p[0], p[1], p[2], p[3], lo);
  Transpose4(f + 4, p);  // columns 4..7
  Pass4<true>(p[0], p[1], p[2], p[3], hi);
  for (int k = 0; k < 8; k += 2) {
    // rows k and k + 1, saturated to 16 bits
    __m128i r0 = _mm_packs_epi32(lo[k], hi[k]), r1 = _mm_packs_epi32(lo[k + 1], hi[k + 1]);
    if constexpr (Out == kStore) {
      const __m128i a = _mm_set1_epi16(-256), b = _mm_set1_epi16(255);
      _mm_store_si128(reinterpret_cast<__m128i*>(block + 8 * k), _mm_min_epi16(_mm_max_epi16(r0, a), b));
      _mm_store_si128(reinterpret_cast<__m128i*>(block + 8 * k + 8), _mm_min_epi16(_mm_max_epi16(r1, a), b));
    } else {
      uint8_t* d0 = dst + k * stride;
      if constexpr (Out == kPut) {
        const __m128i offset = _mm_set1_epi16(128);
        PlaceRows2(_mm_adds_epi16(r0, offset), _mm_adds_epi16(r1, offset), d0, d0 + stride);
      } else {
        PlaceRows2(_mm_adds_epi16(r0, DstWords(d0)), _mm_adds_epi16(r1, DstWords(d0 + stride)), d0, d0 + stride);
      }
    }
  }
}

template <IdctOut Out>
void IdctSse2T(int16_t* block, uint8_t* dst, ptrdiff_t stride) {
  IdctSse2Body<Out>(block, dst, stride);
}

void IdctSse2(int16_t* block) { IdctSse2T<kStore>(block, nullptr, 0); }

#if defined(__x86_64__)
// The same in the three-operand encoding of AVX processors without AVX2:
// no copies of registers before each operation.
template <IdctOut Out>
__attribute__((target("avx"))) void IdctAvxT(int16_t* block, uint8_t* dst, ptrdiff_t stride) {
  IdctSse2Body<Out>(block, dst, stride);
}
#endif

// The transform of a block with its first coefficient alone or with 1 as
// its last, placed (the block left all zero): eight samples a row, each the
// flat part plus one where 256 (D & 63) passes its row's marks.
template <bool Add>
inline __attribute__((always_inline)) void DcSse2Body(int16_t* block, uint8_t* dst, ptrdiff_t stride) {
  // D = int16(8 d) in each lane, D >> 6 and 256 (D & 63) = (d & 7) << 11
  const __m128i first = _mm_set1_epi16(block[0]);
  __m128i high = _mm_srai_epi16(_mm_slli_epi16(first, 3), 6);
  if constexpr (!Add) high = _mm_add_epi16(high, _mm_set1_epi16(128));
  const __m128i low = _mm_srli_epi16(_mm_slli_epi16(first, 13), 2);
  const __m128i* mark = reinterpret_cast<const __m128i*>(kDcMark.v[block[63] & 1]);
  block[0] = 0;
  block[63] = 0;
  for (int k = 0; k < 8; k += 2) {
    uint8_t* d0 = dst + k * stride;
    uint8_t* d1 = d0 + stride;
    __m128i r0 = high, r1 = high;
    if constexpr (Add) {
      r0 = _mm_add_epi16(r0, DstWords(d0));
      r1 = _mm_add_epi16(r1, DstWords(d1));
    }
    // the mask is -1 where the sample gets its one
    r0 = _mm_sub_epi16(r0, _mm_cmpgt_epi16(low, _mm_load_si128(mark + k)));
    r1 = _mm_sub_epi16(r1, _mm_cmpgt_epi16(low, _mm_load_si128(mark + k + 1)));
    PlaceRows2(r0, r1, d0, d1);
  }
}

template <bool Add>
void DcSse2T(int16_t* block, uint8_t* dst, ptrdiff_t stride) {
  DcSse2Body<Add>(block, dst, stride);
}

#if defined(__x86_64__)
template <bool Add>
__attribute__((target("avx"))) void DcAvxT(int16_t* block, uint8_t* dst, ptrdiff_t stride) {
  DcSse2Body<Add>(block, dst, stride);
}
#endif

#if defined(__x86_64__)
// The same passes with all eight transforms of a pass in one register of
// eight 32-bit lanes.
#define TS_AVX2 __attribute__((target("avx2")))

TS_AVX2 inline __m256i Pair16x8(int a, int b) {
  return _mm256_set1_epi32(int32_t(uint32_t(uint16_t(a)) | (uint32_t(uint16_t(b)) << 16)));
}

// the product's low 32 bits wrap as the scalar one does
TS_AVX2 inline __m256i Mul181x8(__m256i v) {
  return _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(v, _mm256_set1_epi32(181)), _mm256_set1_epi32(128)), 8);
}

template <bool Column>
TS_AVX2 inline __m256i Stage8(__m256i v) {
  if constexpr (Column)
    return _mm256_srai_epi32(_mm256_add_epi32(v, _mm256_set1_epi32(4)), 3);
  else
    return v;
}

// One pass over eight transforms, one per 32-bit lane, from the input pairs
// p04 = (in0, in4), p17 = (in1, in7), p53 = (in5, in3), p26 = (in2, in6) to
// the outputs before their store (the low 16 bits after the first pass, the
// clip after the second).
template <bool Column>
TS_AVX2 inline void Pass8x8(__m256i p04, __m256i p17, __m256i p53, __m256i p26, __m256i out[8]) {
  constexpr int kS = Column ? 256 : 2048;
  const __m256i dc = _mm256_set1_epi32(Column ? 8192 : 128);
  __m256i x8 = _mm256_add_epi32(_mm256_madd_epi16(p04, Pair16x8(kS, kS)), dc);
  __m256i x0 = _mm256_add_epi32(_mm256_madd_epi16(p04, Pair16x8(kS, -kS)), dc);
  __m256i x4 = Stage8<Column>(_mm256_madd_epi16(p17, Pair16x8(W1, W7)));
  __m256i x5 = Stage8<Column>(_mm256_madd_epi16(p17, Pair16x8(W7, -W1)));
  __m256i x6 = Stage8<Column>(_mm256_madd_epi16(p53, Pair16x8(W5, W3)));
  __m256i x7 = Stage8<Column>(_mm256_madd_epi16(p53, Pair16x8(W3, -W5)));
  __m256i x2 = Stage8<Column>(_mm256_madd_epi16(p26, Pair16x8(W6, -W2)));
  __m256i x3 = Stage8<Column>(_mm256_madd_epi16(p26, Pair16x8(W2, W6)));

  __m256i x1 = _mm256_add_epi32(x4, x6);
  x4 = _mm256_sub_epi32(x4, x6);
  x6 = _mm256_add_epi32(x5, x7);
  x5 = _mm256_sub_epi32(x5, x7);

  x7 = _mm256_add_epi32(x8, x3);
  x8 = _mm256_sub_epi32(x8, x3);
  x3 = _mm256_add_epi32(x0, x2);
  x0 = _mm256_sub_epi32(x0, x2);
  x2 = Mul181x8(_mm256_add_epi32(x4, x5));
  x4 = Mul181x8(_mm256_sub_epi32(x4, x5));

  constexpr int kShift = Column ? 14 : 8;
  out[0] = _mm256_srai_epi32(_mm256_add_epi32(x7, x1), kShift);
  out[1] = _mm256_srai_epi32(_mm256_add_epi32(x3, x2), kShift);
  out[2] = _mm256_srai_epi32(_mm256_add_epi32(x0, x4), kShift);
  out[3] = _mm256_srai_epi32(_mm256_add_epi32(x8, x6), kShift);
  out[4] = _mm256_srai_epi32(_mm256_sub_epi32(x8, x6), kShift);
  out[5] = _mm256_srai_epi32(_mm256_sub_epi32(x0, x4), kShift);
  out[6] = _mm256_srai_epi32(_mm256_sub_epi32(x3, x2), kShift);
  out[7] = _mm256_srai_epi32(_mm256_sub_epi32(x7, x1), kShift);
}

// The 4 x 4 transposition of 32-bit lanes in each half: out[k] lane i gets
// in[i] lane k.
TS_AVX2 inline void Transpose4(__m256i a, __m256i b, __m256i c, __m256i d, __m256i out[4]) {
  const __m256i ab0 = _mm256_unpacklo_epi32(a, b), ab1 = _mm256_unpackhi_epi32(a, b);
  const __m256i cd0 = _mm256_unpacklo_epi32(c, d), cd1 = _mm256_unpackhi_epi32(c, d);
  out[0] = _mm256_unpacklo_epi64(ab0, cd0);
  out[1] = _mm256_unpackhi_epi64(ab0, cd0);
  out[2] = _mm256_unpacklo_epi64(ab1, cd1);
  out[3] = _mm256_unpackhi_epi64(ab1, cd1);
}

// The rows go through the first pass in the lane order 0 1 5 2 | 4 7 3 6, so
// that the halves of each output hold the second pass's pairs (0, 4), (1, 7),
// (5, 3), (2, 6): a blend and one transposition instead of two full ones.
// kPut and kAdd write 8 x 8 samples to dst (saturating to 0..255: past -256
// and 255 the clip changes nothing there) and leave the block all zero.
// rows a and b of the block side by side
TS_AVX2 inline __m256i Rows(const int16_t* block, int a, int b) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * a))),
      _mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * b)), 1);
}

template <IdctOut Out>
TS_AVX2 void IdctAvx2T(int16_t* block, uint8_t* dst, ptrdiff_t stride) {
  // each row's coefficients to the pairs (0, 4), (1, 7), (5, 3), (2, 6)
  const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 14, 15, 10, 11, 6, 7, 4, 5, 12, 13, 0, 1, 8, 9, 2, 3, 14, 15,
                                         10, 11, 6, 7, 4, 5, 12, 13);
  __m256i p[4], out[8];
  Transpose4(_mm256_shuffle_epi8(Rows(block, 0, 4), order), _mm256_shuffle_epi8(Rows(block, 1, 7), order),
             _mm256_shuffle_epi8(Rows(block, 5, 3), order), _mm256_shuffle_epi8(Rows(block, 2, 6), order), p);
  if constexpr (Out != kStore) {
    const __m256i zero = _mm256_setzero_si256();
    for (int k = 0; k < 4; ++k) _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 16 * k), zero);
  }
  Pass8x8<false>(p[0], p[1], p[2], p[3], out);
  // columns c and c + 4 side by side, rows paired in 16 bits (the low bits,
  // as the scalar store keeps)
  __m256i f[4];
  for (int c = 0; c < 4; ++c) {
    const __m256i lo = _mm256_permute2x128_si256(out[c], out[c + 4], 0x20);
    const __m256i hi = _mm256_permute2x128_si256(out[c], out[c + 4], 0x31);
    f[c] = _mm256_blend_epi16(lo, _mm256_slli_epi32(hi, 16), 0xAA);
  }
  Transpose4(f[0], f[1], f[2], f[3], p);       // lane c: column c
  Pass8x8<true>(p[0], p[1], p[2], p[3], out);  // out[k]: row k
  for (int k = 0; k < 8; k += 2) {
    // rows k and k + 1, saturated to 16 bits
    __m256i v = _mm256_permute4x64_epi64(_mm256_packs_epi32(out[k], out[k + 1]), 0xD8);
    if constexpr (Out == kStore) {
      v = _mm256_min_epi16(_mm256_max_epi16(v, _mm256_set1_epi16(-256)), _mm256_set1_epi16(255));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + 8 * k), v);
    } else {
      out[k >> 1] = v;
    }
  }
  if constexpr (Out != kStore) {
    for (int k = 0; k < 8; k += 4) {
      __m256i s[2];
      for (int j = 0; j < 2; ++j) {
        uint8_t* d = dst + (k + 2 * j) * stride;
        __m256i base;
        if constexpr (Out == kPut) {
          base = _mm256_set1_epi16(128);
        } else {
          const __m128i two =
              _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d))),
                                            reinterpret_cast<const double*>(d + stride)));
          base = _mm256_cvtepu8_epi16(two);
        }
        s[j] = _mm256_adds_epi16(out[(k >> 1) + j], base);
      }
      // lane 0: rows k, k + 2; lane 1: rows k + 1, k + 3
      const __m256i b = _mm256_packus_epi16(s[0], s[1]);
      const __m128i lo = _mm256_castsi256_si128(b), hi = _mm256_extracti128_si256(b, 1);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + k * stride), lo);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (k + 1) * stride), hi);
      _mm_storeh_pd(reinterpret_cast<double*>(dst + (k + 2) * stride), _mm_castsi128_pd(lo));
      _mm_storeh_pd(reinterpret_cast<double*>(dst + (k + 3) * stride), _mm_castsi128_pd(hi));
    }
  }
}

TS_AVX2 void IdctAvx2(int16_t* block) { IdctAvx2T<kStore>(block, nullptr, 0); }

// DcSse2Body two rows a register.
template <bool Add>
TS_AVX2 void DcAvx2T(int16_t* block, uint8_t* dst, ptrdiff_t stride) {
  const __m256i first = _mm256_set1_epi16(block[0]);
  __m256i high = _mm256_srai_epi16(_mm256_slli_epi16(first, 3), 6);
  if constexpr (!Add) high = _mm256_add_epi16(high, _mm256_set1_epi16(128));
  const __m256i low = _mm256_srli_epi16(_mm256_slli_epi16(first, 13), 2);
  const __m256i* mark = reinterpret_cast<const __m256i*>(kDcMark.v[block[63] & 1]);
  block[0] = 0;
  block[63] = 0;
  for (int k = 0; k < 8; k += 4) {
    __m256i s[2];
    for (int j = 0; j < 2; ++j) {
      __m256i v = high;
      if constexpr (Add) {
        const uint8_t* r = dst + (k + 2 * j) * stride;
        const __m128i two =
            _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r))),
                                          reinterpret_cast<const double*>(r + stride)));
        v = _mm256_add_epi16(v, _mm256_cvtepu8_epi16(two));
      }
      s[j] = _mm256_sub_epi16(v, _mm256_cmpgt_epi16(low, _mm256_load_si256(mark + (k >> 1) + j)));
    }
    // lane 0: rows k, k + 2; lane 1: rows k + 1, k + 3
    const __m256i b = _mm256_packus_epi16(s[0], s[1]);
    const __m128i lo = _mm256_castsi256_si128(b), hi = _mm256_extracti128_si256(b, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + k * stride), lo);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (k + 1) * stride), hi);
    _mm_storeh_pd(reinterpret_cast<double*>(dst + (k + 2) * stride), _mm_castsi128_pd(lo));
    _mm_storeh_pd(reinterpret_cast<double*>(dst + (k + 3) * stride), _mm_castsi128_pd(hi));
  }
}

// Set when the library loads (before that, the paths without AVX2 serve,
// which give the same values), so asking costs no guard.
const bool gAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
const bool gAvx = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx") != 0;
}();

inline bool HasAvx2() { return gAvx2; }
#endif
#endif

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

namespace {

// The reference for the fused transforms: the result added to (or put with
// the offset 128 into) the samples, saturated to 0..255, the block cleared.
template <bool Add>
__attribute__((noinline)) void Place(int16_t* block, uint8_t* dst, ptrdiff_t stride) {
  for (int r = 0; r < 8; ++r) {
    uint8_t* row = dst + r * stride;
    for (int c = 0; c < 8; ++c) {
      const int v = block[8 * r + c] + (Add ? row[c] : 128);
      row[c] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
  std::memset(block, 0, 64 * sizeof(int16_t));
}

// the path without the fused vector transform, out of the callers' way
template <bool Add, bool Avx = false>
__attribute__((noinline)) void IdctPlace(int16_t* block, uint8_t* dst, ptrdiff_t stride) {
#if defined(__SSE2__)
  const __m128i* rows = reinterpret_cast<const __m128i*>(block);
  __m128i rest = rows[1];
  for (int r = 2; r < 8; ++r) rest = _mm_or_si128(rest, rows[r]);
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(rest, _mm_setzero_si128())) == 0xFFFF) {
    // coefficients in the first row only (many blocks in MPEG-1): every
    // column of the transform is flat at Clip256((v * 256 + 8192) >> 14) =
    // Clip256((v + 32) >> 6) of its row result v (saturating at 16 bits
    // changes nothing the clip keeps)
    Row(block);
    __m128i v = _mm_srai_epi16(_mm_adds_epi16(_mm_load_si128(rows), _mm_set1_epi16(32)), 6);
    v = _mm_min_epi16(_mm_max_epi16(v, _mm_set1_epi16(-256)), _mm_set1_epi16(255));
    _mm_store_si128(reinterpret_cast<__m128i*>(block), _mm_setzero_si128());
    const __m128i zero = _mm_setzero_si128();
    const __m128i put = _mm_packus_epi16(_mm_adds_epi16(v, _mm_set1_epi16(128)), zero);
    for (int r = 0; r < 8; ++r) {
      uint8_t* row = dst + r * stride;
      if constexpr (Add) {
        const __m128i x = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)), zero);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row), _mm_packus_epi16(_mm_adds_epi16(x, v), zero));
      } else {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(row), put);
      }
    }
    return;
  }
#if defined(__x86_64__)
  if constexpr (Avx) {
    IdctAvxT<Add ? kAdd : kPut>(block, dst, stride);
    return;
  }
#endif
  IdctSse2T<Add ? kAdd : kPut>(block, dst, stride);
#else
  idct_8x8(block);
  Place<Add>(block, dst, stride);
#endif
}

// The transform of a block placed into the picture, through the widest unit
// the processor has; Add adds to the samples there, else puts.
template <bool Add>
inline void TransformPlace(int16_t* block, uint8_t* dst, ptrdiff_t stride) {
#if defined(__SSE2__) && defined(__x86_64__)
  if (HasAvx2()) {
    IdctAvx2T<Add ? kAdd : kPut>(block, dst, stride);
    return;
  }
  if (gAvx)
    IdctPlace<Add, true>(block, dst, stride);
  else
    IdctPlace<Add>(block, dst, stride);
#else
  IdctPlace<Add>(block, dst, stride);
#endif
}

// The same for a block whose only coefficients are the first and the mismatch mark.
template <bool Add>
inline void DcPlace(int16_t* block, uint8_t* dst, ptrdiff_t stride) {
#if defined(__SSE2__) && defined(__x86_64__)
  if (HasAvx2()) {
    DcAvx2T<Add>(block, dst, stride);
    return;
  }
  if (gAvx)
    DcAvxT<Add>(block, dst, stride);
  else
    DcSse2T<Add>(block, dst, stride);
#elif defined(__SSE2__)
  DcSse2T<Add>(block, dst, stride);
#else
  TransformPlace<Add>(block, dst, stride);
#endif
}

}  // namespace

void idct_add_8x8(int16_t* block, uint8_t* dst, ptrdiff_t stride) { TransformPlace<true>(block, dst, stride); }
void idct_put_8x8(int16_t* block, uint8_t* dst, ptrdiff_t stride) { TransformPlace<false>(block, dst, stride); }
void idct_add_8x8_dc(int16_t* block, uint8_t* dst, ptrdiff_t stride) { DcPlace<true>(block, dst, stride); }
void idct_put_8x8_dc(int16_t* block, uint8_t* dst, ptrdiff_t stride) { DcPlace<false>(block, dst, stride); }

void idct_add_8x8_scalar(int16_t* block, uint8_t* dst, ptrdiff_t stride) {
  idct_8x8_scalar(block);
  Place<true>(block, dst, stride);
}

void idct_put_8x8_scalar(int16_t* block, uint8_t* dst, ptrdiff_t stride) {
  idct_8x8_scalar(block);
  Place<false>(block, dst, stride);
}

void idct_8x8_full(int16_t* block) {
#if defined(__SSE2__)
  if ((reinterpret_cast<uintptr_t>(block) & 15) == 0) {
#if defined(__x86_64__)
    if (HasAvx2()) {
      IdctAvx2(block);
      return;
    }
#endif
    IdctSse2(block);
    return;
  }
#endif
  idct_8x8_scalar(block);
}

void idct_8x8_scalar(int16_t* block) {
  for (int i = 0; i < 8; ++i) Row(block + 8 * i);
  Columns(block);
}

const std::vector<void (*)(int16_t*)>& idct_8x8_vector_paths() {
  static const std::vector<void (*)(int16_t*)> paths = [] {
    std::vector<void (*)(int16_t*)> p;
#if defined(__SSE2__)
    p.push_back(IdctSse2);
#if defined(__x86_64__)
    if (HasAvx2()) p.push_back(IdctAvx2);
#endif
#endif
    return p;
  }();
  return paths;
}

const std::vector<IdctPlacePath>& idct_place_paths() {
  static const std::vector<IdctPlacePath> paths = [] {
    std::vector<IdctPlacePath> p;
#if defined(__SSE2__)
    p.push_back({IdctPlace<true>, IdctPlace<false>, DcSse2T<true>, DcSse2T<false>});
#if defined(__x86_64__)
    if (gAvx) p.push_back({IdctPlace<true, true>, IdctPlace<false, true>, DcAvxT<true>, DcAvxT<false>});
#endif
#if defined(__x86_64__)
    if (HasAvx2()) p.push_back({IdctAvx2T<kAdd>, IdctAvx2T<kPut>, DcAvx2T<true>, DcAvx2T<false>});
#endif
#endif
    return p;
  }();
  return paths;
}

bool idct_8x8_vector() {
#if defined(__SSE2__)
  return true;
#else
  return false;
#endif
}

}  // namespace ts::video
