// The choice dialog: one of up to 16 labelled values as a radio group.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ui/BaseForms.h"

class QGroupBox;
class QPushButton;
class QRadioButton;

namespace ts {

constexpr int32_t kChooseMaxItems = 16;

struct QDlgChooseData {
  std::string caption;
  int32_t count = 0;  // brought into 1..16 when shown
  std::array<std::string, kChooseMaxItems + 1> texts;
  std::array<int32_t, kChooseMaxItems + 1> values{};
  int32_t value = 0;  // in: the current value; out on OK: the chosen item's value
};

class TfrmDlgSelect : public TFormDialog {
  Q_OBJECT
 public:
  explicit TfrmDlgSelect(QWidget* parent = nullptr);
  QGroupBox* radOpt;
  std::vector<QRadioButton*> items;
  QPushButton* btnOK;
  QPushButton* btnCancel;
  // Index of the checked item, -1 when none is.
  int32_t ItemIndex() const;
};

// The first item whose value equals the record's value, 0 when none does.
int32_t ChooseSelectedItem(const QDlgChooseData& data);

// The geometry of the fitted form from the widest item text.
struct ChooseFit {
  int32_t clientWidth, clientHeight;
  int32_t groupWidth, groupHeight;
  int32_t buttonLeft;
};
ChooseFit ChooseFitForm(int32_t widestText, int32_t count);

// True exactly for OK; data.value is then the chosen item's value.
bool DlgChoose(QDlgChooseData& data);

}  // namespace ts
