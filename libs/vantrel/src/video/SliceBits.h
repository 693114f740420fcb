// Fast bit reader over the coded slices of one picture held in memory.
// The buffer carries kSlicePad zero bytes behind the data, so a peek never
// leaves it; running past the data reads zeros, which no code accepts for long.
#pragma once
#include <cstdint>
#include <cstring>

namespace ts::video {

constexpr size_t kSlicePad = 64;

struct SliceBits {
  const uint8_t* buf = nullptr;
  uint64_t pos = 0;  // bit position
  uint64_t end = 0;  // bits of data
  bool fault = false;

  // The next 32 bits, most significant first.
  inline uint32_t peek() const {
    uint64_t p = pos < end ? pos : end;
    uint64_t v;
    std::memcpy(&v, buf + (p >> 3), 8);
    v = __builtin_bswap64(v);
    return uint32_t((v << (p & 7)) >> 32);
  }
  inline uint32_t show(int n) const { return peek() >> (32 - n); }
  inline void skip(int n) { pos += uint64_t(n); }
  inline uint32_t get(int n) {
    if (n == 0) return 0;
    uint32_t v = show(n);
    pos += uint64_t(n);
    return v;
  }
  inline uint32_t get1() { return get(1); }
  inline bool overrun() const { return pos > end; }
};

}  // namespace ts::video
