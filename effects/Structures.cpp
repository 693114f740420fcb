/*
 * Packs bits into 32-bit words. Allocation sets count, and BitSet and BitGet check each index
 * against it, so a bad one records an error and changes nothing or reads as 0.
 */
#include "effects/Structures.h"

#include <algorithm>

#include "core/ErrMon.h"
#include "core/ErrText.h"

namespace ts {

namespace {

// An index past the array would write outside the words.
bool CheckIndex(const QBitArray& bits, int32_t i) {
  if (i >= 0 && i < bits.count && size_t(i / 32) < bits.items.size()) return true;
  ErrSet(kErrGeneral, kGenOutOfRange, __LINE__);
  return false;
}

}  // namespace

// Rounds up to whole words: 33 bits give 64 / 32 * 4 = 8 bytes.
int64_t BitSize(int64_t n) { return n <= 0 ? 0 : (n + 31) / 32 * 4; }

void BitAlloc(QBitArray& bits, int32_t n) {
  if (n < 0) {
    ErrSet(kErrGeneral, kGenOutOfRange, __LINE__);
    return;
  }
  bits.items.assign(size_t(BitSize(n) / 4), 0);
  bits.count = n;
}

void BitFill(QBitArray& bits, int32_t value) {
  // Whole words are filled, so spare bits past count in the last word are set too.
  std::fill(bits.items.begin(), bits.items.end(), value != 0 ? 0xFFFFFFFFu : 0u);
}

void BitSet(QBitArray& bits, int32_t i, int32_t value) {
  if (!CheckIndex(bits, i)) return;
  const uint32_t mask = 1u << (i % 32);
  if (value != 0)
    bits.items[size_t(i / 32)] |= mask;
  else
    bits.items[size_t(i / 32)] &= ~mask;
}

int32_t BitGet(const QBitArray& bits, int32_t i) {
  if (!CheckIndex(bits, i)) return 0;
  return (bits.items[size_t(i / 32)] >> (i % 32)) & 1u;
}

void BitFree(QBitArray& bits) {
  bits.items.clear();
  bits.items.shrink_to_fit();
  bits.count = 0;
}

}  // namespace ts
