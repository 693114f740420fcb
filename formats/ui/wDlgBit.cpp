/*
 * Lets the user type an audio bit rate or pick a preset, kept within the caller's minimum and
 * maximum. DlgBit edits a local copy that the form reaches through its data pointer and copies it
 * back after OK, so Cancel leaves the caller's record as it was. A preset goes into the copy at
 * once and is then shown, while a typed figure stays in the field until OK reads it.
 */
#include "formats/ui/wDlgBit.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/ErrMon.h"
#include "core/Helpers.h"
#include "core/ui/CtlPopup.h"
#include "core/ui/Translator.h"
#include "core/ui/VCLUtils.h"

namespace ts {

const std::array<QAUD_DataRateItem, 8> kAudDataRates = {{
    {"64 kbps", 64},
    {"128 kbps", 128},
    {"160 kbps", 160},
    {"192 kbps", 192},
    {"224 kbps (VCD/SVCD/DVD)", 224},
    {"256 kbps", 256},
    {"320 kbps", 320},
    {"384 kbps", 384},
}};

// Gives table indexes, not rates, in table order and with both limits included: 100..200 yields
// rows 1, 2 and 3 (128, 160, 192). The result is empty when no preset fits.
std::vector<int32_t> BitRatePresetRows(int32_t minimum, int32_t maximum) {
  std::vector<int32_t> rows;
  for (size_t i = 0; i < kAudDataRates.size(); ++i)
    if (kAudDataRates[i].rate >= minimum && kAudDataRates[i].rate <= maximum) rows.push_back(int32_t(i));
  return rows;
}

TfrmDlgBit::TfrmDlgBit(QWidget* parent) : TFormDialog(parent) {
  setObjectName("frmDlgBit");
  setFixedSize(318, 96);
  auto* gb = new QGroupBox(this);
  gb->setObjectName("gbBitRate");
  gb->setGeometry(12, 8, 194, 78);
  auto* l1 = new QLabel("Bit Rate", gb);
  l1->setGeometry(10, 18, 60, 20);
  edBits = new QLineEdit(gb);
  edBits->setObjectName("edBits");
  edBits->setGeometry(64, 16, 60, 22);
  auto* l2 = new QLabel("kilobits/s", gb);
  l2->setGeometry(130, 18, 60, 20);
  btnDataRates = new QPushButton("Select...", gb);
  btnDataRates->setObjectName("btnDataRates");
  btnDataRates->setGeometry(64, 46, 84, 24);
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setGeometry(222, 14, 84, 28);
  btnOK->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(222, 44, 84, 28);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnDataRates, &QPushButton::clicked, this, [this] { OnClick_DataRatePreset(); });
  Loaded();
}

void TfrmDlgBit::showEvent(QShowEvent* event) {
  TFormDialog::showEvent(event);
  edBits->setFocus();
}

void TfrmDlgBit::WriteBitRate() {
  data->value = RangeInt(data->value, data->minimum, data->maximum);
  TEdit_SetInt(edBits, data->value);
}

// Menu entries carry their index in the full table, so the answer indexes kAudDataRates directly
// even when the menu is filtered: with 100..200 the second entry is row 2, which is 160.
void TfrmDlgBit::OnClick_DataRatePreset() {
  if (!data) return;
  std::string menu;
  for (int32_t row : BitRatePresetRows(data->minimum, data->maximum))
    PopupAddItem(menu, kAudDataRates[size_t(row)].name, row);
  const int32_t chosen = PopupDisplay(-1, -1, menu);
  if (chosen >= 0 && chosen < int32_t(kAudDataRates.size())) data->value = kAudDataRates[size_t(chosen)].rate;
  WriteBitRate();
}

bool DlgBit(QDlgBitRate& data) {
  TfrmDlgBit dlg;
  const bool ok = FrameCatch("wDlgBit.DlgBit", [&] {
    QDlgBitRate work = data;
    dlg.data = &work;
    dlg.setWindowTitle(QString::fromStdString(work.caption));
    dlg.WriteBitRate();
    TranForm(&dlg);
    const bool accepted = dlg.exec() == QDialog::Accepted;
    if (accepted) {
      work.value = RangeInt(TEdit_GetInt(dlg.edBits, work.value), work.minimum, work.maximum);
      data = work;
    }
    // The copy ends with this lambda while the form lives until DlgBit returns, so the pointer
    // must not outlast it.
    dlg.data = nullptr;
    return accepted;
  });
  return ok && ErrNone();  // an error inside answers false, left for the caller
}

}  // namespace ts
