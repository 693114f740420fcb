/*
 * Edits four crop margins on a working copy of the output settings and draws the resulting
 * rectangle over a preview picture. Apply is the central step: ReadControls takes the fields into
 * data, then ShowControls runs Crop_Apply and writes margins, size, ratio and rectangle back.
 * DlgCrop prepares the preview before the first ShowControls, because the drawing needs its
 * display and scale. The caller's settings are assigned only after OK.
 */
#include "app/ui/wCrop.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/OutputGeometry.h"
#include "app/ui/DialogParts.h"
#include "core/ErrMon.h"
#include "core/ui/VCLUtils.h"
#include "effects/ui/CtlDisplay.h"

namespace ts {
namespace {

std::string S(const QString& s) { return s.toStdString(); }

constexpr int kViewWidth = 320, kViewHeight = 240;

}  // namespace

TfrmCrop::TfrmCrop(QWidget* parent) : TFormDialog(parent) {
  setObjectName("frmCrop");
  SafeProc_Init(guard);
  auto* top = new QHBoxLayout(this);
  panView = Named(new QFrame(this), "panView");
  panView->setFixedSize(kViewWidth, kViewHeight);
  top->addWidget(panView);
  auto* side = new QVBoxLayout;
  auto* grid = new QGridLayout;
  // Puts the caption in the given column and the edit in the next one, so Ratio at column 2 has
  // its field in column 3.
  const auto field = [&](const char* caption, const char* name, int row, int col, bool readOnly) {
    auto* e = Named(new QLineEdit(this), name);
    e->setReadOnly(readOnly);
    grid->addWidget(new QLabel(caption, this), row, col);
    grid->addWidget(e, row, col + 1);
    return e;
  };
  edLeft = field("Left", "edLeft", 0, 0, false);
  edTop = field("Top", "edTop", 1, 0, false);
  edRight = field("Right", "edRight", 2, 0, false);
  edBottom = field("Bottom", "edBottom", 3, 0, false);
  edWidth = field("Width", "edWidth", 0, 2, true);
  edHeight = field("Height", "edHeight", 1, 2, true);
  edRatio = field("Ratio", "edRatio", 2, 2, true);
  side->addLayout(grid);
  chkResize = Named(new QCheckBox(this), "chkResize");
  side->addWidget(chkResize);
  btnNoCrop = Named(new QPushButton("No Cropping", this), "btnNoCrop");
  side->addWidget(btnNoCrop);
  side->addStretch();
  const QDialogButtons db = MakeDialogButtons(this, "vid_crop");
  btnOK = db.ok;
  btnCancel = db.cancel;
  btnHelp = db.help;
  for (QPushButton* b : {btnOK, btnCancel, btnHelp}) side->addWidget(b);
  top->addLayout(side);

  connect(btnNoCrop, &QPushButton::clicked, this, &TfrmCrop::btnNoCropClick);
  // editingFinished comes on Enter or when focus leaves, so a half-typed margin is not applied.
  // The check box is not connected; its state is picked up by the next ReadControls, at the latest
  // after OK.
  for (QLineEdit* e : {edLeft, edTop, edRight, edBottom})
    connect(e, &QLineEdit::editingFinished, this, &TfrmCrop::Apply);
  Loaded();
}

void TfrmCrop::ReadControls() {
  data.cropLeft = Crop_ReadMargin(S(edLeft->text()));
  data.cropTop = Crop_ReadMargin(S(edTop->text()));
  data.cropRight = Crop_ReadMargin(S(edRight->text()));
  data.cropBottom = Crop_ReadMargin(S(edBottom->text()));
  // The flag is stored as -1 or 0; ShowControls takes any nonzero value as checked.
  data.resizeBack = chkResize->isChecked() ? -1 : 0;
}

void TfrmCrop::ShowControls() {
  // Runs before the fields are filled, so they show the margins as Crop_Apply leaves them in data.
  const QCropSize s = Crop_Apply(data);
  TEdit_SetInt(edLeft, data.cropLeft);
  TEdit_SetInt(edTop, data.cropTop);
  TEdit_SetInt(edRight, data.cropRight);
  TEdit_SetInt(edBottom, data.cropBottom);
  TEdit_SetInt(edWidth, s.width);
  TEdit_SetInt(edHeight, s.height);
  TEdit_SetFloat(edRatio, s.ratio);
  chkResize->setChecked(data.resizeBack != 0);
  const QCropRect r = Crop_DisplayRect(data, preview.scale);
  // The corners become position and size: left 10 and right 110 give a width of 100.
  Display_DrawFocusRect(preview.display, QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), true, 1);
}

void TfrmCrop::Apply() {
  QSafeScope scope(guard);
  // Without the guard the call leaves both data and fields as they are.
  if (!scope.Acquired()) return;
  ReadControls();
  ShowControls();
}

void TfrmCrop::btnNoCropClick() {
  // Setting text from code does not emit editingFinished, so Apply is called once after all four
  // fields are zero.
  for (QLineEdit* e : {edLeft, edTop, edRight, edBottom}) TEdit_SetInt(e, 0);
  Apply();
}

bool DlgCrop(QoutputData& out, const Qimg& picture) {
  TfrmCrop form;
  const bool smooth = Preview_GetSmooth();
  const bool ok = FrameCatch("wCrop.DlgCrop", [&] {
    form.data = out;
    form.setWindowTitle("Crop");
    form.chkResize->setText(QString("Resize back to %1 x %2").arg(out.resizedWidth).arg(out.resizedHeight));
    Preview_Init(form.preview, form.panView, 0);
    // the main window's panels keep their smoothing
    Preview_SetSmooth(smooth);
    Preview_SetColor(form.preview, uint32_t(PreviewBackColor));
    Preview_Show(form.preview, picture);
    // The fields must be filled before Apply, which would otherwise read empty edits over the
    // margins just copied from the caller.
    form.ShowControls();
    form.Apply();
    if (form.exec() != QDialog::Accepted) return false;
    // Reads the fields once more, so data matches what they held at OK, and Crop_Apply runs on
    // them before the copy out.
    form.ReadControls();
    Crop_Apply(form.data);
    out = form.data;
    return true;
  });
  // OK and Cancel both return only from the lambda, so the preview is released either way while
  // the form still exists.
  Preview_Done(form.preview);
  return ok;
}

}  // namespace ts
