// The AVI codec dialog: the current video codec among the installed
// compressors with its quality, key frames and data rate, and the seven
// author texts written into AVI files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ui/BaseForms.h"
#include "formats/ConFormSave.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollBar;
class QTabWidget;

namespace ts {

using AviAuthorTexts = std::array<std::string, kSaveAviIds>;  // artist, comment, ... subject

// Whether a codec is listed under the filter (0 usable for the picture,
// 1 encoders, 2 all; any other filter counts as 0).
bool AviCodecShown(const QAviCodec& codec, int32_t filter);
// "640x480, 24-bit", or "not supported" when a value is 0.
std::string AviResolutionText(int32_t width, int32_t height, int32_t depth);
// The FourCC as text and as 8 hexadecimal digits: "cvid,  64697663h".
std::string AviFourCCText(uint32_t fourCC);

// The dialog's working state while it is open.
struct AviDlgWork {
  const std::vector<QAviCodec>* list = nullptr;
  int32_t count = 0;
  QAviCodec current;                // the edited codec
  std::array<int32_t, 256> rowMap;  // list index of each shown row
  int32_t width = 0, height = 0, depth = 0;
  AviAuthorTexts authors;
};

class TfrmDlgAVI : public TFormDialog {
  Q_OBJECT
 public:
  explicit TfrmDlgAVI(QWidget* parent = nullptr);
  QTabWidget* pages;
  QComboBox* lstWhat;
  QListWidget* lstCodecs;
  QLabel* labQualityTitle;
  QScrollBar* barQuality;
  QLabel* labQuality;
  QCheckBox* chkKFM;
  QLineEdit* edKFM;
  QLabel* labKFM;
  QCheckBox* chkDataRate;
  QLineEdit* edDataRate;
  QLabel* labDataRate;
  QPushButton* btnConfigure;
  QPushButton* btnAbout;
  QPushButton* btnDefaults;
  QLabel* labBefore;
  QLabel* labAfter;
  QLabel* labFourCC;
  QLabel* labEncoder;
  std::array<QLineEdit*, kSaveAviIds> edAuthor;  // edArtist ... edSubject
  QPushButton* btnOK;
  QPushButton* btnCancel;

  AviDlgWork* work = nullptr;
  bool ready = false;
  bool activated = false;

  void InitControls();
  void WriteControls();
  void WriteCodecRows();
  void WriteCodecSettings();
  void CodecChange(bool copy);
  void ShowCodecInfo(const QAviCodec* codec);
  void ReadControls();
  void OnClick_Defaults();

 protected:
  void showEvent(QShowEvent* event) override;
};

// True exactly for OK: the chosen codec is then current (AviGetVC) and the
// author texts are written back.
bool DlgAVI(int32_t width, int32_t height, int32_t depth, AviAuthorTexts& authors);

// Makes DlgAVI the codec dialog of AviSelectVC and routes the codec About
// text to an information box.
void DlgAVIInstall();

}  // namespace ts
