/*
 * Turns plain UTF-8 strings and integers into Qt dialogs and back, and keeps the small state these
 * helpers share: current host, batch flag, default title, busy cursor and playing sound. The
 * message, file and colour helpers first decide whether anyone could answer, then hand a request
 * to GetUiHost(). Folder, filter index and colours go back to the caller only after a confirmed
 * dialog. SetUiHost, SetBatchMode and SetDefaultTitle affect later calls only, so they belong
 * before the first box. The globals have no locking, and Qt widgets need the GUI thread.
 */
#include "core/ui/VCLUtils.h"

#include <SDL.h>
#include <cxxabi.h>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QCursor>
#include <QFileDialog>
#include <QFontDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <memory>
#include <typeinfo>

#include "core/ErrMon.h"
#include "core/Helpers.h"
#include "core/Preferences.h"
#include "core/VCLUtilsText.h"

namespace ts {
namespace {

// The size is passed along, so text with an embedded zero byte is not cut short there.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toStdString(); }

// Red sits in the low byte: 0x336699 gives red 0x99, green 0x66 and blue 0x33. Bits above the low
// 24 are ignored and the result is opaque.
QColor ToQColor(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }
// Alpha is dropped and the top byte is zero, so a round trip through QColor keeps just the low 24
// bits of a value.
uint32_t FromQColor(const QColor& c) {
  return uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16);
}

// The modal widget goes first, so a box opened from inside a dialog is owned by that dialog and
// stacks above it. With no active window the result is null and the box has no parent.
QWidget* Owner() {
  if (QApplication::activeModalWidget()) return QApplication::activeModalWidget();
  return QApplication::activeWindow();
}

// Holds no state: each call builds its dialog on the stack and blocks in exec(), whose nested
// event loop keeps delivering timers and other events meanwhile.
class QtUiHost : public UiHost {
 public:
  int Message(MsgKind kind, const std::string& caption, const std::string& text, int buttons,
              int defaultButton) override {
    QMessageBox box(Owner());
    box.setWindowTitle(Q(caption));
    box.setText(Q(text));
    box.setIcon(kind == MsgKind::Info      ? QMessageBox::Information
                : kind == MsgKind::Warning ? QMessageBox::Warning
                : kind == MsgKind::Error   ? QMessageBox::Critical
                                           : QMessageBox::Question);
    struct B {
      int flag;
      QMessageBox::StandardButton sb;
    };
    const B all[] = {{MsgOk, QMessageBox::Ok},
                     {MsgYes, QMessageBox::Yes},
                     {MsgNo, QMessageBox::No},
                     {MsgCancel, QMessageBox::Cancel}};
    QMessageBox::StandardButtons set;
    for (const B& b : all)
      if (buttons & b.flag) set |= b.sb;
    box.setStandardButtons(set);
    // The comparison is exact, so defaultButton must be a single flag; a combination of flags
    // selects no default.
    for (const B& b : all)
      if (defaultButton == b.flag) box.setDefaultButton(b.sb);
    // exec() answers with the StandardButton value. Closing the box counts as the escape button Qt
    // picks from the set, so MsgNone is left for a result that matches none of the four.
    int r = box.exec();
    for (const B& b : all)
      if (r == b.sb) return b.flag;
    return MsgNone;
  }

