// Tables, inverse DCT accuracy, inverse quantisation, block decoding,
// prediction and colour conversion of the video decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "video/VideoBlock.h"
#include "video/VideoIdct.h"
#include "video/VideoOutput.h"
#include "video/VideoTables.h"

using namespace ts::video;

namespace {

struct Code {
  uint32_t bits;
  int len;
};

Code Parse(const char* s) {
  Code c{0, 0};
  for (; *s; ++s)
    if (*s == '0' || *s == '1') {
      c.bits = (c.bits << 1) | uint32_t(*s - '0');
      ++c.len;
    }
  return c;
}

// Writes bits most significant first, for hand-made block data.
struct BitWriter {
  std::vector<uint8_t> bytes;
  uint64_t n = 0;
  void put(uint32_t v, int len) {
    for (int i = len - 1; i >= 0; --i) {
      if (n % 8 == 0) bytes.push_back(0);
      if ((v >> i) & 1) bytes.back() |= uint8_t(0x80 >> (n % 8));
      ++n;
    }
  }
  void put(const char* code) {
    Code c = Parse(code);
    put(c.bits, c.len);
  }
  SliceBits reader() {
    bytes.resize(bytes.size() + kSlicePad, 0);
    SliceBits b;
    b.buf = bytes.data();
    b.end = n;
    return b;
  }
};

}  // namespace

// Every code of every table decodes to its own value and length: a clash
// between two codes (one overwriting the other's entries) shows up here.
TEST(VideoTables, EveryCodeDecodesToItself) {
  const VideoTables& t = Tables();
  struct Case {
    const char* name;
    VlcSource src;
    const Vlc* vlc;
  } cases[] = {
      {"dct zero", DctZeroSource(), &t.dctZero},
      {"dct one", DctOneSource(), &t.dctOne},
      {"cbp", CbpSource(), &t.cbp},
      {"address increment", MbaSource(), &t.mbAddrInc},
      {"motion", MotionSource(), &t.motionCode},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < c.src.count; ++i) {
      Code code = Parse(c.src.codes[i].bits);
      // follow the code with ones and with zeros: neither may change the result
      for (uint32_t tail : {0u, 0xFFFFFFFFu}) {
        uint32_t peek = (code.bits << (32 - code.len)) | (tail >> code.len);
        VlcEntry e = c.vlc->lookup(peek);
        EXPECT_EQ(e.len, code.len) << c.name << " " << c.src.codes[i].bits;
        EXPECT_EQ(e.value, c.src.codes[i].value) << c.name << " " << c.src.codes[i].bits;
      }
    }
  }
}

TEST(VideoTables, CoefficientTablesHaveTheWidthsTheDecodersAssume) {
  const VideoTables& t = Tables();
  for (const Vlc* v : {&t.dctZero, &t.dctZeroFirst, &t.dctOne}) {
    EXPECT_EQ(v->bits1, kDctLookupBits);
    EXPECT_EQ(v->bits2, kDctSubBits);
  }
  // the dct_dc_size tables are read without the second level
  EXPECT_EQ(t.dcLuma.tab.size(), size_t(1) << kDcLumaBits);
  EXPECT_EQ(t.dcChroma.tab.size(), size_t(1) << kDcChromaBits);
}

// The run/level tables (one load, two for the longer codes) give what the
// two-level tables and the sign bits give, for every 16-bit start of the
// stream: the first token, and the token behind it exactly when that one
// ends within the entry's bits; only escapes and invalid patterns are left
// unresolved.
TEST(VideoTables, RunLevelTablesAgreeWithTheCodeTables) {
  const VideoTables& t = Tables();
  const struct {
    const Vlc* first;  // the first token's table
    const Vlc* next;   // the table of the token behind it
    const std::vector<RunLevel>* fast;
    bool intra;
  } cases[] = {{&t.dctZero, &t.dctZero, &t.rlZero, true},
               {&t.dctOne, &t.dctOne, &t.rlOne, true},
               {&t.dctZero, &t.dctZero, &t.rlZeroInter, false},
               {&t.dctZeroFirst, &t.dctZero, &t.rlZeroFirst, false}};
  std::mt19937 rng(14);
  int resolved = 0, pairs = 0, ends = 0;
  for (const auto& c : cases) {
    const size_t first = size_t(1) << kRunLevelBits, sub = size_t(1) << kRunLevelSubBits;
    ASSERT_EQ((c.fast->size() - first) % sub, 0u);
    for (uint32_t top = 0; top < 65536; ++top) {
      const uint32_t pk = (top << 16) | (rng() & 0xFFFF);
      RunLevel f = (*c.fast)[pk >> (32 - kRunLevelBits)];
      const VlcEntry e = c.first->lookup(pk);
      bool second = true;                       // the entry may hold a second token
      if (f.step == kStepSlow && f.mag != 0) {  // the entries behind resolve longer codes
        ASSERT_EQ(f.len, 0) << std::hex << pk;
        const size_t at = first + (f.mag - 1) * sub + ((pk << kRunLevelBits) >> (32 - kRunLevelSubBits));
        ASSERT_LT(at, c.fast->size()) << std::hex << pk;
        f = (*c.fast)[at];
        ASSERT_NE(f.step, kStepEob) << std::hex << pk;
        second = false;
      }
      if (f.step == kStepSlow) {
        ASSERT_EQ(f.len, 0) << std::hex << pk;
        // only escapes and invalid patterns are left to the two-level table
        ASSERT_TRUE(e.len == 0 || e.value == kDctEscape) << std::hex << pk;
        continue;
      }
      ++resolved;
      ASSERT_NE(e.len, 0) << std::hex << pk;
      if (e.value == kDctEob) {
        ASSERT_EQ(f.step, kStepEob) << std::hex << pk;
        ASSERT_EQ(f.len, e.len) << std::hex << pk;
        ASSERT_EQ(f.len1, e.len) << std::hex << pk;
        ASSERT_EQ(f.step2, 0) << std::hex << pk;
        continue;
      }
      ASSERT_NE(e.value, kDctEscape) << std::hex << pk;
      const bool negative = (pk << e.len) >> 31;
      const int level = e.value >> 6;
      ASSERT_EQ(f.len1, e.len + 1) << std::hex << pk;
      ASSERT_EQ(f.step, (e.value & 63) + 1) << std::hex << pk;
      ASSERT_EQ(f.mag, c.intra ? level : 2 * level + 1) << std::hex << pk;
      ASSERT_EQ(f.sign, negative ? -1 : 1) << std::hex << pk;
      // the token behind, where it ends within the entry's bits
      const int l1 = e.len + 1;
      const uint32_t rest = pk << l1;
      const VlcEntry n = c.next->lookup(rest);
      const int l2 = n.len == 0 || n.value == kDctEscape ? 99 : n.len + (n.value == kDctEob ? 0 : 1);
      if (!second || l1 + l2 > kRunLevelBits) {
        ASSERT_EQ(f.len, l1) << std::hex << pk;
        ASSERT_EQ(f.step2, 0) << std::hex << pk;
        ASSERT_EQ(f.mag2, 0) << std::hex << pk;
        continue;
      }
      ASSERT_EQ(f.len, l1 + l2) << std::hex << pk;
      if (n.value == kDctEob) {
        ++ends;
        ASSERT_EQ(f.step2, kStepEob) << std::hex << pk;
        ASSERT_EQ(f.mag2, 0) << std::hex << pk;
        continue;
      }
      ++pairs;
      const int level2 = n.value >> 6;
      ASSERT_EQ(f.step2, (n.value & 63) + 1) << std::hex << pk;
      ASSERT_EQ(f.mag2, c.intra ? level2 : 2 * level2 + 1) << std::hex << pk;
      ASSERT_EQ(f.sign2, (rest << n.len) >> 31 ? -1 : 1) << std::hex << pk;
    }
  }
  EXPECT_GT(resolved, 0);
  EXPECT_GT(pairs, 0);
  EXPECT_GT(ends, 0);
}

TEST(VideoTables, ForbiddenPatternsFitNoCode) {
  const VideoTables& t = Tables();
  EXPECT_EQ(t.dctZero.lookup(0x0000FFFFu).len, 0);  // twelve leading zeros
  EXPECT_EQ(t.dctOne.lookup(0x0000FFFFu).len, 0);
  EXPECT_EQ(t.motionCode.lookup(0x00FFFFFFu).len, 0);  // 0000 0000 ...
  EXPECT_EQ(t.mbAddrInc.lookup(0x00000000u).len, 0);
  EXPECT_EQ(t.cbp.lookup(0x00000000u).len, 0);  // 0000 0000 0
  // the first coefficient of a non-intra block has no end of block
  VlcEntry first = t.dctZeroFirst.lookup(0x80000000u);
  EXPECT_EQ(first.len, 1);
  EXPECT_EQ(first.value, 0 + 64 * 1);
  EXPECT_EQ(t.dctZero.lookup(0x80000000u).value, kDctEob);
}

