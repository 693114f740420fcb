// Test signals as interleaved signed 16-bit little-endian PCM.
#ifndef TS_TESTS_PCMSIGNAL_H
#define TS_TESTS_PCMSIGNAL_H

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace ts::testing {

// Channel c is a sine of frequency 330 * (c + 1) Hz at amplitude 0.5 / (c + 1).
inline std::string Sines(int frames, int channels, int rate) {
  std::string pcm;
  pcm.reserve(size_t(frames) * channels * 2);
  for (int f = 0; f < frames; ++f)
    for (int c = 0; c < channels; ++c) {
      const double v = 0.5 / (c + 1) * std::sin(2 * M_PI * 330.0 * (c + 1) * f / rate);
      const auto s = uint16_t(int16_t(std::lround(v * 32767)));
      pcm.push_back(char(s & 0xFF));
      pcm.push_back(char(s >> 8));
    }
  return pcm;
}

inline int16_t Sample(const std::string& pcm, size_t index) {
  return int16_t(uint16_t(uint8_t(pcm[2 * index]) | uint8_t(pcm[2 * index + 1]) << 8));
}

// Correlation of one channel of two interleaved signals of the same length.
inline double Correlation(const std::string& a, const std::string& b, int channels, int channel) {
  double ab = 0, aa = 0, bb = 0;
  const size_t n = std::min(a.size(), b.size()) / 2;
  for (size_t i = size_t(channel); i < n; i += size_t(channels)) {
    const double x = Sample(a, i), y = Sample(b, i);
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

}  // namespace ts::testing

#endif
