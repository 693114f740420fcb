/*
 * Builds the main window and links it to the controller. Two tables drive construction: their rows
 * become menu actions and tool buttons stored by name in items and buttons, and later steps look
 * them up there to connect and enable them. User commands that need the action guard go through
 * Command, and the controller answers through the QMainView overrides, which write to the
 * controls. List rows are not stored as text but read from gProject and gOpticList when a list
 * paints. The first show starts the program, and an accepted close shuts it down.
 */
#include "app/ui/wMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <array>
#include <filesystem>

#include "app/CommonProcs.h"
#include "app/Help.h"
#include "app/MainUnitEdit.h"
#include "app/MainUnitPreview.h"
#include "app/MainUnitSession.h"
#include "app/Progress.h"
#include "app/ui/wAbout.h"
#include "app/ui/wOptions.h"
#include "app/ui/wOutput.h"
#include "app/ui/wSessionOpt.h"
#include "core/Trace.h"
#include "core/ui/Slider.h"
#include "core/ui/VCLUtils.h"
#include "effects/ui/CtlListBox.h"
#include "effects/ui/EffectDialogs.h"
#include "effects/ui/ctlPreview.h"

namespace ts {

// Set at the start of the constructor and cleared by the destructor, so it is null while no main
// window exists.
TfrmTessaloom* frmTessaloom = nullptr;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// One line of the main menu. A name of "-" makes a separator, an empty shortcut sets none, and a
// caption holding " > " puts the item into a submenu named by the part before it.
struct MenuRow {
  const char* menu;  // submenu caption; "" continues the previous one
  const char* name;
  const char* caption;
  const char* shortcut;
};

// Commands whose windows and routines are not built yet stay disabled (none now).
constexpr std::array<const char*, 0> kUnbuilt{};

// With an empty table this returns false for any name. A name entered there is created disabled by
// BuildMenus or BuildControls, and the enable helper in UpdateMenus then leaves it alone.
bool Unbuilt(const QString& name) {
  for (const char* n : kUnbuilt)
    if (name == n) return true;
  return false;
}

// Row order is menu order. The names are lookup keys for the connections and the enabling code, so
// renaming one here means renaming it there too; a lookup of an unknown name gives null, and
// connect or setChecked would then work on a null action.
const MenuRow kMenus[] = {
    {"&File", "mnuFileAdd", "Open...", "Ctrl+O"},
    {"", "mnuFileInsert", "Insert...", ""},
    {"", "mnuSilenceInsAbove", "Audio Silence > Insert Before...", ""},
    {"", "mnuSilenceInsBelow", "Audio Silence > Insert After...", ""},
    {"", "-", "", ""},
    {"", "mnuDefineOutput", "Define Output...", ""},
    {"", "mnuStart", "Start Processing", "F9"},
    {"", "-", "", ""},
    {"", "mnuSaveInputPreview", "Save Input Preview Picture...", "F2"},
    {"", "mnuSaveOutputPreview", "Save Output Preview Picture...", "Alt+F2"},
    {"", "-", "", ""},
    {"", "mnuListImport", "Import List...", ""},
    {"", "mnuListExport", "Export List...", ""},
    {"", "-", "", ""},
    {"", "mnuExit", "Exit", ""},
    {"&Edit", "mnuSelectAll", "Select All", "Ctrl+A"},
    {"", "mnuCut", "Cut", "Ctrl+X"},
    {"", "mnuCopy", "Copy", "Ctrl+C"},
    {"", "mnuPaste", "Paste Before", "Ctrl+V"},
    {"", "mnuPasteBelow", "Paste After", "Shift+Ctrl+V"},
    {"", "mnuDupAbove", "Multiple Paste Before", "Ctrl+D"},
    {"", "mnuDupBelow", "Multiple Paste After", "Shift+Ctrl+D"},
    {"", "mnuDelete", "Remove from List", "Del"},
    {"", "-", "", ""},
    {"", "mnuFileRange", "In/Out Points...", "F6"},
    {"", "mnuFileFPS", "Frame Rate...", ""},
    {"", "mnuFileInfo", "Information", "F5"},
    {"", "mnuPlayInput", "Play", ""},
    {"", "-", "", ""},
    {"", "mnuVideoTime", "Video Unit > Time (hh:mm:ss.msec)", ""},
    {"", "mnuVideoQuant", "Video Unit > Frame", ""},
    {"", "mnuAudioTime", "Audio Unit > Time (hh:mm:ss:msec)", ""},
    {"", "mnuAudioQuant", "Audio Unit > Sample", ""},
    {"&Session", "mnuSessionOpen", "Open...", ""},
    {"", "OpenSelective1", "Merge...", ""},
    {"", "mnuSessionSave", "Save...", ""},
    {"", "-", "", ""},
    {"", "mnuSessionDefault", "New (default template)", "Ctrl+N"},
    {"", "mnuSessionBlank", "New (blank)", "Shift+Ctrl+N"},
    {"&Video Effect", "mnuFuncAdd", "Add...", ""},
    {"", "mnuFuncInsert", "Insert...", ""},
    {"", "mnuFuncSettings", "Settings...", ""},
    {"", "mnuFuncRange", "In/Out Points...", ""},
    {"", "mnuFuncDelete", "Delete", ""},
    {"", "mnuFuncClear", "Clear List", ""},
    {"&Preview", "mnuRenderPV", "Create Preview", ""},
    {"", "mnuPlayPV", "Play Preview", ""},
    {"", "PreviewSettings1", "Choose Preview Quality...", ""},
    {"", "-", "", ""},
    {"", "mnuPlayOutVideo", "Play Saved Video File", ""},
    {"", "mnuPlayOutAudio", "Play Saved Audio File", ""},
    {"&Tools", "mnuGoto", "Go To...", "Ctrl+G"},
    {"", "-", "", ""},
    {"", "mnuMatrix", "Create Matrix", ""},
    {"", "mnuAverageFrames", "Temporal Average", ""},
    {"", "mnuCountColors", "Count Colors", ""},
    {"", "-", "", ""},
    {"", "mnuRunDrenmot", "Run Drenmot", ""},
    {"", "mnuOptions", "Options...", ""},
    {"", "mnuCreateLog", "Execution Log > Start Logging", ""},
    {"", "mnuViewLog", "Execution Log > View Log", ""},
    {"", "mnuDeleteLog", "Execution Log > Delete Log", ""},
    {"&Help", "mnuHelpContents", "Contents", "F1"},
    {"", "mnuHelpFAQ", "Frequently Asked Questions", ""},
    {"", "-", "", ""},
    {"", "actHelpAbout", "About...", ""},
};

// Position and edge length in pixels inside client; the buttons are square, so one size serves for
// width and height.
struct ButtonRow {
  const char* name;
  int left, top, size;
};
// The names become the keys of the buttons map. A button shares its command with a menu item by
// being listed beside it in a bind call, not by any link in this table.
const ButtonRow kButtons[] = {
    {"btnToStart", 2, 227, 24},        {"btnFramePrev", 26, 227, 24},     {"btnFrameNext", 50, 227, 24},
    {"btnToEnd", 74, 227, 24},         {"btnFileAdd", 4, 282, 32},        {"btnFileInsert", 36, 282, 32},
    {"btnFileRange", 68, 282, 32},     {"btnFileInfo", 100, 282, 32},     {"btnFileDelete", 143, 282, 32},
    {"btnDefineOutput", 266, 282, 32}, {"btnStart", 298, 282, 32},        {"btnFuncAdd", 534, 282, 32},
    {"btnFuncInsert", 566, 282, 32},   {"btnFuncSettings", 598, 282, 32}, {"btnFuncRange", 630, 282, 32},
    {"btnFuncDelete", 673, 282, 32},
};

}  // namespace

