// The main window's lists show the project's blocks from the command line on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "app/CommonProcs.h"
#include "app/MainUnit.h"
#include "app/ui/wMain.h"
#include "core/CmdLine.h"
#include "core/WinUtils.h"
#include "effects/ui/CtlListBox.h"
#include "tests/app/AppTestUtil.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

// Checks that the window's lists show what the command line loaded, and that the options and help
// commands lead to the right page. Row texts are not stored as strings to compare: RowText asks
// the list's name callback for an index, the way a caller drawing a row can. Modal dialogs are
// answered by a timer set before the command, and help pages go to a replaced opener that records
// their paths. The arguments and the opener are global, so the tests put them back themselves.
std::string RowText(QListBox2* list, int32_t index) {
  QLB2_ItemData item;
  item.index = index;
  list->nameProviderCBF(item);
  return item.text;
}

class MainWindowLists : public AppState {};

TEST_F(MainWindowLists, CommandLineFilesFillTheLists) {
  for (int n = 1; n <= 3; ++n) {
    ToolResult r = RunTool({"convert", "-size", "16x12", "xc:gray", "-type", "TrueColor",
                            "BMP3:" + dir_ + "f00" + std::to_string(n) + ".bmp"},
                           nullptr, ToolStderr::kDiscard);
    ASSERT_EQ(r.status, 0);
  }
  ToolResult s =
      RunTool({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", dir_ + "tone.wav", "synth", "0.5", "sine", "440"},
              nullptr, ToolStderr::kDiscard);
  ASSERT_EQ(s.status, 0);
  CmdLine_SetArgs({"tslom", "/OpenSeq=" + dir_ + "f001.bmp", "/OpenFile=" + dir_ + "tone.wav"});
  {
    // The window lives in its own block, so it is destroyed before the arguments are cleared
    // below.
    TfrmTessaloom window;
    window.resize(793, 530);
    window.show();
    // Waits for the audio list because the sound file is the last argument; the video list is
    // checked once after that.
    for (int i = 0; i < 200 && window.lstAudio->itemCount == 0; ++i) QTest::qWait(10);
    ASSERT_EQ(window.lstVideo->itemCount, 1);
    ASSERT_EQ(window.lstAudio->itemCount, 1);
    EXPECT_EQ(window.lstOptic->itemCount, 0);
    // One item stands for the whole numbered run f001 to f003, which is why the list counts 1 and
    // not 3.
    EXPECT_EQ(RowText(window.lstVideo, 0), "f001.bmp  (sequence of 3 images)");
    EXPECT_EQ(RowText(window.lstAudio, 0), "tone.wav");
    // Index 1 is past the single item, and the callback must leave the text empty for it.
    EXPECT_EQ(RowText(window.lstVideo, 1), "");
    EXPECT_EQ(window.ListCurrent(kListVideo), 0);
    window.close();
  }
  CmdLine_SetArgs({});
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// Tools > Options opens the dialog on its first page, Preview > "Choose Preview Quality..." on the
// preview page; Cancel changes no option.
TEST_F(MainWindowLists, OptionsCommandsOpenTheirPage) {
  CmdLine_SetArgs({"tslom"});
  TfrmTessaloom window;
  window.show();
  for (const auto& [item, page] : std::vector<std::pair<QString, int>>{{"mnuOptions", 0}, {"PreviewSettings1", 2}}) {
    ASSERT_TRUE(window.Item(item)->isEnabled()) << item.toStdString();
    // Remembered before the dialog opens, so the check after Cancel holds whatever the option's
    // starting value is.
    const bool smooth = ResamplePV;
    // No page has the index -1, so a dialog that never came up fails the comparison below.
    int shownPage = -1;
    // The lambda uses locals of this loop pass by reference; that works because the trigger below
    // blocks until Cancel has closed the dialog.
    QTimer::singleShot(50, [&] {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr);
      shownPage = dialog->findChild<QTabWidget*>("pcOptions")->currentIndex();
      dialog->findChild<QPushButton*>("btnCancel")->click();
    });
    window.Item(item)->trigger();
    EXPECT_EQ(shownPage, page) << item.toStdString();
    EXPECT_EQ(ResamplePV, smooth);
  }
  window.close();
  CmdLine_SetArgs({});
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(MainWindowLists, HelpItemsOpenTheirPages) {
  CmdLine_SetArgs({appDir_ + "tslom"});  // the pages beside the program
  std::vector<std::string> opened;
  // Records the path and reports success, so no viewer is started.
  SetDocumentOpener([&](const std::string& p) {
    opened.push_back(p);
    return true;
  });
  ::mkdir((appDir_ + "doc").c_str(), 0700);
  for (const char* t : {"index", "faq_tips"}) WriteAll(appDir_ + "doc/" + t + ".html", "<p>");
  TfrmTessaloom window;
  window.show();
  for (const char* item : {"mnuHelpContents", "mnuHelpFAQ"}) {
    ASSERT_TRUE(window.Item(item)->isEnabled()) << item;
    window.Item(item)->trigger();
  }
  EXPECT_EQ(window.Item("mnuHelpContents")->shortcut(), QKeySequence("F1"));
  window.close();
  // The opener refers to the local vector `opened` and has to be removed before that goes out of
  // scope.
  SetDocumentOpener(nullptr);
  CmdLine_SetArgs({});
  EXPECT_EQ(opened, (std::vector<std::string>{appDir_ + "doc/index.html", appDir_ + "doc/faq_tips.html"}));
}

}  // namespace
}  // namespace ts::testing
