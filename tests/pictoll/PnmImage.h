// Small PNM (P5/P6) reader and writer for comparing with the outside tools.
#ifndef TS_TESTS_PNMIMAGE_H
#define TS_TESTS_PNMIMAGE_H

#include <cctype>
#include <cstdint>
#include <string>

namespace ts::testing {

struct Pnm {
  int width = 0, height = 0, channels = 0;  // channels 1 (P5) or 3 (P6, red first)
  std::string data;
};

inline bool ParsePnm(const std::string& s, Pnm& img) {
  if (s.size() < 2 || s[0] != 'P' || (s[1] != '5' && s[1] != '6')) return false;
  img.channels = s[1] == '5' ? 1 : 3;
  size_t pos = 2;
  long values[3];
  for (long& v : values) {
    while (pos < s.size() && (std::isspace(uint8_t(s[pos])) || s[pos] == '#')) {
      if (s[pos] == '#')
        while (pos < s.size() && s[pos] != '\n') ++pos;
      else
        ++pos;
    }
    v = 0;
    if (pos >= s.size() || !std::isdigit(uint8_t(s[pos]))) return false;
    while (pos < s.size() && std::isdigit(uint8_t(s[pos]))) v = v * 10 + (s[pos++] - '0');
  }
  if (values[2] != 255) return false;
  ++pos;  // the one whitespace byte before the samples
  img.width = int(values[0]);
  img.height = int(values[1]);
  const size_t n = size_t(img.width) * size_t(img.height) * size_t(img.channels);
  if (s.size() < pos + n) return false;
  img.data = s.substr(pos, n);
  return true;
}

inline std::string MakePnm(int width, int height, int channels, const std::string& data) {
  return std::string(channels == 1 ? "P5\n" : "P6\n") + std::to_string(width) + " " + std::to_string(height) +
         "\n255\n" + data;
}

// Blue-green-red to red-green-blue and back: the same swap.
inline std::string SwapRedBlue(std::string px) {
  for (size_t i = 0; i + 2 < px.size(); i += 3) std::swap(px[i], px[i + 2]);
  return px;
}

}  // namespace ts::testing

#endif
