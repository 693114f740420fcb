// "BAY 2" raw sensor pictures (read only): 512 columns, 144 or 384 rows of 2 x 2
// cells, monochrome or behind a colour filter, and a 1024-byte trailer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ImgBasic.h"
#include "core/QffInfo.h"

namespace ts {

void BayLoad(const std::string& fileName, Qimg& img);
void BayInfo(const std::string& fileName, QffInfo& info);

struct BayFile {
  bool color = false;
  bool supported = false;
  int32_t width = 0, height = 0;
  int32_t bytesPP = 0;  // 3 colour, 1 monochrome, 0 unknown type
  int32_t pattern = 0;
  int64_t fileSize = 0;
  double rate = 0;
  std::string code;
};

constexpr int64_t kBaySmallFile = 512 * 144 + 1024;
constexpr int64_t kBayLargeFile = 512 * 384 + 1024;

// Checks size and trailer of a whole file held in memory: (7, 2) for another
// size or no "BAY 2" signature.
void BayOpen_(const uint8_t* data, size_t size, BayFile& f);
// Colour reconstruction of the raw cells into 24-bit pixels.
void BayColor_(const uint8_t* cells, uint8_t* pixels, int32_t width, int32_t pattern, int32_t height);
// Monochrome cells rearranged into rows.
void BayMono_(const uint8_t* cells, uint8_t* pixels, int32_t width, int32_t height);
// Decodes a whole file held in memory (also what the fuzzer drives).
void BayDecode_(const uint8_t* data, size_t size, Qimg& img);

}  // namespace ts