namespace {
// The text of one row of a list, asked for by the list when it paints.
std::string ItemText(int32_t list, int32_t index) {
  // A negative index is refused before the casts to size_t, which would turn it into a huge
  // number. An index past the end gives empty text as well, so a paint request for a row without
  // data reads nothing.
  if (index < 0) return {};
  if (list == kListOptic) {
    if (size_t(index) >= gOpticList.size()) return {};
    const QFunData& f = gOpticList[size_t(index)];
    // An effect without a parameter block shows its bare name; otherwise the parameters'
    // description follows it directly.
    return f.name + (f.funParamsP ? f.funParamsP->description : std::string());
  }
  const QMMBlockList& l = list == kListVideo ? gProject.video : gProject.audio;
  if (size_t(index) >= l.blocks.size()) return {};
  const auto& b = l.blocks[size_t(index)];
  // A silence block has no file behind its index, so it must be answered before the file lookups
  // below.
  if (b->fileIndex == kMMSilence) return "Silence " + SecToStr(STS_MINUTES | STS_SECONDS | STS_MS, b->silenceLen);
  std::string text = MMFile_GetShortNameByIndex(gProject, b->fileIndex);
  const QMMFileInfo* f = MMFile_GetPtrByIndex(gProject, b->fileIndex);
  // Both ends of the range belong to the block, hence the + 1: inQuant 10 and outQuant 14 give 5
  // images.
  if (list == kListVideo && f && f->info.kind == ukSequence)
    text += "  (sequence of " + std::to_string(b->outQuant - b->inQuant + 1) + " images)";
  return text;
}
}  // namespace

