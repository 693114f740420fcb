// The output kernels in 128-bit vectors, for processors without AVX2: the
// arithmetic of the AVX2 set (exact 32-bit sums by pmaddwd, two taps per
// pmaddubsw where the sums stay inside 16 bits), eight or sixteen samples a
// step. pshufb and pmaddubsw carry most of the speed, so the set needs SSSE3;
// below it the scalar kernels run. The same code is built twice: in VEX
// encoding for processors with AVX (three-operand forms spare the register
// copies that make up a good part of the SSSE3 build), and in SSSE3's.
#include <cstring>

#include "video/VideoOutput.h"
#include "video/VideoOutputTaps.h"

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

namespace ts::video {

#if defined(__x86_64__)
namespace {

// Every function here is inlined into the two builds of each kernel below.
#define TS_SSSE3 __attribute__((target("ssse3"), always_inline))

// 8 bytes from p as words.
TS_SSSE3 inline __m128i Widen(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

TS_SSSE3 inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

TS_SSSE3 inline __m128i Pair(int a, int b) {
  return _mm_set1_epi32(int32_t(uint32_t(uint16_t(a)) | (uint32_t(uint16_t(b)) << 16)));
}

// Two 4-lane 32-bit halves of 8 sums, in pmaddwd's lane order.
struct Sum32 {
  __m128i lo, hi;
};

TS_SSSE3 inline Sum32 Madd(__m128i a, __m128i b, __m128i c) {
  return {_mm_madd_epi16(_mm_unpacklo_epi16(a, b), c), _mm_madd_epi16(_mm_unpackhi_epi16(a, b), c)};
}

TS_SSSE3 inline Sum32 Add(Sum32 a, Sum32 b) { return {_mm_add_epi32(a.lo, b.lo), _mm_add_epi32(a.hi, b.hi)}; }

// Six taps with the largest written as 256 - e: (sum + 128) >> 8 is then the
// centre sample plus ((rest + 128) >> 8), the rest inside 16 bits when `fits`.
struct Taps16 {
  bool fits = false;
  int centre = 0;
  int c[6] = {};
};

Taps16 MakeTaps16(const int c[6]) {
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

TS_SSSE3 inline void FilterRowBody(const uint8_t* const rowsIn[6], const int c[6], int w, uint8_t* out) {
  if (w < 16) {
    ScalarOutputKernels().filterRow(rowsIn, c, w, out);
    return;
  }
  BytePlan own;
  const BytePlan* plan = KnownBytePlan(c);
  if (!plan) {
    own = MakeBytePlan(c);
    plan = &own;
  }
  if (plan->ok) {
    // two rows per pmaddubsw, 16 samples a step; (v + 128) >> 8 as pmulhrsw
    // by 128; the row pointers in locals, which the stores cannot change
    const __m128i k01 = _mm_set1_epi16(plan->pairs[0]), k23 = _mm_set1_epi16(plan->pairs[1]);
    const __m128i k45 = _mm_set1_epi16(plan->pairs[2]);
    const __m128i round = _mm_set1_epi16(128), zero = _mm_setzero_si128();
    const int* o = plan->order;
    const uint8_t *r0 = rowsIn[o[0]], *r1 = rowsIn[o[1]], *r2 = rowsIn[o[2]], *r3 = rowsIn[o[3]];
    const uint8_t *r4 = rowsIn[o[4]], *r5 = rowsIn[o[5]], *centre = rowsIn[plan->centre];
    for (int x = 0;; x += 16) {
      if (x > w - 16) x = w - 16;  // the last block overlaps the one before
      const __m128i a0 = Load16(r0 + x), a1 = Load16(r1 + x), a2 = Load16(r2 + x), a3 = Load16(r3 + x);
      const __m128i a4 = Load16(r4 + x), a5 = Load16(r5 + x), rc = Load16(centre + x);
      __m128i lo = _mm_maddubs_epi16(_mm_unpacklo_epi8(a0, a1), k01);
      lo = _mm_add_epi16(lo, _mm_maddubs_epi16(_mm_unpacklo_epi8(a2, a3), k23));
      lo = _mm_add_epi16(lo, _mm_maddubs_epi16(_mm_unpacklo_epi8(a4, a5), k45));
      __m128i hi = _mm_maddubs_epi16(_mm_unpackhi_epi8(a0, a1), k01);
      hi = _mm_add_epi16(hi, _mm_maddubs_epi16(_mm_unpackhi_epi8(a2, a3), k23));
      hi = _mm_add_epi16(hi, _mm_maddubs_epi16(_mm_unpackhi_epi8(a4, a5), k45));
      lo = _mm_add_epi16(_mm_mulhrs_epi16(lo, round), _mm_unpacklo_epi8(rc, zero));
      hi = _mm_add_epi16(_mm_mulhrs_epi16(hi, round), _mm_unpackhi_epi8(rc, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
      if (x == w - 16) break;
    }
    return;
  }
  // a copy the stores to out cannot alias, so the loops keep the pointers in registers
  const uint8_t* rows[6];
  for (int i = 0; i < 6; ++i) rows[i] = rowsIn[i];
  const Taps16 t = MakeTaps16(c);
  const uint8_t* centre = rows[t.centre];
  if (t.fits) {
    __m128i k[6];
    for (int i = 0; i < 6; ++i) k[i] = _mm_set1_epi16(int16_t(t.c[i]));
    const __m128i round = _mm_set1_epi16(128);
    for (int x = 0;; x += 8) {
      if (x > w - 8) x = w - 8;
      __m128i v = round;
      for (int i = 0; i < 6; ++i) v = _mm_add_epi16(v, _mm_mullo_epi16(Widen(rows[i] + x), k[i]));
      v = _mm_add_epi16(_mm_srai_epi16(v, 8), Widen(centre + x));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(v, v));
      if (x == w - 8) break;
    }
    return;
  }
  const __m128i c01 = Pair(c[0], c[1]), c23 = Pair(c[2], c[3]), c45 = Pair(c[4], c[5]);
  const __m128i round = _mm_set1_epi32(128);
  for (int x = 0;; x += 8) {
    if (x > w - 8) x = w - 8;
    Sum32 v =
        Add(Add(Madd(Widen(rows[0] + x), Widen(rows[1] + x), c01), Madd(Widen(rows[2] + x), Widen(rows[3] + x), c23)),
            Madd(Widen(rows[4] + x), Widen(rows[5] + x), c45));
    v = Add(v, Sum32{round, round});
    const __m128i words = _mm_packs_epi32(_mm_srai_epi32(v.lo, 8), _mm_srai_epi32(v.hi, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, words));
    if (x == w - 8) break;
  }
}

// One row of a pair from its three byte pairs (lo and hi halves) and the
// centre samples less 128 (c): clamp(centre + ((rest + 128) >> 8)) as the
// signed sum of c and the rest's bytes (which fit: |rest| < 128 * 255)
// with saturation, plus 128.
TS_SSSE3 inline __m128i PairRow(__m128i flo, __m128i fhi, __m128i s01lo, __m128i s01hi, __m128i s23lo, __m128i s23hi,
                                __m128i c, __m128i k0, __m128i k1, __m128i k2, __m128i round, __m128i bias) {
  __m128i lo = _mm_maddubs_epi16(flo, k0);
  lo = _mm_add_epi16(lo, _mm_maddubs_epi16(s01lo, k1));
  lo = _mm_add_epi16(lo, _mm_maddubs_epi16(s23lo, k2));
  __m128i hi = _mm_maddubs_epi16(fhi, k0);
  hi = _mm_add_epi16(hi, _mm_maddubs_epi16(s01hi, k1));
  hi = _mm_add_epi16(hi, _mm_maddubs_epi16(s23hi, k2));
  const __m128i rest = _mm_packs_epi16(_mm_mulhrs_epi16(lo, round), _mm_mulhrs_epi16(hi, round));
  return _mm_xor_si128(_mm_adds_epi8(c, rest), bias);
}

// The source rows of a pair as PairPlan takes them: s[0], lone, s[6], and
// the shared rows, the centre first.
struct PairRows {
  const uint8_t *first, *lone, *last, *q0, *q1, *q2, *q3;
};

// Both rows of a pair at samples x .. x + 15.
TS_SSSE3 inline void PairBlock(const PairRows& r, ptrdiff_t x, __m128i a0, __m128i a1, __m128i a2, __m128i b0,
                               __m128i b1, __m128i b2, __m128i round, __m128i bias, uint8_t* outA, uint8_t* outB) {
  const __m128i vf = Load16(r.first + x), vl = Load16(r.lone + x), vz = Load16(r.last + x);
  const __m128i v0 = Load16(r.q0 + x), v1 = Load16(r.q1 + x), v2 = Load16(r.q2 + x), v3 = Load16(r.q3 + x);
  const __m128i s01lo = _mm_unpacklo_epi8(v0, v1), s01hi = _mm_unpackhi_epi8(v0, v1);
  const __m128i s23lo = _mm_unpacklo_epi8(v2, v3), s23hi = _mm_unpackhi_epi8(v2, v3);
  const __m128i c = _mm_xor_si128(v0, bias);
  const __m128i ra = PairRow(_mm_unpacklo_epi8(vf, vl), _mm_unpackhi_epi8(vf, vl), s01lo, s01hi, s23lo, s23hi, c, a0,
                             a1, a2, round, bias);
  const __m128i rb = PairRow(_mm_unpacklo_epi8(vl, vz), _mm_unpackhi_epi8(vl, vz), s01lo, s01hi, s23lo, s23hi, c, b0,
                             b1, b2, round, bias);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(outA + x), ra);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(outB + x), rb);
}

// Two rows of the vertical filter in one pass (PairPlan), 16 samples a step:
// the seven source rows loaded once, four byte pairs unpacked once for both.
TS_SSSE3 inline void FilterPairBody(const uint8_t* const s[7], const PairPlan& p, int w, uint8_t* outA, uint8_t* outB,
                                    FilterFn filter) {
  if (w < 16 || !p.ok) {
    FilterPairByRows(s, p, w, outA, outB, filter);
    return;
  }
  const __m128i a0 = _mm_set1_epi16(p.pairsA[0]), a1 = _mm_set1_epi16(p.pairsA[1]);
  const __m128i a2 = _mm_set1_epi16(p.pairsA[2]), b0 = _mm_set1_epi16(p.pairsB[0]);
  const __m128i b1 = _mm_set1_epi16(p.pairsB[1]), b2 = _mm_set1_epi16(p.pairsB[2]);
  const __m128i round = _mm_set1_epi16(128), bias = _mm_set1_epi8(-128);
  const PairRows rows = {s[0], s[p.lone], s[6], s[p.shared[0]], s[p.shared[1]], s[p.shared[2]], s[p.shared[3]]};
  const ptrdiff_t end = w - 16;  // the last block overlaps the one before
  for (ptrdiff_t x = 0; x < end; x += 16) PairBlock(rows, x, a0, a1, a2, b0, b1, b2, round, bias, outA, outB);
  PairBlock(rows, end, a0, a1, a2, b0, b1, b2, round, bias, outA, outB);
}

// pshufb masks over 16 bytes loaded from src - 3: kPairs.m[a + 3] gives the
// byte pairs (src[a + i], src[a + i + 1]) for i = 0..7; m[6] gives src[0..7]
// as words times 256; m[7..9] the pairs (src[i - 1], src[i]),
// (src[i + 2], src[i + 1]) and (src[i - 2], src[i + 3]).
struct PairMasks {
  uint8_t m[10][16];
  constexpr PairMasks() : m{} {
    const int two[3][2] = {{-1, 0}, {2, 1}, {-2, 3}};
    for (int i = 0; i < 8; ++i) {
      for (int a = 0; a < 6; ++a) {
        m[a][2 * i] = uint8_t(a + i);
        m[a][2 * i + 1] = uint8_t(a + i + 1);
      }
      m[6][2 * i] = 0x80;
      m[6][2 * i + 1] = uint8_t(3 + i);
      for (int t = 0; t < 3; ++t) {
        m[7 + t][2 * i] = uint8_t(3 + i + two[t][0]);
        m[7 + t][2 * i + 1] = uint8_t(3 + i + two[t][1]);
      }
    }
  }
};
alignas(16) constexpr PairMasks kPairs{};

TS_SSSE3 inline __m128i Shuffle(__m128i v, const uint8_t* mask) {
  return _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(mask)));
}

TS_SSSE3 inline __m128i PairsAt(__m128i v, int a) { return Shuffle(v, kPairs.m[a + 3]); }

TS_SSSE3 inline __m128i Taps(int a, int b) { return _mm_set1_epi16(int16_t(uint8_t(a) | (uint8_t(b) << 8))); }

// The constants of the conversion and the horizontal filters.
struct KernelConsts {
  __m128i c45, c2692, c32766, c16, luma, b, g, r, lowBytes, c128, c32640;
  __m128i c52_159, flip, t21x2, c5144;   // MPEG-2 siting
  __m128i t5, t70, t37, t11, t28, t21b;  // MPEG-1 siting
};

TS_SSSE3 inline KernelConsts MakeKernelConsts(const int32_t m[4]) {
  KernelConsts k;
  k.c45 = _mm_set1_epi16(45);
  k.c2692 = _mm_set1_epi16(2692);
  k.c32766 = _mm_set1_epi16(32766);
  k.c16 = _mm_set1_epi16(16);
  k.luma = Pair(0, 10773);
  // the lo parts over the pairs (b, c)
  k.b = Pair(SplitCoef(m[1]).lo, 0);
  k.g = Pair(SplitCoef(-m[2]).lo, SplitCoef(-m[3]).lo);
  k.r = Pair(0, SplitCoef(m[0]).lo);
  k.lowBytes = _mm_set1_epi16(0xFF);
  k.c128 = _mm_set1_epi16(128);
  k.c32640 = _mm_set1_epi16(32640);
  k.c52_159 = Taps(52, 159);
  k.flip = Taps(0x7F, 0x80);
  k.t21x2 = Taps(21, 21);
  k.c5144 = _mm_set1_epi16(5144);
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
TS_SSSE3 inline const KernelConsts* Opaque(const KernelConsts* k) {
  asm("" : "+r"(k));
  return k;
}

// floor((L + pmaddwd(pairs, kc)) / 65536) of both halves as 8 words in sample order.
TS_SSSE3 inline __m128i Part8(__m128i llo, __m128i lhi, __m128i plo, __m128i phi, __m128i kc) {
  return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(llo, _mm_madd_epi16(plo, kc)), 16),
                         _mm_srai_epi32(_mm_add_epi32(lhi, _mm_madd_epi16(phi, kc)), 16));
}

