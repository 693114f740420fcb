// The repeat-count dialog of multiple paste.
#pragma once

#include <cstdint>

#include "core/ui/BaseForms.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ts {

class TfrmDuplicate : public TFormDialog {
  Q_OBJECT
 public:
  explicit TfrmDuplicate(QWidget* parent = nullptr);

  QGroupBox* gbRepeat;
  QLineEdit* edValue;
  QLabel* labMax;
  QPushButton *btnOK, *btnCancel;
};

// True exactly for OK; the count is then within 1 .. maximum (1 at least).
bool DlgRepeatCount(int32_t& count, int32_t maximum);

}  // namespace ts
