// Message boxes, file and colour dialogs, popup menu and the last exception
// catcher, through the scripted host and through the real Qt boxes.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QScreen>
#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/Helpers.h"
#include "core/Preferences.h"
#include "core/ui/CtlPopup.h"
#include "core/ui/TsApplication.h"
#include "core/ui/VCLUtils.h"
#include "core/ui/WinUtilsQt.h"
#include "tests/common/ToolRun.h"

namespace fs = std::filesystem;
using namespace ts;

namespace {

// Checks the dialog functions at two levels. A scripted host records each request and replays
// queued answers, so tests see what would be asked without showing anything; other tests open the
// real Qt boxes and act on them from a timer that fires in the box's event loop. Host, batch mode
// and settings are shared by the process, so the fixture sets them before each test and puts them
// back afterwards. The last tests play real wave files through SDL's dummy driver and check that
// signals keep their effect.
class Dialogs : public ::testing::Test {
 protected:
  ScriptedUiHost host;
  fs::path dir;
  void SetUp() override {
    SetUiHost(&host);
    SetBatchMode(false);
    SetDefaultTitle("Tessaloom");
    std::string t = (fs::temp_directory_path() / "ts-dlg-XXXXXX").string();
    dir = ::mkdtemp(t.data());
  }
  void TearDown() override {
    // The host is a member of the fixture, so it has to be unregistered before the fixture is
    // destroyed.
    SetUiHost(nullptr);
    SetBatchMode(false);
    PrefsPrepare("", "");
    fs::remove_all(dir);
  }
};

TEST_F(Dialogs, MessageBoxesAndAnswers) {
  ShowInfo("i");
  ShowWarning("w");
  ShowError("e");
  ASSERT_EQ(host.calls.size(), 3u);
  EXPECT_EQ(host.calls[0].kind, MsgKind::Info);
  EXPECT_EQ(host.calls[1].kind, MsgKind::Warning);
  EXPECT_EQ(host.calls[2].kind, MsgKind::Error);
  for (const auto& c : host.calls) {
    EXPECT_EQ(c.caption, "Tessaloom");
    EXPECT_EQ(c.buttons, MsgOk);
  }
  // "def" is the default button counted from 1, "answer" what the host returns, and "wantDefault"
  // the button the host must be asked to preselect.
  struct Q {
    bool three;
    int32_t def;
    int answer;
    char want;
    int wantDefault;
  };
  // A default out of range falls to the last button: 7 gives No in the two-button box and 9 gives
  // Cancel in the other. MsgNone, a box closed without a choice, yields that same button. The last
  // row shows that a real answer wins over the default.
  for (Q q : {Q{false, 1, MsgYes, 'Y', MsgYes}, Q{false, 2, MsgNo, 'N', MsgNo}, Q{false, 7, MsgNone, 'N', MsgNo},
              Q{true, 1, MsgCancel, 'C', MsgYes}, Q{true, 2, MsgNo, 'N', MsgNo}, Q{true, 9, MsgNone, 'C', MsgCancel},
              Q{true, 3, MsgYes, 'Y', MsgCancel}}) {
    host.calls.clear();
    host.messageAnswers = {q.answer};
    char r = q.three ? YesNoCancel("q?", q.def) : YesNo("q?", q.def);
    EXPECT_EQ(r, q.want);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].defaultButton, q.wantDefault);
    EXPECT_EQ(host.calls[0].buttons, q.three ? (MsgYes | MsgNo | MsgCancel) : (MsgYes | MsgNo));
  }
}

TEST_F(Dialogs, BatchWithoutDisplayWritesErrorsToStderr) {
  SetBatchMode(true);  // the test platform is offscreen: no display
  ASSERT_FALSE(HasDisplay());
  ::testing::internal::CaptureStderr();
  ShowError("Cannot open file /tmp/x.avi");
  ShowInfo("not shown");
  // Nobody can answer, so the default decides: 1 stands for Yes, and the host is not asked.
  char yn = YesNo("overwrite?", 1);
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "Tessaloom: Cannot open file /tmp/x.avi\n");
  EXPECT_EQ(yn, 'Y');
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(Dialogs, ExceptionText) {
  try {
    throw std::runtime_error("boom");
  } catch (...) {
    // Gets only a prefix, so it has to find the exception that is being handled; the call belongs
    // inside a catch block.
    ShowException("While saving: ");
  }
  ASSERT_EQ(host.calls.size(), 1u);
  const std::string& t = host.calls[0].text;
  // rfind with position 0 can match only at the start, which makes this a "starts with" test.
  EXPECT_EQ(t.rfind("While saving: Exception std::runtime_error in module ", 0), 0u) << t;
  EXPECT_NE(t.find(".\nboom."), std::string::npos) << t;
}

