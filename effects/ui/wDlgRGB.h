// Red, green and blue with a link that moves all three together, and a
// button that makes them equal.
#pragma once

#include "core/DlgData.h"
#include "core/ui/BaseForms.h"
#include "core/ui/Slider.h"
#include "effects/SafeProc.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ts {

class TfrmDlgRGB : public TFormDialog {
  Q_OBJECT
 public:
  explicit TfrmDlgRGB(QWidget* parent = nullptr);
  QGroupBox* GroupBox1;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QScrollBar* scrRed;  // replaced by the sliders' own bars
  QScrollBar* scrGreen;
  QScrollBar* scrBlue;
  QLineEdit* edRed;
  QLineEdit* edGreen;
  QLineEdit* edBlue;
  QCheckBox* chkLink;
  QPushButton* btnMakeEqual;
  QPushButton* btnOK;
  QPushButton* btnCancel;

  QSlider sliders[3];  // red, green, blue
  QSafeLock guard;
  int32_t linkActive = 0;
  double linked[3] = {0, 0, 0};  // the values when Link was switched on

  void scrRedChange();
  void scrGreenChange();
  void scrBlueChange();
  void chkLinkClick();
  void btnMakeEqualClick();

 private:
  void Moved(int moved);
  void Remember();
};

// True exactly for OK; value[0 .. 2] are then red, green and blue.
bool DlgRGB(QDlgData& data);

}  // namespace ts
