// The main window's layout: from the design client size of 793 x 506 the
// previews and lists take thirds of the width and halves of the height, the
// buttons ride with their lists, the window stops at 600 x 350.
#include <gtest/gtest.h>

#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include "app/ui/wMain.h"
#include "core/CmdLine.h"
#include "core/ui/Slider.h"
#include "effects/ui/CtlListBox.h"
#include "tests/app/AppTestUtil.h"

namespace ts::testing {
namespace {

class MainWindowLayout : public AppState {
 protected:
  void TearDown() override {
    CmdLine_SetArgs({});
    AppState::TearDown();
  }
};

TEST_F(MainWindowLayout, ControlsFollowTheClientSize) {
  CmdLine_SetArgs({"tslom"});
  TfrmTessaloom window;
  window.show();
  for (int i = 0; i < 200 && !gMainReady; ++i) QTest::qWait(10);
  ASSERT_TRUE(gMainReady);
  for (const QSize size : {QSize(1200, 800), QSize(900, 620), QSize(300, 200)}) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    window.resize(size);
    QTest::qWait(20);
    const int cw = window.client->width(), ch = window.client->height();
    EXPECT_GE(cw, 600);
    EXPECT_GE(ch + window.menuMain->height(), 330);
    // each edge moves by the truncated product of the change and its factor
    const int w3 = int((cw - 793) * (1.0 / 3)), w23 = int((cw - 793) * (2.0 / 3)), h2 = int((ch - 506) * 0.5);
    EXPECT_EQ(window.panInput->geometry(), QRect(1, 5, 292 + w3, 220 + h2));
    EXPECT_EQ(window.panOutput->geometry(), QRect(294 + w3, 5, 290 + w3, 220 + h2));
    EXPECT_EQ(window.lstOutInfo->geometry(), QRect(585 + w23, 5, 207 + w3, 220 + h2));
    EXPECT_EQ(window.lstVideo->geometry(), QRect(1, 315 + h2, 262 + w3, 189 + h2));
    EXPECT_EQ(window.lstAudio->geometry(), QRect(266 + w3, 315 + h2, 262 + w3, 189 + h2));
    EXPECT_EQ(window.lstOptic->geometry(), QRect(531 + w23, 315 + h2, 260 + w3, 189 + h2));
    EXPECT_EQ(window.gTrackBar->geometry(), QRect(1, 254 + h2, 790 + cw - 793, 27));
    EXPECT_EQ(window.statusBar->geometry(), QRect(101, 227 + h2, 690 + cw - 793, 23));
    EXPECT_EQ(window.Button("btnFileDelete")->pos(), QPoint(143, 282 + h2));
    EXPECT_EQ(window.Button("btnStart")->pos(), QPoint(298 + w3, 282 + h2));
    EXPECT_EQ(window.Button("btnFuncDelete")->pos(), QPoint(673 + w23, 282 + h2));
    EXPECT_EQ(window.Button("btnToEnd")->pos(), QPoint(74, 227 + h2));
  }
  window.close();
}

}  // namespace
}  // namespace ts::testing