TfrmTessaloom::TfrmTessaloom(QWidget* parent) : TFormNormal(parent) {
  frmTessaloom = this;
  setObjectName("frmTessaloom");
  setWindowFlags(Qt::Window);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  menuMain = new QMenuBar(this);
  menuMain->setObjectName("menuMain");
  v->setMenuBar(menuMain);
  client = new QWidget(this);
  client->setObjectName("client");
  client->setFixedSize(792, 504);
  v->addWidget(client);
  // The order matters: BuildEditCommands and the later steps find actions, buttons and lists made
  // by BuildMenus and BuildControls.
  BuildMenus();
  BuildControls();
  BuildEditCommands();
  EffectDialogs_Install();
  BuildPreviewCommands();
  // Filtering at the application lets the window see Esc whichever of its controls has the focus.
  QApplication::instance()->installEventFilter(this);
  FormSetTrackSize(this, 600, 350, 0, 0);
  Loaded();
  // The window offers itself to the controller only here, when the controls the QMainView methods
  // write to have been created. The position bar is the exception: it comes later, in
  // InitControls, so the methods using it test for null.
  SetMainView(this);
  SetSessionContentsDialog(DlgSessionContents);
  // The hooks are an error box, a yes/no question with its default answer, and a refresh of menus
  // and output preview. The last one captures this, so the destructor replaces the set with an
  // empty one.
  SetAppUi({[](const std::string& text) { ShowError(text); },
            [](const std::string& text, int32_t def) { return YesNo(text, def); },
            [this] {
              UpdateMenus();
              OutputPreviewUpdate();
            }});
}

// Takes back what the constructor registered outside the window. The child widgets are still alive
// here, since QWidget deletes them after this body, so the clean-up calls may touch them.
TfrmTessaloom::~TfrmTessaloom() {
  if (QApplication::instance()) QApplication::instance()->removeEventFilter(this);
  EditCommandsDone();
  // a window that goes without shut-down (tests) still lets go of its pictures
  DonePreviews();
  OutputPreviewDone();
  SetMainView(nullptr);
  SetSessionContentsDialog({});
  SetAppUi({});
  // The test keeps a pointer that a later window has already set to itself.
  if (frmTessaloom == this) frmTessaloom = nullptr;
}

