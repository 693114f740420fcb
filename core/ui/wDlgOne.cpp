/*
 * Builds a fixed-size form and runs it modally: DlgOne binds the slider to the bar and edit, loads
 * range and value, translates the form and reads the value back after OK. Slider_Init has to come
 * before the other slider calls, and Slider_Done follows once the guarded part has returned.
 */
#include "core/ui/wDlgOne.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "core/ErrMon.h"
#include "core/ui/Translator.h"

namespace ts {

TfrmDlgOne::TfrmDlgOne(QWidget* parent) : TFormDialog(parent) {
  setObjectName("frmDlgOne");
  setFixedSize(401, 144);
  gbValue = new QGroupBox(this);
  gbValue->setObjectName("gbValue");
  gbValue->setGeometry(12, 9, 374, 75);
  sbValue = new QScrollbar2(Qt::Horizontal, gbValue);
  sbValue->setObjectName("sbValue");
  sbValue->setGeometry(16, 31, 265, 19);
  static_cast<QScrollbar2*>(sbValue)->onChange = [this] { sbValueChange(); };
  edValue = new QLineEdit(gbValue);
  edValue->setObjectName("edValue");
  edValue->setGeometry(294, 30, 64, 21);
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setGeometry(215, 102, 84, 28);
  btnOK->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(299, 102, 84, 28);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  Loaded();
}

void TfrmDlgOne::sbValueChange() { Slider_OnChange(slider); }

bool DlgOne(QDlgData& data) {
  TfrmDlgOne dlg;
  bool ok = FrameCatch("wDlgOne.DlgOne", [&] {
    dlg.setWindowTitle(QString::fromStdString(data.caption));
    // Subtracting the dialog's own centre gives its top left corner: on a 1920 by 1080 area at the
    // origin, (959, 539) minus (200, 71) is (759, 468).
    if (QScreen* s = QGuiApplication::primaryScreen()) dlg.move(s->availableGeometry().center() - dlg.rect().center());
    Slider_Init(dlg.slider, dlg.sbValue, dlg.edValue);
    // Slider_Init can put its own bar in place of the one passed in, so the form's pointer is
    // refreshed.
    dlg.sbValue = dlg.slider.scrollBar;
    Slider_Prepare(dlg.slider, data.decimals, data.minimum, data.maximum, data.smallStep, data.largeStep);
    dlg.gbValue->setTitle(QString::fromStdString(data.label1));
    Slider_SetValue(dlg.slider, data.value[0]);
    TranForm(&dlg);
    if (dlg.exec() != QDialog::Accepted) return false;
    data.value[0] = Slider_GetFloat(dlg.slider);
    return true;
  });
  Slider_Done(dlg.slider);
  return ok;
}

}  // namespace ts
