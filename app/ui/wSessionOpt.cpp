/*
 * Asks which parts of a session to use, with one check box per part. The constructor builds the
 * form without a group title; DlgSessionContents sets the title and the boxes from its arguments,
 * runs the form, and writes the flags back after OK.
 */
#include "app/ui/wSessionOpt.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/DialogParts.h"
#include "core/ErrMon.h"

namespace ts {
namespace {

// Yields the -1 or 0 form of a flag. On the way in, nonzero counts as set, so a flag passed as 1
// comes back as -1 if its box stays checked.
int32_t Flag(const QCheckBox* check) { return check->isChecked() ? -1 : 0; }

}  // namespace

TfrmSesOpt::TfrmSesOpt(QWidget* parent) : TFormDialog(parent) {
  setObjectName("frmSesOpt");
  setWindowTitle("Select Session Contents");
  boxWhat = Named(new QGroupBox(this), "boxWhat");
  chkFiles = Named(new QCheckBox("List of Files (both video and audio)", boxWhat), "chkFiles");
  chkOptic = Named(new QCheckBox("Video Effects", boxWhat), "chkOptic");
  chkOutput = Named(new QCheckBox("Output Settings", boxWhat), "chkOutput");
  auto* box = new QVBoxLayout(boxWhat);
  for (QCheckBox* c : {chkFiles, chkOptic, chkOutput}) box->addWidget(c);
  const QDialogButtons db = MakeDialogButtons(this, "menu_session");
  btnOK = db.ok;
  btnCancel = db.cancel;
  btnHelp = db.help;
  auto* buttons = DialogButtonRow(db);
  auto* main = new QVBoxLayout(this);
  main->addWidget(boxWhat);
  main->addLayout(buttons);
  Loaded();
}

bool DlgSessionContents(const std::string& title, int32_t& output, int32_t& files, int32_t& effects) {
  TfrmSesOpt form;
  return FrameCatch("wSessionOpt.DlgSessionContents", [&] {
    form.boxWhat->setTitle(QString::fromStdString(title));
    form.chkOutput->setChecked(output != 0);
    form.chkFiles->setChecked(files != 0);
    form.chkOptic->setChecked(effects != 0);
    // Leaves before the first assignment, so Cancel keeps all three arguments as they were.
    if (form.exec() != QDialog::Accepted) return false;
    output = Flag(form.chkOutput);
    files = Flag(form.chkFiles);
    effects = Flag(form.chkOptic);
    return true;
  });
}

}  // namespace ts