// For the VEX build, as the AVX2 set: the odd words of b over a (vpblendw,
// in assembly as the shared code is built for SSSE3); the 32-bit lanes
// (a[2 m], b[2 m]) and (a[2 m + 1], b[2 m + 1]) of two word vectors, and the
// high words of the even (e) and odd (o) word lanes in sample order, by word
// blends and shifts where unpacks and packs would take the shuffle pipes.
TS_SSSE3 inline __m128i OddWords(__m128i a, __m128i b) {
  __m128i r;
  asm("vpblendw $0xAA, %2, %1, %0" : "=x"(r) : "x"(a), "x"(b));
  return r;
}
TS_SSSE3 inline __m128i EvenPairs(__m128i a, __m128i b) { return OddWords(a, _mm_slli_epi32(b, 16)); }
TS_SSSE3 inline __m128i OddPairs(__m128i a, __m128i b) { return OddWords(_mm_srli_epi32(a, 16), b); }
TS_SSSE3 inline __m128i HighWords(__m128i e, __m128i o) { return OddWords(_mm_srli_epi32(e, 16), o); }
TS_SSSE3 inline __m128i Part8Lanes(__m128i le, __m128i lo, __m128i pe, __m128i po, __m128i kc) {
  return HighWords(_mm_add_epi32(le, _mm_madd_epi16(pe, kc)), _mm_add_epi32(lo, _mm_madd_epi16(po, kc)));
}

