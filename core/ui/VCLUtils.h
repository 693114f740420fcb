// Message boxes, file and colour dialogs, cursor, message pump and edit
// field helpers. Every interactive call goes through one UiHost, so tests
// (and batch runs without a display) replace the real boxes.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class QWidget;
class QLineEdit;
class QPlainTextEdit;
class QTextEdit;
class QComboBox;
class QPainter;
class QPaintDevice;

namespace ts {

enum class MsgKind { Info, Warning, Error, Question };
// Buttons of a box, as flags; the answer is one of them or None (closed).
enum MsgButton : int { MsgNone = 0, MsgOk = 1, MsgYes = 2, MsgNo = 4, MsgCancel = 8 };

enum class FileDlgKind { Open, MultiOpen, Save };
struct FileDlgRequest {
  FileDlgKind kind = FileDlgKind::Open;
  std::string title;
  std::string folder;                    // initial folder (already checked)
  std::vector<std::string> nameFilters;  // Qt form
  int32_t filterIndex = 1;               // 1-based
  std::string initialName;               // save dialog only
};
struct FileDlgResult {
  bool ok = false;
  std::vector<std::string> files;
  int32_t filterIndex = 1;
};

// A font as the font dialog shows and answers it.
struct FontChoice {
  std::string face;
  int32_t height = 0;  // cell height in pixels (ascent + descent)
  bool bold = false, italic = false, underline = false, strikeOut = false;
};

struct PopupItem {
  std::string text;  // "-" is a separator
  int32_t id = 0;    // the id returned when chosen (never 0)
};

class UiHost {
 public:
  virtual ~UiHost() = default;
  virtual int Message(MsgKind kind, const std::string& caption, const std::string& text, int buttons,
                      int defaultButton) = 0;
  virtual FileDlgResult FileDialog(const FileDlgRequest& request) = 0;
  // true when confirmed; colour and custom colours are updated then
  virtual bool PickColor(uint32_t& colour, std::array<uint32_t, 16>& custom) = 0;
  // the chosen item's id, or 0 when the menu was closed without a choice
  virtual int32_t Popup(int x, int y, const std::vector<PopupItem>& items) = 0;
  // true when confirmed; the font is updated then
  virtual bool PickFont(FontChoice& font) = 0;
};

// The host used by every helper (the Qt one unless replaced); nullptr
// restores the Qt host.
void SetUiHost(UiHost* host);
UiHost& GetUiHost();

// A host that answers from a script and records what was asked: for tests
// and for anything that must not block.
class ScriptedUiHost : public UiHost {
 public:
  struct Call {
    std::string what;  // "message", "file", "color", "popup", "font"
    std::string caption, text;
    int buttons = 0, defaultButton = 0;
    MsgKind kind = MsgKind::Info;
    FileDlgRequest file;
    std::vector<PopupItem> items;
    FontChoice font;  // what the font dialog was preset with
  };
  std::vector<Call> calls;
  std::deque<int> messageAnswers;                      // default: the default button
  std::deque<FileDlgResult> fileAnswers;               // default: cancelled
  std::deque<std::pair<bool, uint32_t>> colorAnswers;  // default: cancelled
  std::array<uint32_t, 16> customSeen{};               // custom colours the last colour dialog got
  std::array<uint32_t, 16> customAnswer{};
  std::deque<int32_t> popupAnswers;                     // default: 0 (closed)
  std::deque<std::pair<bool, FontChoice>> fontAnswers;  // default: cancelled

  int Message(MsgKind kind, const std::string& caption, const std::string& text, int buttons,
              int defaultButton) override;
  FileDlgResult FileDialog(const FileDlgRequest& request) override;
  bool PickColor(uint32_t& colour, std::array<uint32_t, 16>& custom) override;
  int32_t Popup(int x, int y, const std::vector<PopupItem>& items) override;
  bool PickFont(FontChoice& font) override;

  // The texts of the message boxes asked so far, all or of one kind.
  std::vector<std::string> MessageTexts() const;
  std::vector<std::string> MessageTexts(MsgKind kind) const;
};

// Batch runs (a command-line switch was given): without a display, error
// boxes go to standard error instead of a box nobody could close, and
// questions take their default answer.
void SetBatchMode(bool batch);
bool BatchMode();
bool HasDisplay();

void SetDefaultTitle(const std::string& title);
const std::string& DefaultTitle();

void ShowInfo(const std::string& text);
void ShowWarning(const std::string& text);
void ShowError(const std::string& text);
// Error boxes shown so far (also those written to standard error).
int32_t ShowErrorCount();
// Call inside a catch block: ShowError(prefix + the exception's text).
void ShowException(const std::string& prefix);
std::string GetExceptionText();
// 'Y' for Yes, 'N' otherwise.
char YesNo(const std::string& text, int32_t defaultButton);
// 'Y', 'N', or 'C' for Cancel and for a box closed otherwise.
char YesNoCancel(const std::string& text, int32_t defaultButton);

// The folder if it is not blank and exists, otherwise the program folder.
std::string CheckInitialDir(const std::string& folder);
// Filters in the "description|pattern|..." form, 1-based index; a cancelled
// dialog leaves an empty file name and folder and index unchanged.
void FileOpenDlg(const std::string& title, std::string& folder, const std::string& filter, int32_t& filterIndex,
                 std::string& fileName);
std::vector<std::string> MultiFileOpenDlg(const std::string& title, std::string& folder, const std::string& filter,
                                          int32_t& filterIndex);
void FileSaveDlg(const std::string& title, std::string& folder, const std::string& initialName,
                 const std::string& filter, int32_t& filterIndex, std::string& fileName);

// Colour values: red in the low byte, then green, blue. The 16 custom
// colours live in keys ColorA..ColorP of the file and section (when given),
// which stay selected afterwards.
uint32_t ColorPickDlg(uint32_t colour, const std::string& file, const std::string& section);

bool IsLowColorDisplay(QPaintDevice* device);
void ProcessMessages();
void CursorBusy();
void CursorNormal();
void SetHint(QWidget* control, const std::string& text);
// Plays a wave file without waiting (a new sound ends the one playing);
// an empty name does nothing. True when playing started.
bool PlayWave(const std::string& fileName);
void ClearDC(QPainter& painter, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);

void TEdit_SetInt(QLineEdit* edit, int32_t value);
int32_t TEdit_GetInt(QLineEdit* edit, int32_t def);
void TEdit_SetFloat(QLineEdit* edit, double value);
double TEdit_GetFloat(QLineEdit* edit, double def);
void TEdit_SetTime(QLineEdit* edit, int32_t flags, double seconds);
double TEdit_GetTime(QLineEdit* edit, double def);

void TEdit_Enable(QLineEdit* edit, bool enable);
void TMemo_Enable(QWidget* memo, bool enable);
void TComboBox_Enable(QComboBox* combo, bool enable);
void _TControl_Enable(QWidget* control, bool enable);
// The control and every child that is a control of its own (labels stay).
void TWinControl_Enable(QWidget* control, bool enable);

}  // namespace ts
