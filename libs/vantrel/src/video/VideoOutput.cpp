#include "video/VideoOutput.h"

#include "video/VideoOutputTaps.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#ifndef __has_feature
#define __has_feature(x) 0
#endif

namespace ts::video {
namespace {

uint8_t gClip[1024];
std::once_flag gClipOnce;

const int32_t kMatrix[8][4] = {
    {117504, 138453, 13954, 34903},  // 0
    {117504, 138453, 13954, 34903},  // 1 BT.709
    {104597, 132201, 25675, 53279},  // 2
    {104597, 132201, 25675, 53279},  // 3
    {104448, 132798, 24759, 53109},  // 4 FCC
    {104597, 132201, 25675, 53279},  // 5 BT.470-2 B, G
    {104597, 132201, 25675, 53279},  // 6 SMPTE 170M
    {117579, 136230, 16907, 35559},  // 7 SMPTE 240M
};

}  // namespace

void clip_init() {
  std::call_once(gClipOnce, [] {
    for (int i = -384; i < 640; ++i) gClip[i + 384] = uint8_t(std::clamp(i, 0, 255));
  });
}

const uint8_t* Clip() {
  clip_init();
  return gClip + 384;
}

const int32_t* MatrixRow(int mc) {
  if (mc < 0 || mc > 7) mc = 1;
  return kMatrix[mc];
}

void BuildColourTables(MPEGVideoState& s) {
  const int32_t* row = MatrixRow(s.matrixCoefficients);
  const int32_t crv = row[0], cbu = row[1], cgu = row[2], cgv = row[3];
  for (int i = 0; i < 256; ++i) {
    s.colourTab[0][i] = int32_t(std::nearbyint((i - 16) * 76309.04109589041));
    int d = i - 128;
    s.colourTab[1][i] = cbu * d + 32768;  // Cb -> blue
    s.colourTab[2][i] = cgu * d;          // Cb -> green
    s.colourTab[3][i] = cgv * d;          // Cr -> green
    s.colourTab[4][i] = crv * d + 32768;  // Cr -> red
  }
  s.tablesBuilt = true;
  s.tableMatrix = s.matrixCoefficients;
}

namespace {

// out[x] = clip((sum of c[i] * rows[i][x] + 128) >> 8) over six rows.
// Chooses the widest vector unit at run time; the arithmetic is the same on every path.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !__has_feature(address_sanitizer)
#define TS_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TS_VECTOR_CLONES
#endif

inline uint8_t Clamp255(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

TS_VECTOR_CLONES
void FilterRowScalar(const uint8_t* const rows[6], const int c[6], int w, uint8_t* out) {
  const uint8_t *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3], *r4 = rows[4], *r5 = rows[5];
  const int c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3], c4 = c[4], c5 = c[5];
  for (int x = 0; x < w; ++x) {
    int v = c0 * r0[x] + c1 * r1[x] + c2 * r2[x] + c3 * r3[x] + c4 * r4[x] + c5 * r5[x];
    out[x] = Clamp255((v + 128) >> 8);
  }
}

}  // namespace

void VerticalRow(const uint8_t* src, int w, int h, int r, bool progressive, uint8_t* out, FilterFn FilterRow) {
  auto row = [&](int j) { return src + ptrdiff_t(std::clamp(j, 0, h - 1)) * w; };
  const uint8_t* rows[6];
  if (progressive) {
    const int j = r >> 1, step = (r & 1) ? -1 : 1;
    if (j >= 3 && j + 3 < h) {
      // inside the plane: rows j - 3 .. j + 2, or j + 3 .. j - 2 for odd r
      const uint8_t* at = src + ptrdiff_t(j - 3 * step) * w;
      for (int i = 0; i < 6; ++i) rows[i] = at + ptrdiff_t(i * step) * w;
    } else {
      for (int i = 0; i < 6; ++i) rows[i] = row(j + (i - 3) * step);
    }
    FilterRow(rows, kTapsFrame, w, out);
    return;
  }
  auto lo = [](int j, int l) { return j < l ? l : j; };
  auto hi = [](int j, int m) { return j > m ? m : j; };
  switch (r & 3) {
    case 0: {  // out[2j], j = r / 2
      int j = r >> 1;
      const int at[6] = {lo(j - 6, 0), lo(j - 4, 0), lo(j - 2, 0), j, hi(j + 2, h - 2), hi(j + 4, h - 2)};
      for (int i = 0; i < 6; ++i) rows[i] = row(at[i]);
      FilterRow(rows, kTapsNear, w, out);
      break;
    }
    case 2: {  // out[2j + 2]
      int j = (r - 2) >> 1;
      const int at[6] = {lo(j - 4, 0), lo(j - 2, 0), j, hi(j + 2, h - 2), hi(j + 4, h - 2), hi(j + 6, h - 2)};
      for (int i = 0; i < 6; ++i) rows[i] = row(at[i]);
      FilterRow(rows, kTapsFar, w, out);
      break;
    }
    case 1: {  // out[2j + 1]
      int j = (r - 1) >> 1;
      const int at[6] = {hi(j + 5, h - 1), hi(j + 3, h - 1), hi(j + 1, h - 1),
                         lo(j - 1, 1),     lo(j - 3, 1),     lo(j - 5, 1)};
      for (int i = 0; i < 6; ++i) rows[i] = row(at[i]);
      FilterRow(rows, kTapsFar, w, out);
      break;
    }
    default: {  // out[2j + 3]
      int j = (r - 3) >> 1;
      const int at[6] = {hi(j + 7, h - 1), hi(j + 5, h - 1), hi(j + 3, h - 1),
                         hi(j + 1, h - 1), lo(j - 1, 1),     lo(j - 3, 1)};
      for (int i = 0; i < 6; ++i) rows[i] = row(at[i]);
      FilterRow(rows, kTapsNear, w, out);
      break;
    }
  }
}

void VerticalRowPair(const uint8_t* src, int w, int h, int r, bool progressive, uint8_t* out0, uint8_t* out1,
                     PairFilterFn FilterPair) {
  auto row = [&](int j) { return src + ptrdiff_t(std::clamp(j, 0, h - 1)) * w; };
  const uint8_t* s[7];
  if (progressive) {
    // rows 2j and 2j + 1 over j - 3 .. j + 2 and j + 3 .. j - 2
    const int j = r >> 1;
    for (int i = 0; i < 7; ++i) s[i] = row(j - 3 + i);
    FilterPair(s, kPairPlans[0], w, out0, out1);
    return;
  }
  // the rows VerticalRow takes for r and r + 2, seven in all
  auto lo = [](int j, int l) { return j < l ? l : j; };
  auto hi = [](int j, int m) { return j > m ? m : j; };
  const int j = r >> 1;
  if ((r & 3) == 0) {  // out[2j] nearer, out[2j + 2] farther
    const int at[7] = {lo(j - 6, 0),     lo(j - 4, 0),     lo(j - 2, 0),    j,
                       hi(j + 2, h - 2), hi(j + 4, h - 2), hi(j + 6, h - 2)};
    for (int i = 0; i < 7; ++i) s[i] = row(at[i]);
    FilterPair(s, kPairPlans[1], w, out0, out1);
  } else {  // out[2j + 1] farther, out[2j + 3] nearer
    const int at[7] = {hi(j + 7, h - 1), hi(j + 5, h - 1), hi(j + 3, h - 1), hi(j + 1, h - 1),
                       lo(j - 1, 1),     lo(j - 3, 1),     lo(j - 5, 1)};
    for (int i = 0; i < 7; ++i) s[i] = row(at[i]);
    FilterPair(s, kPairPlans[1], w, out1, out0);
  }
}

