// The base windows: tracking limits, stored placement, the dialog-button
// hook. Dialogs derive from TFormDialog, sizeable windows from TFormNormal.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

class QScreen;

namespace ts {

class TFormBasic : public QDialog {
  Q_OBJECT
 public:
  explicit TFormBasic(QWidget* parent = nullptr);

  int32_t minTrackWidth = 0, minTrackHeight = 0;  // 0 = no limit
  int32_t maxTrackWidth = 0, maxTrackHeight = 0;
  // The client size the form was designed with (set by Loaded).
  int32_t designedClientWidth = 0, designedClientHeight = 0;

  // Call at the end of building the form in code: remembers the designed
  // client size.
  void Loaded();
  void ApplyTrackLimits();
};

class TFormDialog : public TFormBasic {
  Q_OBJECT
 public:
  explicit TFormDialog(QWidget* parent = nullptr);
};

// A sizeable window; Esc does not close it.
class TFormNormal : public TFormBasic {
  Q_OBJECT
 public:
  explicit TFormNormal(QWidget* parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

void FormSetTrackSize(TFormBasic* form, int32_t minWidth, int32_t minHeight, int32_t maxWidth, int32_t maxHeight);
// Placement keys: objectName + "_Left", "_Top", "_Width", "_Height", "_Max".
// A restored rectangle is moved (and shrunk) onto a visible screen.
void FormPosRead(QWidget* form, const std::string& file, const std::string& section, bool restorePosition,
                 bool restoreSize, bool maximisedDefault);
void FormPosWrite(QWidget* form, const std::string& file, const std::string& section);
// The rectangle moved onto the screen it overlaps most (or the primary one)
// and shrunk to that screen's work area where it is larger.
QRect ClampToScreens(const QRect& rect);

// Enables/disables the direct child buttons btnOK, btnCancel, btnHelp.
void FormEnableButtons(QWidget* control, bool enable);
// While installed, only the active dialog has those buttons enabled.
void FormSetButtonsHook(QWidget* owner, bool install);

}  // namespace ts
