// Depth conversions, grey, the colour counter, the pixel helpers and DIB
// import, with ImageMagick as the outside reader and writer.
#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include "core/BuiltinPictures.h"
#include "core/ErrText.h"
#include "core/FF_HAV.h"
#include "tests/core/ImgTestUtil.h"

namespace ts::testing {
namespace {

class ImgConv : public ImgTest {};

// One pixel in, one pixel out. For 8-bit sources `in` is the palette entry
// (blue, green, red) that index 5 points to.
struct PairCase {
  int32_t from, to;
  std::vector<uint8_t> in, out;
};

// Gives the two bytes in memory order, low byte first: 0x28C2 becomes C2, 28.
std::vector<uint8_t> W(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }

TEST_F(ImgConv, EveryDepthPairAtEdgePixels) {
  // The recurring pixel is blue 18, green 52, red 86. At 15 bits each channel loses three bits,
  // giving 2, 6 and 10, and 10 * 1024 + 6 * 32 + 2 is 0x28C2. At 16 bits green keeps six bits, 13,
  // which gives 0x51A2. Widening shifts back and leaves the low bits zero, so 10 returns as 80.
  // Grey from 24 bits is the plain mean, (18 + 52 + 86) / 3 = 52, while 15 and 16 bits have their
  // own results, with black at 9 and 6.
  const std::vector<PairCase> cases = {
      // 8 -> direct colour: palette entry looked up
      {8, 15, {18, 52, 86}, W(0x28C2)},
      {8, 15, {255, 255, 255}, W(0x7FFF)},
      {8, 16, {18, 52, 86}, W(0x51A2)},
      {8, 16, {255, 255, 255}, W(0xFFFF)},
      {8, 24, {18, 52, 86}, {18, 52, 86}},
      {8, 32, {18, 52, 86}, {18, 52, 86, 0}},
      // 15 ->
      {15, 16, W(0x7FFF), W(0xFFDF)},
      {15, 16, W(0x28C2), W(0x5182)},
      {15, 16, W(0x8000), W(0x0000)},  // bit 15 is not part of the colour
      {15, 24, W(0x7FFF), {248, 248, 248}},
      {15, 24, W(0x28C2), {16, 48, 80}},
      {15, 32, W(0x28C2), {16, 48, 80, 0}},
      {15, 8, W(0x0000), {9}},
      {15, 8, W(0x7FFF), {254}},
      {15, 8, W(0x28C2), {57}},
      // 16 ->
      {16, 15, W(0xFFFF), W(0x7FFF)},
      {16, 15, W(0x51A2), W(0x28C2)},
      {16, 24, W(0xFFFF), {248, 252, 248}},
      {16, 24, W(0x51A2), {16, 52, 80}},
      {16, 32, W(0xFFFF), {248, 252, 248, 0}},
      {16, 8, W(0x0000), {6}},
      {16, 8, W(0xFFFF), {254}},
      {16, 8, W(0x51A2), {54}},
      // 24 ->
      {24, 15, {255, 255, 255}, W(0x7FFF)},
      {24, 15, {18, 52, 86}, W(0x28C2)},
      {24, 15, {7, 7, 7}, W(0x0000)},
      {24, 16, {255, 255, 255}, W(0xFFFF)},
      {24, 16, {18, 52, 86}, W(0x51A2)},
      {24, 16, {3, 3, 7}, W(0x0000)},
      {24, 32, {18, 52, 86}, {18, 52, 86, 0}},
      {24, 8, {255, 255, 255}, {255}},
      {24, 8, {18, 52, 86}, {52}},
      {24, 8, {0, 0, 2}, {0}},
      // 32 -> (the fourth byte is ignored)
      {32, 15, {18, 52, 86, 0xEE}, W(0x28C2)},
      {32, 16, {18, 52, 86, 0xEE}, W(0x51A2)},
      {32, 24, {18, 52, 86, 0xEE}, {18, 52, 86}},
      {32, 8, {255, 255, 255, 0xEE}, {255}},
      {32, 8, {18, 52, 86, 0}, {52}},
  };
  // Five depths with four targets each make 20 pairs; the set shows when a row was removed or
  // entered twice in place of another.
  std::set<std::pair<int, int>> covered;
  for (const PairCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    covered.insert({c.from, c.to});
    Qimg src, dst;
    // three pixels so that neighbours would show a wrong step
    MakeImg(src, 3, 1, c.from, [&](int x, int, uint8_t* p) {
      if (c.from == 8)
        *p = uint8_t(x == 1 ? 5 : 0);
      else if (x == 1)
        std::memcpy(p, c.in.data(), c.in.size());
      else
        std::memset(p, 0, size_t(src.bytesPP));
    });
    // Entries are three bytes long, so entry 5 starts at byte 15. The outer pixels use entry 0,
    // which keeps them apart from the tested one.
    if (c.from == 8) std::memcpy(src.palette + 15, c.in.data(), 3);
    // Mode 3 selects grey when the target has 8 bits; the palette check further down relies on
    // that.
    EXPECT_EQ(Caught([&] { ImgConvBppEx(src, dst, c.to, 3); }), NoError());
    ASSERT_TRUE(ImgIsAlloc(dst));
    EXPECT_EQ(dst.bitsPP, c.to);
    // Rows are packed without padding: three 24-bit pixels take exactly 9 bytes.
    EXPECT_EQ(dst.size, 3 * int32_t(c.out.size()));
    EXPECT_EQ(std::vector<uint8_t>(Px(dst, 1, 0), Px(dst, 1, 0) + c.out.size()), c.out);
    if (c.to == 8) {  // grey: the palette is the ramp
      // Steps of 51 visit entries 0 to 255 with both ends included.
      for (int i = 0; i < 256; i += 51) EXPECT_EQ(dst.palette[3 * i + 1], i);
    }
    // in place gives the same
    EXPECT_EQ(Caught([&] { ImgConvBppEx(src, src, c.to, 3); }), NoError());
    // Source and target were the same picture in this call, so the conversion must not overwrite
    // pixels it has yet to read.
    EXPECT_EQ(src.bitsPP, c.to);
    EXPECT_EQ(std::vector<uint8_t>(Px(src, 1, 0), Px(src, 1, 0) + c.out.size()), c.out);
    ImgFree(src);
    ImgFree(dst);
  }
  EXPECT_EQ(covered.size(), 20u) << "each of the 20 pairs needs a row";
}

// Widening only adds zero bits, so going there and back must return every byte. This holds from 15
// to 16 bits too, where green gains one zero bit.
TEST_F(ImgConv, RoundTrips) {
  struct Trip {
    int32_t from, via;
  } trips[] = {{15, 24}, {15, 32}, {16, 24}, {16, 32}, {15, 16}, {24, 32}};
  for (const Trip& t : trips) {
    SCOPED_TRACE(std::to_string(t.from) + " via " + std::to_string(t.via));
    Qimg a, b;
    // every value the source depth can hold (15 bits: 32768 words)
    const int32_t values = t.from == 24 ? 256 * 256 : (t.from == 15 ? 32768 : 65536);
    MakeImg(a, 256, values / 256, t.from, [&](int x, int y, uint8_t* p) {
      uint32_t v = uint32_t(y * 256 + x);
      if (t.from == 24)
        p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v * 7);
      else
        p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
    });
    ImgConvBpp(a, b, t.via);
    ImgConvBpp(b, b, t.from);
    // The second conversion ran in place, so this covers that path along with the values.
    EXPECT_EQ(std::memcmp(a.data, b.data, size_t(a.size)), 0);
    ImgFree(a);
    ImgFree(b);
  }
  // narrowing drops low bits: white comes back darker
  struct Lossy {
    // 255 cut to five bits is 31 and returns as 31 * 8 = 248; cut to six bits it is 63 and returns
    // as 63 * 4 = 252.
    int32_t via;
    uint8_t b, g, r;
  } lossy[] = {{16, 248, 252, 248}, {15, 248, 248, 248}};
  for (const Lossy& l : lossy) {
    Qimg a;
    MakeImg(a, 1, 1, 24, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 255; });
    ImgConvBpp(a, a, l.via);
    ImgConvBpp(a, a, 24);
    EXPECT_EQ(a.data[0], l.b);
    EXPECT_EQ(a.data[1], l.g);
    EXPECT_EQ(a.data[2], l.r);
    ImgFree(a);
  }
}

