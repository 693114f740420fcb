/*
 * Shows a text in a free-standing window, or the information list in a modal one, with menus to
 * edit, open and save. DlgNotepad and DlgNotepadInfo first store the request in file-level
 * variables; DlgShow then finds or creates the window, and InitControls fills it from those
 * variables, so that order matters. gWindow tracks the current window, which a later request
 * reuses. Closing goes through DoneControls, which keeps the word wrap choice of a text window and
 * forgets the window.
 */
#include "app/ui/wNotepad.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "app/informer.h"
#include "core/ErrMon.h"
#include "core/Helpers.h"
#include "core/Trace.h"
#include "core/ui/VCLUtils.h"

namespace ts {

namespace {

// A QPointer turns null by itself when the window is destroyed, for instance along with its
// parent.
QPointer<TfrmNotepad> gWindow;
int32_t gMode = 0;  // 0 text, 1 information
bool gEditable = false;
int32_t gScheme = 0;
std::string gText;
bool gWordWrap = false;  // carried from one text window to the next
std::string gFolder;     // of the last open or save

const char* const kFilter = "Text files (*.txt)|*.txt";

// The memo keeps "\n" lines; files and callers use CR LF.
QString ToMemo(const std::string& text) {
  QString s = QString::fromStdString(text);
  s.replace("\r\n", "\n");
  return s;
}
std::string FromMemo(const QString& text) {
  QString s = text;
  // Expects bare "\n" line ends, as toPlainText delivers them; a "\r\n" here would become
  // "\r\r\n". A text read with "\n" alone therefore leaves with CR LF.
  s.replace("\n", "\r\n");
  return s.toStdString();
}

void ShowErrorState() {
  if (!ErrNone()) ShowError(ErrGetText());
  // The error is cleared once shown, so it is not reported again by the next command.
  ErrClear();
}

// Creates the window when none is open and fills it from the unit state.
TfrmNotepad* DlgShow(const std::string& caption) {
  MonScope mon("wNotepad._DlgShow");
  // Only a new window takes the remembered word wrap; an open one keeps its own. In both cases
  // InitControls replaces the text, colours and editability.
  if (!gWindow) {
    gWindow = new TfrmNotepad(QApplication::activeWindow());
    gWindow->wordWrap = gWordWrap;
  }
  gWindow->setWindowTitle(QString::fromStdString(caption));
  gWindow->InitControls();
  return gWindow;
}

}  // namespace

QSize NotepadSize(int32_t screenWidth, int32_t screenHeight) {
  // Two thirds of the screen within fixed bounds: 1920 x 1080 gives 800 x 600, 1024 x 768 gives
  // 682 x 512, and 800 x 600 gives 560 x 400.
  return QSize(std::clamp(screenWidth * 2 / 3, 560, 800), std::clamp(screenHeight * 2 / 3, 400, 600));
}

// Null when no window is open, and from DoneControls on even if the closed window has yet to be
// deleted.
TfrmNotepad* NotepadWindow() { return gWindow; }

TfrmNotepad::TfrmNotepad(QWidget* parent) : TFormNormal(parent) {
  setObjectName("frmNotepad");
  setWindowFlags(Qt::Window);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  menuNotepad = new QMenuBar(this);
  menuNotepad->setObjectName("menuNotepad");
  v->setMenuBar(menuNotepad);
  memText = new QPlainTextEdit(this);
  memText->setObjectName("memText");
  v->addWidget(memText);

  auto add = [](QMenu* menu, const char* name, const char* caption, const char* keys = "") {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    // An empty key string leaves the item without a shortcut.
    if (keys[0]) a->setShortcut(QKeySequence(keys));
    return a;
  };
  QMenu* file = menuNotepad->addMenu("&File");
  mnuNew = add(file, "mnuNew", "&New");
  mnuOpen = add(file, "mnuOpen", "&Open...");
  mnuSaveAs = add(file, "mnuSaveAs", "Save &As...");
  file->addSeparator();
  mnuClose = add(file, "mnuClose", "Close This Window");
  QMenu* edit = menuNotepad->addMenu("&Edit");
  mnuCut = add(edit, "mnuCut", "Cu&t", "Ctrl+X");
  mnuCopy = add(edit, "mnuCopy", "&Copy", "Ctrl+C");
  mnuPaste = add(edit, "mnuPaste", "&Paste", "Ctrl+V");
  edit->addSeparator();
  mnuSelectAll = add(edit, "mnuSelectAll", "Select &All", "Ctrl+A");
  edit->addSeparator();
  mnuWordWrap = add(edit, "mnuWordWrap", "&Word wrap");
  mnuWordWrap->setCheckable(true);
  mnuInfo = menuNotepad->addMenu("Info");
  mnuInfo->setObjectName("mnuInfo");
  mnuStandard = add(mnuInfo, "mnuStandard", "Standard");
  mnuDelimited = add(mnuInfo, "mnuDelimited", "Delimited");
  // An action group is exclusive by default, so checking one form unchecks the other.
  auto* forms = new QActionGroup(this);
  for (QAction* a : {mnuStandard, mnuDelimited}) {
    a->setCheckable(true);
    forms->addAction(a);
  }

  connect(mnuNew, &QAction::triggered, memText, &QPlainTextEdit::clear);
  connect(mnuOpen, &QAction::triggered, this, &TfrmNotepad::OpenClick);
  connect(mnuSaveAs, &QAction::triggered, this, &TfrmNotepad::SaveAsClick);
  connect(mnuClose, &QAction::triggered, this, &QWidget::close);
  connect(mnuCut, &QAction::triggered, memText, &QPlainTextEdit::cut);
  connect(mnuCopy, &QAction::triggered, memText, &QPlainTextEdit::copy);
  connect(mnuPaste, &QAction::triggered, memText, &QPlainTextEdit::paste);
  connect(mnuSelectAll, &QAction::triggered, memText, &QPlainTextEdit::selectAll);
  connect(mnuWordWrap, &QAction::triggered, this, &TfrmNotepad::WordWrapClick);
  // triggered follows a user's choice, not setChecked, which is why InitControls has to call
  // RecalcInfoText itself.
  connect(mnuStandard, &QAction::triggered, this, &TfrmNotepad::RecalcInfoText);
  connect(mnuDelimited, &QAction::triggered, this, &TfrmNotepad::RecalcInfoText);
  Loaded();
}

void TfrmNotepad::InitControls() {
  MonScope mon("wNotepad.InitControls");
  if (gMode == 1) {
    mnuInfo->menuAction()->setVisible(true);
    // Comes before RecalcInfoText, which reads the check marks. A reused window thus starts again
    // in the standard form.
    mnuStandard->setChecked(true);
    RecalcInfoText();
  } else {
    SetText(gText);
    mnuInfo->menuAction()->setVisible(false);
  }
  EnableWordWrap();
  EnableMenus();

  QFont font("Arial", 10);
  const QPalette app = QApplication::palette();
  // The application's own colours stand unless gScheme is 1, 2 or 3; those three also switch to
  // bold. Every value is set anew, so a reused window keeps nothing of its former scheme.
  QColor ground = app.color(QPalette::Base), ink = app.color(QPalette::Text);
  switch (gScheme) {
    case 1: ground = Qt::black, ink = QColor(0, 200, 0); break;
    case 2: ground = QColor(0, 64, 128), ink = Qt::white; break;
    case 3: ground = QColor(192, 192, 192), ink = Qt::black; break;
    default: break;
  }
  font.setBold(gScheme >= 1 && gScheme <= 3);
  memText->setFont(font);
  QPalette pal = memText->palette();
  pal.setColor(QPalette::Base, ground);
  pal.setColor(QPalette::Text, ink);
  memText->setPalette(pal);

  const QScreen* screen = QApplication::primaryScreen();
  // Without a screen the assumed 800 x 600 leads to a 560 x 400 window.
  const QRect area = screen ? screen->geometry() : QRect(0, 0, 800, 600);
  resize(NotepadSize(area.width(), area.height()));

  if (!gEditable) {
    QTextCursor c = memText->textCursor();
    // characterCount includes the closing paragraph mark. For "abc" and a line end it is 5, so the
    // caret goes to 3, the end of the last written line and not the empty one below. An empty text
    // has a count of 1, and the lower bound keeps the position at 0.
    c.setPosition(std::max(0, memText->document()->characterCount() - 2));
    memText->setTextCursor(c);
    memText->ensureCursorVisible();
  }
}

void TfrmNotepad::DoneControls() {
  MonScope mon("wNotepad.DoneControls");
  if (gMode == 0) gWordWrap = wordWrap;
  // May run twice for one window, from closeEvent and again after exec. The comparison keeps a
  // window from clearing the pointer to another one.
  if (gWindow == this) gWindow = nullptr;
}

void TfrmNotepad::closeEvent(QCloseEvent* event) {
  // The window is forgotten before the base class handles the close, so a later request creates a
  // new window instead of filling this one.
  DoneControls();
  TFormNormal::closeEvent(event);
}

void TfrmNotepad::SetText(const std::string& text) { memText->setPlainText(ToMemo(text)); }

void TfrmNotepad::RecalcInfoText() {
  MonScope mon("wNotepad._RecalcInfoText");
  std::string text;
  // One check mark is enough to read, since the two forms exclude each other. The list is fetched
  // again each time, and the result replaces whatever the memo held.
  InfoListGetStr(mnuDelimited->isChecked(), text);
  SetText(text);
}

void TfrmNotepad::EnableWordWrap() {
  mnuWordWrap->setChecked(wordWrap);
  memText->setLineWrapMode(wordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  // Wrapped lines fit the width, so the horizontal bar is needed only without wrapping.
  memText->setHorizontalScrollBarPolicy(wordWrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
  memText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void TfrmNotepad::EnableMenus() {
  mnuNew->setEnabled(gEditable);
  mnuCut->setEnabled(gEditable);
  mnuPaste->setEnabled(gEditable);
  // setReadOnly resets the interaction flags itself, so the flags for a read-only text have to be
  // set after it. For an editable text it restores full editing.
  memText->setReadOnly(!gEditable);
  // a read-only text still takes the caret and keyboard selection
  if (!gEditable) memText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void TfrmNotepad::WordWrapClick() {
  // The click has already toggled the check mark; EnableWordWrap sets it to match wordWrap. That
  // does not fire triggered, so there is no loop.
  wordWrap = !wordWrap;
  EnableWordWrap();
}

void TfrmNotepad::OpenClick() {
  MonScope mon("wNotepad.mnuOpenClick");
  int32_t index = 1;
  std::string name;
  FileOpenDlg("Open Text", gFolder, kFilter, index, name);
  // An empty name means nothing was chosen, and the text stays as it is.
  if (name.empty()) return;
  std::string text;
  // FileToStr is a catching scope of its own: inside another one its error would be lost
  FileToStr(name, text);
  // A failed read returns before SetText, so the memo keeps its former content.
  if (!ErrNone()) {
    ShowErrorState();
    return;
  }
  SetText(text);
}

void TfrmNotepad::SaveAsClick() {
  MonScope mon("wNotepad.mnuSaveAsClick");
  int32_t index = 1;
  std::string name;
  FileSaveDlg("Save Text", gFolder, "untitled", kFilter, index, name);
  if (name.empty()) return;
  bool append = false;
  std::error_code ec;
  // The question comes up only for an existing file: 'C' leaves without writing, 'N' appends, and
  // any other answer overwrites. If the check itself fails, exists returns false and the save goes
  // on without asking.
  if (std::filesystem::exists(name, ec)) {
    const char answer = YesNoCancel(
        "File already exists. Do you want to overwrite it? \r\n"
        "Press YES to overwrite, NO to append or CANCEL to abort saving.",
        1);
    if (answer == 'C') return;
    append = answer == 'N';
  }
  const std::string text = FromMemo(memText->toPlainText());
  StrToFile(name, text, append);  // a catching scope of its own
  ShowErrorState();
}

void DlgNotepad(const std::string& caption, const std::string& text, bool editable, int32_t colorScheme) {
  MonScope mon("wNotepad.DlgNotepad");
  // All four variables must be set before DlgShow, because InitControls reads them there.
  gMode = 0;
  gEditable = editable;
  gScheme = colorScheme;
  gText = text;
  TfrmNotepad* form = DlgShow(caption);
  // This call returns while the window is still open, so the window has to delete itself on
  // closing.
  form->setAttribute(Qt::WA_DeleteOnClose, true);
  form->show();
  // A reused window may lie behind others, and show alone would not bring it forward.
  form->raise();
  form->activateWindow();
}

void DlgNotepadInfo(const std::string& caption, bool editable, int32_t colorScheme) {
  MonScope mon("wNotepad.DlgNotepadInfo");
  gMode = 1;
  gEditable = editable;
  gScheme = colorScheme;
  // The information window takes its text from RecalcInfoText, so a text left from an earlier
  // request is dropped.
  gText.clear();
  // The window could be destroyed while exec runs; the QPointer is then null, and neither
  // DoneControls nor delete touches it.
  QPointer<TfrmNotepad> form = DlgShow(caption);
  // freed here, not on close: exec must return first
  form->setAttribute(Qt::WA_DeleteOnClose, false);
  form->exec();
  if (form) {
    // Covers a dialog that ended without a close event; otherwise gWindow would still name this
    // window.
    form->DoneControls();
    delete form;
  }
}

}  // namespace ts
