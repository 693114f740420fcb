// The HAV settings dialog: compression method and key-frame interval.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/ui/BaseForms.h"

class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace ts {

struct QDlgHAVData {
  std::string caption;
  std::array<std::string, 2> texts;
  std::array<int32_t, 2> values{};
  int32_t codec = 0;      // in/out: the value of the chosen method
  int32_t keyFrames = 0;  // in/out
};

class TfrmDlgHAV : public TFormDialog {
  Q_OBJECT
 public:
  explicit TfrmDlgHAV(QWidget* parent = nullptr);
  QGroupBox* radCompr;
  std::array<QRadioButton*, 2> items;
  QGroupBox* gbKFM;
  QLineEdit* edKFM;
  QPushButton* btnOK;
  QPushButton* btnCancel;
};

// True exactly for OK; codec and key frames are written then.
bool DlgHAV(QDlgHAVData& data);

}  // namespace ts