TEST_F(ImgConv, OptimisedPaletteKeepsAFewColours) {
  // 12 colours: the optimised palette holds them all, with or without dithering
  for (int32_t srcBits : {15, 16, 24, 32}) {
    for (int32_t mode : {0, 1, 2}) {
      SCOPED_TRACE(std::to_string(srcBits) + " mode " + std::to_string(mode));
      Qimg wide, src, out, back;
      MakeImg(wide, 24, 10, 24, [](int x, int y, uint8_t* p) {
        // Blocks of 6 x 4 pixels number the colours 0 to 11. Pixel 7,5 gives 1 + 4 = 5, that is
        // blue 80, green 168 and red 192.
        int c = (x / 6) + 4 * (y / 4);
        p[0] = uint8_t(c * 16), p[1] = uint8_t(248 - c * 16), p[2] = uint8_t((c % 3) * 96);
      });
      ImgConvBpp(wide, src, srcBits);
      // Converting back makes the reference the colours left after narrowing; otherwise that loss
      // would be blamed on the palette.
      ImgConvBpp(src, wide, 24);  // the colours the source really holds
      // Mode 1 writes over its source, so both the in-place and the separate path are exercised.
      // In that mode out stays empty and is still passed to ImgFree below.
      const bool inPlace = mode == 1;
      Qimg& target = inPlace ? src : out;
      ASSERT_EQ(Caught([&] { ImgConvBppEx(src, target, 8, mode); }), NoError());
      ASSERT_EQ(target.bitsPP, 8);
      ImgConvBpp(target, back, 24);
      // A difference of up to 4 is accepted in each channel of the 24 * 10 pixels.
      for (int i = 0; i < 240; ++i)
        for (int c = 0; c < 3; ++c) ASSERT_NEAR(back.data[3 * i + c], wide.data[3 * i + c], 4) << "pixel " << i;
      ImgFree(wide);
      ImgFree(src);
      ImgFree(out);
      ImgFree(back);
    }
  }
}

