// The audio bit-rate dialog (MPEG audio): a rate typed or chosen from presets.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ui/BaseForms.h"

class QLineEdit;
class QPushButton;

namespace ts {

struct QAUD_DataRateItem {
  const char* name;
  int32_t rate;  // kbit/s
};
extern const std::array<QAUD_DataRateItem, 8> kAudDataRates;

struct QDlgBitRate {
  std::string caption;
  int32_t minimum = 0, maximum = 0;  // kbit/s
  int32_t value = 0;                 // kbit/s, in/out
};

// Rows of the presets whose rate lies within minimum..maximum.
std::vector<int32_t> BitRatePresetRows(int32_t minimum, int32_t maximum);

class TfrmDlgBit : public TFormDialog {
  Q_OBJECT
 public:
  explicit TfrmDlgBit(QWidget* parent = nullptr);
  QPushButton* btnDataRates;
  QLineEdit* edBits;
  QPushButton* btnOK;
  QPushButton* btnCancel;

  QDlgBitRate* data = nullptr;
  void WriteBitRate();
  void OnClick_DataRatePreset();

 protected:
  void showEvent(QShowEvent* event) override;
};

// True exactly for OK; the value is written then.
bool DlgBit(QDlgBitRate& data);

}  // namespace ts
