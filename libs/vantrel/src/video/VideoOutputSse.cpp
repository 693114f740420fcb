// The output kernels in 128-bit vectors, for processors without AVX2: the
// arithmetic of the AVX2 set (exact 32-bit sums by pmaddwd, two taps per
// pmaddubsw where the sums stay inside 16 bits), eight or sixteen samples a
// step. pshufb and pmaddubsw carry most of the speed, so the set needs SSSE3;
// below it the scalar kernels run. The same code is built twice: in VEX
// encoding for processors with AVX (three-operand forms spare the register
// copies that make up a good part of the SSSE3 build), and in SSSE3's.
#include <cstring>

#include "video/VideoOutput.h"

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

// Taps as signed bytes whose pair sums cannot saturate pmaddubsw.
bool ByteTaps(const Taps16& t) {
  bool ok = t.fits;
  for (int i = 0; i < 6; i += 2) {
    const int a = t.c[i] < 0 ? -t.c[i] : t.c[i], b = t.c[i + 1] < 0 ? -t.c[i + 1] : t.c[i + 1];
    ok = ok && t.c[i] >= -128 && t.c[i] <= 127 && t.c[i + 1] >= -128 && t.c[i + 1] <= 127 && (a + b) * 255 <= 32767;
  }
  return ok;
}

TS_SSSE3 inline void FilterRowBody(const uint8_t* const rowsIn[6], const int c[6], int w, uint8_t* out) {
  if (w < 16) {
    ScalarOutputKernels().filterRow(rowsIn, c, w, out);
    return;
  }
  // a copy the stores to out cannot alias, so the loops keep the pointers in registers
  const uint8_t* rows[6];
  for (int i = 0; i < 6; ++i) rows[i] = rowsIn[i];
  const Taps16 t = MakeTaps16(c);
  const uint8_t* centre = rows[t.centre];
  if (ByteTaps(t)) {
    // two rows per pmaddubsw, 16 samples a step
    __m128i k[3];
    for (int i = 0; i < 3; ++i) k[i] = _mm_set1_epi16(int16_t(uint8_t(t.c[2 * i]) | (uint8_t(t.c[2 * i + 1]) << 8)));
    const __m128i round = _mm_set1_epi16(128), zero = _mm_setzero_si128();
    for (int x = 0;; x += 16) {
      if (x > w - 16) x = w - 16;  // the last block overlaps the one before
      __m128i lo = round, hi = round;
      for (int i = 0; i < 3; ++i) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * i] + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * i + 1] + x));
        lo = _mm_add_epi16(lo, _mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), k[i]));
        hi = _mm_add_epi16(hi, _mm_maddubs_epi16(_mm_unpackhi_epi8(a, b), k[i]));
      }
      const __m128i rc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(centre + x));
      lo = _mm_add_epi16(_mm_srai_epi16(lo, 8), _mm_unpacklo_epi8(rc, zero));
      hi = _mm_add_epi16(_mm_srai_epi16(hi, 8), _mm_unpackhi_epi8(rc, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(lo, hi));
      if (x == w - 16) break;
    }
    return;
  }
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

// pshufb masks over 16 bytes loaded from src - 3: kPairs.m[a + 3] gives the
// byte pairs (src[a + i], src[a + i + 1]) for i = 0..7; m[6] gives src[0..7]
// as words.
struct PairMasks {
  uint8_t m[7][16];
  constexpr PairMasks() : m{} {
    for (int a = 0; a < 6; ++a)
      for (int i = 0; i < 8; ++i) {
        m[a][2 * i] = uint8_t(a + i);
        m[a][2 * i + 1] = uint8_t(a + i + 1);
      }
    for (int i = 0; i < 8; ++i) {
      m[6][2 * i] = uint8_t(3 + i);
      m[6][2 * i + 1] = 0x80;
    }
  }
};
alignas(16) constexpr PairMasks kPairs{};

TS_SSSE3 inline __m128i Shuffle(__m128i v, const uint8_t* mask) {
  return _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(mask)));
}

TS_SSSE3 inline __m128i PairsAt(__m128i v, int a) { return Shuffle(v, kPairs.m[a + 3]); }

TS_SSSE3 inline __m128i Taps(int a, int b) { return _mm_set1_epi16(int16_t(uint8_t(a) | (uint8_t(b) << 8))); }

TS_SSSE3 inline __m128i Clamp255(__m128i v) {
  return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
}

