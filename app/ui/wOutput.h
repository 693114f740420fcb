// The Define Output dialog: output files and mode, the picture side and
// the sound side, edited on a copy of the output settings.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "app/CommonProcs.h"
#include "app/wOutputRules.h"
#include "core/ImgBasic.h"
#include "core/ui/BaseForms.h"
#include "effects/SafeProc.h"
#include "effects/ValueList.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace ts {

class TfrmOutput : public TFormDialog {
  Q_OBJECT
 public:
  explicit TfrmOutput(QWidget* parent = nullptr);
  ~TfrmOutput() override;

  QTabWidget* pcOutput;
  // Files
  QGroupBox* chkOutMode;
  std::array<QRadioButton*, 4> radMode;
  QLabel *labVideoFile, *labVideoExt, *labAudioFile, *labAudioExt;
  QLineEdit *edVidFile, *edAudFile;
  QPushButton *btnVideoFile, *btnAudioFile;
  QComboBox *lstVideoExt, *lstAudioExt;
  QPushButton *btnNTSC, *btnPAL;
  // Video
  QLabel* labVideoCodec;
  QPushButton* btnVideoOptions;
  QLabel *labRescale, *labCrop, *labRotate;
  QLineEdit* edFinalRes;
  QPushButton *btnResize, *btnCrop, *btnRotate;
  QLineEdit* edFPS;
  QPushButton* btnFPS;
  QCheckBox *chkAutoFPS, *chkKeepDuration;
  QLineEdit* edColorDepth;
  QPushButton* btnDepth;
  QCheckBox *chkAutoBPP, *chkGrayscale, *chkSinglePalette;
  QRadioButton *radNoDither, *radLiteDither, *radHeavyDither;
  QCheckBox* chkBackwards;
  // Audio
  QLabel* labAudioCodec;
  QPushButton *btnAudioOptions, *btnAudioPresets;
  QLineEdit* edAudioRate;
  QPushButton* btnAudioRate;
  QCheckBox* chkAutoRate;
  QRadioButton *radStereo, *radMono;
  QCheckBox* chkAutoChannels;
  QRadioButton *rad16Bit, *rad8Bit;
  QCheckBox* chkAutoBits;
  QLineEdit* edInter;
  QCheckBox* chkAutoInter;
  QPushButton *btnOK, *btnCancel, *btnHelp;

  QoutputData* d = nullptr;  // the working copy
  QVList videoFormats, audioFormats;
  std::vector<OutputDepthRow> depthList;
  QSafeLock modeGuard, videoGuard, audioGuard;
  Qimg cropPicture;  // fetched on the first Crop..., kept until the dialog closes
  bool cropFetched = false;
  bool closing = false;  // OK has read the controls

  void FillAll();
  void ReadAll();

 protected:
  void accept() override;

 private:
  void Connect();
  void RefreshMode();
  void ShowVideoName();
  void ShowAudioName();
  void SelectFormatRow(QComboBox* combo, const QVList& list, int32_t formatId);
  void RefreshVideoLabel();
  void RefreshAudioLabel();
  void RebuildDepth();
  void ShowDepth();
  void RefreshDepthEnabling();
  void RefreshResolution();
  void RefreshFrameRate();
  void RefreshFrameRateEnabling();
  void RefreshSound();
  void RefreshSoundEnabling();
  void VideoFormatChanged();
  void VideoNameProcessing();
  void AudioNameProcessing();
  void OnVideoExt(int row);
  void OnAudioExt(int row);
  void OnVideoBrowse();
  void OnAudioBrowse();
  void OnVideoCD(const OutputVideoCD& preset);
  void OnGeometry(bool (*dialog)(QoutputData&));
  void OnCrop();
  void OnVideoOptions();
  void OnAudioOptions();
  void OnSelectDepth();
  void OnSelectFrameRate();
  void OnAudioPresets();
  void OnSelectSampleRate();
  void ReadDepthGroup();
  void ReadFrameRateGroup();
  void ReadSoundGroup();
  void ReadInterleave();
  void ReadMode();
};

// True on OK: the record is then the dialog's copy.
bool DlgOutput(QoutputData& record);

// The Define Output command: the dialog on the output settings, then their
// automatic values, normalisation and the output panel.
void OutputSettings();

}  // namespace ts
