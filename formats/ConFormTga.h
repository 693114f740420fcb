// Truevision TGA, built into the engine: colour-mapped and true-colour
// pictures (image types 1, 2 and their run-length forms 9, 10).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ImgBasic.h"
#include "core/QffInfo.h"
#include "formats/ConFormImgFile.h"

namespace ts {

// Header check without decoding; the error state says why a file is refused.
void TGAHeader_(const std::string& fileName, QImgFile& f);
void TGAInfo(const std::string& fileName, QffInfo& info);
// Decodes a whole file held in memory (also what the fuzzer drives).
void TGADecode_(const uint8_t* data, size_t size, Qimg& img);
void TGALoad_(const std::string& fileName, Qimg& img);
void TGASave_(const std::string& fileName, const Qimg& img);
// Writer option: non-zero writes run-length packets. Stores any value.
int32_t TGACompression(int32_t value);

}  // namespace ts
