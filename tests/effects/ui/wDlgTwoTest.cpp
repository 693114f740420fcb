// The two-value dialog: the link keeps the difference, each slider keeps
// its range, and the link state lasts from one dialog to the next.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "effects/ui/wDlgTwo.h"
#include "tests/common/CleanState.h"
#include "tests/effects/ui/DialogTestUtil.h"

namespace ts::test {
namespace {

// Moves the two sliders of an open dialog, linked and unlinked, and then follows the link state
// through a row of further dialogs. Pixelize builds a new record each time and DlgTwo runs the
// script given to WithDialog just before it. The order of the dialogs matters: each one expects
// the link state stored by the last OK, so a dialog added in between can change what the later
// ones see.
class DlgTwoTest : public ts::testing::CleanState {
 protected:
  static QDlgData Pixelize() {
    QDlgData d;
    d.caption = "Pixelize";
    d.label1 = "Block width in pixels (2..64)";
    d.label2 = "Block height in pixels (2..64)";
    d.minimum = 2;
    d.maximum = 64;
    d.smallStep = 1;
    d.largeStep = 10;
    d.value[0] = 8;
    d.value[1] = 16;
    // The dialog has no control for this third value; it must come back as it went in.
    d.value[2] = 42;
    return d;
  }
};

TEST_F(DlgTwoTest, LinkKeepsTheDifferenceWithinTheRange) {
  QDlgData d = Pixelize();
  WithDialog<TfrmDlgTwo>([](TfrmDlgTwo* dlg) {
    EXPECT_EQ(dlg->windowTitle(), "Pixelize");
    EXPECT_EQ(dlg->labVal1->text(), "Block width in pixels (2..64)");
    EXPECT_EQ(dlg->labVal2->text(), "Block height in pixels (2..64)");
    EXPECT_EQ(dlg->chkLink->text(), "&Link");
    EXPECT_EQ(dlg->ed1->text(), "8");
    EXPECT_EQ(dlg->ed2->text(), "16");
    // The scroll bar counts steps from the minimum: (64 - 2) / 1 = 62.
    EXPECT_EQ(dlg->slider1.scrollBar->maximum(), 62);
    dlg->chkLink->setChecked(false);
    MoveTo(dlg->slider1, 9);
    EXPECT_EQ(Slider_GetFloat(dlg->slider2), 16) << "no link: the other stays";
    // Put back before linking, because ticking the box takes the values of that moment, 8 and 16,
    // as the base for later moves.
    MoveTo(dlg->slider1, 8);
    QTest::mouseClick(dlg->chkLink, Qt::LeftButton);
    ASSERT_TRUE(dlg->chkLink->isChecked());
    struct M {
      int which;
      double to, want1, want2;
    };
    // Each move counts from 8 and 16 and not from the move before it. Slider 1 at 60 would push
    // slider 2 to 68, held at 64; slider 2 at 20 then gives 12 although slider 1 stood at 64.
    // Slider 2 at 2 would push slider 1 to -6, held at 2, and slider 1 at 3 still brings back 11.
    for (M m :
         {M{1, 10, 10, 18}, M{1, 60, 60, 64}, M{1, 64, 64, 64}, M{2, 20, 12, 20}, M{2, 2, 2, 2}, M{1, 3, 3, 11}}) {
      MoveTo(m.which == 1 ? dlg->slider1 : dlg->slider2, m.to);
      EXPECT_EQ(Slider_GetFloat(dlg->slider1), m.want1) << m.which << " to " << m.to;
      EXPECT_EQ(Slider_GetFloat(dlg->slider2), m.want2) << m.which << " to " << m.to;
      EXPECT_EQ(dlg->ed2->text().toDouble(), m.want2);
    }
    EXPECT_TRUE(SafeProc_IsFree(dlg->guard));
    QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
  });
  ASSERT_TRUE(DlgTwo(d));
  EXPECT_EQ(d.value[0], 3);
  EXPECT_EQ(d.value[1], 11);
  EXPECT_EQ(d.value[2], 42);

  // the next dialog opens linked, remembering its own starting values
  d = Pixelize();
  WithDialog<TfrmDlgTwo>([](TfrmDlgTwo* dlg) {
    EXPECT_TRUE(dlg->chkLink->isChecked());
    EXPECT_TRUE(dlg->linkActive);
    MoveTo(dlg->slider1, 10);
    EXPECT_EQ(Slider_GetFloat(dlg->slider2), 18);
    dlg->chkLink->setChecked(false);
    QTest::mouseClick(dlg->btnCancel, Qt::LeftButton);
  });
  EXPECT_FALSE(DlgTwo(d));
  EXPECT_EQ(d.value[0], 8) << "Cancel leaves the record";
  EXPECT_EQ(d.value[1], 16);
  // Cancel did not store the link state; OK does
  WithDialog<TfrmDlgTwo>([](TfrmDlgTwo* dlg) {
    EXPECT_TRUE(dlg->chkLink->isChecked());
    dlg->chkLink->setChecked(false);
    QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
  });
  EXPECT_TRUE(DlgTwo(d));
  WithDialog<TfrmDlgTwo>([](TfrmDlgTwo* dlg) {
    EXPECT_FALSE(dlg->chkLink->isChecked());
    EXPECT_FALSE(dlg->linkActive);
    // Escape closes a dialog as Cancel does, so the call returns false.
    QTest::keyClick(dlg, Qt::Key_Escape);
  });
  EXPECT_FALSE(DlgTwo(d));
}

}  // namespace
}  // namespace ts::test
