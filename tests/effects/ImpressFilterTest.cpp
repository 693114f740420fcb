// Filter, noise and spatial effects: the seven kernels against ImageMagick's correlation, Despeckle
// and Oil Painting against brute force, every effect on every depth and small size, edge cases.
#include <charconv>
#include <random>
#include <string>
#include <vector>

#include "tests/common/Pnm.h"
#include "tests/common/ToolRun.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/effects/FakeRaster.h"

namespace ts::testing {
namespace {

using FilterEffects = EffectsTest;

// The step 255 / (levels - 1) spreads the few values over the byte range: levels = 5 gives 0, 63,
// 126, 189 and 252. The C++ standard fixes the output of mt19937, so a seed gives the same picture
// on every platform. The max keeps levels = 1 from dividing by zero.
void RandomPicture(Qimg& img, int32_t w, int32_t h, uint32_t seed, int levels = 256) {
  std::mt19937 gen(seed);
  MakeImg(img, w, h, 24, [&](int32_t, int32_t, uint8_t* p) {
    for (int c = 0; c < 3; ++c) p[c] = uint8_t(gen() % uint32_t(levels) * (255 / std::max(1, levels - 1)));
  });
}

// Without a precision, to_chars writes the shortest text that reads back as the same double and
// ignores the locale, so no weight loses accuracy or gains a decimal comma on its way to the
// command line.
std::string Number(double v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

TEST_F(FilterEffects, KernelsEqualImageMagickCorrelation) {
  ts::testing::TempDir dir;
  Qimg src;
  RandomPicture(src, 160, 120, 11);
  ts::testing::RgbPicture rgb{src.width, src.height, {}};
  // Pictures hold blue first and PPM holds red first, hence the reversed indices. Indexing by 3 *
  // i also relies on rows without padding.
  for (int32_t i = 0; i < src.width * src.height; ++i)
    rgb.rgb.insert(rgb.rgb.end(), {src.data[3 * i + 2], src.data[3 * i + 1], src.data[3 * i]});
  const std::string in = dir.File("in.ppm");
  ts::testing::WriteAll(in, ts::testing::MakePpm(rgb));
  struct Row {
    const char* name;
    const QFilterKernel* k;
    void (*run)(const Qimg&, Qimg&);
  } rows[] = {
      {"Soften", &kKernelSoften, ImgSoften},
      {"Blur", &kKernelBlur, ImgBlur},
      {"Sharpen", &kKernelSharpen, ImgSharpen},
      {"Emboss", &kKernelEmboss, ImgEmboss},
      {"Find Edges", &kKernelFindEdges, ImgFindEdges},
      {"Edge Enhance", &kKernelEdgeEnhance, ImgEdgeEnhance},
      {"Trace Contour", &kKernelTraceContour, ImgTraceContour},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string kernel = "3x3:";
    // Kernel weights are integers scaled by 2 to the power of shift, so a weight of 5 with shift 2
    // is passed on as 1.25.
    for (int i = 0; i < 9; ++i) kernel += (i ? "," : "") + Number(r.k->k[i] / double(1 << r.k->shift));
    // Edge repeats the border pixels outside the picture. The comparison below includes the
    // border, so both sides must treat it alike.
    std::vector<std::string> args = {"convert", in, "-virtual-pixel", "Edge"};
    // The bias is added in byte units, while the tool is given a percentage of the full range: 128
    // becomes about 50.2%.
    if (r.k->bias) args.insert(args.end(), {"-bias", Number(r.k->bias * 100.0 / 255) + "%"});
    // Correlate applies the kernel as written. Convolve would turn it by 180 degrees first and
    // give other results for a kernel that is not symmetric.
    args.insert(args.end(), {"-morphology", "Correlate", kernel, "-depth", "8", "ppm:-"});
    const ts::testing::ToolResult im = ts::testing::RunTool(args);
    ASSERT_EQ(im.status, 0) << "ImageMagick's convert is needed";
    ts::testing::RgbPicture theirs;
    ASSERT_TRUE(ts::testing::ParsePnm(im.out, theirs));
    ASSERT_EQ(theirs.width, src.width);
    Qimg ours;
    r.run(src, ours);
    int differ = 0;
    // Differences are counted and reported once, because a wrong kernel could otherwise print up
    // to 160 * 120 * 3 = 57600 failures. The index 2 - c maps red, green, blue onto the blue-first
    // bytes.
    for (int32_t i = 0; i < src.width * src.height; ++i)
      for (int c = 0; c < 3; ++c) differ += ours.data[3 * i + 2 - c] != theirs.rgb[size_t(3 * i + c)];
    EXPECT_EQ(differ, 0);
    ImgFree(ours);
  }
  ImgFree(src);
}

// On a flat picture every neighbour equals the centre, at the borders too, so a single level must
// come out: 77 again for Soften, Blur and Sharpen, but 128 for Emboss and 255 for Trace Contour
// whatever the position.
TEST_F(FilterEffects, FlatPicturesAndSharpenRounding) {
  struct Row {
    void (*run)(const Qimg&, Qimg&);
    uint8_t flat;
  } rows[] = {{ImgSoften, 77}, {ImgEmboss, 128}, {ImgTraceContour, 255}, {ImgBlur, 77}, {ImgSharpen, 77}};
  for (const Row& r : rows) {
    Qimg src, dst;
    MakeImg(src, 4, 3, 24, [](int32_t, int32_t, uint8_t* p) { p[0] = p[1] = p[2] = 77; });
    r.run(src, dst);
    for (uint8_t b : Bytes(dst)) ASSERT_EQ(b, r.flat);
    ImgFree(src);
    ImgFree(dst);
  }
  // weighted sum -1: shifted right by 2 stays -1, clamped to 0
  Qimg src, dst;
  // Only the pixel above the centre is 1. Without the clamp, the -1 computed for the centre would
  // be stored in a byte as 255.
  MakeImg(src, 3, 3, 24, [](int32_t x, int32_t y, uint8_t* p) { p[0] = p[1] = p[2] = x == 1 && y == 0; });
  ImgSharpen(src, dst);
  EXPECT_EQ(Px(dst, 1, 1)[0], 0);
  ImgFree(src);
  ImgFree(dst);
}

// Despeckle from its definition: the mean of the existing neighbours (rows repeated at the top and
// bottom, the missing column left out).
std::vector<uint8_t> DespeckleReference(const Qimg& s, int32_t tol) {
  std::vector<uint8_t> out(size_t(s.width) * s.height * 3);
  for (int32_t y = 0; y < s.height; ++y)
    for (int32_t x = 0; x < s.width; ++x)
      for (int c = 0; c < 3; ++c) {
        int sum = 0, n = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            // The test is on the offset, not on the position reached. In the top row dy = -1 is
            // clamped back to the row itself, so a pixel counts once as its own neighbour, and
            // twice when the picture is one row high.
            if (dx == 0 && dy == 0) continue;
            const int32_t xx = x + dx, yy = std::clamp(y + dy, 0, s.height - 1);
            // Leaving out the missing column makes n 5 instead of 8 at the left and right edges.
            // It cannot reach 0, since dx = 0 with dy = -1 and 1 is counted even at width 1.
            if (xx < 0 || xx >= s.width) continue;
            sum += Px(s, xx, yy)[c], ++n;
          }
        const int centre = Px(s, x, y)[c], m = sum / n;
        // The threshold is inclusive and the mean is cut to an integer: centre 90 among neighbours
        // of 40 differs by 50, so it is replaced at tolerance 50 and kept at 51.
        out[size_t((y * s.width + x) * 3 + c)] = uint8_t(std::abs(centre - m) >= tol ? m : centre);
      }
  return out;
}

TEST_F(FilterEffects, DespeckleEqualsBruteForce) {
  for (int32_t tol : {1, 10, 254}) {
    // The small sizes are all border: in 2 x 5 each column lacks a neighbour on one side, and in 9
    // x 1 the single row is both top and bottom.
    for (auto [w, h] : {std::pair{40, 30}, std::pair{2, 5}, std::pair{9, 1}}) {
      Qimg src, dst;
      RandomPicture(src, w, h, uint32_t(tol * 7 + w));
      ImgDespeckle(src, dst, tol);
      EXPECT_EQ(Bytes(dst), DespeckleReference(src, tol)) << tol << " " << w << "x" << h;
      ImgFree(src);
      ImgFree(dst);
    }
  }
  // tolerance 0 is 1; a lone pixel takes its eight equal neighbours' value
  Qimg src, a, b;
  MakeImg(src, 3, 3, 24, [](int32_t x, int32_t y, uint8_t* p) { p[0] = p[1] = p[2] = x == 1 && y == 1 ? 90 : 40; });
  ImgDespeckle(src, a, 0);
  ImgDespeckle(src, b, 1);
  EXPECT_EQ(Bytes(a), Bytes(b));
  EXPECT_EQ(Px(a, 1, 1)[0], 40);
  ImgDespeckle(src, b, 51);
  EXPECT_EQ(Px(b, 1, 1)[0], 90);
  for (Qimg* q : {&src, &a, &b}) ImgFree(*q);
}

// Where several values share the highest count, any of them passes here. Which one must win is
// pinned down by OilPaintingTies.
TEST_F(FilterEffects, OilPaintingPicksTheMostFrequentValue) {
  for (int32_t radius = 1; radius <= 7; ++radius) {
    for (auto [w, h] : {std::pair{2, 2}, std::pair{40, 30}, std::pair{15, 4}}) {
      Qimg src, dst;
      RandomPicture(src, w, h, uint32_t(radius * 31 + w), 5);  // few levels: many ties
      ImgOilPainting(src, dst, radius);
      ASSERT_TRUE(ErrNone()) << ErrGetText();
      // The radius is limited to half of each side but never falls below 1. For 15 x 4 and radius
      // 7 the width allows 7 and the height (4 - 1) / 2 = 1, so r is 1; for 2 x 2 both halves are
      // 0 and r is raised to 1.
      int32_t r = std::max(1, std::min(radius, (w - 1) / 2));
      r = std::max(1, std::min(r, (h - 1) / 2));
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
          for (int c = 0; c < 3; ++c) {
            int count[256] = {};
            for (int32_t yy = std::max(0, y - r); yy <= std::min(h - 1, y + r); ++yy)
              for (int32_t xx = std::max(0, x - r); xx <= std::min(w - 1, x + r); ++xx) ++count[Px(src, xx, yy)[c]];
            const int best = *std::max_element(count, count + 256);
            ASSERT_EQ(count[Px(dst, x, y)[c]], best) << radius << " " << w << "x" << h << " at " << x << "," << y;
          }
      ImgFree(src);
      ImgFree(dst);
    }
  }
}

TEST_F(FilterEffects, OilPaintingTies) {
  // 3 x 3, radius 1, the centre's window is the whole picture; values arrive column by column
  struct Row {
    // The first index is the column, so reading the braces from left to right gives the arrival
    // order. In the first row 5, 7 and 9 come three times each. In the second, 5 reaches three at
    // the sixth arrival and 9 at the seventh, while the leading 1 stays at one.
    uint8_t columns[3][3];
    uint8_t winner;
  } rows[] = {
      {{{5, 5, 9}, {9, 7, 7}, {7, 5, 9}}, 5},  // all tied: the first arrival wins
      {{{1, 5, 5}, {9, 9, 5}, {9, 2, 3}}, 9},  // the first has fewer: the latest of the tied wins
  };
  for (const Row& r : rows) {
    Qimg src, dst;
    MakeImg(src, 3, 3, 24, [&](int32_t x, int32_t y, uint8_t* p) { p[0] = p[1] = p[2] = r.columns[x][y]; });
    ImgOilPainting(src, dst, 1);
    EXPECT_EQ(Px(dst, 1, 1)[0], r.winner);
    ImgFree(src);
    ImgFree(dst);
  }
}

TEST_F(FilterEffects, ChaosThroughRunRepeatsAndStaysNear) {
  Qimg src;
  // Each pixel carries its own position, x in blue and y in green, so the output bytes tell where
  // a pixel came from.
  MakeImg(src, 9, 7, 24, [](int32_t x, int32_t y, uint8_t* p) { p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 0; });
  QFunParams p;
  p.value[0] = 1;
  Qimg a, b;
  Qimg* result = nullptr;
  RandSetSeed(12345);
  // The seed is not set again between the two runs, so equal results also show that the first run
  // leaves nothing behind that changes the second.
  FnRun(4, src, a, result, &p);
  FnRun(4, src, b, result, &p);
  EXPECT_EQ(Bytes(a), Bytes(b));
  EXPECT_EQ(RandSeed(), 12345u);  // the saved seed comes back
  bool moved = false;
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 9; ++x) {
      EXPECT_LE(std::abs(Px(a, x, y)[0] - x), 1);
      EXPECT_LE(std::abs(Px(a, x, y)[1] - y), 1);
      // An effect that merely copied the picture would pass the distance checks, so at least one
      // pixel must have moved sideways.
      moved = moved || Px(a, x, y)[0] != x;
    }
  EXPECT_TRUE(moved);
  for (Qimg* q : {&src, &a, &b}) ImgFree(*q);
}

TEST_F(FilterEffects, PixelizeBlocks) {
  Qimg src, dst;
  MakeImg(src, 100, 50, 24, [](int32_t x, int32_t, uint8_t* p) { p[0] = p[1] = p[2] = uint8_t(x); });
  ImgPixelize(src, dst, 64, 64);
  // means of 0..63 and 64..99
  for (int32_t y : {0, 49}) {
    // The exact means are 31.5 and 81.5, and both are cut. The second block is only 36 columns
    // wide and both are only 50 rows high, so the divisor must be the number of pixels present,
    // not 64 * 64.
    EXPECT_EQ(Px(dst, 0, y)[0], 31);
    EXPECT_EQ(Px(dst, 63, y)[0], 31);
    EXPECT_EQ(Px(dst, 64, y)[0], 81);
    EXPECT_EQ(Px(dst, 99, y)[0], 81);
  }
  ImgFree(dst);
  ImgPixelize(src, src, 1, 1);  // clamped to 2 x 2, in place
  // Columns 0 and 1 average to 0.5, cut to 0, and columns 2 and 3 to 2.5, cut to 2.
  EXPECT_EQ(Px(src, 0, 0)[0], 0);
  EXPECT_EQ(Px(src, 1, 1)[0], 0);
  EXPECT_EQ(Px(src, 2, 0)[0], 2);
  ImgFree(src);
}

TEST_F(FilterEffects, NoiseAmounts) {
  Qimg src, dst;
  // Level 128 leaves room for a full step of 127 in both directions, to 1 and to 255. From 0, a
  // downward step is clamped and shows up as no change.
  MakeImg(src, 50, 20, 24, [](int32_t x, int32_t, uint8_t* p) { p[0] = p[1] = p[2] = x < 25 ? 0 : 128; });
  ImgNoiseUniform(src, dst, 100, 100, 100);
  bool up = false, down = false;
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 50; ++x)
      for (int c = 0; c < 3; ++c) {
        const int d = Px(dst, x, y)[c] - Px(src, x, y)[c];
        if (x < 25) {
          EXPECT_TRUE(d == 0 || d == 127) << d;  // black never gets darker
        } else {
          EXPECT_TRUE(d == 0 || d == 127 || d == -127) << d;
          up = up || d > 0, down = down || d < 0;
        }
      }
  EXPECT_TRUE(up && down);
  ImgNoiseGaussian(src, dst, 10, 10, 10);  // amount 12: steps of 12 or 24
  for (int32_t i = 0; i < 1000; ++i)
    for (int c = 0; c < 3; ++c) {
      const int d = std::abs(dst.data[3 * i + c] - src.data[3 * i + c]);
      EXPECT_TRUE(d == 0 || d == 12 || d == 24) << d;
    }
  ImgFree(src);
  ImgFree(dst);
}

