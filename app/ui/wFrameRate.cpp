/*
 * Edits a frame rate that can be entered as a rate or as the duration of one frame, by typing or
 * from a popup menu. Every input is first turned into a rate and handed to ShowRate, which
 * rewrites both fields so that they agree. DlgEditFrameRate keeps the clamped starting rate in
 * initialRate as the fallback for the conversions, and takes its result from the rate field after
 * OK.
 */
#include "app/ui/wFrameRate.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/ui/CommonProcsQt.h"
#include "app/ui/DialogParts.h"
#include "app/wFrameRateRules.h"
#include "core/ErrMon.h"
#include "core/ui/CtlPopup.h"

namespace ts {
namespace {

// Leaving a field acts only when the user changed it, so tabbing through
// the duration field does not round the rate.
void OnLeave(QLineEdit* edit, void (TfrmFPS::*handler)(), TfrmFPS* form) {
  QObject::connect(edit, &QLineEdit::editingFinished, form, [edit, handler, form] {
    // Typing sets the modified flag and setText clears it, so after ShowRate neither field acts
    // again until the user types in it.
    if (edit->isModified()) (form->*handler)();
  });
}

}  // namespace

TfrmFPS::TfrmFPS(QWidget* parent) : QDialog(parent) {
  setObjectName("frmFPS");
  setWindowTitle("Input Frame Rate");
  gbFrameRate = Named(new QGroupBox("Frame Rate / Duration", this), "gbFrameRate");
  edFrameRate = Named(new QLineEdit(gbFrameRate), "edFrameRate");
  edFrameDuration = Named(new QLineEdit(gbFrameRate), "edFrameDuration");
  btnFrameRate = Named(new QPushButton("Frame Rate (FPS)", gbFrameRate), "btnFrameRate");
  btnFrameDuration = Named(new QPushButton("Frame Duration (sec)", gbFrameRate), "btnFrameDuration");
  auto* grid = new QGridLayout(gbFrameRate);
  grid->addWidget(btnFrameRate, 0, 0);
  grid->addWidget(edFrameRate, 0, 1);
  grid->addWidget(btnFrameDuration, 1, 0);
  grid->addWidget(edFrameDuration, 1, 1);
  labItems = Named(new QLabel(this), "labItems");
  const QDialogButtons db = MakeDialogButtons(this, "frame_rate");
  btnOK = db.ok;
  btnCancel = db.cancel;
  btnHelp = db.help;
  auto* buttons = DialogButtonRow(db);
  auto* main = new QVBoxLayout(this);
  main->addWidget(gbFrameRate);
  main->addWidget(labItems);
  main->addLayout(buttons);

  OnLeave(edFrameRate, &TfrmFPS::Fps_OnChange, this);
  OnLeave(edFrameDuration, &TfrmFPS::FrameDuration_OnChange, this);
  connect(btnFrameRate, &QPushButton::clicked, this, &TfrmFPS::SelectFrameRate);
  connect(btnFrameDuration, &QPushButton::clicked, this, &TfrmFPS::SelectFrameDuration);
}

void TfrmFPS::ShowRate(double rate) {
  edFrameRate->setText(QString::fromStdString(FpsRateText(rate)));
  edFrameDuration->setText(QString::fromStdString(FpsDurationText(rate)));
}

void TfrmFPS::Fps_OnChange() { ShowRate(FpsFromRateText(edFrameRate->text().toStdString(), initialRate)); }

void TfrmFPS::FrameDuration_OnChange() {
  // The duration typed is itself rewritten from the rate it gives, so the field may show a
  // different text afterwards.
  ShowRate(FpsFromDurationText(edFrameDuration->text().toStdString(), initialRate));
}

void TfrmFPS::SelectFrameRate() {
  QVList presets;
  VListPopulateFPS(presets);
  const int32_t row = VListMenu(presets);
  // A menu closed without a choice gives NOT_FOUND and leaves the fields alone. The row is an
  // index into presets, so the list is freed only after the value is read, and on both paths.
  if (row != NOT_FOUND) ShowRate(FpsClamp(VList_GetFloat(presets, row, vlValue, initialRate)));
  VList_Free(presets);
}

void TfrmFPS::SelectFrameDuration() {
  std::string menu;
  // The number of seconds is also the item's value, so picking "4 sec" returns 4, which is then
  // converted to a rate.
  for (int32_t seconds : {1, 2, 3, 4, 5, 10, 15}) PopupAddItem(menu, std::to_string(seconds) + " sec", seconds);
  const int32_t seconds = PopupDisplay(-1, -1, menu);
  if (seconds != NOT_FOUND) ShowRate(FpsFromDuration(seconds));
}

bool DlgEditFrameRate(double& rate, int32_t count) {
  TfrmFPS form;
  return FrameCatch("wFrameRate.DlgEditFrameRate", [&] {
    // A rate outside the limits is shown clamped, while the caller's value stays untouched until
    // OK.
    form.initialRate = FpsClamp(rate);
    form.labItems->setText(QString::fromStdString(FpsItemsText(count)));
    form.ShowRate(form.initialRate);
    if (form.exec() != QDialog::Accepted) return false;
    // Only the rate field is read; a typed duration counts because leaving its field has already
    // rewritten this one.
    rate = FpsFromRateText(form.edFrameRate->text().toStdString(), form.initialRate);
    return true;
  });
}

}  // namespace ts
