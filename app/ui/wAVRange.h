// The In/Out Points dialog: frames of a video block's file to look at, the
// sound of an audio block's file to listen to, and each block's in point,
// out point or length, the two optionally kept in line.
#pragma once

#include <cstdint>

#include "app/AVRange.h"
#include "core/ui/BaseForms.h"
#include "effects/SafeProc.h"
#include "effects/ui/ctlPreview.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace ts {

class QTrackBar2;

class TfrmAVRange : public TFormDialog {
  Q_OBJECT
 public:
  explicit TfrmAVRange(QWidget* parent = nullptr);
  ~TfrmAVRange() override;

  QTabWidget* pcPages;
  QWidget *tsVideo, *tsAudio;
  // Video page
  QLabel* labVidFile;
  QWidget* panInput;
  QLabel* panFramePos;
  QTrackBar2* tbVideo;
  QLineEdit *edVidIn, *edVidOut, *edVidLen;
  QPushButton *btnVidIn, *btnVidOut, *btnVidViewIn, *btnVidViewOut, *btnVidPrev, *btnVidNext, *btnVidAll;
  // Audio page
  QLabel* labAudFile;
  QLabel* panSamplePos;
  QTrackBar2* tbAudio;
  QLineEdit *edAudIn, *edAudOut, *edAudLen;
  QPushButton *btnAudIn, *btnAudOut, *btnAudViewIn, *btnAudViewOut, *btnAudAll;
  QPushButton *btnPlay, *btnPause, *btnStop;
  QCheckBox* chkAVLinked;
  QPushButton *btnOK, *btnCancel, *btnHelp;

  // The working copies of the blocks; OK writes them back.
  QMMBlock video, audio;
  bool hasVideo = false, hasAudio = false;
  // Set by any key while a file opens.
  bool cancelOpening = false;

  void InitControls(const QAVRangeParams& params);
  void DoneControls();

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void WriteVideoFields();
  void WriteAudioFields();
  void VideoPosition(int32_t frame, bool picture);
  void AudioPosition(int32_t sample, bool movePlayer);
  void VideoSelection(AVRField field, int32_t value, bool given);
  void AudioSelection(AVRField field, int32_t value, bool given);
  void VideoSelectAll();
  void AudioSelectAll();
  void VideoFollows();
  void AudioFollows();
  void LinkChanged();
  void VideoBarChanged();
  void AudioBarChanged();
  void Stop();

  QSafeLock guardVidPos_, guardVidSel_, guardAudPos_, guardAudSel_;
  bool dragging_ = false;
  bool linked_ = false, linkOn_ = false;
  double videoRate_ = 25.0, avRate_ = 25.0, audioRate_ = 22050.0;
  QUniInfo videoInfo_;
  QUniFile videoFile_;
  bool videoOpen_ = false, audioOpen_ = false;
  QPreview preview_;
  bool previewReady_ = false;
};

// Runs the dialog on the blocks of gAVRangeParams; true for OK.
bool DlgInputSettings();

}  // namespace ts