// Outputs 2 * begin .. 2 * end - 1 of the horizontal 4:2:2 -> 4:4:4 filter
// over a row of w input samples.
TS_VECTOR_CLONES
void HorizontalRange(const uint8_t* s, int w, uint8_t* d, bool mpeg2, int begin, int end) {
  auto S = [&](int i) { return int(s[i < 0 ? 0 : (i >= w ? w - 1 : i)]); };
  // samples whose taps stay inside the row take the fast path
  const int lo = 3, hi = w - 3;
  if (mpeg2) {
    auto one = [&](int i) {
      d[2 * i] = s[i];
      int v = 21 * (S(i - 2) + S(i + 3)) - 52 * (S(i - 1) + S(i + 2)) + 159 * (S(i) + S(i + 1));
      d[2 * i + 1] = Clamp255((v + 128) >> 8);
    };
    int i = begin;
    for (; i < std::min(lo, end); ++i) one(i);
    for (; i < std::min(hi, end); ++i) {
      d[2 * i] = s[i];
      int v = 21 * (s[i - 2] + s[i + 3]) - 52 * (s[i - 1] + s[i + 2]) + 159 * (s[i] + s[i + 1]);
      d[2 * i + 1] = Clamp255((v + 128) >> 8);
    }
    for (; i < end; ++i) one(i);
  } else {
    auto one = [&](int i) {
      int a = 5 * S(i - 3) - 21 * S(i - 2) + 70 * S(i - 1) + 228 * S(i) - 37 * S(i + 1) + 11 * S(i + 2);
      int b = 5 * S(i + 3) - 21 * S(i + 2) + 70 * S(i + 1) + 228 * S(i) - 37 * S(i - 1) + 11 * S(i - 2);
      d[2 * i] = Clamp255((a + 128) >> 8);
      d[2 * i + 1] = Clamp255((b + 128) >> 8);
    };
    int i = begin;
    for (; i < std::min(lo, end); ++i) one(i);
    for (; i < std::min(hi, end); ++i) {
      int a = 5 * s[i - 3] - 21 * s[i - 2] + 70 * s[i - 1] + 228 * s[i] - 37 * s[i + 1] + 11 * s[i + 2];
      int b = 5 * s[i + 3] - 21 * s[i + 2] + 70 * s[i + 1] + 228 * s[i] - 37 * s[i - 1] + 11 * s[i - 2];
      d[2 * i] = Clamp255((a + 128) >> 8);
      d[2 * i + 1] = Clamp255((b + 128) >> 8);
    }
    for (; i < end; ++i) one(i);
  }
}

namespace {

void HorizontalRowScalar(const uint8_t* s, int w, uint8_t* d, bool mpeg2) { HorizontalRange(s, w, d, mpeg2, 0, w); }

TS_VECTOR_CLONES
void ConvertRowScalar(const uint8_t* __restrict py, const uint8_t* __restrict pb, const uint8_t* __restrict pr, int w,
                      int crv, int cbu, int cgu, int cgv, uint8_t* __restrict tmp, uint8_t* __restrict d) {
  uint8_t* __restrict ob = tmp;
  uint8_t* __restrict og = tmp + w;
  uint8_t* __restrict orr = tmp + 2 * w;
  for (int x = 0; x < w; ++x) {
    const int y = LumaTerm(py[x]), b = pb[x] - 128, c = pr[x] - 128;
    ob[x] = Clamp255((y + cbu * b + 32768) >> 16);
    og[x] = Clamp255((y - cgu * b - cgv * c + 32768) >> 16);
    orr[x] = Clamp255((y + crv * c + 32768) >> 16);
  }
  for (int x = 0; x < w; ++x) {
    d[3 * x] = ob[x];
    d[3 * x + 1] = og[x];
    d[3 * x + 2] = orr[x];
  }
}

// The reference of the fused row: both filters into rows, then the conversion.
void UpConvertRowScalar(const uint8_t* py, const uint8_t* pb, const uint8_t* pr, int w2, int w, bool mpeg2,
                        const int32_t m[4], uint8_t* tmp, uint8_t* d) {
  uint8_t* cb = tmp;
  uint8_t* cr = tmp + 2 * w2;
  HorizontalRowScalar(pb, w2, cb, mpeg2);
  HorizontalRowScalar(pr, w2, cr, mpeg2);
  ConvertRowScalar(py, cb, cr, w, m[0], m[1], m[2], m[3], tmp + 4 * w2, d);
}

#if defined(__x86_64__)
// The vector kernels: 16 samples at a time in exact 32-bit sums (pmaddwd of
// sample pairs), so every byte equals the scalar kernels'; the ends of a row
// and the samples whose taps leave it go through the scalar code.
#define TS_AVX2 __attribute__((target("avx2")))

TS_AVX2 inline __m256i Widen(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

TS_AVX2 inline __m256i Load32(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

TS_AVX2 inline __m256i Pair(int a, int b) {
  return _mm256_set1_epi32(int32_t(uint32_t(uint16_t(a)) | (uint32_t(uint16_t(b)) << 16)));
}

// a0 * ca + a1 * cb over 16 lanes, as two 8-lane 32-bit halves (lo, hi) in pmaddwd's lane order.
struct Sum32 {
  __m256i lo, hi;
};

TS_AVX2 inline Sum32 Madd(__m256i a, __m256i b, __m256i c) {
  return {_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), c), _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), c)};
}

TS_AVX2 inline Sum32 Add(Sum32 a, Sum32 b) { return {_mm256_add_epi32(a.lo, b.lo), _mm256_add_epi32(a.hi, b.hi)}; }

// clamp(sum >> shift) as 16 bytes in sample order.
template <int kShift>
TS_AVX2 inline __m128i Narrow(Sum32 v) {
  __m256i w = _mm256_packs_epi32(_mm256_srai_epi32(v.lo, kShift), _mm256_srai_epi32(v.hi, kShift));
  __m256i b = _mm256_packus_epi16(w, w);
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(b, 0x08));
}

