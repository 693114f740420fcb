/*
 * Asks for the two deinterlace choices in a modal dialog. DlgDeint turns the stored numbers into
 * list positions, runs the dialog and writes the chosen positions back, while the form class only
 * builds the widgets and ties the buttons to accept and reject.
 */
#include "effects/ui/wDlgDeint.h"

#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <cmath>

#include "core/ErrMon.h"
#include "core/ui/Translator.h"

namespace ts {

// Every widget gets a parent, so Qt deletes them with the dialog. Loaded() comes last, when all of
// them exist.
TfrmDlgDeint::TfrmDlgDeint(QWidget* parent) : TFormDialog(parent) {
  setObjectName("frmDlgDeint");
  setFixedSize(321, 160);
  GroupBox1 = new QGroupBox(this);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setGeometry(12, 9, 294, 96);
  Label1 = new QLabel("Eliminate", GroupBox1);
  Label1->setObjectName("Label1");
  Label1->setGeometry(16, 26, 120, 19);
  lstEliminate = new QComboBox(GroupBox1);
  lstEliminate->setObjectName("lstEliminate");
  lstEliminate->setGeometry(150, 23, 130, 24);
  Label2 = new QLabel("Generate New Line:", GroupBox1);
  Label2->setObjectName("Label2");
  Label2->setGeometry(16, 60, 130, 19);
  lstGenerate = new QComboBox(GroupBox1);
  lstGenerate->setObjectName("lstGenerate");
  lstGenerate->setGeometry(150, 57, 130, 24);
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setGeometry(135, 118, 84, 28);
  btnOK->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(219, 118, 84, 28);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  Loaded();
}

// Rounds to the nearest whole number, then maps everything above 0 to the second item: 0.4 gives
// 0, 0.6 gives 1, 7 gives 1 and -3 gives 0. NaN and infinities pick the first item.
int32_t DeintItemIndex(double value) {
  if (!std::isfinite(value)) return 0;
  const double r = std::nearbyint(value);
  return r <= 0 ? 0 : 1;
}

bool DlgDeint(QDlgData& data) {
  TfrmDlgDeint dlg;
  return FrameCatch("wDlgDeint.DlgDeint", [&] {
    dlg.setWindowTitle(QString::fromStdString(data.caption));
    if (QScreen* s = QGuiApplication::primaryScreen()) dlg.move(s->availableGeometry().center() - dlg.rect().center());
    // The items go in before the index is set, since an empty combo box cannot take one.
    dlg.lstEliminate->addItems({"Odd Lines", "Even Lines"});
    dlg.lstGenerate->addItems({"Interpolate (better)", "Duplicate (faster)"});
    dlg.lstEliminate->setCurrentIndex(DeintItemIndex(data.value[0]));
    dlg.lstGenerate->setCurrentIndex(DeintItemIndex(data.value[1]));
    TranForm(&dlg);
    // Any end other than OK returns before the writes below, so the caller's values stay as they
    // were.
    if (dlg.exec() != QDialog::Accepted) return false;
    data.value[0] = dlg.lstEliminate->currentIndex();
    data.value[1] = dlg.lstGenerate->currentIndex();
    return true;
  });
}

}  // namespace ts
