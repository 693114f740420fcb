// FnDialog through the installed dialogs: labels and ranges from the
// effect's descriptor, values and descriptions on OK, nothing on Cancel.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "effects/Impress.h"
#include "effects/ui/EffectDialogs.h"
#include "effects/ui/wDlgDeint.h"
#include "effects/ui/wDlgRGB.h"
#include "effects/ui/wDlgTwo.h"
#include "tests/common/CleanState.h"
#include "tests/effects/ui/DialogTestUtil.h"

namespace ts::test {
namespace {

// Runs FnDialog for numbered effects and checks the parameter block it fills. FnDialog does not
// return until its dialog closes, so each test first queues its actions with WithDialog and then
// makes the call; the queued actions run inside the dialog and end with OK or Cancel. The dialogs
// are reached through the global table from FnDialogs(), which SetUp saves and fills and TearDown
// puts back. A block begins as a null pointer, is created by the first accepted dialog, is edited
// by later calls and is released with FnFree.
class EffectDialogs : public ts::testing::CleanState {
 protected:
  void SetUp() override {
    CleanState::SetUp();
    saved_ = FnDialogs();
    EffectDialogs_Install();
  }
  void TearDown() override {
    // The table is global, so without this the installed dialogs would stay in place for later
    // tests.
    FnDialogs() = saved_;
    CleanState::TearDown();
  }
  QEffectDialogs saved_;
};

TEST_F(EffectDialogs, InstallFillsEveryEntry) {
  const QEffectDialogs& d = FnDialogs();
  EXPECT_TRUE(d.one && d.two && d.rgb && d.deinterlace && d.text);
}

TEST_F(EffectDialogs, PixelizeNewBlock) {
  QFunParams* p = nullptr;
  WithDialog<TfrmDlgTwo>([](TfrmDlgTwo* dlg) {
    EXPECT_EQ(dlg->windowTitle(), "Pixelize");
    EXPECT_EQ(dlg->labVal1->text(), "Block width in pixels (2..64)");
    EXPECT_EQ(dlg->labVal2->text(), "Block height in pixels (2..64)");
    EXPECT_EQ(dlg->slider1.minimum, 2);
    EXPECT_EQ(dlg->slider2.maximum, 64);
    EXPECT_EQ(dlg->ed1->text(), "2") << "the default";
    // Unticked first so that the two sliders can take different values, 5 and 9.
    dlg->chkLink->setChecked(false);
    MoveTo(dlg->slider1, 5);
    MoveTo(dlg->slider2, 9);
    QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
  });
  ASSERT_TRUE(FnDialog(24, p));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->value[0], 5);
  EXPECT_EQ(p->value[1], 9);
  EXPECT_EQ(p->description, ":  width= 5, height= 9");
  WithDialog<TfrmDlgTwo>([](TfrmDlgTwo* dlg) {
    EXPECT_EQ(dlg->ed1->text(), "5") << "the block's values";
    // Moved away from 5 before Cancel, so an edit that leaked into the block would show in the
    // checks after the call.
    MoveTo(dlg->slider1, 30);
    QTest::mouseClick(dlg->btnCancel, Qt::LeftButton);
  });
  EXPECT_FALSE(FnDialog(24, p));
  EXPECT_EQ(p->value[0], 5);
  EXPECT_EQ(p->description, ":  width= 5, height= 9");
  FnFree(p);
}

TEST_F(EffectDialogs, GammaBlockWithTwoDecimals) {
  QFunParams* p = nullptr;
  WithDialog<TfrmDlgRGB>([](TfrmDlgRGB* dlg) {
    dlg->chkLink->setChecked(false);
    QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
  });
  // This first call just creates the block; its values are then written directly, so the next
  // dialog has known numbers to show.
  ASSERT_TRUE(FnDialog(14, p));
  p->value[0] = 1.5, p->value[1] = 0.8, p->value[2] = 2;
  WithDialog<TfrmDlgRGB>([](TfrmDlgRGB* dlg) {
    EXPECT_EQ(dlg->windowTitle(), "Gamma Correction");
    EXPECT_EQ(dlg->GroupBox1->title(), "Value (0.01..5.00)");
    EXPECT_EQ(dlg->edRed->text(), "1.50");
    EXPECT_EQ(dlg->edGreen->text(), "0.80");
    // Steps of 0.01 from 0.01 to 5.00 make 500 positions, numbered 0 to 499; the value 1.25 is
    // position 124.
    EXPECT_EQ(dlg->sliders[0].scrollBar->maximum(), 499);
    dlg->chkLink->setChecked(false);
    MoveTo(dlg->sliders[1], 1.25);
    EXPECT_EQ(dlg->edGreen->text(), "1.25");
    QTest::mouseClick(dlg->btnCancel, Qt::LeftButton);
  });
  EXPECT_FALSE(FnDialog(14, p));
  EXPECT_EQ(p->value[1], 0.8);
  WithDialog<TfrmDlgRGB>([](TfrmDlgRGB* dlg) {
    // The three values in the block differ, and the dialog opens with the link already off, so the
    // sliders can be moved one by one.
    EXPECT_FALSE(dlg->chkLink->isChecked());
    MoveTo(dlg->sliders[1], 1.25);
    MoveTo(dlg->sliders[2], 5);
    QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
  });
  ASSERT_TRUE(FnDialog(14, p));
  // The value is computed from a slider position, so it is compared with a tolerance for rounding.
  EXPECT_DOUBLE_EQ(p->value[1], 1.25);
  EXPECT_EQ(p->value[2], 5);
  EXPECT_EQ(p->description, ":  R= 1.50, G= 1.25, B= 5.00");
  FnFree(p);
}

TEST_F(EffectDialogs, DeinterlaceThroughFnDialog) {
  QFunParams* p = nullptr;
  WithDialog<TfrmDlgDeint>([](TfrmDlgDeint* dlg) {
    EXPECT_EQ(dlg->lstEliminate->currentText(), "Odd Lines");
    dlg->lstEliminate->setCurrentIndex(1);
    QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
  });
  ASSERT_TRUE(FnDialog(6, p));
  // The second entry of the list was chosen, and its index is stored as the value.
  EXPECT_EQ(p->value[0], 1);
  EXPECT_EQ(p->value[1], 0);
  FnFree(p);
}

}  // namespace
}  // namespace ts::test