// The 32-bit lanes of two word vectors (Vex: by blends, else by unpacks),
// and the high words of the sums over them back in sample order.
template <bool Vex>
TS_SSSE3 inline void Lanes8(__m128i a, __m128i b, __m128i& x, __m128i& y) {
  if constexpr (Vex) {
    x = EvenPairs(a, b);
    y = OddPairs(a, b);
  } else {
    x = _mm_unpacklo_epi16(a, b);
    y = _mm_unpackhi_epi16(a, b);
  }
}

template <bool Vex>
TS_SSSE3 inline __m128i Parts8(__m128i l0, __m128i l1, __m128i p0, __m128i p1, __m128i kc) {
  if constexpr (Vex)
    return Part8Lanes(l0, l1, p0, p1, kc);
  else
    return Part8(l0, l1, p0, p1, kc);
}

// 8 pixels of Y' words (0..255) and Cb - 128, Cr - 128 words to blue, green,
// red words, not yet clamped; Vex: the lanes by blends.
template <bool Vex>
TS_SSSE3 inline void Convert8(const KernelConsts& k, __m128i yv, __m128i bv, __m128i cv, __m128i& ob, __m128i& og,
                              __m128i& orr) {
  const __m128i small = _mm_add_epi16(_mm_mulhi_epu16(_mm_add_epi16(yv, k.c45), k.c2692), k.c32766);
  const __m128i kv = _mm_sub_epi16(yv, k.c16);
  __m128i u0, u1, p0, p1;
  Lanes8<Vex>(small, kv, u0, u1);
  Lanes8<Vex>(bv, cv, p0, p1);
  const __m128i l0 = _mm_add_epi32(u0, _mm_madd_epi16(u0, k.luma));
  const __m128i l1 = _mm_add_epi32(u1, _mm_madd_epi16(u1, k.luma));
  ob = _mm_add_epi16(Parts8<Vex>(l0, l1, p0, p1, k.b), _mm_add_epi16(bv, bv));
  og = _mm_sub_epi16(Parts8<Vex>(l0, l1, p0, p1, k.g), cv);
  orr = _mm_add_epi16(Parts8<Vex>(l0, l1, p0, p1, k.r), _mm_add_epi16(cv, cv));
}

