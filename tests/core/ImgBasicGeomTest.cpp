// Crop, resize, filtered resample, rotation, flips, red/blue exchange and
// placing; rotations and flips against ImageMagick.
#include <algorithm>
#include <cstring>
#include <functional>

#include "tests/core/ImgTestUtil.h"

namespace ts::testing {
namespace {

class ImgGeom : public ImgTest {};

// Source column read for every destination column: probe pictures whose
// pixel holds its own column (or row) index.
std::vector<int> ResizedIndexes(int32_t srcN, int32_t n, bool rows) {
  // The other axis stays at one pixel, so only the axis under test decides which source pixel is
  // read.
  Qimg src, dst;
  const int32_t w = rows ? 1 : srcN, h = rows ? srcN : 1;
  MakeImg(src, w, h, 24, [&](int x, int y, uint8_t* p) {
    int v = rows ? y : x;
    // An index can exceed a byte, so it is split low byte first: 299 is stored as 0x2B, 0x01. The
    // third byte is a fixed marker that shows a pixel was really copied from the source.
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = 0x5A;
  });
  ImgResize(src, dst, rows ? 1 : n, rows ? n : 1);
  std::vector<int> out;
  for (int i = 0; i < n; ++i) {
    // Stepping by 3 bytes works for rows as well as columns, because a one-pixel-wide 24-bit
    // picture has rows of exactly 3 bytes, without padding.
    const uint8_t* p = dst.data + 3 * i;
    // A missing marker gives -1, which matches no expected index and also fails the range test,
    // whose lower bound starts at 0.
    out.push_back(p[2] == 0x5A ? p[0] | (p[1] << 8) : -1);
  }
  ImgFree(src);
  ImgFree(dst);
  return out;
}

TEST_F(ImgGeom, ResizePicksTheDocumentedSourceIndexes) {
  struct Case {
    int32_t from, to;
    // Both axes need their own list because they can differ: for 6 -> 4, destination 2 reads
    // column 4 but row 3. Enlarging truncates: for 4 -> 10 the step is 0.4, so destination 2 (0.8)
    // still reads 0 and destination 5 (2.0) reads 2.
    std::vector<int> cols, rows;
  } cases[] = {
      {10, 4, {0, 3, 5, 8}, {0, 3, 5, 8}},
      {6, 4, {0, 2, 4, 5}, {0, 2, 3, 5}},
      {4, 10, {0, 0, 0, 1, 1, 2, 2, 2, 3, 3}, {0, 0, 0, 1, 1, 2, 2, 2, 3, 3}},
      {5, 5, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
      {3, 1, {0}, {0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResizedIndexes(c.from, c.to, false), c.cols) << c.from << " -> " << c.to << " columns";
    EXPECT_EQ(ResizedIndexes(c.from, c.to, true), c.rows) << c.from << " -> " << c.to << " rows";
  }
}

TEST_F(ImgGeom, ResizeIndexesStayInRangeForAllSizesUpTo300) {
  // Every source size is tried, but target sizes go in steps of 7 (1, 8, 15 ... 295) to limit the
  // number of pictures built.
  for (int32_t from = 1; from <= 300; from += 1)
    for (int32_t to = 1; to <= 300; to += 7) {
      for (bool rows : {false, true}) {
        std::vector<int> idx = ResizedIndexes(from, to, rows);
        int prev = 0;
        for (int v : idx) {
          // Besides staying below the source size, the indexes must never step back, so a picture
          // cannot be partly mirrored or shuffled.
          ASSERT_TRUE(v >= prev && v < from) << from << " -> " << to << (rows ? " rows" : " cols");
          prev = v;
        }
      }
    }
}

TEST_F(ImgGeom, ResizeKeepsEightBitPicturesAndTheirPalette) {
  Qimg src, dst;
  // Each pixel holds its position in reading order: row 0 is 0 to 3, row 1 is 4 to 7. Shrinking to
  // 2x1 then picks columns 0 and 2 of row 0.
  MakeImg(src, 4, 2, 8, [](int x, int y, uint8_t* p) { *p = uint8_t(x + 4 * y); });
  src.palette[5] = 77;
  ImgResize(src, dst, 2, 1);
  EXPECT_EQ(dst.bitsPP, 8);
  EXPECT_EQ(dst.data[0], 0);
  EXPECT_EQ(dst.data[1], 2);
  EXPECT_EQ(dst.palette[5], 77);
  // same record: the result comes back into it
  ImgResize(src, src, 8, 4);
  EXPECT_EQ(src.width, 8);
  // The last pixel of the 8x4 result comes from the last source pixel (3, 1), whose value is 3 + 4
  // * 1 = 7.
  EXPECT_EQ(src.data[8 * 3 + 7], 7);
  ImgFree(src);
  ImgFree(dst);
}

// Runs of source pixels behind every destination pixel of the resample,
// found with one-hot probes: pixel o is lit exactly by the sources in its run.
std::vector<std::vector<int>> ResampleRuns(int32_t from, int32_t to, bool rows) {
  // One list per destination pixel. Sources are probed in ascending order, so each run comes out
  // sorted and can be compared directly.
  std::vector<std::vector<int>> runs(static_cast<size_t>(to));
  for (int s = 0; s < from; ++s) {
    Qimg src, dst;
    // The lit value must survive the truncating average: in a run of three, 240 / 3 = 80 is still
    // non-zero, so the source is noticed.
    MakeImg(src, rows ? 1 : from, rows ? from : 1, 24,
            [&](int x, int y, uint8_t* p) { p[0] = p[1] = p[2] = uint8_t((rows ? y : x) == s ? 240 : 0); });
    ImgResample(src, dst, rows ? 1 : to, rows ? to : 1);
    for (int o = 0; o < to; ++o)
      if (dst.data[3 * o]) runs[size_t(o)].push_back(s);
    ImgFree(src);
    ImgFree(dst);
  }
  return runs;
}

TEST_F(ImgGeom, ResampleAveragesTheDocumentedRuns) {
  using R = std::vector<std::vector<int>>;
  struct Case {
    int32_t from, to;
    bool rows;
    // When reducing, each source falls in exactly one run, and the runs for 10 -> 4 start at 0, 3,
    // 5, 8, the indexes the plain resize reads. When enlarging, a run is one source or two
    // neighbours, and the axes may differ: 2 -> 4 blends at destination 1 for columns but at 2 for
    // rows.
    R runs;
  } cases[] = {
      {10, 4, true, R{{0, 1, 2}, {3, 4}, {5, 6, 7}, {8, 9}}},
      {6, 4, false, R{{0, 1}, {2, 3}, {4}, {5}}},
      {10, 4, false, R{{0, 1, 2}, {3, 4}, {5, 6, 7}, {8, 9}}},
      {2, 4, false, R{{0}, {0, 1}, {1}, {1}}},
      {3, 5, false, R{{0}, {0, 1}, {1}, {1, 2}, {2}}},
      {3, 5, true, R{{0}, {0, 1}, {1}, {1, 2}, {2}}},
      {2, 4, true, R{{0}, {0}, {0, 1}, {1}}},
      {4, 4, false, R{{0}, {1}, {2}, {3}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ResampleRuns(c.from, c.to, c.rows), c.runs) << c.from << " -> " << c.to << (c.rows ? " rows" : " cols");
}

TEST_F(ImgGeom, ResampleAveragesTruncate) {
  Qimg src, dst;
  // The two values add up to the odd number 111, so an average rounded to nearest would give 56
  // and be told apart from a truncated one.
  MakeImg(src, 2, 1, 24, [](int x, int, uint8_t* p) { p[0] = p[1] = p[2] = uint8_t(x ? 101 : 10); });
  ImgResample(src, dst, 4, 1);
  const int expect[] = {10, 55, 101, 101};  // (10 + 101) div 2 = 55
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dst.data[3 * i], expect[i]);
  ImgFree(src);
  ImgFree(dst);
}

// A ramp stays a ramp and a flat picture stays flat, in both directions and
// for every size pair up to 300: an index outside the picture would break it.
TEST_F(ImgGeom, ResampleStaysInRangeForAllSizesUpTo300) {
  // One destination record serves all size pairs without being freed in between, so the resample
  // must also reshape a record that still holds a picture of another size.
  Qimg src, dst;
  for (int32_t from = 1; from <= 300; ++from) {
    for (bool rows : {false, true}) {
      MakeImg(src, rows ? 1 : from, rows ? from : 1, 24, [&](int x, int y, uint8_t* p) {
        int v = rows ? y : x;
        // Blue rises while red falls by the same amount, so they add up to 255 in every source
        // pixel. The largest index, 299, gives 254 and still fits a byte.
        p[0] = uint8_t(v * 255 / 300), p[1] = 200, p[2] = uint8_t(255 - v * 255 / 300);
      });
      // Source sizes divisible by 10 meet every target size, the others only every eleventh, which
      // keeps the run time bounded.
      for (int32_t to = 1; to <= 300; to += (from % 10 == 0 ? 1 : 11)) {
        ImgResample(src, dst, rows ? 1 : to, rows ? to : 1);
        int prev = -1;
        for (int o = 0; o < to; ++o) {
          const uint8_t* p = dst.data + 3 * o;
          ASSERT_EQ(p[1], 200) << from << " -> " << to << (rows ? " rows" : " cols") << " at " << o;
          ASSERT_GE(p[0], prev) << from << " -> " << to << (rows ? " rows" : " cols") << " at " << o;
          // Blue and red are truncated separately, so their sum may fall a little short of 255:
          // averages of 10.5 and 244.5 become 10 + 244 = 254.
          ASSERT_EQ(p[0] + p[2] <= 255 && p[0] + p[2] >= 253, true) << from << " -> " << to;
          prev = p[0];
        }
      }
      ImgFree(src);
    }
  }
  ImgFree(dst);
}

// Both axes at once, every mix of reduction and enlargement: blue follows the
// column and red the row, so a pass that mixed rows into columns (or read a row
// at a pixel offset) would break the ramps or the constants across them.
TEST_F(ImgGeom, ResampleKeepsTheAxesApart) {
  const int32_t sizes[] = {1, 2, 3, 7, 31, 100};
  Qimg src, dst;
  for (int32_t w : sizes)
    for (int32_t h : sizes) {
      MakeImg(src, w, h, 24, [&](int x, int y, uint8_t* p) {
        // The largest size is 100, so the ramps end at 99 * 255 / 100 = 252 and do not wrap. The
        // constant green shows any read outside the pixel's own channel.
        p[0] = uint8_t(x * 255 / 100), p[1] = 200, p[2] = uint8_t(y * 255 / 100);
      });
      for (int32_t tw : sizes)
        for (int32_t th : sizes) {
          ImgResample(src, dst, tw, th);
          ASSERT_EQ(dst.width, tw);
          ASSERT_EQ(dst.height, th);
          for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x) {
              const uint8_t* p = Px(dst, x, y);
              // Wrapped in a lambda so that the text is built only when an assertion fails, not
              // for every pixel of every size combination.
              const auto where = [&] {
                return std::to_string(w) + "x" + std::to_string(h) + " -> " + std::to_string(tw) + "x" +
                       std::to_string(th) + " at " + std::to_string(x) + "," + std::to_string(y);
              };
              ASSERT_EQ(p[1], 200) << where();
              // Blue depends on the column alone, so each pixel must equal the one in row 0 of its
              // column; red is checked likewise against column 0 of its row.
              ASSERT_EQ(p[0], Px(dst, x, 0)[0]) << "blue varies down a column, " << where();
              ASSERT_EQ(p[2], Px(dst, 0, y)[2]) << "red varies along a row, " << where();
              if (x > 0) {
                ASSERT_GE(p[0], Px(dst, x - 1, y)[0]) << where();
              }
              if (y > 0) {
                ASSERT_GE(p[2], Px(dst, x, y - 1)[2]) << where();
              }
            }
        }
      ImgFree(src);
    }
  ImgFree(dst);
}

TEST_F(ImgGeom, ResampleOfLongRunsDoesNotOverflow) {
  struct Case {
    // Reducing 16000 pixels to 10 averages about 1600 per run, and 1600 * 255 = 408000 no longer
    // fits 16 bits. The third case has long runs on both axes at once.
    int32_t w, h, tw, th;
  } cases[] = {{1, 16000, 1, 10}, {16000, 1, 10, 1}, {700, 600, 3, 2}};
  for (const Case& c : cases) {
    Qimg src, dst;
    // In a flat picture every average is exact, so truncation cannot explain a deviation and the
    // result must equal the input.
    MakeImg(src, c.w, c.h, 24, [](int, int, uint8_t* p) { p[0] = 255, p[1] = 254, p[2] = 1; });
    ImgResample(src, dst, c.tw, c.th);
    for (int i = 0; i < c.tw * c.th; ++i) {
      ASSERT_EQ(dst.data[3 * i], 255) << c.w << "x" << c.h;
      ASSERT_EQ(dst.data[3 * i + 1], 254);
      ASSERT_EQ(dst.data[3 * i + 2], 1);
    }
    ImgFree(src);
    ImgFree(dst);
  }
}

TEST_F(ImgGeom, ResampleWorksAt24BitsAndInPlace) {
  Qimg src, dst;
  // Pixels are palette indexes here. The resample must average the colours behind them, which is
  // why the result is 24-bit even for an 8-bit source.
  MakeImg(src, 3, 3, 8, [](int x, int, uint8_t* p) { *p = uint8_t(x); });
  src.palette[3 * 2 + 2] = 90;  // index 2 is red 90
  ImgResample(src, dst, 5, 7);
  EXPECT_EQ(dst.bitsPP, 24);
  EXPECT_EQ(dst.width, 5);
  EXPECT_EQ(dst.height, 7);
  // When 3 columns become 5, the last one is fed by source column 2 alone, so the red of entry 2
  // arrives unmixed.
  EXPECT_EQ(Px(dst, 4, 6)[2], 90);
  ImgResample(src, src, 2, 2);
  EXPECT_EQ(src.bitsPP, 24);
  EXPECT_EQ(src.width, 2);
  ImgFree(src);
  ImgFree(dst);
}

// ---- rotations and flips against ImageMagick ----

void Distinct(Qimg& img, int32_t w, int32_t h, int32_t bits) {
  MakeImg(img, w, h, bits, [&](int x, int y, uint8_t* p) {
    if (bits == 8) {
      *p = uint8_t(x + w * y);
    } else {
      // For the 7x4 picture used below no channel wraps: the maxima are 180, 120 and 200. Column
      // and row can be read from blue and green, so any misplaced pixel shows.
      p[0] = uint8_t(x * 30), p[1] = uint8_t(y * 40), p[2] = uint8_t(200 - x * 7 - y * 11);
      if (bits == 32) p[3] = 0;
    }
  });
  // Blue equals the entry number, so no two entries share a colour and a wrong index cannot pass
  // as the right one after conversion to 24 bits.
  for (int i = 0; i < 256; ++i)
    img.palette[3 * i] = uint8_t(i), img.palette[3 * i + 1] = uint8_t(255 - i), img.palette[3 * i + 2] = uint8_t(i * 3);
}

TEST_F(ImgGeom, RotationsAndFlipsMatchImageMagick) {
  struct Op {
    const char* args;
    std::function<void(const Qimg&, Qimg&)> ours;
  };
  const std::vector<Op> ops = {
      {"-rotate 90", [](const Qimg& s, Qimg& d) { ImgRotate(s, d, 1); }},
      {"-rotate 180", [](const Qimg& s, Qimg& d) { ImgRotate(s, d, 2); }},
      {"-rotate 270", [](const Qimg& s, Qimg& d) { ImgRotate(s, d, 3); }},
      {"-flip", [](const Qimg& s, Qimg& d) { ImgFlipV(s, d); }},
      {"-flop", [](const Qimg& s, Qimg& d) { ImgFlipH(s, d); }},
  };
  for (int32_t bits : {8, 24, 32}) {
    for (bool inPlace : {false, true}) {
      Qimg src;
      // Unequal sides make a missing exchange of width and height visible after a quarter turn.
      Distinct(src, 7, 4, bits);
      const std::string path = Path("src" + std::to_string(bits) + ".bmp");
      testing::WriteAll(path, BmpBytes(src));
      for (const Op& op : ops) {
        SCOPED_TRACE(std::string(op.args) + " bits " + std::to_string(bits) + (inPlace ? " in place" : ""));
        Ppm ppm = ParsePpm(Run("convert " + path + " " + op.args + " -depth 8 ppm:-"));
        ASSERT_TRUE(ppm.ok);
        Qimg work, out, wide;
        // Each operation works on a copy, because the in-place variant overwrites its input and
        // src must still match the BMP file for the next operation.
        ImgCopy(src, work);
        if (inPlace) {
          op.ours(work, work);
        } else {
          op.ours(work, out);
          // Moves the result into work, so the checks below read the same record for both
          // variants. In place, out stays empty.
          ImgXchg(work, out);
        }
        ASSERT_EQ(work.width, ppm.w);
        ASSERT_EQ(work.height, ppm.h);
        // Brings every depth to three bytes per pixel, resolving palette indexes, so one
        // comparison loop serves 8, 24 and 32 bits.
        ImgConvBpp(work, wide, 24);
        for (int i = 0; i < ppm.w * ppm.h; ++i) {
          const uint8_t* o = wide.data + 3 * i;
          const uint8_t* t = ppm.rgb.data() + 3 * i;
          // Our pixels are stored blue first and PPM pixels red first, so the outer channels are
          // compared crosswise.
          ASSERT_TRUE(o[2] == t[0] && o[1] == t[1] && o[0] == t[2]) << "pixel " << i;
        }
        ImgFree(work);
        ImgFree(out);
        ImgFree(wide);
      }
      ImgFree(src);
    }
  }
}

TEST_F(ImgGeom, RotationOfTwoPixels) {
  Qimg src, dst;
  MakeImg(src, 2, 1, 24, [](int x, int, uint8_t* p) { p[0] = p[1] = p[2] = uint8_t(x ? 'B' : 'A'); });
  int32_t w, h;
  ImgRotateSize(2, 1, w, h, 1);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 2);
  // One quarter turn is clockwise, so the left pixel 'A' ends on top; three turns put the right
  // pixel 'B' there instead. Zero turns give a plain copy.
  ImgRotate(src, dst, 1);
  EXPECT_EQ(dst.data[0], 'A');
  ImgRotate(src, dst, 3);
  EXPECT_EQ(dst.data[0], 'B');
  ImgRotate(src, dst, 0);
  EXPECT_EQ(dst.width, 2);
  EXPECT_EQ(dst.data[3], 'B');
  ImgFree(src);
  ImgFree(dst);
}

TEST_F(ImgGeom, CropClipsAndWorksInPlace) {
  struct Case {
    int32_t x, y, w, h;
    int32_t ew, eh, firstX, firstY;  // expected size and the source pixel now at (0, 0); ew 0: unchanged
  } cases[] = {
      {8, 0, 5, 3, 2, 3, 8, 0},                                   // x = width - 2
      {10, 0, 5, 3, 0, 0, 0, 0},                                  // x = width: nothing
      {2, 1, 3, 2, 3, 2, 2, 1},      {-3, -1, 5, 3, 2, 2, 0, 0},  // corner outside: only the inside part
      {-5, 0, 5, 3, 0, 0, 0, 0},                                  // wholly left of the picture
      {0, 3, 100, 100, 10, 3, 0, 3}, {1, 1, 0, 3, 0, 0, 0, 0},    // no width: nothing
      {1, 1, 3, -4, 0, 0, 0, 0},
  };
  for (bool inPlace : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + (inPlace ? " in place" : ""));
      Qimg src, dst;
      // Each pixel carries its own source coordinates, so the corners of the result show which
      // rectangle was cut out.
      MakeImg(src, 10, 6, 24, [](int x, int y, uint8_t* p) { p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = 9; });
      Qimg& out = inPlace ? src : dst;
      // A rectangle that misses the picture or has no positive size must be ignored quietly rather
      // than raise an error.
      EXPECT_EQ(Caught([&] { ImgCrop(src, out, c.x, c.y, c.w, c.h); }), NoError());
      if (c.ew == 0) {
        EXPECT_EQ(src.width, 10);
        // Out of place, an empty crop must not even allocate the destination. In place, dst plays
        // no part and is not checked.
        EXPECT_FALSE(!inPlace && ImgIsAlloc(dst));
      } else {
        ASSERT_EQ(out.width, c.ew);
        ASSERT_EQ(out.height, c.eh);
        EXPECT_EQ(out.data[0], c.firstX);
        EXPECT_EQ(out.data[1], c.firstY);
        const uint8_t* last = Px(out, c.ew - 1, c.eh - 1);
        // For x = 8 and width 5 only columns 8 and 9 exist, so the last pixel must hold 8 + 2 - 1
        // = 9.
        EXPECT_EQ(last[0], c.firstX + c.ew - 1);
        EXPECT_EQ(last[1], c.firstY + c.eh - 1);
      }
      ImgFree(src);
      ImgFree(dst);
    }
  }
}

TEST_F(ImgGeom, InsertAndSpriteClipAndJoinDepths) {
  struct Case {
    int32_t x, y;
    std::vector<std::pair<int, int>> painted;  // destination pixels that take the source
  } cases[] = {
      {1, 1, {{1, 1}, {2, 1}, {1, 2}, {2, 2}}},
      {3, 3, {{3, 3}}},    // only the corner fits
      {-1, -1, {{0, 0}}},  // corner outside: the source's last pixel lands at (0, 0)
      {-2, 0, {}},         // wholly left
      {4, 0, {}},          // x = width
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    Qimg src, dst;
    // Source values run from 100 to 103 over a black destination, so any non-zero blue marks a
    // painted pixel and its value tells which source pixel it was.
    MakeImg(src, 2, 2, 24, [](int x, int y, uint8_t* p) { p[0] = uint8_t(100 + x + 2 * y), p[1] = p[2] = 1; });
    MakeImg(dst, 4, 4, 24, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 0; });
    ImgInsert(src, dst, c.x, c.y);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        bool lit = std::find(c.painted.begin(), c.painted.end(), std::make_pair(x, y)) != c.painted.end();
        EXPECT_EQ(Px(dst, x, y)[0] != 0, lit) << x << "," << y;
      }
    if (c.x == -1) {
      EXPECT_EQ(Px(dst, 0, 0)[0], 103);
    }
    ImgFree(src);
    ImgFree(dst);
  }
  // insert raises the shallower picture: an 8-bit source into a 16-bit destination ...
  Qimg src, dst;
  MakeImg(src, 1, 1, 8, [](int, int, uint8_t* p) { *p = 3; });
  src.palette[9] = 255;                                                            // blue of entry 3
  MakeImg(dst, 2, 1, 16, [](int, int, uint8_t* p) { p[0] = 0xE0, p[1] = 0x07; });  // green
  ImgInsert(src, dst, 1, 0);
  EXPECT_EQ(dst.bitsPP, 16);
  EXPECT_EQ(Word(Px(dst, 0, 0)), 0x07E0);
  // Blue 255 from the palette becomes the 5-bit maximum 31, in the lowest bits of the 16-bit word.
  EXPECT_EQ(Word(Px(dst, 1, 0)), 0x001F);
  // ... and a 16-bit destination rises to a 32-bit source
  Qimg deep;
  MakeImg(deep, 1, 1, 32, [](int, int, uint8_t* p) { p[0] = 1, p[1] = 2, p[2] = 3, p[3] = 0; });
  ImgInsert(deep, dst, 0, 0);
  EXPECT_EQ(dst.bitsPP, 32);
  EXPECT_EQ(Px(dst, 0, 0)[2], 3);
  // Raising the depth also converts pixels the insert does not touch: the blue 31 placed before
  // becomes 31 * 8 = 248, with the low three bits zero.
  EXPECT_EQ(Px(dst, 1, 0)[0], 248);
  ImgFree(src);
  ImgFree(dst);
  ImgFree(deep);
}

