// The zoom window under QTest: its bounds from the picture and the work
// area, the picture at 1:1 with scroll bars, a click closes it and the
// caller's picture stays as it was.
#include "app/ui/wZoom.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <functional>
#include <vector>

#include "core/ui/WinUtilsQt.h"
#include "effects/ui/CtlDisplay.h"
#include "tests/common/CleanState.h"

namespace ts {
namespace {

// Shows the zoom window on a generated picture and inspects it from inside its modal loop. A test
// calls MakePicture, which fills the picture and keeps a copy of its bytes, then RunZoom, whose
// zero timer hands the open window to the test's checks. These end with ClickPicture, which should
// close the window and let DlgZoom return. ExpectPictureIntact then compares the picture with the
// copy.
class ZoomWindowTest : public ts::testing::CleanState {
 protected:
  void TearDown() override {
    // Also runs when the dpi check stops a test before MakePicture, so it can meet a picture that
    // was never allocated.
    ImgFree(picture);
    CleanState::TearDown();
  }
  void MakePicture(int32_t width, int32_t height) {
    ASSERT_EQ(_imgalloc_(picture, width, height, 24, __LINE__, "Test.MakePicture.img"), 0);
    // Neighbouring bytes differ, so shifted or altered data shows up: indexes 0 to 3 give 0, 7, 14
    // and 22, and index 37 wraps from 271 to 15.
    for (int32_t i = 0; i < picture.size; ++i) picture.data[i] = uint8_t(i * 7 + i / 3);
    pixels.assign(picture.data, picture.data + picture.size);
  }
  // Runs `act` on the window once it is up; the action must close it.
  void RunZoom(const std::string& caption, std::function<void(TfrmZoom&)> act) {
    bool seen = false;
    // Capturing by reference relies on DlgZoom running the event loop before it returns, while
    // seen and act still exist.
    QTimer::singleShot(0, [&] {
      auto* f = qobject_cast<TfrmZoom*>(QApplication::activeModalWidget());
      if (!f) {
        ADD_FAILURE() << "no zoom window";
        if (QApplication::activeModalWidget()) QApplication::activeModalWidget()->close();
        return;
      }
      seen = true;
      act(*f);
      if (f->isVisible()) {
        ADD_FAILURE() << "the zoom window stayed open";
        // Ends the modal loop after the failure is noted, so that DlgZoom returns and the run goes
        // on.
        f->reject();
      }
    });
    DlgZoom(picture, caption);
    EXPECT_TRUE(seen);
  }
  static void ClickPicture(TfrmZoom& f) {
    auto* display = f.boxImage->findChild<TDisplayControl*>();
    ASSERT_NE(display, nullptr);
    QTest::mouseClick(display, Qt::LeftButton, {}, QPoint(2, 2));
  }
  void ExpectPictureIntact() {
    // The size is checked before the bytes, as memcmp would otherwise read past the shorter
    // buffer.
    ASSERT_TRUE(ImgIsAlloc(picture));
    ASSERT_EQ(size_t(picture.size), pixels.size());
    EXPECT_EQ(std::memcmp(picture.data, pixels.data(), pixels.size()), 0);
  }
  Qimg picture;
  std::vector<uint8_t> pixels;
};

TEST_F(ZoomWindowTest, PictureOfItsOwnSizeNeedsNoAllowance) {
  MakePicture(641, 480);
  QRect work;
  GetWorkArea(work);
  RunZoom("Input Preview", [&](TfrmZoom& f) {
    EXPECT_EQ(f.windowTitle(), "Input Preview");
    EXPECT_TRUE(f.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(f.minimumSize(), QSize(128, 32));
    EXPECT_EQ(f.normalBounds.left, work.left());
    EXPECT_EQ(f.normalBounds.top, work.top());
    // The 641 pixel picture is expected to get a client width of 644, the next multiple of four,
    // unless the work area is narrower; the image box and display keep 641.
    EXPECT_EQ(f.normalBounds.clientWidth, std::min(644, work.width()));
    EXPECT_EQ(f.normalBounds.allowance, 0);
    if (work.width() >= 644) {
      EXPECT_EQ(f.normalBounds.clientHeight, std::min(480, work.height()));
    }
    EXPECT_EQ(f.boxImage->size(), QSize(641, 480));
    auto* display = f.boxImage->findChild<TDisplayControl*>();
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->img.width, 641);  // 1:1, not scaled to the window
    EXPECT_EQ(display->img.height, 480);
    ClickPicture(f);
  });
  ExpectPictureIntact();
}

TEST_F(ZoomWindowTest, WiderThanTheWorkAreaScrollsWithAnAllowance) {
  QRect work;
  GetWorkArea(work);
  // The 16 pixel allowance expected below is a fixed number, so the test insists on 96 dpi first.
  ASSERT_EQ(int(QGuiApplication::primaryScreen()->logicalDotsPerInch() + 0.5), 96);
  // Taking the width from the work area makes the picture too wide on any screen.
  MakePicture(work.width() + 100, 200);
  RunZoom("Output Preview", [&](TfrmZoom& f) {
    const int32_t frameWidth = f.frameGeometry().width() - f.width();
    EXPECT_EQ(f.normalBounds.clientWidth + frameWidth, work.width());
    EXPECT_EQ(f.normalBounds.allowance, 16);
    // The picture's 200 rows plus the allowance of 16.
    EXPECT_EQ(f.normalBounds.clientHeight, 216);
    EXPECT_EQ(f.boxImage->size(), QSize(work.width() + 100, 200));
    // Pending layout events have to run before the scroll bar's range is read.
    QApplication::processEvents();
    EXPECT_GT(f.scroller->horizontalScrollBar()->maximum(), 0);
    ClickPicture(f);
  });
  ExpectPictureIntact();
}

}  // namespace
}  // namespace ts
