// The go-to dialog under QTest: its texts in both units, OK with absolute
// and relative texts, Cancel and Help.
#include "app/ui/wGotoFrame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <fstream>
#include <functional>

#include "core/WinUtils.h"
#include "core/ui/VCLUtils.h"
#include "tests/app/AppTestUtil.h"

namespace ts {
namespace {

class GotoDialogTest : public ts::testing::AppState {
 protected:
  // The help test's opener refers to a vector local to that test, so the hook must not outlive it.
  void TearDown() override {
    SetDocumentOpener(nullptr);
    AppState::TearDown();
  }
  // Runs `act` on the dialog once it is up, then presses `button`.
  static bool Run(double& position, int32_t& relative, double maximum, std::function<void(TfrmGoto&)> act,
                  const char* button = "btnOK") {
    QTimer::singleShot(0, [act, button] {
      auto* f = qobject_cast<TfrmGoto*>(QApplication::activeModalWidget());
      if (!f) {
        ADD_FAILURE() << "no go-to dialog";
        // Closing whatever else is modal lets the blocked call below return, so the failure is
        // reported instead of hanging the run.
        if (QApplication::activeModalWidget()) QApplication::activeModalWidget()->close();
        return;
      }
      act(*f);
      f->findChild<QPushButton*>(button)->click();
    });
    return DlgGotoPosition(position, relative, maximum);
  }
};

TEST_F(GotoDialogTest, ShowsAndReadsInTheVideoUnit) {
  // Frames count from 0 in the arguments but from 1 on screen: 9 shows as 10, and a typed 3 gives
  // 2. A sign makes the text an offset, returned unshifted with relative -1, so "+3" gives 3.
  // Unreadable text keeps the position. Times are in seconds and need no shift: 65.5 shows as
  // 01:05.500.
  struct Case {
    int32_t unit;
    double position, maximum;
    const char *group, *label, *shown, *typed;
    double result;
    int32_t relative;
  } cases[] = {
      {0, 9, 99, "Enter new position in frames", "(last frame is 100)", "10", "3", 2, 0},
      {0, 9, 99, "Enter new position in frames", "(last frame is 100)", "10", "+3", 3, -1},
      {0, 9, 99, "Enter new position in frames", "(last frame is 100)", "10", "-4", -4, -1},
      {0, 9, 99, "Enter new position in frames", "(last frame is 100)", "10", "xyz", 9, 0},
      {1, 2.5, 65.5, "Enter new position in time [hh:mm:ss.msec]", "(maximum time is 01:05.500)", "00:02.500",
       "00:00:10.000", 10, 0},
      {1, 2.5, 65.5, "Enter new position in time [hh:mm:ss.msec]", "(maximum time is 01:05.500)", "00:02.500",
       "-00:01.000", -1, -1},
  };
  for (const Case& c : cases) {
    VideoUnit = c.unit;
    double position = c.position;
    // 55 is neither 0 nor -1, so the check below proves that OK writes the flag even for
    // unreadable text.
    int32_t relative = 55;
    EXPECT_TRUE(Run(position, relative, c.maximum, [&c](TfrmGoto& f) {
      EXPECT_EQ(f.windowTitle(), "Change Position");
      EXPECT_EQ(f.boxEdit->title(), c.group);
      EXPECT_EQ(f.labMaxVal->text(), c.label);
      EXPECT_EQ(f.edPos->text(), c.shown);
      f.edPos->setText(c.typed);
    }));
    EXPECT_DOUBLE_EQ(position, c.result) << c.typed;
    EXPECT_EQ(relative, c.relative) << c.typed;
  }
}

TEST_F(GotoDialogTest, CancelAfterEditsKeepsBothArguments) {
  for (int32_t unit : {0, 1}) {
    VideoUnit = unit;
    double position = 7;
    int32_t relative = 55;
    // In frames, OK would turn "+2" into position 2 with relative -1; Cancel has to leave 7 and
    // 55.
    EXPECT_FALSE(Run(
        position, relative, 20, [](TfrmGoto& f) { f.edPos->setText("+2"); }, "btnCancel"));
    EXPECT_EQ(position, 7);
    EXPECT_EQ(relative, 55);
  }
}

TEST_F(GotoDialogTest, HelpOpensItsPage) {
  std::vector<std::string> opened;
  SetDocumentOpener([&](const std::string& p) {
    opened.push_back(p);
    return true;
  });
  ::mkdir((appDir_ + "doc").c_str(), 0700);
  // The page has to exist on disk, but only its path is compared.
  std::ofstream(appDir_ + "doc/menu_preview.html") << "<p>";
  double position = 1;
  int32_t relative = 0;
  EXPECT_FALSE(Run(
      position, relative, 5, [](TfrmGoto& f) { f.btnHelp->click(); }, "btnCancel"));
  EXPECT_EQ(opened, std::vector<std::string>{appDir_ + "doc/menu_preview.html"});
}

}  // namespace
}  // namespace ts