// 8 samples of the horizontal filter from src[0..7] (reads src[-3..12]) as
// the even and odd output words less 128, clamped to -128..127, two taps per
// pmaddubsw over byte pairs. A sum s whose output is clamp((s + 128) >> 8)
// gives it as (s + 128 - 32768) >> 8 in saturating 16-bit arithmetic, the
// saturation doing the clamp, when s is split into two parts that each fit
// in 16 bits: MPEG-1's 228 s[i] is 256 s[i] - 28 s[i]; for MPEG-2's
// 21 (a + f) - 52 (b + e) + 159 (c + d) over s[i - 2 .. i + 3], the samples
// of the large taps go in as signed bytes, c - 128 (c ^ 0x80) and 127 - b
// (b ^ 0x7F), against unsigned taps 159 and 52: s is then
// 159 (c' + d') + 52 (b' + e') + 21 (a + f) + 27496, and s - 32640 the sum of
// (c', b') + (a, f) - 5144, exact in 16 bits, and (d', e').
template <bool Mpeg2>
TS_SSSE3 inline void HorizontalWords(const KernelConsts& k, const uint8_t* src, __m128i& even, __m128i& odd) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src - 3));
  if constexpr (Mpeg2) {
    const __m128i cb = _mm_xor_si128(Shuffle(v, kPairs.m[7]), k.flip);
    const __m128i de = _mm_xor_si128(Shuffle(v, kPairs.m[8]), k.flip);
    const __m128i af = _mm_maddubs_epi16(Shuffle(v, kPairs.m[9]), k.t21x2);
    const __m128i x = _mm_add_epi16(_mm_maddubs_epi16(k.c52_159, cb), _mm_sub_epi16(af, k.c5144));
    even = _mm_srai_epi16(cb, 8);  // c' in the high byte
    odd = _mm_srai_epi16(_mm_adds_epi16(x, _mm_maddubs_epi16(k.c52_159, de)), 8);
  } else {
    __m128i a = _mm_maddubs_epi16(PairsAt(v, -3), k.t5);
    a = _mm_add_epi16(a, _mm_maddubs_epi16(PairsAt(v, -1), k.t70));
    a = _mm_add_epi16(a, _mm_maddubs_epi16(PairsAt(v, 1), k.t37));
    __m128i b = _mm_maddubs_epi16(PairsAt(v, -2), k.t11);
    b = _mm_add_epi16(b, _mm_maddubs_epi16(PairsAt(v, 0), k.t28));
    b = _mm_add_epi16(b, _mm_maddubs_epi16(PairsAt(v, 2), k.t21b));
    const __m128i rest = _mm_sub_epi16(Shuffle(v, kPairs.m[6]), k.c32640);
    even = _mm_srai_epi16(_mm_adds_epi16(a, rest), 8);
    odd = _mm_srai_epi16(_mm_adds_epi16(b, rest), 8);
  }
}

