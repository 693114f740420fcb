// Image-function descriptors and working contexts; save preparation and the
// depth table; the count and rate helpers.
#include <cstring>

#include "core/ErrText.h"
#include "core/FFBasic.h"
#include "tests/core/ImgTestUtil.h"

namespace ts::testing {
namespace {

class ImgFunc : public ImgTest {};

// Each row gives the working depth for sources of 8, 15, 16, 24 and 32 bits, then the flags and
// the parameter ranges. Ids 0 and 45 expect the same plain row: 24 bits throughout, in place, no
// parameters.
TEST_F(ImgFunc, DescriptorRows) {
  struct Row {
    int32_t id;
    int32_t d8, d15, d16, d24, d32;
    bool inPlace, pal, toDepth, join;
    int32_t params;
    double mn, mx, df;
  } rows[] = {
      {0, 24, 24, 24, 24, 24, true, false, false, false, 0, 0, 0, 0},
      {45, 24, 24, 24, 24, 24, true, false, false, false, 0, 0, 0, 0},
      {1, 8, 24, 24, 24, 32, true, true, false, false, 3, -100, 100, 0},
      {2, 24, 24, 24, 24, 24, false, false, false, false, 0, 0, 0, 0},
      {4, 8, 24, 24, 24, 24, false, false, false, false, 1, 1, 10, 1},
      {13, 8, 15, 16, 24, 32, true, false, false, false, 0, 0, 0, 0},
      {14, 8, 24, 24, 24, 24, true, true, false, false, 3, 0.01, 5, 1},
      {19, 8, 24, 16, 24, 24, true, true, false, false, 0, 0, 0, 0},
      {24, 24, 24, 24, 24, 24, true, false, false, false, 2, 2, 64, 2},
      {29, 8, 24, 24, 24, 24, true, true, false, false, 3, 1, 255, 128},
      {30, 8, 15, 16, 24, 32, true, true, false, false, 0, 0, 0, 0},
      {33, 24, 24, 24, 24, 32, false, false, false, true, 1, 1, 100, 50},
      {34, 24, 24, 24, 24, 32, true, false, true, false, 0, 0, 0, 0},
      {38, 8, 15, 16, 24, 32, false, false, true, false, 0, 0, 0, 0},
      {39, 8, 24, 24, 24, 24, false, false, false, false, 0, 0, 0, 0},
      {40, 24, 24, 24, 24, 24, false, false, false, false, 0, 0, 0, 0},
      {41, 8, 24, 24, 24, 24, true, false, false, false, 0, 0, 0, 0},
      {43, 8, 15, 16, 24, 32, false, false, false, true, 0, 0, 0, 0},
      {44, 8, 24, 24, 24, 24, true, true, false, false, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    QImgInfo info;
    ImgInfo(info, r.id);
    EXPECT_EQ(info.id, r.id);
    // The sixth depth, for sources of any other depth, has no column because it is 24 in all rows.
    EXPECT_EQ(
        std::vector<int32_t>({info.depth8, info.depth15, info.depth16, info.depth24, info.depth32, info.depthOther}),
        std::vector<int32_t>({r.d8, r.d15, r.d16, r.d24, r.d32, 24}));
    EXPECT_EQ(info.inPlace, r.inPlace);
    EXPECT_EQ(info.palMode, r.pal);
    EXPECT_EQ(info.destToDepth, r.toDepth);
    EXPECT_EQ(info.destJoinDepth, r.join);
    EXPECT_EQ(info.paramCount, r.params);
    EXPECT_EQ(info.hasParams, r.params > 0);
    // One range serves all parameters of a function, so id 1 expects -100 to 100 with default 0
    // three times. With no parameters the loop does not run, and the zeros in the row are not
    // compared.
    for (int i = 0; i < r.params; ++i) {
      EXPECT_DOUBLE_EQ(info.params[i].minimum, r.mn);
      EXPECT_DOUBLE_EQ(info.params[i].maximum, r.mx);
      EXPECT_DOUBLE_EQ(info.params[i].deflt, r.df);
    }
  }
}

// ImgInitEx chooses source, destination and temporary, the test fills destData in place of a real
// image function, and ImgDone delivers the result and releases the temporary. The blocks share
// picture a, which the in-place block turns from 16 into 24 bits, so their order matters.
TEST_F(ImgFunc, ContextRules) {
  QImgInfo blur, grey, join;
  ImgInfo(blur, 2);
  ImgInfo(grey, 15);
  ImgInfo(join, 33);
  Qimg a;
  MakeImg(a, 3, 2, 16, [](int x, int, uint8_t* p) { p[0] = uint8_t(x), p[1] = 0; });
  {
    // no destination for a function that cannot work in place
    QImgFunc ctx;
    EXPECT_EQ(Caught([&] { ImgInitEx(blur, ctx, &a, nullptr, 3, 2); }), std::make_pair(kErrImage, kImgFuncInit));
    // no source: a cleared context
    EXPECT_EQ(Caught([&] { ImgInitEx(grey, ctx, nullptr, nullptr, 3, 2); }), NoError());
    // Without a source the call succeeds but leaves nothing to process, so a caller has to look at
    // src or srcCount before it reads pixels.
    EXPECT_EQ(ctx.src, nullptr);
    EXPECT_EQ(ctx.srcCount, 0);
  }
  {
    // the same record for a function that cannot work in place: result through the temporary
    QImgFunc ctx;
    // The 16-bit source has to be converted for a function that works at 24 bits. The converted
    // copy sits in the temporary, which frees picture a to take the result directly.
    ImgInitEx(blur, ctx, &a, &a, 3, 2);
    EXPECT_TRUE(ctx.tempUsed);
    EXPECT_EQ(ctx.src, &ctx.temp);  // converted to 24 bits
    EXPECT_EQ(ctx.dest, &a);
    // The count is in pixels, 3 x 2 = 6, while a row is 3 pixels of 3 bytes = 9 bytes, with no
    // padding.
    EXPECT_EQ(ctx.srcCount, 6);
    EXPECT_EQ(ctx.destRowBytes, 9);
    std::memset(ctx.destData, 0x42, size_t(ctx.destBytes));
    ImgDone(ctx);
    EXPECT_EQ(a.bitsPP, 24);  // the result keeps the working depth
    // Byte 17 is the last of 2 rows of 9 bytes, so the fill reached the end of the picture.
    EXPECT_EQ(a.data[17], 0x42);
    EXPECT_FALSE(ImgIsAlloc(ctx.temp));
  }
  {
    Qimg b;
    MakeImg(b, 2, 2, 24, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 5; });
    QImgFunc ctx;
    // This picture already has the working depth, so no converted copy is needed and the temporary
    // takes the result instead. Writing straight into b would change pixels that the function
    // still has to read.
    ImgInitEx(blur, ctx, &b, &b, 2, 2);
    EXPECT_TRUE(ctx.resultInTemp);
    EXPECT_EQ(ctx.src, &b);
    EXPECT_EQ(ctx.dest, &ctx.temp);
    EXPECT_EQ(ctx.srcData[0], 5);
    std::memset(ctx.destData, 7, size_t(ctx.destBytes));
    ImgDone(ctx);
    // ImgDone has brought the result from the temporary back into b; byte 11 is the last of 2 x 2
    // x 3.
    EXPECT_EQ(b.data[11], 7);
    // Pictures a and b are the ones still alive here, so a temporary left behind would raise the
    // count.
    EXPECT_EQ(MemHandleCount(), 2);
    ImgFree(b);
  }
  {
    // palette mode: 256 entries of 3 bytes, the indexes stay
    Qimg p8, out;
    MakeImg(p8, 2, 1, 8, [](int x, int, uint8_t* p) { *p = uint8_t(x + 10); });
    QImgFunc ctx;
    // An 8-bit picture can be processed through its colours alone: source and destination data
    // point at the palettes, and the count is 256 entries whatever the picture size.
    ImgInitEx(grey, ctx, &p8, &out, 2, 1);
    EXPECT_TRUE(ctx.palActive);
    EXPECT_EQ(ctx.srcCount, 256);
    EXPECT_EQ(ctx.bytesPP, 3);
    EXPECT_EQ(ctx.srcData, p8.palette);
    EXPECT_EQ(ctx.destData, out.palette);
    // 256 entries of 3 bytes make 768 bytes.
    std::memset(ctx.destData, 9, 768);
    ImgDone(ctx);
    // The pixel at x = 1 keeps its index 1 + 10 = 11, while the colours behind the indexes have
    // changed.
    EXPECT_EQ(out.data[1], 11);
    EXPECT_EQ(out.palette[100], 9);
    ImgFree(p8);
    ImgFree(out);
  }
  {
    // the destination joins the depth: 16-bit history rises to a 32-bit source ...
    Qimg src32, hist;
    MakeImg(src32, 1, 1, 32, [](int, int, uint8_t* p) { std::memset(p, 0, 4); });
    // The low five bits are full: 31 in 16-bit form becomes 31 x 8 = 248 in the 8-bit channel.
    MakeImg(hist, 1, 1, 16, [](int, int, uint8_t* p) { p[0] = 0x1F, p[1] = 0; });
    QImgFunc ctx;
    ImgInitEx(join, ctx, &src32, &hist, 1, 1);
    // The destination is converted during ImgInitEx, before any result is written, because a
    // joining function also reads its old content.
    EXPECT_EQ(hist.bitsPP, 32);
    EXPECT_EQ(hist.data[0], 248);  // converted, not cleared
    ImgDone(ctx);
    // ... and a 24-bit source works at the 32 bits of its history
    Qimg src24;
    MakeImg(src24, 1, 1, 24, [](int, int, uint8_t* p) { std::memset(p, 1, 3); });
    QImgFunc ctx2;
    // This relies on the block above having left hist at 32 bits. Now the source is the one that
    // is raised.
    ImgInitEx(join, ctx2, &src24, &hist, 1, 1);
    EXPECT_EQ(ctx2.src->bitsPP, 32);
    EXPECT_EQ(hist.bitsPP, 32);
    ImgDone(ctx2);
    ImgFree(src32);
    ImgFree(src24);
    ImgFree(hist);
  }
  {
    // a source that does not hold its pixels is refused before anything is read
    Qimg lie;
    // The fields claim 50 x 50 pixels of 3 bytes, 7500 bytes, but no pixel block was allocated.
    lie.width = lie.height = 50, lie.bitsPP = 24, lie.bytesPP = 3;
    Qimg out;
    EXPECT_EQ(Caught([&] { ImgResize(lie, out, 10, 10); }), std::make_pair(kErrImage, kImgFuncInit));
    EXPECT_EQ(Caught([&] { ImgResample(Qimg{}, out, 10, 10); }), std::make_pair(kErrImage, kImgFuncInit));
    // in place, a larger picture than the block holds is refused
    Qimg small;
    MakeImg(small, 2, 2, 24, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 1; });
    QImgFunc ctx;
    // The call asks for 20 x 20 x 3 = 1200 bytes, and the block holds 2 x 2 x 3 = 12.
    EXPECT_EQ(Caught([&] { ImgInitEx(grey, ctx, &small, &small, 20, 20); }), std::make_pair(kErrImage, kImgFuncInit));
    ImgFree(small);
    EXPECT_FALSE(ImgIsAlloc(out));
  }
  ImgFree(a);
}

// The answer is the depth a format stores for a given picture depth, 0 for a format without
// pictures, or NOT_FOUND where there is no row. SavePreparation shows FFInit refusing both of the
// last two with the same error.
TEST_F(ImgFunc, StoredDepths) {
  struct Case {
    int32_t id, bits, stored;
  } cases[] = {
      {7, 15, 16},        {7, 32, 24},        {5, 24, 8},  {5, 15, 8},  {8, 8, 24},  {12, 24, 0},
      {4, 24, NOT_FOUND}, {16, 8, NOT_FOUND}, {6, 16, 24}, {6, 12, 24}, {9, 32, 32}, {14, 15, 24},
  };
  for (const Case& c : cases) EXPECT_EQ(FFStoredBpp(c.id, c.bits), c.stored) << c.id << "/" << c.bits;
}

// FFInit hands out either the caller's picture or a converted and padded temporary, and FFDone
// ends its use. The last argument is the multiple to which width and height are rounded up.
TEST_F(ImgFunc, SavePreparation) {
  Qimg img;
  MakeImg(img, 100, 50, 24, [](int, int, uint8_t* p) { p[0] = p[1] = p[2] = 200; });
  {
    QFFInit prep;
    EXPECT_EQ(Caught([&] { FFInit(7, prep, img, 16); }), NoError());
    ASSERT_NE(prep.img, nullptr);
    EXPECT_TRUE(prep.tempUsed);
    // Rounded up to multiples of 16: 100 becomes 7 x 16 = 112 and 50 becomes 4 x 16 = 64.
    EXPECT_EQ(prep.img->width, 112);
    EXPECT_EQ(prep.img->height, 64);
    // The last pixel of the original keeps its place, so padding is added at the right and below.
    EXPECT_EQ(Px(*prep.img, 99, 49)[0], 200);
    EXPECT_EQ(Px(*prep.img, 100, 0)[0], 0);  // the padding is black
    EXPECT_EQ(Px(*prep.img, 0, 50)[0], 0);
    FFDone(prep);
    EXPECT_EQ(prep.img, nullptr);
  }
  {
    QFFInit prep;
    FFInit(1, prep, img, 1);  // TGA takes 24 bits as they are
    // With no conversion and no padding, prep.img points at the caller's own picture, which must
    // stay alive until FFDone.
    EXPECT_EQ(prep.img, &img);
    EXPECT_FALSE(prep.tempUsed);
    FFDone(prep);
    FFInit(7, prep, img, 1);  // HAV too
    EXPECT_EQ(prep.img, &img);
    FFDone(prep);
  }
  {
    Qimg hc;
    // All 15 colour bits are set, so each channel holds 31; the 24-bit copy further down shows it
    // as 31 x 8 = 248.
    MakeImg(hc, 3, 3, 15, [](int, int, uint8_t* p) { p[0] = 0xFF, p[1] = 0x7F; });
    QFFInit prep;
    FFInit(3, prep, hc, 2);  // BMP keeps 15 bits, padded to 4 x 4
    EXPECT_EQ(prep.img->bitsPP, 15);
    EXPECT_EQ(prep.img->width, 4);
    FFDone(prep);
    FFInit(8, prep, hc, 1);  // JPEG wants 24
    EXPECT_EQ(prep.img->bitsPP, 24);
    EXPECT_EQ(prep.img->data[0], 248);
    FFDone(prep);
    ImgFree(hc);
  }
  {
    QFFInit prep;
    Qimg empty;
    // The refused calls are not followed by FFDone, so they must leave neither a picture pointer
    // nor a temporary behind.
    EXPECT_EQ(Caught([&] { FFInit(1, prep, empty, 1); }), std::make_pair(kErrInfo, kMovieInvalid));
    EXPECT_EQ(prep.img, nullptr);
    EXPECT_EQ(Caught([&] { FFInit(4, prep, img, 16); }), std::make_pair(kErrInfo, kMovieInvalid));  // GIF: no row
    EXPECT_EQ(Caught([&] { FFInit(12, prep, img, 1); }), std::make_pair(kErrInfo, kMovieInvalid));  // WAV: no pictures
    EXPECT_EQ(prep.img, nullptr);
    EXPECT_FALSE(ImgIsAlloc(prep.temp));
  }
  ImgFree(img);
}

TEST_F(ImgFunc, FourCCAndCounts) {
  // The first character goes into the lowest byte: 'c' is 0x63, the last byte of 0x64697663.
  EXPECT_EQ(MakeFourCC('c', 'v', 'i', 'd'), 0x64697663u);
  EXPECT_EQ(FourCCToStr(0x64697663u), "cvid");
  // 30 x 29.97 / 25 = 35.96, and the fraction is dropped.
  EXPECT_EQ(ConvCount(30, 25.0, 29.97), 35);
  EXPECT_EQ(ConvCount(0, 25.0, 29.97), 0);
  EXPECT_EQ(ConvCount(30, 0, 29.97), 0);
  // 25 x 1.5 = 37.5 is cut to 37; a rate that is not positive gives 0.
  EXPECT_EQ(SecToCount(25.0, 1.5), 37);
  EXPECT_EQ(SecToCount(-25.0, 1.5), 0);
  EXPECT_EQ(SecToCount(1e10, 1e10), 2147483647);  // held in range, not wrapped
  // The multiplier is applied before the fraction is dropped: 2 x 37.5 = 75, where 2 x 37 would
  // give 74.
  EXPECT_EQ(SecToCountEx(2, 25.0, 1.5), 75);
  EXPECT_EQ(SecToCountEx(0, 25.0, 1.5), 0);
  EXPECT_EQ(MulPositive(6, 7), 42);
  EXPECT_EQ(MulPositive(0, 7), 0);
  EXPECT_DOUBLE_EQ(CountPerSec(50, 2.0), 25.0);
  // A duration of zero gives 0 in place of a division by zero.
  EXPECT_DOUBLE_EQ(CountPerSec(50, 0), 0);
  EXPECT_DOUBLE_EQ(CountPerSec(0, 2.0), 0);
}

}  // namespace
}  // namespace ts::testing