// Converting to the depth a picture already has must cost nothing in place: same address and still
// a single memory block.
TEST_F(ImgConv, SameDepthChangesNothingAndCopiesToAnother) {
  Qimg a, b;
  MakeImg(a, 2, 2, 16, [](int x, int y, uint8_t* p) { p[0] = uint8_t(x), p[1] = uint8_t(y); });
  uint8_t* before = a.data;
  EXPECT_EQ(Caught([&] { ImgConvBpp(a, a, 16); }), NoError());
  EXPECT_EQ(a.data, before);
  EXPECT_EQ(MemHandleCount(), 1);
  ImgConvBpp(a, b, 16);
  EXPECT_EQ(std::memcmp(a.data, b.data, 8), 0);
  // The copy owns a block of its own, so changing or freeing one picture leaves the other intact.
  EXPECT_NE(a.data, b.data);
  ImgFree(a);
  ImgFree(b);
}

TEST_F(ImgConv, HighColourReadByImageMagickMatchesTheTopBits) {
  for (int32_t bits : {15, 16}) {
    SCOPED_TRACE(bits);
    Qimg img, wide;
    // With x as low byte and y as high byte, the pixel number is the colour word itself: 0x1234
    // sits at column 0x34, row 0x12. At 15 bits, 128 rows keep the top bit clear.
    const int32_t h = bits == 15 ? 128 : 256;
    MakeImg(img, 256, h, bits, [](int x, int y, uint8_t* p) { p[0] = uint8_t(x), p[1] = uint8_t(y); });
    const std::string path = Path("hc" + std::to_string(bits) + ".bmp");
    testing::WriteAll(path, BmpBytes(img));
    Ppm ppm = ParsePpm(Run("convert " + path + " -depth 8 ppm:-"));
    ASSERT_TRUE(ppm.ok);
    ASSERT_EQ(ppm.w, 256);
    ASSERT_EQ(ppm.h, h);
    ImgConvBpp(img, wide, 24);
    // Green has five bits at depth 15 and six at depth 16, so three or two low bits are left out
    // of the comparison.
    const int gshift = bits == 15 ? 3 : 2;
    int bad = 0;
    for (int i = 0; i < 256 * h && bad < 5; ++i) {
      const uint8_t* ours = wide.data + 3 * i;         // blue, green, red
      const uint8_t* theirs = ppm.rgb.data() + 3 * i;  // red, green, blue
      // Only bits stored in the file are compared. Our widening turns 31 into 248, whereas
      // ImageMagick scales it to the full range, so the low bits differ without either being
      // wrong.
      if ((ours[2] >> 3) != (theirs[0] >> 3) || (ours[1] >> gshift) != (theirs[1] >> gshift) ||
          (ours[0] >> 3) != (theirs[2] >> 3)) {
        ++bad;
        ADD_FAILURE() << "word " << i;
      }
    }
    ImgFree(img);
    ImgFree(wide);
  }
}