// The six-tap sums in 16 bits: with the largest tap written as 256 - e,
// (sum + 128) >> 8 = centre + ((rest + 128) >> 8), where the rest (the other
// taps and -e times the centre sample) stays inside 16 bits for the filters
// used here. Sets whose rest could leave 16 bits take the 32-bit sums.
struct Taps16 {
  bool fits = false;
  int centre = 0;
  int c[6] = {};
};

inline Taps16 MakeTaps16(const int c[6]) {
  Taps16 t;
  for (int i = 1; i < 6; ++i)
    if (c[i] > c[t.centre]) t.centre = i;
  int pos = 0, neg = 0;
  for (int i = 0; i < 6; ++i) {
    t.c[i] = c[i] - (i == t.centre ? 256 : 0);
    (t.c[i] > 0 ? pos : neg) += t.c[i] > 0 ? t.c[i] : -t.c[i];
  }
  t.fits = pos * 255 + 128 <= 32767 && neg * 255 <= 32767;
  return t;
}

// Two rows of 16 words as 32 bytes in place: x0 y0 x1 y1 ... (per lane).
TS_AVX2 inline __m256i Interleave16(__m256i x, __m256i y) {
  const __m256i order = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15,  //
                                         0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
  return _mm256_shuffle_epi8(_mm256_packus_epi16(x, y), order);
}

// 16 words clamped to bytes, in order.
TS_AVX2 inline __m128i Bytes16(__m256i v) {
  __m256i b = _mm256_packus_epi16(v, v);
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(b, 0x08));
}

TS_AVX2 void FilterRowAvx2(const uint8_t* const rows[6], const int c[6], int w, uint8_t* out) {
  if (w < 16) {
    FilterRowScalar(rows, c, w, out);
    return;
  }
  BytePlan own;
  const BytePlan* plan = KnownBytePlan(c);
  if (!plan) {
    own = MakeBytePlan(c);
    plan = &own;
  }
  // Taps that fit in signed bytes with pair sums that cannot saturate go
  // through pmaddubsw: two rows per multiply, 32 samples a step.
  if (plan->ok && w >= 32) {
    const __m256i k01 = _mm256_set1_epi16(plan->pairs[0]), k23 = _mm256_set1_epi16(plan->pairs[1]);
    const __m256i k45 = _mm256_set1_epi16(plan->pairs[2]);
    // (v + 128) >> 8 as pmulhrsw by 128; the row pointers in locals, which
    // the stores cannot change
    const __m256i round = _mm256_set1_epi16(128), zero = _mm256_setzero_si256();
    const int* o = plan->order;
    const uint8_t *r0 = rows[o[0]], *r1 = rows[o[1]], *r2 = rows[o[2]], *r3 = rows[o[3]], *r4 = rows[o[4]];
    const uint8_t *r5 = rows[o[5]], *centre = rows[plan->centre];
    for (int x = 0;; x += 32) {
      if (x > w - 32) x = w - 32;  // the last block overlaps the one before
      const __m256i a0 = Load32(r0 + x), a1 = Load32(r1 + x), a2 = Load32(r2 + x), a3 = Load32(r3 + x);
      const __m256i a4 = Load32(r4 + x), a5 = Load32(r5 + x), rc = Load32(centre + x);
      // unpack and pack are both per 128-bit lane, so the order comes back
      __m256i lo = _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a0, a1), k01);
      lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a2, a3), k23));
      lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(_mm256_unpacklo_epi8(a4, a5), k45));
      __m256i hi = _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a0, a1), k01);
      hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a2, a3), k23));
      hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(_mm256_unpackhi_epi8(a4, a5), k45));
      lo = _mm256_add_epi16(_mm256_mulhrs_epi16(lo, round), _mm256_unpacklo_epi8(rc, zero));
      hi = _mm256_add_epi16(_mm256_mulhrs_epi16(hi, round), _mm256_unpackhi_epi8(rc, zero));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_packus_epi16(lo, hi));
      if (x == w - 32) break;
    }
    return;
  }
  const Taps16 t = MakeTaps16(c);
  if (t.fits) {
    __m256i k[6];
    for (int i = 0; i < 6; ++i) k[i] = _mm256_set1_epi16(int16_t(t.c[i]));
    const __m256i round = _mm256_set1_epi16(128);
    const uint8_t* centre = rows[t.centre];
    for (int x = 0;; x += 16) {
      if (x > w - 16) x = w - 16;  // the last block overlaps the one before
      __m256i v = round;
      for (int i = 0; i < 6; ++i) v = _mm256_add_epi16(v, _mm256_mullo_epi16(Widen(rows[i] + x), k[i]));
      v = _mm256_add_epi16(_mm256_srai_epi16(v, 8), Widen(centre + x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), Bytes16(v));
      if (x == w - 16) break;
    }
    return;
  }
  const __m256i c01 = Pair(c[0], c[1]), c23 = Pair(c[2], c[3]), c45 = Pair(c[4], c[5]);
  const __m256i round = _mm256_set1_epi32(128);
  for (int x = 0;; x += 16) {
    if (x > w - 16) x = w - 16;
    Sum32 v =
        Add(Add(Madd(Widen(rows[0] + x), Widen(rows[1] + x), c01), Madd(Widen(rows[2] + x), Widen(rows[3] + x), c23)),
            Madd(Widen(rows[4] + x), Widen(rows[5] + x), c45));
    v = Add(v, Sum32{round, round});
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), Narrow<8>(v));
    if (x == w - 16) break;
  }
}

// One row of a pair from its three byte pairs (lo and hi halves) and the
// centre samples less 128 (c): clamp(centre + ((rest + 128) >> 8)) as the
// signed sum of c and the rest's bytes (which fit: |rest| < 128 * 255)
// with saturation, plus 128.
TS_AVX2 inline __m256i PairRow(__m256i flo, __m256i fhi, __m256i s01lo, __m256i s01hi, __m256i s23lo, __m256i s23hi,
                               __m256i c, __m256i k0, __m256i k1, __m256i k2, __m256i round, __m256i bias) {
  __m256i lo = _mm256_maddubs_epi16(flo, k0);
  lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(s01lo, k1));
  lo = _mm256_add_epi16(lo, _mm256_maddubs_epi16(s23lo, k2));
  __m256i hi = _mm256_maddubs_epi16(fhi, k0);
  hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(s01hi, k1));
  hi = _mm256_add_epi16(hi, _mm256_maddubs_epi16(s23hi, k2));
  const __m256i rest = _mm256_packs_epi16(_mm256_mulhrs_epi16(lo, round), _mm256_mulhrs_epi16(hi, round));
  return _mm256_xor_si256(_mm256_adds_epi8(c, rest), bias);
}

// The source rows of a pair as PairPlan takes them: s[0], lone, s[6], and
// the shared rows, the centre first.
struct PairRows {
  const uint8_t *first, *lone, *last, *q0, *q1, *q2, *q3;
};

