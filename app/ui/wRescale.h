// The Video Size Settings dialog: the resized size, the aspect and divisor
// rules, scaling method and modes, and the border colour.
#pragma once

#include "app/CommonProcs.h"
#include "core/ui/BaseForms.h"
#include "effects/SafeProc.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace ts {

class TOptionsColorPanel;

// The fixed aspect switch: on at start, it keeps its last setting for the
// program run.
extern bool gRescaleFixedAspect;

class TfrmRescale : public TFormDialog {
  Q_OBJECT
 public:
  explicit TfrmRescale(QWidget* parent = nullptr);
  ~TfrmRescale() override;

  QTabWidget* pcRescale;
  QGroupBox* gbResolution;
  QLineEdit *edWidth, *edHeight, *edRatio, *edDivBy, *edSmaller, *edLarger;
  QCheckBox *chkAutoRes, *chkAspect;
  QPushButton *btnSelRes, *btnSmaller, *btnLarger;
  QRadioButton *radResample, *radResize;
  TOptionsColorPanel* panBorderColor;
  QPushButton *btnOK, *btnCancel, *btnHelp;

  QoutputData data;  // the working copy
  double ratio = 1.0;
  QVList smallModes, largeModes;
  QSafeLock guard;

  void ReadControls();
  void ShowControls();
  void EnableAuto();
  void Recalc(char key);
  void btnSelResClick();
  void SelectMode(bool small);
  void panBorderColorClick();
};

// Edits the resized size, divisor, scaling method and modes and the border
// colour of `out`; true exactly for OK, and only then is `out` changed.
bool DlgRescale(QoutputData& out);

}  // namespace ts
