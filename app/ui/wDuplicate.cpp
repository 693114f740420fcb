#include "app/ui/wDuplicate.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/wDuplicateRules.h"
#include "core/ErrMon.h"
#include "core/ui/VCLUtils.h"

namespace ts {
namespace {

template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}

}  // namespace

TfrmDuplicate::TfrmDuplicate(QWidget* parent) : TFormDialog(parent) {
  setObjectName("frmDuplicate");
  setWindowTitle("Paste/Duplicate");
  gbRepeat = Named(new QGroupBox("Repeat", this), "gbRepeat");
  edValue = Named(new QLineEdit(gbRepeat), "edValue");
  labMax = Named(new QLabel(gbRepeat), "labMax");
  auto* box = new QHBoxLayout(gbRepeat);
  box->addWidget(edValue);
  box->addWidget(labMax);
  btnOK = Named(new QPushButton("OK", this), "btnOK");
  btnOK->setDefault(true);
  btnCancel = Named(new QPushButton("Cancel", this), "btnCancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {btnOK, btnCancel}) buttons->addWidget(b);
  auto* main = new QVBoxLayout(this);
  main->addWidget(gbRepeat);
  main->addLayout(buttons);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  Loaded();
}

bool DlgRepeatCount(int32_t& count, int32_t maximum) {
  TfrmDuplicate form;
  return FrameCatch("wDuplicate.DlgRepeatCount", [&] {
    TEdit_SetInt(form.edValue, count);
    form.labMax->setText(QString::fromStdString(RepeatMaxText(maximum)));
    form.edValue->selectAll();
    if (form.exec() != QDialog::Accepted) return false;
    count = RepeatCountFromText(form.edValue->text().toStdString(), maximum);
    return true;
  });
}

}  // namespace ts