  FileDlgResult FileDialog(const FileDlgRequest& rq) override {
    QFileDialog dlg(Owner(), Q(rq.title), Q(rq.folder));
    QStringList filters;
    for (const auto& f : rq.nameFilters) filters << Q(f);
    if (!filters.isEmpty()) dlg.setNameFilters(filters);
    // The index is 1-based: 2 selects filters[1]. An index out of range leaves the dialog's own
    // initial filter.
    if (rq.filterIndex >= 1 && rq.filterIndex <= filters.size()) dlg.selectNameFilter(filters[rq.filterIndex - 1]);
    dlg.setOption(QFileDialog::DontResolveSymlinks, false);
    switch (rq.kind) {
      case FileDlgKind::Open: dlg.setFileMode(QFileDialog::ExistingFile); break;
      case FileDlgKind::MultiOpen: dlg.setFileMode(QFileDialog::ExistingFiles); break;
      case FileDlgKind::Save:
        dlg.setFileMode(QFileDialog::AnyFile);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setOption(QFileDialog::DontConfirmOverwrite, true);  // callers ask themselves
        if (!rq.initialName.empty()) dlg.selectFile(Q(rq.initialName));
        break;
    }
    FileDlgResult res;
    // Starts from the requested index, so a cancelled dialog or an unrecognised filter still
    // reports a usable one.
    res.filterIndex = rq.filterIndex;
    if (dlg.exec() != QDialog::Accepted) return res;
    for (const QString& f : dlg.selectedFiles()) res.files.push_back(S(f));
    // The filter comes back as text and is looked up by equality, so of two identical filters the
    // first one's index is reported.
    int idx = filters.indexOf(dlg.selectedNameFilter());
    if (idx >= 0) res.filterIndex = idx + 1;
    res.ok = !res.files.empty();
    return res;
  }

  bool PickColor(uint32_t& colour, std::array<uint32_t, 16>& custom) override {
    // Qt keeps one set of custom colours for the whole application, so all 16 are loaded before
    // the dialog opens, replacing what an earlier dialog left there.
    for (int i = 0; i < 16; ++i) QColorDialog::setCustomColor(i, ToQColor(custom[size_t(i)]));
    QColorDialog dlg(ToQColor(colour), Owner());
    if (dlg.exec() != QDialog::Accepted) return false;
    colour = FromQColor(dlg.selectedColor());
    for (int i = 0; i < 16; ++i) custom[size_t(i)] = FromQColor(QColorDialog::customColor(i));
    return true;
  }

  // x and y are global screen coordinates. Each action carries its id as data; a dismissed menu
  // yields a null action and thus 0, which is why no item may use 0.
  int32_t Popup(int x, int y, const std::vector<PopupItem>& items) override {
    QMenu menu(Owner());
    for (const auto& it : items) {
      if (it.text == "-") {
        menu.addSeparator();
        continue;
      }
      QAction* a = menu.addAction(Q(it.text));
      a->setData(it.id);
    }
    QAction* chosen = menu.exec(QPoint(x, y));
    return chosen ? chosen->data().toInt() : 0;
  }

