// The presets the option, output, frame-rate and size dialogs offer.
#pragma once
#include <array>
#include <cstdint>

namespace ts {

struct QpstPreview {
  const char* name;
  int32_t width, height;  // the largest preview picture
  int32_t bitsPP;
  int32_t grayscale;
};

// A row with width and height 0 is a group heading.
struct QpstVideoRes {
  const char* name;
  int32_t width, height;
};

struct QpstFrameRate {
  const char* name;
  double rate;
};

extern const std::array<QpstPreview, 4> kPstPreview;
extern const std::array<QpstVideoRes, 21> kPstVideoRes;
extern const std::array<QpstFrameRate, 9> kPstFrameRate;

}  // namespace ts
