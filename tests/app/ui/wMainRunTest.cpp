// Commands that arrive while a run pumps messages: a second F9 starts no
// second run, and what would change the lists during a command-line run is
// dropped, so the run reads intact blocks to the end.
#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "app/CommonProcs.h"
#include "app/MainUnit.h"
#include "app/Progress.h"
#include "app/ui/wMain.h"
#include "core/CmdLine.h"
#include "core/FF_HAV.h"
#include "core/ui/VCLUtils.h"
#include "effects/ui/CtlListBox.h"
#include "formats/ConForm.h"
#include "formats/ConFormStill.h"
#include "tests/app/AppTestUtil.h"

namespace ts::testing {
namespace {

namespace fs = std::filesystem;
constexpr int32_t kFiles = 40;

// A progress window that counts its runs and calls `during` once, at the
// first progress shown while the engine works.
class HookedProgress : public QProgressUi {
 public:
  int32_t opened = 0, closed = 0;
  std::function<void()> during;
  bool Open(const std::string&, bool, bool) override {
    ++opened;
    return true;
  }
  void SetInfo(int32_t, const std::string&) override {
    if (!during) return;
    auto f = std::move(during);
    during = nullptr;
    f();
  }
  void SetInfo2(int32_t, const std::string&, bool) override {}
  void SetBar(int32_t, int32_t) override {}
  void SetTimes(const std::string&, const std::string&) override {}
  void Close() override { ++closed; }
  int32_t AskAbort() override { return 0; }
};

class MainWindowRun : public AppState {
 protected:
  void SetUp() override {
    AppState::SetUp();
    for (int32_t n = 1; n <= kFiles; ++n) {
      Qimg img;
      ASSERT_EQ(_imgalloc_(img, 16, 8, 24, __LINE__, "Test.img"), 0);
      for (int32_t i = 0; i < img.size; ++i) img.data[i] = uint8_t(4 * n);
      char name[32];
      std::snprintf(name, sizeof name, "f%03d.bmp", n);
      ImgSave(dir_ + name, img, ffBMP);
      ImgFree(img);
    }
    ASSERT_TRUE(ErrNone()) << ErrGetText();
    SetProgressUi(&progress);
    SetUiHost(&host);
  }
  void TearDown() override {
    SetProgressUi(nullptr);
    SetUiHost(nullptr);
    CmdLine_SetArgs({});
    AppState::TearDown();
  }
  int32_t FramesWritten() {
    QHAVFile f;
    HAVOpen(f, dir_ + "out.hav");
    if (!ErrNone()) {
      ErrClear();
      return -1;
    }
    const int32_t n = f.header.frames;
    HAVClose(f);
    return n;
  }
  // The window installs its own boxes; the fixture's record them instead.
  void ShowActive(TfrmTessaloom& window) {
    SetAppUi(QAppUi{[this](const std::string& t) { errors.push_back(t); },
                    [this](const std::string& t, int32_t) {
                      questions.push_back(t);
                      if (answers.empty()) return 'N';
                      const char a = answers.front();
                      answers.pop_front();
                      return a;
                    },
                    [] {}});
    window.show();
    PlayOutput = false;  // the options were read at the first show
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }
  HookedProgress progress;
  ScriptedUiHost host;
};

TEST_F(MainWindowRun, F9TwiceStartsOneRun) {
  CmdLine_SetArgs({"tslom", "/OpenSeq=" + dir_ + "f001.bmp", "/SaveVideo=" + dir_ + "out.hav"});
  TfrmTessaloom window;
  ShowActive(window);
  for (int i = 0; i < 300 && window.lstVideo->itemCount == 0; ++i) QTest::qWait(10);
  ASSERT_EQ(window.lstVideo->itemCount, 1);
  progress.during = [&] { QTest::keyClick(&window, Qt::Key_F9); };
  QTest::keyClick(&window, Qt::Key_F9);
  EXPECT_EQ(progress.opened, 1);
  EXPECT_EQ(progress.during, nullptr);  // the second F9 came while the run worked
  EXPECT_EQ(FramesWritten(), kFiles);
  // once the run is over F9 starts the next (overwriting out.hav)
  answers = {'Y'};
  QTest::keyClick(&window, Qt::Key_F9);
  EXPECT_EQ(progress.opened, 2);
  window.close();
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(MainWindowRun, ListCommandsDuringACommandLineRunAreDropped) {
  CmdLine_SetArgs({"tslom", "/OpenSeq=" + dir_ + "f001.bmp", "/SaveVideo=" + dir_ + "out.hav", "/Start"});
  TfrmTessaloom window;
  int32_t interactive = 1;
  progress.during = [&] {
    window.ListSetCurrent(kListVideo, 0);
    window.lstVideo->setFocus();
    QTest::keyClick(window.lstVideo, Qt::Key_Delete);
    window.Item("mnuDelete")->trigger();
    window.Item("mnuSessionBlank")->trigger();
    interactive = gInteractive;
  };
  ShowActive(window);
  for (int i = 0; i < 500 && progress.closed == 0; ++i) QTest::qWait(10);
  ASSERT_EQ(progress.opened, 1);
  EXPECT_EQ(progress.during, nullptr);
  EXPECT_EQ(interactive, 0);  // the dropped commands left the pass non-interactive
  EXPECT_EQ(ProcessingLastResult(), 0);
  EXPECT_EQ(FramesWritten(), kFiles);
  EXPECT_EQ(gProject.video.blocks.size(), 1u);
  EXPECT_EQ(window.lstVideo->itemCount, 1);
  window.close();
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
}  // namespace ts::testing
