// Fast bit reader over the coded slices of one picture held in memory.
// The buffer carries kSlicePad zero bytes behind the data, so a peek never
// leaves it; running past the data reads zeros, which no code accepts for long.
#pragma once
#include <cstdint>
#include <cstring>

namespace ts::video {

constexpr size_t kSlicePad = 64;

// Eight bytes at p as one number, the first byte highest.
inline uint64_t LoadBE64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

struct SliceBits {
  const uint8_t* buf = nullptr;
  uint64_t pos = 0;  // bit position
  uint64_t end = 0;  // bits of data
  bool fault = false;

  // The next 32 bits, most significant first.
  inline uint32_t peek() const {
    uint64_t p = pos < end ? pos : end;
    return uint32_t((LoadBE64(buf + (p >> 3)) << (p & 7)) >> 32);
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

// The reader held in locals for a run of codes (the compiler keeps them in
// registers), written back by its owner: a 64-bit window of the data stays
// in a register, so a peek costs a shift instead of a load. It gives the
// same 32 bits as SliceBits::peek, also past the end.
struct WindowBits {
  const uint8_t* buf = nullptr;
  uint64_t end = 0;
  uint64_t base = 0;  // bit position of the window's first bit, a byte boundary
  uint64_t win = 0;
  uint64_t off = 0;      // reading place - base
  uint64_t lim = 0;      // off beyond it: the window is used up or the place is past the end
  int64_t limFast = -1;  // off beyond it: fewer than kFastBits bits before the end or kWindowBits in the window
  bool fault = false;
  WindowBits() = default;
  // Over `end` bits of `data` (kSlicePad zero bytes behind), from `pos` on.
  WindowBits(const uint8_t* data, uint64_t pos, uint64_t endBits) : buf(data), end(endBits) { load(pos); }
  explicit WindowBits(const SliceBits& b) : buf(b.buf), end(b.end), fault(b.fault) { load(b.pos); }
  inline uint64_t pos() const { return base + off; }
  inline void store(SliceBits& b) const {
    b.pos = pos();
    b.fault = fault;
  }
  // Loads the window at `pos` (at the end once past it); the 32 bits there
  // in the top half.
  inline uint64_t load(uint64_t pos) {
    const uint64_t p = pos < end ? pos : end;
    base = p & ~uint64_t{7};
    win = LoadBE64(buf + (base >> 3));
    off = pos - base;
    const uint64_t room = end - base;
    lim = room < 32 ? room : 32;
    constexpr uint64_t deep = 64 - kWindowBits + kFastBits;
    limFast = int64_t(room < deep ? room : deep) - kFastBits;  // below 0 within kFastBits of the end
    return win << (p - base);
  }
  // The next 32 bits in the top half.
  inline uint64_t peek64() {
    if (__builtin_expect(off > lim, 0)) return load(base + off);
    return win << off;
  }
  inline uint32_t peek() { return uint32_t(peek64() >> 32); }
  // Whether the window's next kFastBits bits all lie before the end (fewer
  // reloads than peek's 32): codes read together from them read as they do
  // one at a time, where each peek past the end sees the bits at the end.
  static constexpr int kFastBits = 11;
  // Bits the window holds from the reading place after fastReady (the
  // longer codes of a first-level prefix are read from them too).
  static constexpr int kWindowBits = 17;
  inline bool fastReady() {
    if (__builtin_expect(int64_t(off) <= limFast, 1)) return true;
    const uint64_t pos = base + off, at = pos & ~uint64_t{7};
    if (__builtin_expect(at + 64 <= end, 1)) {  // far from the end: the limits stay
      win = LoadBE64(buf + (at >> 3));
      base = at;
      off = pos - at;
      return true;
    }
    load(pos);
    return int64_t(off) <= limFast;
  }
  // The next bits in the top (after fastReady).
  inline uint64_t window() const { return win << off; }
  inline uint32_t show(int n) { return peek() >> (32 - n); }
  inline void skip(int n) { off += uint64_t(n); }
  inline uint32_t get(int n) {
    if (n == 0) return 0;
    uint32_t v = show(n);
    off += uint64_t(n);
    return v;
  }
  inline uint32_t get1() { return get(1); }
  inline bool overrun() const { return pos() > end; }
};

}  // namespace ts::video
