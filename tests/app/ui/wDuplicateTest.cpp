// The repeat-count dialog under QTest: texts, OK with typed counts, Cancel.
#include "app/ui/wDuplicate.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>

namespace ts {
namespace {

// Runs `act` on the dialog once it is up, then presses `button`.
bool RunDialog(int32_t& count, int32_t maximum, std::function<void(TfrmDuplicate&)> act, const char* button = "btnOK") {
  // Queued before the call because DlgRepeatCount blocks; the timer fires inside the dialog's
  // event loop.
  QTimer::singleShot(0, [act, button] {
    auto* f = qobject_cast<TfrmDuplicate*>(QApplication::activeModalWidget());
    if (!f) {
      ADD_FAILURE() << "no repeat-count dialog";
      // Closes whatever else is modal, so that the blocked call can return and the test can fail
      // instead of hanging.
      if (QApplication::activeModalWidget()) QApplication::activeModalWidget()->close();
      return;
    }
    act(*f);
    f->findChild<QPushButton*>(button)->click();
  });
  return DlgRepeatCount(count, maximum);
}

TEST(RepeatCountDialog, ShowsAndReadsTheCount) {
  // A null typed text leaves the field alone. With a maximum of 50, a typed 12 is taken, 77 is cut
  // to 50 and "abc" gives 1, not the old count 3. With a maximum of 1 both 9 and "x" give 1.
  struct Case {
    int32_t count, maximum;
    const char *shown, *label, *typed;
    int32_t result;
  } cases[] = {
      {3, 50, "3", "(max. 50 times)", nullptr, 3}, {3, 50, "3", "(max. 50 times)", "12", 12},
      {3, 50, "3", "(max. 50 times)", "77", 50},   {3, 50, "3", "(max. 50 times)", "abc", 1},
      {1, 1, "1", "(max. 1 times)", "9", 1},       {1, 1, "1", "(max. 1 times)", "x", 1},
  };
  for (const Case& c : cases) {
    int32_t count = c.count;
    EXPECT_TRUE(RunDialog(count, c.maximum, [&c](TfrmDuplicate& f) {
      EXPECT_EQ(f.windowTitle(), "Paste/Duplicate");
      EXPECT_EQ(f.gbRepeat->title(), "Repeat");
      EXPECT_EQ(f.edValue->text(), c.shown);
      EXPECT_EQ(f.labMax->text(), c.label);
      EXPECT_EQ(f.findChild<QPushButton*>("btnHelp"), nullptr);
      if (c.typed) f.edValue->setText(c.typed);
    }));
    EXPECT_EQ(count, c.result) << (c.typed ? c.typed : "");
  }
}

TEST(RepeatCountDialog, CancelAfterEditsKeepsTheCount) {
  int32_t count = 4;
  // The typed 9 is within the maximum of 10 and OK would take it, so the kept 4 comes from Cancel
  // alone.
  EXPECT_FALSE(RunDialog(
      count, 10, [](TfrmDuplicate& f) { f.edValue->setText("9"); }, "btnCancel"));
  EXPECT_EQ(count, 4);
}

}  // namespace
}  // namespace ts
