// The text window under QTest: the plain window returns at once, the
// information window is modal and switches forms, menus follow the editable
// flag, colour schemes, the remembered word wrap, opening and Save As with
// its overwrite, append and cancel answers.
#include "app/ui/wNotepad.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/informer.h"
#include "core/ErrMon.h"
#include "core/Helpers.h"
#include "core/ui/VCLUtils.h"
#include "tests/common/CleanState.h"
#include "tests/common/ToolRun.h"

namespace ts {
namespace {

// Exercises the single text window, which DlgNotepad fills and leaves open and DlgNotepadInfo
// shows modally. NotepadWindow gives the current window or null, and a second call reuses the one
// that is open, so a test that wants a new one must close it and let events run. File dialogs and
// message boxes go to the scripted host, which records them in order and takes its answers from
// queues. Some state outlasts a window, such as the word wrap setting, and tests read it before
// relying on it.
class Notepad : public ts::testing::CleanState {
 protected:
  void SetUp() override {
    CleanState::SetUp();
    SetUiHost(&host);
  }
  void TearDown() override {
    // A plain text window stays open after its test. It is closed and the events are run so that
    // it is gone before the host it talks to.
    if (NotepadWindow()) NotepadWindow()->close();
    QApplication::processEvents();
    SetUiHost(nullptr);
    CleanState::TearDown();
  }
  // Opens a plain text window and gives it back.
  TfrmNotepad& Show(const std::string& text, bool editable = false, int32_t scheme = 0) {
    DlgNotepad("Execution Log", text, editable, scheme);
    return *NotepadWindow();
  }
  std::string Memo() { return NotepadWindow()->memText->toPlainText().toStdString(); }
  // Queues one accepted file name. A file dialog that finds the queue empty counts as cancelled,
  // which some tests use on purpose.
  void AnswerFile(const std::string& name) { host.fileAnswers.push_back({true, {name}, 1}); }
  // The host records file dialogs and message boxes in one list; this picks out the boxes and
  // keeps their order.
  std::vector<ScriptedUiHost::Call> Messages() const {
    std::vector<ScriptedUiHost::Call> out;
    for (const auto& c : host.calls)
      if (c.what == "message") out.push_back(c);
    return out;
  }
  ScriptedUiHost host;
};

TEST_F(Notepad, TextWindowIsNotModalAndFollowsTheEditableFlag) {
  TfrmNotepad& f = Show("line 1\r\nline 2");
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(f.windowTitle(), "Execution Log");
  EXPECT_EQ(Memo(), "line 1\nline 2");
  EXPECT_FALSE(f.mnuInfo->menuAction()->isVisible());
  EXPECT_TRUE(f.memText->isReadOnly());
  for (QAction* a : {f.mnuNew, f.mnuCut, f.mnuPaste}) EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
  for (QAction* a : {f.mnuCopy, f.mnuSelectAll, f.mnuOpen, f.mnuSaveAs})
    EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
  // the end of a log is in view: the caret before the last character
  EXPECT_EQ(f.memText->textCursor().position(), int(Memo().size()) - 1);

  // a second call fills the same window
  DlgNotepad("Notes", "other", true, 0);
  EXPECT_EQ(NotepadWindow(), &f);
  EXPECT_EQ(f.windowTitle(), "Notes");
  EXPECT_EQ(Memo(), "other");
  EXPECT_FALSE(f.memText->isReadOnly());
  for (QAction* a : {f.mnuNew, f.mnuCut, f.mnuPaste}) EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
  f.mnuNew->trigger();
  EXPECT_EQ(Memo(), "");

  // closing forgets the window; the next call makes a new one
  f.mnuClose->trigger();
  // The pointer is expected to be null only after the events that follow a close have run.
  QApplication::processEvents();
  EXPECT_EQ(NotepadWindow(), nullptr);
}

TEST_F(Notepad, ColourSchemes) {
  // Scheme 0 has no colours of its own, so it is compared with the application's palette and not
  // with fixed values.
  const QPalette app = QApplication::palette();
  struct Case {
    int32_t scheme;
    QColor ground, ink;
    bool bold;
  };
  const Case cases[] = {
      {0, app.color(QPalette::Base), app.color(QPalette::Text), false},
      {1, QColor(0, 0, 0), QColor(0, 200, 0), true},
      {2, QColor(0, 64, 128), QColor(255, 255, 255), true},
      {3, QColor(192, 192, 192), QColor(0, 0, 0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    // The same window takes the schemes one after another, so each must replace what the one
    // before it set.
    TfrmNotepad& f = Show("x", false, c.scheme);
    EXPECT_EQ(f.memText->palette().color(QPalette::Base), c.ground);
    EXPECT_EQ(f.memText->palette().color(QPalette::Text), c.ink);
    EXPECT_EQ(f.memText->font().bold(), c.bold);
    EXPECT_EQ(f.memText->font().family(), "Arial");
    EXPECT_EQ(f.memText->font().pointSize(), 10);
  }
}

TEST_F(Notepad, SizeFromTheScreen) {
  struct Case {
    int32_t w, h;
    QSize want;
  };
  const Case cases[] = {
      {1920, 1080, {800, 600}}, {1024, 768, {682, 512}}, {800, 600, {560, 400}}, {1201, 901, {800, 600}}};
  // The sizes are two thirds of the screen, truncated, up to 800 x 600: 1024 x 768 gives 682 x
  // 512. On 800 x 600 two thirds would be 533 wide, and the width is 560 instead.
  for (const Case& c : cases) EXPECT_EQ(NotepadSize(c.w, c.h), c.want) << c.w << " x " << c.h;
  const QRect screen = QApplication::primaryScreen()->geometry();
  EXPECT_EQ(Show("x").size(), NotepadSize(screen.width(), screen.height()));
}

TEST_F(Notepad, WordWrapIsCarriedToTheNextTextWindow) {
  // The starting value is read, not assumed, because the setting is carried from one window to the
  // next.
  const bool before = Show("x").wordWrap;
  TfrmNotepad& f = *NotepadWindow();
  EXPECT_EQ(f.mnuWordWrap->isChecked(), before);
  f.mnuWordWrap->trigger();
  EXPECT_EQ(f.mnuWordWrap->isChecked(), !before);
  // Without the close, the next Show would fill this same window and prove nothing about carrying
  // the setting over.
  f.close();
  QApplication::processEvents();

  TfrmNotepad& g = Show("y");
  EXPECT_EQ(g.wordWrap, !before);
  EXPECT_EQ(g.mnuWordWrap->isChecked(), !before);
  for (bool on : {true, false}) {
    // The menu item toggles, so it is triggered only when the state differs from the wanted one.
    if (g.wordWrap != on) g.mnuWordWrap->trigger();
    EXPECT_EQ(g.memText->lineWrapMode(), on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    EXPECT_EQ(g.memText->horizontalScrollBarPolicy(), on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(g.memText->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  }
  g.close();
  QApplication::processEvents();
  // The loop above ended with the wrap off, and a new window must start that way.
  EXPECT_FALSE(Show("z").wordWrap);
}

// Describes a sound file whose numbers agree: 2000 frames / 8000 Hz = 0.25 s, 2000 x 2 bytes =
// 4000, and a 44-byte header makes 4044.
QUniInfo Described(const std::string& name) {
  QUniInfo u;
  u.fileName = name;
  u.label = "WAV";
  u.fileSize = 4044;
  u.snd.has = u.snd.usable = true;
  u.snd.codec = "PCM";
  u.snd.frames = 2000;
  u.snd.sampleRate = 8000;
  u.snd.channels = 1;
  u.snd.bits = 16;
  u.snd.bytes = 4000;
  u.snd.duration = 0.25;
  return u;
}

std::string InfoText(bool delimited) {
  std::string text;
  InfoListGetStr(delimited, text);
  QString s = QString::fromStdString(text);
  // The list's text uses CR LF while the edit control gives back a bare LF, so the line ends are
  // evened out before comparing.
  return s.replace("\r\n", "\n").toStdString();
}

TEST_F(Notepad, InformationWindowIsModalAndSwitchesForms) {
  QUniInfo a = Described("/m/a.wav"), b = Described("/m/b.wav");
  InfoListInit();
  InfoListAdd(a);
  InfoListAdd(b);
  bool seen = false;
  // Posted before the window opens, because DlgNotepadInfo returns only once the window has been
  // closed from inside its loop.
  QTimer::singleShot(0, [&] {
    auto* f = qobject_cast<TfrmNotepad*>(QApplication::activeModalWidget());
    if (!f) {
      ADD_FAILURE() << "no modal information window";
      if (QApplication::activeModalWidget()) QApplication::activeModalWidget()->close();
      return;
    }
    // Shows afterwards that the checks in this lambda really ran.
    seen = true;
    EXPECT_EQ(f, NotepadWindow());
    EXPECT_EQ(f->windowTitle(), "File Information");
    EXPECT_TRUE(f->mnuInfo->menuAction()->isVisible());
    EXPECT_TRUE(f->mnuStandard->isChecked());
    EXPECT_EQ(f->memText->toPlainText().toStdString(), InfoText(false));
    f->mnuDelimited->trigger();
    EXPECT_FALSE(f->mnuStandard->isChecked());
    EXPECT_EQ(f->memText->toPlainText().toStdString(), InfoText(true));
    f->mnuStandard->trigger();
    EXPECT_EQ(f->memText->toPlainText().toStdString(), InfoText(false));
    f->mnuClose->trigger();
  });
  DlgNotepadInfo("File Information", false, 2);
  EXPECT_TRUE(seen);
  EXPECT_EQ(NotepadWindow(), nullptr);
  InfoListDone();
}

TEST_F(Notepad, SaveAsOverwritesAppendsOrCancels) {
  const std::string question =
      "File already exists. Do you want to overwrite it? \r\n"
      "Press YES to overwrite, NO to append or CANCEL to abort saving.";
  struct Case {
    const char* name;
    bool exists;
    int answer;  // to the question; 0: none asked
    const char* want;
  };
  // Each line is saved with CR LF, the last one included, so "new" and "text" become
  // "new\r\ntext\r\n". Appending puts this after the "old\r\n" already in the file.
  const Case cases[] = {
      {"new file", false, 0, "new\r\ntext\r\n"},
      {"Yes overwrites", true, MsgYes, "new\r\ntext\r\n"},
      {"No appends", true, MsgNo, "old\r\nnew\r\ntext\r\n"},
      {"Cancel keeps", true, MsgCancel, "old\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied for each case so that entry 0 is this case's file dialog and the question, if any,
    // comes after it.
    host.calls.clear();
    const std::string file = Path(std::string(c.name) + ".txt");
    if (c.exists) ts::testing::WriteAll(file, "old\r\n");
    TfrmNotepad& f = Show("new\r\ntext", true);
    AnswerFile(file);
    if (c.answer) host.messageAnswers.push_back(c.answer);
    f.mnuSaveAs->trigger();
    ASSERT_FALSE(host.calls.empty());
    const FileDlgRequest& rq = host.calls[0].file;
    EXPECT_EQ(rq.kind, FileDlgKind::Save);
    EXPECT_EQ(rq.title, "Save Text");
    EXPECT_EQ(rq.initialName, "untitled");
    ASSERT_EQ(rq.nameFilters.size(), 1u);
    // rfind with position 0 tests only the start of the string, so the rest of the filter may
    // vary.
    EXPECT_EQ(rq.nameFilters[0].rfind("Text files", 0), 0u) << rq.nameFilters[0];
    const auto asked = Messages();
    ASSERT_EQ(asked.size(), c.answer ? 1u : 0u);
    if (c.answer) {
      EXPECT_EQ(asked[0].text, question);
      EXPECT_EQ(asked[0].buttons, MsgYes | MsgNo | MsgCancel);
      EXPECT_EQ(asked[0].defaultButton, MsgYes);
    }
    EXPECT_EQ(ts::testing::ReadAll(file), c.want);
  }
  // a cancelled dialog asks nothing and writes nothing
  host.calls.clear();
  Show("x", true).mnuSaveAs->trigger();
  EXPECT_EQ(host.calls.size(), 1u);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Notepad, OpenReplacesTheTextAndRemembersTheFolder) {
  ts::testing::WriteAll(Path("notes.txt"), "one\ntwo\n");
  TfrmNotepad& f = Show("before", true);
  AnswerFile(Path("notes.txt"));
  f.mnuOpen->trigger();
  // The line break at the end of the file does not show as an extra empty line in the text.
  EXPECT_EQ(Memo(), "one\ntwo");
  EXPECT_EQ(host.calls.back().file.title, "Open Text");
  f.mnuOpen->trigger();  // cancelled
  EXPECT_EQ(Memo(), "one\ntwo");

  // a file that cannot be read: its error box, the text stays
  const std::string missing = Path("gone.txt");
  std::string ignored;
  // Reads the missing file directly to learn the error text the box should show, then clears the
  // error so that it is not still set when the window tries the same file.
  FileToStr(missing, ignored);
  const std::string error = ErrGetText();
  ErrClear();
  ASSERT_FALSE(error.empty());
  AnswerFile(missing);
  f.mnuOpen->trigger();
  // Entry 2 is the third dialog. The folder comes from the first, successful open, and the
  // cancelled one in between did not lose it.
  EXPECT_EQ(host.calls[2].file.folder, dir_);
  EXPECT_EQ(Memo(), "one\ntwo");
  const auto boxes = Messages();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, MsgKind::Error);
  EXPECT_EQ(boxes[0].text, error);
  // The error is cleared once its box has been shown, so it cannot make a later operation look
  // failed.
  EXPECT_TRUE(ErrNone());

  // a save that cannot be written: its error box, the window stays
  AnswerFile(Path("no/such/folder.txt"));
  f.mnuSaveAs->trigger();
  // One box from the failed open and one from this save.
  EXPECT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages().back().kind, MsgKind::Error);
  EXPECT_EQ(NotepadWindow(), &f);
  EXPECT_TRUE(ErrNone());
}

}  // namespace
}  // namespace ts
