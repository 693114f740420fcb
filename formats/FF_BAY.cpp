/*
 * Reads still pictures stored as raw 2 x 2 sensor cells from the first byte on, with a trailer
 * behind them. BayOpen_ recognises a file by its size and trailer and fills a BayFile, and both
 * loading and info go through it first. For loading, BayDecode_ then turns the cells into rows
 * with BayColor_ or BayMono_, as the trailer's type byte decides; BayInfo stops at the
 * description.
 */
#include "formats/FF_BAY.h"

#include <cstring>
#include <vector>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "formats/ConFormImgFile.h"
#include "formats/FF_Still.h"

namespace ts {
namespace {

// rateCode counts from 1: "ML" with 3 gives 125, "EK" with 2 gives 500, and every other pair gives
// 0.
double Rate(const std::string& code, int rateCode) {
  static constexpr double kML[7] = {30, 60, 125, 250, 500, 1000, 2000};
  static constexpr double kEK[3] = {250, 500, 1000};
  if (code == "ML" && rateCode >= 1 && rateCode <= 7) return kML[rateCode - 1];
  if ((code == "EK" || code == "RO") && rateCode >= 1 && rateCode <= 3) return kEK[rateCode - 1];
  return 0;
}

void Put(uint8_t* p, int red, int green, int blue) {
  p[0] = uint8_t(blue);
  p[1] = uint8_t(green);
  p[2] = uint8_t(red);
}

}  // namespace

void BayOpen_(const uint8_t* data, size_t size, BayFile& f) {
  f = BayFile{};
  f.fileSize = int64_t(size);
  f.width = 512;
  if (f.fileSize == kBaySmallFile)
    f.height = 144;
  else if (f.fileSize == kBayLargeFile)
    f.height = 384;
  else
    ErrSet(kErrImage, kImgInvalid, __LINE__);
  // The size check must come first: it settles the height, and so where the trailer starts (byte
  // 73728 for 144 rows) and that 1024 bytes follow there.
  const uint8_t* t = data + size_t(f.width) * size_t(f.height);
  if (std::memcmp(t + 3, "BAY 2", 5) != 0) ErrSet(kErrImage, kImgInvalid, __LINE__);
  f.code.assign(reinterpret_cast<const char*>(t), 2);
  f.rate = Rate(f.code, t[11]);
  // An unknown type byte only leaves supported false, so BayInfo can still describe a file that
  // BayDecode_ refuses.
  f.bytesPP = t[8] == 1 ? 3 : t[8] == 2 ? 1 : 0;
  f.supported = f.bytesPP != 0;
  f.color = f.bytesPP == 3;
  f.pattern = 1;
}

void BayMono_(const uint8_t* cells, uint8_t* pixels, int32_t width, int32_t height) {
  const size_t w = size_t(width);
  for (size_t y2 = 0; y2 < size_t(height) / 2; ++y2)
    for (size_t x2 = 0; x2 < w / 2; ++x2) {
      // A cell's four bytes lie together: at width 512, y2 = 1 and x2 = 3 read from byte 1036 and
      // fill columns 6 and 7 of rows 2 and 3.
      const uint8_t* c = cells + 4 * (y2 * (w / 2) + x2);
      uint8_t* top = pixels + 2 * y2 * w + 2 * x2;
      top[0] = c[0];
      top[1] = c[1];
      top[w] = c[2];
      top[w + 1] = c[3];
    }
}

void BayColor_(const uint8_t* cells, uint8_t* pixels, int32_t width, int32_t pattern, int32_t height) {
  (void)pattern;  // one arrangement is known: green, red / blue, green
  const int32_t cw = width / 2, ch = height / 2;
  const size_t w = size_t(width);
  // S(row, column) of the mosaic
  auto S = [&](int32_t r, int32_t k) {
    const uint8_t* c = cells + 4 * (size_t(r / 2) * size_t(cw) + size_t(k / 2));
    return int(c[2 * (r % 2) + (k % 2)]);
  };
  for (int32_t y2 = 0; y2 < ch; ++y2)
    for (int32_t x2 = 0; x2 < cw; ++x2) {
      // W holds the cell in its middle four places and a ring of neighbours around it. Places
      // outside the picture start as 0, and the border steps below replace those the averages use
      // with nearby values of the same colour.
      int W[4][4];
      const int32_t r0 = 2 * y2 - 1, k0 = 2 * x2 - 1;
      for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) {
          const int32_t rr = r0 + r, kk = k0 + k;
          W[r][k] = (rr >= 0 && rr < height && kk >= 0 && kk < width) ? S(rr, kk) : 0;
        }
      const int c0 = W[1][1], c1 = W[1][2], c2 = W[2][1], c3 = W[2][2];
      const bool top = y2 == 0, bottom = y2 == ch - 1, left = x2 == 0, right = x2 == cw - 1;
      if (top) W[0][0] = c0, W[0][1] = c2, W[0][2] = c0, W[0][3] = c2;
      if (bottom) W[3][0] = c1, W[3][1] = c3, W[3][2] = c1, W[3][3] = c3;
      if (right) {
        // below the first cell row the blue neighbour stands above: c2, not the red c1
        if (!top) W[0][3] = c2;
        W[1][3] = c0;
        W[2][3] = c2;
      }
      // Colours repeat every two columns, so the value two places to the right stands in for the
      // missing left one.
      if (left)
        for (int r = 0; r < 4; ++r)
          if (!((r == 0 && top) || (r == 3 && bottom))) W[r][0] = W[r][2];
      uint8_t* p0 = pixels + 2 * size_t(y2) * w * 3 + 2 * size_t(x2) * 3;
      uint8_t* p2 = p0 + w * 3;
      Put(p0, (W[1][0] + W[1][2]) / 2, c0, (W[0][1] + W[2][1]) / 2);
      // At the red pixel, green is the mean of its four sides and blue that of its four diagonals;
      // the blue pixel below mirrors this.
      Put(p0 + 3, c1, (W[0][2] + W[1][1] + W[1][3] + W[2][2]) / 4, (W[0][1] + W[0][3] + W[2][1] + W[2][3]) / 4);
      Put(p2, (W[1][0] + W[1][2] + W[3][0] + W[3][2]) / 4, (W[1][1] + W[2][0] + W[2][2] + W[3][1]) / 4, c2);
      Put(p2 + 3, (W[1][2] + W[3][2]) / 2, c3, (W[2][1] + W[2][3]) / 2);
    }
}