void TfrmTessaloom::BuildMenus() {
  QMenu* current = nullptr;
  // Submenus by caption, for one top-level menu at a time. Clearing the map at each new menu lets
  // two menus have submenus of the same caption.
  QMap<QString, QMenu*> subs;
  for (const MenuRow& row : kMenus) {
    if (row.menu[0]) {
      current = menuMain->addMenu(row.menu);
      subs.clear();
    }
    if (QString(row.name) == "-") {
      current->addSeparator();
      continue;
    }
    QString caption = row.caption;
    QMenu* target = current;
    // "Audio Silence > Insert Before..." has its arrow at 13: the left 13 characters name the
    // submenu, and mid(16) leaves "Insert Before..." as the item's caption.
    const int arrow = caption.indexOf(" > ");
    if (arrow > 0) {
      const QString sub = caption.left(arrow);
      // The first row with a caption creates the submenu and later ones join it, so the three
      // "Execution Log" rows share one.
      if (!subs.contains(sub)) subs[sub] = current->addMenu(sub);
      target = subs[sub];
      caption = caption.mid(arrow + 3);
    }
    QAction* a = target->addAction(caption);
    a->setObjectName(row.name);
    if (row.shortcut[0]) a->setShortcut(QKeySequence(row.shortcut));
    a->setShortcutContext(Qt::WindowShortcut);
    items[row.name] = a;
    if (Unbuilt(row.name)) a->setEnabled(false);
  }
  // Qt flips a checkable action by itself on a click; UpdateMenus and LogChecked set the marks
  // back to the real state.
  for (const char* n : {"mnuVideoTime", "mnuVideoQuant", "mnuAudioTime", "mnuAudioQuant", "mnuCreateLog"})
    items[n]->setCheckable(true);
  connect(Item("mnuStart"), &QAction::triggered, this, [this] { Command(ProcessingStart, true); });
  connect(Item("mnuDefineOutput"), &QAction::triggered, this, [this] { Command(OutputSettings, true); });
  // Exit stays outside Command: closeEvent ignores a close while a command is running, so a close
  // from inside one would be refused.
  connect(Item("mnuExit"), &QAction::triggered, this, [this] { close(); });
  connect(Item("mnuSessionDefault"), &QAction::triggered, this, [this] { Command(SessionDefault, false); });
  connect(Item("mnuSessionBlank"), &QAction::triggered, this, [this] { Command(SessionBlank, false); });
  connect(Item("mnuSessionOpen"), &QAction::triggered, this, [this] { Command([] { GUISessionOpen(true); }, false); });
  connect(Item("OpenSelective1"), &QAction::triggered, this, [this] { Command([] { GUISessionOpen(false); }, false); });
  connect(Item("mnuSessionSave"), &QAction::triggered, this, [this] { Command(SessionSave, false); });
  connect(Item("mnuListImport"), &QAction::triggered, this, [this] { Command(GUIListImport, false); });
  connect(Item("mnuListExport"), &QAction::triggered, this, [this] { Command(GUIListExport, false); });
  connect(Item("mnuCreateLog"), &QAction::triggered, this, [] { StartLogging(); });
  connect(Item("mnuHelpContents"), &QAction::triggered, this, [this] { Command([] { HelpShow("index"); }, false); });
  connect(Item("mnuHelpFAQ"), &QAction::triggered, this, [this] { Command([] { HelpShow("faq_tips"); }, false); });
  connect(Item("actHelpAbout"), &QAction::triggered, this, [] { DlgAbout(); });
  // the Options dialog on a page; what it changed takes effect at once and is stored
  auto options = [this](int32_t page) {
    Command(
        [this, page] {
          // Cancel ends here, with nothing applied or written. After OK the previews and menus are
          // brought up to date before the preferences are stored, and a pending error is shown
          // last.
          if (!DlgOptions(page)) return;
          ApplyPreviewOptions();
          UpdateMenus();
          WritePrefs();
          ShowPendingError();
        },
        false);
  };
  connect(Item("mnuOptions"), &QAction::triggered, this, [options] { options(1); });
  connect(Item("PreviewSettings1"), &QAction::triggered, this, [options] { options(3); });
  // The values are those UpdateMenus compares for the check marks: 1 for time, 0 for frames or
  // samples.
  auto unit = [this](const char* name, bool video, int32_t value) {
    connect(Item(name), &QAction::triggered, this,
            [video, value] { video ? SetVideoUnit(value) : SetAudioUnit(value); });
  };
  unit("mnuVideoTime", true, 1);
  unit("mnuVideoQuant", true, 0);
  unit("mnuAudioTime", false, 1);
  unit("mnuAudioQuant", false, 0);
}

