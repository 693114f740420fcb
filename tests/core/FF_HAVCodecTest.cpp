// Round trips of the HAV picture codecs and hand-assembled token streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/FF_HAV.h"

using namespace ts;
using Bytes = std::vector<uint8_t>;

namespace {

// BestP uses the same coder and decoder as Best; the difference is that the test runs HVPredict
// over the picture before coding and HVUnpredict after decoding.
enum class Codec { Fast, Best, BestP };
enum class Content { Random, Noisy, Flat, Structured, Pattern };

const char* Name(Codec c) { return c == Codec::Fast ? "FAST" : c == Codec::Best ? "BEST" : "BEST-P"; }

// A picture of natural-looking structure: gradients, flat areas, a repeated
// texture and a little noise.
Bytes MakeFrame(Content c, int width, int rows, int bpp, uint32_t seed, int shift = 0) {
  size_t R = size_t(width) * bpp, N = R * rows;
  Bytes b(N);
  // A fixed seed gives the same sequence on each run, so a failing case can be repeated.
  std::mt19937 rng(seed);
  for (int y = 0; y < rows; ++y) {
    for (size_t i = 0; i < R; ++i) {
      int x = int(i / bpp), ch = int(i % bpp);
      uint8_t v = 0;
      switch (c) {
        case Content::Random: v = uint8_t(rng() & 3); break;  // small alphabet
        case Content::Noisy: v = uint8_t(rng()); break;
        // Constant per channel, so a 3-byte pixel is 5A 5B 5C. CodersWriteTheExpectedTokens spells
        // out these bytes, so changing the value breaks its bit strings.
        case Content::Flat: v = uint8_t(0x5A + ch); break;
        case Content::Structured: {  // blocky cells, a flat area, sparse noise
          int xs = x + shift;
          // Cells are 16 pixels wide and 8 rows high, and every third one along a row or column is
          // flat: the cell at the origin has sum 0 and is flat, the next two are stepped
          // gradients.
          if ((xs / 16 + y / 8) % 3 == 0)
            v = uint8_t(40 * ch + 7);
          else
            v = uint8_t((xs / 4) * 5 + (y / 4) * 3 + ch * 70);
          // About one byte in 64 is raised by 1 to 3, which breaks up long runs without hiding the
          // structure.
          if (rng() % 64 == 0) v = uint8_t(v + 1 + rng() % 3);
          break;
        }
        // The text has 17 characters, so the remainder stays inside it. Along a row the values
        // repeat after 17 pixels, and each row starts 3 characters further on.
        case Content::Pattern: v = uint8_t("HAVtessaloom-0123"[(x * 7 + y * 3 + ch) % 17]); break;
      }
      b[size_t(y) * R + i] = v;
    }
  }
  return b;
}

// The next frame: the same picture with a moving band and a few changed bytes.
Bytes NextFrame(const Bytes& f, int width, int rows, int bpp, uint32_t seed) {
  Bytes g = f;
  size_t R = size_t(width) * bpp;
  std::mt19937 rng(seed);
  int y0 = rows / 3;
  // The band covers at most two rows and the second quarter of each. A picture of one row has y0 =
  // 0 and is still changed if its row is wide enough.
  for (int y = y0; y < std::min(rows, y0 + 2); ++y)
    for (size_t i = R / 4; i < R / 2; ++i) g[y * R + i] = uint8_t(g[y * R + i] + 1);
  // Flipping one bit guarantees a different value, though two of the five picks may hit the same
  // byte and cancel out.
  for (int k = 0; k < 5; ++k) g[rng() % g.size()] ^= 0x40;
  return g;
}

// Codes one stripe and returns the number of bytes written, where 0 means that the data should be
// stored raw. The output is sized by HVCodedBound and filled with 0xCC, so that the round trip can
// see writes beyond the returned size.
size_t Code(Codec c, const Bytes& src, Bytes& out, const Bytes* prev, int w, int rows, int bpp, bool delta) {
  out.assign(HVCodedBound(src.size()), 0xCC);
  const uint8_t* pv = prev ? prev->data() : nullptr;
  if (c == Codec::Fast) return HVDCFast(src.data(), out.data(), out.size(), pv, w, rows, bpp, delta);
  return HVDCBest(src.data(), out.data(), out.size(), pv, w, rows, bpp, delta);
}

// The destination is also an input: skip tokens leave its bytes alone, so for a delta it must hold
// the previous frame on entry. The size n is passed separately because the buffer from Code is
// larger than the stream.
bool Decode(Codec c, const Bytes& data, size_t n, Bytes& dst, int w, int rows, int bpp) {
  if (c == Codec::Fast) return HVDecodeFast(data.data(), n, dst.data(), w, rows, bpp);
  return HVDecodeBest(data.data(), n, dst.data(), w, rows, bpp);
}

struct RoundTrip {
  Codec codec;
  int bpp, width, rows;
  Content content;
  bool mustCompress;  // false: may go raw; Noisy cases must go raw
};

class CodecRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Key frame then delta frame: each decodes back to its source; the key frame
// is decoded over garbage (it may not rely on the destination), the delta
// frame over the decoded key frame.
TEST_P(CodecRoundTrip, KeyAndDeltaFramesDecodeBack) {
  const RoundTrip& t = GetParam();
  SCOPED_TRACE(std::string(Name(t.codec)) + " bpp " + std::to_string(t.bpp) + " width " + std::to_string(t.width) +
               " rows " + std::to_string(t.rows));
  Bytes f0 = MakeFrame(t.content, t.width, t.rows, t.bpp, 1);
  // Noise gets an independent second frame, so the delta has nothing to skip and must go raw too.
  Bytes f1 = t.content == Content::Noisy ? MakeFrame(t.content, t.width, t.rows, t.bpp, 2)
                                         : NextFrame(f0, t.width, t.rows, t.bpp, 3);
  size_t pixels = size_t(t.width) * t.rows;
  // For BestP the frame is replaced by its pixel differences here, and all coding, decoding and
  // comparing below happens on those bytes. The other codecs get the frame unchanged.
  auto coded = [&](const Bytes& f) {
    if (t.codec != Codec::BestP) return f;
    Bytes p(f.size());
    HVPredict(pixels, f.data(), p.data());
    return p;
  };
  Bytes c0 = coded(f0), c1 = coded(f1);
  Bytes out;

  size_t n0 = Code(t.codec, c0, out, nullptr, t.width, t.rows, t.bpp, false);
  if (t.content == Content::Noisy) {
    EXPECT_EQ(n0, 0u) << "noise must be stored raw";
  } else if (t.mustCompress) {
    ASSERT_GT(n0, 0u);
    // At least 5 percent must be saved, with 16 bytes of allowance for small stripes: 1280 bytes
    // may take up to 1216 + 16 = 1232.
    EXPECT_LE(n0, c0.size() * 95 / 100 + 16);
  }
  Bytes dst(c0.size(), 0xA5);
  if (n0) {
    ASSERT_TRUE(Decode(t.codec, out, n0, dst, t.width, t.rows, t.bpp));
    // Everything after the first n0 bytes must still hold the 0xCC that Code put there.
    EXPECT_TRUE(std::equal(out.begin() + n0, out.end(), Bytes(out.size() - n0, 0xCC).begin()))
        << "coder wrote past its result";
  } else {
    dst = c0;  // stored raw
  }
  ASSERT_EQ(dst, c0);

  // The previous frame is c0, not f0, because it must equal what the decoder's destination holds,
  // and that is the predicted form for BestP.
  size_t n1 = Code(t.codec, c1, out, &c0, t.width, t.rows, t.bpp, true);
  if (t.content == Content::Noisy) {
    EXPECT_EQ(n1, 0u);
  }
  if (n1) {
    // dst has just been shown to equal c0, so the bytes skipped by the delta stream are right from
    // the start.
    ASSERT_TRUE(Decode(t.codec, out, n1, dst, t.width, t.rows, t.bpp));
  } else {
    dst = c1;
  }
  ASSERT_EQ(dst, c1);
  if (t.codec == Codec::BestP) {
    Bytes back(f1.size());
    // Mind the argument order: HVUnpredict takes the destination first, HVPredict the source
    // first.
    HVUnpredict(pixels, back.data(), dst.data());
    EXPECT_EQ(back, f1);
  }
  if (t.content == Content::Structured) {
    EXPECT_LT(n1, n0 / 2 + 64) << "a delta of few changes codes small";
  }
}

std::vector<RoundTrip> RoundTrips() {
  std::vector<RoundTrip> v;
  auto add = [&](Codec c, int bpp, int w, int rows, Content ct) {
    size_t R = size_t(w) * bpp, N = R * rows;
    // Structured pictures must shrink at any size and flat ones from 64 bytes. Pattern must shrink
    // with BEST alone, whose dictionary tokens can reach its repeats, and needs a row of at least
    // 17 bytes and 200 bytes in total. Random and Noisy carry no such demand.
    bool must = ct == Content::Structured || (ct == Content::Flat && N >= 64) ||
                (ct == Content::Pattern && c != Codec::Fast && R >= 17 && N >= 200);
    v.push_back({c, bpp, w, rows, ct, must});
  };
  for (Codec c : {Codec::Fast, Codec::Best}) {
    for (int bpp : {1, 2, 3}) {
      // rows up to 32 bytes, of 65..127 bytes, one-row stripes, tiny stripes
      add(c, bpp, 32 / bpp, 40, Content::Structured);
      // One pixel per row makes the row distance as short as it can be, 1 to 3 bytes.
      add(c, bpp, 1, 50, Content::Pattern);
      add(c, bpp, 30 / bpp, 30, Content::Pattern);
      add(c, bpp, 100 / bpp, 30, Content::Pattern);
      add(c, bpp, 127 / bpp, 20, Content::Random);
      add(c, bpp, 66 / bpp + 1, 24, Content::Structured);
      // With a single row there is no row above to copy from.
      add(c, bpp, 700, 1, Content::Structured);
      add(c, bpp, 3, 1, Content::Flat);
      add(c, bpp, 1, 1, Content::Flat);
      // 257 x 19 = 4883 pixels, more than one fill of at most 767 can cover.
      add(c, bpp, 257, 19, Content::Flat);
      add(c, bpp, 160, 48, Content::Structured);
    }
    // rows over 5461 bytes
    add(c, 3, 1920, 14, Content::Structured);
    add(c, 1, 6000, 13, Content::Pattern);
    add(c, 3, 200, 20, Content::Noisy);
  }
  // Prediction works on pixels of 3 bytes, so BestP appears with that size alone.
  add(Codec::BestP, 3, 1920, 14, Content::Structured);
  add(Codec::BestP, 3, 160, 48, Content::Structured);
  add(Codec::BestP, 3, 11, 1, Content::Pattern);
  add(Codec::BestP, 3, 300, 12, Content::Noisy);
  return v;
}

INSTANTIATE_TEST_SUITE_P(Table, CodecRoundTrip, ::testing::ValuesIn(RoundTrips()));

// ---- hand-assembled streams -----------------------------------------------

// Packs "1 0110 ..." (spaces ignored) MSB first.
Bytes Bits(const std::string& s) {
  // A new zero byte is started at every eighth bit, so unused bits at the end of the last byte
  // stay 0.
  Bytes b;
  int n = 0;
  for (char ch : s) {
    if (ch == ' ') continue;
    if (n % 8 == 0) b.push_back(0);
    if (ch == '1') b.back() |= uint8_t(0x80 >> (n % 8));
    ++n;
  }
  return b;
}
// Writes the low n bits of v, highest first. The closing space is skipped by Bits but counts as a
// character when a string is cut.
std::string Bin(unsigned v, int n) {
  std::string s;
  for (int i = n - 1; i >= 0; --i) s += (v >> i) & 1 ? '1' : '0';
  return s + ' ';
}

struct TokenFixture {
  const char* what;
  Codec codec;
  int bpp, width, rows;
  uint8_t prefill;  // the previous frame, kept where skipped
  std::string bits;
  Bytes expect;
};

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes r;
  for (auto& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}
Bytes Rep(uint8_t v, size_t n) { return Bytes(n, v); }

// The streams are written by hand, so the decoders are checked without help from the coders. In
// BEST the 12-bit values carry their operand: 254 + n copies n bytes from the row above, 382 + n
// skips n, 512 + slot repeats an earlier dictionary copy, and 1536 + group x 64 + offset is a
// dictionary copy. A value of 448 with no count after it ends the stream.
std::vector<TokenFixture> Fixtures() {
  std::vector<TokenFixture> v;
  // BEST, 1 byte per pixel, rows of 8: one token of each kind
  v.push_back({"best tokens",
               Codec::Best,
               1,
               8,
               12,
               0xEE,
               "11" + Bin(0x41, 8) +                       // literal A
                   "11" + Bin(0x42, 8) +                   // literal B
                   "0000" + Bin(0x07, 8) + "11" +          // fill 07 x3
                   Bin(382 + 3, 12) +                      // skip 3
                   Bin(254 + 4, 12) +                      // copy 4 from the row above
                   Bin(1536 + 12 * 64 + 0, 12) + "10" +    // dictionary: group 12 (1 row up), 2 bytes
                   Bin(512 + 0, 12) +                      // phrase slot 0
                   Bin(448 + 4, 12) + "10" +               // long skip 4 - 62 + 128 = 70
                   "11" + Bin(0x33, 8) +                   // literal 33
                   Bin(1536 + 0 * 64 + 63, 12) + "0101" +  // dictionary: group 0 offset 63 = p - 1, 5 bytes
                   Bin(512 + 1, 12) +                      // phrase slot 1 (4 bytes left: too long? no, 5 > 4)
                   "",
               {}});
  // The last phrase would overrun; replace it by a fill to end the stripe.
  v.back().bits.resize(v.back().bits.size() - 13);
  // Bin(512 + 1, 12) added twelve digits and a space, hence the cut of 13 characters. The fill
  // covers the 4 bytes left of 96, and 448 closes the stream.
  v.back().bits += "0000" + Bin(0x55, 8) + "0100" + Bin(448, 12);
  // The dictionary copy at position 12 reaches back one row of 8 to position 4 and takes 7 and the
  // untouched EE beside it; phrase slot 0 then repeats that pair. After the skip of 70, literal 33
  // stands at position 86 and the copy from one byte back spreads it over five more.
  v.back().expect = Concat({{0x41, 0x42, 7, 7, 7},
                            Rep(0xEE, 3),
                            {0x41, 0x42, 7, 7},
                            {7, 0xEE},
                            {7, 0xEE},
                            Rep(0xEE, 70),
                            Rep(0x33, 6),
                            Rep(0x55, 4)});

  // A 2-byte pixel is coded with its second byte first: 34 then 12 fills with 12 34. The count is
  // in pixels, so "11" means three of them.
  v.push_back({"best fill of 2-byte pixels",
               Codec::Best,
               2,
               3,
               1,
               0,
               "0000" + Bin(0x34, 8) + Bin(0x12, 8) + "11" + Bin(448, 12),
               {0x12, 0x34, 0x12, 0x34, 0x12, 0x34}});
  // A 3-byte pixel is coded as first, third, second byte: 01 03 02 fills with 1 2 3.
  v.push_back({"best fill of 3-byte pixels",
               Codec::Best,
               3,
               2,
               1,
               0,
               "0000" + Bin(0x01, 8) + Bin(0x03, 8) + Bin(0x02, 8) + "10" + Bin(448, 12),
               {1, 2, 3, 1, 2, 3}});
  // A long skip covers its low six bits plus 64 times the count, minus 62. With 63 and the largest
  // count shown, 767, that is 63 + 49088 - 62 = 49089 bytes, and the literal fills the last one.
  v.push_back({"best long skip at its longest", Codec::Best, 1, 49090, 1, 0x11,
               Bin(448 + 63, 12) + "0000000" + Bin(767 - 256, 9) + "11" + Bin(0x99, 8) + Bin(448, 12),
               Concat({Rep(0x11, 49089), {0x99}})});
  // The copy of 6 is longer than the row of 4, so its last two bytes come from bytes it has just
  // written. The long skip follows the same formula as in BEST: 0 + 2 x 64 - 62 = 66.
  v.push_back({"fast tokens", Codec::Fast, 1, 4, 20, 0xEE,
               "1" + Bin(0x41, 8) +              // literal
                   "00" + Bin(0x07, 8) + "11" +  // fill 07 x3
                   "010" + Bin(6 - 2, 6) +       // copy 6 from the row above (overlapping)
                   "0110" + Bin(0, 6) +          // skip 2
                   "0111" + Bin(0, 6) + "10" +   // long skip 66
                   "1" + Bin(0x99, 8) + "1" + Bin(0x98, 8) + "0111" + Bin(0, 6),
               Concat({{0x41, 7, 7, 7, 0x41, 7, 7, 7, 0x41, 7}, Rep(0xEE, 68), {0x99, 0x98}})});
  // FAST uses the same byte order inside a pixel as BEST, second byte first.
  v.push_back({"fast fill of 2-byte pixels",
               Codec::Fast,
               2,
               4,
               1,
               0,
               "00" + Bin(0xB2, 8) + Bin(0xA1, 8) + "0100" + "0111" + Bin(0, 6),
               {0xA1, 0xB2, 0xA1, 0xB2, 0xA1, 0xB2, 0xA1, 0xB2}});
  v.push_back({"fast fill of 3-byte pixels",
               Codec::Fast,
               3,
               2,
               1,
               0,
               "00" + Bin(0x0A, 8) + Bin(0x0C, 8) + Bin(0x0B, 8) + "10" + "0111" + Bin(0, 6),
               {0x0A, 0x0B, 0x0C, 0x0A, 0x0B, 0x0C}});
  // 1025 dictionary copies: the last reuses slot 0, which a phrase repeat then names.
  {
    // One literal and 1024 copies of 2 bytes make 2049 bytes of 10 and use slots 0 to 1023. The
    // copy of three 20s then takes slot 0 again. Without the wrap the closing phrase would repeat
    // two bytes of 10 instead of three of 20.
    std::string s = "11" + Bin(0x10, 8);
    for (int i = 0; i < 1024; ++i) s += Bin(1536 + 63, 12) + "10";
    s += "11" + Bin(0x20, 8) + Bin(1536 + 63, 12) + "11" + Bin(512, 12) + Bin(448, 12);
    v.push_back({"phrase slot wraps", Codec::Best, 1, 2056, 1, 0, s, Concat({Rep(0x10, 2049), Rep(0x20, 7)})});
  }
  return v;
}

TEST(CodecTokens, HandAssembledStreamsDecode) {
  for (const TokenFixture& f : Fixtures()) {
    SCOPED_TRACE(f.what);
    Bytes data = Bits(f.bits);
    // The prefill plays the previous frame, so skipped bytes can be told from written ones.
    Bytes dst(size_t(f.width) * f.bpp * f.rows, f.prefill);
    // A slip in the expected bytes shows up here, before the decoder runs.
    ASSERT_EQ(dst.size(), f.expect.size());
    ASSERT_TRUE(Decode(f.codec, data, data.size(), dst, f.width, f.rows, f.bpp));
    EXPECT_EQ(dst, f.expect);
    // every byte of the stream is needed
    Bytes dst2(dst.size(), f.prefill);
    EXPECT_FALSE(Decode(f.codec, data, data.size() - 1, dst2, f.width, f.rows, f.bpp));
  }
}

// Streams that would write past the stripe or read before it, or never end.
TEST(CodecTokens, DamagedStreamsAreRefused) {
  // All cases use 1-byte pixels. The first fill asks for 5 bytes in a stripe of 4; the dictionary
  // case stands at position 1 and reaches back 2; the long skip covers 66 bytes of 64. Slot 9 has
  // not been filled yet, so those phrases write nothing, and the decoder must still come to an
  // end.
  struct Bad {
    const char* what;
    Codec codec;
    int width, rows;
    std::string bits;
  } bad[] = {
      {"fill past the end", Codec::Best, 4, 1, "0000" + Bin(1, 8) + "0101" + Bin(448, 12)},
      {"copy from above in the first row", Codec::Best, 4, 2, Bin(256, 12)},
      {"dictionary before the start", Codec::Best, 8, 2, "11" + Bin(1, 8) + Bin(1536 + 62, 12) + "10"},
      {"skip past the end", Codec::Best, 4, 1, Bin(384 + 10, 12)},
      {"long skip past the end", Codec::Best, 64, 1, Bin(448, 12) + "10"},
      {"literal after the end", Codec::Best, 1, 1, "11" + Bin(1, 8) + "11" + Bin(1, 8)},
      {"no terminator", Codec::Best, 4, 1, "0000" + Bin(1, 8) + "0100"},
      {"only empty phrases", Codec::Best, 4, 1, Bin(512 + 9, 12) + Bin(512 + 9, 12)},
      {"empty stream", Codec::Best, 4, 1, ""},
      {"fast fill past the end", Codec::Fast, 4, 1, "00" + Bin(1, 8) + "0101"},
      {"fast copy in the first row", Codec::Fast, 4, 2, "010" + Bin(0, 6)},
      {"fast long skip past the end", Codec::Fast, 64, 1, "0111" + Bin(0, 6) + "10"},
      {"fast no terminator", Codec::Fast, 2, 1, "1" + Bin(1, 8) + "1" + Bin(1, 8)},
      {"fast empty stream", Codec::Fast, 4, 1, ""},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    Bytes data = Bits(b.bits);
    Bytes dst(size_t(b.width) * b.rows, 0);
    // The verdict alone is checked; what a refused stream leaves in dst is not part of the test.
    EXPECT_FALSE(Decode(b.codec, data, data.size(), dst, b.width, b.rows, 1));
  }
}

// What the coders write for simple stripes, bit for bit from the token tables.
TEST(CodecTokens, CodersWriteTheExpectedTokens) {
  // The bit strings fix the coder's choices as well as its format, so a change in how it picks
  // tokens breaks them even if the stream still decodes.
  struct Expect {
    const char* what;
    Codec codec;
    int bpp, width, rows;
    Content content;
    bool delta;  // against the same picture
    std::string bits;
    Bytes src = {};  // instead of the content
  } ex[] = {
      {"fast: a copy from above ties with a fill and wins", Codec::Fast, 1, 8, 2, Content::Flat, false,
       "00" + Bin(0x41, 8) + "0100" + "1" + Bin('x', 8) + "1" + Bin('y', 8) + "1" + Bin('z', 8) + "1" + Bin('w', 8) +
           "010" + Bin(4 - 2, 6) + "1" + Bin('q', 8) + "1" + Bin('r', 8) + "1" + Bin('s', 8) + "1" + Bin('t', 8) +
           "0111" + Bin(0, 6),
       Bytes{'A', 'A', 'A', 'A', 'x', 'y', 'z', 'w', 'A', 'A', 'A', 'A', 'q', 'r', 's', 't'}},
      {"fast flat: fills of 767 and the rest", Codec::Fast, 1, 1000, 1, Content::Flat, false,
       "00" + Bin(0x5A, 8) + "0000000" + Bin(767 - 256, 9) + "00" + Bin(0x5A, 8) + "000000" + Bin(233, 8) + "0111" +
           Bin(0, 6)},
      {"best flat: fills of 767 and the rest", Codec::Best, 1, 1000, 1, Content::Flat, false,
       "0000" + Bin(0x5A, 8) + "0000000" + Bin(767 - 256, 9) + "0000" + Bin(0x5A, 8) + "000000" + Bin(233, 8) +
           Bin(448, 12)},
      {"fast unchanged delta: skips of 49089", Codec::Fast, 1, 50000, 1, Content::Pattern, true,
       "0111" + Bin(63, 6) + "0000000" + Bin(767 - 256, 9) + "0111" + Bin((911 - 66) % 64, 6) +
           Bin((911 + 62) / 64, 6) + "0111" + Bin(0, 6)},
      {"best unchanged delta: skips of 49089", Codec::Best, 1, 50000, 1, Content::Pattern, true,
       Bin(448 + 63, 12) + "0000000" + Bin(767 - 256, 9) + Bin(448 + (911 - 66) % 64, 12) + Bin((911 + 62) / 64, 6) +
           Bin(448, 12)},
      {"best 3-byte fill", Codec::Best, 3, 5, 1, Content::Flat, false,
       "0000" + Bin(0x5A, 8) + Bin(0x5C, 8) + Bin(0x5B, 8) + "0101" + Bin(448, 12)},
      // row 1 could start with a fill (saving 64) or a dictionary copy of
      // the whole row (102); the copy from the row above saves most (108)
      {"best: the largest saving wins", Codec::Best, 3, 5, 2, Content::Flat, false,
       "0000" + Bin(0x5A, 8) + Bin(0x5C, 8) + Bin(0x5B, 8) + "0100" + "11" + Bin(1, 8) + "11" + Bin(2, 8) + "11" +
           Bin(3, 8) + Bin(254 + 15, 12) + Bin(448, 12),
       Bytes{0x5A, 0x5B, 0x5C, 0x5A, 0x5B, 0x5C, 0x5A, 0x5B, 0x5C, 0x5A, 0x5B, 0x5C, 1, 2, 3,
             0x5A, 0x5B, 0x5C, 0x5A, 0x5B, 0x5C, 0x5A, 0x5B, 0x5C, 0x5A, 0x5B, 0x5C, 1, 2, 3}},
  };
  // The savings in the last case are bits of plain data minus bits of token. Copying 15 bytes from
  // above costs 12 bits, 120 - 12 = 108; the dictionary needs 6 more for its count, 102; a fill of
  // 12 bytes costs 32, 96 - 32 = 64.
  for (const Expect& e : ex) {
    SCOPED_TRACE(e.what);
    Bytes src = e.src.empty() ? MakeFrame(e.content, e.width, e.rows, e.bpp, 7) : e.src;
    Bytes out;
    // A delta case gets the picture itself as previous frame, so it codes as skips alone: 50000 =
    // 49089 + 911, and 911 is 13 + 15 x 64 - 62.
    size_t n = Code(e.codec, src, out, e.delta ? &src : nullptr, e.width, e.rows, e.bpp, e.delta);
    Bytes want = Bits(e.bits);
    ASSERT_EQ(n, want.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + n), want);
  }
}

