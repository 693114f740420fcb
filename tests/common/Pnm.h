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
// A P5 (channels 1) or P6 (channels 3, red first) of these samples, maxval 255.
std::string MakePnm(int width, int height, int channels, const std::string& samples);
// The picture's samples as bytes: red, green, blue (channels 3) or the grey of
// a grey picture (channels 1).
std::string Samples(const RgbPicture& picture, int channels);
// Blue-green-red to red-green-blue and back: the same swap.
std::string SwapRedBlue(std::string pixels);

}  // namespace ts::testing

#endif
