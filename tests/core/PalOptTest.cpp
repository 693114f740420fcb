// Colour quantisation: palettes, remapping, dithering, and the quality of the
// result against ImageMagick's on the same pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/ErrMon.h"
#include "core/ImgBasic.h"
#include "core/Memory.h"
#include "core/PalOpt.h"
#include "tests/common/CleanState.h"
#include "tests/common/Pnm.h"
#include "tests/common/ToolRun.h"

namespace ts {
namespace {

struct Rgb {
  int r, g, b;
  bool operator<(const Rgb& o) const { return std::tie(r, g, b) < std::tie(o.r, o.g, o.b); }
  bool operator==(const Rgb& o) const = default;
};

void Make24(Qimg& img, int w, int h, const std::function<Rgb(int, int)>& f) {
  ASSERT_EQ(_imgalloc_(img, w, h, 24, __LINE__, "Test.Make24"), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgb c = f(x, y);
      uint8_t* p = img.data + (int64_t(y) * w + x) * 3;
      p[0] = uint8_t(c.b);
      p[1] = uint8_t(c.g);
      p[2] = uint8_t(c.r);
    }
}

Rgb Entry(const uint8_t* pal, int i) { return {pal[3 * i + 2], pal[3 * i + 1], pal[3 * i]}; }
Rgb Pixel24(const Qimg& img, int64_t i) {
  const uint8_t* p = img.data + i * img.bytesPP;
  return {p[2], p[1], p[0]};
}

// Root mean square error per channel between a 24-bit picture and its
// 8-bit form.
double Rmse(const Qimg& a, const Qimg& q) {
  double s = 0;
  const int64_t n = int64_t(a.width) * a.height;
  for (int64_t i = 0; i < n; ++i) {
    const Rgb x = Pixel24(a, i), y = Entry(q.palette, q.data[i]);
    s += double(x.r - y.r) * (x.r - y.r) + double(x.g - y.g) * (x.g - y.g) + double(x.b - y.b) * (x.b - y.b);
  }
  return std::sqrt(s / double(n * 3));
}

double Rmse24(const Qimg& a, const Qimg& b) {
  double s = 0;
  const int64_t n = int64_t(a.width) * a.height;
  for (int64_t i = 0; i < n; ++i) {
    const Rgb x = Pixel24(a, i), y = Pixel24(b, i);
    s += double(x.r - y.r) * (x.r - y.r) + double(x.g - y.g) * (x.g - y.g) + double(x.b - y.b) * (x.b - y.b);
  }
  return std::sqrt(s / double(n * 3));
}

std::string ToPpm(const Qimg& img) {
  std::string s = "P6\n" + std::to_string(img.width) + " " + std::to_string(img.height) + "\n255\n";
  for (int64_t i = 0; i < int64_t(img.width) * img.height; ++i) {
    const Rgb c = Pixel24(img, i);
    s += char(c.r);
    s += char(c.g);
    s += char(c.b);
  }
  return s;
}

// A PPM as the tools print it into a 24-bit picture; false when it is not one.
bool FromPpm(const std::string& s, Qimg& img) {
  ts::testing::RgbPicture p;
  if (!ts::testing::ParsePnm(s, p)) return false;
  Make24(img, p.width, p.height, [&](int x, int y) {
    const uint8_t* c = &p.rgb[(size_t(y) * p.width + x) * 3];
    return Rgb{c[0], c[1], c[2]};
  });
  return true;
}

// The shared clean state; the palette state is released before it looks for
// blocks left behind.
class QuantTest : public testing::CleanState {
 protected:
  void TearDown() override {
    PalDone();
    testing::CleanState::TearDown();
  }
  // Histogram access for cases the counting cannot reach in a test's time.
  static QPalState& State() { return *const_cast<QPalState*>(PalState()); }
};

TEST_F(QuantTest, FewColoursStayExactInCellOrder) {
  // Four colours in four 6-bit cells, full 255 and low bits set; the darkest
  // is neither first in cell order nor last.
  const Rgb colours[] = {{255, 0, 0}, {7, 9, 11}, {0, 255, 0}, {101, 99, 203}};
  Qimg img;
  Make24(img, 8, 8, [&](int x, int y) { return colours[(x + y) % 4]; });
  PalInit();
  PalCountColors(img);
  PalReduce(256);
  EXPECT_EQ(PalColorsFound(), 4);
  const uint8_t* pal = State().palette;
  // Cell order is r + 64 g + 4096 b: red, green, grey, then blue-ish; the
  // grey (darkest) swaps with the first.
  EXPECT_EQ(Entry(pal, 0), (Rgb{7, 9, 11}));
  EXPECT_EQ(Entry(pal, 1), (Rgb{0, 255, 0}));
  EXPECT_EQ(Entry(pal, 2), (Rgb{255, 0, 0}));
  EXPECT_EQ(Entry(pal, 3), (Rgb{101, 99, 203}));
  for (int i = 4; i < 256; ++i) EXPECT_EQ(Entry(pal, i), (Rgb{255, 255, 255})) << i;
  for (int mode = 0; mode < 3; ++mode) {
    Qimg q;
    PalRemap(img, q, mode);
    ASSERT_EQ(q.bitsPP, 8);
    for (int64_t i = 0; i < 64; ++i) EXPECT_EQ(Entry(q.palette, q.data[i]), Pixel24(img, i)) << mode;
    ImgFree(q);
  }
  ImgFree(img);
}

// 15-, 16- and 32-bit pictures with few colours come out exact too.
TEST_F(QuantTest, OtherDepthsStayExact) {
  Qimg base;
  Make24(base, 8, 8, [](int x, int y) {
    const Rgb c[] = {{0, 0, 0}, {248, 0, 0}, {0, 248, 248}, {128, 64, 8}};
    return c[(x / 2 + y) % 4];
  });
  for (int bits : {15, 16, 32}) {
    SCOPED_TRACE(bits);
    Qimg img, back;
    ImgConvBpp(base, img, bits);
    ImgConvBpp(img, back, 24);  // what the picture holds, at 24 bits
    for (int mode = 0; mode < 3; ++mode) {
      Qimg q;
      ConvTo8bit(img, q, mode);
      for (int64_t i = 0; i < 64; ++i) EXPECT_EQ(Entry(q.palette, q.data[i]), Pixel24(back, i)) << mode;
      ImgFree(q);
    }
    ImgFree(img);
    ImgFree(back);
  }
  ImgFree(base);
}

TEST_F(QuantTest, OneColour) {
  Qimg img, q;
  Make24(img, 5, 5, [](int, int) { return Rgb{200, 100, 50}; });
  ConvTo8bit(img, q, 0);
  EXPECT_EQ(Entry(q.palette, 0), (Rgb{200, 100, 50}));
  for (int i = 0; i < 25; ++i) EXPECT_EQ(q.data[i], 0);
  EXPECT_EQ(PalState(), nullptr);  // the state lives only for the call
  ImgFree(img);
  ImgFree(q);
}

// Entries are the rounded 8-bit means of the pixels mapped to them: colours
// sharing a cell meet at their mean, and white that covers most of a picture
// of more colours than entries stays 255 (6-bit values times 4 end at 252).
TEST_F(QuantTest, EntriesAreEightBitMeans) {
  Qimg few, many;
  // (1, 2, 3) three times and (2, 3, 0) once share cell (0, 0, 0): means 1.25, 2.25, 2.25.
  Make24(few, 2, 2, [](int x, int y) { return x + y == 2 ? Rgb{2, 3, 0} : Rgb{1, 2, 3}; });
  ConvTo8bit(few, many, 0);
  EXPECT_EQ(Entry(many.palette, 0), (Rgb{1, 2, 2}));
  ImgFree(many);
  Make24(many, 64, 64, [](int x, int y) {
    return y < 48 ? Rgb{255, 255, 255} : Rgb{x * 4 + 1, (y - 48) * 16 + 2, (x * 7) & 255};
  });
  for (int mode = 0; mode < 3; ++mode) {
    Qimg q;
    ConvTo8bit(many, q, mode);
    for (int64_t i = 0; i < 48 * 64; ++i) ASSERT_EQ(Entry(q.palette, q.data[i]), (Rgb{255, 255, 255})) << mode;
    ImgFree(q);
  }
  for (Qimg* i : {&few, &many}) ImgFree(*i);
}

TEST_F(QuantTest, WantedIsLimited) {
  Qimg img;
  Make24(img, 64, 64, [](int x, int y) { return Rgb{x * 4, y * 4, (x ^ y) * 4}; });
  const std::pair<int, int> cases[] = {{1, 2}, {0, 2}, {2, 2}, {100, 100}, {256, 256}, {300, 256}};
  for (auto [asked, got] : cases) {
    PalInit();
    PalCountColors(img);
    PalReduce(asked);
    EXPECT_EQ(State().wanted, got) << asked;
    EXPECT_EQ(State().boxCount, got) << asked;
  }
  ImgFree(img);
}

// A picture of all 2^18 6-bit colours, each once: every box is cut where it
// has extent, so none is empty and no entry is wasted.
TEST_F(QuantTest, UniqueColoursFillThePalette) {
  Qimg img;
  Make24(img, 512, 512, [](int x, int y) {
    const int i = y * 512 + x;
    return Rgb{(i & 63) * 4 + 1, ((i >> 6) & 63) * 4 + 2, (i >> 12) * 4 + 3};
  });
  PalInit();
  PalCountColors(img);
  PalReduce(256);
  const QPalState& s = State();
  EXPECT_EQ(s.distinct, 1 << 18);
  ASSERT_EQ(s.boxCount, 256);
  std::set<Rgb> entries;
  for (int i = 0; i < 256; ++i) {
    const QPalBox& b = s.boxes[i];
    for (int a = 0; a < 3; ++a) EXPECT_LE(b.min[a], b.max[a]) << "box " << i;
    entries.insert(Entry(s.palette, i));
  }
  EXPECT_EQ(entries.size(), 256u);
  ImgFree(img);
}

// Saturated cells: the box weights and sums pass 32 bits.
TEST_F(QuantTest, SaturatedCells) {
  Qimg img;
  Make24(img, 4, 4, [](int x, int) { return x < 2 ? Rgb{0, 0, 0} : Rgb{252, 252, 252}; });
  PalInit();
  PalCountColors(img);
  QPalState& s = State();
  const int max = std::numeric_limits<int32_t>::max();
  // Three colours, two of them seen "forever": the weighted mean of a box
  // holding the two heavy ones needs 64-bit sums.
  s.histogram[0] = max;                         // black
  s.histogram[63 + 64 * 63 + 4096 * 63] = max;  // white
  s.histogram[32 + 64 * 32 + 4096 * 32] = 5;    // mid grey
  // Counting more of a saturated colour keeps it saturated.
  PalCountColors(img);
  EXPECT_EQ(s.histogram[0], max);
  PalReduce(2);
  std::set<Rgb> got = {Entry(s.palette, 0), Entry(s.palette, 1)};
  // Black alone, and the counted 252 with the grey (which is far lighter than
  // its share); 32-bit sums would wrap and give nonsense here.
  EXPECT_EQ(Entry(s.palette, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(Entry(s.palette, 1), (Rgb{252, 252, 252}));
  ImgFree(img);
}

// Remapping a colour the first pass never saw, without dither, takes the
// nearest entry rather than index 255.
TEST_F(QuantTest, UnseenColourTakesTheNearestEntry) {
  Qimg a, b, q;
  Make24(a, 4, 4, [](int x, int) { return x < 2 ? Rgb{0, 0, 0} : Rgb{240, 0, 0}; });
  Make24(b, 4, 4, [](int, int) { return Rgb{200, 20, 20}; });
  PalInit();
  PalCountColors(a);
  PalReduce(256);
  PalRemap(b, q, 0);
  EXPECT_EQ(Entry(q.palette, q.data[0]), (Rgb{240, 0, 0}));
  // The result is kept in the map for the next picture.
  EXPECT_EQ(State().histogram[(200 >> 2) + 64 * (20 >> 2) + 4096 * (20 >> 2)], q.data[0]);
  for (Qimg* i : {&a, &b, &q}) ImgFree(*i);
}

TEST_F(QuantTest, DitheringLeavesTheSourceAlone) {
  Qimg img;
  Make24(img, 40, 30, [](int x, int y) { return Rgb{x * 6, y * 8, (x * y) % 256}; });
  const std::vector<uint8_t> before(img.data, img.data + img.size);
  PalInit();
  PalCountColors(img);
  PalReduce(16);
  for (int mode = 1; mode <= 2; ++mode) {
    Qimg q;
    PalRemap(img, q, mode);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), img.data)) << mode;
    // And it is a dither: other indexes than without it, closer on average.
    Qimg plain;
    PalRemap(img, plain, 0);
    EXPECT_NE(0, std::memcmp(q.data, plain.data, size_t(q.size))) << mode;
    ImgFree(q);
    ImgFree(plain);
  }
  ImgFree(img);
}

// A grey between two palette greys comes out as a mix of both whose mean is
// near that grey in both dithers (error diffusion keeps it closely; the
// ordered dither's colours fall in 6-bit cells, which shifts it a little);
// without dither it is all one of them.
TEST_F(QuantTest, DitherMixesToTheMean) {
  Qimg two, grey;
  Make24(two, 4, 4, [](int x, int) { return x < 2 ? Rgb{112, 112, 112} : Rgb{128, 128, 128}; });
  Make24(grey, 64, 64, [](int, int) { return Rgb{120, 120, 120}; });
  PalInit();
  PalCountColors(two);
  PalReduce(256);
  for (int mode = 0; mode < 3; ++mode) {
    Qimg q;
    PalRemap(grey, q, mode);
    double sum = 0;
    for (int i = 0; i < 64 * 64; ++i) sum += Entry(q.palette, q.data[i]).g;
    const double mean = sum / (64 * 64);
    if (mode == 0)
      EXPECT_TRUE(mean == 112 || mean == 128) << mean;
    else
      EXPECT_NEAR(mean, 120, mode == 2 ? 1.0 : 5.0) << "mode " << mode;
    ImgFree(q);
  }
  ImgFree(two);
  ImgFree(grey);
}

// Error diffusion of a dark picture between the two darkest of seven palette
// greys, worked out by hand from the share tables (7, 3, 5, 1 sixteenths with
// the halved and quartered tails) and the scan that skips the first pixel of
// even rows. (Colours no box holds take the nearest entry of the first colour
// met in their cell, so the map starts fresh here.)
TEST_F(QuantTest, ErrorDiffusionFixture) {
  Qimg greys, src;
  Make24(greys, 7, 1, [](int x, int) { return Rgb{40 * x, 40 * x, 40 * x}; });
  auto v = [](int x, int y) { return 12 + (x * 7 + y * 3) % 17; };
  Make24(src, 8, 8, [&](int x, int y) { return Rgb{v(x, y) + x % 3, v(x, y), v(x, y) - y % 2}; });
  PalInit();
  PalCountColors(greys);
  PalReduce(7);
  for (int i = 0; i < 7; ++i) ASSERT_EQ(Entry(State().palette, i), (Rgb{40 * i, 40 * i, 40 * i}));
  Qimg q;
  PalRemap(src, q, 2);
  const uint8_t want[8][8] = {
      {0, 0, 1, 0, 1, 0, 1, 1}, {0, 1, 0, 1, 0, 0, 1, 0}, {1, 1, 0, 1, 0, 1, 0, 1}, {0, 1, 0, 1, 0, 1, 0, 0},
      {1, 0, 1, 1, 0, 1, 0, 1}, {1, 0, 1, 0, 1, 0, 1, 0}, {0, 1, 0, 0, 1, 0, 1, 1}, {0, 1, 0, 1, 0, 1, 0, 0},
  };
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(q.data[y * 8 + x], want[y][x]) << x << "," << y;
  for (Qimg* i : {&greys, &src, &q}) ImgFree(*i);
}

TEST_F(QuantTest, NarrowPicturesAreNotDithered) {
  Qimg img;
  Make24(img, 3, 100, [](int x, int y) { return Rgb{x * 80, y * 2, 255 - y * 2}; });
  PalInit();
  PalCountColors(img);
  PalReduce(8);
  Qimg a, b;
  PalRemap(img, a, 2);
  PalRemap(img, b, 0);
  EXPECT_EQ(0, std::memcmp(a.data, b.data, size_t(a.size)));
  // An unknown mode makes nothing.
  Qimg c;
  PalRemap(img, c, 3);
  EXPECT_EQ(c.data, nullptr);
  for (Qimg* i : {&img, &a, &b}) ImgFree(*i);
}

// A copy of a picture record whose block has since been freed holds nothing:
// it is neither counted nor remapped.
TEST_F(QuantTest, FreedPicturesAreNotRead) {
  Qimg img, q;
  Make24(img, 8, 8, [](int x, int y) { return Rgb{x * 30, y * 30, 60}; });
  const Qimg stale = img;
  ImgFree(img);
  PalInit();
  PalCountColors(stale);
  EXPECT_EQ(State().histogram[(60 >> 2) * 4096], -1);  // (0, 0, 60) not counted
  ErrClear();
  FrameCatch("Test.Remap", [&] { PalRemap(stale, q, 0); });
  EXPECT_FALSE(ErrNone());
  EXPECT_EQ(q.data, nullptr);
  ErrClear();
}

TEST_F(QuantTest, CountsOfEightBitPictures) {
  Qimg img;
  ASSERT_EQ(_imgalloc_(img, 10, 1, 8, __LINE__, "Test.img8"), 0);
  for (int i = 0; i < 256; ++i) {
    img.palette[3 * i] = uint8_t(i);  // blue = index
    img.palette[3 * i + 1] = 0;
    img.palette[3 * i + 2] = 0;
  }
  const uint8_t px[10] = {4, 4, 4, 8, 8, 200, 4, 8, 4, 4};
  std::memcpy(img.data, px, 10);
  PalInit();
  PalCountColors(img);
  const QPalState& s = State();
  EXPECT_EQ(s.histogram[4096 * 1], 5);   // index 4: six pixels
  EXPECT_EQ(s.histogram[4096 * 2], 2);   // index 8: three
  EXPECT_EQ(s.histogram[4096 * 50], 0);  // index 200: one
  EXPECT_EQ(s.histogram[4096 * 3], -1);
  // An 8-bit picture remaps through its palette.
  PalReduce(256);
  Qimg q;
  PalRemap(img, q, 1);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Entry(q.palette, q.data[i]), Entry(img.palette, px[i]));
  ImgFree(q);
  ImgFree(img);
}

