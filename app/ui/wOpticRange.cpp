/*
 * Lets the user edit a start and an end frame position, each with a check box, held in the global
 * gOpticRangeParams. DlgOpticRange fills the form from that global, runs it modally and writes the
 * fields back only after OK, so Cancel leaves the record as it was. The two Get Value handlers
 * take their presets from the same record and change nothing but the text of their own field.
 */
#include "app/ui/wOpticRange.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/CommonProcs.h"
#include "app/ui/CommonProcsQt.h"
#include "app/ui/DialogParts.h"
#include "core/ErrMon.h"
#include "core/ui/CtlPopup.h"

namespace ts {
namespace {

const char* const kFlexText = "Adjust position when files are inserted or deleted";

// The new widgets come back through the reference parameters, which are the form's own members.
// Ownership goes by Qt parent: the group belongs to the form and the other three to the group, so
// nothing is deleted by hand.
QGroupBox* PositionGroup(QWidget* parent, const char* title, const char* name, QLineEdit*& edit, const char* editName,
                         QPushButton*& button, const char* buttonName, QCheckBox*& check, const char* checkName) {
  auto* group = Named(new QGroupBox(title, parent), name);
  edit = Named(new QLineEdit(group), editName);
  button = Named(new QPushButton("Get Value...", group), buttonName);
  check = Named(new QCheckBox(kFlexText, group), checkName);
  auto* grid = new QGridLayout(group);
  grid->addWidget(edit, 0, 0);
  grid->addWidget(button, 0, 1);
  grid->addWidget(check, 1, 0, 1, 2);
  return group;
}

// The preset chosen from a popup at the mouse into the field (1-based in frames).
void OfferPositions(QLineEdit* edit, const char* const texts[3], const double values[3]) {
  std::string menu;
  // Item numbers start at 1, so number 2 stands for values[1]. A result outside 1 to 3 leaves the
  // field as it was.
  for (int32_t i = 0; i < 3; ++i) PopupAddItem(menu, texts[i], i + 1);
  const int32_t chosen = PopupDisplay(-1, -1, menu);
  if (chosen >= 1 && chosen <= 3) PosToEdit(edit, VideoUnit, true, values[chosen - 1]);
}

}  // namespace

TfrmOpticRange::TfrmOpticRange(QWidget* parent) : TFormDialog(parent) {
  setObjectName("frmOpticRange");
  setWindowTitle("Video Effects Range");
  gbStart = PositionGroup(this, "Start Position", "gbStart", edStart, "edStart", btnStartGet, "btnStartGet",
                          chkFlexStart, "chkFlexStart");
  gbEnd =
      PositionGroup(this, "End Position", "gbEnd", edEnd, "edEnd", btnEndGet, "btnEndGet", chkFlexEnd, "chkFlexEnd");
  const QDialogButtons db = MakeDialogButtons(this, "wnd_optic_in_out_points");
  btnOK = db.ok;
  btnCancel = db.cancel;
  btnHelp = db.help;
  auto* buttons = DialogButtonRow(db);
  auto* main = new QVBoxLayout(this);
  main->addWidget(gbStart);
  main->addWidget(gbEnd);
  main->addLayout(buttons);
  connect(btnStartGet, &QPushButton::clicked, this, &TfrmOpticRange::btnStartGetClick);
  connect(btnEndGet, &QPushButton::clicked, this, &TfrmOpticRange::btnEndGetClick);
  Loaded();
}

void TfrmOpticRange::btnStartGetClick() {
  static const char* const texts[3] = {"Current frame", "First frame", "First frame of the first highlighted file"};
  const QOpticRangeParams& p = gOpticRangeParams;
  // Taken from the record at the click, not from the fields, so text typed so far has no influence
  // on the presets.
  const double values[3] = {p.CurrentPos, p.FirstPos, p.SelStart};
  OfferPositions(edStart, texts, values);
}

void TfrmOpticRange::btnEndGetClick() {
  static const char* const texts[3] = {"Current frame", "Last frame (maximum value)",
                                       "Last frame of the last highlighted file"};
  const QOpticRangeParams& p = gOpticRangeParams;
  const double values[3] = {p.CurrentPos, p.LastPos, p.SelEnd};
  OfferPositions(edEnd, texts, values);
}

bool DlgOpticRange() {
  TfrmOpticRange form;
  return FrameCatch("wOpticRange.DlgOpticRange", [&] {
    QOpticRangeParams& p = gOpticRangeParams;
    PosToEdit(form.edStart, VideoUnit, true, p.Start);
    PosToEdit(form.edEnd, VideoUnit, true, p.End);
    form.chkFlexStart->setChecked(p.FlexStart != 0);
    form.chkFlexEnd->setChecked(p.FlexEnd != 0);
    if (form.exec() != QDialog::Accepted) return false;
    // Both fields are converted before either member is assigned; an exception from the second
    // conversion then cannot leave a new start beside the old end.
    const double start = PosFromEdit(form.edStart, VideoUnit, true, p.Start);
    const double end = PosFromEdit(form.edEnd, VideoUnit, true, p.End);
    p.Start = start;
    p.End = end;
    // Stored as -1 or 0, while loading takes any nonzero value as checked: a 1 in the record shows
    // as checked and becomes -1 after OK.
    p.FlexStart = form.chkFlexStart->isChecked() ? -1 : 0;
    p.FlexEnd = form.chkFlexEnd->isChecked() ? -1 : 0;
    return true;
  });
}

}  // namespace ts
