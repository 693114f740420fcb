// Release-reporting bars, the slider on its scroll bar and the one-value
// dialog, driven through QTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "core/ui/Slider.h"
#include "core/ui/wDlgOne.h"

using namespace ts;

namespace {

// Tests scroll bars that also report their release, the slider that maps bar positions to values,
// and the modal dialog built on that slider. A user change runs from the bar's onChange to
// Slider_OnChange, which sets the value and the text field; Slider_SetValue goes the other way,
// from a value to the field and bar. heldFlag is 0 while the mouse holds the thumb and -1
// otherwise, so a last change with -1 marks the release. The dialog blocks its caller, so
// WithDialog has to queue the test's actions beforehand.
TEST(Bars, ReleaseIsReportedOnceMore) {
  QWidget w;
  w.resize(300, 40);
  auto* bar = new QScrollbar2(Qt::Horizontal, &w);
  bar->setGeometry(0, 0, 300, 20);
  bar->setRange(0, 100);
  std::vector<std::pair<int, int32_t>> seen;
  bar->onChange = [&] { seen.emplace_back(bar->value(), bar->heldFlag); };
  w.show();
  // Mouse positions only match the thumb once the window is shown and laid out.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  EXPECT_EQ(bar->heldFlag, -1);
  // drag the thumb from the left end to the right
  QPoint thumb(20, 10);
  QTest::mousePress(bar, Qt::LeftButton, {}, thumb);
  EXPECT_EQ(bar->heldFlag, 0);
  for (int x = 40; x <= 200; x += 40) QTest::mouseMove(bar, QPoint(x, 10));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(200, 10));
  ASSERT_GE(seen.size(), 2u);
  // The last entry is left out because it is the release. Writing i + 1 < size() also avoids
  // subtracting from an unsigned size.
  for (size_t i = 0; i + 1 < seen.size(); ++i) EXPECT_EQ(seen[i].second, 0) << i;
  EXPECT_EQ(seen.back().second, -1);
  EXPECT_EQ(seen.back().first, seen[seen.size() - 2].first) << "the final change repeats the value";
  // Only the direction is checked: how many pixels make one step depends on the widget style.
  EXPECT_GT(seen.back().first, 0);
  // keyboard changes come with the flag -1
  seen.clear();
  bar->setFocus();
  QTest::keyClick(bar, Qt::Key_Right);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].second, -1);
}

TEST(Bars, CloneTakesThePlace) {
  QWidget w;
  auto* lay = new QHBoxLayout(&w);
  auto* left = new QLineEdit(&w);
  auto* designed = new QScrollBar(Qt::Horizontal, &w);
  designed->setObjectName("sbDesigned");
  lay->addWidget(left);
  lay->addWidget(designed);
  // With true the clone also takes over the name, and the designed bar is no longer a child of the
  // window. With false, as for the track bar below, the original stays and the test deletes it.
  QScrollbar2* bar = CloneScrollBar2(designed, true);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->parentWidget(), &w);
  EXPECT_EQ(bar->orientation(), Qt::Horizontal);
  EXPECT_EQ(lay->indexOf(bar), 1);
  EXPECT_EQ(w.findChild<QScrollBar*>("sbDesigned"), bar);
  EXPECT_EQ(w.findChildren<QScrollBar*>().size(), 1);
  EXPECT_EQ(CloneScrollBar2(nullptr, true), nullptr);

  // The leading :: picks Qt's class; ts has a QSlider of its own, which the using directive makes
  // visible too.
  auto* track = new ::QSlider(Qt::Vertical, &w);
  track->setTickPosition(::QSlider::TicksBelow);
  QTrackBar2* t2 = CloneTrackBar2(track, false);
  ASSERT_NE(t2, nullptr);
  EXPECT_EQ(t2->orientation(), Qt::Vertical);
  EXPECT_EQ(t2->tickPosition(), ::QSlider::TicksBelow);
  delete track;
}