// ImgColorsCount adds the colours of a picture to a running set, and ImgColorsDone returns its
// size and empties it. Counting twice before asking shows that repeated colours are not added
// again.
TEST_F(ImgConv, ColourCountAgreesWithIdentify) {
  struct Pic {
    const char* name;
    int32_t bits, w, h;
    std::function<void(int, int, uint8_t*)> fill;
  };
  // The expected numbers can be worked out: few32 has 4 column bands and 2 row bands, so 8
  // colours. The 15-bit picture masks its high byte with 0x7F to keep the unused bit out of the
  // words.
  const std::vector<Pic> pics = {
      {"gradient24", 24, 97, 61,
       [](int x, int y, uint8_t* p) { p[0] = uint8_t(x * 2), p[1] = uint8_t(y * 3), p[2] = uint8_t((x ^ y) & 0xF0); }},
      {"few32", 32, 40, 40,
       [](int x, int y, uint8_t* p) { p[0] = uint8_t(x / 10 * 60), p[1] = uint8_t(y / 20 * 90), p[2] = 7, p[3] = 0; }},
      {"hc15", 15, 64, 64, [](int x, int y, uint8_t* p) { p[0] = uint8_t(x * 3), p[1] = uint8_t(y & 0x7F); }},
      {"hc16", 16, 64, 64, [](int x, int y, uint8_t* p) { p[0] = uint8_t(x * 5), p[1] = uint8_t(y * 2); }},
  };
  for (const Pic& pic : pics) {
    SCOPED_TRACE(pic.name);
    Qimg img;
    MakeImg(img, pic.w, pic.h, pic.bits, pic.fill);
    const std::string path = Path(std::string(pic.name) + ".bmp");
    testing::WriteAll(path, BmpBytes(img));
    // The format %k prints the number of distinct colours, and the comparison below is made on
    // that text.
    const std::string k = Run("identify -format %k " + path);
    ImgColorsCount(img);
    ImgColorsCount(img);  // the same picture again adds nothing
    EXPECT_EQ(std::to_string(ImgColorsDone()), k);
    ImgFree(img);
  }
  EXPECT_EQ(ImgColorsDone(), 0u);  // nothing counted since the last done
}

// Pixels use entries 1 and 2, which hold the same colour, so counting indexes would give 2 and
// counting the whole palette would include entry 200. Only the looked-up colours of used entries
// give 1.
TEST_F(ImgConv, ColourCountOfPalettePicturesUsesOnlyUsedEntriesOnce) {
  Qimg img;
  MakeImg(img, 4, 1, 8, [](int x, int, uint8_t* p) { *p = uint8_t(x < 2 ? 1 : 2); });
  std::memset(img.palette, 9, 768);  // every entry the same colour ...
  img.palette[3 * 200] = 1;          // ... except an unused one
  ImgColorsCount(img);
  EXPECT_EQ(ImgColorsDone(), 1u);
  // the fourth byte of 32-bit pixels is no part of the colour
  Qimg wide;
  // Eight pixels that differ in nothing but the spare byte.
  MakeImg(wide, 8, 1, 32, [](int x, int, uint8_t* p) { p[0] = p[1] = p[2] = 4, p[3] = uint8_t(x); });
  ImgColorsCount(wide);
  EXPECT_EQ(ImgColorsDone(), 1u);
  ImgFree(wide);
  // the count accumulates over pictures
  Qimg other;
  // The first picture holds only 9,9,9, and this one holds 1,1,1 and 9,9,9. The shared colour
  // counts once, so the total is 2 and not 3.
  MakeImg(other, 2, 1, 24, [](int x, int, uint8_t* p) { p[0] = p[1] = p[2] = uint8_t(x ? 9 : 1); });
  ImgColorsCount(img);
  ImgColorsCount(other);
  EXPECT_EQ(ImgColorsDone(), 2u);
  ImgFree(img);
  ImgFree(other);
}

