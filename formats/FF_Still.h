// What the still-picture modules (TIFF, SGI, Sun raster, PNM, Bayer, PNG, JPEG,
// XPM) share beyond ConFormImgFile: their information record and the
// big-endian fields of SGI and Sun raster files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/QffInfo.h"

namespace ts {

// The information record's picture part for one still picture.
void StillInfo(QffInfo& info, int64_t fileSize, int32_t width, int32_t height, int32_t bitsPP, int32_t bytesPP,
               const char* codec, bool usable);

// pictoll's message hooks (libtiff's texts, the JPEG reader's reasons) only
// note the text, as no exception may pass through the libraries. Arm before
// the calls; after one, Check passes the warning on and raises a noted error
// as (1, text), or (category, code) when the call failed without a text.
void LibHooksArm();
void LibHooksCheck(bool ok, int32_t category, int32_t code, int32_t line);

// Big-endian fields of SGI and Sun raster files.
constexpr uint16_t LoadBE16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
constexpr uint32_t LoadBE32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}
void PutBE16(std::vector<uint8_t>& out, uint16_t v);
void PutBE32(std::vector<uint8_t>& out, uint32_t v);

}  // namespace ts
