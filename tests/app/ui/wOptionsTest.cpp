// The Options dialog driven under QTest: every page filled from the options
// and read back, Cancel, bad numbers, the page check and the helpers it
// opens through the scripted host.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>

#include <sys/stat.h>

#include <fstream>

#include "app/FileAssoc.h"
#include "app/ui/CommonProcsQt.h"
#include "app/ui/wOptions.h"
#include "core/ErrText.h"
#include "core/RegWrap.h"
#include "core/WinUtils.h"
#include "core/ui/VCLUtils.h"
#include "tests/app/AppTestUtil.h"
#include "tests/common/ToolRun.h"

namespace ts {
namespace {

// Fills the option globals, opens the modal Options dialog and checks both what its controls show
// and what OK or Cancel leaves in the globals. SetAll, Edit and ExpectAll share two sets of
// values: set 0 goes into the globals, Edit finds it in the controls and replaces it with set 1,
// and ExpectAll tells which set came out. Run queues the edits for the dialog's own event loop and
// then presses a button. Message boxes, popups, colour and file choices go to the scripted host,
// which answers from lists filled beforehand and records the calls.
class OptionsDialogTest : public ts::testing::AppState {
 protected:
  void SetUp() override {
    AppState::SetUp();
    SetUiHost(&host);
    InstallAppUi();
  }
  void TearDown() override {
    SetUiHost(nullptr);
    AppState::TearDown();
  }
  // Runs `act` on the dialog once it is up, then presses `button`.
  bool Run(int32_t page, std::function<void(TfrmOptions&)> act, const char* button = "btnOK") {
    // DlgOptions does not return until the dialog closes, so the work is queued first and runs
    // from the modal loop.
    QTimer::singleShot(0, [act, button] {
      auto* f = qobject_cast<TfrmOptions*>(QApplication::activeModalWidget());
      if (!f) {
        ADD_FAILURE() << "no options dialog";
        if (QApplication::activeModalWidget()) QApplication::activeModalWidget()->close();
        return;
      }
      act(*f);
      // `button` is the object name of the push button, not its caption.
      f->findChild<QPushButton*>(button)->click();
    });
    return DlgOptions(page);
  }
  ScriptedUiHost host;
};

// The two sets differ in each option listed here, so an option that was not read back shows up as
// a mismatch. A new option has to be added here, in Edit and in ExpectAll.
void SetAll(int which) {
  // The warnings and PlayOutput run against `which`: they are on in set 0 and off in set 1.
  WarningOverwrite = WarningFPS = WarningDisplay = !which;
  SignalEnd = which;
  SignalSound = which ? "/snd/b.wav" : "/snd/a.wav";
  SignalMin = which ? 20 : 10;
  DefaultSession = which ? "/s/b.tsh" : "/s/a.tsh";
  DefaultFPS = which ? 25.0 : 12.5;
  ImgSeqMode = which ? 2 : 1;
  CriticalDiskSpaceMB = which ? 512 : 64;
  PreviewBackColor = which ? 0x00FF00 : 0x0000FF;
  ResamplePV = which;
  PVRenderMode = which ? 3 : 0;
  TempFolder = which ? "/tmp/b/" : "/tmp/a/";
  InputDClick = which ? 2 : 1;
  PlayOutput = !which;
}

void ExpectAll(int which) {
  EXPECT_EQ(WarningOverwrite, !which);
  EXPECT_EQ(WarningFPS, !which);
  EXPECT_EQ(WarningDisplay, !which);
  EXPECT_EQ(SignalEnd, bool(which));
  EXPECT_EQ(SignalSound, which ? "/snd/b.wav" : "/snd/a.wav");
  EXPECT_EQ(SignalMin, which ? 20 : 10);
  EXPECT_EQ(DefaultSession, which ? "/s/b.tsh" : "/s/a.tsh");
  EXPECT_EQ(DefaultFPS, which ? 25.0 : 12.5);
  EXPECT_EQ(ImgSeqMode, which ? 2 : 1);
  EXPECT_EQ(CriticalDiskSpaceMB, which ? 512 : 64);
  EXPECT_EQ(PreviewBackColor, which ? 0x00FF00 : 0x0000FF);
  EXPECT_EQ(ResamplePV, bool(which));
  EXPECT_EQ(PVRenderMode, which ? 3 : 0);
  // Edit types "/tmp/b" without the slash, so this also checks that the dialog adds the closing
  // one.
  EXPECT_EQ(TempFolder, which ? "/tmp/b/" : "/tmp/a/");
  EXPECT_EQ(InputDClick, which ? 2 : 1);
  EXPECT_EQ(PlayOutput, !which);
}

// Puts set 1 into the controls, after checking they show set 0.
void Edit(TfrmOptions& f) {
  EXPECT_TRUE(f.chkWarningOverwrite->isChecked());
  EXPECT_FALSE(f.chkSignalEnd->isChecked());
  // The sound field depends on the signal box, which is off in set 0.
  EXPECT_FALSE(f.edBeepFile->isEnabled());
  EXPECT_EQ(f.edMinutes->text(), "10");
  EXPECT_EQ(f.edFPS->text(), "12.5");
  EXPECT_TRUE(f.radSeqPositive->isChecked());
  EXPECT_EQ(f.edDiskFree->text(), "64");
  EXPECT_EQ(f.panBackColor->Colour(), 0x0000FFu);
  EXPECT_EQ(f.lstPVMode->currentIndex(), 0);
  EXPECT_EQ(f.edTempFolder->text(), "/tmp/a/");
  EXPECT_TRUE(f.radInputRange->isChecked());
  EXPECT_TRUE(f.chkPlayOutput->isChecked());
  for (QCheckBox* c : {f.chkWarningOverwrite, f.chkWarningFPS, f.chkLowColor}) c->setChecked(false);
  // A real click near the left edge lands on the box's indicator; the middle of a wide check box
  // can lie beyond its text, where a click does nothing. The fields that depend on the box must
  // follow at once.
  QTest::mouseClick(f.chkSignalEnd, Qt::LeftButton, {}, QPoint(4, f.chkSignalEnd->height() / 2));
  EXPECT_TRUE(f.edBeepFile->isEnabled());
  EXPECT_TRUE(f.lblMinutes2->isEnabled());
  f.edBeepFile->setText("/snd/b.wav");
  f.edMinutes->setText("20");
  f.edDefSes->setText("/s/b.tsh");
  f.edFPS->setText("25");
  f.radSeqAll->setChecked(true);
  f.edDiskFree->setText("512");
  f.panBackColor->SetColour(0x00FF00);
  f.chkUseResample->setChecked(true);
  f.lstPVMode->setCurrentIndex(3);
  f.edTempFolder->setText("/tmp/b");
  f.radInputFrameRate->setChecked(true);
  f.chkPlayOutput->setChecked(false);
}

TEST_F(OptionsDialogTest, EveryPageFilledAndReadBack) {
  for (int32_t page = 1; page <= 4; ++page) {
    // Names the page in a failure message, as the same checks run four times.
    SCOPED_TRACE(page);
    // The previous pass left set 1 in the globals, and Edit expects to find set 0.
    SetAll(0);
    EXPECT_TRUE(Run(page, [page](TfrmOptions& f) {
      // The page argument counts from one and the tab index from zero, so page 3 is tab 2.
      EXPECT_EQ(f.pcOptions->currentIndex(), page - 1);
      EXPECT_EQ(f.windowTitle(), "Options");
      // Edit touches the controls of all the pages whichever one is in front, so the result must
      // not depend on the page opened.
      Edit(f);
    }));
    ExpectAll(1);
  }
  // Plain edits and OK must not bring up a message, popup or file dialog.
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(OptionsDialogTest, CancelChangesNothing) {
  SetAll(0);
  // The same edits as in the test above, but Cancel has to leave set 0 whole.
  EXPECT_FALSE(Run(2, Edit, "btnCancel"));
  ExpectAll(0);
}

TEST_F(OptionsDialogTest, TextThatIsNoNumberKeepsTheOption) {
  SetAll(0);
  // OK still succeeds with unreadable text: there is no refusal, and the three options keep the
  // values of set 0.
  EXPECT_TRUE(Run(1, [](TfrmOptions& f) {
    f.edMinutes->setText("abc");
    f.edFPS->setText("fast");
    f.edDiskFree->setText("");
  }));
  EXPECT_EQ(SignalMin, 10);
  EXPECT_EQ(DefaultFPS, 12.5);
  EXPECT_EQ(CriticalDiskSpaceMB, 64);
  // "0" is a number, so it is not ignored like "fast"; it is raised to 0.001, which keeps the
  // default rate above zero.
  EXPECT_TRUE(Run(2, [](TfrmOptions& f) { f.edFPS->setText("0"); }));
  EXPECT_EQ(DefaultFPS, 0.001);
}

TEST_F(OptionsDialogTest, AnInvalidPageOpensThePreviewPage) {
  // No tab has index -1, so the check below also fails if the lambda did not run.
  int32_t shown = -1;
  EXPECT_TRUE(Run(7, [&shown](TfrmOptions& f) { shown = f.pcOptions->currentIndex(); }));
  EXPECT_EQ(shown, 2);
  // The bad page number is reported once, as information, and the dialog then opens anyway on the
  // third tab.
  ASSERT_EQ(host.calls.size(), 1u);
  EXPECT_EQ(host.calls[0].what, "message");
  EXPECT_EQ(host.calls[0].text, "Invalid tab setting");
  EXPECT_EQ(host.calls[0].kind, MsgKind::Info);
}

TEST_F(OptionsDialogTest, PresetsColoursAndFileDialogs) {
  SetAll(0);
  host.popupAnswers = {100 + 3, 0};  // "25.00 fps (PAL)", then closed
  // One colour choice, accepted, for the click on the colour panel.
  host.colorAnswers = {{true, 0x336699}};
  FileDlgResult session;
  session.ok = true;
  session.files = {"/s/picked.tsh"};
  host.fileAnswers = {session};
  // The file dialog is expected to start in this folder, which is checked through the recorded
  // call.
  SessionDir = dir_;
  EXPECT_TRUE(Run(2, [](TfrmOptions& f) {
    f.btnFPS->click();
    EXPECT_EQ(f.edFPS->text(), "25");
    // The second popup is closed without a choice, so the rate picked before must stay.
    f.btnFPS->click();
    EXPECT_EQ(f.edFPS->text(), "25");
    // The colour panel has no button of its own; a click on it opens the colour choice.
    QTest::mouseClick(f.panBackColor, Qt::LeftButton);
    EXPECT_EQ(f.panBackColor->Colour(), 0x336699u);
    f.btnDefSes->click();
    EXPECT_EQ(f.edDefSes->text(), "/s/picked.tsh");
  }));
  EXPECT_EQ(DefaultFPS, 25.0);
  EXPECT_EQ(PreviewBackColor, 0x336699);
  EXPECT_EQ(DefaultSession, "/s/picked.tsh");
  // Two popups, one colour choice and one file choice, recorded in the order of the clicks. The
  // count is asserted because the entries are indexed below.
  ASSERT_EQ(host.calls.size(), 4u);
  EXPECT_EQ(host.calls[0].what, "popup");
  EXPECT_EQ(host.calls[0].items.size(), 9u);
  EXPECT_EQ(host.calls[2].what, "color");
  EXPECT_EQ(host.calls[3].what, "file");
  EXPECT_EQ(host.calls[3].file.title, "Choose Default Session");
  EXPECT_EQ(host.calls[3].file.folder, dir_);
  ASSERT_FALSE(host.calls[3].file.nameFilters.empty());
  EXPECT_NE(host.calls[3].file.nameFilters[0].find("*.tsh"), std::string::npos);
  // the custom colours live in the option file that is read
  EXPECT_NE(ts::testing::ReadAll(gIniFile).find("[CustomColors]"), std::string::npos);
}

TEST_F(OptionsDialogTest, PreviewModeTextsAndHints) {
  EXPECT_EQ(PreviewModeText(0), "Super Fast  (max. 100 x 100, 8-bit grayscale)");
  EXPECT_EQ(PreviewModeText(2), "Medium  (max. 200 x 200, 16-bit )");
  EXPECT_EQ(PreviewModeText(3), "High Quality  (max. 400 x 400, 16-bit )");
  EXPECT_TRUE(Run(3, [](TfrmOptions& f) {
    // A failed ASSERT leaves only this lambda. Run still presses the button afterwards, so the
    // dialog closes and the test can end.
    ASSERT_EQ(f.lstPVMode->count(), 4);
    EXPECT_EQ(f.lstPVMode->itemText(1), "Fast  (max. 200 x 200, 8-bit grayscale)");
    EXPECT_EQ(f.btnDesktopLink->toolTip(), "Add shortcut to Tessaloom to Windows desktop.");
    EXPECT_EQ(f.btnShellCreate->toolTip(), "Add \"Open with Tessaloom\" to Explorer context menu.");
    EXPECT_TRUE(f.btnShellCreate->isEnabled());
    EXPECT_TRUE(f.btnDesktopLink->isEnabled());
  }));
}

TEST_F(OptionsDialogTest, PlayerChoicesTakeEffectAtOnceAndReachTheFileOnOK) {
  // Creates the table behind gFileAssoc, which the lookups below and the Playing page use;
  // FileAssocDone at the end is its counterpart.
  FileAssocInit();
  const int32_t png = Fas_GetIndexByExt(*gFileAssoc, ".png"), avi = Fas_GetIndexByExt(*gFileAssoc, ".avi"),
                tga = Fas_GetIndexByExt(*gFileAssoc, ".tga");
  // 7 matches none of the players offered, which gives the list a value it cannot show.
  Fas_SetAssoc(*gFileAssoc, tga, 7);
  // Selects an extension and then, unless `app` is -1, a player for it. With -1 the test only
  // looks at the player that is shown.
  const auto choose = [](TfrmOptions& f, int32_t ext, int app) {
    f.lstPlayExt->setCurrentRow(ext);
    if (app >= 0) f.lstPlayApp->setCurrentRow(app);
  };
  EXPECT_FALSE(Run(
      4,
      [&](TfrmOptions& f) {
        ASSERT_TRUE(f.gbAssociations->isEnabled());
        // The rows of the extension list match the table's indexes, which is why an index from
        // Fas_GetIndexByExt can be used as a row.
        ASSERT_EQ(f.lstPlayExt->count(), Fas_GetCount(*gFileAssoc));
        EXPECT_EQ(f.lstPlayExt->item(Fas_GetIndexByExt(*gFileAssoc, ".jpeg"))->text(),
                  "JPEG, Joint Photographic Experts Group");
        ASSERT_EQ(f.lstPlayApp->count(), 3);
        EXPECT_EQ(f.lstPlayApp->item(2)->text(), "None");
        choose(f, avi, -1);
        EXPECT_EQ(f.lstPlayApp->currentRow(), 1);  // the system's player
        choose(f, tga, -1);
        EXPECT_EQ(f.lstPlayApp->currentRow(), -1);  // not one of the list
        choose(f, png, -1);
        EXPECT_EQ(f.lstPlayApp->currentRow(), 0);
        choose(f, png, 2);
        EXPECT_EQ(Fas_GetAssoc(*gFileAssoc, png), kPlayerNone);
        EXPECT_EQ(Fas_GetAssoc(*gFileAssoc, tga), 7);  // showing a player stores nothing
      },
      "btnCancel"));
  EXPECT_EQ(Fas_GetAssoc(*gFileAssoc, png), kPlayerNone);  // Cancel does not undo it
  // The choice is in the table at once, but the file is not written on Cancel.
  EXPECT_EQ(ts::testing::ReadAll(gIniFile).find("[FileFmtAssoc]"), std::string::npos);
  // OK writes the table as it stands, so the file gets this .avi choice and also the .png one made
  // in the cancelled run.
  EXPECT_TRUE(Run(4, [&](TfrmOptions& f) { choose(f, avi, 0); }));
  EXPECT_EQ(Fas_GetAssoc(*gFileAssoc, avi), kPlayerDrenmot);
  const std::string text = ts::testing::ReadAll(gIniFile);
  EXPECT_NE(text.find(".png=-1357902468"), std::string::npos);
  EXPECT_NE(text.find(".avi=1"), std::string::npos);
  FileAssocDone();
}

TEST_F(OptionsDialogTest, ShellButtonsAndHelpByPage) {
  ::setenv("XDG_DATA_HOME", (dir_ + "data").c_str(), 1);
  // XDG_DATA_HOME already points into the test's folder here, so an entry placed under it stays
  // out of the user's own data.
  const std::string entry = RegVerbEntryPath("TslomOpen");
  std::vector<std::string> opened;
  SetDocumentOpener([&](const std::string& p) {
    opened.push_back(p);
    return true;
  });
  ::mkdir((appDir_ + "doc").c_str(), 0700);
  // In tab order, as the loops below use the tab index to pick the topic.
  const char* const topics[] = {"wnd_options_general", "wnd_options_files", "wnd_options_preview",
                                "wnd_options_playing"};
  for (const char* t : topics) ts::testing::WriteAll(appDir_ + "doc/" + t + ".html", "<p>");
  EXPECT_FALSE(Run(
      1,
      [&](TfrmOptions& f) {
        f.btnShellCreate->click();
        EXPECT_TRUE(ts::testing::ReadAll(entry).find("Open with Tessaloom") != std::string::npos);
        f.btnShellRemove->click();
        // Remove has to delete the entry file itself, not just empty it.
        EXPECT_FALSE(std::ifstream(entry).good());
        // Help chooses its page by the tab in front, so the tab is switched before each click.
        for (int page = 0; page < 4; ++page) {
          f.pcOptions->setCurrentIndex(page);
          f.btnHelp->click();
        }
      },
      "btnCancel"));
  // The opener refers to the local `opened`, and this fixture's TearDown does not reset it, so it
  // must go before the test returns.
  SetDocumentOpener(nullptr);
  ::unsetenv("XDG_DATA_HOME");
  // One message for creating and one for removing; the Help clicks add none.
  ASSERT_EQ(host.calls.size(), 2u);
  EXPECT_EQ(host.calls[0].text,
            "Shell extension created. When you right-click a media file in Windows Explorer you will now find \"Open "
            "with Tessaloom\" command.");
  EXPECT_EQ(host.calls[1].text, "Shell extensions removed.");
  ASSERT_EQ(opened.size(), 4u);
  for (int page = 0; page < 4; ++page) EXPECT_EQ(opened[size_t(page)], appDir_ + "doc/" + topics[page] + ".html");
}

TEST_F(OptionsDialogTest, HeadlessBoxesGoThroughTheHost) {
  // Answers the overwrite question; the error box afterwards needs no answer.
  host.messageAnswers = {MsgYes};
  const std::string file = Path("x.avi");
  ts::testing::WriteAll(file, "x");
  EXPECT_TRUE(AskOverwrite(file));
  // ErrSet only records the error; the box appears when ShowPendingError is called.
  ErrSet(kErrFile, kFileRead, __LINE__);
  ShowPendingError();
  ASSERT_EQ(host.calls.size(), 2u);
  EXPECT_EQ(host.calls[0].kind, MsgKind::Question);
  // The default button is No, so confirming by habit does not overwrite the file.
  EXPECT_EQ(host.calls[0].defaultButton, MsgNo);
  EXPECT_EQ(host.calls[1].kind, MsgKind::Error);
  EXPECT_EQ(host.calls[1].text, "Cannot read from file.");
}

TEST_F(OptionsDialogTest, PositionFields) {
  QLineEdit edit;
  PosToEdit(&edit, 0, true, 0);
  EXPECT_EQ(edit.text(), "1");
  // "1" is read as position 0; the 5 is the fallback and must not be used here.
  EXPECT_EQ(PosFromEdit(&edit, 0, true, 5), 0.0);
  PosToEdit(&edit, 9, true, 7);
  EXPECT_EQ(edit.text(), "1");
  edit.clear();
  // An empty field holds no number, so the fallback 9 comes back.
  EXPECT_EQ(PosFromEdit(&edit, 0, true, 9), 9.0);
}

}  // namespace
}  // namespace ts