void TfrmTessaloom::BuildControls() {
  // A QFrame paints no background of its own by default, so the black Window colour needs
  // autoFillBackground to show.
  auto panel = [this](const char* name, int x, int y, int w, int h) {
    auto* f = new QFrame(client);
    f->setObjectName(name);
    f->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    f->setAutoFillBackground(true);
    QPalette p = f->palette();
    p.setColor(QPalette::Window, Qt::black);
    f->setPalette(p);
    f->setGeometry(x, y, w, h);
    return f;
  };
  panInput = panel("panInput", 1, 5, 292, 220);
  panOutput = panel("panOutput", 294, 5, 290, 220);
  lstOutInfo = new QPlainTextEdit(client);
  lstOutInfo->setObjectName("lstOutInfo");
  lstOutInfo->setReadOnly(true);
  lstOutInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
  lstOutInfo->setGeometry(585, 5, 207, 220);
  statusBar = new QWidget(client);
  statusBar->setObjectName("statusBar");
  statusBar->setGeometry(101, 227, 690, 23);
  statusPanel1 = new QLabel(statusBar);
  statusPanel1->setObjectName("statusPanel1");
  statusPanel1->setGeometry(0, 0, 268, 23);
  statusPanel2 = new QLabel(statusBar);
  statusPanel2->setObjectName("statusPanel2");
  statusPanel2->setGeometry(270, 0, 420, 23);
  for (const ButtonRow& b : kButtons) {
    auto* t = new QToolButton(client);
    t->setObjectName(b.name);
    t->setAutoRaise(true);
    t->setGeometry(b.left, b.top, b.size, b.size);
    buttons[b.name] = t;
    if (Unbuilt(b.name)) t->setEnabled(false);
  }
  connect(Button("btnStart"), &QToolButton::clicked, this, [this] { Command(ProcessingStart, true); });
  connect(Button("btnDefineOutput"), &QToolButton::clicked, this, [this] { Command(OutputSettings, true); });
  // Makes one list at the common top and height. The event filter lets the window notice when the
  // list gets the focus and so becomes the active one.
  auto list = [this](const char* name, int x, int w) {
    auto* l = new QListBox2(client);
    l->setObjectName(name);
    l->setGeometry(x, 315, w, 189);
    l->installEventFilter(this);
    return l;
  };
  lstVideo = list("lstVideo", 1, 262);
  lstAudio = list("lstAudio", 266, 262);
  lstOptic = list("lstOptic", 531, 260);
  // The loop index doubles as the list id, for ListOf, ItemText and gActiveList alike.
  for (int32_t i = 0; i < 3; ++i) {
    // Called for a row while painting, so changed data needs a repaint but no copying of text. The
    // colours have blue in the high byte: 0x800000 is navy here, while in Qt's own 0xRRGGBB order
    // it would be dark red.
    ListOf(i)->nameProviderCBF = [i](QLB2_ItemData& item) {
      item.text = ItemText(i, item.index);
      // the selection is navy in the active list, gray in the others
      if (item.state == 1 || item.state == 2) {
        item.backColor = gActiveList == i ? 0x800000u : 0x808080u;
        item.textColor = 0xFFFFFFu;
      }
    };
    ListOf(i)->UpdateLayout();
  }
  SetButtonHints();
}

// The names must match kButtons, since Button gives null for an unknown one.
void TfrmTessaloom::SetButtonHints() {
  const std::pair<const char*, const char*> hints[] = {
      {"btnFileAdd", "Open file(s)"},
      {"btnFileInsert", "Insert files above the current position"},
      {"btnFileRange", "Select only a part of video/audio track"},
      {"btnFileInfo", "File information"},
      {"btnFileDelete", "Remove from the list"},
      {"btnFuncDelete", "Remove from the list"},
      {"btnDefineOutput", "Choose output file and settings"},
      {"btnStart", "Start processing"},
      {"btnFrameNext", "Next frame"},
      {"btnFramePrev", "Previous frame"},
      {"btnToStart", "Show first frame"},
      {"btnToEnd", "Show last frame"},
      {"btnFuncAdd", "Add video effect to the end list"},
      {"btnFuncInsert", "Insert video effect above the current position"},
      {"btnFuncSettings", "Video effect settings"},
  };
  for (const auto& [name, hint] : hints) SetHint(Button(name), hint);
}

// Runs a command under the action guard. With pumps set, waiting messages are handled first, and
// as the guard is already held then, a command they trigger is dropped rather than nested. The End
// object releases the guard on return and also when body throws.
void TfrmTessaloom::Command(const std::function<void()>& body, bool pumps) {
  if (!BeginAction()) return;
  struct End {
    ~End() { EndAction(); }
  } end;
  if (pumps) ProcessMessages();
  body();
}

