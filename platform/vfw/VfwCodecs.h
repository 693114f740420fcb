// The installed video compressors: a FourCC table over libavcodec encoders,
// each row present when its encoder exists in the libavcodec at hand. Depths
// follow the DIB convention (16 = 5-5-5).
#pragma once

#include <cstdint>
#include <string>

#include "platform/vfw/Vfw.h"

namespace ts::platform {

inline constexpr uint32_t ICTYPE_VIDEO = VfwFourCC('v', 'i', 'd', 'c');
inline constexpr uint32_t VIDCF_QUALITY = 0x0001, VIDCF_CRUNCH = 0x0002, VIDCF_TEMPORAL = 0x0004;

struct ICINFO {
  uint32_t fccType = 0;
  uint32_t fccHandler = 0;
  uint32_t dwFlags = 0;
  std::string szName;         // at most 16 characters
  std::string szDescription;  // at most 128
  std::string encoder;        // the libavcodec encoder behind it
};

// The index-th installed compressor of the type; false past the last.
bool ICInfo(uint32_t fccType, uint32_t index, ICINFO& info);
// The compressor of a handler (upper and lower case alike; 'CRAM', 'WHAM'
// and 'msvc' are 'MSVC'); false when none is installed.
bool ICGetInfo(uint32_t handler, ICINFO& info);
// Whether the compressor takes this input (and, given, makes this output).
bool ICCompressQuery(uint32_t handler, const BITMAPINFOHEADER& in, const BITMAPINFOHEADER* out);
// The output format it makes of the input.
bool ICCompressGetFormat(uint32_t handler, const BITMAPINFOHEADER& in, BITMAPINFOHEADER& out);
uint32_t ICGetDefaultKeyFrameRate(uint32_t handler);
uint32_t ICGetDefaultQuality(uint32_t handler);  // 0..10000

}  // namespace ts::platform