// 8 samples in, 16 bytes out: the even and odd words as byte pairs.
template <bool Mpeg2>
TS_SSSE3 inline void HorizontalBlock(const KernelConsts& k, const uint8_t* src, uint8_t* d) {
  __m128i even, odd;
  HorizontalWords<Mpeg2>(k, src, even, odd);
  // words less 128 as signed bytes, back to 0..255 by flipping the top bit
  const __m128i pairs = _mm_or_si128(_mm_and_si128(even, k.lowBytes), _mm_slli_epi16(odd, 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_xor_si128(pairs, _mm_set1_epi8(-128)));
}

template <bool Mpeg2>
TS_SSSE3 inline void HorizontalRowT(const uint8_t* s, int w, uint8_t* d) {
  const int32_t noMatrix[4] = {};  // the filter's constants alone
  const KernelConsts k = MakeKernelConsts(noMatrix);
  // the first and last 8 samples from copies with the edge sample repeated
  // three times, where the taps would leave the row
  alignas(16) uint8_t edge[32] = {};
  std::memset(edge, s[0], 3);
  std::memcpy(edge + 3, s, 13);
  HorizontalBlock<Mpeg2>(k, edge + 3, d);
  std::memcpy(edge, s + w - 13, 13);
  std::memset(edge + 13, s[w - 1], 3);
  HorizontalBlock<Mpeg2>(k, edge + 5, d + 2 * (w - 8));
  // a block from i reads up to s[i + 12], so it starts at w - 13 at the latest
  const int last = w - 13;
  for (int i = 8; i < w - 8; i += 8) {
    if (i > last) i = last;
    HorizontalBlock<Mpeg2>(k, s + i, d + 2 * i);
  }
}

TS_SSSE3 inline void HorizontalRowBody(const uint8_t* s, int w, uint8_t* d, bool mpeg2) {
  if (w < 16) {
    ScalarOutputKernels().horizontalRow(s, w, d, mpeg2);
    return;
  }
  if (mpeg2)
    HorizontalRowT<true>(s, w, d);
  else
    HorizontalRowT<false>(s, w, d);
}

// pshufb masks that interleave the 8 blue and 8 green bytes of one vector
// (x) and the 8 red bytes of another (z) into 24 bytes: m[0] / m[1] give
// bytes 0-15 from x / z, m[2] / m[3] bytes 16-23.
struct BgrMasks {
  uint8_t m[4][16];
  constexpr BgrMasks() : m{} {
    for (int part = 0; part < 2; ++part)
      for (int p = 0; p < 16; ++p) {
        const int q = 16 * part + p, px = q / 3, ch = q % 3;
        const bool inside = q < 24;
        m[2 * part][p] = inside && ch < 2 ? uint8_t(px + 8 * ch) : uint8_t(0x80);
        m[2 * part + 1][p] = inside && ch == 2 ? uint8_t(px) : uint8_t(0x80);
      }
  }
};
alignas(16) constexpr BgrMasks kBgr{};

// Clamps 8 pixels of words and writes them as 24 bytes.
TS_SSSE3 inline void StoreBgr(__m128i ob, __m128i og, __m128i orr, uint8_t* o) {
  const __m128i xg = _mm_packus_epi16(ob, og), zr = _mm_packus_epi16(orr, orr);
  const __m128i lo = _mm_or_si128(Shuffle(xg, kBgr.m[0]), Shuffle(zr, kBgr.m[1]));
  const __m128i hi = _mm_or_si128(Shuffle(xg, kBgr.m[2]), Shuffle(zr, kBgr.m[3]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), lo);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 16), hi);
}

