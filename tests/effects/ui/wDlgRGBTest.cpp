// The red, green and blue dialog: the link moves all three by the same
// change and lets no slider's own handler undo the user's move.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "effects/ui/wDlgRGB.h"
#include "tests/common/CleanState.h"
#include "tests/effects/ui/DialogTestUtil.h"

namespace ts::test {
namespace {

// Moves the red, green and blue sliders of an open dialog and checks all three after each move,
// linked and unlinked. Percent builds the record, WithDialog takes the script, and the following
// DlgRGB call runs it until OK or Cancel closes the dialog. Linked moves are counted from
// remembered values and not from what the sliders show, so a slider stopped at its end gets its
// distance back when the move is reversed.
class DlgRGBTest : public ts::testing::CleanState {
 protected:
  static QDlgData Percent(double r, double g, double b) {
    QDlgData d;
    d.caption = "Adjust RGB";
    d.label1 = "Percent (-100..100)";
    d.minimum = -100;
    d.maximum = 100;
    d.smallStep = 1;
    d.largeStep = 10;
    d.value[0] = r, d.value[1] = g, d.value[2] = b;
    return d;
  }
  // A failure is reported at these lines whoever calls, so the text names the move that led to it.
  static void Expect(TfrmDlgRGB* dlg, double r, double g, double b, const char* what) {
    EXPECT_EQ(Slider_GetFloat(dlg->sliders[0]), r) << what;
    EXPECT_EQ(Slider_GetFloat(dlg->sliders[1]), g) << what;
    EXPECT_EQ(Slider_GetFloat(dlg->sliders[2]), b) << what;
  }
};

TEST_F(DlgRGBTest, LinkedMoveIsNotUndoneByAClampedSlider) {
  QDlgData d = Percent(0, 0, 95);
  WithDialog<TfrmDlgRGB>([](TfrmDlgRGB* dlg) {
    EXPECT_EQ(dlg->GroupBox1->title(), "Percent (-100..100)");
    EXPECT_EQ(dlg->Label1->text(), "Red");
    EXPECT_EQ(dlg->Label2->text(), "Green");
    EXPECT_EQ(dlg->Label3->text(), "Blue");
    EXPECT_EQ(dlg->edBlue->text(), "95");
    dlg->chkLink->setChecked(true);
    // Blue would reach 95 + 10 = 105 and is held at 100.
    MoveTo(dlg->sliders[0], 10);
    Expect(dlg, 10, 10, 100, "red to 10");
    // The change is 50 - 95 = -45, counted from the remembered 0, 0, 95. Counted from the shown
    // 10, 10, 100 it would be -50 and put red and green at -40.
    MoveTo(dlg->sliders[2], 50);
    Expect(dlg, -45, -45, 50, "blue to 50");
    MoveTo(dlg->sliders[1], -100);
    Expect(dlg, -100, -100, -5, "green to -100");
    EXPECT_TRUE(SafeProc_IsFree(dlg->guard));
    // Unlinked before OK so that no linked state is left behind; the next test expects its dialog
    // to open unlinked.
    dlg->chkLink->setChecked(false);
    QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
  });
  ASSERT_TRUE(DlgRGB(d));
  EXPECT_EQ(d.value[0], -100);
  EXPECT_EQ(d.value[1], -100);
  EXPECT_EQ(d.value[2], -5);
}

TEST_F(DlgRGBTest, MakeEqualCopiesRedAndRemembers) {
  QDlgData d = Percent(30, -20, 70);
  WithDialog<TfrmDlgRGB>([](TfrmDlgRGB* dlg) {
    EXPECT_FALSE(dlg->chkLink->isChecked());
    EXPECT_EQ(dlg->btnMakeEqual->text(), "Make Equal");
    QTest::mouseClick(dlg->btnMakeEqual, Qt::LeftButton);
    Expect(dlg, 30, 30, 30, "made equal");
    EXPECT_EQ(dlg->edGreen->text(), "30");
    MoveTo(dlg->sliders[1], 40);
    Expect(dlg, 30, 40, 30, "unlinked");
    // linked after Make Equal: the remembered values are the equal ones
    QTest::mouseClick(dlg->chkLink, Qt::LeftButton);
    QTest::mouseClick(dlg->btnMakeEqual, Qt::LeftButton);
    // Make Equal renewed the remembered values to 30 each, so a change of 5 gives 35 everywhere.
    // With the 30, 40, 30 from when the link was ticked, green would land on 45.
    MoveTo(dlg->sliders[0], 35);
    Expect(dlg, 35, 35, 35, "linked");
    QTest::mouseClick(dlg->btnCancel, Qt::LeftButton);
  });
  EXPECT_FALSE(DlgRGB(d));
  EXPECT_EQ(d.value[0], 30);
  EXPECT_EQ(d.value[1], -20);
  EXPECT_EQ(d.value[2], 70);
  // Cancel kept the link state of before: off
  WithDialog<TfrmDlgRGB>([](TfrmDlgRGB* dlg) {
    EXPECT_FALSE(dlg->chkLink->isChecked());
    QTest::mouseClick(dlg->btnCancel, Qt::LeftButton);
  });
  EXPECT_FALSE(DlgRGB(d));
}

}  // namespace
}  // namespace ts::test