// Both rows of a pair at samples x .. x + 31.
TS_AVX2 inline void PairBlock(const PairRows& r, ptrdiff_t x, __m256i a0, __m256i a1, __m256i a2, __m256i b0,
                              __m256i b1, __m256i b2, __m256i round, __m256i bias, uint8_t* outA, uint8_t* outB) {
  const __m256i vf = Load32(r.first + x), vl = Load32(r.lone + x), vz = Load32(r.last + x);
  const __m256i v0 = Load32(r.q0 + x), v1 = Load32(r.q1 + x), v2 = Load32(r.q2 + x), v3 = Load32(r.q3 + x);
  const __m256i s01lo = _mm256_unpacklo_epi8(v0, v1), s01hi = _mm256_unpackhi_epi8(v0, v1);
  const __m256i s23lo = _mm256_unpacklo_epi8(v2, v3), s23hi = _mm256_unpackhi_epi8(v2, v3);
  const __m256i c = _mm256_xor_si256(v0, bias);
  const __m256i ra = PairRow(_mm256_unpacklo_epi8(vf, vl), _mm256_unpackhi_epi8(vf, vl), s01lo, s01hi, s23lo, s23hi, c,
                             a0, a1, a2, round, bias);
  const __m256i rb = PairRow(_mm256_unpacklo_epi8(vl, vz), _mm256_unpackhi_epi8(vl, vz), s01lo, s01hi, s23lo, s23hi, c,
                             b0, b1, b2, round, bias);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(outA + x), ra);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(outB + x), rb);
}

// Two rows of the vertical filter in one pass (PairPlan): the seven source
// rows loaded once, four byte pairs unpacked once for both.
TS_AVX2 void FilterPairAvx2(const uint8_t* const s[7], const PairPlan& p, int w, uint8_t* outA, uint8_t* outB) {
  if (w < 32 || !p.ok) {
    FilterPairByRows(s, p, w, outA, outB, FilterRowAvx2);
    return;
  }
  const __m256i a0 = _mm256_set1_epi16(p.pairsA[0]), a1 = _mm256_set1_epi16(p.pairsA[1]);
  const __m256i a2 = _mm256_set1_epi16(p.pairsA[2]), b0 = _mm256_set1_epi16(p.pairsB[0]);
  const __m256i b1 = _mm256_set1_epi16(p.pairsB[1]), b2 = _mm256_set1_epi16(p.pairsB[2]);
  const __m256i round = _mm256_set1_epi16(128), bias = _mm256_set1_epi8(-128);
  const PairRows rows = {s[0], s[p.lone], s[6], s[p.shared[0]], s[p.shared[1]], s[p.shared[2]], s[p.shared[3]]};
  const ptrdiff_t end = w - 32;  // the last block overlaps the one before
  for (ptrdiff_t x = 0; x < end; x += 32) PairBlock(rows, x, a0, a1, a2, b0, b1, b2, round, bias, outA, outB);
  PairBlock(rows, end, a0, a1, a2, b0, b1, b2, round, bias, outA, outB);
}

TS_AVX2 inline __m256i Mul16(__m256i v, int k) { return _mm256_mullo_epi16(v, _mm256_set1_epi16(int16_t(k))); }

// 16 samples of the horizontal filter from src[0..15] (reads src[-3..18]), 32 bytes out.
// The sums in 16 bits as in FilterRowAvx2: MPEG-1's 228 is 256 - 28; MPEG-2's
// 159 (s[i] + s[i + 1]) is 256 ((s[i] + s[i + 1]) >> 1) + 128 (odd part) + 31 (..).
TS_AVX2 inline void HorizontalBlock(const uint8_t* src, uint8_t* d, bool mpeg2) {
  const __m256i round = _mm256_set1_epi16(128);
  __m256i out;
  if (mpeg2) {
    __m256i p = _mm256_add_epi16(Widen(src - 2), Widen(src + 3));
    __m256i q = _mm256_add_epi16(Widen(src - 1), Widen(src + 2));
    __m256i z = Widen(src);
    __m256i t = _mm256_add_epi16(z, Widen(src + 1));
    __m256i x = _mm256_add_epi16(_mm256_sub_epi16(Mul16(p, 21), Mul16(q, 52)), Mul16(t, 31));
    __m256i half = _mm256_slli_epi16(_mm256_and_si256(t, _mm256_set1_epi16(1)), 7);
    x = _mm256_add_epi16(_mm256_add_epi16(x, half), round);
    __m256i odd = _mm256_add_epi16(_mm256_srai_epi16(x, 8), _mm256_srli_epi16(t, 1));
    out = Interleave16(z, odd);
  } else {
    __m256i m3 = Widen(src - 3), m2 = Widen(src - 2), m1 = Widen(src - 1), z = Widen(src);
    __m256i p1 = Widen(src + 1), p2 = Widen(src + 2), p3 = Widen(src + 3);
    __m256i z28 = _mm256_sub_epi16(round, Mul16(z, 28));
    __m256i a = _mm256_add_epi16(_mm256_add_epi16(_mm256_sub_epi16(Mul16(m3, 5), Mul16(m2, 21)), Mul16(m1, 70)),
                                 _mm256_add_epi16(_mm256_sub_epi16(Mul16(p2, 11), Mul16(p1, 37)), z28));
    __m256i b = _mm256_add_epi16(_mm256_add_epi16(_mm256_sub_epi16(Mul16(p3, 5), Mul16(p2, 21)), Mul16(p1, 70)),
                                 _mm256_add_epi16(_mm256_sub_epi16(Mul16(m2, 11), Mul16(m1, 37)), z28));
    a = _mm256_add_epi16(_mm256_srai_epi16(a, 8), z);
    b = _mm256_add_epi16(_mm256_srai_epi16(b, 8), z);
    out = Interleave16(a, b);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), out);
}

TS_AVX2 void HorizontalRowAvx2(const uint8_t* s, int w, uint8_t* d, bool mpeg2) {
  if (w < 22) {
    HorizontalRowScalar(s, w, d, mpeg2);
    return;
  }
  // the first and last 16 samples from copies with the edge sample repeated
  // three times, where the taps would leave the row
  alignas(16) uint8_t edge[32];
  std::memset(edge, s[0], 3);
  std::memcpy(edge + 3, s, 19);
  HorizontalBlock(edge + 3, d, mpeg2);
  std::memcpy(edge, s + w - 19, 19);
  std::memset(edge + 19, s[w - 1], 3);
  HorizontalBlock(edge + 3, d + 2 * (w - 16), mpeg2);
  // between them, 16 at a time; a block from i reads up to s[i + 18], so it
  // starts at w - 19 at the latest (overlapping the one before)
  const int last = w - 19;
  for (int i = 16; i < w - 16; i += 16) {
    if (i > last) i = last;
    HorizontalBlock(s + i, d + 2 * i, mpeg2);
  }
}