void BayDecode_(const uint8_t* data, size_t size, Qimg& img) {
  Frame("FF_BAY.BayDecode_", [&] {
    BayFile f;
    BayOpen_(data, size, f);
    if (!f.supported) ErrSet(kErrImage, kImgNotSupported, __LINE__);
    Qimg pic;
    ImgFileAlloc(pic, f.width, f.height, f.bytesPP * 8, "FF_BAY.BayLoad.img");
    if (f.color) {
      BayColor_(data, pic.data, f.width, f.pattern, f.height);
    } else {
      BayMono_(data, pic.data, f.width, f.height);
      PalMakeGrey(pic.palette);
    }
    ImgFileDeliver(pic, img);
  });
}

void BayLoad(const std::string& fileName, Qimg& img) {
  Frame("FF_BAY.BayLoad", [&] {
    const std::vector<uint8_t> data = ImgFileReadWhole(fileName);
    BayDecode_(data.data(), data.size(), img);
  });
}

void BayInfo(const std::string& fileName, QffInfo& info) {
  Frame("FF_BAY.BayInfo", [&] {
    // the size alone tells a Bayer file; only such files are read whole
    int64_t fileSize = 0;
    // The extra byte matters: a longer file then yields 197633 bytes, which matches neither size,
    // instead of passing as a large file.
    std::vector<uint8_t> data = ImgFileReadHead(fileName, size_t(kBayLargeFile) + 1, fileSize);
    BayFile f;
    BayOpen_(data.data(), data.size(), f);
    std::string codec = f.code;
    if (codec == "EK") codec = f.bytesPP == 1 ? "HR" : f.bytesPP == 3 ? "HRC" : codec;
    if (codec == "ML") codec = "HG";
    if (f.bytesPP == 1) codec += " (monochrome)";
    if (f.bytesPP == 3) codec += " (color)";
    StillInfo(info, fileSize, f.width, f.height, f.bytesPP * 8, f.bytesPP, codec.c_str(), f.supported);
    info.pic.frameRate = f.rate;
  });
}

}  // namespace ts
