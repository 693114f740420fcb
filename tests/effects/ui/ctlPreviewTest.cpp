// Previews: fitting into the panel less the margin, centring, the scale,
// the smooth flag and the cases that change nothing.
#include <gtest/gtest.h>

#include <QTest>
#include <cstring>
#include <memory>
#include <vector>

#include "core/Memory.h"
#include "effects/ui/ctlPreview.h"
#include "tests/common/CleanState.h"

namespace ts::test {
namespace {

// Shows pictures of known sizes in a 200 by 200 preview area and compares the display's place,
// scale and bytes with hand-worked numbers or with a direct resize. SetUp ties the record pv to a
// fresh panel and TearDown undoes it, so tests share no widget. The pictures belong to the test
// that makes them and must be freed there, because block counts are checked. The smooth flag is
// not part of pv: its setter takes no record, so it acts on later shows through whichever record
// is used.
class Preview : public ts::testing::CleanState {
 protected:
  static constexpr int32_t kMargin = 3;
  void SetUp() override {
    CleanState::SetUp();
    panel = std::make_unique<QWidget>();
    // The margin is added on both sides, so 206 less twice 3 leaves a round 200 for the picture in
    // each direction.
    panel->resize(200 + 2 * kMargin, 200 + 2 * kMargin);
    Preview_Init(pv, panel.get(), kMargin);
  }
  void TearDown() override {
    // The display is a child of the panel and a QWidget deletes its children, so it must be
    // released first; the other order would leave pv.display dangling.
    Preview_Done(pv);
    EXPECT_EQ(pv.display, nullptr);
    panel.reset();
    CleanState::TearDown();
  }
  // Fills the data with a repeatable pattern; the i / 7 term breaks the plain step of 37, so byte
  // 6 is 222 and byte 7 is 259 + 11 = 270, stored as 14. A failed assertion in here ends only this
  // helper, not the calling test.
  static void MakePicture(Qimg& img, int32_t w, int32_t h, int32_t bits) {
    ASSERT_EQ(_imgalloc_(img, w, h, bits, __LINE__, "Test.MakePicture.img"), 0);
    for (int32_t i = 0; i < img.size; ++i) img.data[i] = uint8_t((i * 37 + (i / 7) * 11) & 255);
    for (int i = 0; i < 768; ++i) img.palette[i] = uint8_t(i * 3);
  }
  static std::vector<uint8_t> Bytes(const Qimg& img) { return std::vector<uint8_t>(img.data, img.data + img.size); }
  std::unique_ptr<QWidget> panel;
  QPreview pv;
};

TEST_F(Preview, InitSetsTheRecord) {
  EXPECT_EQ(pv.fitFlag, 0);
  EXPECT_EQ(pv.scale, 1.0);
  EXPECT_EQ(pv.parent, panel.get());
  EXPECT_EQ(pv.margin, kMargin);
  ASSERT_NE(pv.display, nullptr);
  EXPECT_EQ(pv.display->parentWidget(), panel.get());
  EXPECT_EQ(pv.display->geometry(), QRect(kMargin, kMargin, 4, 4));
  EXPECT_EQ(pv.display->color, 0u);
  int32_t w = 0, h = 0;
  Preview_GetAreaSize(pv, w, h);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 200);
  // Switched on first, so that the init of another record has something to switch off.
  Preview_SetSmooth(true);
  QPreview second;
  Preview_Init(second, panel.get(), 0);
  EXPECT_FALSE(Preview_GetSmooth()) << "every init switches smoothing off";
  Preview_Done(second);
}

TEST_F(Preview, LargePictureIsFittedAndCentred) {
  struct C {
    int32_t w, h;
    QRect bounds;
    double scale;
  };
  // The longer side sets the scale: 400 into 200 gives 0.5, so 100 becomes 50, and half of the 150
  // spare rows, 75, goes above the picture.
  const C cases[] = {
      {400, 100, QRect(kMargin, kMargin + 75, 200, 50), 0.5},
      {100, 400, QRect(kMargin + 75, kMargin, 50, 200), 0.5},
      {800, 800, QRect(kMargin, kMargin, 200, 200), 0.25},
  };
  for (const C& c : cases) {
    Qimg img;
    MakePicture(img, c.w, c.h, 24);
    Preview_Show(pv, img);
    EXPECT_EQ(pv.display->geometry(), c.bounds) << c.w << "x" << c.h;
    EXPECT_DOUBLE_EQ(pv.scale, c.scale);
    EXPECT_EQ(pv.display->img.width, c.bounds.width());
    EXPECT_EQ(pv.display->img.height, c.bounds.height());
    Qimg want;
    ImgResize(img, want, c.bounds.width(), c.bounds.height());
    EXPECT_EQ(Bytes(pv.display->img), Bytes(want));
    ImgFree(want);
    ImgFree(img);
  }
  EXPECT_EQ(MemHandleCount(), 1) << "only the display's own picture is left";
}

TEST_F(Preview, SmallPictureIsCentredWithoutACopy) {
  Qimg img;
  MakePicture(img, 50, 40, 8);
  // pad the block table up to its peak, so the peak shows what Show holds at once
  const int32_t need = MemPeakCount() - MemHandleCount();
  // With a peak of 5 and 2 blocks held, 3 pads bring the count up to the peak, so one more block
  // held at once raises it by one.
  std::vector<uint8_t*> pad(size_t(std::max(need, 0)), nullptr);
  for (auto& p : pad) ASSERT_EQ(_memalloc_(p, 1, __LINE__, "Test.pad", 0), 0);
  const int32_t before = MemHandleCount();
  ASSERT_EQ(MemPeakCount(), before);
  Preview_Show(pv, img);
  EXPECT_EQ(MemPeakCount(), before + 1) << "the display's copy, and no scaled one";
  for (auto& p : pad) MemFree(p);
  // Half the spare room goes before the picture: (200 - 50) / 2 = 75 and (200 - 40) / 2 = 80.
  EXPECT_EQ(pv.display->geometry(), QRect(kMargin + 75, kMargin + 80, 50, 40));
  EXPECT_EQ(pv.scale, 1.0);
  EXPECT_EQ(pv.display->img.bitsPP, 8);
  EXPECT_EQ(Bytes(pv.display->img), Bytes(img));
  EXPECT_EQ(std::memcmp(pv.display->img.palette, img.palette, 768), 0);
  ImgFree(img);
}

TEST_F(Preview, EmptyPictureChangesNothing) {
  Qimg img;
  MakePicture(img, 400, 100, 24);
  Preview_Show(pv, img);
  const std::vector<uint8_t> shown = Bytes(pv.display->img);
  for (auto [w, h] : {std::pair{0, 100}, std::pair{400, 0}, std::pair{0, 0}, std::pair{-3, 50}}) {
    Qimg odd;
    // Only the header fields are filled and no pixels are allocated, so Show has to turn these
    // away by size, and the loop has nothing to free.
    odd.width = w, odd.height = h, odd.bitsPP = 24, odd.bytesPP = 3;
    Preview_Show(pv, odd);
    EXPECT_EQ(pv.scale, 0.5);
    EXPECT_EQ(pv.display->geometry(), QRect(kMargin, kMargin + 75, 200, 50));
    EXPECT_EQ(Bytes(pv.display->img), shown);
  }
  EXPECT_TRUE(ErrNone());
  ImgFree(img);
}

TEST_F(Preview, SmoothFlagResamples) {
  Qimg img, sharp, smooth;
  MakePicture(img, 300, 120, 24);
  ImgResize(img, sharp, 200, 80);
  ImgResample(img, smooth, 200, 80);
  // If both ways of scaling gave the same bytes, the checks below would pass even with a flag that
  // did nothing.
  ASSERT_NE(Bytes(sharp), Bytes(smooth));
  Preview_Show(pv, img);
  EXPECT_EQ(Bytes(pv.display->img), Bytes(sharp));
  Preview_SetSmooth(true);
  Preview_Show(pv, img);
  EXPECT_EQ(Bytes(pv.display->img), Bytes(smooth));
  Preview_SetSmooth(false);
  ImgFree(img);
  ImgFree(sharp);
  ImgFree(smooth);
}

TEST_F(Preview, NullDisplayDoesNothing) {
  QPreview none;
  Qimg img;
  MakePicture(img, 10, 10, 24);
  Preview_SetColor(none, 0xFF);
  Preview_Clear(none);
  Preview_Show(none, img);
  Preview_SetMouseClickCBF(
      none, [](void*) {}, nullptr);
  Preview_Done(none);
  // Starting at 1 tells a written zero from a value left alone.
  int32_t w = 1, h = 1;
  Preview_GetAreaSize(none, w, h);
  EXPECT_EQ(w, 0);
  none.parent = panel.get();
  Preview_Show(none, img);  // an area, but no display
  EXPECT_EQ(none.display, nullptr);
  ImgFree(img);
}

}  // namespace
}  // namespace ts::test
