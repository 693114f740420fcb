// The silence dialog under QTest: the length as a time text in any video
// unit, OK with typed texts, Cancel and Help.
#include "app/ui/wEditSilence.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <fstream>
#include <functional>

#include "core/WinUtils.h"
#include "tests/app/AppTestUtil.h"

namespace ts {
namespace {

// Runs the silence dialog through DlgSilenceLength, which blocks while a zero timer inside its
// event loop lets the test's action edit the field and then presses a button. The length goes in
// and out as a double in seconds, and the tests compare it after the call returns.
class SilenceDialogTest : public ts::testing::AppState {
 protected:
  void TearDown() override {
    // The opener is global, and the help test installs a lambda that refers to its own local
    // vector, so it must not outlive that test.
    SetDocumentOpener(nullptr);
    AppState::TearDown();
  }
  // Runs `act` on the dialog once it is up, then presses `button`.
  static bool RunDialog(double& length, std::function<void(TfrmEditSilence&)> act, const char* button = "btnOK") {
    QTimer::singleShot(0, [act, button] {
      auto* f = qobject_cast<TfrmEditSilence*>(QApplication::activeModalWidget());
      if (!f) {
        ADD_FAILURE() << "no silence dialog";
        if (QApplication::activeModalWidget()) QApplication::activeModalWidget()->close();
        return;
      }
      act(*f);
      f->findChild<QPushButton*>(button)->click();
    });
    return DlgSilenceLength(length);
  }
};

TEST_F(SilenceDialogTest, ShowsAndReadsATimeTextInEveryUnit) {
  // The text is a time in both video units. "01:05.250" reads as 60 + 5.25 = 65.25 s and a bare
  // "3" as 3 s, while "abc" and an empty text keep the old length. Hours appear when needed: 3725
  // = 3600 + 2 * 60 + 5 is "01:02:05.000".
  struct Case {
    int32_t videoUnit;
    double length;
    const char *shown, *typed;
    double result;
  } cases[] = {
      {0, 10, "00:10.000", nullptr, 10}, {1, 10, "00:10.000", nullptr, 10}, {0, 2.5, "00:02.500", "01:05.250", 65.25},
      {0, 2.5, "00:02.500", "3", 3},     {1, 2.5, "00:02.500", "abc", 2.5}, {0, 3725, "01:02:05.000", "", 3725},
  };
  for (const Case& c : cases) {
    VideoUnit = c.videoUnit;
    double length = c.length;
    EXPECT_TRUE(RunDialog(length, [&c](TfrmEditSilence& f) {
      EXPECT_EQ(f.windowTitle(), "Silence");
      EXPECT_EQ(f.gbLength->title(), "Enter length");
      EXPECT_EQ(f.edValue->text(), c.shown);
      if (c.typed) f.edValue->setText(c.typed);
    }));
    EXPECT_DOUBLE_EQ(length, c.result) << c.shown;
  }
}

TEST_F(SilenceDialogTest, CancelAfterEditsKeepsTheLength) {
  double length = 4.5;
  EXPECT_FALSE(RunDialog(
      length, [](TfrmEditSilence& f) { f.edValue->setText("00:09.000"); }, "btnCancel"));
  EXPECT_EQ(length, 4.5);
}

TEST_F(SilenceDialogTest, HelpOpensItsPage) {
  std::vector<std::string> opened;
  SetDocumentOpener([&](const std::string& p) {
    opened.push_back(p);
    return true;
  });
  ::mkdir((appDir_ + "doc").c_str(), 0700);
  std::ofstream(appDir_ + "doc/inserting_silence.html") << "<p>";
  double length = 1;
  // Help leaves the dialog open, so the Cancel press that follows still ends it and the result is
  // false.
  EXPECT_FALSE(RunDialog(
      length, [](TfrmEditSilence& f) { f.btnHelp->click(); }, "btnCancel"));
  EXPECT_EQ(opened, std::vector<std::string>{appDir_ + "doc/inserting_silence.html"});
}

}  // namespace
}  // namespace ts
