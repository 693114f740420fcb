// The session contents dialog: which sections of a session to load or save.
#pragma once

#include <cstdint>
#include <string>

#include "core/ui/BaseForms.h"

class QCheckBox;
class QGroupBox;
class QPushButton;

namespace ts {

class TfrmSesOpt : public TFormDialog {
  Q_OBJECT
 public:
  explicit TfrmSesOpt(QWidget* parent = nullptr);

  QGroupBox* boxWhat;
  QCheckBox *chkFiles, *chkOptic, *chkOutput;
  QPushButton *btnOK, *btnCancel, *btnHelp;
};

// The flags are -1 or 0; true exactly for OK, which writes all three.
bool DlgSessionContents(const std::string& title, int32_t& output, int32_t& files, int32_t& effects);

}  // namespace ts
