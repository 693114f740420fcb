/*
 * Checks the byte writer and reader against each other and against literal byte values, so that an
 * error made alike in both still shows. Further tests cover reads past the end, fixed-size strings
 * with a length byte, UTF-8 checks, the raw load and store helpers, and patching bytes already
 * written.
 */
#include <array>
#include <cstring>

#include "base/ByteIO.h"

#include <gtest/gtest.h>

namespace ts {
namespace {

TEST(ByteIO, LittleEndianRoundTrip) {
  ByteWriter w;
  w.U8(0xAB);
  w.U16(0x1234);
  w.U32(0xDEADBEEF);
  w.I16(-2);
  w.I32(-100000);
  // This value needs more than 32 bits, so losing the upper half would show.
  w.I64(-(int64_t(1) << 40));
  w.F32(1.5f);
  w.F64(-2.25);
  w.Bytes("xyz", 3);
  const std::vector<uint8_t>& d = w.Data();
  ASSERT_EQ(d.size(), 1u + 2 + 4 + 2 + 4 + 8 + 4 + 8 + 3);
  EXPECT_EQ(d[1], 0x34);
  EXPECT_EQ(d[2], 0x12);
  EXPECT_EQ(d[3], 0xEF);
  ByteReader r(d);
  EXPECT_EQ(r.U8(), 0xAB);
  EXPECT_EQ(r.U16(), 0x1234);
  EXPECT_EQ(r.U32(), 0xDEADBEEFu);
  EXPECT_EQ(r.I16(), -2);
  EXPECT_EQ(r.I32(), -100000);
  EXPECT_EQ(r.I64(), -(int64_t(1) << 40));
  EXPECT_EQ(r.F32(), 1.5f);
  EXPECT_EQ(r.F64(), -2.25);
  char b[3];
  EXPECT_TRUE(r.Bytes(b, 3));
  EXPECT_EQ(std::string(b, 3), "xyz");
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.Remaining(), 0u);
}

TEST(ByteIO, ShortReadsFailStickily) {
  const uint8_t data[] = {1, 2, 3};
  ByteReader r(data, sizeof data);
  EXPECT_EQ(r.U16(), 0x0201);
  EXPECT_EQ(r.U32(), 0u);  // only one byte left
  EXPECT_TRUE(r.Failed());
  EXPECT_EQ(r.U8(), 0);  // sticky even though a byte remains
  // The failed reads consumed nothing: the position is still just after the U16.
  EXPECT_EQ(r.Pos(), 2u);
  // Failure sticks to a reader, so each remaining case gets a fresh one. Seeking to 3, the end, is
  // allowed; 4 is not.
  ByteReader s(data, sizeof data);
  EXPECT_FALSE(s.Seek(4));
  ByteReader t(data, sizeof data);
  EXPECT_TRUE(t.Seek(3));
  EXPECT_FALSE(t.Skip(1));
  ByteReader u(data, sizeof data);
  // A huge count must not wrap around when checked against the bytes left.
  EXPECT_TRUE(u.View(SIZE_MAX).empty());
  EXPECT_TRUE(u.Failed());
}

TEST(ByteIO, ShortStrings) {
  ByteWriter w;
  EXPECT_TRUE(w.ShortString("abc", 5));
  // The field always takes capacity + 1 bytes: the length, the text, then zeros, here 1 + 3 + 2.
  EXPECT_EQ(w.Data(), (std::vector<uint8_t>{3, 'a', 'b', 'c', 0, 0}));
  ByteWriter cut;
  // "aé€" = 1 + 2 + 3 bytes; capacity 4 keeps "aé"
  EXPECT_TRUE(cut.ShortString("a\xC3\xA9\xE2\x82\xAC", 4));
  EXPECT_EQ(cut.Data(), (std::vector<uint8_t>{3, 'a', 0xC3, 0xA9, 0}));
  ByteWriter refuse;
  EXPECT_FALSE(refuse.ShortString("toolong", 3, ShortFit::Refuse));
  // Even a refused string writes its whole field as zeros, so later fields keep their offsets.
  EXPECT_EQ(refuse.Data(), (std::vector<uint8_t>{0, 0, 0, 0}));

  // length byte larger than the capacity is cut to it; cp1252 bytes decoded
  const uint8_t stored[] = {9, 'C', 'a', 'f', 0xE9, 0x80, 7};
  ByteReader r(stored, sizeof stored);
  EXPECT_EQ(r.ShortString(5), "Caf\xC3\xA9\xE2\x82\xAC");
  EXPECT_TRUE(r.Ok());
  // The length 9 was cut to 5, and the field took 1 + 5 bytes, leaving the reader on the 7.
  EXPECT_EQ(r.U8(), 7);
  ByteReader shortr(stored, 3);
  EXPECT_EQ(shortr.ShortString(5), "");
  EXPECT_TRUE(shortr.Failed());
}

TEST(ByteIO, Utf8Checks) {
  EXPECT_TRUE(IsValidUtf8("plain"));
  EXPECT_TRUE(IsValidUtf8("\xF0\x9F\x98\x80"));
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));      // overlong
  EXPECT_FALSE(IsValidUtf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(IsValidUtf8("\xE2\x82"));      // truncated
  EXPECT_EQ(DecodeStoredText("\x81\x9F"), "\xC2\x81\xC5\xB8");
  // A character is never split: this one needs four bytes, so a limit of 3 keeps none.
  EXPECT_EQ(Utf8CutLength("\xF0\x9F\x98\x80", 3), 0u);
}

// The pixel-loop helpers: low byte first, at any alignment, and the reader and
// writer agree with them.
TEST(ByteIO, LoadStoreHelpers) {
  const uint8_t bytes[] = {0x00, 0x81, 0x92, 0xA3, 0xB4, 0xC5};
  const uint8_t* p = bytes + 1;  // odd address
  EXPECT_EQ(LoadLE16(p), 0x9281u);
  EXPECT_EQ(LoadLE24(p), 0xA39281u);
  EXPECT_EQ(LoadLE32(p), 0xB4A39281u);
  ByteReader r(p, 4);
  EXPECT_EQ(r.U32(), LoadLE32(p));
  uint8_t out[6] = {};
  StoreLE16(out + 1, 0x9281);
  EXPECT_EQ(LoadLE16(out + 1), 0x9281u);
  StoreLE24(out + 1, 0xFFA39281);  // the top byte is not written
  EXPECT_EQ(out[4], 0);
  StoreLE32(out + 1, 0xB4A39281);
  EXPECT_EQ(std::memcmp(out + 1, p, 4), 0);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[5], 0);
  // Evaluated at compile time, so LoadLE16 has to stay constexpr.
  static_assert(LoadLE16(std::array<uint8_t, 2>{0x34, 0x12}.data()) == 0x1234);
}

TEST(ByteIO, Patch) {
  std::vector<uint8_t> out;
  ByteWriter w(out);
  w.U32(0);
  w.U8(1);
  EXPECT_TRUE(w.PatchU32(0, 0x01020304));
  // Four bytes from offset 2 would end at 6, past the 5 written, so nothing is changed.
  EXPECT_FALSE(w.PatchU32(2, 1));
  EXPECT_EQ(out, (std::vector<uint8_t>{4, 3, 2, 1, 1}));
}

}  // namespace
}  // namespace ts
