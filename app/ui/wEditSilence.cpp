#include "app/ui/wEditSilence.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/Help.h"
#include "app/ui/CommonProcsQt.h"
#include "core/ErrMon.h"

namespace ts {
namespace {

template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}

constexpr int32_t kTimeUnit = 1;

}  // namespace

TfrmEditSilence::TfrmEditSilence(QWidget* parent) : TFormDialog(parent) {
  setObjectName("frmEditSilence");
  setWindowTitle("Silence");
  gbLength = Named(new QGroupBox("Enter length", this), "gbLength");
  edValue = Named(new QLineEdit(gbLength), "edValue");
  auto* box = new QHBoxLayout(gbLength);
  box->addWidget(edValue);
  btnOK = Named(new QPushButton("OK", this), "btnOK");
  btnOK->setDefault(true);
  btnCancel = Named(new QPushButton("Cancel", this), "btnCancel");
  btnHelp = Named(new QPushButton("&Help", this), "btnHelp");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {btnOK, btnCancel, btnHelp}) buttons->addWidget(b);
  auto* main = new QVBoxLayout(this);
  main->addWidget(gbLength);
  main->addLayout(buttons);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnHelp, &QPushButton::clicked, this, [] { HelpShow("inserting_silence"); });
  Loaded();
}

bool DlgSilenceLength(double& length) {
  TfrmEditSilence form;
  return FrameCatch("wEditSilence.DlgSilenceLength", [&] {
    PosToEdit(form.edValue, kTimeUnit, false, length);
    form.edValue->selectAll();
    if (form.exec() != QDialog::Accepted) return false;
    length = PosFromEdit(form.edValue, kTimeUnit, false, length);
    return true;
  });
}

}  // namespace ts
