// The main window's editing commands driven through menus, keys, context
// menus, the track bar and the real dialogs; boxes, file dialogs and popup
// menus answer through a ScriptedUiHost.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "app/MainUnitEdit.h"
#include "app/ui/wAVRange.h"
#include "app/ui/wMain.h"
#include "app/ui/wNotepad.h"
#include "core/CmdLine.h"
#include "core/ui/Slider.h"
#include "core/ui/VCLUtils.h"
#include "effects/ui/CtlListBox.h"
#include "tests/app/AppTestUtil.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

std::string Lower(std::string s) {
  // tolower is undefined for negative values, which a plain char can hold for non-ASCII text,
  // hence the cast.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Presses the named button of the next modal dialog once it shows.
void AnswerNextDialog(const char* button, const std::function<void(QWidget*)>& before = {}) {
  QTimer::singleShot(20, [button, before] {
    QWidget* dialog = QApplication::activeModalWidget();
    ASSERT_NE(dialog, nullptr);
    if (before) before(dialog);
    auto* b = dialog->findChild<QPushButton*>(button);
    ASSERT_NE(b, nullptr) << button;
    b->click();
  });
}

// Fixture for the tests that drive a real main window. Open builds the window from a command line,
// `host` supplies the popup and file choices, and modal dialogs are answered by timers. The tests
// then compare the window's lists with the global project, effect and position data, which have to
// stay in step.
class MainWindowEdit : public AppState {
 protected:
  void SetUp() override {
    AppState::SetUp();
    SetUiHost(&host);
    DefaultSession.clear();
  }
  // The window goes first, while the host and the application state it may still use are in place;
  // only then are the globals reset.
  void TearDown() override {
    if (window) window->close();  // shut-down frees the decoded pictures
    window.reset();
    CmdLine_SetArgs({});
    SetUiHost(nullptr);
    AppState::TearDown();
  }
  // The arguments are set before the window is built. The test waits for the window to become
  // active, since key and focus steps depend on it, and then up to 100 x 10 ms for gMainReady.
  void Open(const std::vector<std::string>& args) {
    std::vector<std::string> a = {"tslom"};
    a.insert(a.end(), args.begin(), args.end());
    CmdLine_SetArgs(a);
    window = std::make_unique<TfrmTessaloom>();
    window->resize(793, 530);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (int i = 0; i < 100 && !gMainReady; ++i) QTest::qWait(10);
    QTest::qWait(20);  // the command line runs from a posted event
  }
  // Writes prefix001.bmp, prefix002.bmp and so on, numbered from 1 with three digits so that they
  // can open as a sequence. Each 8 x 6 picture becomes one frame, so `n` is also the expected
  // length of that sequence. "BMP3:" makes the converter write version 3 of the BMP format.
  void MakeBmps(const std::string& prefix, int n) {
    for (int i = 1; i <= n; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "%s%03d.bmp", prefix.c_str(), i);
      ToolResult r =
          RunTool({"convert", "-size", "8x6", "xc:gray", "BMP3:" + Path(name)}, nullptr, ToolStderr::kDiscard);
      ASSERT_EQ(r.status, 0);
    }
  }
  // Returns the entries of popup number `call`, counted from 0. File dialogs and other host calls
  // in between are not counted, because `seen` advances only for popups. A popup that never
  // appeared gives an empty list, and a separator comes back as "-".
  std::vector<std::string> PopupTexts(size_t call) const {
    std::vector<std::string> t;
    size_t seen = 0;
    for (const auto& c : host.calls)
      if (c.what == "popup" && seen++ == call)
        for (const auto& i : c.items) t.push_back(i.text);
    return t;
  }
  size_t Popups() const {
    return size_t(std::count_if(host.calls.begin(), host.calls.end(), [](const auto& c) { return c.what == "popup"; }));
  }

  ScriptedUiHost host;
  std::unique_ptr<TfrmTessaloom> window;
};