// The constants of the conversion and the horizontal filters.
struct KernelConsts {
  __m256i c45, c2692, c32766, c16, luma, b, g, r, lowBytes, c128, c32640;
  __m256i c52_159, flip, t21x2, c5144;   // MPEG-2 siting
  __m256i t5, t70, t37, t11, t28, t21b;  // MPEG-1 siting
};

TS_AVX2 inline __m256i Taps(int a, int b) { return _mm256_set1_epi16(int16_t(uint8_t(a) | (uint8_t(b) << 8))); }

TS_AVX2 inline KernelConsts MakeKernelConsts(const int32_t m[4]) {
  KernelConsts k;
  k.c45 = _mm256_set1_epi16(45);
  k.c2692 = _mm256_set1_epi16(2692);
  k.c32766 = _mm256_set1_epi16(32766);
  k.c16 = _mm256_set1_epi16(16);
  k.luma = Pair(0, 10773);
  // the lo parts over the pairs (b, c)
  k.b = Pair(SplitCoef(m[1]).lo, 0);
  k.g = Pair(SplitCoef(-m[2]).lo, SplitCoef(-m[3]).lo);
  k.r = Pair(0, SplitCoef(m[0]).lo);
  k.lowBytes = _mm256_set1_epi16(0xFF);
  k.c128 = _mm256_set1_epi16(128);
  k.c32640 = _mm256_set1_epi16(32640);
  k.c52_159 = Taps(52, 159);
  k.flip = Taps(0x7F, 0x80);
  k.t21x2 = Taps(21, 21);
  k.c5144 = _mm256_set1_epi16(5144);
  k.t5 = Taps(5, -21);
  k.t70 = Taps(70, -28);
  k.t37 = Taps(-37, 11);
  k.t11 = Taps(11, -37);
  k.t28 = Taps(-28, 70);
  k.t21b = Taps(-21, 5);
  return k;
}

// The constants for a loop at an address the compiler cannot follow from one
// block to the next, so that it reads them as operands where they are used
// instead of holding them in registers that run short and spilling them.
TS_AVX2 inline const KernelConsts* Opaque(const KernelConsts* k) {
  asm("" : "+r"(k));
  return k;
}

// The 32-bit lanes (a[2 m], b[2 m]) and (a[2 m + 1], b[2 m + 1]) of two word
// vectors, and back: the high words of the lanes e (even words) and o (odd
// words) as words in sample order. Word blends and 32-bit shifts, where
// unpacks and packs would take the shuffle pipes.
TS_AVX2 inline __m256i EvenPairs(__m256i a, __m256i b) { return _mm256_blend_epi16(a, _mm256_slli_epi32(b, 16), 0xAA); }
TS_AVX2 inline __m256i OddPairs(__m256i a, __m256i b) { return _mm256_blend_epi16(_mm256_srli_epi32(a, 16), b, 0xAA); }
TS_AVX2 inline __m256i HighWords(__m256i e, __m256i o) { return _mm256_blend_epi16(_mm256_srli_epi32(e, 16), o, 0xAA); }

// floor((L + pmaddwd(pairs, kc)) / 65536) of the even and odd word lanes as 16 words in sample order.
TS_AVX2 inline __m256i Part16(__m256i le, __m256i lo, __m256i pe, __m256i po, __m256i kc) {
  return HighWords(_mm256_add_epi32(le, _mm256_madd_epi16(pe, kc)), _mm256_add_epi32(lo, _mm256_madd_epi16(po, kc)));
}

// 16 pixels of Y' words (0..255) and Cb - 128, Cr - 128 words to blue, green,
// red words, not yet clamped.
TS_AVX2 inline void Convert16(const KernelConsts& k, __m256i yv, __m256i bv, __m256i cv, __m256i& ob, __m256i& og,
                              __m256i& orr) {
  const __m256i small = _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_add_epi16(yv, k.c45), k.c2692), k.c32766);
  const __m256i kv = _mm256_sub_epi16(yv, k.c16);
  const __m256i ue = EvenPairs(small, kv), uo = OddPairs(small, kv);
  const __m256i le = _mm256_add_epi32(ue, _mm256_madd_epi16(ue, k.luma));
  const __m256i lo = _mm256_add_epi32(uo, _mm256_madd_epi16(uo, k.luma));
  const __m256i pe = EvenPairs(bv, cv), po = OddPairs(bv, cv);
  ob = _mm256_add_epi16(Part16(le, lo, pe, po, k.b), _mm256_add_epi16(bv, bv));
  og = _mm256_sub_epi16(Part16(le, lo, pe, po, k.g), cv);
  orr = _mm256_add_epi16(Part16(le, lo, pe, po, k.r), _mm256_add_epi16(cv, cv));
}

// pshufb masks that interleave, per 128-bit lane, the 8 blue and 8 green
// bytes of one vector (x) and the 8 red bytes of another (z) into 24 bytes:
// kBgr[0] / [1] give bytes 0-15 from x / z, kBgr[2] / [3] bytes 16-23.
struct BgrMasks {
  uint8_t m[4][32];
  constexpr BgrMasks() : m{} {
    for (int part = 0; part < 2; ++part)
      for (int p = 0; p < 16; ++p)
        for (int lane = 0; lane < 2; ++lane) {
          const int q = 16 * part + p, px = q / 3, ch = q % 3;
          const bool inside = q < 24;
          m[2 * part][16 * lane + p] = inside && ch < 2 ? uint8_t(px + 8 * ch) : uint8_t(0x80);
          m[2 * part + 1][16 * lane + p] = inside && ch == 2 ? uint8_t(px) : uint8_t(0x80);
        }
  }
};
alignas(32) constexpr BgrMasks kBgr{};

TS_AVX2 inline __m256i Mask(int i) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(kBgr.m[i])); }

// Clamps 8 pixels of words per lane and writes them as 24 bytes: lane 0 at o0, lane 1 at o1.
TS_AVX2 inline void StoreBgr(__m256i ob, __m256i og, __m256i orr, uint8_t* o0, uint8_t* o1) {
  // per lane: 8 blue, 8 green | 8 red, 8 red
  const __m256i xg = _mm256_packus_epi16(ob, og), zr = _mm256_packus_epi16(orr, orr);
  const __m256i lo = _mm256_or_si256(_mm256_shuffle_epi8(xg, Mask(0)), _mm256_shuffle_epi8(zr, Mask(1)));
  const __m256i hi = _mm256_or_si256(_mm256_shuffle_epi8(xg, Mask(2)), _mm256_shuffle_epi8(zr, Mask(3)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o0), _mm256_castsi256_si128(lo));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o0 + 16), _mm256_castsi256_si128(hi));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o1), _mm256_extracti128_si256(lo, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o1 + 16), _mm256_extracti128_si256(hi, 1));
}

