/*
 * Runs the modal dialog that edits the output size settings on a working copy. DlgRescale copies
 * the caller's data into the form, fills the lists and widgets, and copies the result back once OK
 * is pressed. In between, each finished edit goes through Recalc: ReadControls moves the widgets
 * into `data` and `ratio`, Rescale_Recalc adjusts them, and ShowControls writes them back. The
 * `guard` lock is held during that round, because setting a check box from code emits the same
 * signal as a click and would start Recalc again.
 */
#include "app/ui/wRescale.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/OutputGeometry.h"
#include "app/ui/CommonProcsQt.h"
#include "app/ui/DialogParts.h"
#include "app/ui/wOptions.h"
#include "core/ErrMon.h"
#include "core/ui/VCLUtils.h"

namespace ts {

bool gRescaleFixedAspect = true;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

}  // namespace

TfrmRescale::TfrmRescale(QWidget* parent) : TFormDialog(parent) {
  setObjectName("frmRescale");
  // Must come before the connections below, since Recalc takes this lock.
  SafeProc_Init(guard);
  auto* top = new QVBoxLayout(this);
  pcRescale = Named(new QTabWidget(this), "pcRescale");
  top->addWidget(pcRescale);

  auto* basic = Named(new QWidget, "tsBasic");
  auto* bl = new QVBoxLayout(basic);
  gbResolution = Named(new QGroupBox("Output Resolution", basic), "gbResolution");
  auto* rl = new QGridLayout(gbResolution);
  chkAutoRes = Named(new QCheckBox("Automatic", gbResolution), "chkAutoRes");
  rl->addWidget(chkAutoRes, 0, 0, 1, 3);
  // The ampersand and setBuddy work together: Alt+W moves the focus to edWidth, as a label cannot
  // take it itself.
  auto* lw = new QLabel("&Width", gbResolution);
  edWidth = Named(new QLineEdit(gbResolution), "edWidth");
  lw->setBuddy(edWidth);
  auto* lh = new QLabel("&Height", gbResolution);
  edHeight = Named(new QLineEdit(gbResolution), "edHeight");
  lh->setBuddy(edHeight);
  btnSelRes = Named(new QPushButton("Select...", gbResolution), "btnSelRes");
  rl->addWidget(lw, 1, 0);
  rl->addWidget(edWidth, 1, 1);
  rl->addWidget(btnSelRes, 1, 2);
  rl->addWidget(lh, 2, 0);
  rl->addWidget(edHeight, 2, 1);
  chkAspect = Named(new QCheckBox("Use &fixed aspect ratio:", gbResolution), "chkAspect");
  edRatio = Named(new QLineEdit(gbResolution), "edRatio");
  rl->addWidget(chkAspect, 3, 0);
  rl->addWidget(edRatio, 3, 1);
  bl->addWidget(gbResolution);
  auto* dl = new QHBoxLayout;
  dl->addWidget(new QLabel("Make resolution divisible by:", basic));
  edDivBy = Named(new QLineEdit(basic), "edDivBy");
  dl->addWidget(edDivBy);
  bl->addLayout(dl);
  pcRescale->addTab(basic, "Basic");

  auto* advanced = Named(new QWidget, "tsAdvanced");
  auto* al = new QVBoxLayout(advanced);
  auto* gbMethod = Named(new QGroupBox("Scaling Method", advanced), "gbMethod");
  auto* ml = new QVBoxLayout(gbMethod);
  radResample = Named(new QRadioButton("Resample (high quality)", gbMethod), "radResample");
  radResize = Named(new QRadioButton("Resize (high speed)", gbMethod), "radResize");
  ml->addWidget(radResample);
  ml->addWidget(radResize);
  al->addWidget(gbMethod);
  auto* gbMode = Named(new QGroupBox("Scaling Mode", advanced), "gbMode");
  auto* gl = new QGridLayout(gbMode);
  edSmaller = Named(new QLineEdit(gbMode), "edSmaller");
  edLarger = Named(new QLineEdit(gbMode), "edLarger");
  btnSmaller = Named(new QPushButton("Select...", gbMode), "btnSmaller");
  btnLarger = Named(new QPushButton("Select...", gbMode), "btnLarger");
  // The modes are chosen from the menus only; these fields just show the name found for the
  // current value.
  for (QLineEdit* e : {edSmaller, edLarger}) e->setReadOnly(true);
  gl->addWidget(new QLabel("Small images", gbMode), 0, 0);
  gl->addWidget(edSmaller, 0, 1);
  gl->addWidget(btnSmaller, 0, 2);
  gl->addWidget(new QLabel("Large images", gbMode), 1, 0);
  gl->addWidget(edLarger, 1, 1);
  gl->addWidget(btnLarger, 1, 2);
  gl->addWidget(new QLabel("Border color (click box to change)", gbMode), 2, 0, 1, 2);
  panBorderColor = Named(new TOptionsColorPanel(gbMode), "panBorderColor");
  gl->addWidget(panBorderColor, 2, 2);
  al->addWidget(gbMode);
  pcRescale->addTab(advanced, "Advanced");

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  const QDialogButtons db = MakeDialogButtons(this, "vid_resize");
  btnOK = db.ok;
  btnCancel = db.cancel;
  btnHelp = db.help;
  for (QPushButton* b : {btnOK, btnCancel, btnHelp}) buttons->addWidget(b);
  top->addLayout(buttons);

  // The key tells Rescale_Recalc which value was edited: 'Y' for the height, 'A' for the ratio,
  // and 'X' for the width and for edits that belong to neither, such as the divisor.
  for (QLineEdit* e : {edWidth, edDivBy, edSmaller, edLarger})
    connect(e, &QLineEdit::editingFinished, this, [this] { Recalc('X'); });
  connect(edHeight, &QLineEdit::editingFinished, this, [this] { Recalc('Y'); });
  connect(edRatio, &QLineEdit::editingFinished, this, [this] { Recalc('A'); });
  // Only switching the fixed aspect on recalculates. Switching it off leaves the numbers as they
  // are, and the next ReadControls picks the new state up.
  connect(chkAspect, &QCheckBox::toggled, this, [this](bool on) {
    if (on) Recalc('A');
  });
  connect(chkAutoRes, &QCheckBox::toggled, this, [this] { EnableAuto(); });
  connect(btnSelRes, &QPushButton::clicked, this, &TfrmRescale::btnSelResClick);
  connect(btnSmaller, &QPushButton::clicked, this, [this] { SelectMode(true); });
  connect(btnLarger, &QPushButton::clicked, this, [this] { SelectMode(false); });
  connect(panBorderColor, &TOptionsColorPanel::clicked, this, &TfrmRescale::panBorderColorClick);
  Loaded();
}