// --- window events ---

bool TfrmTessaloom::event(QEvent* e) {
  if (e->type() == kCmdLineEvent) {
    ProcessCommandLine();
    return true;
  }
  return TFormNormal::event(e);
}

// Start-up belongs to the first show; showing the window again after hiding skips it. The command
// line is posted, not called, so it runs from the event loop after this handler has returned.
void TfrmTessaloom::showEvent(QShowEvent* e) {
  TFormNormal::showEvent(e);
  if (shown_) return;
  shown_ = true;
  ProgramInit();
  QCoreApplication::postEvent(this, new QEvent(kCmdLineEvent));
}

// A refused close leaves the window open and everything allocated. An accepted one shuts down
// first and then ends the event loop with status 0, unless Quit has already stored its own status
// and asked for the exit.
void TfrmTessaloom::closeEvent(QCloseEvent* e) {
  // a command or run still reads what shut-down frees
  if (!ActionGuardFree() || !ProcessingGuardFree()) {
    e->ignore();
    return;
  }
  ProgramDone();
  e->accept();
  // with no loop running, exit would only stop every later one at its start
  if (quitStatus_ < 0 && QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
}

void TfrmTessaloom::resizeEvent(QResizeEvent* e) {
  TFormNormal::resizeEvent(e);
  // Resize events can arrive before start-up has finished, when the layout is not yet set up.
  if (!gMainReady) return;
  // The client area never goes below 600 by 330. A window 500 wide and 300 high with a 20-pixel
  // menu would give 500 by 280, which is raised to those limits.
  client->setFixedSize(std::max(width(), 600), std::max(height() - menuMain->height(), 330));
  Gummy_Resize(layout_);
  // Comes after the layout has moved the lists, so that they compute their rows from the new size.
  for (int32_t i = 0; i < 3; ++i) ListOf(i)->UpdateLayout();
}

// Only watches: the event is passed on to the base class, so Esc and focus changes keep their
// usual effect. The abort request does not go through Command, so it also gets through while a
// command is pumping messages.
bool TfrmTessaloom::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    // Esc anywhere in the main window stops file opening
    if (k->key() == Qt::Key_Escape && QApplication::activeWindow() == this) RequestAbort();
  }
  if (e->type() == QEvent::FocusIn) {
    for (int32_t i = 0; i < 3; ++i)
      if (watched == ListOf(i)) ActiveList_OnChange(i);
  }
  return TFormNormal::eventFilter(watched, e);
}

// --- QMainView ---

void TfrmTessaloom::InitControls() {
  // The plain slider serves as the pattern for the real bar, supplying its range and geometry.
  // Cloning may yield null, hence the tests here and in the TrackBar methods. Binding has to wait
  // until gTrackBar is set.
  auto* bar = new ::QSlider(Qt::Horizontal, client);
  bar->setObjectName("TrackBar1");
  bar->setGeometry(1, 254, 790, 27);
  bar->setRange(0, 100);
  gTrackBar = CloneTrackBar2(bar, true);
  if (gTrackBar) gTrackBar->setObjectName("TrackBar1");
  BindTrackBar();
  if (gTrackBar) gTrackBar->show();
  MainLayoutInit();
  InitPreviews();
}

// The destructor calls DonePreviews again, so that method must bear a second call.
void TfrmTessaloom::DoneControls() {
  DonePreviews();
  Gummy_Done(layout_);
}

// Panel 0 is the left one, and any other number means the right one. repaint() draws at once,
// where update() would wait for an event loop that a long operation may not reach soon.
void TfrmTessaloom::SetStatus(int32_t panel, const std::string& text) {
  (panel == 0 ? statusPanel1 : statusPanel2)->setText(Q(text));
  statusBar->repaint();
}

void TfrmTessaloom::SetCaption(const std::string& caption) { setWindowTitle(Q(caption)); }

void TfrmTessaloom::SetAppTitle(const std::string& title) { QGuiApplication::setApplicationDisplayName(Q(title)); }

// Any id other than video or audio selects the effects list.
QListBox2* TfrmTessaloom::ListOf(int32_t list) const {
  return list == kListVideo ? lstVideo : list == kListAudio ? lstAudio : lstOptic;
}

