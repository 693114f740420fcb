// What the still-picture modules (TIFF, SGI, Sun raster, PNM, Bayer, PNG, JPEG,
// XPM) share: reading a whole file, allocating the picture they decode into,
// handing it over only when decoding succeeded, and saving through a picture
// prepared in the depth the format stores.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/FFBasic.h"
#include "core/ImgBasic.h"
#include "core/QffInfo.h"

namespace ts {

// The whole file; (7, 2) when it is larger than any picture we can hold.
std::vector<uint8_t> StillReadWhole(const std::string& fileName);
// The first count bytes (fewer when the file is shorter) and the file's size.
std::vector<uint8_t> StillReadHead(const std::string& fileName, size_t count, int64_t& fileSize);
// Allocates a zeroed picture with a zeroed palette; sizes that are not positive,
// overflow or exceed the limit give (5, 5).
void StillAlloc(Qimg& img, int64_t width, int64_t height, int32_t bits, const char* name);
// Hands a decoded picture to the caller (freeing what the caller held).
void StillDeliver(Qimg& decoded, Qimg& img);
// The information record's picture part for one still picture.
void StillInfo(QffInfo& info, int64_t fileSize, int32_t width, int32_t height, int32_t bitsPP, int32_t bytesPP,
               const char* codec, bool usable);

// Prepares the picture for the format (a block size of 1), builds the file in
// memory and writes it through a temp file beside the target.
using StillBuild = void (*)(const Qimg& picture, std::vector<uint8_t>& out);
void StillSave(int32_t formatId, const std::string& fileName, const Qimg& img, StillBuild build);

// Big-endian fields of SGI and Sun raster files.
constexpr uint16_t LoadBE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
constexpr uint32_t LoadBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
void PutBE16(std::vector<uint8_t>& out, uint16_t v);
void PutBE32(std::vector<uint8_t>& out, uint32_t v);

}  // namespace ts
