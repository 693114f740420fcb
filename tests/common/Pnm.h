// Test helper: the pictures the reference tools print (netpbm's and
// ImageMagick's "ppm:-"), as 8-bit red, green, blue.
#ifndef TS_TESTS_PNM_H
#define TS_TESTS_PNM_H

#include <cstdint>
#include <string>
#include <vector>

namespace ts::testing {

struct RgbPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows top-down, red, green, blue
};

// P4, P5 and P6 with any maxval (scaled to 0..255, rounded); false for
// anything else or a picture cut short.
bool ParsePnm(const std::string& bytes, RgbPicture& out);
// A P6 with maxval 255.
std::string MakePpm(const RgbPicture& picture);

}  // namespace ts::testing

#endif