class Slider : public ::testing::Test {
 protected:
  QWidget host;
  // Declared after host, since members are initialised in order and this one needs its parent to
  // exist.
  QLineEdit* edit = new QLineEdit(&host);
  ts::QSlider s;
  void SetUp() override {
    auto* designed = new QScrollbar2(Qt::Horizontal, &host);
    // Passes each change of the bar on to Slider_OnChange, which turns the position into a value.
    designed->onChange = [this] { Slider_OnChange(s); };
    Slider_Init(s, designed, edit);
  }
  void TearDown() override { Slider_Done(s); }
};

TEST_F(Slider, InitAndPrepare) {
  EXPECT_TRUE(edit->isReadOnly());
  EXPECT_EQ(edit->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(s.positions, 100);
  EXPECT_EQ(s.maximum, 100);
  // The arguments are decimals, minimum, maximum, small step and large step. The bar runs from 0
  // to the number of small steps in the range, here 255.
  Slider_Prepare(s, 0, 0, 255, 1, 16);
  EXPECT_EQ(s.scrollBar->maximum(), 255);
  EXPECT_EQ(s.scrollBar->pageStep(), 16);
  EXPECT_EQ(s.scrollBar->singleStep(), 1);
  EXPECT_TRUE(s.scrollBar->isEnabled());
  // equal ends: the bar is off and setting a value only updates the field
  Slider_Prepare(s, 1, 5, 5, 1, 1);
  EXPECT_FALSE(s.scrollBar->isEnabled());
  Slider_SetValue(s, 9);
  // 9 is limited to the only value in the range and shown with one decimal.
  EXPECT_EQ(edit->text(), "5.0");
  EXPECT_EQ(Slider_GetFloat(s), 5);
  // a maximum below the minimum becomes the minimum
  Slider_Prepare(s, 0, 10, 3, 1, 1);
  EXPECT_EQ(s.maximum, 10);
  // a step of 0: no positions, every change yields the minimum
  Slider_Prepare(s, 0, 2, 10, 0, 1);
  EXPECT_EQ(s.positions, 0);
  Slider_OnChange(s);
  EXPECT_EQ(Slider_GetFloat(s), 2);
}

TEST_F(Slider, PositionsToValues) {
  // 10 / 3 leaves 3 whole positions, and these are spread over the full range: one position is
  // worth 10 / 3 and not 3, so the last one still reaches the maximum.
  Slider_Prepare(s, 0, 0, 10, 3, 3);
  EXPECT_EQ(s.positions, 3);
  s.scrollBar->setValue(2);
  EXPECT_EQ(Slider_GetFloat(s), 6);  // 6.666... cut
  EXPECT_EQ(edit->text(), "6");
  EXPECT_EQ(s.released, -1);
  Slider_SetValue(s, 3.5);  // the program's own change is not a user change
  EXPECT_EQ(Slider_GetFloat(s), 3.5);
  // 3.5 * 3 / 10 = 1.05 gives position 1. The value stays 3.5 and is not replaced by the one that
  // belongs to that position.
  EXPECT_EQ(s.scrollBar->value(), 1);
  Slider_SetValue(s, -20);
  EXPECT_EQ(Slider_GetFloat(s), 0);
  // The limit has to apply before the conversion to a bar position, because this number fits no
  // integer type.
  Slider_SetValue(s, 1e300);
  EXPECT_EQ(Slider_GetFloat(s), 10);
}

// Drives the one-value dialog once it is shown.
void WithDialog(std::function<void(TfrmDlgOne*)> act) {
  // Fires in the dialog's own event loop, so this must be queued before DlgOne is called. DlgOne
  // returns only once the dialog is closed, so the action has to end by closing it. It is copied
  // because WithDialog has returned by then.
  QTimer::singleShot(0, [act] {
    auto* d = qobject_cast<TfrmDlgOne*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    act(d);
  });
}

TEST(DlgOne, EveryPositionShowsAndReturnsItsValue) {
  struct R {
    double max, step;
    int32_t decimals;
    int32_t pick;
    const char* text;
    double want;
  };
  // Position 29 is a hard one: 0.29 * 100 is slightly below 29 in binary floating point, so
  // cutting instead of rounding would give 0.28. The second row has 10 / 0.5 = 20 positions, and 7
  // * 0.5 = 3.5.
  for (R r : {R{1, 0.01, 2, 29, "0.29", 0.29}, R{10, 0.5, 1, 7, "3.5", 3.5}}) {
    QDlgData d;
    d.caption = "Brightness";
    d.label1 = "&Amount";
    d.minimum = 0;
    d.maximum = r.max;
    d.smallStep = r.step;
    d.largeStep = r.step * 10;
    d.decimals = r.decimals;
    d.value[0] = r.max;
    // A marker in the field this dialog does not use; it must come back unchanged.
    d.value[1] = 42;
    WithDialog([r](TfrmDlgOne* dlg) {
      EXPECT_EQ(dlg->windowTitle(), "Brightness");
      EXPECT_EQ(dlg->gbValue->title(), "&Amount");
      EXPECT_EQ(dlg->size(), QSize(401, 144));
      QScrollbar2* bar = dlg->slider.scrollBar;
      ASSERT_NE(bar, nullptr);
      EXPECT_EQ(bar->value(), bar->maximum()) << "opens at the record's value";
      EXPECT_EQ(bar->parentWidget(), dlg->gbValue);
      EXPECT_EQ(bar->geometry(), QRect(16, 31, 265, 19));
      const int n = bar->maximum();
      // The added 0.5 rounds the quotient, which need not be an exact whole number for a step such
      // as 0.01.
      EXPECT_EQ(n, static_cast<int>(r.max / r.step + 0.5));
      for (int p = 0; p <= n; ++p) {
        bar->setValue(p);
        double want = p * r.step;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.*f", r.decimals, want);
        EXPECT_EQ(dlg->edValue->text().toStdString(), buf) << p;
        EXPECT_NEAR(Slider_GetFloat(dlg->slider), want, 1e-12) << p;
      }
      bar->setValue(r.pick);
      EXPECT_EQ(dlg->edValue->text().toStdString(), r.text);
      QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
    });
    ASSERT_TRUE(ts::DlgOne(d));
    EXPECT_DOUBLE_EQ(d.value[0], r.want);
    EXPECT_EQ(d.value[1], 42);
  }
}

TEST(DlgOne, CancelAndEscapeLeaveTheRecord) {
  QDlgData d;
  d.maximum = 10;
  d.smallStep = 1;
  d.largeStep = 1;
  d.value[0] = 4;
  WithDialog([](TfrmDlgOne* dlg) {
    // Moved away from 4 first, so that cancelling has a change to discard.
    dlg->slider.scrollBar->setValue(9);
    QTest::mouseClick(dlg->btnCancel, Qt::LeftButton);
  });
  EXPECT_FALSE(ts::DlgOne(d));
  EXPECT_EQ(d.value[0], 4);
  WithDialog([](TfrmDlgOne* dlg) {
    dlg->slider.scrollBar->setValue(2);
    QTest::keyClick(dlg, Qt::Key_Escape);
  });
  EXPECT_FALSE(ts::DlgOne(d));
  EXPECT_EQ(d.value[0], 4);
  // Enter takes the default button
  WithDialog([](TfrmDlgOne* dlg) {
    dlg->slider.scrollBar->setValue(2);
    QTest::keyClick(dlg, Qt::Key_Return);
  });
  EXPECT_TRUE(ts::DlgOne(d));
  // The record still held 4 after two cancelled runs; position 2 with a step of 1 replaces it.
  EXPECT_EQ(d.value[0], 2);
}

}  // namespace
