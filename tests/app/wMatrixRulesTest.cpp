// The matrix dialog's rules: the largest counts, clamping, texts, the
// large-size limit, the font size search and the grid.
#include "app/wMatrixRules.h"

#include <gtest/gtest.h>

#include <vector>

namespace ts {
namespace {

// Covers the arithmetic behind the matrix dialog: how many cells fit, how counts are clamped, the
// output size with its texts and warning, the label font and the placing of the grid. The
// functions work on plain numbers or a QMatrixParams, and the font search takes its measuring as a
// callback, so no window is needed.
TEST(MatrixRules, LargestCounts) {
  struct Case {
    int32_t size, largest;
  } cases[] = {{6000, 2}, {5333, 3}, {640, 25}, {500, 32}, {1, 32}, {16000, 1}, {16001, 1}, {40000, 1}, {0, 32}};
  // The results match 16000 divided by the size, rounded down and held to 1 .. 32: 5333 gives 3,
  // as 3 x 5333 is 15999, and 6000 gives 2. Size 0 must give 32 without a division.
  for (const Case& c : cases) EXPECT_EQ(MatrixLargestCount(c.size), c.largest) << c.size;
}

TEST(MatrixRules, ClampingTellsWhichCountChanged) {
  struct Case {
    int32_t cols, rows, largestCols, largestRows;
    int32_t outCols, outRows;
    bool colsChanged, rowsChanged;
  } cases[] = {
      {2, 2, 32, 32, 2, 2, false, false}, {3, 2, 2, 32, 2, 2, true, false}, {2, 40, 32, 32, 2, 32, false, true},
      {0, -5, 32, 32, 1, 1, true, true},  {1, 1, 1, 1, 1, 1, false, false},
  };
  for (const Case& c : cases) {
    QMatrixParams p;
    p.NumCols = c.cols;
    p.NumRows = c.rows;
    bool colsChanged = false, rowsChanged = false;
    // The return value tells whether either count changed; the two flags tell which.
    EXPECT_EQ(MatrixClampCells(p, c.largestCols, c.largestRows, colsChanged, rowsChanged),
              c.colsChanged || c.rowsChanged);
    EXPECT_EQ(p.NumCols, c.outCols);
    EXPECT_EQ(p.NumRows, c.outRows);
    EXPECT_EQ(colsChanged, c.colsChanged);
    EXPECT_EQ(rowsChanged, c.rowsChanged);
  }
}

TEST(MatrixRules, SizesAndTexts) {
  QMatrixParams p;
  p.NumCols = 2;
  p.NumRows = 3;
  // Columns multiply the width and rows the height: 2 x 6000 and 3 x 320.
  MatrixOutSize(p, 6000, 320);
  EXPECT_EQ(p.OutWidth, 12000);
  EXPECT_EQ(p.OutHeight, 960);
  EXPECT_EQ(MatrixSizeText(12000, 960), " 12,000  x  960");
  EXPECT_EQ(MatrixSizeText(640, 1200), " 640  x  1,200");
  struct Large {
    int32_t width, height;
    bool large;
  } cases[] = {{1200, 10, true}, {10, 1200, true}, {1199, 1199, false}, {12000, 960, true}, {0, 0, false}};
  // One side of 1200 is enough, whatever the other is, so 1200 x 10 is large and 1199 x 1199 is
  // not.
  for (const Large& c : cases) EXPECT_EQ(MatrixIsLarge(c.width, c.height), c.large) << c.width << "x" << c.height;
  EXPECT_EQ(MatrixLargeQuestion(1200, 960),
            "The output picture will be pretty large, can cause disk swapping and overall performance decrease "
            "(find more in help under Tools/Matrix about this issue). \n\nAre you really sure you need the output "
            "size of 1200 x 960 pixels?");
  p.Parallel = -1;
  // The last cell has the longest label: 2 x 3 cells give number 6, with "video" when Parallel is
  // set and "frame" when it is 0.
  EXPECT_EQ(MatrixLongestLabel(p), "video6");
  p.Parallel = 0;
  p.NumCols = p.NumRows = 32;
  EXPECT_EQ(MatrixLongestLabel(p), "frame1024");
}

TEST(MatrixRules, FontSearchHalvesAndStopsAtTheFirstMissAfterAFit) {
  // The label fits every size up to `fitsUpTo`; which sizes are tried and
  // which one is taken.
  struct Case {
    int32_t fitsUpTo, result;
    std::vector<int32_t> tried;
  } cases[] = {
      {100, 23, {14, 19, 21, 22, 23}},
      {20, 19, {14, 19, 21}},  // 20 would fit, but the search ends at the miss
      {16, 14, {14, 19}},
      {13, 13, {14, 9, 11, 12, 13}},
      {10, 9, {14, 9, 11}},
      {0, 6, {14, 9, 7, 6}},  // nothing fits: the size tried last
  };
  for (const Case& c : cases) {
    std::vector<int32_t> tried;
    // The search starts at 14 and moves by 5, 2, 1 and 1, up after a fit and down after a miss.
    // With a limit of 13 it misses 14, fits 9, then climbs through 11 and 12 to 13.
    EXPECT_EQ(MatrixFontSize([&](int32_t size) {
                tried.push_back(size);
                return size <= c.fitsUpTo;
              }),
              c.result)
        << c.fitsUpTo;
    EXPECT_EQ(tried, c.tried) << c.fitsUpTo;
  }
}

TEST(MatrixRules, GridIsCentredWithSquareCells) {
  struct Case {
    int32_t width, height, cols, rows;
    QMatrixGrid grid;
  } cases[] = {
      {192, 192, 3, 2, {64, 0, 32}},
      {100, 50, 1, 1, {50, 25, 0}},
      {192, 192, 32, 32, {6, 0, 0}},
      {192, 100, 2, 5, {20, 76, 0}},
  };
  for (const Case& c : cases) {
    // The cell is the smaller of width / cols and height / rows, and the rest is split evenly. For
    // 192 x 100 with 2 x 5 cells that is 20, leaving (192 - 40) / 2 = 76 on the left and 0 on top.
    const QMatrixGrid g = MatrixGridOf(c.width, c.height, c.cols, c.rows);
    EXPECT_EQ(g.cell, c.grid.cell);
    EXPECT_EQ(g.left, c.grid.left);
    EXPECT_EQ(g.top, c.grid.top);
  }
}

}  // namespace
}  // namespace ts