// The arguments after the pointers are the pixel count, the bytes per source pixel and a flag that
// selects the channel order.
TEST_F(ImgConv, PixTo24AndLutApply24) {
  const uint8_t px4[] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t out[6];
  PixTo24(px4, out, 2, 4, false);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{1, 2, 3, 5, 6, 7}));
  PixTo24(px4, out, 2, 4, true);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t>{3, 2, 1, 7, 6, 5}));
  // Two-byte pixels are read as 15-bit words, and here the flag works the other way round: false
  // puts red first, true gives the blue, green, red order. With four-byte pixels, false keeps the
  // order as stored.
  const uint8_t w15[] = {0xC2, 0x28};  // r5 10, g5 6, b5 2
  PixTo24(w15, out, 1, 2, false);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{80, 48, 16}));
  PixTo24(w15, out, 1, 2, true);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 3), (std::vector<uint8_t>{16, 48, 80}));

  // Three tables of 256 entries lie one after another for red, green and blue. Each adds a
  // different amount, so a table applied to the wrong channel shows.
  uint8_t tables[768];
  for (int i = 0; i < 256; ++i)
    tables[i] = uint8_t(i + 1), tables[256 + i] = uint8_t(i + 2), tables[512 + i] = uint8_t(i + 3);
  uint8_t pix[] = {10, 20, 30, 99, 40, 50, 60, 98};  // blue, green, red, spare
  LutApply24(pix, pix, tables, 2, 4);                // in place, 4-byte step
  // Blue 10 goes through the third table and becomes 13, red 30 through the first and becomes 31.
  // The spare bytes 99 and 98 are stepped over.
  EXPECT_EQ(std::vector<uint8_t>(pix, pix + 8), (std::vector<uint8_t>{13, 22, 31, 99, 43, 52, 61, 98}));
}

TEST_F(ImgConv, GreyPalettesAndColourSplit) {
  uint8_t pal[768];
  PalMakeGrey(pal);
  EXPECT_EQ(pal[3 * 77 + 2], 77);
  PalMakeGreyInv(pal);
  EXPECT_EQ(pal[0], 255);
  EXPECT_EQ(pal[3 * 255 + 1], 0);
  int32_t r, g, b;
  // Red is in the lowest byte of the colour value, the reverse of the pixel order blue, green,
  // red.
  ColorToRGB(r, g, b, 0x00563412);
  EXPECT_EQ(r, 0x12);
  EXPECT_EQ(g, 0x34);
  EXPECT_EQ(b, 0x56);
}

TEST_F(ImgConv, DibRowsPadAndReverse) {
  // Three 24-bit pixels take 9 bytes, rounded up to the next multiple of 4. A negative width
  // counts by its size.
  EXPECT_EQ(DibRowBytes(3, 24, 4), 12);
  EXPECT_EQ(DibRowBytes(-3, 24, 4), 12);
  EXPECT_EQ(DibRowBytes(5, 8, 4), 8);
  EXPECT_EQ(DibRowBytes(2, 16, 4), 4);
  const uint8_t rows[18] = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6};
  uint8_t dib[24];
  // A filler other than zero, so padding bytes that were skipped would still show 0xCC.
  std::memset(dib, 0xCC, sizeof dib);
  RowsToDib(rows, dib, 3, 24, 2);
  EXPECT_EQ(dib[0], 4);  // the last row comes first
  EXPECT_EQ(dib[8], 6);
  EXPECT_EQ(dib[9], 0);  // padding is written
  // Nine pixel bytes are followed by three zero bytes, and the picture's first row then starts at
  // 12.
  EXPECT_EQ(dib[12], 1);
}

// ---- DIB import against files ImageMagick wrote ----

