// ZSoft PCX, built into the engine: run-length coded 8-bit pictures with a
// 256-colour palette and 3-plane 24-bit pictures.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ImgBasic.h"
#include "core/QffInfo.h"
#include "formats/ConFormImgFile.h"

namespace ts {

// Header check without decoding; the error state says why a file is refused.
void PCXHeader_(const std::string& fileName, QImgFile& f);
void PCXInfo(const std::string& fileName, QffInfo& info);
// Decodes a whole file held in memory (also what the fuzzer drives).
void PCXDecode_(const uint8_t* data, size_t size, Qimg& img);
void PCXLoad_(const std::string& fileName, Qimg& img);
void PCXSave_(const std::string& fileName, const Qimg& img);

}  // namespace ts
