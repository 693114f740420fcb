/*
 * Shows a caller's labelled values as radio buttons and hands back the value of the one chosen.
 * DlgChoose creates the buttons, checks the one matching the current value, translates the form,
 * and only then measures the texts and resizes the form around them. The value is written on OK
 * alone.
 */
#include "formats/ui/wDlgChoose.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>

#include "core/ErrMon.h"
#include "core/Helpers.h"
#include "core/ui/Translator.h"

namespace ts {
namespace {

constexpr int32_t kClientWidth = 251, kClientHeight = 91;
constexpr int32_t kGroupLeft = 13, kGroupTop = 10, kGroupWidth = 123, kGroupHeight = 66;
constexpr int32_t kButtonLeft = 149;
constexpr int32_t kItemStep = 20, kItemTop = 18;

}  // namespace

TfrmDlgSelect::TfrmDlgSelect(QWidget* parent) : TFormDialog(parent) {
  setObjectName("frmDlgSelect");
  setFixedSize(kClientWidth, kClientHeight);
  radOpt = new QGroupBox(this);
  radOpt->setObjectName("radOpt");
  radOpt->setGeometry(kGroupLeft, kGroupTop, kGroupWidth, kGroupHeight);
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setGeometry(kButtonLeft, 15, 84, 28);
  btnOK->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(kButtonLeft, 43, 84, 28);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  Loaded();
}

int32_t TfrmDlgSelect::ItemIndex() const {
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i]->isChecked()) return int32_t(i);
  return -1;
}

// With duplicate values the lowest index wins. The count is clamped here as well, so the result
// does not depend on the caller having done it.
int32_t ChooseSelectedItem(const QDlgChooseData& data) {
  const int32_t n = RangeInt(data.count, 1, kChooseMaxItems);
  for (int32_t i = 0; i < n; ++i)
    if (data.values[size_t(i)] == data.value) return i;
  return 0;
}

// Width and height grow by the difference from the constructor's layout, so the margins right of
// the buttons and below the group stay the same. A widest text of 100 with 5 items gives a group
// of 150 x 126, a form of 278 x 151 and buttons at 176. Up to two items keep the standard height;
// short texts can make the form narrower than the standard.
ChooseFit ChooseFitForm(int32_t widestText, int32_t count) {
  ChooseFit f;
  f.groupWidth = widestText + 50;
  const int32_t d = f.groupWidth - kGroupWidth;
  f.clientWidth = kClientWidth + d;
  f.buttonLeft = kButtonLeft + d;
  f.groupHeight = count > 2 ? count * kItemStep + 26 : kGroupHeight;
  f.clientHeight = kClientHeight + (f.groupHeight - kGroupHeight);
  return f;
}

bool DlgChoose(QDlgChooseData& data) {
  TfrmDlgSelect dlg;
  const bool ok = FrameCatch("wDlgChoose.DlgChoose", [&] {
    dlg.setWindowTitle(QString::fromStdString(data.caption));
    // Written to the caller's record even if the dialog is then cancelled. At least one button
    // therefore exists, which the checked item below relies on.
    data.count = RangeInt(data.count, 1, kChooseMaxItems);
    for (int32_t i = 0; i < data.count; ++i) {
      auto* r = new QRadioButton(QString::fromStdString(data.texts[size_t(i)]), dlg.radOpt);
      r->setObjectName(QString("radOpt%1").arg(i));
      dlg.items.push_back(r);
    }
    dlg.items[size_t(ChooseSelectedItem(data))]->setChecked(true);
    TranForm(&dlg);
    // measured after translation, so translated texts are not clipped
    QLabel probe;
    // The probe has no parent to inherit a font from, so it takes the group's font to measure what
    // the buttons will show.
    probe.setFont(dlg.radOpt->font());
    int32_t widest = 0;
    for (QRadioButton* r : dlg.items) {
      probe.setText(r->text());
      probe.adjustSize();
      widest = std::max(widest, int32_t(probe.sizeHint().width()));
    }
    const ChooseFit fit = ChooseFitForm(widest, data.count);
    dlg.setFixedSize(fit.clientWidth, fit.clientHeight);
    dlg.radOpt->setGeometry(kGroupLeft, kGroupTop, fit.groupWidth, fit.groupHeight);
    dlg.btnOK->move(fit.buttonLeft, dlg.btnOK->y());
    dlg.btnCancel->move(fit.buttonLeft, dlg.btnCancel->y());
    for (size_t i = 0; i < dlg.items.size(); ++i)
      dlg.items[i]->setGeometry(8, kItemTop + int32_t(i) * kItemStep, fit.groupWidth - 12, kItemStep);
    if (dlg.exec() != QDialog::Accepted) return false;
    // An index of -1, when nothing is checked, becomes 0 and so picks the first value.
    data.value = data.values[size_t(RangeInt(dlg.ItemIndex(), 0, data.count - 1))];
    return true;
  });
  return ok && ErrNone();  // an error inside answers false, left for the caller
}

}  // namespace ts
