/*
 * Asks for a repeat count in a small modal form. DlgRepeatCount fills the field and the limit
 * label, runs the form and turns the text into a number after OK; Cancel leaves the caller's count
 * alone.
 */
#include "app/ui/wDuplicate.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/DialogParts.h"
#include "app/wDuplicateRules.h"
#include "core/ErrMon.h"
#include "core/ui/VCLUtils.h"

namespace ts {

TfrmDuplicate::TfrmDuplicate(QWidget* parent) : TFormDialog(parent) {
  setObjectName("frmDuplicate");
  setWindowTitle("Paste/Duplicate");
  gbRepeat = Named(new QGroupBox("Repeat", this), "gbRepeat");
  edValue = Named(new QLineEdit(gbRepeat), "edValue");
  labMax = Named(new QLabel(gbRepeat), "labMax");
  auto* box = new QHBoxLayout(gbRepeat);
  box->addWidget(edValue);
  box->addWidget(labMax);
  const QDialogButtons db = MakeDialogButtons(this, "");
  btnOK = db.ok;
  btnCancel = db.cancel;
  auto* buttons = DialogButtonRow(db);
  auto* main = new QVBoxLayout(this);
  main->addWidget(gbRepeat);
  main->addLayout(buttons);
  Loaded();
}

bool DlgRepeatCount(int32_t& count, int32_t maximum) {
  TfrmDuplicate form;
  return FrameCatch("wDuplicate.DlgRepeatCount", [&] {
    TEdit_SetInt(form.edValue, count);
    form.labMax->setText(QString::fromStdString(RepeatMaxText(maximum)));
    // With the old count selected, the first digit typed replaces it.
    form.edValue->selectAll();
    if (form.exec() != QDialog::Accepted) return false;
    // Nothing checks the text while it is typed; the maximum is applied here, in the conversion.
    count = RepeatCountFromText(form.edValue->text().toStdString(), maximum);
    return true;
  });
}

}  // namespace ts
