/*
 * Prepares a picture for a file format and holds small helpers for four-character codes and
 * counts. FFInit pads the picture to whole blocks and converts it to the depth the format table
 * gives, using a temporary picture only when needed. FFDone releases that temporary and must
 * follow once the prepared picture is no longer used.
 */
#include "core/FFBasic.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "core/ErrMon.h"
#include "core/ErrText.h"

namespace ts {

// Columns are source depths 8, 15, 16, 24 and 32, then any other depth; 0 means no pictures are
// stored.
const FFDepthRow FFDepthTable[17] = {
    {6, {8, 15, 24, 24, 32, 24}},    // AVI
    {3, {8, 15, 24, 24, 32, 24}},    // BMP
    {5, {8, 8, 8, 8, 8, 8}},         // FLIC
    {7, {8, 16, 16, 24, 24, 24}},    // HAV
    {8, {24, 24, 24, 24, 24, 24}},   // JPEG
    {2, {8, 24, 24, 24, 24, 24}},    // PCX
    {9, {8, 24, 24, 24, 32, 24}},    // PNG
    {1, {8, 15, 24, 24, 32, 24}},    // TGA
    {11, {24, 24, 24, 24, 24, 24}},  // MPEG
    {12, {0, 0, 0, 0, 0, 0}},        // WAV
    {13, {24, 24, 24, 24, 32, 24}},  // SGI
    {14, {8, 24, 24, 24, 32, 24}},   // RAS
    {15, {24, 24, 24, 24, 24, 24}},  // PNM
    {10, {8, 24, 24, 24, 24, 24}},   // TIFF
    {17, {24, 24, 24, 24, 24, 24}},  // XPM
    {18, {0, 0, 0, 0, 0, 0}},        // MPA
    {19, {0, 0, 0, 0, 0, 0}},        // OGG
};

// A 4-bit picture for BMP (id 3) takes the last column and gives 24.
int32_t FFStoredBpp(int32_t formatId, int32_t bits) {
  int column = 5;
  switch (bits) {
    case 8: column = 0; break;
    case 15: column = 1; break;
    case 16: column = 2; break;
    case 24: column = 3; break;
    case 32: column = 4; break;
  }
  for (const FFDepthRow& row : FFDepthTable)
    if (row.id == formatId) return row.bpp[column];
  return NOT_FOUND;
}

void FFInit(int32_t formatId, QFFInit& prep, const Qimg& img, int32_t blockSize) {
  Frame("FFBasic.FFInit", [&] {
    ErrClear();
    prep.img = nullptr;
    prep.temp = Qimg{};
    prep.tempUsed = false;
    int32_t status = 0;
    if (!ImgIsAlloc(img)) {
      status = kMovieInvalid;
    } else {
      const int32_t b = blockSize < 1 ? 1 : blockSize;
      const Qimg* work = &img;
      if (img.width % b != 0 || img.height % b != 0) {
        // Rounds up in 64 bits so the sum cannot wrap: width 321 with block 16 gives 336.
        const int64_t w = (int64_t(img.width) + b - 1) / b * b;
        const int64_t h = (int64_t(img.height) + b - 1) / b * b;
        if (w > std::numeric_limits<int32_t>::max() || h > std::numeric_limits<int32_t>::max())
          ErrSet(kErrMemory, kMemInvalidRequest, __LINE__);
        _imgalloc_(prep.temp, int32_t(w), int32_t(h), img.bitsPP, __LINE__, "FFBasic.FFInit.ffi.temp_img");
        // Leaves the padding outside the inserted picture zero.
        std::memset(prep.temp.data, 0, size_t(prep.temp.size));
        ImgInsert(img, prep.temp, 0, 0);
        work = &prep.temp;
        prep.tempUsed = true;
      }
      const int32_t stored = FFStoredBpp(formatId, img.bitsPP);
      // A format that stores no pictures (a sound format) cannot take one either.
      if (stored == NOT_FOUND || stored == 0) {
        status = kMovieInvalid;
      } else if (work->bitsPP != stored) {
        ImgConvBpp(*work, prep.temp, stored);
        prep.tempUsed = true;
      }
      // May point at the caller's picture or into prep itself, so img must outlive prep's use and
      // prep must not be copied or moved meanwhile.
      prep.img = prep.tempUsed ? &prep.temp : &img;
    }
    if (status != 0) {
      // nothing prepared: the error leaves no picture behind
      if (prep.tempUsed) ImgFree(prep.temp);
      prep.tempUsed = false;
      prep.img = nullptr;
    }
    // Status 0 clears the error; any other raises, so the release has to come first.
    ErrSet(kErrInfo, status, __LINE__);
  });
}

// Frees only the temporary, never the caller's picture; a second call frees nothing.
void FFDone(QFFInit& prep) {
  MonScope mon("FFBasic.FFDone");
  if (prep.tempUsed) ImgFree(prep.temp);
  prep.img = nullptr;
  prep.temp = Qimg{};
  prep.tempUsed = false;
}

// First character goes in the low byte: "RIFF" gives 0x46464952. The uint8_t casts prevent sign
// extension.
uint32_t MakeFourCC(char c0, char c1, char c2, char c3) {
  return uint32_t(uint8_t(c0)) | (uint32_t(uint8_t(c1)) << 8) | (uint32_t(uint8_t(c2)) << 16) |
         (uint32_t(uint8_t(c3)) << 24);
}

std::string FourCCToStr(uint32_t code) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char((code >> (8 * i)) & 0xFF);
  return s;
}

namespace {
// Truncation toward zero, held inside the int32 range.
int32_t TruncClamp(double v) {
  // NaN fails this comparison and becomes 0.
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return int32_t(std::trunc(v));
}
}  // namespace

double CountPerSec(int32_t count, double seconds) {
  if (count < 1 || !(seconds > 0)) return 0;
  return count / seconds;
}

// Saturates at the int32 maximum instead of overflowing.
int32_t MulPositive(int32_t a, int32_t b) {
  if (a < 1 || b < 1) return 0;
  int64_t p = int64_t(a) * b;
  return p > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(p);
}

// The negated tests also reject NaN. 2.5 and 25 give 62.
int32_t SecToCount(double a, double b) {
  if (!(a > 0) || !(b > 0)) return 0;
  return TruncClamp(a * b);
}

int32_t SecToCountEx(int32_t n, double a, double b) {
  if (!(a > 0) || !(b > 0) || n < 1) return 0;
  return TruncClamp(a * b * n);
}

// 100 at rate 30 becomes 83 at rate 25.
int32_t ConvCount(int32_t n, double rateFrom, double rateTo) {
  if (n < 1 || !(rateFrom > 0) || !(rateTo > 0)) return 0;
  return TruncClamp(n * rateTo / rateFrom);
}

}  // namespace ts