TEST_F(ImgGeom, SpriteSkipsTheTransparentColourAtEachDepth) {
  struct Case {
    int32_t bits;
    // Only as many low bytes as a pixel has are compared: at 8 bits 0x1207 matches index 0x07, at
    // 24 bits the top 0xFF is ignored, and at 32 bits all four bytes count.
    uint32_t transparent;
    std::vector<uint8_t> keyPixel;  // equal to the transparent colour on the compared bytes
  } cases[] = {
      {8, 0x1207, {0x07}},
      {16, 0xAB1234, {0x34, 0x12}},
      {24, 0xFF332211, {0x11, 0x22, 0x33}},
      {32, 0x44332211, {0x11, 0x22, 0x33, 0x44}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    Qimg src, dst;
    MakeImg(src, 2, 1, c.bits, [&](int x, int, uint8_t* p) {
      if (x == 0)
        std::memcpy(p, c.keyPixel.data(), c.keyPixel.size());
      else
        std::memset(p, 0x66, c.keyPixel.size());
    });
    MakeImg(dst, 2, 1, c.bits, [&](int, int, uint8_t* p) { std::memset(p, 0x01, c.keyPixel.size()); });
    ImgSprite(src, dst, 0, 0, c.transparent);
    EXPECT_EQ(Px(dst, 0, 0)[0], 0x01);  // transparent: kept
    EXPECT_EQ(Px(dst, 1, 0)[0], 0x66);
    // all transparent: nothing changes
    ImgSprite(dst, src, 0, 0, 0x01010101);
    // By now dst holds 0x01 and 0x66 pixels. The first matches the colour and is skipped, so src
    // keeps its key pixel; the second writes 0x66 over the 0x66 already there.
    EXPECT_EQ(Px(src, 0, 0)[0], c.keyPixel[0]);
    ImgFree(src);
    ImgFree(dst);
  }
}

TEST_F(ImgGeom, SwapRedBlueAtEveryDepth) {
  struct Case {
    int32_t bits;
    // Pixel bytes are listed low byte first. The second 15-bit case is 0x83E3, blue 3 and green 31
    // with bit 15 set, and becomes 0x0FE0, red 3 and green 31. At 32 bits the fourth byte stays in
    // place.
    std::vector<uint8_t> in, out;
  } cases[] = {
      {15, {0x1F, 0x00}, {0x00, 0x7C}},                                    // pure blue becomes pure red
      {15, {0xE3, 0x83}, {0xE0, 0x0F}},                                    // bit 15 written 0, green kept
      {16, {0x1F, 0x00}, {0x00, 0xF8}}, {16, {0x21, 0xF8}, {0x3F, 0x08}},  // red 31 blue 1 green 1 -> red 1 blue 31
      {24, {1, 2, 3}, {3, 2, 1}},       {32, {1, 2, 3, 4}, {3, 2, 1, 4}},
  };
  for (const Case& c : cases) {
    for (bool inPlace : {false, true}) {
      SCOPED_TRACE(std::to_string(c.bits) + (inPlace ? " in place" : ""));
      Qimg src, dst;
      MakeImg(src, 1, 1, c.bits, [&](int, int, uint8_t* p) { std::memcpy(p, c.in.data(), c.in.size()); });
      Qimg& out = inPlace ? src : dst;
      ImgSwapRB(src, out);
      EXPECT_EQ(out.bitsPP, c.bits);
      EXPECT_EQ(std::vector<uint8_t>(out.data, out.data + c.out.size()), c.out);
      ImgFree(src);
      ImgFree(dst);
    }
  }
  // 8 bits: the palette changes, the indexes stay
  Qimg pal;
  MakeImg(pal, 2, 1, 8, [](int x, int, uint8_t* p) { *p = uint8_t(x + 4); });
  // Offsets 12 and 14 are the blue and red of entry 4, the entry used by the first pixel.
  pal.palette[12] = 1, pal.palette[14] = 3;
  ImgSwapRB(pal, pal);
  EXPECT_EQ(pal.data[1], 5);
  EXPECT_EQ(pal.palette[12], 3);
  EXPECT_EQ(pal.palette[14], 1);
  ImgFree(pal);
}

}  // namespace
}  // namespace ts::testing