TEST_F(QuantTest, ThresholdMatrix) {
  const uint8_t* m = PalThresholdMatrix();
  std::map<int, int> counts;
  for (int i = 0; i < 128 * 128; ++i) ++counts[m[i]];
  ASSERT_EQ(counts.size(), 64u);
  int k = 0;
  for (auto [level, n] : counts) {
    EXPECT_EQ(level, int(std::lround(k++ * 255.0 / 63.0)));
    EXPECT_EQ(n, 256) << level;
  }
  const uint8_t row0[] = {0, 166, 93, 20, 69, 158, 28, 61};
  const uint8_t row1[] = {121, 231, 146, 219, 190, 138, 210, 109};
  EXPECT_EQ(0, std::memcmp(m, row0, 8));
  EXPECT_EQ(0, std::memcmp(m + 128, row1, 8));
  // No tiling: no shift short of the whole matrix maps it onto itself.
  for (int p = 1; p < 128; ++p) {
    bool sameX = true, sameY = true;
    for (int y = 0; y < 128 && (sameX || sameY); ++y)
      for (int x = 0; x < 128; ++x) {
        sameX = sameX && m[y * 128 + x] == m[y * 128 + (x + p) % 128];
        sameY = sameY && m[y * 128 + x] == m[((y + p) % 128) * 128 + x];
      }
    EXPECT_FALSE(sameX || sameY) << p;
  }
  // Dispersed: every 8 x 8 window sees the whole range at about the mean.
  for (int wy = 0; wy < 128; wy += 8)
    for (int wx = 0; wx < 128; wx += 8) {
      double sum = 0;
      int lo = 255, hi = 0;
      for (int y = wy; y < wy + 8; ++y)
        for (int x = wx; x < wx + 8; ++x) {
          const int v = m[y * 128 + x];
          sum += v;
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
      EXPECT_NEAR(sum / 64, 127.5, 20) << wx << "," << wy;
      EXPECT_LT(lo, 32);
      EXPECT_GT(hi, 223);
    }
}

TEST_F(QuantTest, ThroughImgConvTo8) {
  Qimg img, q;
  Make24(img, 16, 16, [](int x, int y) { return Rgb{x * 16, y * 16, 128}; });
  ImgConvTo8(img, q, 0);
  ASSERT_EQ(q.bitsPP, 8);
  for (int64_t i = 0; i < 256; ++i) EXPECT_EQ(Entry(q.palette, q.data[i]), Pixel24(img, i));
  // In place.
  ImgConvTo8(img, img, 1);
  ASSERT_EQ(img.bitsPP, 8);
  EXPECT_EQ(0, std::memcmp(img.palette, q.palette, 768));
  ImgFree(img);
  ImgFree(q);
}

// Our 256-colour result without dither against ImageMagick's on the same
// pictures (`convert IN +dither -colors 256`, its error by `compare -metric
// RMSE`): within `bound` times its error, and no worse than `before`, what the
// 6-bit palette entries gave. Pictures of few colours come out exact.
TEST_F(QuantTest, ErrorAgainstImageMagick) {
  ts::testing::TempDir dir;
  enum Source { kConvert, kPnmquant, kUnique, kEvery6 };
  struct Case {
    const char* what;
    Source source;
    std::vector<std::string> make;  // convert arguments before the output
    double bound;                   // our error at most this many times theirs; 0: exact
    double before;                  // our error before the 8-bit entries
  } cases[] = {
      {"black and white", kConvert, {"-size", "64x64", "pattern:checkerboard", "-depth", "8"}, 0, 1.58},
      {"200 colours of pnmquant", kPnmquant, {"-seed", "3", "-size", "320x240", "plasma:", "-depth", "8"}, 0, 1.85},
      {"logo", kConvert, {"logo:", "-depth", "8"}, 1.2, 2.87},
      {"rose", kConvert, {"rose:"}, 1.2, 4.71},
      {"plasma 160x120", kConvert, {"-seed", "7", "-size", "160x120", "plasma:", "-depth", "8"}, 1.2, 8.92},
      {"plasma 1920x1080", kConvert, {"-seed", "7", "-size", "1920x1080", "plasma:", "-depth", "8"}, 1.2, 9.33},
      {"unique colours", kUnique, {}, 1.2, 16.87},
      {"every 6-bit colour once", kEvery6, {}, 1.2, 17.34},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = dir.File("in.ppm");
    Qimg img;
    if (c.source == kUnique) {
      // 256 x 256 of distinct colours spread over the whole cube.
      Make24(img, 256, 256, [](int x, int y) { return Rgb{(x * 7) & 255, y, x ^ y}; });
      ts::testing::WriteAll(in, ToPpm(img));
    } else if (c.source == kEvery6) {
      Make24(img, 512, 512, [](int x, int y) {
        const int i = y * 512 + x;
        return Rgb{(i & 63) * 4 + 2, ((i >> 6) & 63) * 4 + 2, (i >> 12) * 4 + 2};
      });
      ts::testing::WriteAll(in, ToPpm(img));
    } else {
      std::vector<std::string> args = {"convert"};
      args.insert(args.end(), c.make.begin(), c.make.end());
      args.push_back("ppm:" + in);
      ASSERT_EQ(ts::testing::RunTool(args).status, 0);
      if (c.source == kPnmquant) {
        const std::string full = ts::testing::ReadAll(in);
        const auto q = ts::testing::RunTool({"pnmquant", "200"}, &full);
        ASSERT_EQ(q.status, 0) << "pnmquant is needed";
        ts::testing::WriteAll(in, q.out);
      }
      ASSERT_TRUE(FromPpm(ts::testing::ReadAll(in), img));
    }
    const std::string theirs = dir.File("theirs.ppm");
    ASSERT_EQ(
        ts::testing::RunTool({"convert", "-limit", "thread", "1", in, "+dither", "-colors", "256", theirs}).status, 0);
    // compare's RMSE, normalised, printed to standard output
    const auto cmp = ts::testing::RunTool(
        {"convert", in, theirs, "-metric", "RMSE", "-compare", "-format", "%[distortion]", "info:"});
    double b = -1;
    ASSERT_EQ(std::sscanf(cmp.out.c_str(), "%lf", &b), 1) << cmp.out;
    b *= 255;
    Qimg their;
    ASSERT_TRUE(FromPpm(ts::testing::ReadAll(theirs), their));
    EXPECT_NEAR(Rmse24(img, their), b, 0.01);  // our measure is compare's
    Qimg ours;
    ConvTo8bit(img, ours, 0);
    const double a = Rmse(img, ours);
    std::printf("%-24s ours %.3f theirs %.3f\n", c.what, a, b);
    if (c.bound == 0)
      EXPECT_EQ(a, 0) << "theirs " << b;
    else
      EXPECT_LE(a, c.bound * b) << "ours " << a << " theirs " << b;
    EXPECT_LE(a, c.before);
    for (Qimg* i : {&img, &their, &ours}) ImgFree(*i);
  }
}

}  // namespace
}  // namespace ts