TEST_F(Dialogs, FileDialogs) {
  const std::string filter = "AVI|*.avi|Pictures|*.bmp;*.dib|All|*.*";
  std::string folder = (dir / "missing").string(), name = "stale";
  int32_t index = 2;
  // cancelled: nothing changes but the name
  FileOpenDlg("Open", folder, filter, index, name);
  // The name is emptied on cancel too, so an empty name is how a caller recognises a cancelled
  // dialog.
  EXPECT_EQ(name, "");
  EXPECT_EQ(index, 2);
  EXPECT_EQ(folder, (dir / "missing").string());
  ASSERT_EQ(host.calls.size(), 1u);
  // Refers into the list of recorded calls, so it is used only before the next dialog adds an
  // entry and may move the others.
  const FileDlgRequest& rq = host.calls[0].file;
  EXPECT_EQ(rq.kind, FileDlgKind::Open);
  EXPECT_EQ(rq.folder, GetAppDir()) << "a missing folder falls back to the program folder";
  EXPECT_EQ(rq.filterIndex, 2);
  EXPECT_EQ(rq.nameFilters,
            (std::vector<std::string>{"AVI (*.avi *.AVI)", "Pictures (*.bmp *.BMP *.dib *.DIB)", "All (*)"}));
  // confirmed: name completed by the chosen filter, folder and index follow
  folder = dir.string();
  // An answer holds the confirmation, the files and the chosen filter. Filter 2 begins with
  // "*.bmp", so "shot" becomes "shot.bmp", and the folder becomes that of the chosen file with a
  // slash at its end.
  host.fileAnswers.push_back({true, {(dir / "sub" / "shot").string()}, 2});
  FileSaveDlg("Save", folder, "initial.bmp", filter, index, name);
  EXPECT_EQ(host.calls.back().file.folder, dir.string());
  EXPECT_EQ(host.calls.back().file.initialName, "initial.bmp");
  EXPECT_EQ(host.calls.back().file.kind, FileDlgKind::Save);
  EXPECT_EQ(name, (dir / "sub" / "shot.bmp").string());
  EXPECT_EQ(folder, (dir / "sub").string() + "/");
  EXPECT_EQ(index, 2);
  // several files in the dialog's rotated order
  host.fileAnswers.push_back({true, {"/m/e.avi", "/m/b.avi", "/m/c.avi", "/m/d.avi", "/m/a.avi"}, 1});
  // The queued list has its first and last file exchanged, and the function has to put them back.
  // Only one answer was queued, so the second call below counts as cancelled and returns no files.
  auto files = MultiFileOpenDlg("Open", folder, filter, index);
  EXPECT_EQ(files, (std::vector<std::string>{"/m/a.avi", "/m/b.avi", "/m/c.avi", "/m/d.avi", "/m/e.avi"}));
  EXPECT_EQ(folder, "/m/");
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(MultiFileOpenDlg("Open", folder, filter, index).empty());
}

TEST_F(Dialogs, ColourDialogKeepsCustomColoursInTheSettings) {
  const std::string ini = (dir / "tslom.ini").string();
  std::ofstream(ini, std::ios::binary) << "[CustomColors]\r\nColorA=0000FF\r\nColorB=zz\r\n";
  // customAnswer is the set of custom colours the host hands back, customSeen the set it was
  // given. Slot 15 differs so that the last key, ColorP, can be told from the others.
  host.customAnswer.fill(0x123456);
  host.customAnswer[15] = 0xABCDEF;
  host.colorAnswers.push_back({false, 0});
  // Cancelled, so the colour passed in comes back.
  EXPECT_EQ(ColorPickDlg(0x00FF00, ini, "CustomColors"), 0x00FF00u);
  EXPECT_EQ(host.customSeen[0], 0x0000FFu);
  EXPECT_EQ(host.customSeen[1], 0xFFFFFFu) << "invalid text";
  EXPECT_EQ(host.customSeen[2], 0x00FF00u) << "missing key: the current colour";
  host.colorAnswers.push_back({true, 0x445566});
  EXPECT_EQ(ColorPickDlg(0x00FF00, ini, "CustomColors"), 0x445566u);
  // The picker leaves the settings pointing at its own file and section, which is why the reads
  // below need no PrefsPrepare.
  EXPECT_EQ(PrefsFile(), ini);
  EXPECT_EQ(PrefsSection(), "CustomColors");
  std::string v;
  PrefsReadStr("ColorA", v, "");
  EXPECT_EQ(v, "123456");
  PrefsReadStr("ColorP", v, "");
  EXPECT_EQ(v, "ABCDEF");
  // no settings file: nothing read or written
  PrefsPrepare("", "");
  host.colorAnswers.push_back({true, 0x010203});
  EXPECT_EQ(ColorPickDlg(0x00FF00, "", "CustomColors"), 0x010203u);
  // With no file to read, a slot is filled with the current colour, as for a missing key.
  EXPECT_EQ(host.customSeen[0], 0x00FF00u);
  EXPECT_EQ(PrefsFile(), "");
}

