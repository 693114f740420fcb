// The deinterlace choices: which lines go and how new ones are made.
#pragma once

#include "core/DlgData.h"
#include "core/ui/BaseForms.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace ts {

class TfrmDlgDeint : public TFormDialog {
  Q_OBJECT
 public:
  explicit TfrmDlgDeint(QWidget* parent = nullptr);
  QGroupBox* GroupBox1;
  QLabel* Label1;
  QLabel* Label2;
  QComboBox* lstEliminate;
  QComboBox* lstGenerate;
  QPushButton* btnOK;
  QPushButton* btnCancel;
};

// The item of a stored choice: rounded and kept within the two items.
int32_t DeintItemIndex(double value);

// True exactly for OK; value[0] and value[1] are then the two item indexes.
bool DlgDeint(QDlgData& data);

}  // namespace ts