// 8 samples of the horizontal filter from src[0..7] (reads src[-3..12]) as
// the even and odd output words, clamped to 0..255. MPEG-1's 228 s[i] is
// 256 s[i] - 28 s[i]; MPEG-2's 159 t, t = s[i] + s[i + 1], is
// 256 (t >> 1) + 128 (t & 1) + 31 t, so the sums stay inside 16 bits.
template <bool Mpeg2>
TS_SSSE3 inline void HorizontalWords(const uint8_t* src, __m128i& even, __m128i& odd) {
  const __m128i round = _mm_set1_epi16(128);
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src - 3));
  const __m128i z = Shuffle(v, kPairs.m[6]);
  if constexpr (Mpeg2) {
    const __m128i p0 = PairsAt(v, 0);
    const __m128i t = _mm_maddubs_epi16(p0, Taps(1, 1));
    __m128i x = _mm_maddubs_epi16(PairsAt(v, -2), Taps(21, -52));
    x = _mm_add_epi16(x, _mm_maddubs_epi16(p0, Taps(31, 31)));
    x = _mm_add_epi16(x, _mm_maddubs_epi16(PairsAt(v, 2), Taps(-52, 21)));
    const __m128i half = _mm_slli_epi16(_mm_and_si128(t, _mm_set1_epi16(1)), 7);
    x = _mm_add_epi16(_mm_add_epi16(x, half), round);
    even = z;
    odd = Clamp255(_mm_add_epi16(_mm_srai_epi16(x, 8), _mm_srli_epi16(t, 1)));
  } else {
    __m128i a = _mm_maddubs_epi16(PairsAt(v, -3), Taps(5, -21));
    a = _mm_add_epi16(a, _mm_maddubs_epi16(PairsAt(v, -1), Taps(70, -28)));
    a = _mm_add_epi16(a, _mm_maddubs_epi16(PairsAt(v, 1), Taps(-37, 11)));
    __m128i b = _mm_maddubs_epi16(PairsAt(v, -2), Taps(11, -37));
    b = _mm_add_epi16(b, _mm_maddubs_epi16(PairsAt(v, 0), Taps(-28, 70)));
    b = _mm_add_epi16(b, _mm_maddubs_epi16(PairsAt(v, 2), Taps(-21, 5)));
    even = Clamp255(_mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(a, round), 8), z));
    odd = Clamp255(_mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(b, round), 8), z));
  }
}

// 8 samples in, 16 bytes out: the even and odd words as byte pairs.
template <bool Mpeg2>
TS_SSSE3 inline void HorizontalBlock(const uint8_t* src, uint8_t* d) {
  __m128i even, odd;
  HorizontalWords<Mpeg2>(src, even, odd);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(even, _mm_slli_epi16(odd, 8)));
}

