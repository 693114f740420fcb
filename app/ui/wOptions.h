// The Options dialog: the program options on four pages.
#pragma once

#include <QFrame>
#include <cstdint>
#include <vector>

#include "core/ui/BaseForms.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace ts {

// A panel showing one colour; a click asks for another.
class TOptionsColorPanel : public QFrame {
  Q_OBJECT
 public:
  explicit TOptionsColorPanel(QWidget* parent = nullptr);
  uint32_t Colour() const { return colour_; }
  void SetColour(uint32_t colour);  // red in the low byte

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  uint32_t colour_ = 0;
};

class TfrmOptions : public TFormDialog {
  Q_OBJECT
 public:
  explicit TfrmOptions(QWidget* parent = nullptr);

  QTabWidget* pcOptions;
  // General
  QCheckBox *chkWarningOverwrite, *chkWarningFPS, *chkLowColor;
  QCheckBox* chkSignalEnd;
  QLineEdit* edBeepFile;
  QPushButton* btnBeepFile;
  QLabel *lblMinutes1, *lblMinutes2;
  QLineEdit* edMinutes;
  QPushButton *btnShellCreate, *btnShellRemove, *btnDesktopLink;
  // Files
  QLineEdit* edDefSes;
  QPushButton* btnDefSes;
  QLineEdit* edFPS;
  QPushButton* btnFPS;
  QRadioButton *radSeqPositive, *radSeqAll;
  QLineEdit* edDiskFree;
  // Preview
  TOptionsColorPanel* panBackColor;
  QCheckBox* chkUseResample;
  QComboBox* lstPVMode;
  QLineEdit* edTempFolder;
  // Playing
  QRadioButton *radInputPlay, *radInputRange, *radInputFrameRate;
  QCheckBox* chkPlayOutput;
  QGroupBox* gbAssociations;
  QListWidget *lstPlayExt, *lstPlayApp;

  QPushButton *btnOK, *btnCancel, *btnHelp;

  void chkSignalEndClick();
  void btnBeepFileClick();
  void btnDefSesClick();
  void btnFPSClick();
  void panBackColorClick();
  void btnDesktopLinkClick();
  void btnShellCreateClick();
  void btnShellRemoveClick();
  void btnHelpClick();
  void lstPlayExtClick();
  void lstPlayAppClick();

  // the player number of each row of lstPlayApp
  std::vector<int32_t> playerValues;

 private:
  bool showingPlayer_ = false;
};

// page: 1 General, 2 Files, 3 Preview, 4 Playing. True exactly for OK; the
// option globals are then changed (storing them is the caller's business).
bool DlgOptions(int32_t page);

// The preview mode list's text of one preset row.
std::string PreviewModeText(int32_t row);

}  // namespace ts