void TfrmTessaloom::ListInsertItems(int32_t list, int32_t index, int32_t count) {
  ListOf(list)->InsertItems(index, count);
}
void TfrmTessaloom::ListDeleteItems(int32_t list, int32_t index, int32_t count) {
  ListOf(list)->DeleteItems(index, count);
}
void TfrmTessaloom::ListClear(int32_t list) { ListOf(list)->Clear(); }
// An index outside the list is ignored and the current row stays, so -1 does not clear it.
void TfrmTessaloom::ListSetCurrent(int32_t list, int32_t index) {
  QListBox2* w = ListOf(list);
  if (index >= 0 && index < w->itemCount) w->SetItemIndex(index);
}
int32_t TfrmTessaloom::ListCurrent(int32_t list) { return ListOf(list)->itemIndex; }
void TfrmTessaloom::ListsRepaint() {
  for (int32_t i = 0; i < 3; ++i) ListOf(i)->update();
}
void TfrmTessaloom::ListFocus(int32_t list) {
  if (isVisible()) ListOf(list)->setFocus();
}

// Signals are blocked so that a position set by the program does not come back as a move by the
// user. The range goes first because setValue clamps to it: with an old maximum of 100, a value of
// 250 would be cut to 100. A negative max becomes 0.
void TfrmTessaloom::TrackBarSet(int32_t max, int32_t position, bool enabled) {
  if (!gTrackBar) return;
  const QSignalBlocker block(gTrackBar);
  gTrackBar->setRange(0, std::max(max, 0));
  gTrackBar->setValue(position);
  gTrackBar->setEnabled(enabled);
}

// A disabled bar keeps its value; only TrackBarSet changes it in that state.
void TfrmTessaloom::TrackBarPosition(int32_t position) {
  if (!gTrackBar || !gTrackBar->isEnabled()) return;
  const QSignalBlocker block(gTrackBar);
  gTrackBar->setValue(position);
}

void TfrmTessaloom::SetOutInfo(const std::vector<std::string>& lines) {
  QString text;
  // The line break goes before every line but the first, so the text has no empty last line.
  for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + Q(lines[i]);
  lstOutInfo->setPlainText(text);
  // Puts the view back at the top, whatever the length of the new text.
  lstOutInfo->moveCursor(QTextCursor::Start);
}

// Derives the enabled and checked states afresh from the project, the units and the active list,
// so it can be called after any change without knowing what changed.
void TfrmTessaloom::UpdateMenus() {
  const bool b = !gProject.video.blocks.empty() || !gProject.audio.blocks.empty();
  // With a single frame there is nowhere to step to, so navigation needs at least two.
  const bool n = gProject.video.totalQuants > 1;
  // A name may belong to a menu item or a button; the one that does not exist is null and skipped.
  auto enable = [this](const char* name, bool on) {
    if (Unbuilt(name)) return;
    if (QAction* a = Item(name)) a->setEnabled(on);
    if (QToolButton* t = Button(name)) t->setEnabled(on);
  };
  enable("mnuStart", b);
  enable("mnuListExport", b);
  enable("btnStart", b);
  enable("mnuDefineOutput", b);
  enable("btnDefineOutput", b);
  for (const char* nav : {"btnFrameNext", "btnFramePrev", "btnToStart", "btnToEnd"}) enable(nav, n);
  Item("mnuVideoQuant")->setChecked(VideoUnit == 0);
  Item("mnuVideoTime")->setChecked(VideoUnit == 1);
  Item("mnuAudioQuant")->setChecked(AudioUnit == 0);
  Item("mnuAudioTime")->setChecked(AudioUnit == 1);
  UpdateEditMenus();
  UpdatePreviewMenus();
}

void TfrmTessaloom::LogChecked(bool on) { Item("mnuCreateLog")->setChecked(on); }

// Closing waits for the event loop, so a command that asks for it can first return and release the
// guard that closeEvent tests.
void TfrmTessaloom::Close() {
  QTimer::singleShot(0, this, [this] { close(); });
}

// The status is stored before the exit, so a close that follows does not replace it with 0.
void TfrmTessaloom::Quit(int status) {
  quitStatus_ = status;
  QCoreApplication::exit(status);
}

}  // namespace ts
