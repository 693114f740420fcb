// The rules of the matrix dialog, headless: how many cells fit, the texts,
// the font size search and the grid of the layout picture.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ts {

struct QMatrixParams {
  int32_t NumCols = 2, NumRows = 2;
  int32_t Parallel = 0;           // -1: each cell another file, 0: the next frame
  int32_t QuitAfterShortest = 0;  // with Parallel: -1 after the shortest file
  int32_t OutWidth = 0, OutHeight = 0;
};

constexpr int32_t kMatrixMaxPixels = 16000, kMatrixMaxCells = 32;
constexpr int32_t kMatrixLargeSize = 1200;

// min(16000 div size, 32), at least 1; a size of 0 counts as 1.
int32_t MatrixLargestCount(int32_t finalSize);
// Clamps both counts; true when either changed (the warning is due).
bool MatrixClampCells(QMatrixParams& params, int32_t largestCols, int32_t largestRows, bool& colsChanged,
                      bool& rowsChanged);
// OutWidth, OutHeight := the counts times the final size.
void MatrixOutSize(QMatrixParams& params, int32_t finalWidth, int32_t finalHeight);
// " 1,200  x  960".
std::string MatrixSizeText(int32_t width, int32_t height);
bool MatrixIsLarge(int32_t width, int32_t height);
std::string MatrixLargeQuestion(int32_t width, int32_t height);
extern const char* const kMatrixCellsWarning;

// "video" for parallel cells, "frame" otherwise; the longest label is the
// prefix with the number of the last cell.
std::string MatrixLabelPrefix(bool parallel);
std::string MatrixLongestLabel(const QMatrixParams& params);
// The halving search between 5 and 24 for the largest size whose label
// fits; `fits` measures one size.
int32_t MatrixFontSize(const std::function<bool(int32_t size)>& fits);

struct QMatrixGrid {
  int32_t cell = 0, left = 0, top = 0;
};
// Square cells as large as fit, the grid centred in width x height.
QMatrixGrid MatrixGridOf(int32_t width, int32_t height, int32_t cols, int32_t rows);

}  // namespace ts