TEST_F(FilterEffects, InterferenceCountsInSixtyFourBits) {
  // 22 megapixels: percent x w x h leaves int32
  Qimg img;
  // 5000 * 4400 * 100 is 2,200,000,000, above the int32 limit of 2,147,483,647. A count that
  // wrapped to a negative number would paint nothing.
  ASSERT_EQ(_imgalloc_(img, 5000, 4400, 24, __LINE__, "Test.big"), 0);
  std::memset(img.data, 0, size_t(img.size));
  ImgNoiseInterference(img, img, 100);
  int64_t painted = 0;
  // Sampling every 97th pixel keeps the check short, at about 227,000 reads. The picture starts
  // black, so a level of 160 or more must come from the effect.
  for (int64_t i = 0; i < int64_t(img.width) * img.height; i += 97) painted += img.data[3 * i] >= 160;
  EXPECT_GT(painted, 0);
  ImgFree(img);
}

// Field 0 replaces rows 0, 2 and so on, and field 1 rows 1, 3 and so on. Method 0 takes the mean
// of the rows above and below, method 1 copies one neighbour, and a row with a single neighbour
// takes that one.
TEST_F(FilterEffects, DeinterlaceRows) {
  struct Row {
    int32_t field, method, rows;
    std::vector<uint8_t> expect;
  } rows[] = {
      {0, 1, 3, {40, 40, 40}},
      {1, 0, 3, {10, 50, 90}},        // (10 + 90) div 2
      {0, 0, 4, {40, 40, 100, 160}},  // row 0 := row 1, row 2 := (row 1 + row 3) div 2
      {1, 1, 4, {10, 10, 90, 90}},
      {7, -3, 4, {10, 50, 90, 90}},  // clamped to field 1, method 0
      {0, 0, 1, {10}},               // one row: nothing to read from
      {1, 1, 1, {10}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.field * 10 + r.method);
    Qimg src, dst;
    // The rows hold 10, 40, 90 and 160. The uneven steps make a mean differ from the row it
    // replaces: (10 + 90) div 2 is 50, not 40.
    MakeImg(src, 2, r.rows, 24,
            [](int32_t, int32_t y, uint8_t* p) { p[0] = p[1] = p[2] = uint8_t(10 * (y + 1) * (y + 1)); });
    ImgDeinterlace(src, dst, r.field, r.method);
    ASSERT_EQ(dst.height, r.rows);
    for (int32_t y = 0; y < r.rows; ++y) EXPECT_EQ(Px(dst, 1, y)[2], r.expect[size_t(y)]) << y;
    ImgFree(src);
    ImgFree(dst);
  }
  // duplication keeps the depth
  Qimg s16, d16;
  MakeImg(s16, 3, 3, 16, [](int32_t x, int32_t y, uint8_t* p) { PatternFill(x, y, p, 2); });
  ImgDeinterlace(s16, d16, 0, 1);
  EXPECT_EQ(d16.bitsPP, 16);
  // Field 0 with copying puts row 1 into row 0; 6 bytes are the three 16-bit pixels of a row.
  EXPECT_EQ(std::memcmp(Px(d16, 0, 0), Px(s16, 0, 1), 6), 0);
  ImgFree(s16);
  ImgFree(d16);
}

