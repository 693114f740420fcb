// The text window: any text, or the information text of the listed files
// in its standard or delimited form, with opening, saving, editing and word
// wrap. One window at a time.
#pragma once

#include <QSize>
#include <cstdint>
#include <string>

#include "core/ui/BaseForms.h"

class QAction;
class QMenu;
class QMenuBar;
class QPlainTextEdit;

namespace ts {

class TfrmNotepad : public TFormNormal {
  Q_OBJECT
 public:
  explicit TfrmNotepad(QWidget* parent = nullptr);

  QMenuBar* menuNotepad;
  QMenu* mnuInfo;
  QAction *mnuNew, *mnuOpen, *mnuSaveAs, *mnuClose;
  QAction *mnuCut, *mnuCopy, *mnuPaste, *mnuSelectAll, *mnuWordWrap;
  QAction *mnuStandard, *mnuDelimited;
  QPlainTextEdit* memText;
  bool wordWrap = false;

  void InitControls();
  void DoneControls();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void OpenClick();
  void SaveAsClick();
  void WordWrapClick();
  void RecalcInfoText();
  void EnableWordWrap();
  void EnableMenus();
  void SetText(const std::string& text);
};

// Shows the text in the text window, not modally; returns at once.
void DlgNotepad(const std::string& caption, const std::string& text, bool editable, int32_t colorScheme);
// Shows the information list's text in a modal window; the caller fills the
// list before and destroys it after.
void DlgNotepadInfo(const std::string& caption, bool editable, int32_t colorScheme);
// The open text window, or nullptr.
TfrmNotepad* NotepadWindow();
// Two thirds of the screen, within 560..800 x 400..600.
QSize NotepadSize(int32_t screenWidth, int32_t screenHeight);

}  // namespace ts
