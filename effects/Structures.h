// Bit arrays: one bit per item, bit i in bit (i mod 32) of word (i div 32).
#pragma once

#include <cstdint>
#include <vector>

namespace ts {

struct QBitArray {
  int32_t count = 0;            // number of bits
  std::vector<uint32_t> items;  // (count + 31) div 32 words
};

int64_t BitSize(int64_t n);                              // bytes of n bits: ((n + 31) div 32) * 4
void BitAlloc(QBitArray& bits, int32_t n);               // n bits, all clear; n < 0 is (4, 1)
void BitFill(QBitArray& bits, int32_t value);            // every bit set when value is non-zero, else clear
void BitSet(QBitArray& bits, int32_t i, int32_t value);  // i outside 0 .. count - 1 is (4, 1)
int32_t BitGet(const QBitArray& bits, int32_t i);        // 1 or 0; i outside 0 .. count - 1 is (4, 1)
void BitFree(QBitArray& bits);                           // no bits

}  // namespace ts