TEST_F(MainWindowEdit, EffectsAreAddedInsertedAndDeleted) {
  Open({});
  // the catalogue, sorted without regard to case; closing the menu adds nothing
  host.popupAnswers = {0};
  window->Item("mnuFuncAdd")->trigger();
  // The names are kept because later steps turn a popup position into the effect expected at that
  // place.
  const std::vector<std::string> names = PopupTexts(0);
  ASSERT_EQ(names.size(), 34u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end(),
                             [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); }));
  EXPECT_EQ(window->lstOptic->itemCount, 0);

  // the first entry is a choice like any other
  host.popupAnswers = {100};
  AnswerNextDialog("btnOK");
  window->Item("mnuFuncAdd")->trigger();
  ASSERT_EQ(gOpticList.size(), 1u);
  EXPECT_EQ(gOpticList[0].name, names[0]);
  EXPECT_EQ(window->lstOptic->itemCount, 1);
  EXPECT_EQ(gActiveList, kListOptic);

  // Cancel in the effect's dialog adds nothing
  host.popupAnswers = {101};
  // The popup choice is made, but the effect's own dialog is cancelled, so the list must still
  // hold one entry.
  AnswerNextDialog("btnCancel");
  window->Button("btnFuncAdd")->click();
  EXPECT_EQ(gOpticList.size(), 1u);

  // Insert goes before the current effect; an effect without a dialog needs no answer
  const int32_t negative = int32_t(std::find(names.begin(), names.end(), "Negative") - names.begin());
  host.popupAnswers = {100 + negative};
  // With one effect in the list and that one current, the new effect lands at index 0 and becomes
  // current. Del later removes this one, so names[0] is what remains.
  ASSERT_TRUE(window->Item("mnuFuncInsert")->isEnabled());
  window->Item("mnuFuncInsert")->trigger();
  ASSERT_EQ(gOpticList.size(), 2u);
  EXPECT_EQ(gOpticList[0].name, "Negative");
  EXPECT_EQ(window->lstOptic->itemIndex, 0);

  // the file list's delete button leaves effects alone; Del removes the current one
  window->activateWindow();  // the closed dialogs left no window active
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  window->lstOptic->setFocus();
  // Lets the focus change be handled, since it is what makes the effect list the active one for
  // Del.
  QTest::qWait(10);
  ASSERT_EQ(gActiveList, kListOptic);
  ASSERT_FALSE(window->Button("btnFileDelete")->isEnabled());
  // Qt ignores click() on a disabled button, so the effects must be untouched.
  window->Button("btnFileDelete")->click();
  EXPECT_EQ(gOpticList.size(), 2u);
  ASSERT_TRUE(window->Item("mnuDelete")->isEnabled());
  QTest::keyClick(window->lstOptic, Qt::Key_Delete);
  ASSERT_EQ(gOpticList.size(), 1u);
  EXPECT_EQ(gOpticList[0].name, names[0]);
  EXPECT_EQ(window->lstOptic->itemCount, 1);
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(MainWindowEdit, TheFileListPopupOffersWhatIsEnabled) {
  MakeBmps("p", 2);
  Open({});
  // 0 closes the menu without a choice; only the offered entries matter here.
  host.popupAnswers = {0};
  QTest::mouseClick(window->lstVideo, Qt::RightButton, {}, QPoint(20, 20));
  EXPECT_EQ(PopupTexts(0), (std::vector<std::string>{"Open..."}));

  // with blocks in the clipboard, the paste items follow a separator
  host.fileAnswers.push_back({true, {Path("p001.bmp"), Path("p002.bmp")}, 1});
  window->Item("mnuFileAdd")->trigger();
  ASSERT_EQ(window->lstVideo->itemCount, 2);
  window->lstVideo->setFocus();
  QTest::qWait(10);
  // Copy comes before Select All, so the clipboard holds one block although both are removed
  // afterwards. That is why the paste at the end gives one block, not two.
  window->Item("mnuCopy")->trigger();
  window->Item("mnuSelectAll")->trigger();
  host.popupAnswers = {115};  // "Remove from List" (ids come back offset by 100)
  QTest::mouseClick(window->lstVideo, Qt::RightButton, {}, QPoint(20, 20));
  // Index 1 is the second popup; the file dialog in between does not count.
  const std::vector<std::string> full = PopupTexts(1);
  ASSERT_FALSE(full.empty());
  EXPECT_EQ(full.front(), "Open...");
  EXPECT_NE(std::find(full.begin(), full.end(), "-"), full.end());
  EXPECT_EQ(window->lstVideo->itemCount, 0);
  host.popupAnswers = {0};
  QTest::mouseClick(window->lstVideo, Qt::RightButton, {}, QPoint(20, 20));
  // Removing the blocks leaves the clipboard filled, so an empty list now offers the paste entries
  // as well.
  EXPECT_EQ(PopupTexts(2), (std::vector<std::string>{"Open...", "-", "Paste Before", "Paste After"}));
  // Paste After into the empty list
  window->Item("mnuPasteBelow")->trigger();
  EXPECT_EQ(window->lstVideo->itemCount, 1);
  EXPECT_EQ(gProject.video.blocks.size(), 1u);
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// Which editing items an empty project offers, and what a filled clipboard adds.
TEST_F(MainWindowEdit, MenuStateFollowsListsAndClipboard) {
  MakeBmps("m", 1);
  Open({});
  // Gives one digit per item, in the order of `items`, so a whole menu state compares as one
  // string and a mismatch shows which position differs.
  auto states = [this](const std::vector<const char*>& names) {
    std::string s;
    for (const char* n : names) s += window->Item(n)->isEnabled() ? '1' : '0';
    return s;
  };
  const std::vector<const char*> items = {"mnuFileAdd",   "mnuFileInsert", "mnuSilenceInsAbove", "mnuSelectAll",
                                          "mnuCut",       "mnuPaste",      "mnuDupBelow",        "mnuFuncAdd",
                                          "mnuFuncClear", "mnuGoto",       "mnuDeleteLog"};
  // Only adding files, inserting silence and adding effects work in an empty project.
  EXPECT_EQ(states(items), "10100001000");
  host.fileAnswers.push_back({true, {Path("m001.bmp")}, 1});
  window->Item("mnuFileAdd")->trigger();
  ASSERT_EQ(window->lstVideo->itemCount, 1);
  // The block switches on inserting, selecting and cutting. Paste and Duplicate stay off, because
  // nothing has been copied yet.
  EXPECT_EQ(states(items), "11111001000");  // one frame: no Go To
  window->Item("mnuCut")->trigger();
  EXPECT_EQ(window->lstVideo->itemCount, 0);
  // After the cut, the items that need a block are off again, while Paste and mnuDupBelow come on:
  // both follow the clipboard, not the list.
  EXPECT_EQ(states(items), "10100111000");
}

TEST_F(MainWindowEdit, InformationAndLogWindows) {
  MakeBmps("i", 1);
  ::setenv("XDG_STATE_HOME", RemoveTrailing(dir_ + "state").c_str(), 1);
  // XDG_STATE_HOME already points into the test's own directory, so state files placed by that
  // variable stay out of the user's home.
  Open({});
  host.fileAnswers.push_back({true, {Path("i001.bmp")}, 1});
  window->Item("mnuFileAdd")->trigger();
  ASSERT_TRUE(window->Item("mnuFileInfo")->isEnabled());
  std::string title, text;
  // The information window is modal, so its title and text are copied out by a timer that then
  // closes it; the trigger below returns only after that.
  QTimer::singleShot(20, [&] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    title = w->windowTitle().toStdString();
    text = w->findChild<QPlainTextEdit*>("memText")->toPlainText().toStdString();
    w->close();
  });
  window->Item("mnuFileInfo")->trigger();
  EXPECT_EQ(title, "File Information");
  EXPECT_NE(text.find("i001.bmp"), std::string::npos) << text;

  EXPECT_FALSE(window->Item("mnuViewLog")->isEnabled());
  window->Item("mnuCreateLog")->trigger();
  // Copied now because the path is needed again after the log has been deleted.
  const std::string log = gLogFileName;
  window->UpdateMenus();
  ASSERT_TRUE(window->Item("mnuViewLog")->isEnabled());
  // The log window is not modal: the trigger returns with it still open, so it is read directly,
  // without a timer.
  window->Item("mnuViewLog")->trigger();
  ASSERT_NE(NotepadWindow(), nullptr);
  EXPECT_EQ(NotepadWindow()->windowTitle().toStdString(), "Execution Log");
  NotepadWindow()->close();
  // Deleting removes the file and also unticks Create Log, so the menu returns to its state
  // without a log.
  window->Item("mnuDeleteLog")->trigger();
  EXPECT_FALSE(std::filesystem::exists(log));
  EXPECT_FALSE(window->Item("mnuViewLog")->isEnabled());
  EXPECT_FALSE(window->Item("mnuCreateLog")->isChecked());
  ::unsetenv("XDG_STATE_HOME");
}

