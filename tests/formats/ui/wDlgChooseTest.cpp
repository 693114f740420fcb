// The choice dialog under QTest: item count limits, the preselected item,
// what OK and Cancel give back, and the width fitted to the texts.
#include "formats/ui/wDlgChoose.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>

#include "core/ui/Translator.h"
#include "tests/common/CleanState.h"
#include "tests/formats/ui/DlgTestUtil.h"

namespace ts {
namespace {

class DlgChooseTest : public ts::testing::CleanState {
 protected:
  void TearDown() override {
    TranSetTable({});
    CleanState::TearDown();
  }
};

bool RunChoose(QDlgChooseData& d, std::function<void(TfrmDlgSelect&)> act, const char* button = "btnOK") {
  ts::testing::OnModal<TfrmDlgSelect>(std::move(act), button);
  return DlgChoose(d);
}

QDlgChooseData Items(int32_t count, int32_t value) {
  QDlgChooseData d;
  d.caption = "TGA Compression";
  d.count = count;
  for (int32_t i = 0; i <= kChooseMaxItems; ++i) {
    d.texts[size_t(i)] = "Item " + std::to_string(i);
    d.values[size_t(i)] = 100 + i;
  }
  d.value = value;
  return d;
}

TEST_F(DlgChooseTest, CountValueAndAnswerTable) {
  struct Case {
    int32_t count, value;
    int32_t pick;  // -1: leave the preselection
    const char* button;
    int32_t shownItems, checkedItem;
    bool result;
    int32_t valueAfter, countAfter;
  };
  const Case cases[] = {
      {0, 100, -1, "btnOK", 1, 0, true, 100, 1},        // count 0 shows one item
      {20, 115, -1, "btnOK", 16, 15, true, 115, 16},    // count 20 shows sixteen
      {3, 999, -1, "btnOK", 3, 0, true, 100, 3},        // no match: the first item
      {3, 101, 2, "btnOK", 3, 1, true, 102, 3},         // a click chooses
      {3, 101, 2, "btnCancel", 3, 1, false, 101, 3},    // Cancel keeps the value
      {-4, 500, -1, "btnCancel", 1, 0, false, 500, 1},  // the record keeps the clamped count
      {16, 116, -1, "btnOK", 16, 0, true, 100, 16},     // the 17th value is never offered
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "count " << c.count << " value " << c.value << " " << c.button);
    QDlgChooseData d = Items(c.count, c.value);
    int32_t shown = -1, checked = -1;
    std::string title;
    const bool ok = RunChoose(
        d,
        [&](TfrmDlgSelect& f) {
          shown = int32_t(f.radOpt->findChildren<QRadioButton*>().size());
          checked = f.ItemIndex();
          title = f.windowTitle().toStdString();
          if (c.pick >= 0) f.items[size_t(c.pick)]->click();
        },
        c.button);
    EXPECT_EQ(ok, c.result);
    EXPECT_EQ(shown, c.shownItems);
    EXPECT_EQ(checked, c.checkedItem);
    EXPECT_EQ(title, "TGA Compression");
    EXPECT_EQ(d.value, c.valueAfter);
    EXPECT_EQ(d.count, c.countAfter);
  }
}

TEST_F(DlgChooseTest, FittingRule) {
  struct Case {
    int32_t widest, count;
    ChooseFit want;
  };
  const Case cases[] = {
      {73, 2, {251, 91, 123, 66, 149}},     // the designed size
      {30, 1, {208, 91, 80, 66, 106}},      // narrow texts shrink the form
      {200, 7, {378, 191, 250, 166, 276}},  // more than two items grow it
  };
  for (const Case& c : cases) {
    const ChooseFit f = ChooseFitForm(c.widest, c.count);
    EXPECT_EQ(f.clientWidth, c.want.clientWidth) << c.widest;
    EXPECT_EQ(f.clientHeight, c.want.clientHeight) << c.widest;
    EXPECT_EQ(f.groupWidth, c.want.groupWidth) << c.widest;
    EXPECT_EQ(f.groupHeight, c.want.groupHeight) << c.widest;
    EXPECT_EQ(f.buttonLeft, c.want.buttonLeft) << c.widest;
  }
}

TEST_F(DlgChooseTest, TranslatedLongItemIsNotClipped) {
  const std::string longText = "Run-length compression of every scan line, much longer than the original";
  TranSetTable({{"Item 1", longText}});
  QDlgChooseData d = Items(2, 100);
  bool fits = false, buttonsRight = false;
  RunChoose(d, [&](TfrmDlgSelect& f) {
    QRadioButton* r = f.items[1];
    EXPECT_EQ(r->text().toStdString(), longText);
    fits = r->geometry().right() <= f.radOpt->width() && r->width() >= r->sizeHint().width();
    buttonsRight = f.btnOK->x() >= f.radOpt->geometry().right() && f.btnOK->geometry().right() <= f.width();
  });
  EXPECT_TRUE(fits);
  EXPECT_TRUE(buttonsRight);
}

}  // namespace
}  // namespace ts
