/*
 * Asks for one of two compression methods and a key-frame interval. The constructor lays out an
 * empty form; DlgHAV fills it from the caller's record, translates it, runs it and reads the
 * controls back. The record is written only after OK, so no working copy is needed.
 */
#include "formats/ui/wDlgHAV.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "core/ErrMon.h"
#include "core/Helpers.h"
#include "core/ui/Translator.h"
#include "core/ui/VCLUtils.h"

namespace ts {

TfrmDlgHAV::TfrmDlgHAV(QWidget* parent) : TFormDialog(parent) {
  setObjectName("frmDlgHAV");
  setFixedSize(318, 150);
  radCompr = new QGroupBox("Compression Method", this);
  radCompr->setObjectName("radCompr");
  radCompr->setGeometry(12, 8, 194, 66);
  // The two buttons share one parent, which makes them mutually exclusive in Qt. Their texts are
  // set later by DlgHAV, before translation.
  for (size_t i = 0; i < items.size(); ++i) {
    items[i] = new QRadioButton(radCompr);
    items[i]->setObjectName(QString("radCompr%1").arg(i));
    items[i]->setGeometry(10, 20 + int(i) * 20, 176, 20);
  }
  gbKFM = new QGroupBox(this);
  gbKFM->setObjectName("gbKFM");
  gbKFM->setGeometry(12, 82, 194, 56);
  auto* l1 = new QLabel("Key frame every", gbKFM);
  l1->setGeometry(10, 22, 90, 20);
  edKFM = new QLineEdit(gbKFM);
  edKFM->setObjectName("edKFM");
  edKFM->setGeometry(102, 20, 40, 22);
  auto* l2 = new QLabel("frame(s)", gbKFM);
  l2->setGeometry(148, 22, 44, 20);
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setGeometry(222, 14, 84, 28);
  btnOK->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(222, 44, 84, 28);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  Loaded();
}

bool DlgHAV(QDlgHAVData& data) {
  TfrmDlgHAV dlg;
  const bool ok = FrameCatch("wDlgHAV.DlgHAV", [&] {
    dlg.setWindowTitle(QString::fromStdString(data.caption));
    // The first method stays selected when the codec matches neither value; OK then replaces the
    // unknown codec with values[0].
    size_t sel = 0;
    for (size_t i = 0; i < dlg.items.size(); ++i) dlg.items[i]->setText(QString::fromStdString(data.texts[i]));
    for (size_t i = 0; i < dlg.items.size(); ++i)
      if (data.values[i] == data.codec) {
        sel = i;
        break;
      }
    dlg.items[sel]->setChecked(true);
    TEdit_SetInt(dlg.edKFM, data.keyFrames);
    TranForm(&dlg);
    if (dlg.exec() != QDialog::Accepted) return false;
    // Testing the second button is enough, since anything else counts as the first method.
    const int32_t item = dlg.items[1]->isChecked() ? 1 : 0;
    data.codec = data.values[size_t(RangeInt(item, 0, 1))];
    // Negative intervals become 0; the upper limit is the largest int32_t, so it cuts nothing off.
    data.keyFrames = RangeInt(TEdit_GetInt(dlg.edKFM, data.keyFrames), 0, 2147483647);
    return true;
  });
  return ok && ErrNone();  // an error inside answers false, left for the caller
}

}  // namespace ts
