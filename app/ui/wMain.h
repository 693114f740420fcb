// The main window: previews, output information, position bar, status
// line, the three lists, tool buttons and the main menu. Its handlers only
// forward to the controller; it is the controller's QMainView.
#pragma once

#include <QEvent>
#include <QMap>
#include <functional>

#include "app/MainUnit.h"
#include "core/ui/BaseForms.h"
#include "effects/ui/Gummy.h"

class QAction;
class QFrame;
class QMenuBar;
class QMenu;
class QPlainTextEdit;
class QStatusBar;
class QLabel;
class QToolButton;
class QWidget;

namespace ts {

class QListBox2;

class QTrackBar2;

// The posted message that runs the command line once the window shows.
constexpr QEvent::Type kCmdLineEvent = QEvent::Type(QEvent::User + 21);

class TfrmTessaloom : public TFormNormal, public QMainView {
  Q_OBJECT
 public:
  explicit TfrmTessaloom(QWidget* parent = nullptr);
  ~TfrmTessaloom() override;

  QFrame *panInput, *panOutput;
  QPlainTextEdit* lstOutInfo;
  QLabel *statusPanel1, *statusPanel2;
  QWidget* statusBar;
  QTrackBar2* gTrackBar = nullptr;
  QListBox2 *lstVideo, *lstAudio, *lstOptic;
  QMenuBar* menuMain;
  QWidget* client;
  QMap<QString, QAction*> items;        // menu items by object name
  QMap<QString, QToolButton*> buttons;  // tool buttons by object name

  QAction* Item(const QString& name) const { return items.value(name); }
  QToolButton* Button(const QString& name) const { return buttons.value(name); }

  // QMainView
  void InitControls() override;
  void DoneControls() override;
  void SetStatus(int32_t panel, const std::string& text) override;
  void SetCaption(const std::string& caption) override;
  void SetAppTitle(const std::string& title) override;
  void ListInsertItems(int32_t list, int32_t index, int32_t count) override;
  void ListDeleteItems(int32_t list, int32_t index, int32_t count) override;
  void ListClear(int32_t list) override;
  void ListSetCurrent(int32_t list, int32_t index) override;
  int32_t ListCurrent(int32_t list) override;
  void ListsRepaint() override;
  void ListFocus(int32_t list) override;
  void TrackBarSet(int32_t max, int32_t position, bool enabled) override;
  void TrackBarPosition(int32_t position) override;
  void SetOutInfo(const std::vector<std::string>& lines) override;
  void UpdateMenus() override;
  void LogChecked(bool on) override;
  void Close() override;
  void Quit(int status) override;
  void ShowInputPicture(const Qimg& img) override;
  void ShowOutputPicture(const Qimg& img) override;
  void RefreshPreviewPanels() override;

  // The command wrappers: a command arriving while another runs is dropped.
  void Command(const std::function<void()>& body, bool pumps);

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  void BuildControls();
  // the editing commands, list callbacks and their enabling (wMainEdit.cpp)
  void BuildEditCommands();
  void BindTrackBar();
  void EditCommandsDone();
  void UpdateEditMenus();
  void ListDoubleClick();
  void ListPopup(bool optic);
  static void ByActiveList(const std::function<void()>& video, const std::function<void()>& audio,
                           const std::function<void()>& optic);
  static void CmdFileRange();
  static void CmdFileFPS();
  static void CmdPaste(int32_t after);
  void SetButtonHints();
  void MainLayoutInit();
  // the preview panels and the preview, play and special-run commands (wMainPreview.cpp)
  void BuildPreviewCommands();
  void InitPreviews();
  void DonePreviews();
  void UpdatePreviewMenus();
  // smoothing and background colour of both panels from the options
  void ApplyPreviewOptions();
  QListBox2* ListOf(int32_t list) const;
  QGummy layout_;
  bool shown_ = false;
  int quitStatus_ = -1;
};

extern TfrmTessaloom* frmTessaloom;
struct QPreview;
extern QPreview gPreviewIn, gPreviewOut;

}  // namespace ts