template <bool Mpeg2>
TS_SSSE3 inline void HorizontalRowT(const uint8_t* s, int w, uint8_t* d) {
  // the first and last 8 samples from copies with the edge sample repeated
  // three times, where the taps would leave the row
  alignas(16) uint8_t edge[32] = {};
  std::memset(edge, s[0], 3);
  std::memcpy(edge + 3, s, 13);
  HorizontalBlock<Mpeg2>(edge + 3, d);
  std::memcpy(edge, s + w - 13, 13);
  std::memset(edge + 13, s[w - 1], 3);
  HorizontalBlock<Mpeg2>(edge + 5, d + 2 * (w - 8));
  // a block from i reads up to s[i + 12], so it starts at w - 13 at the latest
  const int last = w - 13;
  for (int i = 8; i < w - 8; i += 8) {
    if (i > last) i = last;
    HorizontalBlock<Mpeg2>(s + i, d + 2 * i);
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

// A matrix coefficient as hi * 65536 + lo with lo a signed 16-bit value.
struct Split {
  int hi, lo;
};
inline Split SplitCoef(int c) {
  int hi = (c + 32768) >> 16;
  return {hi, c - hi * 65536};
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

// floor(v / 65536) of both halves as 8 signed words.
TS_SSSE3 inline __m128i High16(Sum32 v) { return _mm_packs_epi32(_mm_srai_epi32(v.lo, 16), _mm_srai_epi32(v.hi, 16)); }

TS_SSSE3 inline Sum32 MaddAdd(Sum32 pairs, __m128i k, Sum32 base) {
  return Sum32{_mm_add_epi32(_mm_madd_epi16(pairs.lo, k), base.lo),
               _mm_add_epi32(_mm_madd_epi16(pairs.hi, k), base.hi)};
}

// The conversion constants of one matrix row. With k = Y - 16, b = Cb - 128,
// c = Cr - 128 and each coefficient split as hi * 65536 + lo, blue is
//   floor((65536 k + 10773 k + small + cbu b + 32768) / 65536)
//   = (k + hi b) + floor((t + lo b) / 65536),  t = 10773 k + small + 32768,
// the first term in 16 bits, the second in pmaddwd's exact 32-bit sums; t is
// shared by the three colours, and one pair (b, c) serves all three sums.
// Likewise green (two coefficients) and red. small = (673 k + 8145) >> 14 as
// in LumaTerm, which for Y in 0..255 is ((2 Y + 41) * 1346 >> 16) - 1.
struct ConvertConsts {
  __m128i kB, kR, kG, kY, base, hB, hR, hGb, hGc, c41, c128, c1346;
  // the high parts of every row of the matrix table: 2 b, 2 c, 0 b - c
  bool usual;
};

TS_SSSE3 inline ConvertConsts MakeConvertConsts(int crv, int cbu, int cgu, int cgv) {
  const Split sb = SplitCoef(cbu), sr = SplitCoef(crv), sgb = SplitCoef(-cgu), sgc = SplitCoef(-cgv);
  ConvertConsts k;
  k.kB = Pair(sb.lo, 0);
  k.kR = Pair(0, sr.lo);
  k.kG = Pair(sgb.lo, sgc.lo);
  k.kY = Pair(10773, 1);  // 10773 Y + small + 1
  // makes it t, the -16 of k riding along as a multiple of 65536
  k.base = _mm_set1_epi32(32768 - 10773 * 16 - 1 - 16 * 65536);
  k.hB = _mm_set1_epi16(int16_t(sb.hi));
  k.hR = _mm_set1_epi16(int16_t(sr.hi));
  k.hGb = _mm_set1_epi16(int16_t(sgb.hi));
  k.hGc = _mm_set1_epi16(int16_t(sgc.hi));
  k.c41 = _mm_set1_epi16(41);
  k.c128 = _mm_set1_epi16(128);
  k.c1346 = _mm_set1_epi16(1346);
  k.usual = sb.hi == 2 && sr.hi == 2 && sgb.hi == 0 && sgc.hi == -1;
  return k;
}

// 8 pixels of Y', Cb, Cr words (0..255) to blue, green, red words, not yet
// clamped; kUsual takes the high parts of the table's rows as known.
template <bool kUsual = false>
TS_SSSE3 inline void Convert8(const ConvertConsts& k, __m128i yv, __m128i bv, __m128i cv, __m128i& ob, __m128i& og,
                              __m128i& orr) {
  const __m128i small1 = _mm_mulhi_epu16(_mm_add_epi16(_mm_add_epi16(yv, yv), k.c41), k.c1346);
  const Sum32 t = {_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(yv, small1), k.kY), k.base),
                   _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(yv, small1), k.kY), k.base)};
  const __m128i b = _mm_sub_epi16(bv, k.c128), c = _mm_sub_epi16(cv, k.c128);
  const Sum32 bc = {_mm_unpacklo_epi16(b, c), _mm_unpackhi_epi16(b, c)};
  if constexpr (kUsual) {
    ob = _mm_add_epi16(High16(MaddAdd(bc, k.kB, t)), _mm_add_epi16(yv, _mm_add_epi16(b, b)));
    orr = _mm_add_epi16(High16(MaddAdd(bc, k.kR, t)), _mm_add_epi16(yv, _mm_add_epi16(c, c)));
    og = _mm_add_epi16(High16(MaddAdd(bc, k.kG, t)), _mm_sub_epi16(yv, c));
  } else {
    ob = _mm_add_epi16(High16(MaddAdd(bc, k.kB, t)), _mm_add_epi16(yv, _mm_mullo_epi16(b, k.hB)));
    orr = _mm_add_epi16(High16(MaddAdd(bc, k.kR, t)), _mm_add_epi16(yv, _mm_mullo_epi16(c, k.hR)));
    const __m128i hg = _mm_add_epi16(_mm_mullo_epi16(b, k.hGb), _mm_mullo_epi16(c, k.hGc));
    og = _mm_add_epi16(High16(MaddAdd(bc, k.kG, t)), _mm_add_epi16(yv, hg));
  }
}

// Clamps 8 pixels of words and writes them as 24 bytes.
TS_SSSE3 inline void StoreBgr(__m128i ob, __m128i og, __m128i orr, uint8_t* o) {
  const __m128i xg = _mm_packus_epi16(ob, og), zr = _mm_packus_epi16(orr, orr);
  const __m128i lo = _mm_or_si128(Shuffle(xg, kBgr.m[0]), Shuffle(zr, kBgr.m[1]));
  const __m128i hi = _mm_or_si128(Shuffle(xg, kBgr.m[2]), Shuffle(zr, kBgr.m[3]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(o), lo);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 16), hi);
}

