// The drawing adapter: every depth shows the colours of its layout.
#include <QGuiApplication>
#include <QPainter>
#include <cstdlib>

#include "core/ui/ImgDraw.h"
#include "tests/core/ImgTestUtil.h"

namespace ts::testing {
namespace {

class ImgDraw : public ImgTest {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test_core_ui";
    static char* argv[] = {name, nullptr};
    // no display in the test runs
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (!QGuiApplication::instance()) app_ = new QGuiApplication(argc, argv);
  }
  static inline QGuiApplication* app_ = nullptr;
};

void Fill(Qimg& img, int32_t bits) {
  MakeImg(img, 5, 3, bits, [&](int x, int y, uint8_t* p) {
    uint32_t v = uint32_t(x * 53 + y * 91 + 7);
    if (bits == 8) {
      *p = uint8_t(v);
    } else {
      p[0] = uint8_t(v), p[1] = uint8_t(v * 3 >> 1);
      if (bits >= 24) p[2] = uint8_t(v * 5);
      if (bits == 32) p[3] = 0;
    }
  });
  for (int i = 0; i < 768; ++i) img.palette[i] = uint8_t(i * 11);
}

TEST_F(ImgDraw, EveryDepthShowsItsColours) {
  for (int32_t bits : {8, 15, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    Qimg img, wide;
    Fill(img, bits);
    QImage q = QimgToQImage(img);
    ASSERT_FALSE(q.isNull());
    ImgConvBpp(img, wide, 24);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        const uint8_t* p = Px(wide, x, y);
        QRgb c = q.pixel(x, y);
        // Qt widens 5/6-bit fields by repeating bits; compare the stored bits
        int rb = bits == 15 || bits == 16 ? 3 : 0, gb = bits == 15 ? 3 : (bits == 16 ? 2 : 0);
        EXPECT_EQ(qRed(c) >> rb, p[2] >> rb) << x << "," << y;
        EXPECT_EQ(qGreen(c) >> gb, p[1] >> gb) << x << "," << y;
        EXPECT_EQ(qBlue(c) >> rb, p[0] >> rb) << x << "," << y;
      }
    ImgFree(img);
    ImgFree(wide);
  }
  EXPECT_TRUE(QimgToQImage(Qimg{}).isNull());
}

TEST_F(ImgDraw, SourceRectangleIsCorrectedAndDrawn) {
  Qimg img;
  MakeImg(img, 4, 4, 24, [](int x, int y, uint8_t* p) { p[0] = 0, p[1] = uint8_t(x * 60), p[2] = uint8_t(y * 60); });
  struct Case {
    QImgRect in, out;
  } cases[] = {
      {{0, 0, 0, 0}, {0, 0, 4, 4}},    // all of it
      {{9, 9, 2, 2}, {0, 0, 2, 2}},    // outside: from the corner
      {{2, 1, 9, 9}, {2, 1, 2, 3}},    // cut at the edges
      {{-1, -2, 3, 3}, {0, 0, 2, 1}},  // corner outside: only the inside part
  };
  for (const Case& c : cases) {
    QImage canvas(8, 8, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QImgRect r = c.in;
    {
      QPainter dc(&canvas);
      ImgPutEx(img, r, dc, 1, 1, 0, 0, 0);
    }
    EXPECT_EQ(std::vector<int>({r.x, r.y, r.w, r.h}), std::vector<int>({c.out.x, c.out.y, c.out.w, c.out.h}));
    // the drawn block starts at (1, 1) with the rectangle's corner pixel
    QRgb corner = canvas.pixel(1, 1);
    EXPECT_EQ(qGreen(corner), r.x * 60);
    EXPECT_EQ(qRed(corner), r.y * 60);
    EXPECT_EQ(canvas.pixel(1 + r.w, 1), qRgb(255, 255, 255));
  }
  // stretched to twice the size
  QImage canvas(8, 8, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  {
    QPainter dc(&canvas);
    QImgRect all;
    ImgPutEx(img, all, dc, 0, 0, 8, 8, 0);
  }
  EXPECT_EQ(qGreen(canvas.pixel(7, 0)), 180);
  EXPECT_EQ(qRed(canvas.pixel(0, 7)), 180);
  // an empty record draws nothing
  {
    QPainter dc(&canvas);
    ImgPut(Qimg{}, dc, 0, 0);
  }
  EXPECT_EQ(qGreen(canvas.pixel(7, 0)), 180);
  ImgFree(img);
}

}  // namespace
}  // namespace ts::testing
