// PNG pictures through libpng 1.6.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ImgBasic.h"
#include "core/QffInfo.h"

namespace ts {

void PNGLoad(const std::string& fileName, Qimg& img);
void PNGSave(const std::string& fileName, const Qimg& img);
void PNGInfo(const std::string& fileName, QffInfo& info);
// Unless NOT_FOUND, stores the zlib level clamped to 0..9; returns the current level.
int32_t PNGCompression(int32_t value);

// Decodes a whole file held in memory (also what the fuzzer drives).
void PNGDecode_(const uint8_t* data, size_t size, Qimg& img);

}  // namespace ts
