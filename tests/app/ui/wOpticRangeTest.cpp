// The effect-range dialog under QTest: the range shown in both units, the
// preset popups, OK, Cancel and Help.
#include "app/ui/wOpticRange.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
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

// Drives the modal effect-range dialog through its own widgets and checks what it leaves in
// gOpticRangeParams. The dialog call blocks until a button closes it, so a test hands its clicks
// and checks to Run, which queues them for the dialog's event loop. Popup answers are loaded into
// the scripted host before Run, and the calls it recorded are read afterwards. SetUp starts from a
// known range, and TearDown detaches the host and the document opener before the fixture goes
// away.
class OpticRangeDialogTest : public ts::testing::AppState {
 protected:
  void SetUp() override {
    AppState::SetUp();
    SetUiHost(&host);
    // In order: start 4, end 19, the start flag on and the end flag off, then the first frame 0,
    // the last frame 99, the highlighted files' first and last frames 10 and 30, and the current
    // frame 42. The preset cases pick from the last five.
    gOpticRangeParams = QOpticRangeParams{4, 19, -1, 0, 0, 99, 10, 30, 42};
  }
  void TearDown() override {
    SetUiHost(nullptr);
    SetDocumentOpener(nullptr);
    AppState::TearDown();
  }
  // Runs `act` on the dialog once it is up, then presses `button`.
  static bool Run(std::function<void(TfrmOpticRange&)> act, const char* button = "btnOK") {
    // A zero timer needs a running event loop, so this fires inside the dialog's modal loop, after
    // DlgOpticRange has been entered below.
    QTimer::singleShot(0, [act, button] {
      auto* f = qobject_cast<TfrmOpticRange*>(QApplication::activeModalWidget());
      if (!f) {
        ADD_FAILURE() << "no effect-range dialog";
        // Closes whatever modal window is up instead, so that its loop ends and the test fails
        // rather than hangs.
        if (QApplication::activeModalWidget()) QApplication::activeModalWidget()->close();
        return;
      }
      act(*f);
      f->findChild<QPushButton*>(button)->click();
    });
    return DlgOpticRange();
  }
  static std::vector<std::string> Texts(const ScriptedUiHost::Call& call) {
    std::vector<std::string> texts;
    for (const PopupItem& i : call.items) texts.push_back(i.text);
    return texts;
  }
  ScriptedUiHost host;
};

TEST_F(OpticRangeDialogTest, ShowsTheRangeWithItsTexts) {
  VideoUnit = 0;
  EXPECT_TRUE(Run([](TfrmOpticRange& f) {
    EXPECT_EQ(f.windowTitle(), "Video Effects Range");
    EXPECT_EQ(f.gbStart->title(), "Start Position");
    EXPECT_EQ(f.gbEnd->title(), "End Position");
    for (QPushButton* b : {f.btnStartGet, f.btnEndGet}) EXPECT_EQ(b->text(), "Get Value...");
    for (QCheckBox* c : {f.chkFlexStart, f.chkFlexEnd})
      EXPECT_EQ(c->text(), "Adjust position when files are inserted or deleted");
    // With unit 0 the fields count frames from one, while the stored positions count from zero: 4
    // shows as 5.
    EXPECT_EQ(f.edStart->text(), "5");
    EXPECT_EQ(f.edEnd->text(), "20");
    EXPECT_TRUE(f.chkFlexStart->isChecked());
    EXPECT_FALSE(f.chkFlexEnd->isChecked());
  }));
  // OK without edits has to survive the round trip: 5 is read back as 4, and a checked box as -1.
  EXPECT_EQ(gOpticRangeParams.Start, 4);
  EXPECT_EQ(gOpticRangeParams.End, 19);
  EXPECT_EQ(gOpticRangeParams.FlexStart, -1);
  EXPECT_EQ(gOpticRangeParams.FlexEnd, 0);
}