TEST_F(Dialogs, EditFieldsAndEnabling) {
  QLineEdit e;
  // Blanks around the number are accepted. Trailing letters, an empty field and a number beyond
  // the 32-bit range (above 2147483647) give the fallback 5, not a partial or wrapped value.
  for (auto [text, want] : {std::pair{"12", 12}, {" -7 ", -7}, {"12abc", 5}, {"", 5}, {"99999999999", 5}}) {
    e.setText(text);
    EXPECT_EQ(TEdit_GetInt(&e, 5), want) << text;
  }
  TEdit_SetFloat(&e, 2.5);
  EXPECT_EQ(e.text(), "2.5");
  TEdit_SetFloat(&e, 30);
  EXPECT_EQ(e.text(), "30");
  EXPECT_EQ(TEdit_GetFloat(&e, -1), 30);
  e.setText("1,5");
  // A decimal comma is not accepted, so the fallback -1 is returned and not 1 or 1.5.
  EXPECT_EQ(TEdit_GetFloat(&e, -1), -1);
  TEdit_SetTime(&e, 0, 65.5);
  // Only the round trip is checked here, not the text the field shows.
  EXPECT_DOUBLE_EQ(TEdit_GetTime(&e, -1), 65.5);

  QGroupBox panel;
  auto* label = new QLabel("Size", &panel);
  auto* edit = new QLineEdit(&panel);
  auto* combo = new QComboBox(&panel);
  auto* memo = new QPlainTextEdit(&panel);
  auto* inner = new QWidget(&panel);
  auto* innerEdit = new QLineEdit(inner);
  auto* innerLabel = new QLabel("x", inner);
  // Reaches input fields inside nested widgets as well, but leaves labels enabled at both levels.
  // The field's background also changes to the button colour, so enabling has to restore the
  // normal one.
  TWinControl_Enable(&panel, false);
  for (QWidget* w : std::initializer_list<QWidget*>{edit, combo, memo, innerEdit}) EXPECT_FALSE(w->isEnabled());
  EXPECT_TRUE(label->isEnabled());
  EXPECT_TRUE(innerLabel->isEnabled());
  EXPECT_EQ(edit->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Button));
  TWinControl_Enable(&panel, true);
  for (QWidget* w : std::initializer_list<QWidget*>{edit, combo, memo, innerEdit}) EXPECT_TRUE(w->isEnabled());
  EXPECT_EQ(edit->palette().color(QPalette::Base), QApplication::palette().color(QPalette::Base));
  // the busy cursor does not nest: one normal call ends it
  CursorBusy();
  CursorBusy();
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  CursorNormal();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // One call more than needed; it must do no harm when no busy cursor is set.
  CursorNormal();
  QImage low(4, 4, QImage::Format_Indexed8), high(4, 4, QImage::Format_RGB32);
  EXPECT_TRUE(IsLowColorDisplay(&low));
  EXPECT_FALSE(IsLowColorDisplay(&high));
}