// In/Out Points on a video block: the new in point shortens the timeline and
// the effect ranges follow.
TEST_F(MainWindowEdit, InOutPointsMoveTheEffectRanges) {
  MakeBmps("r", 10);
  Open({"/OpenSeq=" + Path("r001.bmp")});
  ASSERT_EQ(gProject.video.totalQuants, 10);
  // An effect over the last four frames, 6 to 9. It is put straight into the global list, so the
  // window has to be told through ListInsertItems before its list matches.
  QFunData effect;
  FnInit(19, effect);
  effect.firstFrame = 6;
  effect.lastFrame = 9;
  effect.startSetting = effect.endSetting = -1;
  gOpticList.push_back(effect);
  window->ListInsertItems(kListOptic, 0, 1);
  gInteractive = -1;
  window->UpdateMenus();
  ASSERT_TRUE(window->Item("mnuFileRange")->isEnabled());
  QTimer::singleShot(20, [] {
    auto* dialog = qobject_cast<TfrmAVRange*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    // The In button takes the slider's position as the new first frame, and OK applies it to the
    // block.
    dialog->tbVideo->setValue(3);
    dialog->btnVidIn->click();
    dialog->btnOK->click();
  });
  window->Item("mnuFileRange")->trigger();
  ASSERT_EQ(gProject.video.blocks.size(), 1u);
  EXPECT_EQ(gProject.video.blocks[0]->inQuant, 3);
  // Dropping frames 0 to 2 leaves 10 - 3 = 7. The effect moves down by the same 3, from 6..9 to
  // 3..6, and so stays on the same pictures. The bar counts from 0 and therefore ends at 6.
  EXPECT_EQ(gProject.video.totalQuants, 7);
  EXPECT_EQ(gOutput.videoFrames, 7);
  EXPECT_EQ(gOpticList[0].firstFrame, 3);
  EXPECT_EQ(gOpticList[0].lastFrame, 6);
  EXPECT_EQ(window->gTrackBar->maximum(), 6);
}

