// The display control: its own copy of the picture, the colour, clearing
// at once, dotted inverted focus rectangles and the click callback.
#include <gtest/gtest.h>

#include <QImage>
#include <QScreen>
#include <QTest>
#include <memory>

#include "effects/ui/CtlDisplay.h"
#include "tests/common/CleanState.h"

namespace ts::test {
namespace {

// Creates the display as a child of a shown host widget and checks it by pixels. Grab paints the
// widget again and returns the result, while OnScreen reads what the window already shows, so the
// two can tell stored state from what was last drawn. MakePicture fills an image from a formula
// and PictureAt gives the same formula as a colour, which lets a test check single pixels without
// a reference file. The host must be exposed before a test body runs, because OnScreen needs a
// window that is really on the screen.
class Display : public ts::testing::CleanState {
 protected:
  void SetUp() override {
    CleanState::SetUp();
    host = std::make_unique<QWidget>();
    host->resize(120, 100);
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
  }
  void TearDown() override {
    host.reset();  // the display goes with its parent and frees its picture
    CleanState::TearDown();
  }
  // A 24-bit picture: pixel (x, y) = red x * 5, green y * 7, blue 0x40.
  void MakePicture(Qimg& img, int32_t w, int32_t h) {
    // The ASSERT is why this helper returns void; on failure it leaves the helper alone, not the
    // calling test.
    ASSERT_EQ(_imgalloc_(img, w, h, 24, __LINE__, "Test.MakePicture.img"), 0);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        // Rows are packed without padding, three bytes a pixel in the order blue, green, red. In a
        // 24 x 16 picture, pixel (23, 15) starts at (15 * 24 + 23) * 3 = 1149, the last three of
        // 1152 bytes.
        uint8_t* p = img.data + (int64_t(y) * w + x) * 3;
        p[0] = 0x40, p[1] = uint8_t(y * 7), p[2] = uint8_t(x * 5);
      }
  }
  // Multiplication binds tighter than &, so this wraps just as the uint8_t casts in MakePicture
  // do. Pixel (23, 15) gives red 115 and green 105.
  static QRgb PictureAt(int32_t x, int32_t y) { return qRgb(x * 5 & 255, y * 7 & 255, 0x40); }
  // The conversion to RGB32 makes each pixel opaque, so it compares equal to a qRgb value.
  static QImage Grab(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  // What is on the screen now, without painting again.
  QImage OnScreen(QWidget* w) {
    // grabWindow counts from the window's corner, so the widget's own origin is first mapped into
    // the host.
    const QPoint at = w->mapTo(host.get(), QPoint(0, 0));
    return host->screen()
        ->grabWindow(host->winId(), at.x(), at.y(), w->width(), w->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }
  std::unique_ptr<QWidget> host;
};

TEST_F(Display, NullDoesNothing) {
  Qimg img;
  MakePicture(img, 4, 4);
  TDisplayControl* none = nullptr;
  Display_SetBounds(none, 1, 2, 3, 4);
  Display_SetColor(none, 0xFF);
  Display_Clear(none);
  Display_ShowImg(none, img, -1);
  Display_DrawFocusRect(none, QRect(0, 0, 2, 2), true, 3);
  Display_SetMouseClickCBF(
      none, [](void*) {}, nullptr);
  // Display_Free takes the pointer by reference and sets it to null, so it needs a variable here
  // and not a plain nullptr.
  Display_Free(none);
  EXPECT_EQ(none, nullptr);
  // Display_ShowImg does not take over the image it is given; the caller still frees it.
  ImgFree(img);
}

TEST_F(Display, KeepsItsOwnCopy) {
  TDisplayControl* d = Display_Create_VCL(host.get(), 5, 6, 30, 20);
  EXPECT_EQ(d->geometry(), QRect(5, 6, 30, 20));
  EXPECT_EQ(d->parentWidget(), host.get());
  EXPECT_EQ(d->color, 0u);
  EXPECT_FALSE(d->isHidden());
  EXPECT_EQ(Grab(d).pixel(10, 10), qRgb(0, 0, 0)) << "black without a picture";
  Display_SetColor(d, 0x00FF00);
  EXPECT_EQ(Grab(d).pixel(10, 10), qRgb(0, 255, 0));

  Qimg img;
  MakePicture(img, 24, 16);
  Display_ShowImg(d, img, -1);
  ImgFree(img);  // the display keeps its own
  ASSERT_TRUE(IsImgValid(d->img));
  const QImage shown = Grab(d);
  // The first pixel, the last one and one between them; a wrong row length or a flipped picture
  // would show at one of these.
  for (QPoint p : {QPoint(0, 0), QPoint(23, 15), QPoint(11, 7)}) EXPECT_EQ(shown.pixel(p), PictureAt(p.x(), p.y()));
  // The control is 30 x 20 and the picture 24 x 16, so x = 27 and, below, y = 18 lie outside the
  // picture and show the colour.
  EXPECT_EQ(shown.pixel(27, 5), qRgb(0, 255, 0)) << "the colour beside a smaller picture";
  EXPECT_EQ(shown.pixel(5, 18), qRgb(0, 255, 0));
  Display_Free(d);
  EXPECT_EQ(d, nullptr);
  // With the test's image freed earlier, a count of 0 means that the display released its copy
  // too.
  EXPECT_EQ(MemHandleCount(), 0);
}

TEST_F(Display, ClearShowsTheColourAtOnceAndThePictureNextTime) {
  TDisplayControl* d = Display_Create_VCL(host.get(), 0, 0, 24, 16);
  Qimg img;
  MakePicture(img, 24, 16);
  Display_ShowImg(d, img, -1);
  ImgFree(img);
  Display_SetColor(d, 0x0000FF);
  // repaint() paints before it returns, where update() would only queue the paint and OnScreen
  // could read an older state.
  d->repaint();
  EXPECT_EQ(OnScreen(d).pixel(10, 10), PictureAt(10, 10));
  Display_Clear(d);
  // Read with OnScreen because Grab would paint again and bring the picture back. The colour
  // 0x0000FF has red in its low byte, so it shows as qRgb(255, 0, 0).
  EXPECT_EQ(OnScreen(d).pixel(10, 10), qRgb(255, 0, 0));
  EXPECT_TRUE(IsImgValid(d->img));
  d->repaint();  // covered and uncovered
  EXPECT_EQ(OnScreen(d).pixel(10, 10), PictureAt(10, 10));
}

// The expected picture: a grey 40 x 30 with each nested outline's even
// pixels inverted.
QImage FocusExpected(const QRect& rect, int32_t count) {
  QImage want(40, 30, QImage::Format_RGB32);
  want.fill(qRgb(0x40, 0x40, 0x40));
  for (int32_t i = 0; i < count; ++i) {
    // Outline i is a ring one pixel wide: the rectangle grown by i on each side, less the same
    // rectangle shrunk by one. For (5, 5, 20, 10) and i = 1 it runs along x = 4 and 25, y = 4 and
    // 15.
    const QRect r = rect.adjusted(-i, -i, i, i), inside = r.adjusted(1, 1, -1, -1);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) {
        // A 1 x 1 rectangle has no inside: shrinking it swaps its edges, and contains() can still
        // answer true for such a rectangle. Without the isValid check its single pixel would be
        // lost from the outline.
        const bool outline = r.contains(x, y) && !(inside.isValid() && inside.contains(x, y));
        // Inverting 0x40 gives 0xFF - 0x40 = 0xBF. Evenness is taken from x + y in picture
        // coordinates, so the dots of nested outlines line up in one checkerboard.
        if (outline && (x + y) % 2 == 0) want.setPixel(x, y, qRgb(0xBF, 0xBF, 0xBF));
      }
  }
  return want;
}

TEST_F(Display, FocusRectangles) {
  TDisplayControl* d = Display_Create_VCL(host.get(), 0, 0, 40, 30);
  Qimg img;
  ASSERT_EQ(_imgalloc_(img, 40, 30, 24, __LINE__, "Test.Focus.img"), 0);
  std::fill(img.data, img.data + img.size, uint8_t(0x40));
  Display_ShowImg(d, img, -1);
  ImgFree(img);
  struct F {
    QRect rect;
    bool on;
    int32_t count;
    QRect wantRect;
    int32_t wantCount;
  };
  const QRect a(5, 5, 20, 10), b(12, 3, 6, 8);
  // The steps run on one display, so the stored rectangle carries over from step to step. In the
  // fourth, the rectangle already reaches past the 40 x 30 picture on all sides and its outlines
  // only grow outwards, so no pixel changes.
  const F steps[] = {
      {a, true, 3, a, 3},
      {b, false, 1, a, 3},  // off keeps the stored rectangle and count
      {b, true, 1, b, 1},
      {QRect(-5, -5, 60, 50), true, 1000000, QRect(-5, -5, 60, 50), 1000000},  // nothing left to draw
      {QRect(3, 3, 1, 1), true, 2, QRect(3, 3, 1, 1), 2},
  };
  for (const F& s : steps) {
    Display_DrawFocusRect(d, s.rect, s.on, s.count);
    EXPECT_EQ(d->focusRect, s.wantRect);
    EXPECT_EQ(d->focusCount, s.wantCount);
    const QImage got = Grab(d);
    // No outline reaches the picture after 40 growth steps, so the cap changes no pixel and spares
    // a million passes over it. A step that turns the focus off expects plain grey, hence the
    // count of 0.
    const QImage want = s.on ? FocusExpected(s.wantRect, std::min(s.wantCount, 40)) : FocusExpected(a, 0);
    int diffs = 0;
    QString first;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x)
        if (got.pixel(x, y) != want.pixel(x, y) && diffs++ == 0)
          first =
              QString("%1,%2 got %3 want %4").arg(x).arg(y).arg(got.pixel(x, y), 0, 16).arg(want.pixel(x, y), 0, 16);
    EXPECT_EQ(diffs, 0) << s.rect.x() << "," << s.rect.y() << " on " << s.on << ": " << first.toStdString();
  }
}

TEST_F(Display, ClickCallsBackWithItsData) {
  TDisplayControl* d = Display_Create_VCL(host.get(), 10, 10, 40, 30);
  int clicks = 0;
  void* seen = nullptr;
  int tag = 0;
  QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(5, 5));  // no callback yet
  // The callback holds references to locals of this test, so no click may reach the display once
  // the body has ended.
  Display_SetMouseClickCBF(
      d,
      [&](void* data) {
        ++clicks;
        seen = data;
      },
      &tag);
  QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(5, 5));
  // A right click must not call back: the count stays at 1 from the left click before it.
  QTest::mouseClick(d, Qt::RightButton, {}, QPoint(5, 5));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(seen, &tag);
}

}  // namespace
}  // namespace ts::test