TEST_F(Dialogs, PopupMenu) {
  std::string menu;
  PopupAddItem(menu, "Copy|Paste", 3);
  // '|' separates the fields of the menu string, so it is dropped from the caption. The index is
  // stored with 100 added: 3 becomes 103.
  EXPECT_EQ(menu, "CopyPaste|103|");
  menu.clear();
  PopupAddItem(menu, "A", 0);
  PopupAddItem(menu, "-", 7);
  PopupAddItem(menu, "B", 1);
  // The added tail holds an empty pair, which is skipped, and "junk" with an unreadable number,
  // which is kept with id 0. Together with A, "-" and B that makes 4 items.
  auto items = PopupParse(menu + "||junk|x|");
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[1].text, "-");
  EXPECT_EQ(items[2].id, 101);
  EXPECT_EQ(items[3].text + "/" + std::to_string(items[3].id), "junk/0");
  // The host answers with stored ids: 101 - 100 = 1 is item B. 0 means nothing was chosen; the
  // offset keeps that apart from the item with index 0, whose id is 100.
  host.popupAnswers = {101, 0};
  EXPECT_EQ(PopupDisplay(10, 20, menu), 1);
  EXPECT_EQ(PopupDisplay(-1, -1, menu), NOT_FOUND);
  host.calls.clear();
  EXPECT_EQ(PopupDisplay(0, 0, ""), NOT_FOUND);
  EXPECT_EQ(PopupDisplay(0, 0, "|||"), NOT_FOUND);
  EXPECT_TRUE(host.calls.empty()) << "an empty menu shows nothing";
}

// The real Qt boxes, answered by simulated keys.
class RealBoxes : public ::testing::Test {
 protected:
  // Without a scripted host the dialog functions use the real Qt boxes.
  void SetUp() override { SetUiHost(nullptr); }
  // Runs `act` on the next popup or modal box once it is up.
  void Then(std::function<void(QWidget*)> act) {
    // Must be queued before the box opens, because the call that opens it blocks until it closes;
    // the action therefore has to close the box. Popups are looked for first, since a menu is a
    // popup and not a modal window.
    QTimer::singleShot(0, [act] {
      QWidget* w = QApplication::activePopupWidget();
      if (!w) w = QApplication::activeModalWidget();
      act(w);
    });
  }
};

TEST_F(RealBoxes, YesNoCancelClosedByEscapeIsCancel) {
  Then([](QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w, Qt::Key_Escape);
  });
  // Escape means Cancel even though Yes is the default button here.
  EXPECT_EQ(YesNoCancel("Save changes?", 1), 'C');
  Then([](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Really?");
    box->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(YesNo("Really?", 1), 'N');
}

TEST_F(RealBoxes, PopupChooseAndEscape) {
  std::string menu;
  PopupAddItem(menu, "A", 0);
  PopupAddItem(menu, "-", 5);
  PopupAddItem(menu, "B", 1);
  Then([](QWidget* w) {
    auto* m = qobject_cast<QMenu*>(w);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->actions().size(), 3);
    EXPECT_TRUE(m->actions()[1]->isSeparator());
    // This only highlights the entry; the Return key then triggers it. The separator counts as an
    // action, so B is at index 2 although its own index is 1.
    m->setActiveAction(m->actions()[2]);
    QTest::keyClick(m, Qt::Key_Return);
  });
  EXPECT_EQ(PopupDisplay(5, 5, menu), 1);
  Then([](QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w, Qt::Key_Escape);
  });
  EXPECT_EQ(PopupDisplay(5, 5, menu), NOT_FOUND);
}

TEST_F(RealBoxes, FileDialogFilterIndexAndName) {
  std::string t = (fs::temp_directory_path() / "ts-fdlg-XXXXXX").string();
  fs::path dir = ::mkdtemp(t.data());
  // The upper-case extension is found through the "*.AVI" half of the filter and must come back
  // unchanged.
  std::ofstream(dir / "Clip.AVI") << "x";
  const std::string filter = "Pictures|*.bmp|Movies|*.avi|All|*.*";
  std::string folder = dir.string(), name;
  int32_t index = 1;
  Then([](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->nameFilters(), (QStringList{"Pictures (*.bmp *.BMP)", "Movies (*.avi *.AVI)", "All (*)"}));
    EXPECT_EQ(d->selectedNameFilter(), "Pictures (*.bmp *.BMP)");
    d->selectNameFilter("Movies (*.avi *.AVI)");
    d->selectFile("Clip.AVI");
    // accept is not public in QFileDialog, so it is called by name through the meta-object system.
    QMetaObject::invokeMethod(d, "accept");
  });
  FileOpenDlg("Open", folder, filter, index, name);
  EXPECT_EQ(name, (dir / "Clip.AVI").string());
  // The index follows the filter selected in the box, from 1 to 2, not the one passed in.
  EXPECT_EQ(index, 2);
  EXPECT_EQ(folder, dir.string() + "/");
  Then([](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    d->reject();
  });
  FileSaveDlg("Save", folder, "out", filter, index, name);
  EXPECT_EQ(name, "");
  EXPECT_EQ(index, 2);
  fs::remove_all(dir);
}

