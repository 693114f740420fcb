// The vertical 4:2:0 -> 4:2:2 filter's tap sets and how the byte paths of the
// vector sets take them, and the split of the conversion matrix, shared by the
// AVX2 and the 128-bit kernels.
#pragma once
#include <cstdint>

namespace ts::video {

// The six-row filter of one output row: out[x] from rows[0..5][x] and taps c.
using FilterFn = void (*)(const uint8_t* const rows[6], const int c[6], int w, uint8_t* out);

// Output row r of the vertical filter over h input rows of w samples, each
// through FilterRow with one of the tap sets below.
void VerticalRow(const uint8_t* src, int w, int h, int r, bool progressive, uint8_t* out, FilterFn FilterRow);

// The tap sets of the vertical filter: progressive frames, and the field
// filters (nearer and farther field row first).
inline constexpr int kTapsFrame[6] = {3, -16, 67, 227, -32, 7};
inline constexpr int kTapsNear[6] = {1, -7, 30, 248, -21, 5};
inline constexpr int kTapsFar[6] = {7, -35, 194, 110, -24, 4};

// How the byte path of the vertical filter takes a tap set: with the largest
// tap written as 256 - e (Taps16), the rows in pairs (order) whose taps fit in
// signed bytes and whose pmaddubsw sums cannot saturate, as byte pairs.
struct BytePlan {
  bool ok = false;
  int centre = 0;
  int order[6] = {};
  int16_t pairs[3] = {};
};

constexpr BytePlan MakeBytePlan(const int c[6]) {
  BytePlan p;
  int centre = 0;
  for (int i = 1; i < 6; ++i)
    if (c[i] > c[centre]) centre = i;
  int e[6] = {}, pos = 0, neg = 0;
  for (int i = 0; i < 6; ++i) {
    e[i] = c[i] - (i == centre ? 256 : 0);
    if (e[i] < -128 || e[i] > 127) return p;
    (e[i] > 0 ? pos : neg) += e[i] > 0 ? e[i] : -e[i];
  }
  if (pos * 255 + 128 > 32767 || neg * 255 > 32767) return p;
  // the 15 ways to pair six rows: 0 with j, the other four in three ways
  for (int j = 1; j < 6; ++j) {
    int rest[4] = {}, n = 0;
    for (int i = 1; i < 6; ++i)
      if (i != j) rest[n++] = i;
    const int ways[3][4] = {{rest[0], rest[1], rest[2], rest[3]},
                            {rest[0], rest[2], rest[1], rest[3]},
                            {rest[0], rest[3], rest[1], rest[2]}};
    for (const auto& way : ways) {
      const int order[6] = {0, j, way[0], way[1], way[2], way[3]};
      bool fit = true;
      for (int k = 0; k < 6; k += 2) {
        const int a = e[order[k]], b = e[order[k + 1]];
        fit = fit && ((a < 0 ? -a : a) + (b < 0 ? -b : b)) * 255 <= 32767;
      }
      if (!fit) continue;
      p.ok = true;
      p.centre = centre;
      for (int k = 0; k < 6; ++k) p.order[k] = order[k];
      for (int k = 0; k < 3; ++k)
        p.pairs[k] = int16_t(uint16_t(uint8_t(e[order[2 * k]]) | (uint8_t(e[order[2 * k + 1]]) << 8)));
      return p;
    }
  }
  return p;
}

// The plans of the vertical filter's own sets, so that a row does not work them out.
inline constexpr const int* kTapSets[3] = {kTapsFrame, kTapsNear, kTapsFar};
inline constexpr BytePlan kBytePlans[3] = {MakeBytePlan(kTapsFrame), MakeBytePlan(kTapsNear), MakeBytePlan(kTapsFar)};
static_assert(kBytePlans[0].ok && kBytePlans[1].ok && kBytePlans[2].ok);

// The plan of one of the three tap sets (VerticalRow passes them as they are
// above, so the address tells), else nullptr.
inline const BytePlan* KnownBytePlan(const int c[6]) {
  for (int i = 0; i < 3; ++i)
    if (c == kTapSets[i]) return &kBytePlans[i];
  return nullptr;
}

// Two output rows of the vertical filter from seven source rows s[0..6] in
// one pass: row A takes taps a over s[0..5], row B taps b over s[1..6] (or,
// reversed, over s[6..1]), both with their largest tap at the same s[centre].
// The five rows both read are loaded and paired once: `lone` with s[0] for A
// and with s[6] for B, the other four (shared) as two pairs for both, the
// byte taps of each pair fitting pmaddubsw as in BytePlan; the centre row
// comes first (shared[0]), so its samples are at hand for the sums.
struct PairPlan {
  const int* a = nullptr;
  const int* b = nullptr;
  bool reverseB = false;
  bool ok = false;
  int centre = 0, lone = 0;
  int shared[4] = {};
  int16_t pairsA[3] = {}, pairsB[3] = {};  // (s0, lone) / (lone, s6), then the shared pairs
};

constexpr PairPlan MakePairPlan(const int* a, const int* b, bool reverseB) {
  PairPlan p;
  p.a = a;
  p.b = b;
  p.reverseB = reverseB;
  const BytePlan pa = MakeBytePlan(a), pb = MakeBytePlan(b);
  if (!pa.ok || !pb.ok) return p;
  // the taps less 256 at the centre, by source row
  int ea[7] = {}, eb[7] = {};
  for (int i = 0; i < 6; ++i) {
    ea[i] = a[i] - (i == pa.centre ? 256 : 0);
    eb[reverseB ? 6 - i : i + 1] = b[i] - (i == pb.centre ? 256 : 0);
  }
  const int centre = pa.centre, centreB = reverseB ? 6 - pb.centre : pb.centre + 1;
  if (centre != centreB) return p;
  auto fits = [](int x, int y) { return ((x < 0 ? -x : x) + (y < 0 ? -y : y)) * 255 <= 32767; };
  for (int lone = 1; lone < 6; ++lone) {
    if (lone == centre || !fits(ea[0], ea[lone]) || !fits(eb[lone], eb[6])) continue;
    // the centre first, then the other three shared rows
    int rest[4] = {centre}, n = 1;
    for (int i = 1; i < 6; ++i)
      if (i != lone && i != centre) rest[n++] = i;
    const int ways[3][4] = {{rest[0], rest[1], rest[2], rest[3]},
                            {rest[0], rest[2], rest[1], rest[3]},
                            {rest[0], rest[3], rest[1], rest[2]}};
    for (const auto& way : ways) {
      if (!fits(ea[way[0]], ea[way[1]]) || !fits(ea[way[2]], ea[way[3]]) || !fits(eb[way[0]], eb[way[1]]) ||
          !fits(eb[way[2]], eb[way[3]]))
        continue;
      auto pair = [](int x, int y) { return int16_t(uint16_t(uint8_t(x) | (uint8_t(y) << 8))); };
      p.ok = true;
      p.centre = centre;
      p.lone = lone;
      for (int k = 0; k < 4; ++k) p.shared[k] = way[k];
      p.pairsA[0] = pair(ea[0], ea[lone]);
      p.pairsB[0] = pair(eb[lone], eb[6]);
      for (int k = 0; k < 2; ++k) {
        p.pairsA[k + 1] = pair(ea[way[2 * k]], ea[way[2 * k + 1]]);
        p.pairsB[k + 1] = pair(eb[way[2 * k]], eb[way[2 * k + 1]]);
      }
      return p;
    }
  }
  return p;
}

// Progressive rows 2j (A) and 2j + 1 (B) over rows j - 3 .. j + 3; the rows
// of one field nearer (A) and farther (B) from their source rows.
inline constexpr PairPlan kPairPlans[2] = {MakePairPlan(kTapsFrame, kTapsFrame, true),
                                           MakePairPlan(kTapsNear, kTapsFar, false)};
static_assert(kPairPlans[0].ok && kPairPlans[1].ok);
static_assert(kPairPlans[0].shared[0] == kPairPlans[0].centre && kPairPlans[1].shared[0] == kPairPlans[1].centre);

using PairFilterFn = void (*)(const uint8_t* const rows[7], const PairPlan& plan, int w, uint8_t* outA, uint8_t* outB);

// Output rows r and r + 1 (progressive, r even) or r and r + 2 (interlaced,
// r % 4 < 2) of the vertical filter into out0 and out1, as two VerticalRow
// calls give them.
void VerticalRowPair(const uint8_t* src, int w, int h, int r, bool progressive, uint8_t* out0, uint8_t* out1,
                     PairFilterFn FilterPair);

// The pair through a set's one-row filter, for rows too short for its vector path.
inline void FilterPairByRows(const uint8_t* const s[7], const PairPlan& p, int w, uint8_t* outA, uint8_t* outB,
                             FilterFn FilterRow) {
  FilterRow(s, p.a, w, outA);
  if (p.reverseB) {
    const uint8_t* const rev[6] = {s[6], s[5], s[4], s[3], s[2], s[1]};
    FilterRow(rev, p.b, w, outB);
  } else {
    FilterRow(s + 1, p.b, w, outB);
  }
}

// A matrix coefficient as hi * 65536 + lo with lo a signed 16-bit value.
struct Split {
  int hi, lo;
};
inline Split SplitCoef(int c) {
  int hi = (c + 32768) >> 16;
  return {hi, c - hi * 65536};
}

// The conversion in exact integer steps. With each coefficient split as
// hi * 65536 + lo, b = Cb - 128, c = Cr - 128 and L = LumaTerm(Y) + 32768,
// blue is floor((L + cbu b) / 65536) = hi b + floor((L + lo b) / 65536), in
// pmaddwd's exact 32-bit sums; likewise red, and green with two terms. L
// depends on Y alone and is shared by the three: with k = Y - 16 in the high
// word of a 32-bit lane and small + 32768 in the low one, the lane is
// 65536 k + small + 32768, and pmaddwd by (0, 10773) adds 10773 k. small is
// ((Y + 45) * 2692 >> 16) - 2 for every Y (pmulhuw).
// The vector kernels take the hi parts of every matrix row: blue 2, red 2,
// green 0 and -1; a row that splits otherwise goes through the scalar kernels.
inline bool SplitsFit(const int32_t m[4]) {
  return SplitCoef(m[0]).hi == 2 && SplitCoef(m[1]).hi == 2 && SplitCoef(-m[2]).hi == 0 && SplitCoef(-m[3]).hi == -1;
}

}  // namespace ts::video
