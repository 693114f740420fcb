// The picture record Qimg, its allocation, copying, depth conversions, palettes,
// DIB import, the built-in picture blobs, the geometry routines and the
// image-function descriptors and working contexts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ts {

class ByteReader;
class ByteWriter;

// One picture. Rows are top-down with no padding; pixel layouts by bitsPP:
//  8: palette index; 15: word, bits 10-14 red, 5-9 green, 0-4 blue;
// 16: word, bits 11-15 red, 5-10 green, 0-4 blue; 24: blue, green, red;
// 32: blue, green, red, unused byte.
// The pixel block is a tracked block registered under &data, so a Qimg that
// holds pixels must not be moved by value while it owns them (use ImgXchg).
struct Qimg {
  uint8_t* data = nullptr;
  int32_t size = 0;  // bytes in use: width * height * bytesPP
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPP = 0;        // (bitsPP + 7) / 8
  int32_t bitsPP = 0;         // 8, 15, 16, 24 or 32
  uint8_t palette[768] = {};  // entry i = blue, green, red at 3 * i
  int32_t reserved = 0;
};

// Stored form inside session files: 796 bytes, little-endian, the pixel
// pointer written as 0.
constexpr int32_t QIMG_STORED_BYTES = 796;
void QimgStore(ByteWriter& w, const Qimg& img);
// Reads the 796 bytes into img (pointer cleared, the pixel block is not part of
// the stored form). False when the reader runs out of bytes; img is then
// unchanged.
bool QimgLoad(ByteReader& r, Qimg& img);

// Largest pixel block a picture may have (1 GiB); larger requests are refused
// with "Invalid memory request." instead of wrapping.
constexpr int64_t IMG_MAX_BYTES = int64_t(1) << 30;

// Bytes one picture of these dimensions needs, computed in 64 bits; -1 when a
// dimension is negative or the result exceeds IMG_MAX_BYTES.
int64_t ImgBytes(int64_t width, int64_t height, int32_t bits);

// --- record, allocation and copying ---
int32_t _imgalloc_(Qimg& img, int32_t width, int32_t height, int32_t bits, int32_t line, const std::string& name);
void ImgClear(Qimg& img);
void ImgFree(Qimg& img);
bool ImgIsAlloc(const Qimg& img);
void ImgSetSize(Qimg& img, int32_t width, int32_t height, int32_t bits);
void ImgCopyHeader(const Qimg& src, Qimg& dest);
void ImgCopyData(const Qimg& src, Qimg& dest);
void ImgCopyPalette(const Qimg& src, Qimg& dest);
void ImgCopy(const Qimg& src, Qimg& dest);
void ImgXchg(Qimg& a, Qimg& b);

// --- depth conversions ---
// mode (8-bit targets): 0 optimised palette, 1 heavy dithering, 2 light
// dithering, 3 grey.
void ImgConvBppEx(const Qimg& src, Qimg& dest, int32_t bits, int32_t mode);
void ImgConvBpp(const Qimg& src, Qimg& dest, int32_t bits);
void ImgConvTo8(const Qimg& src, Qimg& dest, int32_t mode);

// --- distinct-colour counter (accumulates until ImgColorsDone) ---
void ImgColorsCount(const Qimg& img);
uint32_t ImgColorsDone();

// --- pixel helpers shared by the format modules ---
void PixTo24(const uint8_t* src, uint8_t* dst, int32_t count, int32_t step, bool exchange);
// tables: red, green, blue tables of 256 bytes each, one after the other.
void LutApply24(const uint8_t* src, uint8_t* dst, const uint8_t* tables, int32_t count, int32_t step);
void PixSwapRB(const uint8_t* src, uint8_t* dst, int32_t count, int32_t bytesPP);

// --- palettes (768 bytes, blue, green, red) ---
void PalMakeGrey(uint8_t* palette);
void PalMakeGreyInv(uint8_t* palette);
void PalMakeGreyFn(uint8_t* palette);
void ColorToRGB(int32_t& red, int32_t& green, int32_t& blue, uint32_t colour);

// --- DIB rows and import ---
int64_t DibRowBytes(int32_t width, int32_t bits, int32_t alignment);
void RowsToDib(const uint8_t* src, uint8_t* dst, int32_t width, int32_t bits, int32_t rows);
// src must hold height rows of `stride` bytes (the last row needs only
// width * bytes per pixel).
void MakeQimg(Qimg& img, const uint8_t* src, int32_t width, int32_t height, int32_t bits, int64_t stride, bool topDown);
// A packed DIB (BITMAPINFOHEADER, colour table or masks, pixels) of len bytes.
void DibToQimg(Qimg& img, const uint8_t* dib, size_t len);

