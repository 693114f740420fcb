// The picture record: allocation limits, copying, exchange, the stored form.
#include <cstring>

#include "base/ByteIO.h"
#include "core/ErrText.h"
#include "tests/core/ImgTestUtil.h"

namespace ts::testing {
namespace {

class ImgRecord : public ImgTest {};

TEST_F(ImgRecord, AllocationSetsShapeAndRegistersUnderItsName) {
  Qimg img;
  EXPECT_EQ(_imgalloc_(img, 7, 3, 15, 10, "Test.Alloc.img"), 0);
  EXPECT_TRUE(ImgIsAlloc(img));
  EXPECT_EQ(img.size, 7 * 3 * 2);
  EXPECT_EQ(img.bytesPP, 2);
  EXPECT_EQ(img.bitsPP, 15);
  EXPECT_EQ(MemHandleInfo(0).rfind("C:(ImgAlloc):Test.Alloc.img:", 0), 0u) << MemHandleInfo(0);
  // a second allocation resizes the block in its entry
  EXPECT_EQ(_imgalloc_(img, 10, 10, 32, 11, "Test.Alloc.img"), 0);
  EXPECT_EQ(MemHandleCount(), 1);
  EXPECT_EQ(img.size, 400);
  ImgFree(img);
  EXPECT_FALSE(ImgIsAlloc(img));
  EXPECT_EQ(img.data, nullptr);
  EXPECT_EQ(img.width, 0);
  ImgFree(img);  // freeing an empty record is harmless
}

TEST_F(ImgRecord, SizesThatWouldWrapOrExceedTheLimitAreRefused) {
  struct Case {
    int32_t w, h, bits;
  } cases[] = {
      {65536, 65536, 32},  // 2^34 bytes: wraps to 0 in 32 bits
      {0x7FFFFFFF, 0x7FFFFFFF, 24},
      {46341, 46341, 8},  // just above 2^31 pixels
      {32769, 32768, 8},  // just above the 1 GiB limit
      {-1, 10, 24},
      {10, -5, 8},
      {0, 10, 24},  // empty blocks are no request either
  };
  for (const Case& c : cases) {
    Qimg img;
    auto err = Caught([&] { _imgalloc_(img, c.w, c.h, c.bits, __LINE__, "Test.Huge.img"); });
    EXPECT_EQ(err, std::make_pair(kErrMemory, kMemInvalidRequest)) << c.w << "x" << c.h;
    EXPECT_EQ(img.data, nullptr);
    EXPECT_EQ(MemHandleCount(), 0);
  }
  // a failed request leaves an allocated record as it was
  Qimg img;
  ASSERT_EQ(_imgalloc_(img, 4, 4, 24, __LINE__, "Test.Keep.img"), 0);
  auto err = Caught([&] { _imgalloc_(img, 65536, 65536, 32, __LINE__, "Test.Keep.img"); });
  EXPECT_EQ(err.first, 5);
  EXPECT_TRUE(ImgIsAlloc(img));
  EXPECT_EQ(img.width, 4);
  EXPECT_EQ(img.size, 48);
  ImgFree(img);
}

TEST_F(ImgRecord, CopyAndExchangeKeepPixelsPaletteAndRegistrations) {
  Qimg a, b, c;
  MakeImg(a, 5, 2, 8, [](int x, int y, uint8_t* p) { *p = uint8_t(x + 10 * y); });
  for (int i = 0; i < 768; ++i) a.palette[i] = uint8_t(i * 7);
  ImgCopy(a, b);
  ASSERT_TRUE(ImgIsAlloc(b));
  EXPECT_EQ(b.width, 5);
  EXPECT_EQ(b.bitsPP, 8);
  EXPECT_EQ(std::memcmp(a.data, b.data, 10), 0);
  EXPECT_EQ(std::memcmp(a.palette, b.palette, 768), 0);
  ImgCopy(b, b);  // same record: nothing happens
  EXPECT_EQ(b.data[7], a.data[7]);

  MakeImg(c, 3, 3, 24, [](int, int, uint8_t* p) { p[0] = 1, p[1] = 2, p[2] = 3; });
  uint8_t* pa = a.data;
  uint8_t* pc = c.data;
  ImgXchg(a, c);
  EXPECT_EQ(a.data, pc);
  EXPECT_EQ(c.data, pa);
  EXPECT_EQ(a.width, 3);
  EXPECT_EQ(c.width, 5);
  // each registration now names the record that holds the block
  EXPECT_TRUE(ImgIsAlloc(a));
  EXPECT_TRUE(ImgIsAlloc(c));
  ImgFree(a);
  ImgFree(b);
  ImgFree(c);
}

TEST_F(ImgRecord, CopyOfARecordThatDoesNotHoldItsPixelsIsAnError) {
  Qimg lie;  // claims pixels it does not have
  lie.width = 100, lie.height = 100, lie.bitsPP = 24, lie.bytesPP = 3;
  Qimg dest;
  EXPECT_EQ(Caught([&] { ImgCopy(lie, dest); }), std::make_pair(kErrImage, kImgInvalid));
  EXPECT_EQ(Caught([&] { ImgConvBpp(lie, dest, 16); }), std::make_pair(kErrImage, kImgInvalid));
  EXPECT_FALSE(ImgIsAlloc(dest));
}

TEST_F(ImgRecord, StoredFormIs796BytesWithZeroPointer) {
  Qimg img;
  MakeImg(img, 3, 2, 16, [](int, int, uint8_t* p) { p[0] = p[1] = 0xAB; });
  for (int i = 0; i < 768; ++i) img.palette[i] = uint8_t(255 - i % 256);
  std::vector<uint8_t> out;
  ByteWriter w(out);
  QimgStore(w, img);
  ASSERT_EQ(out.size(), size_t(QIMG_STORED_BYTES));
  ByteReader r(out.data(), out.size());
  struct Field {
    size_t at;
    uint32_t value;
  } fields[] = {{0, 0}, {4, 12}, {8, 3}, {12, 2}, {16, 2}, {20, 16}, {792, 0}};
  for (const Field& f : fields) {
    r.Seek(f.at);
    EXPECT_EQ(r.U32(), f.value) << "offset " << f.at;
  }
  EXPECT_EQ(out[24], 255);
  EXPECT_EQ(out[24 + 767], uint8_t(255 - 767 % 256));

  // a stored pointer is ignored: the loaded record owns nothing
  out[0] = 0x78, out[1] = 0x56, out[2] = 0x34, out[3] = 0x12;
  Qimg back;
  ByteReader rd(out.data(), out.size());
  ASSERT_TRUE(QimgLoad(rd, back));
  EXPECT_EQ(back.data, nullptr);
  EXPECT_EQ(back.width, 3);
  EXPECT_EQ(back.bitsPP, 16);
  EXPECT_EQ(std::memcmp(back.palette, img.palette, 768), 0);
  EXPECT_FALSE(ImgIsAlloc(back));
  // a truncated record is refused and changes nothing
  Qimg untouched;
  untouched.width = 99;
  ByteReader shortRd(out.data(), 795);
  EXPECT_FALSE(QimgLoad(shortRd, untouched));
  EXPECT_EQ(untouched.width, 99);
  ImgFree(img);
}

TEST_F(ImgRecord, UnknownDepthsGiveBlackNotGarbage) {
  // an unknown depth has no rule: the result is defined (black), not garbage
  Qimg odd, out;
  ASSERT_EQ(_imgalloc_(odd, 4, 1, 12, __LINE__, "Test.Odd.img"), 0);
  std::memset(odd.data, 0x5A, size_t(odd.size));
  ASSERT_EQ(_imgalloc_(out, 4, 1, 24, __LINE__, "Test.Out.img"), 0);
  std::memset(out.data, 0x77, size_t(out.size));
  EXPECT_EQ(Caught([&] { ImgConvBpp(odd, out, 24); }), NoError());
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out.data[i], 0) << i;
  EXPECT_EQ(Caught([&] { ImgConvBpp(out, out, 12); }), NoError());
  EXPECT_EQ(out.bitsPP, 12);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out.data[i], 0) << i;
  ImgFree(odd);
  ImgFree(out);
}

}  // namespace
}  // namespace ts::testing
