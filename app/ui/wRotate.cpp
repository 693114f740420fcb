/*
 * Lets the user pick one of four rotations in a modal dialog. The constructor registers each
 * button in an exclusive group under its kRotate id, and DlgRotate translates between those ids
 * and the stored rotation value, once before showing the form and once after OK.
 */
#include "app/ui/wRotate.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/OutputGeometry.h"
#include "app/ui/DialogParts.h"
#include "core/ErrMon.h"

namespace ts {

TfrmRotate::TfrmRotate(QWidget* parent) : TFormDialog(parent) {
  setObjectName("frmRotate");
  auto* top = new QVBoxLayout(this);
  auto* box = new QGroupBox("Rotate image", this);
  box->setObjectName("gbRotate");
  auto* bl = new QHBoxLayout(box);
  group = new QButtonGroup(this);
  group->setExclusive(true);
  const auto button = [&](const char* name, const char* text, const char* hint, int id) {
    auto* b = new QToolButton(box);
    b->setObjectName(name);
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);  // flat
    b->setCheckable(true);
    b->setMinimumSize(48, 48);
    // This id is what checkedId returns later.
    group->addButton(b, id);
    bl->addWidget(b);
    return b;
  };
  btnNoChange = button("btnNoChange", "0\u00b0", "No rotation", kRotateNoChange);
  btnRight = button("btnRight", "\u21bb 90\u00b0", "90 degrees clockwise", kRotateRight);
  btnLeft = button("btnLeft", "\u21ba 90\u00b0", "90 degrees counter-clockwise", kRotateLeft);
  btnUpside = button("btnUpside", "180\u00b0", "Upside down", kRotateUpside);
  top->addWidget(box);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  const QDialogButtons db = MakeDialogButtons(this, "vid_rotate");
  btnOK = db.ok;
  btnCancel = db.cancel;
  btnHelp = db.help;
  for (QPushButton* b : {btnOK, btnCancel, btnHelp}) buttons->addWidget(b);
  top->addLayout(buttons);
  Loaded();
}

bool DlgRotate(QoutputData& out) {
  TfrmRotate form;
  return FrameCatch("wRotate.DlgRotate", [&] {
    form.setWindowTitle("Rotate Image");
    // Rotate_ButtonOf has to give one of the ids registered in the constructor, as button()
    // returns null for others. Checking a button up front also means that checkedId finds one
    // after OK: in an exclusive group a click cannot uncheck the current button.
    form.group->button(Rotate_ButtonOf(out.rotation))->setChecked(true);
    if (form.exec() != QDialog::Accepted) return false;
    out.rotation = Rotate_ValueOf(form.group->checkedId());
    return true;
  });
}

}  // namespace ts
