// The start-code scan of a picture's slices against a byte-by-byte search.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "video/VideoPicture.h"

using namespace ts::video;

namespace {

size_t Naive(const std::vector<uint8_t>& d, size_t from) {
  for (size_t i = from; i + 4 <= d.size(); ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) return i;
  return d.size();
}

}  // namespace

// One prefix at every place of buffers of many lengths (the vector steps,
// their rests and the byte tail), the last places among them, where the
// code byte behind it is missing, and from every starting place.
TEST(VideoStartCodeScan, FindsAPrefixAtEveryPlace) {
  for (size_t n : {size_t(0), size_t(3), size_t(4), size_t(5), size_t(31), size_t(35), size_t(36), size_t(67),
                   size_t(68), size_t(100), size_t(131), size_t(200)})
    for (uint8_t background : {uint8_t(0xFF), uint8_t(0x01)})
      for (size_t at = 0; at + 3 <= n; ++at) {
        std::vector<uint8_t> d(n, background);
        d[at] = d[at + 1] = 0;
        d[at + 2] = 1;
        for (size_t from = 0; from <= n; ++from)
          ASSERT_EQ(FindStartCode(d.data(), from, n), Naive(d, from))
              << "n " << n << " at " << at << " from " << from << " background " << int(background);
      }
}

// Runs of zeros before the one, ones after zeros, prefixes sharing bytes and
// noise of mostly zeros and ones, from every starting place.
TEST(VideoStartCodeScan, MatchesTheByteSearchOnDenseZeros) {
  std::mt19937 rng(3);
  const uint8_t kinds[] = {0, 0, 0, 1, 1, 2, 0xB3};
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> d(size_t(rng() % 260));
    for (auto& v : d) v = kinds[rng() % 7];
    for (size_t from = 0; from <= d.size(); ++from)
      ASSERT_EQ(FindStartCode(d.data(), from, d.size()), Naive(d, from)) << "round " << round << " from " << from;
  }
  struct Case {
    std::vector<uint8_t> bytes;
    size_t want;
  } cases[] = {
      {{0, 0, 0, 0, 1, 0xB5}, 2}, {{0, 0, 0, 1, 7}, 1},          {{0, 0, 1}, 3},
      {{0, 1, 0, 0, 1, 0}, 2},    {{1, 0, 0, 1, 0, 0, 1, 5}, 1}, {{0, 0, 2, 0, 0, 1}, 6},
      {{0, 0, 1, 0, 0, 1, 0}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FindStartCode(c.bytes.data(), 0, c.bytes.size()), c.want);
}
