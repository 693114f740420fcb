/*
 * Edits three values with a scroll bar and an edit each, optionally linked so that they keep their
 * distances. DlgRGB connects the sliders to the form's widgets, loads range and values, and only
 * then applies the link state. A moved bar reaches Moved, which shifts the other two under a guard
 * that also covers the equalising button. The link state outlives the dialog, but only OK stores
 * it.
 */
#include "effects/ui/wDlgRGB.h"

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

bool gLinkRGB = false;  // kept for the program run

}  // namespace

TfrmDlgRGB::TfrmDlgRGB(QWidget* parent) : TFormDialog(parent) {
  setObjectName("frmDlgRGB");
  setFixedSize(401, 226);
  GroupBox1 = new QGroupBox(this);
  GroupBox1->setObjectName("GroupBox1");
  GroupBox1->setGeometry(12, 9, 374, 124);
  const char* names[3][4] = {{"Label1", "Red", "scrRed", "edRed"},
                             {"Label2", "Green", "scrGreen", "edGreen"},
                             {"Label3", "Blue", "scrBlue", "edBlue"}};
  QLabel* labels[3];
  QScrollBar* bars[3];
  QLineEdit* edits[3];
  for (int i = 0; i < 3; ++i) {
    const int y = 26 + 32 * i;
    labels[i] = new QLabel(names[i][1], GroupBox1);
    labels[i]->setObjectName(names[i][0]);
    labels[i]->setGeometry(16, y, 60, 19);
    // Created as QScrollbar2 although the array holds the base type; the casts below rely on it to
    // reach onChange.
    auto* bar = new QScrollbar2(Qt::Horizontal, GroupBox1);
    bar->setObjectName(names[i][2]);
    bar->setGeometry(80, y, 201, 19);
    bars[i] = bar;
    edits[i] = new QLineEdit(GroupBox1);
    edits[i]->setObjectName(names[i][3]);
    edits[i]->setGeometry(294, y - 1, 64, 21);
  }
  static_cast<QScrollbar2*>(bars[0])->onChange = [this] { scrRedChange(); };
  static_cast<QScrollbar2*>(bars[1])->onChange = [this] { scrGreenChange(); };
  static_cast<QScrollbar2*>(bars[2])->onChange = [this] { scrBlueChange(); };
  Label1 = labels[0], Label2 = labels[1], Label3 = labels[2];
  scrRed = bars[0], scrGreen = bars[1], scrBlue = bars[2];
  edRed = edits[0], edGreen = edits[1], edBlue = edits[2];
  chkLink = new QCheckBox("&Link", this);
  chkLink->setObjectName("chkLink");
  chkLink->setGeometry(16, 146, 100, 22);
  connect(chkLink, &QCheckBox::toggled, this, [this] { chkLinkClick(); });
  btnMakeEqual = new QPushButton("Make Equal", this);
  btnMakeEqual->setObjectName("btnMakeEqual");
  btnMakeEqual->setGeometry(274, 143, 112, 28);
  connect(btnMakeEqual, &QPushButton::clicked, this, [this] { btnMakeEqualClick(); });
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setGeometry(215, 184, 84, 28);
  btnOK->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(299, 184, 84, 28);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  SafeProc_Init(guard);
  Loaded();
}

// Takes the present values as the starting point from which Moved measures linked changes.
void TfrmDlgRGB::Remember() {
  for (int i = 0; i < 3; ++i) linked[i] = Slider_GetFloat(sliders[i]);
}

// Runs from the check box and also directly from DlgRGB. A new starting point is taken whenever
// the link goes on, so values changed while it was off do not cause a jump.
void TfrmDlgRGB::chkLinkClick() {
  linkActive = chkLink->isChecked() ? -1 : 0;
  if (linkActive) Remember();
}

// The two others follow the moved one's change. Their own handlers find
// the guard held for the whole move, so none of them moves the others back.
void TfrmDlgRGB::Moved(int moved) {
  // Runs for each changed slider, linked or not, and before its value is read below.
  Slider_OnChange(sliders[moved]);
  if (!linkActive) return;
  QSafeScope scope(guard);
  if (!scope.Acquired()) return;
  // The change counts from the stored starting point, not from the last move. With 10, 20 and 30
  // stored, red at 15 gives 25 and 35, and red back at 10 asks for 20 and 30 again.
  const double change = Slider_GetFloat(sliders[moved]) - linked[moved];
  for (int i = 0; i < 3; ++i)
    if (i != moved) Slider_SetValue(sliders[i], linked[i] + change);
}

void TfrmDlgRGB::scrRedChange() { Moved(0); }
void TfrmDlgRGB::scrGreenChange() { Moved(1); }
void TfrmDlgRGB::scrBlueChange() { Moved(2); }

void TfrmDlgRGB::btnMakeEqualClick() {
  // Holding the guard keeps the handlers of green and blue from shifting the other bars while they
  // are set to red.
  QSafeScope scope(guard);
  if (!scope.Acquired()) return;
  const double red = Slider_GetFloat(sliders[0]);
  Slider_SetValue(sliders[1], red);
  Slider_SetValue(sliders[2], red);
  // Without a new starting point the next linked move would jump: with 10, 20 and 30 stored and
  // all bars at 50, green at 51 would count as a change of 31 and send red to 41.
  Remember();
}

bool DlgRGB(QDlgData& data) {
  TfrmDlgRGB dlg;
  bool ok = FrameCatch("wDlgRGB.DlgRGB", [&] {
    dlg.setWindowTitle(QString::fromStdString(data.caption));
    if (QScreen* s = QGuiApplication::primaryScreen()) dlg.move(s->availableGeometry().center() - dlg.rect().center());
    QScrollBar** bars[3] = {&dlg.scrRed, &dlg.scrGreen, &dlg.scrBlue};
    QLineEdit* edits[3] = {dlg.edRed, dlg.edGreen, dlg.edBlue};
    for (int i = 0; i < 3; ++i) {
      // The slider may end up with another scroll bar than the one passed in, so the form's
      // pointer is refreshed from it right after.
      Slider_Init(dlg.sliders[i], *bars[i], edits[i]);
      *bars[i] = dlg.sliders[i].scrollBar;
      Slider_Prepare(dlg.sliders[i], data.decimals, data.minimum, data.maximum, data.smallStep, data.largeStep);
    }
    // The link has to be off while the initial values are set, or each one would shift the others.
    dlg.linkActive = 0;
    dlg.GroupBox1->setTitle(QString::fromStdString(data.label1));
    for (int i = 0; i < 3; ++i) Slider_SetValue(dlg.sliders[i], data.value[i]);
    {
      // setChecked signals only when the state changes. Blocking the signal and calling
      // chkLinkClick below runs the handler exactly once in either case, after the values it
      // remembers are set.
      const QSignalBlocker quiet(dlg.chkLink);
      dlg.chkLink->setChecked(gLinkRGB);
    }
    dlg.chkLinkClick();
    TranForm(&dlg);
    if (dlg.exec() != QDialog::Accepted) return false;
    for (int i = 0; i < 3; ++i) data.value[i] = Slider_GetFloat(dlg.sliders[i]);
    gLinkRGB = dlg.chkLink->isChecked();
    return true;
  });
  // Placed after the frame so the sliders are released after OK, Cancel or a caught error, while
  // the form's widgets still exist.
  for (QSlider& s : dlg.sliders) Slider_Done(s);
  return ok;
}

}  // namespace ts
