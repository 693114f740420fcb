/*
 * Holds the arithmetic and texts for laying pictures out in a matrix of cells. The counts are
 * limited first, MatrixOutSize multiplies them into the output size, and the remaining functions
 * describe or draw the result.
 */
#include "app/wMatrixRules.h"

#include <algorithm>

#include "core/Helpers.h"

namespace ts {

const char* const kMatrixCellsWarning =
    "The number of cells you entered is either invalid or would make the output image too large.";

int32_t MatrixLargestCount(int32_t finalSize) {
  // A size of 640 gives 25 cells, 320 gives 50 cut to 32, and 20000 gives 0 raised to 1.
  return std::max(1, std::min(kMatrixMaxPixels / std::max(finalSize, 1), kMatrixMaxCells));
}

bool MatrixClampCells(QMatrixParams& params, int32_t largestCols, int32_t largestRows, bool& colsChanged,
                      bool& rowsChanged) {
  const int32_t cols = RangeInt(params.NumCols, 1, largestCols);
  const int32_t rows = RangeInt(params.NumRows, 1, largestRows);
  // Compared before the new counts are stored, or no change would show.
  colsChanged = cols != params.NumCols;
  rowsChanged = rows != params.NumRows;
  params.NumCols = cols;
  params.NumRows = rows;
  return colsChanged || rowsChanged;
}

// Expects clamped counts, which keep the products small.
void MatrixOutSize(QMatrixParams& params, int32_t finalWidth, int32_t finalHeight) {
  params.OutWidth = params.NumCols * finalWidth;
  params.OutHeight = params.NumRows * finalHeight;
}

std::string MatrixSizeText(int32_t width, int32_t height) {
  return " " + IntToStrSep(width) + "  x  " + IntToStrSep(height);
}

bool MatrixIsLarge(int32_t width, int32_t height) { return width >= kMatrixLargeSize || height >= kMatrixLargeSize; }

std::string MatrixLargeQuestion(int32_t width, int32_t height) {
  return "The output picture will be pretty large, can cause disk swapping and overall performance decrease "
         "(find more in help under Tools/Matrix about this issue). \n\nAre you really sure you need the output "
         "size of " +
         std::to_string(width) + " x " + std::to_string(height) + " pixels?";
}

std::string MatrixLabelPrefix(bool parallel) { return parallel ? "video" : "frame"; }

std::string MatrixLongestLabel(const QMatrixParams& params) {
  // The last cell has the highest number, so no other label has more digits: 4 by 3 parallel cells
  // give "video12". Widening before the multiplication avoids 32-bit overflow.
  return MatrixLabelPrefix(params.Parallel != 0) + std::to_string(int64_t(params.NumCols) * params.NumRows);
}

int32_t MatrixFontSize(const std::function<bool(int32_t size)>& fits) {
  int32_t lower = 5, upper = 24, best = 0;
  for (;;) {
    const int32_t m = (lower + upper) / 2;
    if (fits(m)) {
      lower = m;
      best = m;
    } else if (best > 0) {
      return best;
    } else {
      upper = m;
    }
    if (upper - lower <= 1) return m;
  }
}

QMatrixGrid MatrixGridOf(int32_t width, int32_t height, int32_t cols, int32_t rows) {
  QMatrixGrid g;
  cols = std::max(cols, 1);
  rows = std::max(rows, 1);
  // For 200 x 100 with 4 columns and 3 rows this is min(50, 33) = 33, so left is (200 - 132) / 2 =
  // 34 and top is 0. A negative area gives cell size 0.
  g.cell = std::max(0, std::min(width / cols, height / rows));
  g.left = (width - cols * g.cell) / 2;
  g.top = (height - rows * g.cell) / 2;
  return g;
}

}  // namespace ts
