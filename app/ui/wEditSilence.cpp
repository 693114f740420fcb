/*
 * Asks for a length in a modal form with one edit field. DlgSilenceLength writes the current
 * length as text, runs the form and reads the text back after OK; Cancel leaves the length
 * unchanged.
 */
#include "app/ui/wEditSilence.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/CommonProcsQt.h"
#include "app/ui/DialogParts.h"
#include "core/ErrMon.h"

namespace ts {
namespace {

constexpr int32_t kTimeUnit = 1;

}  // namespace

TfrmEditSilence::TfrmEditSilence(QWidget* parent) : TFormDialog(parent) {
  setObjectName("frmEditSilence");
  setWindowTitle("Silence");
  gbLength = Named(new QGroupBox("Enter length", this), "gbLength");
  edValue = Named(new QLineEdit(gbLength), "edValue");
  auto* box = new QHBoxLayout(gbLength);
  box->addWidget(edValue);
  const QDialogButtons db = MakeDialogButtons(this, "inserting_silence");
  btnOK = db.ok;
  btnCancel = db.cancel;
  btnHelp = db.help;
  auto* buttons = DialogButtonRow(db);
  auto* main = new QVBoxLayout(this);
  main->addWidget(gbLength);
  main->addLayout(buttons);
  Loaded();
}

bool DlgSilenceLength(double& length) {
  TfrmEditSilence form;
  return FrameCatch("wEditSilence.DlgSilenceLength", [&] {
    PosToEdit(form.edValue, kTimeUnit, false, length);
    form.edValue->selectAll();
    if (form.exec() != QDialog::Accepted) return false;
    // The unit and the flag must match those given to PosToEdit, so the text is read in the form
    // it was shown. The old length goes in as the fallback.
    length = PosFromEdit(form.edValue, kTimeUnit, false, length);
    return true;
  });
}

}  // namespace ts
