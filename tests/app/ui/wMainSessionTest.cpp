// The main window's session and file list commands: save asks for the
// sections, Open brings the lists back into the controls, Merge asks which
// sections to load.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>

#include "app/MainUnit.h"
#include "app/MainUnitSession.h"
#include "app/ui/wMain.h"
#include "core/CmdLine.h"
#include "core/ui/VCLUtils.h"
#include "effects/ui/CtlListBox.h"
#include "tests/app/AppTestUtil.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

// Takes one list through save, blank, open and merge by the window's own menu items, with file
// names and button presses prepared beforehand. A file dialog takes its name from the scripted
// host's queue, while the sections dialog is a real modal window that a timer operates. Both must
// therefore be set up before the menu item is triggered. The saved file is also decoded directly,
// so the save is checked apart from the open.
class MainWindowSessions : public AppState {
 protected:
  void SetUp() override {
    AppState::SetUp();
    ToolResult r = RunTool({"convert", "-size", "16x12", "xc:gray", "-type", "TrueColor", "BMP3:" + dir_ + "p.bmp"},
                           nullptr, ToolStderr::kDiscard);
    ASSERT_EQ(r.status, 0);
    CmdLine_SetArgs({"tslom"});
  }
  void TearDown() override {
    SetUiHost(nullptr);
    CmdLine_SetArgs({});
    AppState::TearDown();
  }
  // Queues one accepted file name for the next file dialog, so each command that asks for a file
  // needs its own call first.
  void Answer(const std::string& name) {
    FileDlgResult r;
    r.ok = true;
    r.files = {name};
    host_.fileAnswers.push_back(r);
  }
  // Presses OK in the sections dialog once it is up, after unticking `untick`.
  void PressOk(const char* untick, std::string& title) {
    // `title` is captured by reference and filled when the timer fires, so the caller's string
    // must live until the triggered command has returned.
    QTimer::singleShot(50, [untick, &title] {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr);
      title = dialog->findChild<QWidget*>("boxWhat")->property("title").toString().toStdString();
      if (untick) dialog->findChild<QCheckBox*>(untick)->setChecked(false);
      dialog->findChild<QPushButton*>("btnOK")->click();
    });
  }
  ScriptedUiHost host_;
};

TEST_F(MainWindowSessions, SaveOpenAndMergeThroughTheMenus) {
  TfrmTessaloom window;
  window.show();
  SetUiHost(&host_);
  for (const char* name : {"mnuSessionOpen", "OpenSelective1", "mnuSessionSave", "mnuListImport"})
    EXPECT_TRUE(window.Item(name)->isEnabled()) << name;
  EXPECT_FALSE(window.Item("mnuListExport")->isEnabled());

  QlistImportRec rq;
  ListImportRecInit(rq, 0, 0);
  rq.fileName = dir_ + "p.bmp";
  ASSERT_TRUE(FileAddExec(rq, true, false));
  ListImportRecFinish(rq);
  EXPECT_TRUE(window.Item("mnuListExport")->isEnabled());

  const std::string name = dir_ + "s.tsh";
  std::string title;
  Answer(name);
  PressOk("chkOutput", title);
  window.Item("mnuSessionSave")->trigger();
  EXPECT_EQ(title, "Which sections to save?");
  QSessionContent c;
  std::string why;
  ASSERT_TRUE(SessionDecode(ReadBytes(name), c, why)) << why;
  // The box for the output section was unticked before OK, so the file must lack that section and
  // still carry the one video block.
  EXPECT_FALSE(c.hasOutput);
  EXPECT_EQ(c.video.size(), 1u);

  window.Item("mnuSessionBlank")->trigger();
  // The list has to be empty here, otherwise the single item after Open could be the one added
  // before the save.
  ASSERT_EQ(window.lstVideo->itemCount, 0);
  Answer(name);
  // No PressOk goes before this one: a plain Open loads without the sections dialog.
  window.Item("mnuSessionOpen")->trigger();
  EXPECT_EQ(window.lstVideo->itemCount, 1);

  Answer(name);
  PressOk(nullptr, title);
  window.Item("OpenSelective1")->trigger();
  EXPECT_EQ(title, "Which sections to load?");
  // Merge adds to what is there: the block from Open plus the same block from the file makes 2.
  EXPECT_EQ(window.lstVideo->itemCount, 2);
  EXPECT_EQ(gProject.video.blocks.size(), 2u);
  window.close();
}

}  // namespace
}  // namespace ts::testing