TS_AVX2 void ConvertRowAvx2(const uint8_t* py, const uint8_t* pb, const uint8_t* pr, int w, int crv, int cbu, int cgu,
                            int cgv, uint8_t* tmp, uint8_t* d) {
  const int32_t m[4] = {crv, cbu, cgu, cgv};
  if (w < 16 || !SplitsFit(m)) {
    ConvertRowScalar(py, pb, pr, w, crv, cbu, cgu, cgv, tmp, d);
    return;
  }
  const KernelConsts k = MakeKernelConsts(m);
  const __m256i bias = k.c128;
  for (int x = 0;; x += 16) {
    if (x > w - 16) x = w - 16;  // the last block overlaps the one before
    __m256i ob, og, orr;
    Convert16(k, Widen(py + x), _mm256_sub_epi16(Widen(pb + x), bias), _mm256_sub_epi16(Widen(pr + x), bias), ob, og,
              orr);
    uint8_t* o = d + 3 * x;
    StoreBgr(ob, og, orr, o, o + 24);
    if (x == w - 16) break;
  }
}

// pshufb masks giving, per 128-bit lane, the byte pairs (p[a + i], p[a + i + 1])
// for i = 0..7 of a lane loaded from src - 3, for a = -3..2; and for the
// MPEG-2 siting the pairs (p[i - 1], p[i]), (p[i + 2], p[i + 1]) and
// (p[i - 2], p[i + 3]) (m[6..8]).
struct PairMasks {
  uint8_t m[9][32];
  constexpr PairMasks() : m{} {
    const int two[3][2] = {{-1, 0}, {2, 1}, {-2, 3}};
    for (int lane = 0; lane < 2; ++lane)
      for (int i = 0; i < 8; ++i) {
        for (int a = 0; a < 6; ++a) {
          m[a][16 * lane + 2 * i] = uint8_t(a + i);
          m[a][16 * lane + 2 * i + 1] = uint8_t(a + i + 1);
        }
        for (int t = 0; t < 3; ++t) {
          m[6 + t][16 * lane + 2 * i] = uint8_t(3 + i + two[t][0]);
          m[6 + t][16 * lane + 2 * i + 1] = uint8_t(3 + i + two[t][1]);
        }
      }
  }
};
alignas(32) constexpr PairMasks kPairs{};

TS_AVX2 inline __m256i Shuffle(__m256i v, int mask) {
  return _mm256_shuffle_epi8(v, _mm256_load_si256(reinterpret_cast<const __m256i*>(kPairs.m[mask])));
}

TS_AVX2 inline __m256i PairsAt(__m256i v, int a) { return Shuffle(v, a + 3); }

// 16 samples of the horizontal filter from src[0..15] (reads src[-3..18]) as
// the even and odd output words less 128, clamped to -128..127: the sums of
// HorizontalBlock, with two taps per pmaddubsw over byte pairs. A sum s whose
// output is clamp((s + 128) >> 8) gives it as (s + 128 - 32768) >> 8 in
// saturating 16-bit arithmetic, the saturation doing the clamp, when s is
// split into two parts that each fit in 16 bits.
template <bool Mpeg2>
TS_AVX2 inline void HorizontalWords(const KernelConsts& k, const uint8_t* src, __m256i& even, __m256i& odd) {
  // lane 0 from src - 3 (outputs 0-7), lane 1 from src + 5 (outputs 8-15)
  const __m256i v =
      _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(src + 5), reinterpret_cast<const __m128i*>(src - 3));
  if constexpr (Mpeg2) {
    // s = 21 (a + f) - 52 (b + e) + 159 (c + d) over s[i - 2 .. i + 3]; the
    // samples of the large taps as signed bytes, c - 128 (c ^ 0x80) and
    // 127 - b (b ^ 0x7F), against unsigned taps 159 and 52: s is then
    // 159 (c' + d') + 52 (b' + e') + 21 (a + f) + 27496, and s - 32640 the
    // sum of two 16-bit parts, (c', b') + (a, f) - 5144 exactly and (d', e')
    // by the saturating add
    const __m256i cb = _mm256_xor_si256(Shuffle(v, 6), k.flip);
    const __m256i de = _mm256_xor_si256(Shuffle(v, 7), k.flip);
    const __m256i af = _mm256_maddubs_epi16(Shuffle(v, 8), k.t21x2);
    const __m256i x = _mm256_add_epi16(_mm256_maddubs_epi16(k.c52_159, cb), _mm256_sub_epi16(af, k.c5144));
    even = _mm256_srai_epi16(cb, 8);  // c' in the high byte
    odd = _mm256_srai_epi16(_mm256_adds_epi16(x, _mm256_maddubs_epi16(k.c52_159, de)), 8);
  } else {
    // 228 s[i] = 256 s[i] - 28 s[i]; 256 s[i] - 32640 fits
    __m256i a = _mm256_maddubs_epi16(PairsAt(v, -3), k.t5);
    a = _mm256_add_epi16(a, _mm256_maddubs_epi16(PairsAt(v, -1), k.t70));
    a = _mm256_add_epi16(a, _mm256_maddubs_epi16(PairsAt(v, 1), k.t37));
    __m256i b = _mm256_maddubs_epi16(PairsAt(v, -2), k.t11);
    b = _mm256_add_epi16(b, _mm256_maddubs_epi16(PairsAt(v, 0), k.t28));
    b = _mm256_add_epi16(b, _mm256_maddubs_epi16(PairsAt(v, 2), k.t21b));
    const __m256i rest = _mm256_sub_epi16(_mm256_slli_epi16(Widen(src), 8), k.c32640);
    even = _mm256_srai_epi16(_mm256_adds_epi16(a, rest), 8);
    odd = _mm256_srai_epi16(_mm256_adds_epi16(b, rest), 8);
  }
}

// The 3-way byte interleave of 32 pixels given as even and odd words. Per
// lane, x = (8 even, 8 odd) blue bytes, likewise green y and red z, make the
// lane's 48 bytes, three parts of 16. Byte j of part k is channel (k + j) % 3
// of its pixel, so each position j takes each channel in exactly one part:
// one pshufb per channel (m[0..2]) puts every byte at its position in the
// part that needs it, and two byte blends per part pick the channels, by
// the positions j % 3 == 0 (m[3]) and j % 3 == 1 (m[4]).
struct Bgr32Masks {
  uint8_t m[5][32];
  constexpr Bgr32Masks() : m{} {
    for (int lane = 0; lane < 2; ++lane)
      for (int j = 0; j < 16; ++j) {
        for (int ch = 0; ch < 3; ++ch) {
          const int part = ((ch - j) % 3 + 3) % 3, px = (16 * part + j) / 3;
          m[ch][16 * lane + j] = uint8_t((px & 1) * 8 + (px >> 1));
        }
        m[3][16 * lane + j] = j % 3 == 0 ? 0x80 : 0;
        m[4][16 * lane + j] = j % 3 == 1 ? 0x80 : 0;
      }
  }
};
alignas(32) constexpr Bgr32Masks kBgr32{};

TS_AVX2 inline __m256i Bgr32Mask(int i) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(kBgr32.m[i])); }