// pshufb masks for 16 pixels given as even and odd words: blue bytes
// x = (8 even, 8 odd), likewise green y and red z, into 48 bytes;
// m[3 * i + j] takes part i (bytes 16 i .. 16 i + 15) from source j.
struct Bgr16Masks {
  uint8_t m[9][16];
  constexpr Bgr16Masks() : m{} {
    for (int part = 0; part < 3; ++part)
      for (int src = 0; src < 3; ++src)
        for (int j = 0; j < 16; ++j) {
          const int q = 16 * part + j, px = q / 3, ch = q % 3;
          m[3 * part + src][j] = ch == src ? uint8_t((px & 1) * 8 + (px >> 1)) : uint8_t(0x80);
        }
  }
};
alignas(16) constexpr Bgr16Masks kBgr16{};

TS_SSSE3 inline __m128i Part16(__m128i x, __m128i y, __m128i z, int part) {
  const uint8_t(*m)[16] = kBgr16.m + 3 * part;
  return _mm_or_si128(_mm_or_si128(Shuffle(x, m[0]), Shuffle(y, m[1])), Shuffle(z, m[2]));
}

// The byte blend of the VEX build, m ? b : a per byte by m's top bit; in
// assembly, as the SSSE3 build these functions are written for lacks it.
TS_SSSE3 inline __m128i BlendBytes(__m128i a, __m128i b, __m128i m) {
  __m128i r;
  asm("vpblendvb %3, %2, %1, %0" : "=x"(r) : "x"(a), "x"(b), "x"(m));
  return r;
}

// For the VEX build: the 48 bytes' part k has channel (k + j) % 3 at byte j,
// so each position j takes each channel in exactly one part; one pshufb per
// channel (m[0..2]) puts every byte at its position in the part that needs
// it, and two byte blends per part pick the channels, by the positions
// j % 3 == 0 (m[3]) and j % 3 == 1 (m[4]).
struct Blend16Masks {
  uint8_t m[5][16];
  constexpr Blend16Masks() : m{} {
    for (int j = 0; j < 16; ++j) {
      for (int ch = 0; ch < 3; ++ch) {
        const int part = ((ch - j) % 3 + 3) % 3, px = (16 * part + j) / 3;
        m[ch][j] = uint8_t((px & 1) * 8 + (px >> 1));
      }
      m[3][j] = j % 3 == 0 ? 0x80 : 0;
      m[4][j] = j % 3 == 1 ? 0x80 : 0;
    }
  }
};
alignas(16) constexpr Blend16Masks kBlend16{};

// Clamps 16 pixels of even (e) and odd (o) words and writes them as 48 bytes.
template <bool Vex>
TS_SSSE3 inline void StoreBgr16(__m128i eb, __m128i eg, __m128i er, __m128i ob, __m128i og, __m128i orr, uint8_t* o) {
  const __m128i x = _mm_packus_epi16(eb, ob), y = _mm_packus_epi16(eg, og), z = _mm_packus_epi16(er, orr);
  if constexpr (Vex) {
    const __m128i xs = Shuffle(x, kBlend16.m[0]), ys = Shuffle(y, kBlend16.m[1]), zs = Shuffle(z, kBlend16.m[2]);
    const __m128i t0 = _mm_load_si128(reinterpret_cast<const __m128i*>(kBlend16.m[3]));
    const __m128i t1 = _mm_load_si128(reinterpret_cast<const __m128i*>(kBlend16.m[4]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), BlendBytes(BlendBytes(zs, ys, t1), xs, t0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), BlendBytes(BlendBytes(xs, zs, t1), ys, t0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), BlendBytes(BlendBytes(ys, xs, t1), zs, t0));
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), Part16(x, y, z, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), Part16(x, y, z, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), Part16(x, y, z, 2));
  }
}

TS_SSSE3 inline void ConvertRowBody(const uint8_t* py, const uint8_t* pb, const uint8_t* pr, int w, int crv, int cbu,
                                    int cgu, int cgv, uint8_t* tmp, uint8_t* d) {
  const int32_t m[4] = {crv, cbu, cgu, cgv};
  if (w < 8 || !SplitsFit(m)) {
    ScalarOutputKernels().convertRow(py, pb, pr, w, crv, cbu, cgu, cgv, tmp, d);
    return;
  }
  const KernelConsts k = MakeKernelConsts(m);
  for (int x = 0;; x += 8) {
    if (x > w - 8) x = w - 8;  // the last block overlaps the one before
    __m128i ob, og, orr;
    Convert8<false>(k, Widen(py + x), _mm_sub_epi16(Widen(pb + x), k.c128), _mm_sub_epi16(Widen(pr + x), k.c128), ob,
                    og, orr);
    StoreBgr(ob, og, orr, d + 3 * x);
    if (x == w - 8) break;
  }
}

// Horizontal filter and conversion in one pass: 8 chroma samples from
// padB + i and padR + i give 16 pixels, filtered into even and odd words and
// converted as two sets of 8, without a row of up-sampled chroma between
// the stages.
template <bool Mpeg2, bool Vex>
TS_SSSE3 inline void UpConvertBlock(const KernelConsts& k, const uint8_t* py, const uint8_t* padB, const uint8_t* padR,
                                    ptrdiff_t i, uint8_t* d) {
  __m128i be, bo, re, ro;
  HorizontalWords<Mpeg2>(k, padB + i, be, bo);
  HorizontalWords<Mpeg2>(k, padR + i, re, ro);
  const __m128i y = Load16(py + 2 * i);
  __m128i eb, eg, er, ob, og, orr;
  Convert8<Vex>(k, _mm_and_si128(y, k.lowBytes), be, re, eb, eg, er);
  Convert8<Vex>(k, _mm_srli_epi16(y, 8), bo, ro, ob, og, orr);
  StoreBgr16<Vex>(eb, eg, er, ob, og, orr, d + 6 * i);
}

