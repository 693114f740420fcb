// Two values with a link that keeps their difference (Pixelize).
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

class TfrmDlgTwo : public TFormDialog {
  Q_OBJECT
 public:
  explicit TfrmDlgTwo(QWidget* parent = nullptr);
  QGroupBox* GroupBox1;
  QLabel* labVal1;
  QLabel* labVal2;
  QScrollBar* scr1;  // replaced by the sliders' own bars
  QScrollBar* scr2;
  QLineEdit* ed1;
  QLineEdit* ed2;
  QCheckBox* chkLink;
  QPushButton* btnOK;
  QPushButton* btnCancel;

  QSlider slider1, slider2;
  QSafeLock guard;
  int32_t linkActive = 0;
  double linked1 = 0, linked2 = 0;  // the values when Link was switched on

  void scr1Change();
  void scr2Change();
  void chkLinkClick();
};

// True exactly for OK; value[0] and value[1] are then the chosen values.
bool DlgTwo(QDlgData& data);

}  // namespace ts