TS_SSSE3 inline void ConvertRowBody(const uint8_t* py, const uint8_t* pb, const uint8_t* pr, int w, int crv, int cbu,
                                    int cgu, int cgv, uint8_t* tmp, uint8_t* d) {
  if (w < 8) {
    ScalarOutputKernels().convertRow(py, pb, pr, w, crv, cbu, cgu, cgv, tmp, d);
    return;
  }
  const ConvertConsts k = MakeConvertConsts(crv, cbu, cgu, cgv);
  for (int x = 0;; x += 8) {
    if (x > w - 8) x = w - 8;  // the last block overlaps the one before
    __m128i ob, og, orr;
    Convert8(k, Widen(py + x), Widen(pb + x), Widen(pr + x), ob, og, orr);
    StoreBgr(ob, og, orr, d + 3 * x);
    if (x == w - 8) break;
  }
}

// The row with its edge sample repeated three times on each side, at dst.
inline void PadRow(const uint8_t* s, int w2, uint8_t* dst) {
  std::memset(dst - 3, s[0], 3);
  std::memcpy(dst, s, size_t(w2));
  std::memset(dst + w2, s[w2 - 1], 3);
}

// Horizontal filter and conversion in one pass: 8 chroma samples give 16
// pixels, filtered into even and odd words and converted as two sets of 8.
// Returns the first pixel not written.
template <bool Mpeg2, bool kUsual>
TS_SSSE3 inline int UpConvertBlocks(const uint8_t* py, const uint8_t* padB, const uint8_t* padR, int w,
                                    const ConvertConsts& k, uint8_t* d) {
  const __m128i lowBytes = _mm_set1_epi16(0xFF);
  const int last = (w - 16) >> 1;  // the last block overlaps the one before
  for (int i = 0;; i += 8) {
    if (i > last) i = last;
    __m128i be, bo, re, ro;
    HorizontalWords<Mpeg2>(padB + i, be, bo);
    HorizontalWords<Mpeg2>(padR + i, re, ro);
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(py + 2 * i));
    __m128i eb, eg, er, ob, og, orr;
    Convert8<kUsual>(k, _mm_and_si128(y, lowBytes), be, re, eb, eg, er);
    Convert8<kUsual>(k, _mm_srli_epi16(y, 8), bo, ro, ob, og, orr);
    uint8_t* o = d + 6 * i;
    StoreBgr(_mm_unpacklo_epi16(eb, ob), _mm_unpacklo_epi16(eg, og), _mm_unpacklo_epi16(er, orr), o);
    StoreBgr(_mm_unpackhi_epi16(eb, ob), _mm_unpackhi_epi16(eg, og), _mm_unpackhi_epi16(er, orr), o + 24);
    if (i == last) break;
  }
  return 2 * last + 16;
}

TS_SSSE3 inline void UpConvertRowBody(const uint8_t* py, const uint8_t* pb, const uint8_t* pr, int w2, int w,
                                      bool mpeg2, const int32_t m[4], uint8_t* tmp, uint8_t* d) {
  if (w < 16) {
    ScalarOutputKernels().upConvertRow(py, pb, pr, w2, w, mpeg2, m, tmp, d);
    return;
  }
  uint8_t* padB = tmp + 8;
  uint8_t* padR = padB + w2 + 16;
  PadRow(pb, w2, padB);
  PadRow(pr, w2, padR);
  const ConvertConsts k = MakeConvertConsts(m[0], m[1], m[2], m[3]);
  const int x0 = k.usual ? (mpeg2 ? UpConvertBlocks<true, true>(py, padB, padR, w, k, d)
                                  : UpConvertBlocks<false, true>(py, padB, padR, w, k, d))
                         : (mpeg2 ? UpConvertBlocks<true, false>(py, padB, padR, w, k, d)
                                  : UpConvertBlocks<false, false>(py, padB, padR, w, k, d));
  // an odd width leaves its last pixel
  if (x0 < w) {
    uint8_t* cb = padR + w2 + 16;
    uint8_t* cr = cb + 2 * w2;
    HorizontalRange(pb, w2, cb, mpeg2, x0 >> 1, (w + 1) >> 1);
    HorizontalRange(pr, w2, cr, mpeg2, x0 >> 1, (w + 1) >> 1);
    ScalarOutputKernels().convertRow(py + x0, cb + x0, cr + x0, w - x0, m[0], m[1], m[2], m[3], cr + 2 * w2,
                                     d + 3 * x0);
  }
}

#define TS_SSE_SET(Name, Target)                                                                                       \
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
    UpConvertRowBody(py, pb, pr, w2, w, mpeg2, m, tmp, d);                                                             \
  }                                                                                                                    \
  const OutputKernels k##Name##Kernels = {FilterRow##Name, HorizontalRow##Name, ConvertRow##Name, UpConvertRow##Name};

TS_SSE_SET(Ssse3, "ssse3")
TS_SSE_SET(Vex, "avx")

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