TEST(VideoTables, ScansArePermutationsInDiagonalOrder) {
  for (const uint8_t* scan : {kZigzag, kAlternateScan}) {
    bool seen[64] = {};
    for (int i = 0; i < 64; ++i) {
      ASSERT_LT(scan[i], 64);
      EXPECT_FALSE(seen[scan[i]]);
      seen[scan[i]] = true;
    }
  }
  // the zigzag walks the anti-diagonals one after another
  for (int i = 1; i < 64; ++i) {
    int a = kZigzag[i - 1] / 8 + kZigzag[i - 1] % 8, b = kZigzag[i] / 8 + kZigzag[i] % 8;
    EXPECT_TRUE(b == a || b == a + 1) << i;
  }
}

// ---- inverse DCT: the accuracy test of IEEE 1180-1990 ----

namespace {

// Separable double-precision transforms: c[u][x] = C(u) / 2 * cos((2x + 1) u pi / 16).
struct Basis {
  double c[8][8];
  Basis() {
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x) c[u][x] = (u ? 0.5 : 0.5 * M_SQRT1_2) * std::cos((2 * x + 1) * u * M_PI / 16);
  }
};
const Basis kBasis;

void ReferenceFdct(const double in[64], double out[64]) {
  double t[64];
  for (int r = 0; r < 8; ++r)
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int x = 0; x < 8; ++x) s += kBasis.c[u][x] * in[r * 8 + x];
      t[r * 8 + u] = s;
    }
  for (int u = 0; u < 8; ++u)
    for (int v = 0; v < 8; ++v) {
      double s = 0;
      for (int y = 0; y < 8; ++y) s += kBasis.c[v][y] * t[y * 8 + u];
      out[v * 8 + u] = s;
    }
}

void ReferenceIdct(const double in[64], double out[64]) {
  double t[64];
  for (int r = 0; r < 8; ++r)
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int u = 0; u < 8; ++u) s += kBasis.c[u][x] * in[r * 8 + u];
      t[r * 8 + x] = s;
    }
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) {
      double s = 0;
      for (int v = 0; v < 8; ++v) s += kBasis.c[v][y] * t[v * 8 + x];
      out[y * 8 + x] = s;
    }
}

}  // namespace

TEST(VideoIdct, MeetsIeee1180Accuracy) {
  struct Range {
    int lo, hi;
  } ranges[] = {{-256, 255}, {-5, 5}, {-300, 300}};
  std::mt19937 rng(1180);
  for (const Range& rg : ranges) {
    for (int sign : {1, -1}) {
      double errSum[64] = {}, errSq[64] = {};
      int peak = 0;
      std::uniform_int_distribution<int> dist(rg.lo, rg.hi);
      const int kBlocks = 10000;
      for (int n = 0; n < kBlocks; ++n) {
        double px[64], coef[64], ref[64];
        for (double& p : px) p = sign * dist(rng);
        ReferenceFdct(px, coef);
        alignas(16) int16_t blk[64];  // aligned: the vector transform takes it
        double qc[64];
        for (int i = 0; i < 64; ++i) {
          qc[i] = std::clamp(std::nearbyint(coef[i]), -2048.0, 2047.0);
          blk[i] = int16_t(qc[i]);
        }
        ReferenceIdct(qc, ref);
        idct_8x8(blk);
        for (int i = 0; i < 64; ++i) {
          int r = int(std::clamp(std::nearbyint(ref[i]), -256.0, 255.0));
          int e = blk[i] - r;
          peak = std::max(peak, std::abs(e));
          errSum[i] += e;
          errSq[i] += e * e;
        }
      }
      double totSum = 0, totSq = 0;
      for (int i = 0; i < 64; ++i) {
        EXPECT_LE(errSq[i] / kBlocks, 0.06) << "range " << rg.hi << " sign " << sign << " pos " << i;
        EXPECT_LE(std::fabs(errSum[i] / kBlocks), 0.015) << "range " << rg.hi << " pos " << i;
        totSum += errSum[i];
        totSq += errSq[i];
      }
      EXPECT_LE(peak, 1) << "range " << rg.hi << " sign " << sign;
      EXPECT_LE(totSq / (64.0 * kBlocks), 0.02) << "range " << rg.hi << " sign " << sign;
      EXPECT_LE(std::fabs(totSum / (64.0 * kBlocks)), 0.0015) << "range " << rg.hi << " sign " << sign;
    }
  }
  int16_t zero[64] = {};
  idct_8x8(zero);
  for (int16_t v : zero) EXPECT_EQ(v, 0);
}

// The vector transform against the scalar one, bit for bit: sparse and dense
// blocks, decoder magnitudes and hostile ones (the whole 16-bit range).
TEST(VideoIdct, VectorTransformGivesTheScalarValues) {
  if (!idct_8x8_vector()) GTEST_SKIP() << "no vector transform on this processor";
  std::mt19937 rng(1181);
  const int ranges[] = {3, 300, 4096, 65536};
  for (int n = 0; n < 40000; ++n) {
    alignas(16) int16_t a[64] = {};
    alignas(16) int16_t b[64];
    const int range = ranges[n % 4];
    const int density = 1 + int(rng() % 64);
    for (int i = 0; i < 64; ++i)
      if (int(rng() % 64) < density) a[i] = int16_t(int(rng() % uint32_t(range)) - range / 2);
    if (n % 7 == 0) a[int(rng() % 64)] = int16_t(rng() & 1 ? 32767 : -32768);
    std::memcpy(b, a, sizeof a);
    idct_8x8_scalar(b);
    for (size_t k = 0; k < idct_8x8_vector_paths().size(); ++k) {
      alignas(16) int16_t c[64];
      std::memcpy(c, a, sizeof a);
      idct_8x8_vector_paths()[k](c);
      ASSERT_EQ(0, std::memcmp(c, b, sizeof c)) << "block " << n << ", vector path " << k;
    }
    idct_8x8_full(a);
    ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "block " << n;
  }
}

// The transform fused with placing its samples against the scalar transform
// and placing: blocks from empty to dense and hostile, each added to and put
// into a picture area whose samples around the block must stay as they are;
// the block comes back all zero.
TEST(VideoIdct, FusedPlacingGivesTheScalarSamples) {
  struct Kind {
    const char* name;
    int density;  // of 64 coefficients
    int range;
    bool dcOnly;
    bool firstRow = false;  // the coefficients in the first row only
  } kinds[] = {{"empty", 0, 0, false},
               {"dc only", 0, 4096, true},
               {"dc only, small", 0, 40, true},
               {"first row", 32, 4096, false, true},
               {"first row, hostile", 32, 65536, false, true},
               {"sparse", 3, 300, false},
               {"half", 32, 600, false},
               {"dense", 64, 4096, false},
               {"hostile", 64, 65536, false},
               {"saturating", 8, 65536, false}};
  const int kStride = 24;  // the block at column 8 of a 24 x 10 area
  std::mt19937 rng(1182);
  for (const Kind& k : kinds) {
    for (int n = 0; n < 2000; ++n) {
      alignas(16) int16_t coef[64] = {};
      if (k.dcOnly) coef[0] = int16_t(int(rng() % uint32_t(k.range)) - k.range / 2);
      for (int i = 0; i < (k.firstRow ? 8 : 64); ++i)
        if (int(rng() % 64) < k.density) coef[i] = int16_t(int(rng() % uint32_t(k.range)) - k.range / 2);
      uint8_t area[10 * kStride];
      const int flat = n % 3 == 0 ? 0 : (n % 3 == 1 ? 255 : -1);  // samples 0, 255 or random
      for (uint8_t& v : area) v = flat < 0 ? uint8_t(rng()) : uint8_t(flat);
      for (bool add : {true, false}) {
        alignas(16) int16_t a[64], b[64];
        std::memcpy(a, coef, sizeof a);
        std::memcpy(b, coef, sizeof b);
        uint8_t got[sizeof area], want[sizeof area];
        std::memcpy(got, area, sizeof area);
        std::memcpy(want, area, sizeof area);
        if (add) {
          idct_add_8x8(a, got + kStride + 8, kStride);
          idct_add_8x8_scalar(b, want + kStride + 8, kStride);
        } else {
          idct_put_8x8(a, got + kStride + 8, kStride);
          idct_put_8x8_scalar(b, want + kStride + 8, kStride);
        }
        ASSERT_EQ(0, std::memcmp(got, want, sizeof got)) << k.name << " block " << n << (add ? " added" : " put");
        for (int i = 0; i < 64; ++i) ASSERT_EQ(a[i], 0) << k.name << " block " << n << " coefficient " << i;
        for (size_t path = 0; path < idct_place_paths().size(); ++path) {
          std::memcpy(a, coef, sizeof a);
          std::memcpy(got, area, sizeof area);
          (add ? idct_place_paths()[path].add : idct_place_paths()[path].put)(a, got + kStride + 8, kStride);
          ASSERT_EQ(0, std::memcmp(got, want, sizeof got)) << k.name << " block " << n << " path " << path;
          for (int i = 0; i < 64; ++i) ASSERT_EQ(a[i], 0) << k.name << " block " << n << " path " << path;
        }
      }
    }
  }
  // the reference itself: the clipped transform placed with saturation
  alignas(16) int16_t blk[64] = {};
  blk[0] = 2047;  // every sample 255 before placing
  uint8_t row[8 * 8];
  std::memset(row, 10, sizeof row);
  idct_add_8x8_scalar(blk, row, 8);
  for (uint8_t v : row) EXPECT_EQ(v, 255);
  blk[0] = -2048;  // -256
  idct_put_8x8_scalar(blk, row, 8);
  for (uint8_t v : row) EXPECT_EQ(v, 0);
  blk[0] = 8 * 10;  // 10
  idct_put_8x8_scalar(blk, row, 8);
  for (uint8_t v : row) EXPECT_EQ(v, 138);
}

