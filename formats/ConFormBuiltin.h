// The still formats built into the engine: Truevision TGA (types 1, 2, 9, 10),
// ZSoft PCX (8-bit and 3-plane 24-bit) and the Windows/OS2 bitmap.
#pragma once
#include <cstdint>
#include <string>

#include "core/ImgBasic.h"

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

void TGALoad_(const std::string& fileName, Qimg& img);
void PCXLoad_(const std::string& fileName, Qimg& img);
void DIBLoad_(const std::string& fileName, Qimg& img);
void TGASave_(const std::string& fileName, const Qimg& img);
void PCXSave_(const std::string& fileName, const Qimg& img);
void DIBSave_(const std::string& fileName, const Qimg& img);

// Header checks without decoding; the error state says why a file is refused.
void TGAHeader_(const std::string& fileName, QImgFile& f);
void PCXHeader_(const std::string& fileName, QImgFile& f);
void DIBHeader_(const std::string& fileName, QImgFile& f);

// TGA writer option: non-zero writes run-length packets. Stores any value.
int32_t TGACompression(int32_t value);

// Decoders over a whole file held in memory (also what the fuzzers drive).
void TGADecode_(const uint8_t* data, size_t size, Qimg& img);
void PCXDecode_(const uint8_t* data, size_t size, Qimg& img);
void DIBDecode_(const uint8_t* data, size_t size, Qimg& img);

}  // namespace ts
