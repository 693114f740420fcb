// A main window closed outside any event loop leaves the process as it was:
// later modal loops run and a second main window reads its command line.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>
#include <QTimer>
#include <string>

#include "app/ui/wMain.h"
#include "core/CmdLine.h"
#include "effects/ui/CtlListBox.h"
#include "tests/app/AppTestUtil.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

class MainWindowSecond : public AppState {};

TEST_F(MainWindowSecond, ClosingTheWindowLeavesLaterLoopsAndWindowsWorking) {
  ToolResult r = RunTool({"convert", "-size", "16x12", "xc:gray", "-type", "TrueColor", "BMP3:" + dir_ + "one.bmp"},
                         nullptr, ToolStderr::kDiscard);
  ASSERT_EQ(r.status, 0);
  CmdLine_SetArgs({"tslom"});
  {
    TfrmTessaloom first;
    first.show();
    QTest::qWait(20);  // the command-line pass of the first window
    first.close();
  }
  QDialog dialog;
  QTimer::singleShot(20, &dialog, [&] { dialog.accept(); });
  EXPECT_EQ(dialog.exec(), QDialog::Accepted) << "a modal loop after the close runs";

  CmdLine_SetArgs({"tslom", "/OpenFile=" + dir_ + "one.bmp"});
  {
    TfrmTessaloom second;
    second.show();
    for (int i = 0; i < 200 && second.lstVideo->itemCount == 0; ++i) QTest::qWait(10);
    EXPECT_EQ(second.lstVideo->itemCount, 1) << "the second window reads its command line";
    second.close();
  }
  CmdLine_SetArgs({});
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
}  // namespace ts::testing
