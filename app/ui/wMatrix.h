// The matrix dialog: how many columns and rows of pictures one output
// picture holds, in which file order, with a picture of the layout.
#pragma once

#include <QDialog>
#include <QImage>
#include <cstdint>
#include <string>

#include "app/wMatrixRules.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace ts {

class TfrmCompose : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmCompose(QWidget* parent = nullptr);

  QLineEdit *edNumX, *edNumY;
  QGroupBox *radFileOrder, *radFinish;
  QRadioButton *radSerial, *radParallel, *radLongest, *radShortest;
  QGroupBox* gbSize;
  QLabel* panSize;
  QLabel* Image1;
  QImage layout;  // what Image1 shows
  QPushButton *btnOK, *btnCancel, *btnHelp;

  QMatrixParams params;  // the copy being edited
  int32_t finalWidth = 0, finalHeight = 0;
  int32_t largestCols = 1, largestRows = 1;
  bool busy = false;

  void Fill();
  void edNumXChange();
  void btnOKClick();
  // The counts and flags from the controls, without clamping.
  void ReadControls();
};

// The size (from 5 to 24) of the "Arial" font in which `label` fits a cell.
int32_t MatrixLabelFontSize(const std::string& label, int32_t cell);
// The layout picture: grey ground, the cells numbered row by row.
QImage MatrixLayoutPicture(int32_t width, int32_t height, const QMatrixParams& params);

// The final output size comes from gOutput. True exactly for Start; the
// record is written back then, with the output picture's size.
bool DlgMatrix(QMatrixParams& params);

}  // namespace ts