// Short repeats: BEST uses the dictionary and phrase history and
// beats FAST (over a thousand copies: the history wraps).
TEST(CodecTokens, BestCodesRepeatsSmallerThanFast) {
  // pieces copied from nearby earlier places, between odd new bytes
  int w = 200, rows = 120;
  Bytes src(size_t(w) * rows);
  std::mt19937 rng(5);
  for (size_t i = 0; i < src.size();) {
    // Pieces are 3 to 14 bytes long. They come from at most 60 bytes back in the first 2000 bytes
    // and from up to 2000 back later on, so near and far distances both occur.
    size_t len = 3 + rng() % 12, back = 1 + rng() % (i < 2000 ? 60 : 2000);
    // The first 64 bytes are all new, which gives the later copies something to draw on. After
    // that about one step in four adds a new byte.
    if (i < 64 || back > i || rng() % 4 == 0) {
      src[i++] = uint8_t(rng());
      continue;
    }
    // Copying byte by byte lets a piece overlap itself when back is smaller than len.
    for (size_t k = 0; k < len && i < src.size(); ++k, ++i) src[i] = src[i - back];
  }
  Bytes outF, outB;
  size_t nf = Code(Codec::Fast, src, outF, nullptr, w, rows, 1, false);
  size_t nb = Code(Codec::Best, src, outB, nullptr, w, rows, 1, false);
  ASSERT_GT(nb, 0u);
  // BEST must need less than three quarters of what FAST needs. If FAST returns 0, the raw size of
  // 24000 bytes takes its place.
  EXPECT_LT(nb * 4, (nf ? nf : src.size()) * 3);
  Bytes dst(src.size(), 0);
  ASSERT_TRUE(Decode(Codec::Best, outB, nb, dst, w, rows, 1));
  EXPECT_EQ(dst, src);
}