  bool PickFont(FontChoice& font) override {
    QFont initial(Q(font.face));
    initial.setBold(font.bold);
    initial.setItalic(font.italic);
    initial.setUnderline(font.underline);
    initial.setStrikeOut(font.strikeOut);
    // the height is the cell: the largest pixel size whose cell fits
    int size = std::max(1, font.height);
    // Steps down until ascent plus descent fits: if size 16 measures 19, then 15, 14 and so on are
    // tried until the cell is at most 16. Size 1 is accepted without measuring.
    for (; size > 1; --size) {
      initial.setPixelSize(size);
      const QFontMetrics fm(initial);
      if (fm.ascent() + fm.descent() <= font.height) break;
    }
    // Needed when the loop reaches 1 or never runs, since that size has not been applied to the
    // font yet.
    initial.setPixelSize(size);
    QFontDialog dlg(initial, Owner());
    if (dlg.exec() != QDialog::Accepted) return false;
    const QFont chosen = dlg.selectedFont();
    const QFontMetrics fm(chosen);
    font.face = S(chosen.family());
    // Measured as a cell again, so the stored height has the same meaning as the one passed in,
    // whether the dialog chose points or pixels.
    font.height = fm.ascent() + fm.descent();
    font.bold = chosen.bold();
    font.italic = chosen.italic();
    font.underline = chosen.underline();
    font.strikeOut = chosen.strikeOut();
    return true;
  }
};

// Built on first use and kept until exit, so it does not depend on the order of static
// initialisation.
QtUiHost& QtHost() {
  static QtUiHost host;
  return host;
}

// Not owned: a replacement host must stay alive until SetUiHost installs another one or null.
UiHost* gHost = nullptr;
bool gBatch = false;
std::string gDefaultTitle;
// True while this code has one override cursor on Qt's stack; CursorBusy and CursorNormal keep the
// two in step.
bool gBusy = false;
int32_t gErrorBoxes = 0;

std::string Caption() {
  if (!gDefaultTitle.empty()) return gDefaultTitle;
  return qApp ? S(QGuiApplication::applicationDisplayName()) : std::string();
}

// Boxes that nobody could answer are not shown.
bool Unattended() { return gBatch && !HasDisplay(); }

// An unattended run returns the default without reaching the host at all, even when a scripted
// host is installed.
int Ask(MsgKind kind, const std::string& text, int buttons, int def) {
  if (Unattended()) return def;
  return GetUiHost().Message(kind, Caption(), text, buttons, def);
}

// Common path of the open, multi-open and save dialogs. An empty out means cancelled or
// unattended, and folder and filterIndex are then as the caller passed them.
void DoFileDialog(FileDlgKind kind, const std::string& title, std::string& folder, const std::string& initialName,
                  const std::string& filter, int32_t& filterIndex, std::vector<std::string>& out) {
  out.clear();
  if (Unattended()) return;
  FileDlgRequest rq;
  rq.kind = kind;
  rq.title = title;
  // The checked folder goes into the request only, so falling back to the program folder does not
  // alter the caller's folder on a cancel.
  rq.folder = CheckInitialDir(folder);
  rq.nameFilters = FilterToQt(filter);
  rq.filterIndex = filterIndex;
  rq.initialName = initialName;
  FileDlgResult res = GetUiHost().FileDialog(rq);
  if (!res.ok || res.files.empty()) return;
  // Updated before the loop, because CompleteName has to work with the filter the user ended on.
  filterIndex = res.filterIndex;
  for (auto& f : res.files) {
    std::string done;
    CompleteName(f, filter, filterIndex, false, done);
    f = done;
  }
  if (kind == FileDlgKind::MultiOpen) OrderProperly(res.files);
  const std::string& first = res.files.front();
  // Keeps the trailing slash: "/data/in/a.txt" gives "/data/in/". A name without a slash leaves
  // folder unchanged.
  size_t slash = first.rfind('/');
  if (slash != std::string::npos) folder = first.substr(0, slash + 1);
  // Must stay last: first refers to an element of res.files, which is empty after the move.
  out = std::move(res.files);
}

// Both colours are read from the application palette, not from the widget, so repeated switching
// cannot lose the normal background. The widget's other palette roles are kept.
void SetBase(QWidget* w, bool enable) {
  if (!w) return;
  QPalette pal = w->palette();
  const QPalette app = QApplication::palette();
  pal.setColor(QPalette::Base, enable ? app.color(QPalette::Base) : app.color(QPalette::Button));
  w->setPalette(pal);
}

// The demangled buffer comes from malloc, hence std::free as deleter. When demangling fails the
// raw type name is used; otherwise a leading "ts::" is removed, so ts::Foo is shown as Foo.
std::string DemangledName(const std::type_info& t) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(t.name(), nullptr, nullptr, &status), std::free);
  std::string n = (status == 0 && d) ? d.get() : t.name();
  if (n.rfind("ts::", 0) == 0) n.erase(0, 4);
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------

std::vector<std::string> ScriptedUiHost::MessageTexts() const {
  std::vector<std::string> out;
  for (const Call& c : calls)
    if (c.what == "message") out.push_back(c.text);
  return out;
}

std::vector<std::string> ScriptedUiHost::MessageTexts(MsgKind kind) const {
  std::vector<std::string> out;
  for (const Call& c : calls)
    if (c.what == "message" && c.kind == kind) out.push_back(c.text);
  return out;
}

