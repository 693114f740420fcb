// The frame-rate dialog of the video list: one rate for the selected blocks,
// typed as a rate or as a frame duration.
#pragma once

#include <QDialog>
#include <cstdint>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ts {

class TfrmFPS : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmFPS(QWidget* parent = nullptr);

  QGroupBox* gbFrameRate;
  QLineEdit *edFrameRate, *edFrameDuration;
  QPushButton *btnFrameRate, *btnFrameDuration;
  QLabel* labItems;
  QPushButton *btnOK, *btnCancel, *btnHelp;
  double initialRate = 1.0;

  void ShowRate(double rate);
  void Fps_OnChange();
  void FrameDuration_OnChange();
  void SelectFrameRate();
  void SelectFrameDuration();
};

// True exactly for OK; the rate is then within 0.001 .. 1,000,000.
bool DlgEditFrameRate(double& rate, int32_t count);

}  // namespace ts
