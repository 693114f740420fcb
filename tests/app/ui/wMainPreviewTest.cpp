// The main window's preview panels and its Preview, Play and Tools > special
// run commands, offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include <filesystem>
#include "app/MainUnitPreview.h"
#include "app/ui/wMain.h"
#include "core/CmdLine.h"
#include "core/FF_HAV.h"
#include "core/Preferences.h"
#include "core/ui/VCLUtils.h"
#include "effects/ui/ctlPreview.h"
#include "formats/DataCache.h"
#include "tests/app/AppTestUtil.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

// Runs a shown main window offscreen through its menu items and mouse clicks, and reads the
// results from the global project, the preview state and a scripted host that records message
// boxes. The command line has to be set before the window is built, because the window loads its
// files from there while events are pumped. Tests therefore wait for the project to fill before
// they trigger anything. The hook, the host and the arguments are process-wide, so TearDown resets
// them before the base class cleans up.
class MainWindowPreview : public AppState {
 protected:
  void SetUp() override {
    AppState::SetUp();
    SetUiHost(&host_);
    SetBatchMode(false);
  }
  void TearDown() override {
    SetZoomHook({});
    OutputPreviewDone();
    CmdLine_SetArgs({});
    SetUiHost(nullptr);
    ImgCache_Clear();
    AppState::TearDown();
  }
  ScriptedUiHost host_;
};

const char* const kSpecial[] = {"mnuMatrix",   "mnuAverageFrames",    "mnuCountColors",
                                "mnuRenderPV", "mnuSaveInputPreview", "mnuSaveOutputPreview"};

TEST_F(MainWindowPreview, AnEmptyProjectLeavesOnlyThePlayerToRun) {
  PrefsPrepare(gIniFileOwn, "Local");
  // The low byte is red in this option, so 0x0000FF has to come out as QColor(255, 0, 0) on both
  // panels.
  PrefsWriteInt("PreviewBackColor", 0x0000FF);
  PrefsFlushCache();
  CmdLine_SetArgs({"tslom"});
  TfrmTessaloom window;
  window.show();
  QTest::qWait(50);
  for (QFrame* panel : {window.panInput, window.panOutput})
    EXPECT_EQ(panel->palette().color(QPalette::Window), QColor(255, 0, 0)) << "the option's background";
  for (const char* n : kSpecial) EXPECT_FALSE(window.Item(n)->isEnabled()) << n;
  EXPECT_TRUE(window.Item("mnuRunDrenmot")->isEnabled());
  EXPECT_FALSE(window.Item("mnuPlayPV")->isEnabled());
  window.close();
}

TEST_F(MainWindowPreview, CommandsFollowTheProjectAndAClickZooms) {
  RunOk("convert -size 16x12 xc:#204080 -type TrueColor BMP3:" + Quote(Path("one.bmp")));
  CmdLine_SetArgs({"tslom", "/OpenFile=" + Path("one.bmp")});
  TfrmTessaloom window;
  window.show();
  // Waits at most 200 x 10 ms for the file named on the command line, and stops as soon as its
  // block is there.
  for (int i = 0; i < 200 && gProject.video.blocks.empty(); ++i) QTest::qWait(10);
  ASSERT_EQ(gProject.video.blocks.size(), 1u);
  // the first menu command ends the command-line pass
  window.UpdateMenus();
  for (const char* n : kSpecial) EXPECT_TRUE(window.Item(n)->isEnabled()) << n;
  // both panels show the frame, not the logo
  ASSERT_NE(gPreviewIn.display, nullptr);
  EXPECT_EQ(gPreviewIn.display->img.width, 16);
  EXPECT_EQ(gPreviewOut.display->img.width, 16);

  std::vector<std::string> captions;
  // With a hook set, a click hands over the caption instead of opening the modal zoom window,
  // which would block here with nobody to close it. The hook refers to a local vector, so it must
  // not outlive the test.
  SetZoomHook([&](const Qimg&, const std::string& caption) { captions.push_back(caption); });
  ASSERT_NE(gPreviewIn.display, nullptr);
  QTest::mouseClick(gPreviewIn.display, Qt::LeftButton);
  EXPECT_EQ(captions, std::vector<std::string>{"Tessaloom: Input Preview (16 x 12 x 24)"});

  // changed output settings show in the output preview
  gOutput.finalWidth = 8;
  gOutput.finalHeight = 6;
  // Writing to gOutput alone tells nobody. This call makes the output preview follow, here from 16
  // x 12 down to 8 x 6.
  OutputFiles_OnChange(gOutput, true);
  EXPECT_EQ(gOutPicture.width, 8);
  EXPECT_EQ(gOutPicture.height, 6);

  // Drops earlier calls so that the list below holds just the box of this command; the picture has
  // one flat colour, hence the count of 1.
  host_.calls.clear();
  window.Item("mnuCountColors")->trigger();
  EXPECT_EQ(host_.MessageTexts(), std::vector<std::string>{"Number of unique colors: 1"});
  window.close();
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// Create Matrix asks its layout in the matrix dialog; Start runs it. A
// click on the input preview opens the zoom window with its caption.
TEST_F(MainWindowPreview, MatrixDialogAndZoomWindowFromTheWindow) {
  for (int n = 1; n <= 4; ++n)
    RunOk("convert -size 16x12 xc:#" + std::string(n % 2 ? "204080" : "802040") +
          " -type TrueColor BMP3:" + Quote(Path("f00" + std::to_string(n) + ".bmp")));
  CmdLine_SetArgs({"tslom", "/OpenSeq=" + Path("f001.bmp"), "/SaveVideo=" + Path("sheet.hav")});
  TfrmTessaloom window;
  window.show();
  for (int i = 0; i < 200 && gProject.video.blocks.empty(); ++i) QTest::qWait(10);
  ASSERT_EQ(gProject.video.totalQuants, 4);
  PlayOutput = false;

  std::string title;
  // The timer has to be set before the trigger, because the trigger returns only after the modal
  // dialog has closed. The timer fires inside the dialog's own loop.
  QTimer::singleShot(100, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    title = dialog->windowTitle().toStdString();
    dialog->findChild<QPushButton*>("btnOK")->click();
  });
  window.Item("mnuMatrix")->trigger();
  EXPECT_EQ(title, "Create Matrix");
  QHAVFile sheet;
  HAVOpen(sheet, Path("sheet.hav"));
  ASSERT_TRUE(ErrNone()) << ErrGetText();
  EXPECT_EQ(sheet.header.frames, 1);
  // Four frames of 16 x 12 land on one sheet of 2 columns and 2 rows: 2 x 16 = 32 wide, 2 x 12 =
  // 24 high.
  EXPECT_EQ(sheet.header.width, 32);
  EXPECT_EQ(sheet.header.height, 24);
  HAVClose(sheet);

  // Cleared so that the title of the matrix dialog cannot stand in for the one the zoom window
  // should give.
  title.clear();
  QTimer::singleShot(100, [&] {
    QWidget* zoom = QApplication::activeModalWidget();
    ASSERT_NE(zoom, nullptr);
    title = zoom->windowTitle().toStdString();
    zoom->close();
  });
  QTest::mouseClick(gPreviewIn.display, Qt::LeftButton);
  EXPECT_EQ(title, "Tessaloom: Input Preview (16 x 12 x 24)");
  window.close();
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
}  // namespace ts::testing
