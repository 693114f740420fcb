/*
 * Turns binary netpbm pictures into 8-bit RGB and back. ParsePnm reads the header token by token,
 * checks the stated size against the bytes present and only then fills the output. MakePpm takes
 * the opposite way, through Samples for the pixels and MakePnm for the header.
 */
#include "Pnm.h"

#include <cctype>
#include <cstdlib>
#include <utility>

namespace ts::testing {

bool ParsePnm(const std::string& s, RgbPicture& out) {
  size_t i = 0;
  auto token = [&]() {
    while (i < s.size()) {
      if (s[i] == '#') {
        while (i < s.size() && s[i] != '\n') ++i;
      } else if (std::isspace(static_cast<unsigned char>(s[i]))) {
        ++i;
      } else {
        break;
      }
    }
    // At the end of the input the token is empty; atol makes that 0, which the size check rejects.
    size_t start = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(start, i - start);
  };
  const std::string magic = token();
  if (magic != "P4" && magic != "P5" && magic != "P6") return false;
  // Each declarator is a full expression, so the width token is surely read before the height
  // token.
  const long w = std::atol(token().c_str()), h = std::atol(token().c_str());
  const long maxval = magic == "P4" ? 1 : std::atol(token().c_str());
  if (w <= 0 || h <= 0 || maxval <= 0 || maxval > 255) return false;
  ++i;  // the single white space before the samples
  // P4 rows are padded to whole bytes: a width of 10 takes (10 + 7) / 8 = 2 bytes.
  const size_t rowBytes = magic == "P4" ? size_t(w + 7) / 8 : size_t(w) * (magic == "P5" ? 1 : 3);
  if (s.size() < i + rowBytes * size_t(h)) return false;
  out.width = int(w);
  out.height = int(h);
  out.rgb.assign(size_t(w) * size_t(h) * 3, 0);
  // Adding half of maxval rounds to nearest: 1 of 100 gives (255 + 50) / 100 = 3, not 2.
  auto scale = [&](unsigned char v) { return uint8_t((v * 255 + maxval / 2) / maxval); };
  for (long y = 0; y < h; ++y) {
    const unsigned char* row = reinterpret_cast<const unsigned char*>(s.data()) + i + size_t(y) * rowBytes;
    for (long x = 0; x < w; ++x) {
      uint8_t* o = &out.rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
      if (magic == "P4") {
        o[0] = o[1] = o[2] = ((row[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;  // 1 is black
      } else if (magic == "P5") {
        o[0] = o[1] = o[2] = scale(row[x]);
      } else {
        for (int c = 0; c < 3; ++c) o[c] = scale(row[x * 3 + c]);
      }
    }
  }
  return true;
}

std::string MakePpm(const RgbPicture& p) { return MakePnm(p.width, p.height, 3, Samples(p, 3)); }

std::string MakePnm(int width, int height, int channels, const std::string& samples) {
  return std::string(channels == 1 ? "P5\n" : "P6\n") + std::to_string(width) + " " + std::to_string(height) +
         "\n255\n" + samples;
}

// With channels 1 the red sample stands for the grey, so the picture must have equal samples in
// each pixel.
std::string Samples(const RgbPicture& p, int channels) {
  std::string out;
  for (size_t i = 0; i < p.rgb.size(); i += 3)
    out.append(reinterpret_cast<const char*>(&p.rgb[i]), channels == 1 ? 1 : 3);
  return out;
}

std::string SwapRedBlue(std::string px) {
  for (size_t i = 0; i + 2 < px.size(); i += 3) std::swap(px[i], px[i + 2]);
  return px;
}

}  // namespace ts::testing
