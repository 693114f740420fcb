// SGI image files: 8 bits per channel, one to four channels, verbatim or run-length coded.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ImgBasic.h"
#include "core/QffInfo.h"

namespace ts {

void SGILoad(const std::string& fileName, Qimg& img);
void SGISave(const std::string& fileName, const Qimg& img);
void SGIInfo(const std::string& fileName, QffInfo& info);
// Non-zero: SGISave writes run-length coded rows; 0: verbatim. Stores any value.
void SGICompression(int32_t value);

// The header fields, in host order.
struct QSGIFile {
  int64_t fileSize = 0;
  bool supported = false;
  uint16_t magic = 0;
  uint8_t storage = 0, bytesPerChannel = 0;
  uint16_t dimension = 0;
  uint32_t xsize = 0, ysize = 0, zsize = 0;  // zsize after the dimension rule
  uint32_t colorMap = 0;
};

constexpr size_t kSGIHeaderBytes = 108;
// Reads the header; (6, 3) when the file is shorter, (7, 2) for a wrong magic.
void SGIHeader_(const uint8_t* data, size_t size, QSGIFile& f);
// Decodes a whole file held in memory (also what the fuzzer drives).
void SGIDecode_(const uint8_t* data, size_t size, Qimg& img);

}  // namespace ts
