// The about box under QTest: the framed picture and its size, the two
// centred lines and the click that closes it.
#include "app/ui/wAbout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <functional>

#include "core/BuiltinPictures.h"
#include "core/ImgBasic.h"
#include "core/ui/ImgDraw.h"
#include "tests/common/CleanState.h"

namespace ts {
namespace {

// Opens the about box through DlgAbout, which blocks in its own event loop, and examines it from a
// zero timer that fires inside that loop. RunAbout hands the live box to a test's action, and the
// action ends with a click that must close it. A flag set by the callback shows that the box was
// really seen, as the checks would otherwise be skipped in silence.
class AboutBoxTest : public ts::testing::CleanState {
 protected:
  // Runs `act` on the box once it is up; the action must close it.
  static void RunAbout(std::function<void(TfrmAbout&)> act) {
    bool seen = false;
    QTimer::singleShot(0, [&] {
      auto* f = qobject_cast<TfrmAbout*>(QApplication::activeModalWidget());
      if (!f) {
        ADD_FAILURE() << "no about box";
        // Another modal widget is closed as well, or its loop would keep the test from ending.
        if (QApplication::activeModalWidget()) QApplication::activeModalWidget()->close();
        return;
      }
      seen = true;
      act(*f);
      if (f->isVisible()) {
        ADD_FAILURE() << "the about box stayed open";
        f->reject();
      }
    });
    DlgAbout();
    EXPECT_TRUE(seen);
  }
};

TEST_F(AboutBoxTest, FramedPictureAndCentredLines) {
  const auto blob = BuiltinAbout();
  Qimg about, converted;
  ImgFromFn(blob.data(), blob.size(), about);
  // The expected picture is converted to 24 bits and then to RGB32, the format the shown pixmap is
  // also brought to, so single pixels can be compared.
  ImgConvBpp(about, converted, 24);
  const QImage expected = QimgToQImage(converted).convertToFormat(QImage::Format_RGB32);
  ImgFree(about);
  ImgFree(converted);
  ASSERT_EQ(expected.size(), QSize(300, 120));
  RunAbout([&](TfrmAbout& f) {
    EXPECT_EQ(f.windowTitle(), "About...");
    EXPECT_TRUE(f.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(f.windowFlags() & Qt::WindowStaysOnTopHint);
    // The 300 x 120 picture has a black frame 2 pixels wide on each side, which gives 304 x 124.
    EXPECT_EQ(f.size(), QSize(304, 124));
    EXPECT_EQ(f.imgBack->geometry(), QRect(0, 0, 304, 124));
    const QImage shown = f.imgBack->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), QSize(304, 124));
    for (QPoint p : {QPoint(0, 0), QPoint(1, 1), QPoint(303, 123), QPoint(150, 1), QPoint(302, 60), QPoint(1, 122)})
      EXPECT_EQ(shown.pixel(p), qRgb(0, 0, 0)) << p.x() << "," << p.y();
    // Picture pixel p is shown at p + (2, 2): the last one, (299, 119), lands on (301, 121), just
    // inside the frame.
    for (QPoint p : {QPoint(0, 0), QPoint(299, 119), QPoint(150, 60), QPoint(17, 91)})
      EXPECT_EQ(shown.pixel(p + QPoint(2, 2)), expected.pixel(p)) << p.x() << "," << p.y();
    struct Line {
      QLabel* label;
      const char* text;
      int32_t top;
    } lines[] = {{f.labVersion, "Tessaloom 2.7.2 (2026-12-22)", 72}, {f.labNotice, kAboutNoticeLine, 90}};
    for (const Line& l : lines) {
      EXPECT_EQ(l.label->text(), l.text);
      EXPECT_EQ(l.label->y(), l.top);
      EXPECT_EQ(l.label->x(), (304 - l.label->width()) / 2);
      EXPECT_GT(l.label->width(), 0);
      EXPECT_LE(l.label->width(), 304);
      EXPECT_EQ(l.label->font().pixelSize(), 16);
      EXPECT_TRUE(l.label->font().bold());
    }
    EXPECT_NE(std::string(kAboutVersionLine).find("Tessaloom 2.7.2"), std::string::npos);
    QTest::mouseClick(f.imgBack, Qt::LeftButton, {}, QPoint(10, 10));
  });
}

TEST_F(AboutBoxTest, EitherLineClosesItToo) {
  for (const char* name : {"labVersion", "labNotice"})
    RunAbout([name](TfrmAbout& f) { QTest::mouseClick(f.findChild<QLabel*>(name), Qt::LeftButton, {}, QPoint(3, 3)); });
}

}  // namespace
}  // namespace ts