TEST_F(OpticRangeDialogTest, PresetsAndTypedPositions) {
  struct Case {
    int32_t unit, startAnswer, endAnswer;
    const char *startTyped, *endTyped;  // nullptr: left as the popup put it
    const char *startShown, *endShown;
    double start, end;
  } cases[] = {
      {0, 100 + 1, 100 + 2, nullptr, nullptr, "43", "100", 42, 99},
      {0, 100 + 2, 100 + 3, nullptr, nullptr, "1", "31", 0, 30},
      {0, 100 + 3, 100 + 1, nullptr, nullptr, "11", "43", 10, 42},
      {0, 0, 0, nullptr, nullptr, "5", "20", 4, 19},  // popups closed
      {0, 0, 0, "abc", "", "abc", "", 4, 19},         // no numbers: the old range
      {0, 0, 0, "1", "7", "1", "7", 0, 6},
      {1, 100 + 3, 100 + 2, nullptr, nullptr, "00:10.000", "01:39.000", 10, 99},
      {1, 0, 0, "00:02.500", "xx", "00:02.500", "xx", 2.5, 19},
  };
  for (const Case& c : cases) {
    // OK stored the previous case's result in the global, so the starting range is put back.
    gOpticRangeParams = QOpticRangeParams{4, 19, -1, 0, 0, 99, 10, 30, 42};
    host.calls.clear();
    VideoUnit = c.unit;
    // Answers are used in click order, start before end. 101 picks the first item of these popups,
    // and 0 means closed without a choice.
    host.popupAnswers = {c.startAnswer, c.endAnswer};
    EXPECT_TRUE(Run([&](TfrmOpticRange& f) {
      f.btnStartGet->click();
      f.btnEndGet->click();
      // Typing comes after the popups, so typed text replaces what a preset put there.
      if (c.startTyped) f.edStart->setText(c.startTyped);
      if (c.endTyped) f.edEnd->setText(c.endTyped);
      EXPECT_EQ(f.edStart->text(), c.startShown);
      EXPECT_EQ(f.edEnd->text(), c.endShown);
      f.chkFlexStart->setChecked(false);
      f.chkFlexEnd->setChecked(true);
    }));
    // Unit 1 works in seconds without the shift by one: 99 shows as 01:39.000, and 00:02.500 is
    // stored as 2.5.
    EXPECT_DOUBLE_EQ(gOpticRangeParams.Start, c.start);
    EXPECT_DOUBLE_EQ(gOpticRangeParams.End, c.end);
    EXPECT_EQ(gOpticRangeParams.FlexStart, 0);
    EXPECT_EQ(gOpticRangeParams.FlexEnd, -1);
    // A popup closed without a choice is still recorded, so the count is two in the closed cases
    // as well.
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(Texts(host.calls[0]),
              (std::vector<std::string>{"Current frame", "First frame", "First frame of the first highlighted file"}));
    EXPECT_EQ(Texts(host.calls[1]), (std::vector<std::string>{"Current frame", "Last frame (maximum value)",
                                                              "Last frame of the last highlighted file"}));
  }
}

TEST_F(OpticRangeDialogTest, CancelAfterEditsKeepsTheRange) {
  VideoUnit = 0;
  // On OK these picks would have stored 42 and 99.
  host.popupAnswers = {100 + 1, 100 + 2};
  EXPECT_FALSE(Run(
      [](TfrmOpticRange& f) {
        f.btnStartGet->click();
        f.btnEndGet->click();
        f.chkFlexStart->setChecked(false);
        f.chkFlexEnd->setChecked(true);
      },
      "btnCancel"));
  const QOpticRangeParams& p = gOpticRangeParams;
  EXPECT_EQ(p.Start, 4);
  EXPECT_EQ(p.End, 19);
  EXPECT_EQ(p.FlexStart, -1);
  EXPECT_EQ(p.FlexEnd, 0);
}

TEST_F(OpticRangeDialogTest, HelpOpensItsPage) {
  std::vector<std::string> opened;
  SetDocumentOpener([&](const std::string& p) {
    opened.push_back(p);
    return true;
  });
  ::mkdir((appDir_ + "doc").c_str(), 0700);
  std::ofstream(appDir_ + "doc/wnd_optic_in_out_points.html") << "<p>";
  // Help leaves the dialog open, so Cancel is still needed to end the modal loop.
  EXPECT_FALSE(Run([](TfrmOpticRange& f) { f.btnHelp->click(); }, "btnCancel"));
  EXPECT_EQ(opened, std::vector<std::string>{appDir_ + "doc/wnd_optic_in_out_points.html"});
}

}  // namespace
}  // namespace ts
