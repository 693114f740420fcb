// The effect-range dialog: first and last frame of the selected effects and
// whether each follows insertions and deletions.
#pragma once

#include "app/wOpticRangeParams.h"
#include "core/ui/BaseForms.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

namespace ts {

class TfrmOpticRange : public TFormDialog {
  Q_OBJECT
 public:
  explicit TfrmOpticRange(QWidget* parent = nullptr);

  QGroupBox *gbStart, *gbEnd;
  QLineEdit *edStart, *edEnd;
  QPushButton *btnStartGet, *btnEndGet;
  QCheckBox *chkFlexStart, *chkFlexEnd;
  QPushButton *btnOK, *btnCancel, *btnHelp;

  void btnStartGetClick();
  void btnEndGetClick();
};

// Edits gOpticRangeParams; true exactly for OK.
bool DlgOpticRange();

}  // namespace ts
