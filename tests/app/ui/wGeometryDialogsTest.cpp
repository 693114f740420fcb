// The Video Size Settings, Crop and Rotate dialogs driven under QTest: true
// only on OK, Cancel after edits and popups leaves the record as it was,
// the quoted captions and texts, and Help by topic.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "app/ui/CommonProcsQt.h"
#include "app/ui/wCrop.h"
#include "app/ui/wOptions.h"
#include "app/ui/wRescale.h"
#include "app/ui/wRotate.h"
#include "core/ImgBasic.h"
#include "core/WinUtils.h"
#include "core/ui/VCLUtils.h"
#include "effects/ui/CtlDisplay.h"
#include "formats/Common.h"
#include "tests/app/AppTestUtil.h"
#include "tests/common/ToolRun.h"

namespace ts {
namespace {

// Fixture shared by the rescale, crop and rotate tests. A test queues its steps with Script, then
// makes the blocking Dlg call, and afterwards compares `out` with what those steps should have
// produced. Popup menus and the colour box are answered by `host`, and help pages are recorded in
// `opened` instead of being shown, so a run needs no person at the screen.
class GeometryDialogs : public ts::testing::AppState {
 protected:
  void SetUp() override {
    AppState::SetUp();
    SetUiHost(&host);
    InstallAppUi();
    // The dialog writes this global back on OK, so a test that unticks the fixed aspect would
    // otherwise change how the next test starts.
    gRescaleFixedAspect = true;
    // The 640 x 480 output differs from the 352 x 288 source on purpose: when Automatic takes over
    // the source size, the change shows in the record.
    out = QoutputData{};
    out.srcWidth = 352;
    out.srcHeight = 288;
    out.autoSize = 0;
    out.resizedWidth = 640;
    out.resizedHeight = 480;
    out.divisor = 1;
    out.smallMode = 1;
    out.largeMode = 2;
    out.scaleMethod = 1;
    out.borderColor = 0x102030;
    ::mkdir((appDir_ + "doc").c_str(), 0700);
    // Stub pages under the names the Help buttons ask for. The tests compare only the path given
    // to the opener, so the content does not matter.
    for (const char* t : {"vid_resize", "vid_crop", "vid_rotate"})
      ts::testing::WriteAll(appDir_ + "doc/" + t + ".html", "<p>");
    SetDocumentOpener([this](const std::string& p) {
      opened.push_back(p);
      return true;
    });
  }
  // Both hooks point into this fixture, the opener through `this` and the host by address, so they
  // are detached before the members are destroyed.
  void TearDown() override {
    SetDocumentOpener(nullptr);
    SetUiHost(nullptr);
    AppState::TearDown();
  }
  // Runs `act` on the modal dialog of type F once it is up, then presses `button`.
  template <class F>
  static void Script(std::function<void(F&)> act, const char* button) {
    QTimer::singleShot(0, [act, button] {
      auto* f = qobject_cast<F*>(QApplication::activeModalWidget());
      // A modal window of another type is closed here, because the blocked Dlg call would
      // otherwise wait for it and hang the run.
      if (!f) {
        ADD_FAILURE() << "no dialog";
        if (QApplication::activeModalWidget()) QApplication::activeModalWidget()->close();
        return;
      }
      act(*f);
      // The button is found by its object name, not its caption. `template` is required because
      // the type of `f` depends on F.
      f->template findChild<QPushButton*>(button)->click();
    });
  }
  // setText alone does not emit editingFinished, which Qt sends on Enter or loss of focus, so it
  // is emitted by hand to make the dialog recalculate. The tests call plain setText where a field
  // should change without that.
  static void Type(QLineEdit* e, const char* text) {
    e->setText(text);
    emit e->editingFinished();
  }
  // Flattens fourteen settings into one vector, so that a single comparison shows Cancel touched
  // none of them. The source size is left out. A further setting that a dialog writes has to be
  // added here, or the Cancel tests will not notice it.
  static std::vector<int32_t> Geometry(const QoutputData& d) {
    return {d.resizedWidth,         d.resizedHeight, d.divisor, d.smallMode, d.largeMode,  d.scaleMethod, d.autoSize,
            int32_t(d.borderColor), d.cropLeft,      d.cropTop, d.cropRight, d.cropBottom, d.resizeBack,  d.rotation};
  }
  ScriptedUiHost host;
  QoutputData out;
  std::vector<std::string> opened;
};

// One open dialog goes through successive edits, so each expectation builds on the fields the step
// before left behind; reordering the steps changes the numbers.
TEST_F(GeometryDialogs, RescaleRecalculatesByKeyAndReturnsOnOK) {
  Script<TfrmRescale>(
      [](TfrmRescale& f) {
        EXPECT_EQ(f.windowTitle(), "Video Size Settings");
        EXPECT_EQ(f.pcRescale->currentIndex(), 0);
        EXPECT_EQ(f.pcRescale->tabText(0), "Basic");
        EXPECT_EQ(f.pcRescale->tabText(1), "Advanced");
        EXPECT_EQ(f.chkAspect->text(), "Use &fixed aspect ratio:");
        EXPECT_EQ(f.chkAutoRes->text(), "Automatic");
        EXPECT_EQ(f.radResample->text(), "Resample (high quality)");
        EXPECT_EQ(f.radResize->text(), "Resize (high speed)");
        EXPECT_EQ(f.gbResolution->title(), "Output Resolution");
        EXPECT_EQ(f.edWidth->text(), "640");
        EXPECT_EQ(f.edHeight->text(), "480");
        EXPECT_EQ(f.edSmaller->text(), "Best Fit Using Border");
        EXPECT_EQ(f.edLarger->text(), "Best Fit Using Crop");
        EXPECT_TRUE(f.chkAspect->isChecked());
        // Set without the signal, so the ratio first takes part when the width is committed: 640 /
        // 1.3333 gives 480.
        f.edRatio->setText("1.3333");
        Type(f.edWidth, "640");
        EXPECT_EQ(f.edHeight->text(), "480");
        // Each side goes to the nearest multiple of the divisor: 6.4 hundreds become 600, while
        // the height rises to 500. The shown pair therefore no longer has the exact ratio 1.3333.
        Type(f.edDivBy, "100");
        EXPECT_EQ(f.edWidth->text(), "600");
        EXPECT_EQ(f.edHeight->text(), "500");
        Type(f.edDivBy, "16");
        // 300 x 1.3333 is 400, already a multiple of 16, while 300 / 16 = 18.75 rounds up to 19,
        // giving 304.
        Type(f.edHeight, "300");  // the height sets the width
        EXPECT_EQ(f.edWidth->text(), "400");
        EXPECT_EQ(f.edHeight->text(), "304");
        Type(f.edRatio, "abc");  // recomputed from the size
        // 400 / 304 = 1.31578..., compared by its first six characters so that the number of
        // further decimals does not matter. A value rounded to four places would read 1.3158 and
        // fail.
        EXPECT_EQ(f.edRatio->text().left(6), "1.3157");
        // The width is capped at 16000 and the height follows the capped value: 16000 x 304 / 400
        // = 12160, which is 760 x 16.
        Type(f.edWidth, "99999");
        EXPECT_EQ(f.edWidth->text(), "16000");
        EXPECT_EQ(f.edHeight->text(), "12160");
        f.radResize->setChecked(true);
      },
      "btnOK");
  EXPECT_TRUE(DlgRescale(out));
  EXPECT_EQ(out.resizedWidth, 16000);
  EXPECT_EQ(out.resizedHeight, 12160);
  EXPECT_EQ(out.divisor, 16);
  EXPECT_EQ(out.scaleMethod, 0);
  // The unreadable ratio and the oversized width were corrected in place, without a box going
  // through the host.
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(GeometryDialogs, RescaleCancelAfterEditsAndPopupsChangesNothing) {
  const std::vector<int32_t> before = Geometry(out);
  // Answers are used in order, one per popup. Each is 100 plus the index of the entry, because a
  // plain 0 means the menu was closed without a choice; the first entry is therefore 100.
  host.popupAnswers = {100 + 17, 100 + 3, 100 + 0};  // 352 x 288, "Center", "Shrink"
  host.colorAnswers = {{true, 0x00FF00}};
  Script<TfrmRescale>(
      [](TfrmRescale& f) {
        f.btnSelRes->click();
        EXPECT_EQ(f.edWidth->text(), "352");
        EXPECT_EQ(f.edHeight->text(), "288");
        f.btnSmaller->click();
        EXPECT_EQ(f.edSmaller->text(), "Center");
        f.btnLarger->click();
        EXPECT_EQ(f.edLarger->text(), "Shrink");
        QTest::mouseClick(f.panBorderColor, Qt::LeftButton);
        Type(f.edDivBy, "7");
        f.chkAutoRes->setChecked(true);
      },
      "btnCancel");
  EXPECT_FALSE(DlgRescale(out));
  EXPECT_EQ(Geometry(out), before);
  // Three popups and one colour box show that the edits really took place before Cancel. Without
  // this, an unchanged record would prove little.
  ASSERT_EQ(host.calls.size(), 4u);
  EXPECT_EQ(host.calls[0].what, "popup");
  EXPECT_EQ(host.calls[3].what, "color");
}

TEST_F(GeometryDialogs, RescalePresetsModesColourAutomaticAndHelp) {
  int heading = -1;
  // The heading is found by name, so the test does not depend on its place in the table. rfind
  // with position 0 matches only at the start of the name.
  for (size_t i = 0; i < kPstVideoRes.size(); ++i)
    if (std::string(kPstVideoRes[i].name).rfind("== PAL ==", 0) == 0) heading = int(i);
  ASSERT_GE(heading, 0);
  out.smallMode = 9;  // not in the list: the first name shows
  host.popupAnswers = {100 + heading, 100 + 2};
  host.colorAnswers = {{true, 0x00FF00}};
  Script<TfrmRescale>(
      [](TfrmRescale& f) {
        EXPECT_EQ(f.edSmaller->text(), "Stretch");
        const QString ratio = f.edRatio->text();
        f.btnSelRes->click();  // the heading changes nothing
        EXPECT_EQ(f.edWidth->text(), "640");
        EXPECT_EQ(f.edRatio->text(), ratio);
        f.btnSmaller->click();
        QTest::mouseClick(f.panBorderColor, Qt::LeftButton);
        f.chkAspect->setChecked(false);
        f.chkAutoRes->setChecked(true);
        EXPECT_FALSE(f.edWidth->isEnabled());
        EXPECT_FALSE(f.btnSelRes->isEnabled());
        f.btnHelp->click();
      },
      "btnOK");
  EXPECT_TRUE(DlgRescale(out));
  EXPECT_EQ(out.smallMode, 2);
  EXPECT_EQ(out.borderColor, 0x00FF00u);
  // A ticked box is stored as -1, not 1; resizeBack in the crop test follows the same rule.
  EXPECT_EQ(out.autoSize, -1);
  EXPECT_EQ(out.resizedWidth, 352);  // Automatic takes the source size
  EXPECT_EQ(out.resizedHeight, 288);
  EXPECT_FALSE(gRescaleFixedAspect);  // kept for the next dialog
  // The second dialog opens with the aspect box unticked, so the global is read on opening as well
  // as written on OK.
  Script<TfrmRescale>([](TfrmRescale& f) { EXPECT_FALSE(f.chkAspect->isChecked()); }, "btnCancel");
  EXPECT_FALSE(DlgRescale(out));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], appDir_ + "doc/vid_resize.html");
}

// Adds a 320 x 240 picture for the crop preview and sets the output to the same size, so the
// margins, the caption and the preview rectangle can all be checked in the same pixels.
class CropDialog : public GeometryDialogs {
 protected:
  void SetUp() override {
    GeometryDialogs::SetUp();
    out.resizedWidth = 320;
    out.resizedHeight = 240;
    // 0 means the picture was allocated. A fatal failure in SetUp keeps the test body from running
    // without one.
    ASSERT_EQ(_imgalloc_(picture, 320, 240, 24, __LINE__, "picture"), 0);
  }
  void TearDown() override {
    ImgFree(picture);
    GeometryDialogs::TearDown();
  }
  Qimg picture;
};

TEST_F(CropDialog, MarginsClampAndTheRectangleFollows) {
  Script<TfrmCrop>(
      [](TfrmCrop& f) {
        EXPECT_EQ(f.windowTitle(), "Crop");
        EXPECT_EQ(f.chkResize->text(), "Resize back to 320 x 240");
        EXPECT_EQ(f.btnNoCrop->text(), "No Cropping");
        EXPECT_EQ(f.edWidth->text(), "320");
        EXPECT_EQ(f.preview.display->focusRect, QRect(0, 0, 320, 240));
        // The right margin is set first, to see which side gives way. Left 500 is cut to 319 so
        // that one column remains; the 40 on the right no longer fits and drops to 0, leaving 320
        // - 319 - 0 = 1.
        f.edRight->setText("40");
        Type(f.edLeft, "500");
        EXPECT_EQ(f.edLeft->text(), "319");
        EXPECT_EQ(f.edRight->text(), "0");
        EXPECT_EQ(f.edWidth->text(), "1");
        EXPECT_EQ(f.edHeight->text(), "240");
        Type(f.edLeft, "10");
        // Unreadable text counts as a margin of 0.
        Type(f.edTop, "abc");
        Type(f.edBottom, "40");
        EXPECT_EQ(f.edTop->text(), "0");
        EXPECT_EQ(f.edHeight->text(), "200");
        // 320 - 10 = 310 and 240 - 40 = 200, so the ratio is 310 / 200 = 1.55.
        EXPECT_EQ(f.edRatio->text(), "1.55");
        EXPECT_EQ(f.preview.display->focusRect, QRect(10, 0, 310, 200));
        f.chkResize->setChecked(true);
      },
      "btnOK");
  EXPECT_TRUE(DlgCrop(out, picture));
  EXPECT_EQ((std::vector<int32_t>{out.cropLeft, out.cropTop, out.cropRight, out.cropBottom}),
            (std::vector<int32_t>{10, 0, 0, 40}));
  EXPECT_EQ(out.resizeBack, -1);
}

TEST_F(CropDialog, NoCroppingCancelAndHelp) {
  // Margins that are not zero give No Cropping something to clear. The button changes only the
  // fields, so the record must still hold 5 and 7 after Cancel.
  out.cropLeft = 5;
  out.cropBottom = 7;
  const std::vector<int32_t> before = Geometry(out);
  Script<TfrmCrop>(
      [](TfrmCrop& f) {
        EXPECT_EQ(f.edLeft->text(), "5");
        f.btnNoCrop->click();
        for (QLineEdit* e : {f.edLeft, f.edTop, f.edRight, f.edBottom}) EXPECT_EQ(e->text(), "0");
        EXPECT_EQ(f.edWidth->text(), "320");
        EXPECT_EQ(f.edHeight->text(), "240");
        f.btnHelp->click();
      },
      "btnCancel");
  EXPECT_FALSE(DlgCrop(out, picture));
  EXPECT_EQ(Geometry(out), before);
  EXPECT_EQ(opened, std::vector<std::string>{appDir_ + "doc/vid_crop.html"});
}

TEST_F(GeometryDialogs, RotatePressesTheStoredButtonAndStoresTheChoice) {
  // A row gives the stored value, the button that is down on opening, the button to press and the
  // value after OK. The first four rows form a chain through all four rotations. 7 lies outside 0
  // to 3: it opens as no rotation, and OK replaces it with 0.
  struct Case {
    int32_t stored;
    const char* pressedOnOpen;
    const char* press;
    int32_t result;
  } cases[] = {{0, "btnNoChange", "btnRight", 1},
               {1, "btnRight", "btnUpside", 2},
               {2, "btnUpside", "btnLeft", 3},
               {3, "btnLeft", "btnNoChange", 0},
               {7, "btnNoChange", "btnNoChange", 0}};
  for (const Case& c : cases) {
    out.rotation = c.stored;
    Script<TfrmRotate>(
        [c](TfrmRotate& f) {
          EXPECT_EQ(f.windowTitle(), "Rotate Image");
          EXPECT_TRUE(f.findChild<QToolButton*>(c.pressedOnOpen)->isChecked()) << c.stored;
          f.findChild<QToolButton*>(c.press)->click();
        },
        "btnOK");
    EXPECT_TRUE(DlgRotate(out));
    EXPECT_EQ(out.rotation, c.result);
  }
  // Starting from Right means that pressing Upside has to release it, and the 1 kept by Cancel
  // differs from the 2 that OK would store.
  out.rotation = 1;
  Script<TfrmRotate>(
      [](TfrmRotate& f) {
        EXPECT_EQ(f.findChild<QGroupBox*>("gbRotate")->title(), "Rotate image");
        EXPECT_EQ(f.btnNoChange->toolTip(), "No rotation");
        EXPECT_EQ(f.btnRight->toolTip(), "90 degrees clockwise");
        EXPECT_EQ(f.btnLeft->toolTip(), "90 degrees counter-clockwise");
        EXPECT_EQ(f.btnUpside->toolTip(), "Upside down");
        for (QToolButton* b : {f.btnNoChange, f.btnRight, f.btnLeft, f.btnUpside}) EXPECT_TRUE(b->autoRaise());
        f.btnUpside->click();
        EXPECT_FALSE(f.btnRight->isChecked());  // one group
        f.btnHelp->click();
      },
      "btnCancel");
  EXPECT_FALSE(DlgRotate(out));
  EXPECT_EQ(out.rotation, 1);
  EXPECT_EQ(opened, std::vector<std::string>{appDir_ + "doc/vid_rotate.html"});
}

}  // namespace
}  // namespace ts
