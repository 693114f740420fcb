/*
 * Runs a modal dialog for two numbers, each shown by a slider and an edit field, and writes them
 * back only on OK. DlgTwo binds the sliders to the controls the constructor built, gives them
 * range and starting values, then runs the form, where the bars' change handlers take over. While
 * Link is on, a move of one slider shifts the other to keep the difference it had at linking; a
 * shared lock stops the two handlers from driving each other in turn.
 */
#include "effects/ui/wDlgTwo.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include "core/ErrMon.h"
#include "core/ui/Translator.h"

namespace ts {
namespace {

// Written only after OK, so a cancelled dialog leaves the remembered state alone.
bool gLinkTwo = false;  // kept for the program run

}  // namespace

TfrmDlgTwo::TfrmDlgTwo(QWidget* parent) : TFormDialog(parent) {
  setObjectName("frmDlgTwo");
  setFixedSize(401, 204);
  GroupBox1 = new QGroupBox(this);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setGeometry(12, 9, 374, 140);
  labVal1 = new QLabel(GroupBox1);
  labVal1->setObjectName("labVal1");
  labVal1->setGeometry(16, 20, 340, 18);
  auto* bar1 = new QScrollbar2(Qt::Horizontal, GroupBox1);
  bar1->setObjectName("scr1");
  bar1->setGeometry(16, 40, 265, 19);
  bar1->onChange = [this] { scr1Change(); };
  scr1 = bar1;
  ed1 = new QLineEdit(GroupBox1);
  ed1->setObjectName("ed1");
  ed1->setGeometry(294, 39, 64, 21);
  labVal2 = new QLabel(GroupBox1);
  labVal2->setObjectName("labVal2");
  labVal2->setGeometry(16, 74, 340, 18);
  auto* bar2 = new QScrollbar2(Qt::Horizontal, GroupBox1);
  bar2->setObjectName("scr2");
  bar2->setGeometry(16, 94, 265, 19);
  bar2->onChange = [this] { scr2Change(); };
  scr2 = bar2;
  ed2 = new QLineEdit(GroupBox1);
  ed2->setObjectName("ed2");
  ed2->setGeometry(294, 93, 64, 21);
  chkLink = new QCheckBox("&Link", this);
  chkLink->setObjectName("chkLink");
  chkLink->setGeometry(16, 166, 100, 22);
  connect(chkLink, &QCheckBox::toggled, this, [this] { chkLinkClick(); });
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setGeometry(215, 162, 84, 28);
  btnOK->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(299, 162, 84, 28);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  SafeProc_Init(guard);
  Loaded();
}

// Both current values become the base for later moves. Linked at 10 and 25, a move of the first to
// 14 sets the second to 25 + (14 - 10) = 29.
void TfrmDlgTwo::chkLinkClick() {
  linkActive = chkLink->isChecked() ? -1 : 0;
  if (linkActive) {
    linked1 = Slider_GetFloat(slider1);
    linked2 = Slider_GetFloat(slider2);
  }
}

void TfrmDlgTwo::scr1Change() {
  Slider_OnChange(slider1);
  if (!linkActive) return;
  // If setting the other slider fires its handler, that handler finds the lock taken and stops
  // there.
  QSafeScope scope(guard);
  if (scope.Acquired()) Slider_SetValue(slider2, linked2 + (Slider_GetFloat(slider1) - linked1));
}

void TfrmDlgTwo::scr2Change() {
  Slider_OnChange(slider2);
  if (!linkActive) return;
  QSafeScope scope(guard);
  if (scope.Acquired()) Slider_SetValue(slider1, linked1 + (Slider_GetFloat(slider2) - linked2));
}

bool DlgTwo(QDlgData& data) {
  TfrmDlgTwo dlg;
  bool ok = FrameCatch("wDlgTwo.DlgTwo", [&] {
    dlg.setWindowTitle(QString::fromStdString(data.caption));
    if (QScreen* s = QGuiApplication::primaryScreen()) dlg.move(s->availableGeometry().center() - dlg.rect().center());
    Slider_Init(dlg.slider1, dlg.scr1, dlg.ed1);
    // Slider_Init may have put another bar in place, so the form's pointer follows it.
    dlg.scr1 = dlg.slider1.scrollBar;
    Slider_Init(dlg.slider2, dlg.scr2, dlg.ed2);
    dlg.scr2 = dlg.slider2.scrollBar;
    for (QSlider* s : {&dlg.slider1, &dlg.slider2})
      Slider_Prepare(*s, data.decimals, data.minimum, data.maximum, data.smallStep, data.largeStep);
    // Link stays off while the starting values go in, or setting one would shift the other.
    dlg.linkActive = 0;
    dlg.labVal1->setText(QString::fromStdString(data.label1));
    dlg.labVal2->setText(QString::fromStdString(data.label2));
    Slider_SetValue(dlg.slider1, data.value[0]);
    Slider_SetValue(dlg.slider2, data.value[1]);
    {
      // The toggle signal is held back because chkLinkClick is called directly below, which also
      // covers an unchanged check mark.
      const QSignalBlocker quiet(dlg.chkLink);
      dlg.chkLink->setChecked(gLinkTwo);
    }
    dlg.chkLinkClick();
    TranForm(&dlg);
    if (dlg.exec() != QDialog::Accepted) return false;
    data.value[0] = Slider_GetFloat(dlg.slider1);
    data.value[1] = Slider_GetFloat(dlg.slider2);
    gLinkTwo = dlg.chkLink->isChecked();
    return true;
  });
  // Outside the catching frame, so the sliders are released after OK, Cancel or a caught error.
  Slider_Done(dlg.slider1);
  Slider_Done(dlg.slider2);
  return ok;
}

}  // namespace ts