// --- built-in picture blobs ---
// False when the blob is shorter than its header.
bool ImgFromFnSize(const uint8_t* blob, size_t len, int32_t& width, int32_t& height, int32_t& bits);
void ImgFromFn(const uint8_t* blob, size_t len, Qimg& img);

// ===================== image-function descriptors =====================

struct QImgParam {
  double minimum = 0;
  double maximum = 0;
  double deflt = 0;
};

struct QImgInfo {
  int32_t id = 0;
  // working depth for a source of 8, 15, 16, 24, 32 and any other bits
  int32_t depth8 = 0, depth15 = 0, depth16 = 0, depth24 = 0, depth32 = 0, depthOther = 0;
  bool inPlace = false;
  bool palMode = false;
  bool hasParams = false;
  bool destToDepth = false;    // the destination is converted to the working depth
  bool destJoinDepth = false;  // the working depth becomes the deeper of the two
  int32_t paramCount = 0;
  QImgParam params[16];
};

// The working context of one image function. Holds an embedded picture that
// may own a tracked block: keep it where it was declared.
struct QImgFunc {
  bool tempUsed = false;
  bool palActive = false;
  bool srcIs8 = false;
  bool resultInTemp = false;
  int32_t srcRowBytes = 0;
  int32_t destRowBytes = 0;
  int32_t srcBytes = 0;
  int32_t destBytes = 0;
  int32_t srcCount = 0;
  int32_t destCount = 0;
  int32_t srcPixels = 0;
  int32_t destPixels = 0;
  int32_t srcDataBytes = 0;
  int32_t destDataBytes = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPP = 0;
  const Qimg* src = nullptr;
  Qimg* dest = nullptr;
  Qimg temp;
  const uint8_t* srcData = nullptr;
  uint8_t* destData = nullptr;
  Qimg* callerRec = nullptr;  // the caller's record that receives a result built in temp

  QImgFunc() = default;
  QImgFunc(const QImgFunc&) = delete;
  QImgFunc& operator=(const QImgFunc&) = delete;
};

void ImgInitInfo(QImgInfo& info);
void ImgInfo(QImgInfo& info, int32_t id);
// Working depth of the descriptor for a source of `bits`.
int32_t ImgInfoDepth(const QImgInfo& info, int32_t bits);
// dest may be null for functions that work in place (the source is then the
// destination); src null leaves the context cleared.
void ImgInitEx(const QImgInfo& info, QImgFunc& ctx, const Qimg* src, Qimg* dest, int32_t width, int32_t height);
void ImgInit(const QImgInfo& info, QImgFunc& ctx, const Qimg* src, Qimg* dest);
// The opening of every image function: ImgInfo of the id, then ImgInit.
void ImgInitId(int32_t id, QImgFunc& ctx, const Qimg* src, Qimg* dest);
void ImgDone(QImgFunc& ctx);

// ===================== geometry =====================

void ImgCrop(const Qimg& src, Qimg& dest, int32_t x, int32_t y, int32_t width, int32_t height);
void ImgResize(const Qimg& src, Qimg& dest, int32_t width, int32_t height);
void ImgResample(const Qimg& src, Qimg& dest, int32_t width, int32_t height);
// mode: 0 none, 1 quarter turn clockwise, 2 half turn, 3 quarter turn counter-clockwise
void ImgRotate(const Qimg& src, Qimg& dest, int32_t mode);
void ImgRotateSize(int32_t width, int32_t height, int32_t& newWidth, int32_t& newHeight, int32_t mode);
void ImgFlipH(const Qimg& src, Qimg& dest);
void ImgFlipV(const Qimg& src, Qimg& dest);
void ImgSwapRB(const Qimg& src, Qimg& dest);
void ImgInsert(const Qimg& src, Qimg& dest, int32_t x, int32_t y);
void ImgSprite(const Qimg& src, Qimg& dest, int32_t x, int32_t y, uint32_t transparent);
void AutoPut_(int32_t id, const Qimg& src, Qimg& dest, int32_t x, int32_t y, uint32_t transparent);

}  // namespace ts
