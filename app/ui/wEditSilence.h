// The silence dialog: the length of a silence block, always as a time text.
#pragma once

#include "core/ui/BaseForms.h"

class QGroupBox;
class QLineEdit;
class QPushButton;

namespace ts {

class TfrmEditSilence : public TFormDialog {
  Q_OBJECT
 public:
  explicit TfrmEditSilence(QWidget* parent = nullptr);

  QGroupBox* gbLength;
  QLineEdit* edValue;
  QPushButton *btnOK, *btnCancel, *btnHelp;
};

// Length in seconds; true exactly for OK. A text that is no time keeps it.
bool DlgSilenceLength(double& length);

}  // namespace ts