TEST(VideoIdct, DcOnlyBlocksAreFlat) {
  struct Case {
    int dc, expect;
  } cases[] = {{0, 0}, {8 * 64, 64}, {-8 * 64, -64}, {2047, 255}, {-2048, -256}};
  for (const Case& c : cases) {
    int16_t b[64] = {};
    b[0] = int16_t(c.dc);
    idct_8x8(b);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(b[i], c.expect) << c.dc;
  }
  // blocks with coefficients in the first row only take a shortcut that must
  // give the full transform's values, hostile magnitudes included
  std::mt19937 rng(64);
  for (int n = 0; n < 3000; ++n) {
    alignas(16) int16_t a[64] = {};
    alignas(16) int16_t b[64];
    const int range = n % 3 == 0 ? 4096 : (n % 3 == 1 ? 512 : 16);
    for (int c = 0; c < 8; ++c)
      if (n % 2 == 0 || c == 0 || rng() % 3 == 0) a[c] = int16_t(int(rng() % uint32_t(range)) - range / 2);
    std::memcpy(b, a, sizeof a);
    idct_8x8(a);
    idct_8x8_full(b);
    ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "block " << n;
  }
  // hostile extremes compute without overflow
  int16_t worst[64];
  for (int i = 0; i < 64; ++i) worst[i] = (i % 3) ? 2047 : -2048;
  idct_8x8(worst);
  for (int16_t v : worst) EXPECT_TRUE(v >= -256 && v <= 255);
}

// ---- inverse quantisation and block decoding ----

TEST(VideoDequant, RulesOfBothStandards) {
  struct Case {
    bool mpeg2, intra;
    int level, q, w, expect;
  } cases[] = {
      {false, true, 1, 1, 16, 1},                                    // 16/8 = 2, made odd towards zero
      {false, true, -1, 1, 16, -1},      {false, true, 3, 1, 8, 3},  // odd stays
      {false, true, 1, 1, 1, 0},                                     // zero stays zero
      {false, false, 1, 2, 16, 5},                                   // 3*2*16/16 = 6 -> 5
      {false, false, -2, 2, 16, -9},                                 // 5*2*16/16 = 10 -> 9
      {true, true, 3, 2, 16, 6},                                     // no odd rounding in MPEG-2
      {true, false, 1, 4, 16, 6},                                    // 3*4*16/32
      {true, true, 100, 30, 16, 2047},                               // 3000 saturates
      {true, true, -100, 30, 16, -2048}, {false, true, 255, 31, 255, 2047},
  };
  for (const Case& c : cases) {
    int v = c.mpeg2 ? DequantMpeg2(c.level, c.q, c.w, c.intra) : DequantMpeg1(c.level, c.q, c.w, c.intra);
    EXPECT_EQ(v, c.expect) << c.mpeg2 << " " << c.intra << " level " << c.level;
  }
}

namespace {

std::unique_ptr<MPEGVideoState> Mpeg2State() {
  auto s = std::make_unique<MPEGVideoState>();
  s->mpeg2 = true;
  std::memcpy(s->intraQ, kDefaultIntraMatrix, 64);
  std::memcpy(s->chromaIntraQ, kDefaultIntraMatrix, 64);
  std::memset(s->nonIntraQ, 16, 64);
  std::memset(s->chromaNonIntraQ, 16, 64);
  return s;
}

}  // namespace

TEST(VideoBlocks, MismatchControlTogglesLastCoefficientOnEvenSums) {
  struct Case {
    const char* name;
    bool intra;
    const char* code;  // one coefficient, sign bit included
    int q;
    int expect63;
  } cases[] = {
      // intra: DC size 0, then run 0 level 1 at scan position 1 (matrix 16): 1*2*16/16 = 2, even
      {"intra even", true, "110", 2, 1},
      // level 3 with q 2 and w 16: 6, still even
      {"intra level 3", true, "0010 10", 2, 1},
      // non-intra first coefficient run 0 level 1: 3*2*16/32 = 3, odd
      {"non-intra odd", false, "10", 2, 0},
      // non-intra with q 4: 3*4*16/32 = 6, even
      {"non-intra even", false, "10", 4, 1},
  };
  for (const Case& c : cases) {
    auto s = Mpeg2State();
    BitWriter w;
    if (c.intra) w.put("100");  // dct_dc_size_luminance 0
    w.put(c.code);
    w.put("10");  // end of block
    Slice sl;
    sl.bits = WindowBits(w.reader());
    sl.qscale = c.q;
    int16_t blk[64] = {};
    if (c.intra)
      Decode_MPEG2_Intra_Block(*s, sl, 0, blk);
    else
      Decode_MPEG2_Non_Intra_Block(*s, sl, 0, blk);
    EXPECT_FALSE(sl.bits.fault) << c.name;
    EXPECT_EQ(blk[63], c.expect63) << c.name;
    EXPECT_EQ(sl.bits.pos(), w.n) << c.name;
  }
}

TEST(VideoBlocks, InvalidCodesSetTheFaultFlag) {
  struct Case {
    const char* name;
    bool mpeg2;
    std::vector<const char*> codes;
  } cases[] = {
      {"escape with level 0", true, {"0000 01", "000000", "0000 0000 0000"}},
      {"escape with level -2048", true, {"0000 01", "000000", "1000 0000 0000"}},
      {"run past the block", true, {"0000 01", "111111", "0000 0000 0001", "0000 01", "111111", "0000 0000 0001"}},
      {"no such code", true, {"0000 0000 0000 0001"}},
      {"MPEG-1 escape level 0", false, {"0000 01", "000000", "0000 0000", "0000 0000"}},
  };
  for (const Case& c : cases) {
    auto s = Mpeg2State();
    s->mpeg2 = c.mpeg2;
    BitWriter w;
    w.put("100");
    for (const char* code : c.codes) w.put(code);
    w.put("10");
    Slice sl;
    sl.bits = WindowBits(w.reader());
    sl.qscale = 2;
    int16_t blk[64] = {};
    if (c.mpeg2)
      Decode_MPEG2_Intra_Block(*s, sl, 0, blk);
    else
      Decode_MPEG1_Intra_Block(*s, sl, 0, blk);
    EXPECT_TRUE(sl.bits.fault) << c.name;
  }
}

