/*
 * Edits an MPEG type and a video data rate that is shown in two linked fields, kilobits and
 * kilobytes per second. DlgMPG works on a local copy reached through the form's data pointer and
 * copies it back after OK. Presets and format changes store a rate in that copy and show it, while
 * typed figures only refresh the two fields. ReadControls takes the final type and rate from the
 * controls, so it must run before the copy is handed back.
 */
#include "formats/ui/wDlgMPG.h"

#include <QComboBox>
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

const std::array<QMPG_TypeItem, 5> kMpgTypes = {{
    {"MPEG-1", 0, 1758},
    {"VCD", 1, 1123},
    {"MPEG-2", 2, 4882},
    {"SVCD", 3, 2320},
    {"DVD", 4, 9570},
}};

// The leading rows follow the order of kMpgTypes, because OnChange_Format uses the format row as
// an index into this table. Inserting or moving rows at the top would give a format the wrong
// rate.
const std::array<QMPG_DataRateItem, 15> kMpgDataRates = {{
    {"MPEG-1 standard", 1758},
    {"VCD standard", 1123},
    {"MPEG-2 standard", 4882},
    {"SVCD standard", 2320},
    {"DVD standard", 9570},
    {"28k modem (3.5 kbytes/s, 28 kbits/s)", 28},
    {"56k modem (7 kbytes/s, 56 kbits/s)", 56},
    {"ISDN-1x (8 kbytes/s, 64 kbits/s)", 64},
    {"ISDN-2x (16 kbytes/s, 128 kbits/s)", 128},
    {"DSL (96 kbytes/s, 768 kbits/s)", 768},
    {"CDROM-1x (150 kbytes/s)", 1200},
    {"CDROM-2x (300 kbytes/s)", 2400},
    {"CDROM-4x (600 kbytes/s)", 4800},
    {"CDROM-8x (1200 kbytes/s)", 9600},
    {"CDROM-16x (2400 kbytes/s)", 19200},
}};

namespace {
constexpr int32_t kOfferedTypes = 2;
}

int32_t MpgOfferedType(int32_t mpegType) {
  if (mpegType == 2) return 0;
  if (mpegType == 3 || mpegType == 4) return 1;
  return mpegType;
}

// The byte figure is rounded down, so it can't always restore the bit figure: 1123 shows as 140,
// and 140 * 8 is 1120. That is why the bit field supplies the final rate.
MpgRateFields MpgFieldsForRate(int32_t rate, int32_t minRate, int32_t maxRate) {
  const int32_t v = RangeInt(rate, minRate, maxRate);
  return {v, v / 8};
}

TfrmDlgMPG::TfrmDlgMPG(QWidget* parent) : TFormDialog(parent) {
  setObjectName("frmDlgMPG");
  setFixedSize(360, 178);
  auto* gbFormat = new QGroupBox("Format", this);
  gbFormat->setObjectName("gbFormat");
  gbFormat->setGeometry(12, 8, 240, 54);
  lstFormat = new QComboBox(gbFormat);
  lstFormat->setObjectName("lstFormat");
  lstFormat->setGeometry(10, 20, 220, 24);
  auto* gbRate = new QGroupBox("Data Rate", this);
  gbRate->setObjectName("gbDataRate");
  gbRate->setGeometry(12, 70, 240, 96);
  auto* l1 = new QLabel("Byte Rate", gbRate);
  l1->setGeometry(10, 22, 60, 20);
  edBytes = new QLineEdit(gbRate);
  edBytes->setObjectName("edBytes");
  edBytes->setGeometry(72, 20, 70, 22);
  auto* l2 = new QLabel("kilobytes/sec", gbRate);
  l2->setGeometry(148, 22, 86, 20);
  auto* l3 = new QLabel("Bit Rate", gbRate);
  l3->setGeometry(10, 50, 60, 20);
  edBits = new QLineEdit(gbRate);
  edBits->setObjectName("edBits");
  edBits->setGeometry(72, 48, 70, 22);
  auto* l4 = new QLabel("kilobits/sec", gbRate);
  l4->setGeometry(148, 50, 86, 20);
  btnDataRates = new QPushButton("Select...", gbRate);
  btnDataRates->setObjectName("btnDataRates");
  btnDataRates->setGeometry(148, 70, 84, 22);
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setGeometry(264, 14, 84, 28);
  btnOK->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(264, 44, 84, 28);
  // Filled before the signals are connected, as adding the first item to an empty combo box
  // already changes its current index.
  for (int32_t i = 0; i < kOfferedTypes; ++i) lstFormat->addItem(kMpgTypes[size_t(i)].name);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // textEdited reports only the user's typing, not text set by code, so refreshing the fields
  // doesn't mark them as pending.
  connect(edBits, &QLineEdit::textEdited, this, [this] { bitsPending = true; });
  connect(edBytes, &QLineEdit::textEdited, this, [this] { bytesPending = true; });
  connect(edBits, &QLineEdit::editingFinished, this, [this] { OnChange_KBits(); });
  connect(edBytes, &QLineEdit::editingFinished, this, [this] { OnChange_KBytes(); });
  connect(lstFormat, &QComboBox::currentIndexChanged, this, [this] { OnChange_Format(); });
  connect(btnDataRates, &QPushButton::clicked, this, [this] { OnClick_DataRatePreset(); });
  Loaded();
}