// The lists are filled by DlgRescale but belong to the form, so they are released on OK, Cancel
// and an error alike.
TfrmRescale::~TfrmRescale() {
  VList_Free(smallModes);
  VList_Free(largeModes);
}

// Copies the widgets into `data`, `ratio` and the aspect switch. The two modes are not read here,
// because SelectMode writes them straight into `data`.
void TfrmRescale::ReadControls() {
  data.resizedWidth = Rescale_ReadSize(S(edWidth->text()), data.resizedWidth);
  data.resizedHeight = Rescale_ReadSize(S(edHeight->text()), data.resizedHeight);
  data.autoSize = chkAutoRes->isChecked() ? -1 : 0;
  // This is a global, not part of the working copy, so a change to it outlives Cancel.
  gRescaleFixedAspect = chkAspect->isChecked();
  // Read after the width and height, because both new values are passed in along with the text.
  ratio = Rescale_ReadRatio(S(edRatio->text()), data.resizedWidth, data.resizedHeight);
  data.divisor = Rescale_ReadDivisor(S(edDivBy->text()));
  data.scaleMethod = radResize->isChecked() ? 0 : 1;
  data.borderColor = panBorderColor->Colour();
}

// Needs both mode lists filled, as the names are looked up in them. Callers hold `guard`: when
// chkAspect changes here, its signal calls Recalc, which would read the controls below before they
// are set. On the first show neither radio button is checked, so a scaleMethod of 0 would be read
// back as 1.
void TfrmRescale::ShowControls() {
  TEdit_SetInt(edWidth, data.resizedWidth);
  TEdit_SetInt(edHeight, data.resizedHeight);
  TEdit_SetFloat(edRatio, ratio);
  TEdit_SetInt(edDivBy, data.divisor);
  edSmaller->setText(Q(Rescale_ModeName(smallModes, data.smallMode)));
  edLarger->setText(Q(Rescale_ModeName(largeModes, data.largeMode)));
  chkAutoRes->setChecked(data.autoSize != 0);
  chkAspect->setChecked(gRescaleFixedAspect);
  (data.scaleMethod == 0 ? radResize : radResample)->setChecked(true);
  panBorderColor->SetColour(data.borderColor);
}

