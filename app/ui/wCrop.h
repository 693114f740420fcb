// The Crop dialog: the four margins on the resized picture, with the crop
// rectangle drawn over a preview of it.
#pragma once

#include "app/CommonProcs.h"
#include "core/ui/BaseForms.h"
#include "effects/SafeProc.h"
#include "effects/ui/ctlPreview.h"

class QCheckBox;
class QFrame;
class QLineEdit;
class QPushButton;

namespace ts {

class TfrmCrop : public TFormDialog {
  Q_OBJECT
 public:
  explicit TfrmCrop(QWidget* parent = nullptr);

  QLineEdit *edLeft, *edTop, *edRight, *edBottom;
  QLineEdit *edWidth, *edHeight, *edRatio;  // read-only
  QCheckBox* chkResize;
  QPushButton* btnNoCrop;
  QFrame* panView;
  QPushButton *btnOK, *btnCancel, *btnHelp;

  QoutputData data;  // the working copy
  QPreview preview;
  QSafeLock guard;

  void ReadControls();
  void ShowControls();
  void Apply();
  void btnNoCropClick();
};

// Edits the crop margins and the resize-back flag of `out`, showing
// `picture` (the preview frame at the resized size); true exactly for OK,
// and only then is `out` changed.
bool DlgCrop(QoutputData& out, const Qimg& picture);

}  // namespace ts
