// The MPEG video dialog: the MPEG type and the video data rate, typed as
// kilobits or kilobytes per second or chosen from presets.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/ui/BaseForms.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace ts {

struct QMPG_TypeItem {
  const char* name;
  int32_t mpegType;
  int32_t rate;  // kbit/s
};
struct QMPG_DataRateItem {
  const char* name;
  int32_t rate;  // kbit/s
};
extern const std::array<QMPG_TypeItem, 5> kMpgTypes;
extern const std::array<QMPG_DataRateItem, 15> kMpgDataRates;

struct QDlgMPGData {
  std::string caption;
  int32_t mpegType = 0;  // in/out
  int32_t minRate = 0, maxRate = 0;
  int32_t rate = 0;  // kbit/s, in/out
};

// Only the first two types are offered: MPEG-2 falls back to MPEG-1 and
// SVCD and DVD to VCD.
int32_t MpgOfferedType(int32_t mpegType);

// What the two rate fields show for a rate (kbit/s) clamped to the range.
struct MpgRateFields {
  int32_t bits, bytes;
};
MpgRateFields MpgFieldsForRate(int32_t rate, int32_t minRate, int32_t maxRate);

class TfrmDlgMPG : public TFormDialog {
  Q_OBJECT
 public:
  explicit TfrmDlgMPG(QWidget* parent = nullptr);
  QComboBox* lstFormat;
  QPushButton* btnDataRates;
  QLineEdit* edBytes;
  QLineEdit* edBits;
  QPushButton* btnOK;
  QPushButton* btnCancel;

  QDlgMPGData* data = nullptr;
  bool filling = false;
  bool bytesPending = false, bitsPending = false;  // typed and not yet applied
  void WriteControls();
  void WriteDataRate();
  void ShowRate(int32_t rate);
  void OnChange_KBits();
  void OnChange_KBytes();
  void OnChange_Format();
  void OnClick_DataRatePreset();
  void SetDataRatePreset(int32_t index);
  void ReadControls();
};

// True exactly for OK; type and rate are written then.
bool DlgMPG(QDlgMPGData& data);

}  // namespace ts
