// What the built-in still formats (TGA, PCX, BMP) share: the header facts a
// reader learns (QImgFile) and the few steps every one of them takes. Each
// format lives in its own file (ConFormTga, ConFormPcx, ConFormBmp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ImgBasic.h"
#include "core/QffInfo.h"

namespace ts {

// What a built-in reader learns from a header.
struct QImgFile {
  int32_t width = 0, height = 0;
  int32_t bytesPP = 0, bitsPP = 0;  // as stored (16-bit TGA/BMP reported as 15)
  int64_t fileSize = 0;
  bool compressed = false;
  bool valid = false;  // the depth can be decoded
  bool bottomUp = false;
};

// The whole file; (7, 2) when it is larger than any picture we can hold.
std::vector<uint8_t> ImgFileReadWhole(const std::string& fileName);
// The first count bytes (fewer when the file is shorter) and the file's size.
std::vector<uint8_t> ImgFileReadHead(const std::string& fileName, size_t count, int64_t& fileSize);
// Allocates a zeroed picture; sizes that overflow or exceed the limit give (5, 5).
void ImgFileAlloc(Qimg& img, int64_t width, int64_t height, int32_t bits, const char* name);
void ImgFileFlipRows(Qimg& img);
// Hands a decoded picture to the caller only when decoding succeeded.
void ImgFileDeliver(Qimg& decoded, Qimg& img);
// The information record of a built-in file from its header facts.
void ImgFileInfo(const QImgFile& f, QffInfo& info, bool hasPictures);

// Reads the whole file and decodes it in memory.
using ImgFileDecode = void (*)(const uint8_t* data, size_t size, Qimg& img);
void ImgFileLoad(const char* routine, const std::string& fileName, Qimg& img, ImgFileDecode decode);

// Prepares the picture in a depth the format stores, builds the file in memory
// and writes it through a temp file beside the target.
using ImgFileBuild = void (*)(const Qimg& picture, std::vector<uint8_t>& out);
void ImgFileSave(const char* routine, int32_t formatId, const std::string& fileName, const Qimg& img,
                 ImgFileBuild build);

}  // namespace ts