// Clamps 32 pixels of even (e) and odd (o) words and writes them as 96 bytes:
// per lane, sample i of the words is pixel 2 i / 2 i + 1 of the lane's 16.
TS_AVX2 inline void StoreBgr32(__m256i eb, __m256i eg, __m256i er, __m256i ob, __m256i og, __m256i orr, uint8_t* o) {
  const __m256i x = _mm256_shuffle_epi8(_mm256_packus_epi16(eb, ob), Bgr32Mask(0));
  const __m256i y = _mm256_shuffle_epi8(_mm256_packus_epi16(eg, og), Bgr32Mask(1));
  const __m256i z = _mm256_shuffle_epi8(_mm256_packus_epi16(er, orr), Bgr32Mask(2));
  const __m256i t0 = Bgr32Mask(3), t1 = Bgr32Mask(4);
  const __m256i p0 = _mm256_blendv_epi8(_mm256_blendv_epi8(z, y, t1), x, t0);
  const __m256i p1 = _mm256_blendv_epi8(_mm256_blendv_epi8(x, z, t1), y, t0);
  const __m256i p2 = _mm256_blendv_epi8(_mm256_blendv_epi8(y, x, t1), z, t0);
  // lane 0 holds bytes 0-47, lane 1 48-95
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_permute2x128_si256(p0, p1, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), _mm256_blend_epi32(p0, p2, 0x0F));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 64), _mm256_permute2x128_si256(p1, p2, 0x31));
}

// Horizontal filter and conversion in one pass: 16 chroma samples from
// padB + i and padR + i give 32 pixels, filtered into even and odd words and
// converted as two sets of 16, without a row of up-sampled chroma between
// the stages.
template <bool Mpeg2>
TS_AVX2 inline void UpConvertBlock(const KernelConsts& k, const uint8_t* py, const uint8_t* padB, const uint8_t* padR,
                                   ptrdiff_t i, uint8_t* d) {
  __m256i be, bo, re, ro;
  HorizontalWords<Mpeg2>(k, padB + i, be, bo);
  HorizontalWords<Mpeg2>(k, padR + i, re, ro);
  const __m256i y = Load32(py + 2 * i);
  __m256i eb, eg, er, ob, og, orr;
  Convert16(k, _mm256_and_si256(y, k.lowBytes), be, re, eb, eg, er);
  Convert16(k, _mm256_srli_epi16(y, 8), bo, ro, ob, og, orr);
  StoreBgr32(eb, eg, er, ob, og, orr, d + 6 * i);
}

// The blocks of a row; returns the first pixel not written.
template <bool Mpeg2>
TS_AVX2 int UpConvertBlocks(const uint8_t* py, const uint8_t* padB, const uint8_t* padR, int w, const int32_t m[4],
                            uint8_t* d) {
  const KernelConsts consts = MakeKernelConsts(m);
  const ptrdiff_t last = (w - 32) >> 1;  // the last block overlaps the one before
  for (ptrdiff_t i = 0;; i += 16) {
    if (i > last) i = last;
    const KernelConsts& k = *Opaque(&consts);
    UpConvertBlock<Mpeg2>(k, py, padB, padR, i, d);
    if (i == last) break;
  }
  return int(2 * last + 32);
}

// The fused row from chroma rows already at padB and padR, with room for
// three samples either side of each; tmp holds 4 w2 + 3 w bytes.
TS_AVX2 void UpConvertPadded(const uint8_t* py, uint8_t* padB, uint8_t* padR, int w2, int w, bool mpeg2,
                             const int32_t m[4], uint8_t* tmp, uint8_t* d) {
  for (uint8_t* p : {padB, padR}) {
    std::memset(p - 3, p[0], 3);
    std::memset(p + w2, p[w2 - 1], 3);
  }
  const int x0 =
      mpeg2 ? UpConvertBlocks<true>(py, padB, padR, w, m, d) : UpConvertBlocks<false>(py, padB, padR, w, m, d);
  // an odd width leaves its last pixel
  if (x0 < w) {
    uint8_t* cb = tmp;
    uint8_t* cr = cb + 2 * w2;
    HorizontalRange(padB, w2, cb, mpeg2, x0 >> 1, (w + 1) >> 1);
    HorizontalRange(padR, w2, cr, mpeg2, x0 >> 1, (w + 1) >> 1);
    ConvertRowScalar(py + x0, cb + x0, cr + x0, w - x0, m[0], m[1], m[2], m[3], cr + 2 * w2, d + 3 * x0);
  }
}

TS_AVX2 void UpConvertRowAvx2(const uint8_t* py, const uint8_t* pb, const uint8_t* pr, int w2, int w, bool mpeg2,
                              const int32_t m[4], uint8_t* tmp, uint8_t* d) {
  if (w < 32 || !SplitsFit(m)) {
    UpConvertRowScalar(py, pb, pr, w2, w, mpeg2, m, tmp, d);
    return;
  }
  uint8_t* padB = tmp + 8;
  uint8_t* padR = padB + w2 + 16;
  std::memcpy(padB, pb, size_t(w2));
  std::memcpy(padR, pr, size_t(w2));
  UpConvertPadded(py, padB, padR, w2, w, mpeg2, m, padR + w2 + 16, d);
}

// The vertical filter straight into the rows the fused row reads.
TS_AVX2 void UpConvertRow420Avx2(const uint8_t* py, const uint8_t* pb, const uint8_t* pr, int w2, int h2, int r,
                                 bool progressive, int w, bool mpeg2, const int32_t m[4], uint8_t* tmp, uint8_t* d) {
  if (w < 32 || !SplitsFit(m)) {
    uint8_t* rows = tmp + UpConvertTmpBytes(w2);
    VerticalRow(pb, w2, h2, r, progressive, rows, FilterRowAvx2);
    VerticalRow(pr, w2, h2, r, progressive, rows + w2, FilterRowAvx2);
    UpConvertRowScalar(py, rows, rows + w2, w2, w, mpeg2, m, tmp, d);
    return;
  }
  uint8_t* padB = tmp + 8;
  uint8_t* padR = padB + w2 + 16;
  VerticalRow(pb, w2, h2, r, progressive, padB, FilterRowAvx2);
  VerticalRow(pr, w2, h2, r, progressive, padR, FilterRowAvx2);
  UpConvertPadded(py, padB, padR, w2, w, mpeg2, m, padR + w2 + 16, d);
}