TEST_F(RealBoxes, FontDialogSpeaksInCellHeights) {
  FontChoice font;
  font.face = "Liberation Sans";
  font.height = 40;
  font.italic = true;
  // A pixel size measures the font's em, while FontChoice.height is the cell, ascent plus descent,
  // so 21 is not the height expected back.
  QFont chosen("Liberation Serif");
  chosen.setPixelSize(21);
  chosen.setBold(true);
  chosen.setStrikeOut(true);
  Then([&](QWidget* w) {
    auto* d = qobject_cast<QFontDialog*>(w);
    ASSERT_NE(d, nullptr);
    const QFont preset = d->currentFont();
    EXPECT_TRUE(preset.italic());
    const QFontMetrics pm(preset);
    // Fonts come in whole pixel sizes, so the cell rarely hits 40 exactly. It may fall a little
    // short, down to 36, but must not be taller than asked.
    EXPECT_LE(pm.ascent() + pm.descent(), 40) << "the preset's cell fits the height";
    EXPECT_GE(pm.ascent() + pm.descent(), 36);
    d->setCurrentFont(chosen);
    d->accept();
  });
  ASSERT_TRUE(GetUiHost().PickFont(font));
  const QFontMetrics fm(chosen);
  EXPECT_EQ(font.height, fm.ascent() + fm.descent());
  EXPECT_TRUE(font.bold);
  EXPECT_FALSE(font.italic);
  EXPECT_TRUE(font.strikeOut);
  // The face is not compared by name, because the font system may substitute a family that is not
  // installed.
  EXPECT_FALSE(font.face.empty());
  Then([](QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::keyClick(w, Qt::Key_Escape);
  });
  FontChoice kept = font;
  EXPECT_FALSE(GetUiHost().PickFont(font));
  EXPECT_EQ(font.height, kept.height);
}

// Exceptions leaving an event handler end in the last catcher.
class Thrower : public QObject {
 public:
  bool std_ = false;
  bool event(QEvent* e) override {
    // Only the test's own event throws; others get the normal handling of QObject.
    if (e->type() != QEvent::User) return QObject::event(e);
    if (std_) throw std::runtime_error("handler failed");
    // The error is recorded first and then thrown as EMon, while the other branch throws a
    // standard exception with nothing recorded. The catcher has to report both.
    ErrSetMsg(kErrCaller, "Disk full.", 77);
    throw EMon("Disk full.");
  }
};

TEST_F(Dialogs, NotifyIsTheLastCatcher) {
  Thrower t;
  ErrClear();
  QEvent e(QEvent::User);
  // sendEvent passes through the application object's notify, where the exception has to stop,
  // because Qt does not support exceptions travelling through its event code.
  EXPECT_NO_THROW(QApplication::sendEvent(&t, &e));
  t.std_ = true;
  EXPECT_NO_THROW(QApplication::sendEvent(&t, &e));
  ASSERT_EQ(host.calls.size(), 2u);
  EXPECT_EQ(host.calls[0].kind, MsgKind::Error);
  EXPECT_NE(host.calls[1].text.find("handler failed"), std::string::npos) << host.calls[1].text;
  // Showing an error also clears the record; otherwise the silent abort below would find an old
  // error to report.
  EXPECT_TRUE(ErrNone());
  // an abort without an error shows nothing
  struct Silent : QObject {
    bool event(QEvent*) override {
      // Throws with no error recorded; the return only satisfies the signature.
      ErrRaise();
      return true;
    }
  } silent;
  EXPECT_NO_THROW(QApplication::sendEvent(&silent, &e));
  EXPECT_EQ(host.calls.size(), 2u);
}

}  // namespace

