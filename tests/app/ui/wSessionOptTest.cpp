// The session contents dialog under QTest: the title and flags shown, each
// flag written back on OK alone, Cancel and Help.
#include "app/ui/wSessionOpt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTimer>
#include <fstream>
#include <functional>

#include "core/WinUtils.h"
#include "tests/app/AppTestUtil.h"

namespace ts {
namespace {

// Drives the modal session contents dialog without a user. RunDialog queues a zero timer and then
// calls DlgSessionContents, which blocks in its own event loop; the timer fires inside that loop,
// finds the dialog as the active modal widget, runs the test's checks or edits and clicks a button
// so that the call returns. The three flags go in and come back through the same references, which
// the tests compare once the dialog is gone.
class SessionContentsDialogTest : public ts::testing::AppState {
 protected:
  void TearDown() override {
    // The Help test installs an opener that refers to a local vector, so it must be dropped before
    // later code could call it.
    SetDocumentOpener(nullptr);
    AppState::TearDown();
  }
  // Runs `act` on the dialog once it is up, then presses `button`.
  static bool RunDialog(const std::string& title, int32_t& output, int32_t& files, int32_t& effects,
                        std::function<void(TfrmSesOpt&)> act, const char* button = "btnOK") {
    QTimer::singleShot(0, [act, button] {
      auto* f = qobject_cast<TfrmSesOpt*>(QApplication::activeModalWidget());
      if (!f) {
        ADD_FAILURE() << "no session contents dialog";
        // Closes whatever other modal window came up, since the blocked call would otherwise hang
        // the test run.
        if (QApplication::activeModalWidget()) QApplication::activeModalWidget()->close();
        return;
      }
      act(*f);
      // The button is found by its object name, so renaming it in the dialog means changing the
      // strings here too.
      f->findChild<QPushButton*>(button)->click();
    });
    return DlgSessionContents(title, output, files, effects);
  }
};

TEST_F(SessionContentsDialogTest, ShowsTheFlagsAndWritesEachBack) {
  // Which box is ticked on entry (output, files, effects) and which one the
  // user toggles: each flag travels alone.
  struct Case {
    const char* title;
    int32_t output, files, effects;
    const char* toggle;
  } cases[] = {
      {"Which sections to load?", -1, 0, 0, nullptr},   {"Which sections to save?", 0, -1, 0, nullptr},
      {"Which sections to save?", 0, 0, -1, nullptr},   {"Which sections to load?", -1, -1, -1, "chkFiles"},
      {"Which sections to load?", 0, 0, 0, "chkOptic"}, {"Which sections to save?", -1, -1, -1, "chkOutput"},
  };
  for (const Case& c : cases) {
    int32_t output = c.output, files = c.files, effects = c.effects;
    EXPECT_TRUE(RunDialog(c.title, output, files, effects, [&c](TfrmSesOpt& f) {
      EXPECT_EQ(f.windowTitle(), "Select Session Contents");
      EXPECT_EQ(f.boxWhat->title(), c.title);
      EXPECT_EQ(f.chkFiles->text(), "List of Files (both video and audio)");
      EXPECT_EQ(f.chkOptic->text(), "Video Effects");
      EXPECT_EQ(f.chkOutput->text(), "Output Settings");
      EXPECT_EQ(f.chkOutput->isChecked(), c.output != 0);
      EXPECT_EQ(f.chkFiles->isChecked(), c.files != 0);
      EXPECT_EQ(f.chkOptic->isChecked(), c.effects != 0);
      if (c.toggle) f.findChild<QCheckBox*>(c.toggle)->toggle();
    }));
    // A toggled flag comes back inverted as 0 or -1 and the others unchanged: in the fourth row
    // files goes from -1 to 0 while output and effects stay -1; in the fifth effects goes from 0
    // to -1.
    auto expect = [&c](const char* name, int32_t flag) {
      return (c.toggle && std::string(c.toggle) == name) ? int32_t(flag ? 0 : -1) : flag;
    };
    EXPECT_EQ(output, expect("chkOutput", c.output));
    EXPECT_EQ(files, expect("chkFiles", c.files));
    EXPECT_EQ(effects, expect("chkOptic", c.effects));
  }
}

TEST_F(SessionContentsDialogTest, CancelAfterEditsKeepsTheFlags) {
  int32_t output = -1, files = 0, effects = 1;  // any non-zero value counts as set
  EXPECT_FALSE(RunDialog(
      "Which sections to save?", output, files, effects,
      [](TfrmSesOpt& f) {
        // With all three boxes changed, a write-back on Cancel would give 0, -1 and 0 instead of
        // the -1, 0 and 1 passed in.
        for (QCheckBox* c : {f.chkFiles, f.chkOptic, f.chkOutput}) c->toggle();
      },
      "btnCancel"));
  EXPECT_EQ(output, -1);
  EXPECT_EQ(files, 0);
  EXPECT_EQ(effects, 1);
}

TEST_F(SessionContentsDialogTest, HelpOpensItsPage) {
  std::vector<std::string> opened;
  SetDocumentOpener([&](const std::string& p) {
    opened.push_back(p);
    return true;
  });
  ::mkdir((appDir_ + "doc").c_str(), 0700);
  // The temporary stream closes at the end of this statement, so the page is on disk before Help
  // is pressed.
  std::ofstream(appDir_ + "doc/menu_session.html") << "<p>";
  int32_t output = 0, files = 0, effects = 0;
  EXPECT_FALSE(RunDialog(
      "x", output, files, effects, [](TfrmSesOpt& f) { f.btnHelp->click(); }, "btnCancel"));
  // Comparing the whole list also catches a page opened twice.
  EXPECT_EQ(opened, std::vector<std::string>{appDir_ + "doc/menu_session.html"});
}

}  // namespace
}  // namespace ts
