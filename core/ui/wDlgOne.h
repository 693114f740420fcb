// The one-value dialog: a caption, one group with a slider and its number.
#pragma once

#include "core/DlgData.h"
#include "core/ui/BaseForms.h"
#include "core/ui/Slider.h"

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace ts {

class TfrmDlgOne : public TFormDialog {
  Q_OBJECT
 public:
  explicit TfrmDlgOne(QWidget* parent = nullptr);
  QGroupBox* gbValue;
  QScrollBar* sbValue;  // replaced by the slider's own bar
  QLineEdit* edValue;
  QPushButton* btnOK;
  QPushButton* btnCancel;
  QSlider slider;
  void sbValueChange();
};

// True exactly for OK; data.value[0] is then the chosen value. On Cancel
// (or a failure) data stays as it was.
bool DlgOne(QDlgData& data);

}  // namespace ts
