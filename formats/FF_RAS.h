// Sun raster files: standard, byte-encoded and RGB types at 8, 24 and 32 bits.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ImgBasic.h"
#include "core/QffInfo.h"

namespace ts {

void RASLoad(const std::string& fileName, Qimg& img);
void RASSave(const std::string& fileName, const Qimg& img);
void RASInfo(const std::string& fileName, QffInfo& info);
// Non-zero: RASSave writes type 2 (byte-encoded); 0: type 1. Stores any value.
void RASCompression(int32_t value);

// The eight header fields, in host order.
struct QRASFile {
  int64_t fileSize = 0;
  bool supported = false;
  int32_t magic = 0, width = 0, height = 0, depth = 0, length = 0, type = 0, mapType = 0, mapLength = 0;
};

constexpr size_t kRASHeaderBytes = 32;
// Reads the header; (6, 3) when the file is shorter, (7, 2) for a wrong magic,
// sizes that are not positive or a colour map past the file.
void RASHeader_(const uint8_t* data, size_t size, int64_t fileSize, QRASFile& f);
// Decodes a whole file held in memory (also what the fuzzer drives).
void RASDecode_(const uint8_t* data, size_t size, Qimg& img);

}  // namespace ts