// The call is recorded before an answer is chosen. Answers are used up front to back, and they are
// not checked against the buttons offered.
int ScriptedUiHost::Message(MsgKind kind, const std::string& caption, const std::string& text, int buttons,
                            int defaultButton) {
  Call c;
  c.what = "message";
  c.kind = kind;
  c.caption = caption;
  c.text = text;
  c.buttons = buttons;
  c.defaultButton = defaultButton;
  calls.push_back(c);
  if (messageAnswers.empty()) return defaultButton;
  int a = messageAnswers.front();
  messageAnswers.pop_front();
  return a;
}

FileDlgResult ScriptedUiHost::FileDialog(const FileDlgRequest& request) {
  Call c;
  c.what = "file";
  c.file = request;
  calls.push_back(c);
  // A default FileDlgResult has ok false, which callers treat as a cancel.
  if (fileAnswers.empty()) return {};
  FileDlgResult r = fileAnswers.front();
  fileAnswers.pop_front();
  return r;
}

bool ScriptedUiHost::PickColor(uint32_t& colour, std::array<uint32_t, 16>& custom) {
  Call c;
  c.what = "color";
  calls.push_back(c);
  // Stored before the answer is looked at, so it is filled in for cancelled dialogs as well.
  customSeen = custom;
  if (colorAnswers.empty()) return false;
  auto a = colorAnswers.front();
  colorAnswers.pop_front();
  if (!a.first) return false;
  colour = a.second;
  // A confirmed answer replaces all 16 custom colours, so a script that cares about them must set
  // customAnswer beforehand.
  custom = customAnswer;
  return true;
}

// The position is neither used nor recorded, and the scripted id need not belong to one of the
// items.
int32_t ScriptedUiHost::Popup(int, int, const std::vector<PopupItem>& items) {
  Call c;
  c.what = "popup";
  c.items = items;
  calls.push_back(c);
  if (popupAnswers.empty()) return 0;
  int32_t a = popupAnswers.front();
  popupAnswers.pop_front();
  return a;
}

bool ScriptedUiHost::PickFont(FontChoice& font) {
  Call c;
  c.what = "font";
  c.font = font;
  calls.push_back(c);
  if (fontAnswers.empty()) return false;
  auto a = fontAnswers.front();
  fontAnswers.pop_front();
  if (!a.first) return false;
  font = a.second;
  return true;
}

void SetUiHost(UiHost* host) { gHost = host; }
UiHost& GetUiHost() { return gHost ? *gHost : QtHost(); }

void SetBatchMode(bool batch) { gBatch = batch; }
bool BatchMode() { return gBatch; }

// Qt's "offscreen" and "minimal" platforms draw nothing a user could see. Before the application
// object exists the platform is not known, and the answer is false.
bool HasDisplay() {
  if (!qApp) return false;
  const QString p = QGuiApplication::platformName();
  return p != "offscreen" && p != "minimal";
}

// The title is kept even without an application object, and Caption() prefers it; the Qt display
// name is set only if that object already exists.
void SetDefaultTitle(const std::string& title) {
  gDefaultTitle = title;
  if (qApp) QGuiApplication::setApplicationDisplayName(Q(title));
}

const std::string& DefaultTitle() { return gDefaultTitle; }

void ShowInfo(const std::string& text) { Ask(MsgKind::Info, text, MsgOk, MsgOk); }
void ShowWarning(const std::string& text) { Ask(MsgKind::Warning, text, MsgOk, MsgOk); }

int32_t ShowErrorCount() { return gErrorBoxes; }

// Does not go through Ask: an unattended run must still print the text, and the error is counted
// either way.
void ShowError(const std::string& text) {
  ++gErrorBoxes;
  if (gBatch && !HasDisplay()) {
    std::string line = Caption().empty() ? text : Caption() + ": " + text;
    for (char& c : line)
      if (c == '\r') c = ' ';
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    return;
  }
  GetUiHost().Message(MsgKind::Error, Caption(), text, MsgOk, MsgOk);
}