// The blocks of a row; returns the first pixel not written.
template <bool Mpeg2, bool Vex>
TS_SSSE3 inline int UpConvertBlocks(const uint8_t* py, const uint8_t* padB, const uint8_t* padR, int w,
                                    const int32_t m[4], uint8_t* d) {
  const KernelConsts consts = MakeKernelConsts(m);
  const ptrdiff_t last = (w - 16) >> 1;  // the last block overlaps the one before
  for (ptrdiff_t i = 0;; i += 8) {
    if (i > last) i = last;
    const KernelConsts& k = *Opaque(&consts);
    UpConvertBlock<Mpeg2, Vex>(k, py, padB, padR, i, d);
    if (i == last) break;
  }
  return int(2 * last + 16);
}

// The fused row from chroma rows already at padB and padR, with room for
// three samples either side of each; tmp holds 4 w2 + 3 w bytes.
template <bool Vex>
TS_SSSE3 inline void UpConvertPadded(const uint8_t* py, uint8_t* padB, uint8_t* padR, int w2, int w, bool mpeg2,
                                     const int32_t m[4], uint8_t* tmp, uint8_t* d) {
  for (uint8_t* p : {padB, padR}) {
    std::memset(p - 3, p[0], 3);
    std::memset(p + w2, p[w2 - 1], 3);
  }
  const int x0 = mpeg2 ? UpConvertBlocks<true, Vex>(py, padB, padR, w, m, d)
                       : UpConvertBlocks<false, Vex>(py, padB, padR, w, m, d);
  // an odd width leaves its last pixel
  if (x0 < w) {
    uint8_t* cb = tmp;
    uint8_t* cr = cb + 2 * w2;
    HorizontalRange(padB, w2, cb, mpeg2, x0 >> 1, (w + 1) >> 1);
    HorizontalRange(padR, w2, cr, mpeg2, x0 >> 1, (w + 1) >> 1);
    ScalarOutputKernels().convertRow(py + x0, cb + x0, cr + x0, w - x0, m[0], m[1], m[2], m[3], cr + 2 * w2,
                                     d + 3 * x0);
  }
}

template <bool Vex>
TS_SSSE3 inline void UpConvertRowBody(const uint8_t* py, const uint8_t* pb, const uint8_t* pr, int w2, int w,
                                      bool mpeg2, const int32_t m[4], uint8_t* tmp, uint8_t* d) {
  if (w < 16 || !SplitsFit(m)) {
    ScalarOutputKernels().upConvertRow(py, pb, pr, w2, w, mpeg2, m, tmp, d);
    return;
  }
  uint8_t* padB = tmp + 8;
  uint8_t* padR = padB + w2 + 16;
  std::memcpy(padB, pb, size_t(w2));
  std::memcpy(padR, pr, size_t(w2));
  UpConvertPadded<Vex>(py, padB, padR, w2, w, mpeg2, m, padR + w2 + 16, d);
}

// The vertical filter straight into the rows the fused row reads.
template <bool Vex>
TS_SSSE3 inline void UpConvertRow420Body(const uint8_t* py, const uint8_t* pb, const uint8_t* pr, int w2, int h2, int r,
                                         bool progressive, int w, bool mpeg2, const int32_t m[4], uint8_t* tmp,
                                         uint8_t* d, FilterFn filter) {
  if (w < 16 || !SplitsFit(m)) {
    uint8_t* rows = tmp + UpConvertTmpBytes(w2);
    VerticalRow(pb, w2, h2, r, progressive, rows, filter);
    VerticalRow(pr, w2, h2, r, progressive, rows + w2, filter);
    ScalarOutputKernels().upConvertRow(py, rows, rows + w2, w2, w, mpeg2, m, tmp, d);
    return;
  }
  uint8_t* padB = tmp + 8;
  uint8_t* padR = padB + w2 + 16;
  VerticalRow(pb, w2, h2, r, progressive, padB, filter);
  VerticalRow(pr, w2, h2, r, progressive, padR, filter);
  UpConvertPadded<Vex>(py, padB, padR, w2, w, mpeg2, m, padR + w2 + 16, d);
}

