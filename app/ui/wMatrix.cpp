/*
 * Lets the user choose the grid, file order and finish rule of a composed picture, and draws a
 * numbered sketch of the result. DlgMatrix copies the caller's record into the form, runs it
 * modally and copies it back only on acceptance. In between, edits of the counts or the file order
 * pass through edNumXChange, which reads the controls, clamps the counts, redraws the sketch and
 * updates the size. The busy flag keeps that handler from re-entering when the code itself writes
 * to the edit fields. The sketch is drawn by a free function that needs no dialog.
 */
#include "app/ui/wMatrix.h"

#include <QButtonGroup>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/CommonProcs.h"
#include "app/MainUnit.h"
#include "app/ui/DialogParts.h"
#include "core/ErrMon.h"
#include "core/ui/VCLUtils.h"

namespace ts {
namespace {

// Side of the square Image1. The sketch is drawn at the label's own size, so this value governs
// both.
constexpr int32_t kImageSize = 192;
const QColor kGround(128, 128, 128), kCell(224, 224, 224), kLabel(128, 0, 0);

// Font sizes are points at 96 pixels per inch, drawn without smoothing so
// the label keeps its one colour.
QFont LabelFont(int32_t size) {
  QFont f("Arial");
  // Adding 36, half of 72, rounds to the nearest pixel: size 5 gives 516 / 72 = 7, size 10 gives
  // 996 / 72 = 13.
  f.setPixelSize(std::max(1, (size * 96 + 36) / 72));
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

QGroupBox* RadioGroup(QWidget* parent, const char* title, const char* name, QRadioButton*& first, const char* firstText,
                      QRadioButton*& second, const char* secondText) {
  auto* group = Named(new QGroupBox(title, parent), name);
  // The buttons are children of their own group box, and Qt makes radio buttons exclusive among
  // siblings. With a shared parent, choosing a file order would uncheck the finish rule.
  first = new QRadioButton(firstText, group);
  second = new QRadioButton(secondText, group);
  auto* box = new QVBoxLayout(group);
  box->addWidget(first);
  box->addWidget(second);
  first->setChecked(true);
  return group;
}

// White top and left, black bottom and right lines, `width` pixels deep.
void Frame3D(QPainter& p, QRect& r, int32_t width) {
  for (int32_t i = 0; i < width; ++i) {
    // right() and bottom() of a QRect are the last pixels inside it. For a 40 pixel cell at 0 they
    // are 39, so white covers 0 to 38 and the black lines own the shared corners.
    const int32_t l = r.left(), t = r.top(), rt = r.right(), b = r.bottom();
    p.fillRect(QRect(l, t, rt - l, 1), Qt::white);
    p.fillRect(QRect(l, t, 1, b - t), Qt::white);
    p.fillRect(QRect(rt, t, 1, b - t + 1), Qt::black);
    p.fillRect(QRect(l, b, rt - l + 1, 1), Qt::black);
    // The caller's rectangle shrinks with each ring. After two rings a 40 pixel cell leaves 36
    // pixels inside for the label.
    r.adjust(1, 1, -1, -1);
  }
}

}  // namespace

int32_t MatrixLabelFontSize(const std::string& label, int32_t cell) {
  const QString text = QString::fromStdString(label);
  // The frame takes two pixels on each side and the rest is margin: a 40 pixel cell gives a limit
  // of 34, so text of at most 33 pixels passes in both directions.
  const int32_t limit = cell - 6;
  return MatrixFontSize([&](int32_t size) {
    QFontMetrics m(LabelFont(size));
    return m.horizontalAdvance(text) < limit && m.height() < limit;
  });
}

QImage MatrixLayoutPicture(int32_t width, int32_t height, const QMatrixParams& params) {
  // A zero or negative size becomes one pixel, because a painter cannot draw on a null image.
  QImage image(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
  QPainter p(&image);
  p.fillRect(image.rect(), kGround);
  const int32_t cols = std::max(params.NumCols, 1), rows = std::max(params.NumRows, 1);
  const QMatrixGrid g = MatrixGridOf(width, height, cols, rows);
  // When the area has no room for cells of at least one pixel, the bare ground is the result.
  if (g.cell <= 0) return image;
  // The longest label decides the size, so all cells share one font.
  const QFont font = LabelFont(MatrixLabelFontSize(MatrixLongestLabel(params), g.cell));
  const QFontMetrics metrics(font);
  p.setFont(font);
  p.setPen(kLabel);
  const std::string prefix = MatrixLabelPrefix(params.Parallel != 0);
  int32_t number = 1;
  for (int32_t row = 0; row < rows; ++row) {
    // The number runs on from row to row: with three columns the second row starts at 4.
    for (int32_t col = 0; col < cols; ++col, ++number) {
      QRect r(g.left + col * g.cell, g.top + row * g.cell, g.cell, g.cell);
      p.fillRect(r, kCell);
      Frame3D(p, r, 2);
      const QString label = QString::fromStdString(prefix + std::to_string(number));
      // Centred in what the frame left: a 20 pixel label in 36 pixels starts 8 pixels in. A label
      // that is too wide starts at the left edge instead of outside it.
      const int32_t x = r.left() + std::max(0, (r.width() - metrics.horizontalAdvance(label)) / 2);
      const int32_t y = r.top() + std::max(0, (r.height() - metrics.height()) / 2);
      // Clipping keeps an oversized label off the frame, and must end before the next cell is
      // filled.
      p.setClipRect(r);
      // drawText takes the baseline, not the top of the text, hence the ascent.
      p.drawText(x, y + metrics.ascent(), label);
      p.setClipping(false);
    }
  }
  return image;
}

TfrmCompose::TfrmCompose(QWidget* parent) : QDialog(parent) {
  setObjectName("frmCompose");
  setWindowTitle("Create Matrix");
  edNumX = Named(new QLineEdit(this), "edNumX");
  edNumY = Named(new QLineEdit(this), "edNumY");
  auto* counts = new QFormLayout;
  counts->addRow(new QLabel("Columns", this), edNumX);
  counts->addRow(new QLabel("Rows", this), edNumY);
  radFileOrder = RadioGroup(this, "File Order", "radFileOrder", radSerial, "Serial", radParallel, "Parallel");
  radFinish = RadioGroup(this, "Finish After Processing", "radFinish", radLongest, "...the longest file", radShortest,
                         "...the shortest file");
  gbSize = Named(new QGroupBox("Picture Size After Composition", this), "gbSize");
  panSize = Named(new QLabel(gbSize), "panSize");
  panSize->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  (new QVBoxLayout(gbSize))->addWidget(panSize);
  Image1 = Named(new QLabel(this), "Image1");
  Image1->setFixedSize(kImageSize, kImageSize);
  const QDialogButtons db = MakeDialogButtons(this, "matrix", "Start", false);
  btnOK = db.ok;
  btnCancel = db.cancel;
  btnHelp = db.help;

  auto* left = new QVBoxLayout;
  left->addLayout(counts);
  left->addWidget(radFileOrder);
  left->addWidget(radFinish);
  left->addWidget(gbSize);
  auto* top = new QHBoxLayout;
  top->addLayout(left);
  top->addWidget(Image1, 0, Qt::AlignTop);
  auto* buttons = DialogButtonRow(db);
  auto* main = new QVBoxLayout(this);
  main->addLayout(top);
  main->addLayout(buttons);

  connect(edNumX, &QLineEdit::textChanged, this, &TfrmCompose::edNumXChange);
  connect(edNumY, &QLineEdit::textChanged, this, &TfrmCompose::edNumXChange);
  // The finish buttons are not connected; ReadControls picks up their state at the next change or
  // when DlgMatrix accepts.
  for (QRadioButton* r : {radSerial, radParallel}) connect(r, &QRadioButton::clicked, this, &TfrmCompose::edNumXChange);
  connect(btnOK, &QPushButton::clicked, this, &TfrmCompose::btnOKClick);
}

void TfrmCompose::Fill() {
  // Setting the first field fires textChanged at once. Unguarded, ReadControls would then run
  // while radSerial is still checked and turn a Parallel of -1 into 0. One explicit update follows
  // when all controls are set.
  busy = true;
  TEdit_SetInt(edNumX, params.NumCols);
  TEdit_SetInt(edNumY, params.NumRows);
  (params.Parallel ? radParallel : radSerial)->setChecked(true);
  (params.QuitAfterShortest ? radShortest : radLongest)->setChecked(true);
  busy = false;
  edNumXChange();
}

void TfrmCompose::ReadControls() {
  params.NumCols = TEdit_GetInt(edNumX, params.NumCols);
  params.NumRows = TEdit_GetInt(edNumY, params.NumRows);
  // True is stored as -1, so readers test for non-zero rather than for 1.
  params.Parallel = radParallel->isChecked() ? -1 : 0;
  params.QuitAfterShortest = radShortest->isChecked() ? -1 : 0;
}

void TfrmCompose::edNumXChange() {
  if (busy) return;
  busy = true;
  ReadControls();
  bool colsChanged = false, rowsChanged = false;
  // Only a field whose count was clamped is rewritten; the other keeps its text and caret. Those
  // writes fire textChanged again, which busy absorbs.
  if (MatrixClampCells(params, largestCols, largestRows, colsChanged, rowsChanged)) {
    ShowWarning(kMatrixCellsWarning);
    if (colsChanged) TEdit_SetInt(edNumX, params.NumCols);
    if (rowsChanged) TEdit_SetInt(edNumY, params.NumRows);
  }
  // A disabled group keeps its choice, and ReadControls still stores it.
  radFinish->setEnabled(params.Parallel != 0);
  layout = MatrixLayoutPicture(Image1->width(), Image1->height(), params);
  Image1->setPixmap(QPixmap::fromImage(layout));
  MatrixOutSize(params, finalWidth, finalHeight);
  panSize->setText(QString::fromStdString(MatrixSizeText(params.OutWidth, params.OutHeight)));
  busy = false;
}

void TfrmCompose::btnOKClick() {
  // Any answer but 'Y' leaves the dialog open with its settings intact.
  if (MatrixIsLarge(params.OutWidth, params.OutHeight) &&
      YesNo(MatrixLargeQuestion(params.OutWidth, params.OutHeight), 2) != 'Y')
    return;
  accept();
}

bool DlgMatrix(QMatrixParams& params) {
  TfrmCompose form;
  return Frame("wMatrix.DlgMatrix", [&] {
    // The record, the final size and the limits must be in place before Fill, which ends by
    // clamping the counts and computing the size from them.
    form.params = params;
    form.finalWidth = gOutput.finalWidth;
    form.finalHeight = gOutput.finalHeight;
    form.largestCols = MatrixLargestCount(form.finalWidth);
    form.largestRows = MatrixLargestCount(form.finalHeight);
    form.Fill();
    if (form.exec() != QDialog::Accepted) return false;
    // Needed for the finish rule, which may have changed without any handler running. On Cancel
    // the caller's record stays untouched.
    form.ReadControls();
    params = form.params;
    return true;
  });
}

}  // namespace ts