// Three numbered pictures exist but the file dialog returns only the first, so the program has to
// ask whether one image or the whole sequence is meant.
TEST_F(MainWindowEdit, OnePictureAsksThroughTheChoiceDialog) {
  MakeBmps("q", 3);
  Open({});
  host.fileAnswers.push_back({true, {Path("q001.bmp")}, 1});
  std::vector<std::string> items;
  AnswerNextDialog("btnOK", [&items](QWidget* dialog) {
    const auto radios = dialog->findChildren<QRadioButton*>();
    for (QRadioButton* r : radios) items.push_back(r->text().toStdString());
    // Checked before the indexing below, which needs both buttons to exist.
    ASSERT_EQ(radios.size(), 2);
    EXPECT_TRUE(radios[0]->isChecked());
    radios[1]->setChecked(true);
  });
  window->Button("btnFileAdd")->click();
  EXPECT_EQ(items, (std::vector<std::string>{"Open image \"q001.bmp\"", "Open sequence starting with this image"}));
  ASSERT_EQ(gProject.video.blocks.size(), 1u);
  // One block with three frames: the sequence was opened as a single entry, not as three pictures.
  EXPECT_EQ(gProject.video.totalQuants, 3);
  EXPECT_EQ(host.calls.front().file.title, "Select File(s) to Add");
}

TEST_F(MainWindowEdit, DraggingTheBarRefreshesThePreviewAtRelease) {
  MakeBmps("d", 20);
  Open({"/OpenSeq=" + Path("d001.bmp")});
  ASSERT_EQ(gProject.video.totalQuants, 20);
  QTrackBar2* bar = window->gTrackBar;
  ASSERT_TRUE(bar && bar->isEnabled());
  int previews = 0;
  // Counts preview requests in place of the real preview, so the test can tell a step of a drag
  // from a final change.
  EditDialogs().inputPreview = [&previews] { ++previews; };
  gActiveList = kListVideo;
  gInteractive = -1;  // as after any menu command
  // a drag: the bar reports every step as not final
  bar->heldFlag = 0;
  for (int v : {3, 7, 12}) {
    bar->setValue(v);
    // Even while dragging, the status text, the position and the current block follow at once; the
    // text counts from 1, so value 3 reads as frame 4.
    EXPECT_EQ(window->statusPanel1->text().toStdString(), " Frame " + std::to_string(v + 1) + " of 20");
    EXPECT_EQ(gVideoPos.quant, v);
    EXPECT_EQ(window->lstVideo->itemIndex, 0);
  }
  // Three steps have been made, yet the preview waits for the release, which asks for it once and
  // sets the flag back to -1.
  EXPECT_EQ(previews, 0);
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(previews, 1);
  EXPECT_EQ(bar->heldFlag, -1);
  // keyboard steps are final
  bar->setFocus();
  QTest::keyClick(bar, Qt::Key_Right);
  EXPECT_EQ(previews, 2);
  // the navigation buttons move the bar
  window->Button("btnToEnd")->click();
  // The last of 20 frames is 19 counted from 0, shown as 20; one step back gives 18.
  EXPECT_EQ(gVideoPos.quant, 19);
  EXPECT_EQ(window->statusPanel1->text().toStdString(), " Frame 20 of 20");
  window->Button("btnFramePrev")->click();
  EXPECT_EQ(gVideoPos.quant, 18);
}

}  // namespace
}  // namespace ts::testing