TEST_F(ImgConv, DibFromImageMagickBmpsMatchesItsOwnDecoding) {
  struct Case {
    const char* name;
    std::string args;  // convert arguments making the picture
    int32_t bits;      // depth DibToQimg gives
  };
  // The 4-bit and 1-bit files arrive as 8 bits per pixel, since a picture here has no smaller
  // depth. Both 16-bit layouts are included because green has a different number of bits in each.
  const std::vector<Case> cases = {
      {"t24", "-size 13x7 gradient:red-blue -type TrueColor BMP3:", 24},
      {"t565", "-size 13x7 gradient:yellow-navy -define bmp:subtype=RGB565 BMP:", 16},
      {"t555", "-size 13x7 gradient:yellow-navy -define bmp:subtype=RGB555 BMP:", 15},
      {"t32", "-size 13x7 gradient:red-blue -alpha on BMP:", 32},
      {"t8", "-size 64x33 plasma:fractal -type Palette -compress None BMP3:", 8},
      {"t4", "-size 13x7 gradient:red-blue -colors 16 -type Palette -compress None BMP3:", 8},
      {"t1", "-size 13x7 gradient: -monochrome BMP3:", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(std::string(c.name) + ".bmp");
    // The arguments end with a format prefix such as BMP3:, so the path has to follow without a
    // blank.
    Run("convert " + c.args + path);
    std::vector<uint8_t> file = testing::ReadBytes(path);
    ASSERT_GT(file.size(), 54u);
    // The reference is decoded from the very same file. Making the picture a second time would not
    // do, since plasma:fractal is random.
    Ppm ppm = ParsePpm(Run("convert " + path + " -depth 8 ppm:-"));
    ASSERT_TRUE(ppm.ok);
    Qimg img, wide;
    // A packed DIB starts at the info header, so the 14 bytes of the BMP file header are skipped.
    ASSERT_EQ(Caught([&] { DibToQimg(img, file.data() + 14, file.size() - 14); }), NoError());
    EXPECT_EQ(img.bitsPP, c.bits);
    ASSERT_EQ(img.width, ppm.w);
    ASSERT_EQ(img.height, ppm.h);
    ImgConvBpp(img, wide, 24);
    // Only the bits that the file stores are compared; the shifts below remove the low ones, which
    // the two decoders fill differently.
    const int gbits = c.bits == 16 ? 6 : (c.bits == 15 ? 5 : 8);
    const int rbbits = c.bits == 15 || c.bits == 16 ? 5 : 8;
    int bad = 0;
    // Stops after three bad pixels, so a wrong row step does not flood the output.
    for (int i = 0; i < img.width * img.height && bad < 3; ++i) {
      const uint8_t* o = wide.data + 3 * i;
      const uint8_t* t = ppm.rgb.data() + 3 * i;
      if (o[2] >> (8 - rbbits) != t[0] >> (8 - rbbits) || o[1] >> (8 - gbits) != t[1] >> (8 - gbits) ||
          o[0] >> (8 - rbbits) != t[2] >> (8 - rbbits)) {
        ++bad;
        ADD_FAILURE() << "pixel " << i << " ours " << int(o[2]) << "," << int(o[1]) << "," << int(o[0]) << " theirs "
                      << int(t[0]) << "," << int(t[1]) << "," << int(t[2]);
      }
    }
    ImgFree(img);
    ImgFree(wide);
  }
}

// A packed DIB built by hand: header, table, pixels.
std::vector<uint8_t> Dib(int32_t w, int32_t h, uint16_t bitCount, uint32_t compression, uint32_t clrUsed,
                         const std::vector<uint8_t>& tail) {
  std::vector<uint8_t> d;
  auto u16 = [&](uint32_t v) { d.push_back(uint8_t(v)), d.push_back(uint8_t(v >> 8)); };
  // Built from two 16-bit halves, low half first, as the format requires little-endian fields.
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  // Header size, width, height, planes, bits and compression, in the order of the 40-byte info
  // header. Casting keeps the bit pattern of a negative height.
  u32(40), u32(uint32_t(w)), u32(uint32_t(h)), u16(1), u16(bitCount), u32(compression);
  // Of the remaining five fields only the number of colours used is set; for 8 bits, zero there
  // means a full table of 256.
  u32(0), u32(0), u32(0), u32(clrUsed), u32(0);
  d.insert(d.end(), tail.begin(), tail.end());
  return d;
}

TEST_F(ImgConv, DibLayoutsAndRefusals) {
  // 8 bits with 16 colours: the pixels start right after 16 entries
  std::vector<uint8_t> table16(64, 0);
  // Table entries take four bytes, blue first. Entry 3 gets three different values so that a wrong
  // order or offset shows.
  table16[4 * 3 + 0] = 30, table16[4 * 3 + 1] = 20, table16[4 * 3 + 2] = 10;
  std::vector<uint8_t> tail = table16;
  // two rows of 2 pixels, padded to 4; bottom-up
  for (uint8_t v : {3, 0, 0, 0, 1, 2, 0, 0}) tail.push_back(v);
  {
    Qimg img;
    // The pixels start at 40 + 16 * 4 = 104. Assuming a full table of 256 entries would put them
    // beyond the end of the data.
    std::vector<uint8_t> d = Dib(2, 2, 8, 0, 16, tail);
    ASSERT_EQ(Caught([&] { DibToQimg(img, d.data(), d.size()); }), NoError());
    EXPECT_EQ(img.data[0], 1);  // top row is the last stored row
    EXPECT_EQ(img.data[2], 3);
    // In the picture an entry takes three bytes, so entry 3 moves from byte 12 of the table to
    // byte 9.
    EXPECT_EQ(img.palette[9], 30);
    EXPECT_EQ(img.palette[11], 10);
    ImgFree(img);
    // the same with a negative height is stored top-down
    d = Dib(2, -2, 8, 0, 16, tail);
    ASSERT_EQ(Caught([&] { DibToQimg(img, d.data(), d.size()); }), NoError());
    // The sign only tells the row order; the picture always gets the positive height.
    EXPECT_EQ(img.height, 2);
    EXPECT_EQ(img.data[0], 3);
    ImgFree(img);
  }
  // 16-bit BI_RGB is 5-5-5
  {
    Qimg img;
    std::vector<uint8_t> d = Dib(1, 1, 16, 0, 0, {0xFF, 0x7F, 0, 0});
    ASSERT_EQ(Caught([&] { DibToQimg(img, d.data(), d.size()); }), NoError());
    EXPECT_EQ(img.bitsPP, 15);
    ImgFree(img);
  }
  struct Bad {
    const char* what;
    std::vector<uint8_t> dib;
    std::pair<int32_t, int32_t> err;
  };
  std::vector<uint8_t> pix(64, 0);
  // Each row must fail for its own reason. The rle data has 1100 bytes, enough for the 1024-byte
  // table, so the compression is what gets refused and not the length. A row of 0x40000000 32-bit
  // pixels takes 2 to the power of 32 bytes, which wraps to zero in 32-bit arithmetic, and
  // INT32_MIN has no positive counterpart.
  const std::vector<Bad> bad = {
      {"colours over 256", Dib(2, 2, 8, 0, 300, pix), {kErrImage, kImgHeader}},
      {"colours over 16 for 4 bits", Dib(2, 2, 4, 0, 17, pix), {kErrImage, kImgHeader}},
      {"table beyond the end", Dib(2, 2, 8, 0, 0, pix), {kErrImage, kImgCorrupted}},
      {"rows beyond the end", Dib(200, 200, 24, 0, 0, pix), {kErrImage, kImgCorrupted}},
      {"huge rows", Dib(0x40000000, 0x40000000, 32, 0, 0, pix), {kErrImage, kImgCorrupted}},
      {"huge negative height", Dib(4, INT32_MIN, 24, 0, 0, pix), {kErrImage, kImgHeader}},
      {"zero width", Dib(0, 2, 24, 0, 0, pix), {kErrImage, kImgHeader}},
      {"rle", Dib(2, 2, 8, 1, 0, std::vector<uint8_t>(1100, 0)), {kErrImage, kImgNotSupported}},
      {"odd masks",
       Dib(2, 2, 16, 3, 0, {0, 0xF0, 0, 0, 0x0F, 0, 0, 0, 0xFF, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}),
       {kErrImage, kImgNotSupported}},
      {"2 bits", Dib(2, 2, 2, 0, 0, pix), {kErrImage, kImgNotSupported}},
      {"short header", std::vector<uint8_t>(20, 0), {kErrImage, kImgHeader}},
  };
  for (const Bad& b : bad) {
    Qimg img;
    EXPECT_EQ(Caught([&] { DibToQimg(img, b.dib.data(), b.dib.size()); }), b.err) << b.what;
    // A refused DIB must not leave an allocated picture behind, as nobody would free it.
    EXPECT_FALSE(ImgIsAlloc(img)) << b.what;
  }
  // 16-bit BI_BITFIELDS 5-6-5 keeps 16 bits
  {
    Qimg img;
    // Three masks of four bytes stand between header and pixels: 0xF800, 0x07E0 and 0x001F. The
    // word 0x1234 then passes unchanged, and two bytes pad the row.
    std::vector<uint8_t> d = Dib(1, 1, 16, 3, 0, {0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0, 0x34, 0x12, 0, 0});
    ASSERT_EQ(Caught([&] { DibToQimg(img, d.data(), d.size()); }), NoError());
    EXPECT_EQ(img.bitsPP, 16);
    EXPECT_EQ(Word(img.data), 0x1234);
    ImgFree(img);
  }
}

TEST_F(ImgConv, BuiltInBlobs) {
  std::vector<uint8_t> blob;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) blob.push_back(uint8_t(v >> (8 * i)));
  };
  // The header holds width, height, bytes per pixel and the packed length; a length of zero means
  // the pixels follow unpacked.
  u32(3), u32(2), u32(1), u32(0);
  // A one-byte picture has 768 palette bytes ahead of its pixels. The values wrap at 256, so the
  // last byte is 255.
  for (int i = 0; i < 768; ++i) blob.push_back(uint8_t(i));
  for (uint8_t v : {0, 1, 2, 3, 4, 5}) blob.push_back(v);
  int32_t w = 0, h = 0, bits = 0;
  ASSERT_TRUE(ImgFromFnSize(blob.data(), blob.size(), w, h, bits));
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(bits, 8);
  Qimg img;
  ASSERT_EQ(Caught([&] { ImgFromFn(blob.data(), blob.size(), img); }), NoError());
  EXPECT_EQ(img.data[5], 5);
  EXPECT_EQ(img.palette[767], uint8_t(767));
  ImgFree(img);
  // cut short, or sized beyond the limit: refused without a block
  std::vector<uint8_t> cut(blob.begin(), blob.end() - 1);
  // A single missing pixel byte is enough for a refusal.
  EXPECT_EQ(Caught([&] { ImgFromFn(cut.data(), cut.size(), img); }), std::make_pair(kErrImage, kImgCorrupted));
  // The width becomes 65535 and the height 16777215, about 1.1 million million bytes. The error is
  // a memory error and not a corrupted image, so the size limit is what stops it.
  blob[0] = 0xFF, blob[1] = 0xFF, blob[4] = 0xFF, blob[5] = 0xFF, blob[6] = 0xFF;
  EXPECT_EQ(Caught([&] { ImgFromFn(blob.data(), blob.size(), img); }), std::make_pair(kErrMemory, kMemInvalidRequest));
  EXPECT_FALSE(ImgIsAlloc(img));
}

