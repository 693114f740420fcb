/*
 * Runs a modal dialog with one text field for the preview position. The current position is shown
 * in the unit VideoUnit selects, and after OK the text is parsed against that same position.
 * Cancel returns false before either reference is written.
 */
#include "app/ui/wGotoFrame.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/CommonProcs.h"
#include "app/ui/CommonProcsQt.h"
#include "app/ui/DialogParts.h"
#include "app/wGotoFrameRules.h"
#include "core/ErrMon.h"

namespace ts {

TfrmGoto::TfrmGoto(QWidget* parent) : TFormDialog(parent) {
  setObjectName("frmGoto");
  setWindowTitle("Change Position");
  boxEdit = Named(new QGroupBox(this), "boxEdit");
  edPos = Named(new QLineEdit(boxEdit), "edPos");
  labMaxVal = Named(new QLabel(boxEdit), "labMaxVal");
  auto* box = new QVBoxLayout(boxEdit);
  box->addWidget(edPos);
  box->addWidget(labMaxVal);
  // The buttons must exist before DialogButtonRow can lay them out; the form keeps its own
  // pointers to them.
  const QDialogButtons db = MakeDialogButtons(this, "menu_preview");
  btnOK = db.ok;
  btnCancel = db.cancel;
  btnHelp = db.help;
  auto* buttons = DialogButtonRow(db);
  auto* main = new QVBoxLayout(this);
  main->addWidget(boxEdit);
  main->addLayout(buttons);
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
    // Parsing goes into locals first, so an exception here would leave the caller's position and
    // relative as they were.
    const double value = GotoReadPosition(form.edPos->text().toStdString(), VideoUnit, position, isRelative);
    position = value;
    relative = isRelative;
    return true;
  });
}

}  // namespace ts