// Rethrows the current exception to learn its type; typeid on the reference gives the derived
// class, not std::exception. Outside a catch block there is nothing to rethrow, so the class stays
// "Exception" and the message empty.
std::string GetExceptionText() {
  std::string cls = "Exception", msg;
  if (auto ex = std::current_exception()) {
    try {
      std::rethrow_exception(ex);
    } catch (const std::exception& e) {
      cls = DemangledName(typeid(e));
      msg = e.what();
    } catch (...) {
      cls = "unknown";
    }
  }
  const char* module = program_invocation_short_name ? program_invocation_short_name : "tslom";
  std::string text = "Exception " + cls + " in module " + module + " at 0000000000000000.\n" + msg;
  // Ends the text with exactly one added stop when needed: "disk full" becomes "disk full.", while
  // "Disk full." is left alone.
  if (msg.empty() || msg.back() != '.') text += ".";
  // The limit counts bytes and is applied last, so a long message loses its end rather than the
  // class and module before it. ShowException's prefix is added afterwards and does not count.
  if (text.size() > 1024) text.resize(1024);
  return text;
}

void ShowException(const std::string& prefix) { ShowError(prefix + GetExceptionText()); }

// Only 1 makes Yes the default; other values choose No. An unattended run answers with that
// default.
char YesNo(const std::string& text, int32_t defaultButton) {
  int r = Ask(MsgKind::Question, text, MsgYes | MsgNo, defaultButton == 1 ? MsgYes : MsgNo);
  return r == MsgYes ? 'Y' : 'N';
}

char YesNoCancel(const std::string& text, int32_t defaultButton) {
  // 1 is Yes, 2 is No, and other values select Cancel, which an unattended run then returns as
  // 'C'.
  int def = defaultButton == 1 ? MsgYes : defaultButton == 2 ? MsgNo : MsgCancel;
  int r = Ask(MsgKind::Question, text, MsgYes | MsgNo | MsgCancel, def);
  return r == MsgYes ? 'Y' : r == MsgNo ? 'N' : 'C';
}

std::string CheckInitialDir(const std::string& folder) {
  // An empty folder counts as blank too, because the search finds nothing in it.
  bool blank = folder.find_first_not_of(" \t") == std::string::npos;
  if (!blank && DirExists(folder)) return folder;
  return GetAppDir();
}

void FileOpenDlg(const std::string& title, std::string& folder, const std::string& filter, int32_t& filterIndex,
                 std::string& fileName) {
  std::vector<std::string> files;
  DoFileDialog(FileDlgKind::Open, title, folder, "", filter, filterIndex, files);
  fileName = files.empty() ? std::string() : files.front();
}

std::vector<std::string> MultiFileOpenDlg(const std::string& title, std::string& folder, const std::string& filter,
                                          int32_t& filterIndex) {
  std::vector<std::string> files;
  DoFileDialog(FileDlgKind::MultiOpen, title, folder, "", filter, filterIndex, files);
  return files;
}

void FileSaveDlg(const std::string& title, std::string& folder, const std::string& initialName,
                 const std::string& filter, int32_t& filterIndex, std::string& fileName) {
  std::vector<std::string> files;
  DoFileDialog(FileDlgKind::Save, title, folder, initialName, filter, filterIndex, files);
  fileName = files.empty() ? std::string() : files.front();
}

uint32_t ColorPickDlg(uint32_t colour, const std::string& file, const std::string& section) {
  if (Unattended()) return colour;
  std::array<uint32_t, 16> custom;
  // Without a file, all 16 custom slots start as the current colour. The top byte is masked off
  // here, yet a cancel returns colour exactly as passed.
  custom.fill(colour & 0xFFFFFF);
  bool useFile = !file.empty();
  if (useFile) {
    PrefsPrepare(file, section);
    for (int i = 0; i < 16; ++i) {
      std::string v;
      // The current colour is also the default for a key that has no value.
      PrefsReadStr(CustomColorKey(i), v, ColorToHex6(colour & 0xFFFFFF));
      custom[size_t(i)] = Hex6ToColor(v);
    }
  }
  uint32_t chosen = colour;
  if (!GetUiHost().PickColor(chosen, custom)) return colour;
  if (useFile) {
    // Selected again because the dialog ran an event loop, in which other code can have switched
    // to a different file or section.
    PrefsPrepare(file, section);
    for (int i = 0; i < 16; ++i) PrefsWriteStr(CustomColorKey(i), ColorToHex6(custom[size_t(i)]));
  }
  return chosen;
}

