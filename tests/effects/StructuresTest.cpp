/*
 * Checks that a bit array packs its bits into 32 bit words, lowest bit first, and that indexes
 * outside the requested count raise an error even where a word still has room.
 */
#include "effects/Structures.h"

#include <gtest/gtest.h>

#include "core/ErrText.h"
#include "tests/common/Caught.h"

namespace ts {
namespace {

using testing::Caught;

TEST(Structures, BitsLandInTheirWordAndStayInside) {
  EXPECT_EQ(BitSize(0), 0);
  EXPECT_EQ(BitSize(1), 4);
  EXPECT_EQ(BitSize(32), 4);
  EXPECT_EQ(BitSize(33), 8);
  QBitArray bits;
  BitAlloc(bits, 70);
  ASSERT_EQ(bits.count, 70);
  // 70 bits round up to three words. Bit 33 is bit 1 of word 1, hence 2; bit 69 is bit 5 of word
  // 2. A nonzero value such as 7 sets just that one bit.
  ASSERT_EQ(bits.items.size(), 3u);
  BitFill(bits, 0);
  BitSet(bits, 0, 1);
  BitSet(bits, 33, 7);
  BitSet(bits, 69, 1);
  EXPECT_EQ(bits.items[0], 1u);
  EXPECT_EQ(bits.items[1], 2u);
  EXPECT_EQ(bits.items[2], 1u << 5);
  BitSet(bits, 33, 0);
  EXPECT_EQ(BitGet(bits, 33), 0);
  EXPECT_EQ(BitGet(bits, 69), 1);
  BitFill(bits, 1);
  for (int32_t i = 0; i < 70; ++i) EXPECT_EQ(BitGet(bits, i), 1) << i;

  // the words hold 96 bits, but only 70 belong to the array
  const std::pair<int32_t, int32_t> outOfRange{kErrGeneral, kGenOutOfRange};
  for (int32_t i : {-1, 70, 95, 96, INT32_MAX}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Caught([&] { BitSet(bits, i, 1); }), outOfRange);
    EXPECT_EQ(Caught([&] { BitGet(bits, i); }), outOfRange);
  }
  EXPECT_EQ(Caught([&] { BitAlloc(bits, -1); }), outOfRange);
  EXPECT_EQ(bits.count, 70) << "a refused size leaves the array";
  BitFree(bits);
  EXPECT_EQ(bits.count, 0);
  EXPECT_EQ(Caught([&] { BitGet(bits, 0); }), outOfRange);
}

}  // namespace
}  // namespace ts
