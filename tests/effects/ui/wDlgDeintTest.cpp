// The deinterlace choices: stored values to items and back.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <limits>

#include "effects/ui/wDlgDeint.h"
#include "tests/common/CleanState.h"
#include "tests/effects/ui/DialogTestUtil.h"

namespace ts::test {
namespace {

// Runs the deinterlace dialog from a script: WithDialog takes the steps first, the following
// DlgDeint call opens the dialog that they act on, and each script has to close it with OK or
// Cancel. The record's two values are item numbers in the two lists. OK writes the shown choices
// back, while Cancel leaves the record alone.
class DlgDeintTest : public ts::testing::CleanState {};

TEST_F(DlgDeintTest, ItemsShowAndReturnTheChoices) {
  QDlgData d;
  d.caption = "Deinterlace";
  d.value[0] = 1;
  d.value[1] = 0;
  WithDialog<TfrmDlgDeint>([](TfrmDlgDeint* dlg) {
    EXPECT_EQ(dlg->windowTitle(), "Deinterlace");
    EXPECT_EQ(dlg->Label1->text(), "Eliminate");
    EXPECT_EQ(dlg->Label2->text(), "Generate New Line:");
    ASSERT_EQ(dlg->lstEliminate->count(), 2);
    ASSERT_EQ(dlg->lstGenerate->count(), 2);
    EXPECT_EQ(dlg->lstEliminate->itemText(0), "Odd Lines");
    EXPECT_EQ(dlg->lstGenerate->itemText(1), "Duplicate (faster)");
    EXPECT_EQ(dlg->lstEliminate->currentText(), "Even Lines");
    EXPECT_EQ(dlg->lstGenerate->currentText(), "Interpolate (better)");
    dlg->lstEliminate->setCurrentIndex(0);
    dlg->lstGenerate->setCurrentIndex(1);
    QTest::mouseClick(dlg->btnOK, Qt::LeftButton);
  });
  ASSERT_TRUE(DlgDeint(d));
  EXPECT_EQ(d.value[0], 0);
  EXPECT_EQ(d.value[1], 1);
  WithDialog<TfrmDlgDeint>([](TfrmDlgDeint* dlg) {
    // The choice is changed before the Cancel; otherwise the 0 found afterwards would prove
    // nothing.
    dlg->lstEliminate->setCurrentIndex(1);
    QTest::mouseClick(dlg->btnCancel, Qt::LeftButton);
  });
  EXPECT_FALSE(DlgDeint(d));
  EXPECT_EQ(d.value[0], 0);
}

TEST_F(DlgDeintTest, StoredValuesSelectAnItem) {
  struct V {
    double value;
    int32_t item;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // A half goes down to the first item and 0.6 up to the second. Finite values beyond the list are
  // held to its ends, even 1e300, but NaN and both infinities select the first item.
  for (V v : {V{0, 0}, V{1, 1}, V{0.4, 0}, V{0.5, 0}, V{0.6, 1}, V{1.5, 1}, V{7, 1}, V{-3, 0}, V{nan, 0}, V{inf, 0},
              V{-inf, 0}, V{1e300, 1}})
    EXPECT_EQ(DeintItemIndex(v.value), v.item) << v.value;
  // a stored 7 selects the second item and writes 1 back
  QDlgData d;
  d.value[0] = 7;
  d.value[1] = -2;
  WithDialog<TfrmDlgDeint>([](TfrmDlgDeint* dlg) { QTest::mouseClick(dlg->btnOK, Qt::LeftButton); });
  ASSERT_TRUE(DlgDeint(d));
  EXPECT_EQ(d.value[0], 1);
  EXPECT_EQ(d.value[1], 0);
}

}  // namespace
}  // namespace ts::test
