// HAV, the program's own movie format, and its two lossless picture codecs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ts {

// ---- picture codecs -------------------------------------------------------
//
// A stripe is `rows` rows of width x bpp bytes (bpp 1..3), N bytes in all.
// Both codecs share one MSB-first bit stream; FAST is a greedy coder, BEST
// weighs every token by the bits it saves and adds a two-dimensional
// dictionary and a history of repeated phrases.

// Header codec values.
constexpr int HAV_CODEC_BEST = 0;
constexpr int HAV_CODEC_FAST = 1;
constexpr int HAV_CODEC_BESTP = 2;

// Bytes a coder's output buffer must hold for a stripe of n bytes: tiny
// stripes can code larger than raw.
constexpr size_t HVCodedBound(size_t n) { return n + 16; }

// The coders return the compressed byte count, or 0 when the stripe does not
// code below 95 % of its size and should be stored raw. `prev` (the pixels
// given for the previous frame, or null) is used only with `delta` set.
// `outSize` must be at least HVCodedBound(N); the BEST coder raises
// std::bad_alloc when its tables cannot be allocated.
size_t HVDCFast(const uint8_t* src, uint8_t* out, size_t outSize, const uint8_t* prev,
                int width, int rows, int bpp, bool delta);
size_t HVDCBest(const uint8_t* src, uint8_t* out, size_t outSize, const uint8_t* prev,
                int width, int rows, int bpp, bool delta);

// The decoders write into `dst`, which holds the previous frame's pixels on
// entry (skipped bytes keep them). They check every token against the
// stripe and the data and return false for a damaged stream; `dst` may then
// be partly written.
bool HVDecodeBest(const uint8_t* data, size_t dataSize, uint8_t* dst, int width, int rows,
                  int bpp);
bool HVDecodeFast(const uint8_t* data, size_t dataSize, uint8_t* dst, int width, int rows,
                  int bpp);

// Byte-wise differences between neighbouring 3-byte pixels (and back), the
// chain starting from (0, 0, 0) and running across row ends.
void HVPredict(size_t pixels, const uint8_t* src, uint8_t* dst);
void HVUnpredict(size_t pixels, uint8_t* dst, const uint8_t* src);

// The MSB-first bit writer both coders use: 32 bits collected and stored as
// 4 bytes, most significant first.
struct HVBitWriter {
    uint8_t* start = nullptr;
    uint8_t* out = nullptr;
    uint8_t* end = nullptr;
    uint64_t acc = 0;
    int bits = 0;           // pending bits in acc, below 32 between calls
    bool overflow = false;  // the buffer was too small (never with HVCodedBound)

    void Begin(uint8_t* buf, size_t size) {
        start = out = buf;
        end = buf + size;
        acc = 0;
        bits = 0;
        overflow = false;
    }
    // Writes the low n bits of v (n <= 24).
    void Put(uint32_t v, int n) {
        acc = (acc << n) | v;
        bits += n;
        if (bits >= 32) {
            bits -= 32;
            uint32_t w = uint32_t(acc >> bits);
            if (end - out >= 4) {
                out[0] = uint8_t(w >> 24);
                out[1] = uint8_t(w >> 16);
                out[2] = uint8_t(w >> 8);
                out[3] = uint8_t(w);
                out += 4;
            } else {
                overflow = true;
            }
            acc &= (uint64_t(1) << bits) - 1;
        }
    }
    // Bytes stored so far (whole 4-byte groups).
    size_t Stored() const { return size_t(out - start); }
    // Pads to a byte boundary; returns the bytes that hold code bits.
    size_t Finish();
};

// Writes the count code of c (2..767); nothing for any other count.
void HVRunCode(HVBitWriter& bw, int c);
// Length of the count code of c in bits; 0 for c = 1.
int HVRunCodeBits(int c);

}  // namespace ts