namespace {

TEST(Sound, PlayWaveStartsWithoutWaiting) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  std::string t = (fs::temp_directory_path() / "ts-wave-XXXXXX").string();
  fs::path dir = ::mkdtemp(t.data());
  fs::path wav = dir / "ding.wav", junk = dir / "junk.wav";
  ASSERT_EQ(ts::testing::RunTool(
                {"sox", "-n", "-r", "22050", "-c", "1", "-b", "16", wav.string(), "synth", "0.2", "sine", "880"},
                nullptr, ts::testing::ToolStderr::kMerge)
                .status,
            0)
      << "sox is needed";
  std::ofstream(junk, std::ios::binary) << "RIFF\x10\0\0\0WAVEfmt garbage";
  EXPECT_TRUE(PlayWave(wav.string()));
  EXPECT_TRUE(PlayWave(wav.string())) << "a new sound replaces the playing one";
  EXPECT_FALSE(PlayWave(junk.string()));
  EXPECT_FALSE(PlayWave((dir / "missing.wav").string()));
  EXPECT_FALSE(PlayWave(""));
  // The tone lasts 0.2 s, so 600 ms leaves time for it to end and for the device to close under a
  // running event loop.
  QTest::qWait(600);  // the device is closed once the sound ended
  fs::remove_all(dir);
}

// A short tone made by sox in a fresh temp folder.
fs::path MakeTone(const char* name) {
  std::string t = (fs::temp_directory_path() / "ts-wave-XXXXXX").string();
  const fs::path wav = fs::path(::mkdtemp(t.data())) / name;
  const int status = ts::testing::RunTool({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", wav.string(), "synth",
                                           "0.2", "sine", "440"},
                                          nullptr, ts::testing::ToolStderr::kMerge)
                         .status;
  // Failure is told by an empty path, because one caller runs in a death test's child and ends
  // with its own exit code. On success the caller has to remove the folder around the file.
  return status == 0 ? wav : fs::path();
}

class SoundDeathTest : public ::testing::TestWithParam<int> {};

// SDL must not take the signals over: while a sound plays, one with its
// default action still ends the program.
TEST_P(SoundDeathTest, SignalDuringSoundStillEndsTheProgram) {
  // This style starts the test program anew for the child instead of continuing in a forked copy,
  // which would hold only the calling thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  const int sig = GetParam();
  // Exit code 7 means no sound could be started and 0 that the signal was survived; KilledBySignal
  // rejects both. The default action is set before PlayWave, so a handler installed by SDL would
  // show. The folder is removed before raise because no statement runs after a fatal signal.
  EXPECT_EXIT(
      {
        const fs::path wav = MakeTone("tone.wav");
        std::signal(sig, SIG_DFL);
        const bool playing = !wav.empty() && PlayWave(wav.string());
        if (!wav.empty()) fs::remove_all(wav.parent_path());
        if (!playing) std::_Exit(7);
        std::raise(sig);
        std::_Exit(0);
      },
      ::testing::KilledBySignal(sig), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, SoundDeathTest, ::testing::Values(SIGTERM, SIGINT));

// volatile sig_atomic_t is the type a signal handler may write to without further synchronisation.
volatile std::sig_atomic_t gSeen = 0;
void Seen(int sig) { gSeen = sig; }

TEST(Sound, OwnSignalHandlerSeesSignalsDuringAndAfterSound) {
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  const fs::path wav = MakeTone("tone.wav");
  ASSERT_FALSE(wav.empty()) << "sox is needed";
  for (int sig : {SIGTERM, SIGINT}) {
    // Installed before the sound starts, so that opening or closing the audio device has a handler
    // it could replace.
    std::signal(sig, Seen);
    ASSERT_TRUE(PlayWave(wav.string()));
    gSeen = 0;
    // raise returns only after the handler has run, so the result can be checked on the next line.
    std::raise(sig);
    EXPECT_EQ(gSeen, sig) << "while the sound plays";
    QTest::qWait(600);  // the sound ends and its device is closed
    gSeen = 0;
    std::raise(sig);
    EXPECT_EQ(gSeen, sig) << "after the sound";
    // Back to the default action, so that the test program can be interrupted again.
    std::signal(sig, SIG_DFL);
  }
  fs::remove_all(wav.parent_path());
}

TEST(Platform, WorkAreaAndFatalBox) {
  QRect r;
  GetWorkArea(r);
  EXPECT_EQ(r, QGuiApplication::primaryScreen()->availableGeometry());
  EXPECT_FALSE(r.isEmpty());
  ::testing::internal::CaptureStderr();
  DvlShowError("Memory table corrupt");  // no display: not a box nobody can close
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Error: Memory table corrupt\n");
}

}  // namespace