// Two 4:2:0 rows: both vertical filters of each plane in one pass, then the
// fused row twice.
TS_AVX2 void UpConvertRows420Avx2(const uint8_t* py0, const uint8_t* py1, const uint8_t* pb, const uint8_t* pr, int w2,
                                  int h2, int r, bool progressive, int w, bool mpeg2, const int32_t m[4], uint8_t* tmp,
                                  uint8_t* d0, uint8_t* d1) {
  if (w < 32 || !SplitsFit(m)) {
    UpConvertRow420Avx2(py0, pb, pr, w2, h2, r, progressive, w, mpeg2, m, tmp, d0);
    UpConvertRow420Avx2(py1, pb, pr, w2, h2, r + (progressive ? 1 : 2), progressive, w, mpeg2, m, tmp, d1);
    return;
  }
  uint8_t* padB0 = tmp + 8;
  uint8_t* padR0 = padB0 + w2 + 16;
  uint8_t* padB1 = padR0 + w2 + 16;
  uint8_t* padR1 = padB1 + w2 + 16;
  VerticalRowPair(pb, w2, h2, r, progressive, padB0, padB1, FilterPairAvx2);
  VerticalRowPair(pr, w2, h2, r, progressive, padR0, padR1, FilterPairAvx2);
  UpConvertPadded(py0, padB0, padR0, w2, w, mpeg2, m, padR1 + w2 + 16, d0);
  UpConvertPadded(py1, padB1, padR1, w2, w, mpeg2, m, padR1 + w2 + 16, d1);
}
#endif

const OutputKernels kScalarKernels = {FilterRowScalar, HorizontalRowScalar, ConvertRowScalar, UpConvertRowScalar};
#if defined(__x86_64__)
const OutputKernels kAvx2Kernels = {FilterRowAvx2,    HorizontalRowAvx2,   ConvertRowAvx2,
                                    UpConvertRowAvx2, UpConvertRow420Avx2, UpConvertRows420Avx2};
#endif

std::atomic<const OutputKernels*> gChosenKernels{nullptr};

const OutputKernels& Kernels() {
  static const OutputKernels* k = VectorOutputKernels() ? VectorOutputKernels() : &kScalarKernels;
  const OutputKernels* chosen = gChosenKernels.load(std::memory_order_relaxed);
  return chosen ? *chosen : *k;
}

}  // namespace

const OutputKernels& ScalarOutputKernels() { return kScalarKernels; }

const OutputKernels* Avx2OutputKernels() {
#if defined(__x86_64__)
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  if (avx2) return &kAvx2Kernels;
#endif
  return nullptr;
}

const OutputKernels* VectorOutputKernels() { return Avx2OutputKernels() ? Avx2OutputKernels() : SseOutputKernels(); }

void SetOutputKernels(const OutputKernels* k) { gChosenKernels.store(k, std::memory_order_relaxed); }

void UpVertical420(const uint8_t* src, int w, int h, uint8_t* dst, bool progressive) {
  if (h <= 0 || w <= 0) return;
  const OutputKernels& k = Kernels();
  for (int r = 0; r < 2 * h; ++r) VerticalRow(src, w, h, r, progressive, dst + size_t(r) * w, k.filterRow);
}

void UpConvertRow420Chain(const OutputKernels& k, const uint8_t* py, const uint8_t* pb, const uint8_t* pr, int w2,
                          int h2, int r, bool progressive, int w, bool mpeg2, const int32_t m[4], uint8_t* tmp,
                          uint8_t* d) {
  uint8_t* rows = tmp + UpConvertTmpBytes(w2);
  VerticalRow(pb, w2, h2, r, progressive, rows, k.filterRow);
  VerticalRow(pr, w2, h2, r, progressive, rows + w2, k.filterRow);
  k.upConvertRow(py, rows, rows + w2, w2, w, mpeg2, m, tmp, d);
}

void UpHorizontal422(const uint8_t* src, int w, int rows, uint8_t* dst, bool mpeg2) {
  if (w <= 0) return;
  const OutputKernels& k = Kernels();
  for (int r = 0; r < rows; ++r) k.horizontalRow(src + size_t(r) * w, w, dst + size_t(r) * 2 * w, mpeg2);
}

void write_frame(MPEGVideoState& s, const Frame& f, int progressiveFrame) {
  if (!s.outputRequest || !s.pixels) return;
  s.lastOutput = &f;
  const Geometry& g = s.geo;
  const int cw = g.codedWidth;
  const int w = std::min(g.width, s.outWidth), h = std::min(g.height, s.outHeight);
  // one row at a time: vertical filter into a row, then the horizontal filter
  // and the conversion in one pass
  try {
    s.bgrRow.resize(std::max(size_t(cw) * 3, UpConvert420PairTmpBytes(g.chromaWidth)));
  } catch (const std::bad_alloc&) {
    ReportMessage("malloc failed");
    return;
  }
  if (!s.tablesBuilt || s.tableMatrix != s.matrixCoefficients) BuildColourTables(s);
  // the chroma tables are linear in (c - 128): computed inline so the loop vectorises
  const int32_t* row = MatrixRow(s.tableMatrix);
  const int32_t crv = row[0], cbu = row[1], cgu = row[2], cgv = row[3];
  const size_t outRow = size_t(s.outWidth) * 3;
  const bool progressive = progressiveFrame != 0;
  const OutputKernels& kern = Kernels();
  auto luma = [&](int r) { return f.plane[0] + size_t(r) * cw; };
  auto dest = [&](int r) { return s.pixels + size_t(r) * outRow; };
  if (g.chromaFormat == kChroma420) {
    // rows in the pairs that share their chroma rows: 2j and 2j + 1, or the
    // rows r and r + 2 of one field; the rows left over one at a time
    const int step = progressive ? 1 : 2, group = 2 * step;
    int r = 0;
    for (; r + group <= h; r += group)
      for (int k = 0; k < step; ++k)
        UpConvertRows420(kern, luma(r + k), luma(r + k + step), f.plane[1], f.plane[2], g.chromaWidth, g.chromaHeight,
                         r + k, progressive, w, s.mpeg2, row, s.bgrRow.data(), dest(r + k), dest(r + k + step));
    for (; r < h; ++r)
      UpConvertRow420(kern, luma(r), f.plane[1], f.plane[2], g.chromaWidth, g.chromaHeight, r, progressive, w, s.mpeg2,
                      row, s.bgrRow.data(), dest(r));
  }
  for (int r = 0; r < h; ++r) {
    const uint8_t* py = luma(r);
    uint8_t* d = dest(r);
    if (g.chromaFormat == kChroma444) {
      const size_t at = size_t(r) * g.chromaWidth;
      kern.convertRow(py, f.plane[1] + at, f.plane[2] + at, w, crv, cbu, cgu, cgv, s.bgrRow.data(), d);
    } else if (g.chromaFormat != kChroma420) {
      const size_t at = size_t(r) * g.chromaWidth;
      kern.upConvertRow(py, f.plane[1] + at, f.plane[2] + at, g.chromaWidth, w, s.mpeg2, row, s.bgrRow.data(), d);
    }
    d += size_t(w) * 3;
    if (w < s.outWidth) std::memset(d, 0, size_t(s.outWidth - w) * 3);
  }
  for (int r = h; r < s.outHeight; ++r) std::memset(s.pixels + size_t(r) * outRow, 0, outRow);
  s.outputWritten = true;
}

}  // namespace ts::video