TEST_F(FilterEffects, Mirrors) {
  Qimg src, dst;
  MakeImg(src, 5, 3, 8, [](int32_t x, int32_t y, uint8_t* p) { p[0] = uint8_t('a' + x + 10 * y); });
  ImgMirrorH(src, dst);
  EXPECT_EQ(dst.bitsPP, 8);
  // The left half is reflected onto the right one and the middle column stays. A flip would give
  // "edcba" instead.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dst.data), 5), "abcba");
  ImgMirrorV(src, dst);
  EXPECT_EQ(Px(dst, 0, 2)[0], 'a');
  EXPECT_EQ(Px(dst, 0, 1)[0], 'a' + 10);
  ImgFree(src);
  ImgFree(dst);
}

TEST_F(FilterEffects, BlendNeedsEqualDepths) {
  Qimg a, b, dest;
  MakeImg(a, 4, 3, 24, [](int32_t, int32_t, uint8_t* p) { p[0] = p[1] = p[2] = 200; });
  MakeImg(b, 3, 5, 32, [](int32_t, int32_t, uint8_t* p) { p[0] = p[1] = p[2] = p[3] = 0; });
  // Depths of 24 and 32 bits are refused and the destination stays unallocated.
  ImgTransparent(dest, a, b, 50);
  EXPECT_FALSE(ImgIsAlloc(dest));
  ImgConvBpp(b, b, 24);
  // The result takes the smaller width and height, 3 x 3 from 4 x 3 and 3 x 5. The percentage
  // weighs the first source: 200 * 30 / 100 + 0 = 60.
  ImgTransparent(dest, a, b, 30);
  EXPECT_EQ(dest.width, 3);
  EXPECT_EQ(dest.height, 3);
  EXPECT_EQ(dest.data[0], 60);
  ImgTransparent(a, a, b, 30);  // the result may replace a source
  EXPECT_EQ(a.width, 3);
  EXPECT_EQ(a.data[0], 60);
  for (Qimg* q : {&a, &b, &dest}) ImgFree(*q);
}