TEST(CodecTokens, PredictionRunsAcrossRows) {
  // Each channel is coded as its difference from the same channel of the pixel before, modulo 256:
  // 11 - 10 = 1, and 0 - 11 wraps to 245. The first pixel is kept as it is. The function receives
  // a pixel count and no row width, so the differences run on from one row to the next.
  Bytes src = {10, 20, 30, 11, 22, 33, 0, 0, 0, 255, 1, 2};
  Bytes pred(src.size()), back(src.size());
  HVPredict(4, src.data(), pred.data());
  EXPECT_EQ(pred, (Bytes{10, 20, 30, 1, 2, 3, 245, 234, 223, 255, 1, 2}));
  HVUnpredict(4, back.data(), pred.data());
  EXPECT_EQ(back, src);
}

}  // namespace

#include "core/BuiltinPictures.h"
#include "core/Core.h"

namespace {

// The pictures compiled into the program are packed with the BEST coder.
TEST(CodecBuiltins, BuiltInPicturesArePackedAndUnpack) {
  for (std::span<const uint8_t> blob : {BuiltinLogo(), BuiltinAbout()}) {
    // The bytes read below lie within this minimum, so the size is checked first and a short blob
    // stops the test.
    ASSERT_GT(blob.size(), 16u + 768u);
    // The packed length is stored lowest byte first at offset 12.
    uint32_t packed =
        uint32_t(blob[12]) | uint32_t(blob[13]) << 8 | uint32_t(blob[14]) << 16 | uint32_t(blob[15]) << 24;
    // The packed data must fill the blob exactly after the first 784 bytes, with nothing left
    // over.
    EXPECT_EQ(packed, blob.size() - 16 - 768);
    uint32_t w = blob[0] | blob[1] << 8, h = blob[4] | blob[5] << 8;
    // At one byte per pixel, the packed picture must take less than half of its plain size.
    EXPECT_LT(packed, w * h / 2);
    Qimg img;
    ImgFromFn(blob.data(), blob.size(), img);
    EXPECT_EQ(img.width, int32_t(w));
    EXPECT_EQ(img.height, int32_t(h));
    // The picture is released in each turn, because the next blob starts with a new record.
    ImgFree(img);
  }
}

}  // namespace