// A slice over a whole picture of intra macroblocks with the largest
// differentials takes the DC predictor past where its scaled value fits an
// int: the value saturates like any other.
TEST(VideoBlocks, LargeDcPredictorsSaturate) {
  for (bool mpeg2 : {false, true})
    for (int pred : {300'000'000, -300'000'000, 2'000'000'000, 255, -256}) {
      auto s = Mpeg2State();
      s->mpeg2 = mpeg2;
      BitWriter w;
      w.put("100");  // a DC difference of size 0
      w.put("10");   // end of block
      Slice sl;
      sl.bits = WindowBits(w.reader());
      sl.qscale = 2;
      sl.dcPred[0] = pred;
      int16_t blk[64] = {};
      if (mpeg2)
        Decode_MPEG2_Intra_Block(*s, sl, 0, blk);
      else
        Decode_MPEG1_Intra_Block(*s, sl, 0, blk);
      const int want = pred > 255 ? 2047 : (pred < -256 ? -2048 : pred * 8);
      EXPECT_EQ(blk[0], want) << mpeg2 << " " << pred;
      EXPECT_FALSE(sl.bits.fault);
      EXPECT_EQ(sl.dcPred[0], pred);
    }
}

namespace {

// The block decoders written plainly: SliceBits, the two-level tables and
// the Dequant functions, a coefficient at a time. The decoders' fast paths
// must give the same coefficients, reading place, fault flag and last scan
// position (returned here; -1 on a fault).
int ReferenceBlock(const MPEGVideoState& s, SliceBits& b, int qscale, bool intra, int comp, int16_t* blk) {
  const VideoTables& t = Tables();
  const uint8_t* scan = s.alternateScan && s.mpeg2 ? kAlternateScan : kZigzag;
  if (!s.mpeg2 && !intra) scan = kZigzag;
  const uint8_t* qm = intra ? (comp ? s.chromaIntraQ : s.intraQ) : (comp && s.mpeg2 ? s.chromaNonIntraQ : s.nonIntraQ);
  const int q = s.mpeg2 ? qscale : qscale / 2;
  int i = 0, sum = 0;
  if (intra) {  // the predictor starts at 0
    const VlcEntry dc = (comp ? t.dcChroma : t.dcLuma).lookup(b.peek());
    if (dc.len == 0) {
      b.fault = true;
      return -1;
    }
    b.skip(dc.len);
    int diff = 0;
    if (dc.value) {
      diff = int(b.get(dc.value));
      if (diff < (1 << (dc.value - 1))) diff -= (1 << dc.value) - 1;
    }
    const int v = std::clamp(diff * (s.mpeg2 ? 1 << (3 - s.intraDcPrecision) : 8), -2048, 2047);
    blk[0] = int16_t(v);
    sum = v;
    i = 1;
  }
  const Vlc& vlc = intra && s.mpeg2 && s.intraVlcFormat ? t.dctOne : t.dctZero;
  for (bool first = !intra;; first = false) {
    const uint32_t pk = b.peek();
    const VlcEntry e = (first ? t.dctZeroFirst : vlc).lookup(pk);
    if (e.len == 0) {
      b.fault = true;
      return -1;
    }
    if (e.value == kDctEob) {
      b.skip(e.len);
      break;
    }
    int run, level;
    if (e.value == kDctEscape) {
      run = int((pk >> 20) & 63);
      if (s.mpeg2) {
        level = int((pk >> 8) & 0xFFF);
        if ((level & 0x7FF) == 0) {
          b.fault = true;
          return -1;
        }
        if (level >= 2048) level -= 4096;
        b.skip(24);
      } else {
        const int l8 = int((pk >> 12) & 255);
        if (l8 == 0 || l8 == 128) {
          level = int((pk >> 4) & 255) - (l8 ? 256 : 0);
          b.skip(28);
        } else {
          level = l8 >= 128 ? l8 - 256 : l8;
          b.skip(20);
        }
        if (level == 0) {
          b.fault = true;
          return -1;
        }
      }
    } else {
      run = e.value & 63;
      level = e.value >> 6;
      if ((pk << e.len) >> 31) level = -level;
      b.skip(e.len + 1);
    }
    i += run;
    if (i > 63) {
      b.fault = true;
      return -1;
    }
    const int j = scan[i++];
    const int v = s.mpeg2 ? DequantMpeg2(level, q, qm[j], intra) : DequantMpeg1(level, q, qm[j], intra);
    blk[j] = int16_t(v);
    sum += v;
  }
  if (s.mpeg2 && (sum & 1) == 0) blk[63] ^= 1;
  return i - 1;
}

// Random block data: codes of the tables with random signs, escapes of every
// form with levels up to the limits, ends of block, and now and then a
// random bit pattern.
// With shortCodes most codes are of five bits and fewer, so that entries
// that hold two tokens, and a coefficient with the end of block, come often.
void RandomBlockData(BitWriter& w, std::mt19937& rng, bool mpeg2, bool intra, bool tableOne, int comp,
                     bool shortCodes = false) {
  const VlcSource src = tableOne ? DctOneSource() : DctZeroSource();
  std::vector<const Vlc::Code*> shortOnes;
  for (int k = 0; k < src.count; ++k)
    if (Parse(src.codes[k].bits).len <= 5) shortOnes.push_back(&src.codes[k]);
  if (intra) {
    static const char* const luma[] = {"100",   "00",     "01",      "101",      "110",       "1110",
                                       "11110", "111110", "1111110", "11111110", "111111110", "111111111"};
    static const char* const chroma[] = {"00",     "01",      "10",       "110",       "1110",       "11110",
                                         "111110", "1111110", "11111110", "111111110", "1111111110", "1111111111"};
    const int size = int(rng() % 12);
    const char* code = comp ? chroma[size] : luma[size];  // dct_dc_size
    w.put(code);
    if (size) w.put(rng(), size);
  }
  const int tokens = int(rng() % 24);
  for (int k = 0; k < tokens; ++k) {
    const unsigned pick = rng() % 100;
    if (shortCodes && pick < 50) {
      const Vlc::Code& c = *shortOnes[rng() % shortOnes.size()];
      w.put(c.bits);
      if (c.value != kDctEob) w.put(rng() & 1, 1);
      if (c.value == kDctEob) break;
      continue;
    }
    if (pick < 70) {
      const Vlc::Code& c = src.codes[rng() % unsigned(src.count)];
      if (c.value == kDctEob) continue;
      w.put(c.bits);
      if (c.value != kDctEscape) w.put(rng() & 1, 1);
      continue;
    }
    if (pick < 85) {
      w.put("0000 01");
      w.put(rng() % 64, 6);
      if (mpeg2) {
        w.put(rng() % 4096, 12);
      } else if (rng() & 1) {
        w.put(rng() % 256, 8);
      } else {
        w.put(rng() & 1 ? 0 : 128, 8);
        w.put(rng() % 256, 8);
      }
      continue;
    }
    if (pick < 95) {
      w.put(rng(), int(rng() % 20) + 1);  // garbage
      continue;
    }
    w.put(rng() % 4, 2);  // "10" (end of block) half of the time
  }
  w.put(tableOne && intra && mpeg2 ? "0110" : "10");
  w.put(rng(), 32);
}

}  // namespace

// Every block decoder against ReferenceBlock on random data, with random
// quantiser scales and matrices (zeros too), both scans and coefficient
// tables, and the end of the data anywhere in the block (the bits behind it
// stay readable, as the next slice's are in a picture).
TEST(VideoBlocks, DecodersGiveTheReferenceResult) {
  std::mt19937 rng(28);
  for (int round = 0; round < 40000; ++round) {
    auto s = Mpeg2State();
    s->mpeg2 = rng() & 1;
    const bool intra = rng() & 1;
    const int comp = int(rng() % 3);
    s->intraDcPrecision = s->mpeg2 ? int(rng() % 4) : 0;
    s->alternateScan = s->mpeg2 && (rng() & 1);
    s->intraVlcFormat = s->mpeg2 && intra && (rng() & 1);
    for (int k = 0; k < 64; ++k) {
      s->intraQ[k] = uint8_t(rng() % 8 == 0 ? rng() % 4 : rng() % 256);
      s->nonIntraQ[k] = uint8_t(rng() % 8 == 0 ? rng() % 4 : rng() % 256);
      s->chromaIntraQ[k] = uint8_t(rng() % 256);
      s->chromaNonIntraQ[k] = uint8_t(rng() % 256);
    }
    BitWriter w;
    RandomBlockData(w, rng, s->mpeg2, intra, s->intraVlcFormat, comp);
    const uint64_t bits = w.n;
    SliceBits ref = w.reader();
    if (rng() % 4 == 0) ref.end = rng() % (bits + 1);
    Slice a;
    a.bits = WindowBits(ref);
    a.qscale =
        s->mpeg2 ? (rng() & 1 ? int(rng() % 31 + 1) * 2 : kNonLinearQuant[rng() % 31 + 1]) : int(rng() % 31 + 1) * 2;
    int16_t got[64] = {}, want[64] = {};
    int last;
    if (intra) {
      if (s->mpeg2)
        last = Decode_MPEG2_Intra_Block(*s, a, comp, got);
      else
        last = Decode_MPEG1_Intra_Block(*s, a, comp, got);
    } else {
      if (s->mpeg2)
        last = Decode_MPEG2_Non_Intra_Block(*s, a, comp, got);
      else
        last = decode_mpeg1_non_intra_block(*s, a, got);
    }
    const int wantLast = ReferenceBlock(*s, ref, a.qscale, intra, comp, want);
    ASSERT_EQ(a.bits.fault, ref.fault) << round;
    if (ref.fault) continue;  // the macroblock ends there: what the block holds no longer counts
    ASSERT_EQ(a.bits.pos(), ref.pos) << round;
    ASSERT_EQ(0, std::memcmp(got, want, sizeof got)) << round;
    ASSERT_EQ(last, wantLast) << round;
    if (last == 0) {  // what the transform of the first coefficient alone takes
      for (int i = 1; i < 63; ++i) ASSERT_EQ(got[i], 0) << round;
      ASSERT_TRUE(got[63] == 0 || got[63] == 1) << round;
    }
  }
}

// Blocks mostly of short codes (entries of two tokens, a coefficient and
// the end of block in one entry), with escapes, long codes and garbage
// between them, against ReferenceBlock with the end of the data at every
// place of the block.
TEST(VideoBlocks, ShortCodesGiveTheReferenceResultAtEveryEnd) {
  std::mt19937 rng(29);
  for (int round = 0; round < 1500; ++round) {
    auto s = Mpeg2State();
    s->mpeg2 = rng() & 1;
    const bool intra = rng() & 1;
    const int comp = int(rng() % 3);
    s->intraDcPrecision = s->mpeg2 ? int(rng() % 4) : 0;
    s->alternateScan = s->mpeg2 && (rng() & 1);
    s->intraVlcFormat = s->mpeg2 && intra && (rng() & 1);
    for (int k = 0; k < 64; ++k) {
      s->intraQ[k] = uint8_t(rng() % 256);
      s->nonIntraQ[k] = uint8_t(rng() % 256);
      s->chromaIntraQ[k] = uint8_t(rng() % 256);
      s->chromaNonIntraQ[k] = uint8_t(rng() % 256);
    }
    const int qscale =
        s->mpeg2 ? (rng() & 1 ? int(rng() % 31 + 1) * 2 : kNonLinearQuant[rng() % 31 + 1]) : int(rng() % 31 + 1) * 2;
    BitWriter w;
    RandomBlockData(w, rng, s->mpeg2, intra, s->intraVlcFormat, comp, true);
    const uint64_t bits = w.n;
    const SliceBits data = w.reader();
    for (uint64_t end = 0; end <= bits; ++end) {
      SliceBits ref = data;
      ref.end = end;
      Slice a;
      a.bits = WindowBits(ref);
      a.qscale = qscale;
      int16_t got[64] = {}, want[64] = {};
      int last;
      if (intra) {
        if (s->mpeg2)
          last = Decode_MPEG2_Intra_Block(*s, a, comp, got);
        else
          last = Decode_MPEG1_Intra_Block(*s, a, comp, got);
      } else {
        if (s->mpeg2)
          last = Decode_MPEG2_Non_Intra_Block(*s, a, comp, got);
        else
          last = decode_mpeg1_non_intra_block(*s, a, got);
      }
      const int wantLast = ReferenceBlock(*s, ref, qscale, intra, comp, want);
      ASSERT_EQ(a.bits.fault, ref.fault) << round << " end " << end;
      if (ref.fault) continue;
      ASSERT_EQ(a.bits.pos(), ref.pos) << round << " end " << end;
      ASSERT_EQ(0, std::memcmp(got, want, sizeof got)) << round << " end " << end;
      ASSERT_EQ(last, wantLast) << round << " end " << end;
    }
  }
}

TEST(VideoBlocks, IntraDcFollowsPrecisionAndPredictor) {
  struct Case {
    int precision;
    int expectFirst, expectSecond;
  } cases[] = {{0, 8 * 3, 8 * 2}, {2, 2 * 3, 2 * 2}, {3, 3, 2}};
  for (const Case& c : cases) {
    auto s = Mpeg2State();
    s->intraDcPrecision = c.precision;
    BitWriter w;
    w.put("01");  // size 2
    w.put(3, 2);  // +3
    w.put("10");  // end of block
    w.put("00");  // size 1
    w.put(0, 1);  // -1
    w.put("10");
    Slice sl;
    sl.bits = WindowBits(w.reader());
    sl.qscale = 2;
    int16_t a[64] = {}, b[64] = {};
    Decode_MPEG2_Intra_Block(*s, sl, 0, a);
    Decode_MPEG2_Intra_Block(*s, sl, 0, b);
    EXPECT_EQ(a[0], c.expectFirst) << c.precision;
    EXPECT_EQ(b[0], c.expectSecond) << c.precision;
  }
}

// ---- prediction ----

TEST(VideoPrediction, MatchesDirectInterpolationInsideAndAtEdges) {
  const int W = 40, H = 24;
  std::vector<uint8_t> ref(W * H);
  std::mt19937 rng(7);
  for (auto& v : ref) v = uint8_t(rng() & 255);
  auto at = [&](int x, int y) { return int(ref[std::clamp(y, 0, H - 1) * W + std::clamp(x, 0, W - 1)]); };
  struct Case {
    int x, y, w, h, vx, vy;
  } cases[] = {
      {8, 8, 16, 8, 0, 0},
      {8, 8, 16, 8, 3, 0},
      {8, 8, 16, 8, 0, -5},
      {8, 8, 8, 8, 7, 9},
      {0, 0, 16, 16, -9, -9},
      {24, 8, 16, 16, 5, 1},
      {0, 0, 8, 4, 4000, -4000},
      {16, 16, 16, 8, -1, 17},
      // 8 wide (chroma) in each half-sample case, inside and over the edge
      {8, 8, 8, 8, 3, 0},
      {8, 8, 8, 16, 0, 5},
      {8, 4, 8, 8, 1, 1},
      {32, 16, 8, 8, 3, 3},
      {4, 2, 8, 4, -2, 2},
      {1, 3, 16, 16, 1, 1},
      // heights that are no multiple of four
      {8, 8, 16, 7, 3, 1},
      {2, 2, 8, 5, 1, 0},
      {8, 8, 16, 3, 0, 0},
      {30, 20, 8, 6, 2, 3},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // the macroblock sizes inside the reference in each half-sample case
  struct Size {
    int w, h;
  } sizes[] = {{16, 16}, {16, 8}, {8, 8}, {8, 4}, {8, 16}};
  for (const Size& z : sizes)
    for (int v = 0; v < 4; ++v) all.push_back({8, 4, z.w, z.h, (v & 1) + 2, (v >> 1) - 2});
  for (const Case& c : all) {
    for (bool avg : {false, true}) {
      std::vector<uint8_t> dst(c.w * c.h, 100), want(c.w * c.h);
      for (int r = 0; r < c.h; ++r)
        for (int k = 0; k < c.w; ++k) {
          int sx = c.x + k + (c.vx >> 1), sy = c.y + r + (c.vy >> 1);
          int hx = c.vx & 1, hy = c.vy & 1;
          int p;
          if (hx && hy)
            p = (at(sx, sy) + at(sx + 1, sy) + at(sx, sy + 1) + at(sx + 1, sy + 1) + 2) >> 2;
          else if (hx)
            p = (at(sx, sy) + at(sx + 1, sy) + 1) >> 1;
          else if (hy)
            p = (at(sx, sy) + at(sx, sy + 1) + 1) >> 1;
          else
            p = at(sx, sy);
          want[r * c.w + k] = uint8_t(avg ? (100 + p + 1) >> 1 : p);
        }
      // into an area as tight as the prediction and into one with the reference's stride
      PredictArea(ref.data(), W, W, H, dst.data(), c.w, c.x, c.y, c.w, c.h, c.vx, c.vy, avg);
      EXPECT_EQ(dst, want) << c.x << "," << c.y << " v " << c.vx << "," << c.vy << " avg " << avg;
      std::vector<uint8_t> wide(size_t(W) * c.h, 100);
      PredictArea(ref.data(), W, W, H, wide.data(), W, c.x, c.y, c.w, c.h, c.vx, c.vy, avg);
      for (int r = 0; r < c.h; ++r)
        for (int k = 0; k < W; ++k)
          ASSERT_EQ(wide[r * W + k], k < c.w ? want[r * c.w + k] : 100)
              << c.x << "," << c.y << " " << c.w << "x" << c.h << " v " << c.vx << "," << c.vy << " avg " << avg
              << " at " << k << "," << r;
    }
  }
}

// ---- colour conversion ----

namespace {

struct OneColour {
  MPEGVideoState s;
  std::vector<uint8_t> planes[3];
  Frame f;
  std::vector<uint8_t> out;
  OneColour(int w, int h, bool mpeg2, int matrix, int y, int cb, int cr) {
    s.mpeg2 = mpeg2;
    s.matrixCoefficients = matrix;
    s.geo.width = w;
    s.geo.height = h;
    s.geo.mbWidth = (w + 15) / 16;
    s.geo.mbHeight = (h + 15) / 16;
    s.geo.codedWidth = 16 * s.geo.mbWidth;
    s.geo.codedHeight = 16 * s.geo.mbHeight;
    s.geo.chromaWidth = s.geo.codedWidth / 2;
    s.geo.chromaHeight = s.geo.codedHeight / 2;
    s.geo.chromaFormat = kChroma420;
    planes[0].assign(size_t(s.geo.codedWidth) * s.geo.codedHeight, uint8_t(y));
    planes[1].assign(size_t(s.geo.chromaWidth) * s.geo.chromaHeight, uint8_t(cb));
    planes[2].assign(size_t(s.geo.chromaWidth) * s.geo.chromaHeight, uint8_t(cr));
    for (int p = 0; p < 3; ++p) f.plane[p] = planes[p].data();
    s.outWidth = w;
    s.outHeight = h;
  }
  void Run(size_t bufferBytes, int progressiveFrame = 1) {
    out.assign(bufferBytes, 0xEE);
    s.outputRequest = true;
    s.pixels = out.data();
    write_frame(s, f, progressiveFrame);
  }
};

}  // namespace

TEST(VideoOutput, ColoursOfTheMatrixRows) {
  struct Case {
    const char* name;
    bool mpeg2;
    int matrix, y, cb, cr;
    uint8_t b, g, r;
  } cases[] = {
      {"white", false, 5, 235, 128, 128, 255, 255, 255},
      {"black", false, 5, 16, 128, 128, 0, 0, 0},
      {"MPEG-1 red clipped", false, 5, 128, 128, 240, 130, 39, 255},
      {"unreached buffer, row 0", true, 0, 0, 0, 0, 0, 77, 0},
      {"unreached buffer, row 1", true, 1, 0, 0, 0, 0, 77, 0},
      {"unreached buffer, row 5", true, 5, 0, 0, 0, 0, 136, 0},
      {"value without a row uses row 1", true, 9, 0, 0, 0, 0, 77, 0},
  };
  for (const Case& c : cases) {
    OneColour t(16, 16, c.mpeg2, c.matrix, c.y, c.cb, c.cr);
    t.Run(16 * 16 * 3);
    ASSERT_TRUE(t.s.outputWritten) << c.name;
    for (size_t i = 0; i < t.out.size(); i += 3) {
      ASSERT_EQ(t.out[i], c.b) << c.name;
      ASSERT_EQ(t.out[i + 1], c.g) << c.name;
      ASSERT_EQ(t.out[i + 2], c.r) << c.name;
    }
  }
}

TEST(VideoOutput, LumaArithmeticEqualsTheTable) {
  MPEGVideoState s;
  s.matrixCoefficients = 5;
  BuildColourTables(s);
  for (int y = 0; y < 256; ++y) ASSERT_EQ(LumaTerm(y), s.colourTab[0][y]) << y;
}

TEST(VideoOutput, WritesOnlyTheCallersBuffer) {
  // 100 x 100 has a coded size of 112 x 112 but writes 30000 bytes
  OneColour t(100, 100, false, 5, 235, 128, 128);
  t.Run(30000 + 64);
  EXPECT_EQ(t.out[29999], 255);
  for (size_t i = 30000; i < t.out.size(); ++i) ASSERT_EQ(t.out[i], 0xEE) << i;

  // a larger picture is cropped to the buffer, a smaller one padded with black
  OneColour big(64, 48, false, 5, 235, 128, 128);
  big.s.outWidth = 32;
  big.s.outHeight = 16;
  big.Run(32 * 16 * 3 + 16);
  for (size_t i = 0; i < 32 * 16 * 3; ++i) ASSERT_EQ(big.out[i], 255) << i;
  for (size_t i = 32 * 16 * 3; i < big.out.size(); ++i) ASSERT_EQ(big.out[i], 0xEE);

  OneColour small(16, 16, false, 5, 235, 128, 128);
  small.s.outWidth = 20;
  small.s.outHeight = 18;
  small.Run(20 * 18 * 3);
  for (int r = 0; r < 18; ++r)
    for (int x = 0; x < 20; ++x) {
      uint8_t want = (r < 16 && x < 16) ? 255 : 0;
      ASSERT_EQ(small.out[(r * 20 + x) * 3], want) << r << "," << x;
    }
}

TEST(VideoOutput, NothingIsWrittenWithoutARequest) {
  OneColour t(16, 16, false, 5, 235, 128, 128);
  t.out.assign(16 * 16 * 3, 0xEE);
  t.s.pixels = t.out.data();
  t.s.outputRequest = false;
  write_frame(t.s, t.f, 1);
  EXPECT_FALSE(t.s.outputWritten);
  EXPECT_EQ(t.out[0], 0xEE);
}

TEST(VideoOutput, UpsamplingKeepsFlatAreasAndInterpolatesSteps) {
  // flat input stays flat through both filters and both variants
  std::vector<uint8_t> flat(8 * 8, 77), v(8 * 16), h(16 * 8);
  for (bool prog : {true, false}) {
    UpVertical420(flat.data(), 8, 8, v.data(), prog);
    for (uint8_t x : v) ASSERT_EQ(x, 77);
  }
  for (bool m2 : {true, false}) {
    UpHorizontal422(flat.data(), 8, 8, h.data(), m2);
    for (uint8_t x : h) ASSERT_EQ(x, 77);
  }
  // MPEG-2 chroma is co-sited: even outputs are the input samples
  std::vector<uint8_t> ramp(8);
  for (int i = 0; i < 8; ++i) ramp[i] = uint8_t(i * 30);
  std::vector<uint8_t> out(16);
  UpHorizontal422(ramp.data(), 8, 1, out.data(), true);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[2 * i], ramp[i]);
  for (int i = 2; i <= 4; ++i) EXPECT_EQ(out[2 * i + 1], ramp[i] + 15) << i;
}

namespace {

// Rows of every kind the kernels must agree on: random, flat black and white,
// and alternating extremes that drive the filters furthest past 0 and 255.
std::vector<std::vector<uint8_t>> KernelRows(std::mt19937& rng, int w) {
  std::vector<std::vector<uint8_t>> rows;
  for (int k = 0; k < 4; ++k) {
    std::vector<uint8_t> r(static_cast<size_t>(w));
    for (auto& v : r) v = uint8_t(rng());
    rows.push_back(r);
  }
  rows.push_back(std::vector<uint8_t>(size_t(w), 0));
  rows.push_back(std::vector<uint8_t>(size_t(w), 255));
  std::vector<uint8_t> alt(static_cast<size_t>(w)), alt2(static_cast<size_t>(w));
  for (int x = 0; x < w; ++x) {
    alt[size_t(x)] = (x & 1) ? 255 : 0;
    alt2[size_t(x)] = ((x / 3) & 1) ? 0 : 255;
  }
  rows.push_back(alt);
  rows.push_back(alt2);
  return rows;
}

// A copy of the row in a buffer of exactly its size, so a read past it is caught.
struct Exact {
  std::unique_ptr<uint8_t[]> p;
  explicit Exact(const std::vector<uint8_t>& v) : p(new uint8_t[v.size()]) { std::memcpy(p.get(), v.data(), v.size()); }
};

// Colour coefficients unlike every standard row: they split differently
// into 16-bit parts, off the vector path.
const int32_t kUnlikeMatrix[4] = {60000, 170000, 40000, 70000};

struct KernelSet {
  const char* name;
  const OutputKernels* k;
};

// Every vector set of the output kernels this processor runs.
std::vector<KernelSet> VectorSets() {
  std::vector<KernelSet> sets;
  if (Avx2OutputKernels()) sets.push_back({"AVX2", Avx2OutputKernels()});
  if (SseOutputKernels() && SseOutputKernels() != Ssse3OutputKernels())
    sets.push_back({"128-bit VEX", SseOutputKernels()});
  if (Ssse3OutputKernels()) sets.push_back({"SSSE3", Ssse3OutputKernels()});
  return sets;
}

// Puts the decoder's own choice of kernels back at the end of a test.
struct ChosenKernels {
  explicit ChosenKernels(const OutputKernels* k) { SetOutputKernels(k); }
  ~ChosenKernels() { SetOutputKernels(nullptr); }
};

}  // namespace

TEST(VideoOutput, VectorKernelsGiveTheScalarBytes) {
  const auto sets = VectorSets();
  if (sets.empty()) GTEST_SKIP() << "no vector unit for the output kernels on this processor";
  for (const KernelSet& set : sets) {
    SCOPED_TRACE(set.name);
    const OutputKernels* vec = set.k;
    const OutputKernels& ref = ScalarOutputKernels();
    std::mt19937 rng(1180);
    const int coefSets[][6] = {
        {3, -16, 67, 227, -32, 7}, {1, -7, 30, 248, -21, 5},          {7, -35, 194, 110, -24, 4},
        {0, 0, 0, 256, 0, 0},      {-300, 300, -300, 300, -300, 300},
    };
    for (int w = 1; w <= 80; ++w) {
      auto rows = KernelRows(rng, w);
      const size_t n = rows.size();
      // six-row vertical filter: each set over rows drawn from the kinds above
      for (const auto& c : coefSets) {
        for (size_t t = 0; t < n; ++t) {
          std::vector<Exact> in;
          const uint8_t* rp[6];
          for (int i = 0; i < 6; ++i) {
            in.emplace_back(rows[(t + size_t(i) * (i & 1 ? 1 : 3)) % n]);
            rp[i] = in.back().p.get();
          }
          std::vector<uint8_t> a(size_t(w) + 32, 0xA5), b(size_t(w) + 32, 0xA5);
          ref.filterRow(rp, c, w, a.data());
          vec->filterRow(rp, c, w, b.data());
          ASSERT_EQ(a, b) << "vertical, width " << w << ", row kind " << t << ", set " << c[0];
        }
      }
      // horizontal filter, both chroma sitings
      for (bool mpeg2 : {false, true}) {
        for (size_t t = 0; t < n; ++t) {
          Exact in(rows[t]);
          std::vector<uint8_t> a(size_t(2 * w) + 32, 0xA5), b(size_t(2 * w) + 32, 0xA5);
          ref.horizontalRow(in.p.get(), w, a.data(), mpeg2);
          vec->horizontalRow(in.p.get(), w, b.data(), mpeg2);
          ASSERT_EQ(a, b) << "horizontal, width " << w << ", row kind " << t << ", mpeg2 " << mpeg2;
        }
      }
      // conversion with every matrix row (and one past them), and rows whose
      // coefficients split other than every matrix row's
      const int32_t others[][4] = {{70000, 200000, 40000, 10000}, {117504, 138453, 13954, 100000}};
      for (int m = 0; m <= 10; ++m) {
        const int32_t* row = m <= 8 ? MatrixRow(m) : others[m - 9];
        for (size_t t = 0; t < n; ++t) {
          Exact y(rows[t]), cb(rows[(t + 1) % n]), cr(rows[(t + 3) % n]);
          std::vector<uint8_t> tmp(size_t(3 * w)), a(size_t(3 * w) + 48, 0xA5), b(size_t(3 * w) + 48, 0xA5);
          ref.convertRow(y.p.get(), cb.p.get(), cr.p.get(), w, row[0], row[1], row[2], row[3], tmp.data(), a.data());
          vec->convertRow(y.p.get(), cb.p.get(), cr.p.get(), w, row[0], row[1], row[2], row[3], tmp.data(), b.data());
          ASSERT_EQ(a, b) << "conversion, width " << w << ", row kind " << t << ", matrix " << m;
        }
      }
    }
    // every Y, Cb, Cr combination through the conversion, 16 pixels at a
    // time, for each distinct matrix row
    for (int m : {1, 2, 4, 7}) {
      const int32_t* row = MatrixRow(m);
      std::vector<uint8_t> y(256 * 256), cb(256 * 256), cr(256 * 256);
      for (int cbv = 0; cbv < 256; ++cbv) {
        for (int i = 0; i < 256 * 256; ++i) {
          y[size_t(i)] = uint8_t(i & 255);
          cb[size_t(i)] = uint8_t(cbv);
          cr[size_t(i)] = uint8_t(i >> 8);
        }
        std::vector<uint8_t> tmp(y.size() * 3), a(y.size() * 3), b(y.size() * 3);
        ref.convertRow(y.data(), cb.data(), cr.data(), int(y.size()), row[0], row[1], row[2], row[3], tmp.data(),
                       a.data());
        vec->convertRow(y.data(), cb.data(), cr.data(), int(y.size()), row[0], row[1], row[2], row[3], tmp.data(),
                        b.data());
        ASSERT_EQ(a, b) << "matrix " << m << ", Cb " << cbv;
      }
    }
  }
}

// The one-pass horizontal filter and conversion against the two-stage scalar
// chain, for chroma widths across the vector block and its overlap, even and
// odd luma widths, both sitings and every matrix row (and one unlike them,
// whose coefficients split differently into 16-bit parts).
TEST(VideoOutput, FusedRowGivesTheScalarBytes) {
  const auto sets = VectorSets();
  if (sets.empty()) GTEST_SKIP() << "no vector unit for the output kernels on this processor";
  std::vector<const int32_t*> matrices;
  for (int m = 0; m <= 8; ++m) matrices.push_back(MatrixRow(m));
  matrices.push_back(kUnlikeMatrix);
  for (const KernelSet& set : sets) {
    SCOPED_TRACE(set.name);
    const OutputKernels* vec = set.k;
    const OutputKernels& ref = ScalarOutputKernels();
    std::mt19937 rng(422);
    for (int w2 = 1; w2 <= 72; ++w2) {
      auto chroma = KernelRows(rng, w2);
      auto luma = KernelRows(rng, 2 * w2);
      const size_t n = chroma.size();
      for (int w : {2 * w2, 2 * w2 - 1, 2 * w2 - 3, 2 * w2 - 6}) {
        if (w < 1) continue;
        for (bool mpeg2 : {false, true})
          for (size_t m = 0; m < matrices.size(); ++m)
            for (size_t t = 0; t < n; ++t) {
              Exact y(luma[t]), cb(chroma[(t + 1) % n]), cr(chroma[(t + 5) % n]);
              std::vector<uint8_t> tmp(UpConvertTmpBytes(w2));
              std::vector<uint8_t> a(size_t(3 * w) + 48, 0xA5), b(size_t(3 * w) + 48, 0xA5);
              ref.upConvertRow(y.p.get(), cb.p.get(), cr.p.get(), w2, w, mpeg2, matrices[m], tmp.data(), a.data());
              vec->upConvertRow(y.p.get(), cb.p.get(), cr.p.get(), w2, w, mpeg2, matrices[m], tmp.data(), b.data());
              ASSERT_EQ(a, b) << "chroma width " << w2 << ", width " << w << ", mpeg2 " << mpeg2 << ", matrix " << m
                              << ", row kind " << t;
            }
      }
    }
  }
}

// Whole pictures through write_frame with each set the decoder can be given:
// every chroma format, both chroma sitings, progressive and interlaced
// chroma, odd and cropped widths, heights that leave one, two or three rows
// after the last pair (or field pair) of rows, cropped and padded heights,
// random and extreme samples.
TEST(VideoOutput, EverySetWritesTheScalarPicture) {
  const auto sets = VectorSets();
  if (sets.empty()) GTEST_SKIP() << "no vector unit for the output kernels on this processor";
  struct Size {
    int w, h, outW, outH;
  } sizes[] = {{33, 18, 33, 18}, {100, 40, 100, 40}, {190, 34, 181, 34}, {64, 32, 70, 32},
               {33, 21, 33, 21}, {100, 47, 96, 47},  {72, 40, 72, 27},   {64, 30, 64, 37},
               {90, 1, 90, 1},   {66, 3, 66, 3},     {128, 16, 128, 13}};
  std::mt19937 rng(709);
  for (const Size& z : sizes)
    for (int format : {int(kChroma420), int(kChroma422), int(kChroma444)})
      for (int kind = 0; kind < 2; ++kind)
        for (bool mpeg2 : {false, true})
          for (int progressive : {0, 1}) {
            OneColour t(z.w, z.h, mpeg2, int(rng() % 9), 0, 0, 0);
            Geometry& g = t.s.geo;
            g.chromaFormat = format;
            g.chromaWidth = format == kChroma444 ? g.codedWidth : g.codedWidth / 2;
            g.chromaHeight = format == kChroma420 ? g.codedHeight / 2 : g.codedHeight;
            for (int p = 0; p < 3; ++p) {
              t.planes[p].resize(p ? size_t(g.chromaWidth) * g.chromaHeight : size_t(g.codedWidth) * g.codedHeight);
              // random samples, or runs of 0 and 255 that drive the filters past both ends
              for (size_t i = 0; i < t.planes[p].size(); ++i)
                t.planes[p][i] = kind == 0 ? uint8_t(rng()) : ((i / (1 + p)) & 1 ? 255 : 0);
              t.f.plane[p] = t.planes[p].data();
            }
            t.s.outWidth = z.outW;
            t.s.outHeight = z.outH;
            const size_t bytes = size_t(z.outW) * z.outH * 3;
            std::vector<uint8_t> want;
            {
              ChosenKernels scalar(&ScalarOutputKernels());
              t.Run(bytes, progressive);
              want = t.out;
            }
            for (const KernelSet& set : sets) {
              ChosenKernels chosen(set.k);
              t.Run(bytes, progressive);
              ASSERT_EQ(t.out, want) << set.name << ", " << z.w << "x" << z.h << " into " << z.outW << "x" << z.outH
                                     << ", format " << format << ", kind " << kind << ", mpeg2 " << mpeg2
                                     << ", progressive " << progressive;
            }
          }
}

// The 4:2:0 row of each vector set (both vertical filters and the fused row)
// against the scalar set's chain of filterRow and upConvertRow, and the
// chain of a set without the 4:2:0 member, for every output row of planes of
// rows of each kind, chroma widths across the vector blocks, even, odd and
// cropped luma widths, both picture structures and sitings, and the matrix
// rows in turn (and one unlike them).
TEST(VideoOutput, FusedRow420GivesTheScalarBytes) {
  const auto sets = VectorSets();
  if (sets.empty()) GTEST_SKIP() << "no vector unit for the output kernels on this processor";
  const OutputKernels& ref = ScalarOutputKernels();
  for (const KernelSet& set : sets) {
    SCOPED_TRACE(set.name);
    const OutputKernels& vec = *set.k;
    OutputKernels chain = vec;
    chain.upConvertRow420 = nullptr;
    std::mt19937 rng(420);
    for (int w2 = 1; w2 <= 72; ++w2) {
      auto rows = KernelRows(rng, w2);
      auto luma = KernelRows(rng, 2 * w2);
      const size_t n = rows.size();
      // a matrix row in turn, and one whose coefficients split off the vector path
      const int32_t* row = w2 % 10 == 7 ? kUnlikeMatrix : MatrixRow(w2 % 9);
      for (int h2 : {1, 2, 3, 8}) {
        for (size_t t = 0; t < n; t += 3) {
          std::vector<uint8_t> cbv, crv;
          for (int j = 0; j < h2; ++j) {
            const auto& b = rows[(t + size_t(j) * 3) % n];
            const auto& c = rows[(t + size_t(j) * 5 + 1) % n];
            cbv.insert(cbv.end(), b.begin(), b.end());
            crv.insert(crv.end(), c.begin(), c.end());
          }
          Exact cb(cbv), cr(crv), y(luma[t % luma.size()]);
          for (int w : {2 * w2, 2 * w2 - 1, 2 * w2 - 6})
            for (bool progressive : {true, false})
              for (bool mpeg2 : {false, true})
                for (int r = 0; r < 2 * h2; ++r) {
                  if (w < 1) continue;
                  std::vector<uint8_t> tmp(UpConvert420TmpBytes(w2));
                  std::vector<uint8_t> a(size_t(3 * w) + 48, 0xA5), b(a), c(a);
                  UpConvertRow420(ref, y.p.get(), cb.p.get(), cr.p.get(), w2, h2, r, progressive, w, mpeg2, row,
                                  tmp.data(), a.data());
                  UpConvertRow420(vec, y.p.get(), cb.p.get(), cr.p.get(), w2, h2, r, progressive, w, mpeg2, row,
                                  tmp.data(), b.data());
                  UpConvertRow420(chain, y.p.get(), cb.p.get(), cr.p.get(), w2, h2, r, progressive, w, mpeg2, row,
                                  tmp.data(), c.data());
                  ASSERT_EQ(a, b) << "chroma " << w2 << "x" << h2 << ", width " << w << ", row " << r
                                  << ", progressive " << progressive << ", mpeg2 " << mpeg2 << ", kind " << t;
                  ASSERT_EQ(a, c) << "chain, chroma " << w2 << "x" << h2 << ", width " << w << ", row " << r;
                }
        }
      }
    }
  }
}

// The two-row 4:2:0 member of each vector set (both rows' vertical filters in
// one pass, then the fused row twice) against two rows of the scalar chain,
// and the pair of a set without the member: every pair of rows the picture
// loop makes (2j and 2j + 1; r and r + 2 of either field), the first and last
// rows, chroma heights that clamp the taps at both ends, chroma widths across
// the vector blocks and their overlap, even, odd and cropped luma widths,
// both sitings, random planes and planes of black and white rows in stripes
// of one and of two rows (the extremes of the frame and the field filters).
TEST(VideoOutput, FusedRowPairs420GiveTheScalarBytes) {
  const auto sets = VectorSets();
  if (sets.empty()) GTEST_SKIP() << "no vector unit for the output kernels on this processor";
  const OutputKernels& ref = ScalarOutputKernels();
  for (const KernelSet& set : sets) {
    SCOPED_TRACE(set.name);
    const OutputKernels& vec = *set.k;
    OutputKernels single = vec;
    single.upConvertRows420 = nullptr;
    std::mt19937 rng(2420);
    for (int w2 = 1; w2 <= 72; ++w2) {
      auto rows = KernelRows(rng, w2);
      auto luma = KernelRows(rng, 2 * w2);
      const size_t n = rows.size();
      const int32_t* row = w2 % 10 == 3 ? kUnlikeMatrix : MatrixRow(w2 % 9);
      for (int h2 : {1, 2, 3, 4, 7, 10}) {
        // kinds: random rows in turn (0, 1), stripes of one row, of two rows
        for (int kind = 0; kind < 4; ++kind) {
          std::vector<uint8_t> cbv, crv;
          for (int j = 0; j < h2; ++j) {
            const size_t b =
                kind < 2 ? (size_t(kind) * 2 + size_t(j) * 3) % n : 4 + size_t(kind == 2 ? j & 1 : (j >> 1) & 1);
            const size_t c =
                kind < 2 ? (size_t(kind) + size_t(j) * 5 + 1) % n : 4 + size_t(kind == 2 ? (j + 1) & 1 : (j >> 1) & 1);
            cbv.insert(cbv.end(), rows[b].begin(), rows[b].end());
            crv.insert(crv.end(), rows[c].begin(), rows[c].end());
          }
          Exact cb(cbv), cr(crv), y0(luma[size_t(kind) % luma.size()]), y1(luma[size_t(kind + 3) % luma.size()]);
          for (int w : {2 * w2, 2 * w2 - 1, 2 * w2 - 6}) {
            if (w < 1) continue;
            for (bool progressive : {true, false})
              for (bool mpeg2 : {false, true})
                for (int r = 0; r < 2 * h2; ++r) {
                  const int r2 = r + (progressive ? 1 : 2);
                  if ((progressive ? r % 2 : r % 4) > (progressive ? 0 : 1) || r2 >= 2 * h2) continue;
                  std::vector<uint8_t> tmp(UpConvert420PairTmpBytes(w2));
                  std::vector<uint8_t> a0(size_t(3 * w) + 48, 0xA5), a1(a0), b0(a0), b1(a0), c0(a0), c1(a0);
                  UpConvertRow420(ref, y0.p.get(), cb.p.get(), cr.p.get(), w2, h2, r, progressive, w, mpeg2, row,
                                  tmp.data(), a0.data());
                  UpConvertRow420(ref, y1.p.get(), cb.p.get(), cr.p.get(), w2, h2, r2, progressive, w, mpeg2, row,
                                  tmp.data(), a1.data());
                  UpConvertRows420(vec, y0.p.get(), y1.p.get(), cb.p.get(), cr.p.get(), w2, h2, r, progressive, w,
                                   mpeg2, row, tmp.data(), b0.data(), b1.data());
                  UpConvertRows420(single, y0.p.get(), y1.p.get(), cb.p.get(), cr.p.get(), w2, h2, r, progressive, w,
                                   mpeg2, row, tmp.data(), c0.data(), c1.data());
                  ASSERT_EQ(a0, b0) << "first row, chroma " << w2 << "x" << h2 << ", width " << w << ", rows " << r
                                    << " " << r2 << ", progressive " << progressive << ", mpeg2 " << mpeg2 << ", kind "
                                    << kind;
                  ASSERT_EQ(a1, b1) << "second row, chroma " << w2 << "x" << h2 << ", width " << w << ", rows " << r
                                    << " " << r2 << ", progressive " << progressive << ", mpeg2 " << mpeg2 << ", kind "
                                    << kind;
                  ASSERT_EQ(a0, c0) << "one at a time, chroma " << w2 << "x" << h2 << ", rows " << r;
                  ASSERT_EQ(a1, c1) << "one at a time, chroma " << w2 << "x" << h2 << ", rows " << r2;
                }
          }
        }
      }
    }
  }
}

// The block copy of a zero-vector frame prediction gives predict_macroblock's
// samples, in every chroma format and at every macroblock of a small frame.
TEST(VideoPrediction, ZeroVectorCopyEqualsThePrediction) {
  std::mt19937 rng(7);
  for (int format : {int(kChroma420), int(kChroma422), int(kChroma444)}) {
    MPEGVideoState s;
    Geometry& g = s.geo;
    g.mbWidth = 3;
    g.mbHeight = 2;
    g.codedWidth = 48;
    g.codedHeight = 32;
    g.chromaFormat = format;
    g.chromaWidth = format == kChroma444 ? 48 : 24;
    g.chromaHeight = format == kChroma420 ? 16 : 32;
    s.pictureStructure = kFramePicture;
    s.pictureCodingType = kPicP;
    std::vector<uint8_t> planes[3][3];
    Frame frames[3];
    for (int f = 0; f < 3; ++f)
      for (int p = 0; p < 3; ++p) {
        const size_t n = p ? size_t(g.chromaWidth) * g.chromaHeight : size_t(g.codedWidth) * g.codedHeight;
        planes[f][p].resize(n);
        for (auto& v : planes[f][p]) v = uint8_t(rng());
        frames[f].plane[p] = planes[f][p].data();
      }
    s.forward = &frames[0];
    MotionState m;
    m.mbType = kMbForward;
    m.motionType = 2;
    for (int mby = 0; mby < g.mbHeight; ++mby)
      for (int mbx = 0; mbx < g.mbWidth; ++mbx) {
        s.current = &frames[1];
        predict_macroblock(s, mbx, mby, m);
        s.current = &frames[2];
        copy_macroblock(s, frames[0], mbx, mby);
      }
    for (int p = 0; p < 3; ++p) EXPECT_EQ(planes[1][p], planes[0][p]) << "format " << format << " plane " << p;
    for (int p = 0; p < 3; ++p) EXPECT_EQ(planes[2][p], planes[1][p]) << "format " << format << " plane " << p;
  }
}
