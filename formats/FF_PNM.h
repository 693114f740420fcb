// Portable any-map pictures: PGM and PPM, text (P2, P3) and binary (P5, P6).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ImgBasic.h"
#include "core/QffInfo.h"

namespace ts {

void PNMLoad(const std::string& fileName, Qimg& img);
void PNMSave(const std::string& fileName, const Qimg& img);
void PNMInfo(const std::string& fileName, QffInfo& info);
// Non-zero: PNMSave writes P3 (text); 0: P6. Stores any value.
void PNMEncoding(int32_t value);

// What the header says.
struct QPNMFile {
  bool text = false;
  bool supported = false;
  int32_t width = 0, height = 0;
  int32_t bytesPP = 0, bitsPP = 0;
  int32_t maxValue = 0;
  int32_t shift = 0;     // maxValue below 256: samples shifted left by this
  size_t dataStart = 0;  // first byte after the header's last whitespace
};

// Reads the header from the file's first bytes. (7, 2) for no "P" magic or bad
// numbers, (7, 9) when the bytes run out.
void PNMHeader_(const uint8_t* data, size_t size, QPNMFile& f);
// Decodes a whole file held in memory (also what the fuzzer drives).
void PNMDecode_(const uint8_t* data, size_t size, Qimg& img);

}  // namespace ts