// Shows the clamped rate in both fields without storing it in data->rate. Clearing both flags here
// marks whatever was typed as applied.
void TfrmDlgMPG::ShowRate(int32_t rate) {
  const MpgRateFields f = MpgFieldsForRate(rate, data->minRate, data->maxRate);
  TEdit_SetInt(edBits, f.bits);
  TEdit_SetInt(edBytes, f.bytes);
  bitsPending = bytesPending = false;
}

void TfrmDlgMPG::WriteDataRate() {
  data->rate = RangeInt(data->rate, data->minRate, data->maxRate);
  ShowRate(data->rate);
}

void TfrmDlgMPG::WriteControls() {
  // Selecting a row triggers OnChange_Format, which would overwrite the caller's rate with the
  // format's preset. For a VCD record at 1000, the flag keeps 1000 instead of 1123.
  filling = true;
  data->mpegType = MpgOfferedType(data->mpegType);
  // A type that isn't offered leaves row at -1, so the list shows no selection and ReadControls
  // keeps the type unchanged.
  int32_t row = -1;
  for (int32_t i = 0; i < kOfferedTypes; ++i)
    if (kMpgTypes[size_t(i)].mpegType == data->mpegType) row = i;
  lstFormat->setCurrentIndex(row);
  WriteDataRate();
  filling = false;
}

void TfrmDlgMPG::OnChange_KBits() {
  if (!data) return;
  ShowRate(TEdit_GetInt(edBits, data->rate));
}

// Converts to kilobits and lets ShowRate clamp and rewrite both fields: 200 typed here shows 1600
// bits if the range allows it.
void TfrmDlgMPG::OnChange_KBytes() {
  if (!data) return;
  // 64-bit so a huge kilobyte figure clamps instead of wrapping
  const int64_t kbits = int64_t(TEdit_GetInt(edBytes, data->rate / 8)) * 8;
  ShowRate(int32_t(std::clamp<int64_t>(kbits, INT32_MIN, INT32_MAX)));
}

void TfrmDlgMPG::SetDataRatePreset(int32_t index) {
  if (index < 0 || index >= int32_t(kMpgDataRates.size())) return;
  data->rate = kMpgDataRates[size_t(index)].rate;
  WriteDataRate();
}

void TfrmDlgMPG::OnChange_Format() {
  if (!data || filling) return;
  SetDataRatePreset(lstFormat->currentIndex());
}

void TfrmDlgMPG::OnClick_DataRatePreset() {
  std::string menu;
  for (size_t i = 0; i < kMpgDataRates.size(); ++i) PopupAddItem(menu, kMpgDataRates[i].name, int32_t(i));
  const int32_t chosen = PopupDisplay(-1, -1, menu);
  if (chosen >= 0 && chosen < int32_t(kMpgDataRates.size())) SetDataRatePreset(chosen);
}

// Pending text has to be applied first, because a byte figure reaches the bit field only through
// OnChange_KBytes. Reading edBits earlier would return the rate from before the edit.
void TfrmDlgMPG::ReadControls() {
  // a figure typed and confirmed with Enter counts as if the field had been left
  if (bytesPending)
    OnChange_KBytes();
  else if (bitsPending)
    OnChange_KBits();
  const int32_t row = lstFormat->currentIndex();
  if (row >= 0 && row < kOfferedTypes) data->mpegType = kMpgTypes[size_t(row)].mpegType;
  data->rate = RangeInt(TEdit_GetInt(edBits, data->rate), data->minRate, data->maxRate);
}

bool DlgMPG(QDlgMPGData& data) {
  TfrmDlgMPG dlg;
  const bool ok = FrameCatch("wDlgMPG.DlgMPG", [&] {
    QDlgMPGData work = data;
    dlg.data = &work;
    dlg.setWindowTitle(QString::fromStdString(work.caption));
    dlg.WriteControls();
    TranForm(&dlg);
    const bool accepted = dlg.exec() == QDialog::Accepted;
    if (accepted) {
      dlg.ReadControls();
      data = work;
    }
    // The copy ends with this lambda but the form doesn't; the field and format handlers do
    // nothing once the pointer is null.
    dlg.data = nullptr;
    return accepted;
  });
  return ok && ErrNone();  // an error inside answers false, left for the caller
}

}  // namespace ts