// Two 4:2:0 rows: both vertical filters of each plane in one pass, then the
// fused row twice.
template <bool Vex>
TS_SSSE3 inline void UpConvertRows420Body(const uint8_t* py0, const uint8_t* py1, const uint8_t* pb, const uint8_t* pr,
                                          int w2, int h2, int r, bool progressive, int w, bool mpeg2,
                                          const int32_t m[4], uint8_t* tmp, uint8_t* d0, uint8_t* d1, FilterFn filter,
                                          PairFilterFn pair) {
  if (w < 16 || !SplitsFit(m)) {
    UpConvertRow420Body<Vex>(py0, pb, pr, w2, h2, r, progressive, w, mpeg2, m, tmp, d0, filter);
    UpConvertRow420Body<Vex>(py1, pb, pr, w2, h2, r + (progressive ? 1 : 2), progressive, w, mpeg2, m, tmp, d1, filter);
    return;
  }
  uint8_t* padB0 = tmp + 8;
  uint8_t* padR0 = padB0 + w2 + 16;
  uint8_t* padB1 = padR0 + w2 + 16;
  uint8_t* padR1 = padB1 + w2 + 16;
  VerticalRowPair(pb, w2, h2, r, progressive, padB0, padB1, pair);
  VerticalRowPair(pr, w2, h2, r, progressive, padR0, padR1, pair);
  UpConvertPadded<Vex>(py0, padB0, padR0, w2, w, mpeg2, m, padR1 + w2 + 16, d0);
  UpConvertPadded<Vex>(py1, padB1, padR1, w2, w, mpeg2, m, padR1 + w2 + 16, d1);
}

#define TS_SSE_SET(Name, Target, Blend)                                                                                \
  __attribute__((target(Target))) void FilterRow##Name(const uint8_t* const rows[6], const int c[6], int w,            \
                                                       uint8_t* out) {                                                 \
    FilterRowBody(rows, c, w, out);                                                                                    \
  }                                                                                                                    \
  __attribute__((target(Target))) void HorizontalRow##Name(const uint8_t* s, int w, uint8_t* d, bool mpeg2) {          \
    HorizontalRowBody(s, w, d, mpeg2);                                                                                 \
  }                                                                                                                    \
  __attribute__((target(Target))) void ConvertRow##Name(const uint8_t* py, const uint8_t* pb, const uint8_t* pr,       \
                                                        int w, int crv, int cbu, int cgu, int cgv, uint8_t* tmp,       \
                                                        uint8_t* d) {                                                  \
    ConvertRowBody(py, pb, pr, w, crv, cbu, cgu, cgv, tmp, d);                                                         \
  }                                                                                                                    \
  __attribute__((target(Target))) void UpConvertRow##Name(const uint8_t* py, const uint8_t* pb, const uint8_t* pr,     \
                                                          int w2, int w, bool mpeg2, const int32_t m[4], uint8_t* tmp, \
                                                          uint8_t* d) {                                                \
    UpConvertRowBody<Blend>(py, pb, pr, w2, w, mpeg2, m, tmp, d);                                                      \
  }                                                                                                                    \
  __attribute__((target(Target))) void UpConvertRow420##Name(                                                          \
      const uint8_t* py, const uint8_t* pb, const uint8_t* pr, int w2, int h2, int r, bool progressive, int w,         \
      bool mpeg2, const int32_t m[4], uint8_t* tmp, uint8_t* d) {                                                      \
    UpConvertRow420Body<Blend>(py, pb, pr, w2, h2, r, progressive, w, mpeg2, m, tmp, d, FilterRow##Name);              \
  }                                                                                                                    \
  __attribute__((target(Target))) void FilterPair##Name(const uint8_t* const rows[7], const PairPlan& p, int w,        \
                                                        uint8_t* outA, uint8_t* outB) {                                \
    FilterPairBody(rows, p, w, outA, outB, FilterRow##Name);                                                           \
  }                                                                                                                    \
  __attribute__((target(Target))) void UpConvertRows420##Name(                                                         \
      const uint8_t* py0, const uint8_t* py1, const uint8_t* pb, const uint8_t* pr, int w2, int h2, int r,             \
      bool progressive, int w, bool mpeg2, const int32_t m[4], uint8_t* tmp, uint8_t* d0, uint8_t* d1) {               \
    UpConvertRows420Body<Blend>(py0, py1, pb, pr, w2, h2, r, progressive, w, mpeg2, m, tmp, d0, d1, FilterRow##Name,   \
                                FilterPair##Name);                                                                     \
  }                                                                                                                    \
  const OutputKernels k##Name##Kernels = {FilterRow##Name,    HorizontalRow##Name,   ConvertRow##Name,                 \
                                          UpConvertRow##Name, UpConvertRow420##Name, UpConvertRows420##Name};

TS_SSE_SET(Ssse3, "ssse3", false)
TS_SSE_SET(Vex, "avx", true)

bool Supports(int what) {
  __builtin_cpu_init();
  return what == 0 ? __builtin_cpu_supports("ssse3") != 0 : __builtin_cpu_supports("avx") != 0;
}

}  // namespace

const OutputKernels* Ssse3OutputKernels() {
  static const bool ssse3 = Supports(0);
  return ssse3 ? &kSsse3Kernels : nullptr;
}

const OutputKernels* SseOutputKernels() {
  static const bool avx = Supports(1);
  return avx ? &kVexKernels : Ssse3OutputKernels();
}
#else
const OutputKernels* Ssse3OutputKernels() { return nullptr; }
const OutputKernels* SseOutputKernels() { return nullptr; }
#endif

}  // namespace ts::video
