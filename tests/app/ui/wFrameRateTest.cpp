// The frame-rate dialog under QTest: what it shows, the fields left after
// edits, the two preset popups, OK, Cancel and Help.
#include "app/ui/wFrameRate.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <fstream>
#include <functional>

#include "core/WinUtils.h"
#include "core/ui/VCLUtils.h"
#include "formats/Common.h"
#include "tests/app/AppTestUtil.h"

namespace ts {
namespace {

// Checks the frame-rate dialog, where rate and duration are two views of one value, each the
// reciprocal of the other. Run queues a zero timer, blocks in DlgEditFrameRate, and the timer's
// callback acts on the dialog and presses a button. The scripted host takes the place of the popup
// menus: a test queues answers in popupAnswers beforehand and reads the offered items from calls
// afterwards. The host and the document opener are globals, which TearDown resets.
class FrameRateDialogTest : public ts::testing::AppState {
 protected:
  void SetUp() override {
    AppState::SetUp();
    SetUiHost(&host);
  }
  void TearDown() override {
    SetUiHost(nullptr);
    SetDocumentOpener(nullptr);
    AppState::TearDown();
  }
  // Runs `act` on the dialog once it is up, then presses `button`.
  bool Run(double& rate, int32_t count, std::function<void(TfrmFPS&)> act, const char* button = "btnOK") {
    QTimer::singleShot(0, [act, button] {
      auto* f = qobject_cast<TfrmFPS*>(QApplication::activeModalWidget());
      if (!f) {
        ADD_FAILURE() << "no frame-rate dialog";
        if (QApplication::activeModalWidget()) QApplication::activeModalWidget()->close();
        return;
      }
      act(*f);
      f->findChild<QPushButton*>(button)->click();
    });
    return DlgEditFrameRate(rate, count);
  }
  ScriptedUiHost host;
};

// setText clears the line edit's modified flag, and the dialog ignores a duration field that is
// not modified, so the flag is set by hand before the signal is emitted.
void Type(QLineEdit* edit, const char* text) {
  edit->setText(text);
  edit->setModified(true);
  emit edit->editingFinished();
}

TEST_F(FrameRateDialogTest, ShowsTheRateClampedWithItsDuration) {
  // The rate is held between 0.001 and 1000000 and the duration is 1 / rate, so 25 shows 0.04. The
  // limit also applies to the result: OK on a rate of 0 returns 0.001.
  struct Case {
    double rate;
    int32_t count;
    const char *rateText, *durationText, *items;
    double result;
  } cases[] = {
      {0, 1, "0.001", "1000", "1 file selected", 0.001},
      {25, 3, "25", "0.04", "3 files selected", 25},
      {5e6, 2, "1000000", "0.000001", "2 files selected", 1000000},
  };
  for (const Case& c : cases) {
    double rate = c.rate;
    EXPECT_TRUE(Run(rate, c.count, [&c](TfrmFPS& f) {
      EXPECT_EQ(f.windowTitle(), "Input Frame Rate");
      EXPECT_EQ(f.gbFrameRate->title(), "Frame Rate / Duration");
      EXPECT_EQ(f.btnFrameRate->text(), "Frame Rate (FPS)");
      EXPECT_EQ(f.btnFrameDuration->text(), "Frame Duration (sec)");
      EXPECT_EQ(f.edFrameRate->text(), c.rateText);
      EXPECT_EQ(f.edFrameDuration->text(), c.durationText);
      EXPECT_EQ(f.labItems->text(), c.items);
    }));
    EXPECT_DOUBLE_EQ(rate, c.result);
  }
}

TEST_F(FrameRateDialogTest, EditsAndPopupsGiveTheRate) {
  QVList presets;
  VListPopulateFPS(presets);
  // The preset list is needed for this count alone; the rate popup below must offer the same 9
  // items.
  ASSERT_EQ(VList_GetCount(presets), 9);
  struct Case {
    const char* name;
    std::function<void(TfrmFPS&, ScriptedUiHost&)> act;
    double result;
  } cases[] = {
      {"rate typed", [](TfrmFPS& f, ScriptedUiHost&) { Type(f.edFrameRate, "12.5"); }, 12.5},
      {"rate no number",
       [](TfrmFPS& f, ScriptedUiHost&) {
         Type(f.edFrameRate, "abc");
         // Text that is no number leaves the field at 30, the rate the dialog was opened with.
         EXPECT_EQ(f.edFrameRate->text(), "30");
       },
       30},
      {"rate too high", [](TfrmFPS& f, ScriptedUiHost&) { Type(f.edFrameRate, "99999999"); }, 1000000},
      {"duration typed",
       [](TfrmFPS& f, ScriptedUiHost&) {
         Type(f.edFrameDuration, "0.04");
         EXPECT_EQ(f.edFrameRate->text(), "25");
       },
       25},
      {"duration zero",
       [](TfrmFPS& f, ScriptedUiHost&) {
         // A duration of 0 has no reciprocal. The rate goes to its upper limit of 1000000, and the
         // duration field is rewritten to match, 1 / 1000000.
         Type(f.edFrameDuration, "0");
         EXPECT_EQ(f.edFrameRate->text(), "1000000");
         EXPECT_EQ(f.edFrameDuration->text(), "0.000001");
       },
       1000000},
      {"duration left unchanged",
       [](TfrmFPS& f, ScriptedUiHost&) {
         // Leaving an unmodified duration must not recompute the rate: the text for 1 / 30 is
         // rounded, and its reciprocal need not be exactly 30.
         f.edFrameDuration->setModified(false);
         emit f.edFrameDuration->editingFinished();
       },
       30},
      {"duration typed, OK read the rate field only",
       [](TfrmFPS& f, ScriptedUiHost&) { f.edFrameDuration->setText("0.5"); }, 30},
      {"rate preset",
       [](TfrmFPS& f, ScriptedUiHost& h) {
         // Answers to the rate popup are 100 plus the row, so this picks row 3 of kPstFrameRate.
         h.popupAnswers.push_back(100 + 3);
         f.btnFrameRate->click();
         ASSERT_EQ(h.calls.size(), 1u);
         ASSERT_EQ(h.calls[0].items.size(), 9u);
         EXPECT_EQ(h.calls[0].items[3].text, kPstFrameRate[3].name);
       },
       kPstFrameRate[3].rate},
      {"rate popup closed", [](TfrmFPS& f, ScriptedUiHost&) { f.btnFrameRate->click(); }, 30},
      {"duration preset",
       [](TfrmFPS& f, ScriptedUiHost& h) {
         // Answers to the duration popup are 100 plus the seconds, not the row: 110 picks "10
         // sec", the sixth of seven items, and the rate becomes 1 / 10.
         h.popupAnswers.push_back(100 + 10);
         f.btnFrameDuration->click();
         ASSERT_EQ(h.calls.size(), 1u);
         std::vector<std::string> texts;
         for (const PopupItem& i : h.calls[0].items) texts.push_back(i.text);
         EXPECT_EQ(texts, (std::vector<std::string>{"1 sec", "2 sec", "3 sec", "4 sec", "5 sec", "10 sec", "15 sec"}));
         EXPECT_EQ(f.edFrameDuration->text(), "10");
       },
       0.1},
      {"duration popup closed", [](TfrmFPS& f, ScriptedUiHost&) { f.btnFrameDuration->click(); }, 30},
  };
  VList_Free(presets);
  for (const Case& c : cases) {
    host.calls.clear();
    // An empty list acts as a popup closed without a choice, so no answer may be left over from an
    // earlier case. The calls are cleared too, as the preset cases expect exactly one.
    host.popupAnswers.clear();
    double rate = 30;
    ScriptedUiHost& h = host;
    EXPECT_TRUE(Run(rate, 1, [&](TfrmFPS& f) { c.act(f, h); })) << c.name;
    EXPECT_NEAR(rate, c.result, 1e-12) << c.name;
  }
}

TEST_F(FrameRateDialogTest, EnterInTheDurationFieldTakesItAndCloses) {
  double rate = 30;
  // Run is not used here, because Enter itself has to close the dialog and not a button press.
  QTimer::singleShot(0, [] {
    auto* f = qobject_cast<TfrmFPS*>(QApplication::activeModalWidget());
    ASSERT_NE(f, nullptr);
    f->edFrameDuration->setFocus();
    f->edFrameDuration->selectAll();
    QTest::keyClicks(f->edFrameDuration, "0.25");
    // Return must first take the typed duration and then accept the dialog: 1 / 0.25 = 4.
    QTest::keyClick(f->edFrameDuration, Qt::Key_Return);
  });
  EXPECT_TRUE(DlgEditFrameRate(rate, 1));
  EXPECT_DOUBLE_EQ(rate, 4);
}

TEST_F(FrameRateDialogTest, CancelAfterEditsKeepsTheRate) {
  double rate = 29.5;
  // Picks "5 sec" when the duration popup opens, so that Cancel has to drop a preset as well as
  // typed edits.
  host.popupAnswers = {100 + 5};
  EXPECT_FALSE(Run(
      rate, 2,
      [](TfrmFPS& f) {
        Type(f.edFrameDuration, "0.01");
        f.btnFrameDuration->click();
        Type(f.edFrameRate, "77");
      },
      "btnCancel"));
  EXPECT_EQ(rate, 29.5);
}

TEST_F(FrameRateDialogTest, HelpOpensItsPage) {
  std::vector<std::string> opened;
  SetDocumentOpener([&](const std::string& p) {
    opened.push_back(p);
    return true;
  });
  ::mkdir((appDir_ + "doc").c_str(), 0700);
  std::ofstream(appDir_ + "doc/frame_rate.html") << "<p>";
  double rate = 10;
  // Help does not close the dialog, so the Cancel press still ends it and the rate stays at 10.
  EXPECT_FALSE(Run(
      rate, 1, [](TfrmFPS& f) { f.btnHelp->click(); }, "btnCancel"));
  EXPECT_EQ(opened, std::vector<std::string>{appDir_ + "doc/frame_rate.html"});
  EXPECT_EQ(rate, 10);
}

}  // namespace
}  // namespace ts