// Automatic size locks the width, height, ratio and preset controls. The divisor, method, modes
// and border colour stay editable.
void TfrmRescale::EnableAuto() {
  const bool on = !chkAutoRes->isChecked();
  for (QLineEdit* e : {edWidth, edHeight, edRatio}) TEdit_Enable(e, on);
  for (QWidget* w : {static_cast<QWidget*>(chkAspect), static_cast<QWidget*>(btnSelRes)}) w->setEnabled(on);
}

void TfrmRescale::Recalc(char key) {
  QSafeScope scope(guard);
  // A call that arrives while another holder has the lock is dropped, as that holder is still
  // filling the controls.
  if (!scope.Acquired()) return;
  ReadControls();
  Rescale_Recalc(data, ratio, gRescaleFixedAspect, key);
  ShowControls();
}

void TfrmRescale::btnSelResClick() {
  QVList sizes;
  VListPopulateResolutions(sizes);
  const int32_t row = VListMenu(sizes);
  if (row != NOT_FOUND) {
    QSafeScope scope(guard);
    // Takes in whatever else was typed first, since ShowControls rewrites all the fields and would
    // discard it.
    ReadControls();
    if (Rescale_ApplyPreset(data, ratio, VList_GetInt(sizes, row, vlValue, 0), VList_GetInt(sizes, row, vlValue2, 0)))
      ShowControls();
  }
  VList_Free(sizes);
}

void TfrmRescale::SelectMode(bool small) {
  const QVList& modes = small ? smallModes : largeModes;
  const int32_t row = VListMenu(modes);
  if (row == NOT_FOUND) return;
  (small ? data.smallMode : data.largeMode) = VList_GetInt(modes, row, vlValue, 0);
  // The new mode survives the ReadControls inside Recalc, and the ShowControls at its end puts the
  // new name in the field.
  Recalc('X');
}

// Changes the panel only; the colour reaches `data` with the next ReadControls, at the latest the
// one after OK.
void TfrmRescale::panBorderColorClick() { panBorderColor->SetColour(ColorPick(panBorderColor->Colour())); }

bool DlgRescale(QoutputData& out) {
  TfrmRescale form;
  const bool ok = FrameCatch("wRescale.DlgRescale", [&] {
    form.data = out;
    form.ratio = Rescale_SizeRatio(out.resizedWidth, out.resizedHeight);
    {
      // Held while the widgets get their first values, so their signals cannot recalculate from a
      // half-filled form.
      QSafeScope scope(form.guard);
      form.setWindowTitle("Video Size Settings");
      form.pcRescale->setCurrentIndex(0);
      VListPopulateSmallModes(form.smallModes);
      VListPopulateLargeModes(form.largeModes);
      form.ShowControls();
      // Called directly because the toggled signal comes only with a change: with autoSize 0 the
      // box starts unchecked, stays so, and emits nothing.
      form.EnableAuto();
    }
    // Stands outside the block above, since Recalc returns at once while the lock is held.
    form.Recalc('X');
    if (form.exec() != QDialog::Accepted) return false;
    // Reads the fields once more, so `data` holds what they show at the moment of OK.
    form.ReadControls();
    // With automatic size the width and height fields do not count; the source size is stored
    // instead.
    if (form.data.autoSize != 0) {
      form.data.resizedWidth = form.data.srcWidth;
      form.data.resizedHeight = form.data.srcHeight;
    }
    out = form.data;
    return true;
  });
  ShowPendingError();
  return ok;
}

}  // namespace ts
