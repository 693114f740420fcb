// The Windows and OS/2 bitmap (BMP/DIB), built into the engine: 1, 4, 8, 16,
// 24 and 32 bits, RLE8 and the common 16- and 32-bit bit-field layouts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ImgBasic.h"
#include "core/QffInfo.h"
#include "formats/ConFormImgFile.h"

namespace ts {

// Header check without decoding; the error state says why a file is refused.
void DIBHeader_(const std::string& fileName, QImgFile& f);
void DIBInfo(const std::string& fileName, QffInfo& info);
// Decodes a whole file held in memory (also what the fuzzer drives).
void DIBDecode_(const uint8_t* data, size_t size, Qimg& img);
void DIBLoad_(const std::string& fileName, Qimg& img);
void DIBSave_(const std::string& fileName, const Qimg& img);

}  // namespace ts