// The running sum lives outside the pictures, so call order matters: reading it before anything is
// added raises an error, the first picture added fixes the size, and ImgAverageReset must come
// before a picture of another size.
TEST_F(FilterEffects, FrameAverage) {
  EXPECT_EQ(Caught([] {
              Qimg out;
              ImgAverageGet(out);
            }),
            std::make_pair(kErrImage, ERR_TEXT_CODE));
  Qimg a, b, c;
  MakeImg(a, 3, 2, 24, [](int32_t, int32_t, uint8_t* p) { p[0] = p[1] = p[2] = 10; });
  MakeImg(b, 3, 2, 16, [](int32_t, int32_t, uint8_t* p) { p[0] = 21 >> 3, p[1] = 0; });  // blue 16
  MakeImg(c, 2, 2, 24, [](int32_t, int32_t, uint8_t* p) { p[0] = p[1] = p[2] = 99; });
  ImgAverage(a);
  ImgAverage(b);
  // A refused picture must leave both the sum and the count alone. Had only the count risen to 3,
  // blue below would be 26 div 3 = 8 instead of 13.
  EXPECT_EQ(Caught([&] { ImgAverage(c); }), std::make_pair(kErrGeneral, kGenOutOfRange));
  Qimg out;
  ImgAverageGet(out);
  EXPECT_EQ(out.bitsPP, 24);
  EXPECT_EQ(out.width, 3);
  EXPECT_EQ(out.data[0], 13);  // (10 + 16) div 2; the refused picture added nothing
  EXPECT_EQ(out.data[1], 5);
  ImgAverageReset();
  ImgAverage(c);
  ImgAverage(c);
  ImgAverageGet(out);
  EXPECT_EQ(out.width, 2);
  EXPECT_EQ(out.data[0], 99);
  for (Qimg* q : {&a, &b, &c, &out}) ImgFree(*q);
  MakeImg(a, 1, 1, 24, [](int32_t, int32_t, uint8_t* p) { p[0] = 10; });
  MakeImg(b, 1, 1, 24, [](int32_t, int32_t, uint8_t* p) { p[0] = 21; });
  ImgAverageReset();
  ImgAverage(a);
  ImgAverage(b);
  ImgAverageGet(out);
  // The sum is 31, so the mean of 15.5 is cut, not rounded.
  EXPECT_EQ(out.data[0], 15);
  for (Qimg* q : {&a, &b, &out}) ImgFree(*q);
}

