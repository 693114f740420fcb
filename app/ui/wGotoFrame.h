// The go-to dialog: a new preview position, absolute or relative.
#pragma once

#include <cstdint>

#include "core/ui/BaseForms.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ts {

class TfrmGoto : public TFormDialog {
  Q_OBJECT
 public:
  explicit TfrmGoto(QWidget* parent = nullptr);

  QGroupBox* boxEdit;
  QLineEdit* edPos;
  QLabel* labMaxVal;
  QPushButton *btnOK, *btnCancel, *btnHelp;
};

// In the display unit of VideoUnit. True exactly for OK; then relative is -1
// when the position is a signed count for the caller to add, else 0.
bool DlgGotoPosition(double& position, int32_t& relative, double maximum);

}  // namespace ts