TEST_F(ImgConv, PackedBlobsUnpackWithTheBestDecoder) {
  for (int32_t bytes : {1, 2, 3}) {
    SCOPED_TRACE(bytes);
    const int32_t w = 40, h = 9;
    std::vector<uint8_t> raw(size_t(w * h * bytes));
    for (size_t i = 0; i < raw.size(); ++i) raw[i] = uint8_t((i / 7) % 5 * 40 + (i % 3));
    // The coder writes into a buffer of fixed size, so it is sized with the bound for this much
    // input; the returned length says how much of it counts.
    std::vector<uint8_t> coded(HVCodedBound(raw.size()));
    size_t n = HVDCBest(raw.data(), coded.data(), coded.size(), nullptr, w, h, bytes, false);
    ASSERT_GT(n, 0u);
    std::vector<uint8_t> blob;
    auto u32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) blob.push_back(uint8_t(v >> (8 * i)));
    };
    u32(uint32_t(w)), u32(uint32_t(h)), u32(uint32_t(bytes)), u32(uint32_t(n));
    // Only one-byte pixels bring a palette, and it stands before the coded data. For two or three
    // bytes the stream follows the header directly.
    if (bytes == 1) blob.resize(blob.size() + 768, 3);
    blob.insert(blob.end(), coded.begin(), coded.begin() + std::ptrdiff_t(n));
    Qimg img;
    ASSERT_EQ(Caught([&] { ImgFromFn(blob.data(), blob.size(), img); }), NoError());
    EXPECT_EQ(img.bitsPP, bytes * 8);
    EXPECT_EQ(std::vector<uint8_t>(img.data, img.data + raw.size()), raw);
    ImgFree(img);
    // a damaged stream is refused and leaves no picture
    blob.resize(blob.size() - n / 2);
    EXPECT_EQ(Caught([&] { ImgFromFn(blob.data(), blob.size(), img); }), std::make_pair(kErrImage, kImgDecompress));
    EXPECT_FALSE(ImgIsAlloc(img));
    // The pointer is checked as well, because img is used again and a stale address from the
    // partly decoded picture could be freed later.
    EXPECT_EQ(img.data, nullptr);
  }
}

TEST_F(ImgConv, TheBuiltInPicturesLoad) {
  struct Pic {
    // A span only views the built-in bytes, so nothing has to be freed but the decoded picture.
    std::span<const uint8_t> blob;
    int32_t w, h;
  } pics[] = {{BuiltinLogo(), 297, 94}, {BuiltinAbout(), 300, 120}};
  for (const Pic& p : pics) {
    Qimg img;
    ASSERT_EQ(Caught([&] { ImgFromFn(p.blob.data(), p.blob.size(), img); }), NoError());
    EXPECT_EQ(img.width, p.w);
    EXPECT_EQ(img.height, p.h);
    EXPECT_EQ(img.bitsPP, 8);
    ImgColorsCount(img);
    // Asking for the count also resets it, so the second picture starts from zero.
    EXPECT_GT(ImgColorsDone(), 50u);  // a picture, not a blank
    ImgFree(img);
  }
}

}  // namespace
}  // namespace ts::testing
