// Help > About... opens the about box from the main window; a click closes it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "app/ui/wAbout.h"
#include "app/ui/wMain.h"
#include "core/CmdLine.h"
#include "tests/app/AppTestUtil.h"

namespace ts::testing {
namespace {

class MainWindowAbout : public AppState {};

TEST_F(MainWindowAbout, HelpAboutOpensTheAboutBox) {
  // Just the program name, so the window gets no arguments to act on. The list is global and is
  // emptied again at the end.
  CmdLine_SetArgs({"tslom"});
  TfrmTessaloom window;
  window.show();
  QAction* about = window.Item("actHelpAbout");
  ASSERT_NE(about, nullptr);
  ASSERT_TRUE(about->isEnabled());
  // Without this flag, a menu item that opens nothing would pass, as no modal window is left then
  // either.
  bool shown = false;
  // Queued beforehand because trigger() blocks until the box closes.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<TfrmAbout*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    shown = true;
    QTest::mouseClick(box->imgBack, Qt::LeftButton, {}, QPoint(5, 5));
  });
  about->trigger();
  EXPECT_TRUE(shown);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  window.close();
  CmdLine_SetArgs({});
}

}  // namespace
}  // namespace ts::testing