// ---------- every effect on every depth ----------

TEST_F(FilterEffects, EveryEffectOnEveryDepthAndSmallSize) {
  BoxRasterizer raster;
  // The rasteriser is handed over by address, so it must stay alive while effect 34 draws in the
  // loop below.
  TextSetRasterizer(&raster);
  const std::pair<int32_t, int32_t> sizes[] = {{1, 1}, {1, 7}, {7, 1}, {33, 17}};
  // Ids 0 and 35 lie just outside the valid range and must hand back the untouched source.
  for (int32_t id = 0; id <= 35; ++id) {
    QImgInfo info;
    ImgInfo(info, id);
    QFunParams p;
    // Each value sits 30 percent into its range, so -100..100 gives -40. This keeps the effects
    // away from their limits and from most neutral settings.
    for (int i = 0; i < info.paramCount; ++i)
      p.value[i] = info.params[i].minimum + 0.3 * (info.params[i].maximum - info.params[i].minimum);
    if (id == 6) p.value[0] = 1;
    p.textSettings.text = "Hi\r\n\r\nthere";
    p.textSettings.textX = p.textSettings.textY = 0;
    for (int32_t bits : {8, 15, 16, 24, 32}) {
      for (auto [w, h] : sizes) {
        SCOPED_TRACE(::testing::Message() << "id " << id << ", " << bits << " bits, " << w << "x" << h);
        Qimg src, dst;
        MakeImg(src, w, h, bits, [&](int32_t x, int32_t y, uint8_t* px) { PatternFill(x, y, px, (bits + 7) / 8); });
        const std::vector<uint8_t> before = Bytes(src);
        Qimg* result = nullptr;
        FnRun(id, src, dst, result, &p);
        if (id == 33) {  // the first frame passes unchanged; the second is mixed
          ImgFree(dst);
          FnRun(id, src, dst, result, &p);
        }
        ASSERT_TRUE(ErrNone()) << ErrGetText();
        if (id < 1 || id > 34) {
          EXPECT_EQ(result, &src);
          EXPECT_EQ(Bytes(src), before);
        } else {
          EXPECT_EQ(result, info.inPlace ? &src : &dst);
          EXPECT_EQ(result->width, w);
          EXPECT_EQ(result->height, h);
          const int32_t depth = id == 34 ? 24 : ImgInfoDepth(info, bits);
          EXPECT_EQ(result->bitsPP, depth);
        }
        // p is shared by all sizes and depths of an effect. FnDone drops the frame history, so the
        // next picture does not meet a frame of another size.
        FnDone(id, &p);
        ImgFree(src);
        ImgFree(dst);
      }
    }
  }
}

}  // namespace
}  // namespace ts::testing
