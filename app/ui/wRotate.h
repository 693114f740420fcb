// The Rotate Image dialog: four grouped buttons for the output rotation.
#pragma once

#include "app/CommonProcs.h"
#include "core/ui/BaseForms.h"

class QButtonGroup;
class QPushButton;
class QToolButton;

namespace ts {

class TfrmRotate : public TFormDialog {
  Q_OBJECT
 public:
  explicit TfrmRotate(QWidget* parent = nullptr);

  QButtonGroup* group;  // ids: kRotateNoChange, kRotateRight, kRotateLeft, kRotateUpside
  QToolButton *btnNoChange, *btnRight, *btnLeft, *btnUpside;
  QPushButton *btnOK, *btnCancel, *btnHelp;
};

// Edits the rotation of `out`; true exactly for OK, and only then is `out`
// changed.
bool DlgRotate(QoutputData& out);

}  // namespace ts
