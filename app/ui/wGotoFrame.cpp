#include "app/ui/wGotoFrame.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/CommonProcs.h"
#include "app/Help.h"
#include "app/ui/CommonProcsQt.h"
#include "app/wGotoFrameRules.h"
#include "core/ErrMon.h"

namespace ts {
namespace {

template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}

}  // namespace

TfrmGoto::TfrmGoto(QWidget* parent) : TFormDialog(parent) {
  setObjectName("frmGoto");
  setWindowTitle("Change Position");
  boxEdit = Named(new QGroupBox(this), "boxEdit");
  edPos = Named(new QLineEdit(boxEdit), "edPos");
  labMaxVal = Named(new QLabel(boxEdit), "labMaxVal");
  auto* box = new QVBoxLayout(boxEdit);
  box->addWidget(edPos);
  box->addWidget(labMaxVal);
  btnOK = Named(new QPushButton("OK", this), "btnOK");
  btnOK->setDefault(true);
  btnCancel = Named(new QPushButton("Cancel", this), "btnCancel");
  btnHelp = Named(new QPushButton("&Help", this), "btnHelp");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {btnOK, btnCancel, btnHelp}) buttons->addWidget(b);
  auto* main = new QVBoxLayout(this);
  main->addWidget(boxEdit);
  main->addLayout(buttons);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnHelp, &QPushButton::clicked, this, [] { HelpShow("menu_preview"); });
  Loaded();
}

bool DlgGotoPosition(double& position, int32_t& relative, double maximum) {
  TfrmGoto form;
  return Frame("wGotoFrame.DlgGotoPosition", [&] {
    form.boxEdit->setTitle(QString::fromStdString(GotoGroupCaption(VideoUnit)));
    form.labMaxVal->setText(QString::fromStdString(GotoMaxLabel(VideoUnit, maximum)));
    PosToEdit(form.edPos, VideoUnit, true, position);
    form.edPos->selectAll();
    if (form.exec() != QDialog::Accepted) return false;
    int32_t isRelative = 0;
    const double value = GotoReadPosition(form.edPos->text().toStdString(), VideoUnit, position, isRelative);
    position = value;
    relative = isRelative;
    return true;
  });
}

}  // namespace ts
