// The progress window of a run and the question Pause, Esc and closing it
// ask. Modeless; the run pumps messages, which is what makes it answer.
#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "app/Progress.h"
#include "core/ui/BaseForms.h"

class QCheckBox;

namespace ts {

class TfrmProgress : public TFormDialog {
  Q_OBJECT
 public:
  explicit TfrmProgress(QWidget* parent = nullptr);
  QLabel *labVideoInfo1, *labVideoInfo2, *labAudioInfo1, *labAudioInfo2, *labElapsed, *labRemaining;
  QProgressBar *Bar1, *Bar2;
  QLabel *noData1 = nullptr, *noData2 = nullptr;
  QPushButton *btnMinimize, *btnPause;
  QCheckBox* chkProcessingPreview;

  void PrepareBar(QProgressBar* bar, QLabel*& noData, bool hasData);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;
};

class TfrmAbort : public TFormDialog {
  Q_OBJECT
 public:
  explicit TfrmAbort(QWidget* parent = nullptr);
  int32_t answer = 0;  // 0 continue, 1 abort, 2 stop
  QPushButton *btnAbort, *btnContinue, *btnStop;
};

// The window side of the progress routines; installed by the program.
class QtProgressUi : public QProgressUi {
 public:
  bool Open(const std::string& caption, bool video, bool audio) override;
  void SetInfo(int32_t side, const std::string& text) override;
  void SetInfo2(int32_t side, const std::string& text, bool warning) override;
  void SetBar(int32_t side, int32_t position) override;
  void SetTimes(const std::string& elapsed, const std::string& remaining) override;
  void Close() override;
  int32_t AskAbort() override;
  TfrmProgress* Form() const { return form_; }

 private:
  TfrmProgress* form_ = nullptr;
};

QtProgressUi& QtProgress();

}  // namespace ts