// Depth is in bits per pixel: 8 counts as low, 15 and 16 do not, and a null device gives false.
bool IsLowColorDisplay(QPaintDevice* device) { return device && device->depth() < 15; }

// Event handlers run before this returns, so callers must expect re-entry and widgets that have
// changed or gone.
void ProcessMessages() {
  if (qApp) QCoreApplication::processEvents();
}

void CursorBusy() {
  // Qt stacks override cursors. The flag lets repeated calls push only one, so a single
  // CursorNormal restores the pointer and the pairs do not nest.
  if (!qApp || gBusy) return;
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  gBusy = true;
}

void CursorNormal() {
  if (!qApp || !gBusy) return;
  QApplication::restoreOverrideCursor();
  gBusy = false;
}

void SetHint(QWidget* control, const std::string& text) {
  if (control) control->setToolTip(Q(text));
}

namespace {

// The one sound playing: its device is closed by a timer once it is done,
// or when the next sound starts.
SDL_AudioDeviceID gWaveDevice = 0;
// Raised for each sound that starts, so a timer can tell whether its own sound is still the
// current one.
int gWaveSerial = 0;

// Closing the device drops audio still queued. SDL counts subsystem starts, so the quit here
// balances the one successful start made by PlayWave for this device.
void StopWave() {
  if (gWaveDevice) {
    SDL_CloseAudioDevice(gWaveDevice);
    gWaveDevice = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

}  // namespace

bool PlayWave(const std::string& fileName) {
  if (fileName.empty()) return false;
  // An empty name has returned already and leaves the running sound alone; from here on the old
  // sound ends, even if the new file cannot be loaded.
  StopWave();
  // the program handles its own signals; SDL would turn them into events nobody reads
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // From here each failing exit has to quit the subsystem again, or SDL's count would stay too
  // high.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec spec{};
  Uint8* buf = nullptr;
  Uint32 len = 0;
  if (!SDL_LoadWAV(fileName.c_str(), &spec, &buf, &len)) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  // Opens the default output. No obtained format is requested, so SDL converts as needed, and the
  // null callback in spec selects the queue mode SDL_QueueAudio requires.
  SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &spec, nullptr, 0);
  bool ok = dev != 0 && SDL_QueueAudio(dev, buf, len) == 0;
  // SDL_QueueAudio has copied the samples, so the buffer can go at once, whether or not queueing
  // worked.
  SDL_FreeWAV(buf);
  if (!ok) {
    if (dev) SDL_CloseAudioDevice(dev);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  // SDL opens devices paused; this starts the sound.
  SDL_PauseAudioDevice(dev, 0);
  gWaveDevice = dev;
  int serial = ++gWaveSerial;
  // bytes per second of the sound, for the time it takes
  int frame = SDL_AUDIO_BITSIZE(spec.format) / 8 * (spec.channels ? spec.channels : 1);
  // 16-bit stereo at 44100 Hz has 4 bytes a frame, so 352800 bytes last 2 seconds and the timer is
  // set to 2300 ms. A zero rate or frame size gives 0 instead of a division by zero.
  double seconds = spec.freq > 0 && frame > 0 ? double(len) / (double(spec.freq) * frame) : 0;
  // The cap is applied before the conversion, keeping the result well inside int (at most 600300
  // ms). The extra 300 ms leaves room for the device to finish.
  int ms = int(std::min(seconds, 600.0) * 1000) + 300;
  if (qApp)
    QTimer::singleShot(ms, qApp, [serial] {
      // If a newer sound has started, its number differs and this late timer must not close the
      // newer device.
      if (serial == gWaveSerial) StopWave();
    });
  return true;
}

void ClearDC(QPainter& painter, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) {
  painter.fillRect(x, y, width, height, ToQColor(colour));
}

void TEdit_SetInt(QLineEdit* edit, int32_t value) {
  if (edit) edit->setText(QString::number(value));
}

// The whole text must be one number: " +7 " gives 7, while "12px" or an empty field gives def.
// Only spaces are trimmed.
int32_t TEdit_GetInt(QLineEdit* edit, int32_t def) {
  if (!edit) return def;
  std::string t = S(edit->text());
  size_t b = t.find_first_not_of(' '), e = t.find_last_not_of(' ');
  if (b == std::string::npos) return def;
  t = t.substr(b, e - b + 1);
  const char* p = t.data();
  // std::from_chars accepts a minus sign but no plus, so the plus is skipped by hand.
  if (*p == '+') ++p;
  int32_t v = 0;
  auto [end, ec] = std::from_chars(p, t.data() + t.size(), v);
  // A value beyond 32 bits, such as 3000000000, sets ec and therefore gives def.
  return (ec == std::errc() && end == t.data() + t.size()) ? v : def;
}

void TEdit_SetFloat(QLineEdit* edit, double value) {
  if (edit) edit->setText(Q(TrimFloatToStr(0, 50, value)));
}

double TEdit_GetFloat(QLineEdit* edit, double def) { return edit ? StrToFloatDef(S(edit->text()), def) : def; }

void TEdit_SetTime(QLineEdit* edit, int32_t flags, double seconds) {
  if (edit) edit->setText(Q(SecToStr(flags, seconds)));
}

double TEdit_GetTime(QLineEdit* edit, double def) { return edit ? StrToSec(S(edit->text()), def) : def; }

namespace {

// An edit, memo or combo box greys its text area as well as itself.
void EnableWithBase(QWidget* w, bool enable) {
  if (!w) return;
  w->setEnabled(enable);
  SetBase(w, enable);
}

}  // namespace

void TEdit_Enable(QLineEdit* edit, bool enable) { EnableWithBase(edit, enable); }

void TMemo_Enable(QWidget* memo, bool enable) { EnableWithBase(memo, enable); }

void TComboBox_Enable(QComboBox* combo, bool enable) { EnableWithBase(combo, enable); }

// Widgets with a text area also get their background switched; others just the enabled flag.
// qobject_cast matches derived classes too.
void _TControl_Enable(QWidget* control, bool enable) {
  if (!control) return;
  if (auto* e = qobject_cast<QLineEdit*>(control)) return TEdit_Enable(e, enable);
  if (auto* c = qobject_cast<QComboBox*>(control)) return TComboBox_Enable(c, enable);
  if (qobject_cast<QPlainTextEdit*>(control) || qobject_cast<QTextEdit*>(control)) return TMemo_Enable(control, enable);
  control->setEnabled(enable);
}

void TWinControl_Enable(QWidget* control, bool enable) {
  if (!control) return;
  // an edit's inner widgets belong to it
  if (qobject_cast<QLineEdit*>(control) || qobject_cast<QComboBox*>(control) ||
      qobject_cast<QPlainTextEdit*>(control) || qobject_cast<QTextEdit*>(control))
    return _TControl_Enable(control, enable);
  // Direct children only, since the recursion below reaches the deeper levels.
  const auto children = control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  // Qt disables every child of a disabled widget, labels too; a container
  // is therefore left enabled and its controls are switched one by one
  if (children.isEmpty() || qobject_cast<QAbstractButton*>(control)) _TControl_Enable(control, enable);
  for (QWidget* child : children) {
    // A child that is a window, such as a dialog owned by this control, is not part of its surface
    // and keeps its state.
    if (qobject_cast<QLabel*>(child) || child->isWindow()) continue;
    TWinControl_Enable(child, enable);
  }
}

}  // namespace ts
