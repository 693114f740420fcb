/*
 * Edits an output record: file names and formats, picture geometry, frame rate, colour depth and
 * sound format. DlgOutput works on a copy that the form reaches through d, and assigns it to the
 * caller's record only when the dialog is accepted. Handlers change the copy first, let
 * OutputDlgPrepare adjust it where formats are involved, and then show the record again. Guards
 * stop the mode and name handlers from re-entering each other, and exceptions in handlers become a
 * pending error that is shown after the dialog closes.
 */
#include "app/ui/wOutput.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <cmath>

#include "app/Help.h"
#include "app/MainUnit.h"
#include "app/ui/CommonProcsQt.h"
#include "app/ui/wCrop.h"
#include "app/ui/wRescale.h"
#include "app/ui/wRotate.h"
#include "core/ErrMon.h"
#include "core/Helpers.h"
#include "core/ImgBasic.h"
#include "core/SndBasic.h"
#include "core/ui/CtlPopup.h"
#include "core/ui/VCLUtils.h"
#include "formats/ConForm.h"
#include "formats/ui/ConFormSaveDlg.h"

namespace ts {
namespace {

// The record's flags are written as -1 for on and 0 for off, but tested against 0, so any nonzero
// value counts as on.
constexpr int32_t kTrue = -1;

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// These helpers place widgets at fixed pixel positions relative to their parent. No layout moves
// them afterwards, which is why the form has a fixed size.
QGroupBox* Group(const char* title, QWidget* parent, int x, int y, int w, int h) {
  auto* g = new QGroupBox(title, parent);
  g->setGeometry(x, y, w, h);
  return g;
}

QLabel* Label(const char* name, const char* text, QWidget* parent, int x, int y, int w) {
  auto* l = new QLabel(text, parent);
  // Plain captions pass nullptr here and keep an empty object name.
  if (name) l->setObjectName(name);
  l->setGeometry(x, y, w, 20);
  return l;
}

QPushButton* Button(const char* name, const char* text, QWidget* parent, int x, int y, int w) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setGeometry(x, y, w, 24);
  return b;
}

QLineEdit* Edit(const char* name, QWidget* parent, int x, int y, int w, bool readOnly = false) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setGeometry(x, y, w, 22);
  e->setReadOnly(readOnly);
  return e;
}

QCheckBox* Check(const char* name, const char* text, QWidget* parent, int x, int y, int w) {
  auto* c = new QCheckBox(text, parent);
  c->setObjectName(name);
  c->setGeometry(x, y, w, 22);
  return c;
}

QRadioButton* Radio(const char* name, const char* text, QWidget* parent, int x, int y, int w) {
  auto* r = new QRadioButton(text, parent);
  r->setObjectName(name);
  r->setGeometry(x, y, w, 22);
  return r;
}

// A handler's error stays pending for the dialog's scope instead of
// crossing into Qt.
template <class F>
auto Safe(F f) {
  // Returns a callable without arguments that holds its own copy of f, so it can outlive the call
  // to Safe. It must not hold references to locals unless it is run at once, as accept does.
  return [f] {
    try {
      f();
    } catch (...) {
      // Recording the error can itself throw; that second exception is swallowed, because nothing
      // may leave a slot called by Qt.
      try {
        ErrFromException();
      } catch (...) {
      }
    }
  };
}

// Takes all three guards for a whole fill.
struct AllGuards {
  // Members are built in the order a, b, c and released in reverse when the object goes out of
  // scope, also on an exception. While they are held, a handler asking for one of these guards
  // finds it taken and returns.
  QSafeScope a, b, c;
  AllGuards(QSafeLock& x, QSafeLock& y, QSafeLock& z) : a(x), b(y), c(z) {}
};

}  // namespace

TfrmOutput::TfrmOutput(QWidget* parent) : TFormDialog(parent) {
  setObjectName("frmOutput");
  setFixedSize(520, 470);
  pcOutput = new QTabWidget(this);
  pcOutput->setObjectName("pcOutput");
  pcOutput->setGeometry(8, 8, 504, 414);
  auto* files = new QWidget;
  files->setObjectName("tabFiles");
  auto* video = new QWidget;
  video->setObjectName("tabVideo");
  auto* audio = new QWidget;
  audio->setObjectName("tabAudio");
  // The tab order matters: the index goes to OutputHelpTopic for the help page and is kept in
  // gOutputPage for the next opening.
  pcOutput->addTab(files, "Files");
  pcOutput->addTab(video, "Video");
  pcOutput->addTab(audio, "Audio");

  // ---- Files ----
  auto* gbFiles = Group("Output File(s)", files, 8, 8, 484, 370);
  gbFiles->setObjectName("gbFiles");
  chkOutMode = Group("Output Mode", gbFiles, 10, 20, 464, 70);
  chkOutMode->setObjectName("chkOutMode");
  const char* modes[4] = {"Video and Audio (same file)", "Video and Audio (separate files)", "Video Only",
                          "Audio Only"};
  // Lays the four buttons out in two columns and two rows. Button 3 lands at x = 10 + 230 = 240
  // and y = 18 + 24 = 42. The array index is also the number ReadMode stores as the output mode.
  for (int i = 0; i < 4; ++i)
    radMode[size_t(i)] = Radio(QString("radMode%1").arg(i).toUtf8().constData(), modes[i], chkOutMode,
                               10 + (i % 2) * 230, 18 + (i / 2) * 24, 220);
  labVideoFile = Label("labVideoFile", "", gbFiles, 10, 100, 300);
  edVidFile = Edit("edVidFile", gbFiles, 10, 122, 420);
  btnVideoFile = Button("btnVideoFile", "...", gbFiles, 436, 121, 30);
  labVideoExt = Label("labVideoExt", "Format:", gbFiles, 10, 152, 60);
  lstVideoExt = new QComboBox(gbFiles);
  lstVideoExt->setObjectName("lstVideoExt");
  lstVideoExt->setGeometry(70, 150, 360, 24);
  labAudioFile = Label("labAudioFile", "", gbFiles, 10, 190, 300);
  edAudFile = Edit("edAudFile", gbFiles, 10, 212, 420);
  btnAudioFile = Button("btnAudioFile", "...", gbFiles, 436, 211, 30);
  labAudioExt = Label("labAudioExt", "Format:", gbFiles, 10, 242, 60);
  lstAudioExt = new QComboBox(gbFiles);
  lstAudioExt->setObjectName("lstAudioExt");
  lstAudioExt->setGeometry(70, 240, 360, 24);
  btnNTSC = Button("btnNTSC", "NTSC VideoCD...", gbFiles, 10, 290, 140);
  btnPAL = Button("btnPAL", "PAL VideoCD...", gbFiles, 160, 290, 140);

  // ---- Video ----
  auto* gbFormat = Group("Format", video, 8, 8, 484, 56);
  labVideoCodec = Label("labVideoCodec", "", gbFormat, 10, 22, 330);
  btnVideoOptions = Button("btnVideoOptions", "Format Options...", gbFormat, 350, 20, 124);
  auto* gbRes = Group("Resolution", video, 8, 70, 484, 96);
  labRescale = Label("labRescale", "", gbRes, 10, 20, 200);
  labCrop = Label("labCrop", "", gbRes, 10, 42, 200);
  labRotate = Label("labRotate", "", gbRes, 10, 64, 200);
  btnResize = Button("btnResize", "Re&size...", gbRes, 220, 18, 90);
  btnCrop = Button("btnCrop", "&Crop...", gbRes, 220, 42, 90);
  btnRotate = Button("btnRotate", "&Rotate...", gbRes, 220, 66, 90);
  // Read-only: the final size is calculated from resizing, cropping and rotation and only shown
  // here.
  edFinalRes = Edit("edFinalRes", gbRes, 320, 42, 154, true);
  auto* gbFps = Group("Frame Rate (fps)", video, 8, 172, 240, 84);
  edFPS = Edit("edFPS", gbFps, 10, 22, 90);
  btnFPS = Button("btnFPS", "Select...", gbFps, 106, 21, 70);
  chkAutoFPS = Check("chkAutoFPS", "Automatic", gbFps, 10, 52, 100);
  chkKeepDuration = Check("chkKeepDuration", "&Keep Original Duration", gbFps, 106, 52, 130);
  auto* gbDepth = Group("Color Depth", video, 254, 172, 238, 172);
  edColorDepth = Edit("edColorDepth", gbDepth, 10, 22, 140, true);
  btnDepth = Button("btnDepth", "Select...", gbDepth, 156, 21, 70);
  chkAutoBPP = Check("chkAutoBPP", "Automatic", gbDepth, 10, 50, 100);
  chkGrayscale = Check("chkGrayscale", "&Grayscale", gbDepth, 120, 50, 110);
  chkSinglePalette = Check("chkSinglePalette", "Reduce to Single &Palette", gbDepth, 10, 74, 200);
  radNoDither = Radio("radNoDither", "&No Dithering", gbDepth, 10, 98, 200);
  radLiteDither = Radio("radLiteDither", "&Lite Dithering", gbDepth, 10, 120, 200);
  radHeavyDither = Radio("radHeavyDither", "&Heavy Dithering", gbDepth, 10, 142, 200);
  auto* gbOrder = Group("Frame Order", video, 8, 262, 240, 52);
  chkBackwards = Check("chkBackwards", "Save &Backwards", gbOrder, 10, 22, 200);

  // ---- Audio ----
  auto* gbAudio = Group("Audio Format", audio, 8, 8, 484, 86);
  labAudioCodec = Label("labAudioCodec", "", gbAudio, 10, 22, 330);
  btnAudioOptions = Button("btnAudioOptions", "&Format Options...", gbAudio, 350, 20, 124);
  btnAudioPresets = Button("btnAudioPresets", "Standard Audio Formats...", gbAudio, 10, 52, 180);
  auto* gbRate = Group("Sample Rate (Hz)", audio, 8, 100, 240, 84);
  edAudioRate = Edit("edAudioRate", gbRate, 10, 22, 90);
  btnAudioRate = Button("btnAudioRate", "Select...", gbRate, 106, 21, 70);
  chkAutoRate = Check("chkAutoRate", "Automatic", gbRate, 10, 52, 100);
  auto* gbChannels = Group("Channels", audio, 254, 100, 238, 84);
  radStereo = Radio("radStereo", "Stereo", gbChannels, 10, 20, 100);
  radMono = Radio("radMono", "Mono", gbChannels, 10, 44, 100);
  chkAutoChannels = Check("chkAutoChannels", "Automatic", gbChannels, 120, 32, 100);
  auto* gbBits = Group("Resolution", audio, 8, 190, 240, 84);
  rad16Bit = Radio("rad16Bit", "16 bit", gbBits, 10, 20, 100);
  rad8Bit = Radio("rad8Bit", "8 bit", gbBits, 10, 44, 100);
  chkAutoBits = Check("chkAutoBits", "Automatic", gbBits, 120, 32, 100);
  auto* gbInter = Group("Interleave", audio, 254, 190, 238, 84);
  Label(nullptr, "Every", gbInter, 10, 24, 40);
  edInter = Edit("edInter", gbInter, 52, 22, 60);
  Label(nullptr, "frame(s)", gbInter, 118, 24, 60);
  chkAutoInter = Check("chkAutoInter", "Automatic", gbInter, 10, 52, 100);

  btnOK = Button("btnOK", "OK", this, 252, 432, 84);
  btnOK->setDefault(true);
  btnCancel = Button("btnCancel", "Cancel", this, 340, 432, 84);
  btnHelp = Button("btnHelp", "Help", this, 428, 432, 84);
  // No record is attached yet at this point. Until DlgOutput sets d, the handlers that need it
  // return at once.
  Connect();
  Loaded();
}

// The format lists are filled by DlgOutput and the crop picture by OnCrop; releasing them here
// covers OK, Cancel and an error alike.
TfrmOutput::~TfrmOutput() {
  VList_Free(videoFormats);
  VList_Free(audioFormats);
  ImgFree(cropPicture);
}

// Uses signals that come from the user where there is a choice: clicked, textEdited and activated
// are not emitted by setChecked, setText or setCurrentIndex. The refresh methods can therefore
// write to the controls without starting these handlers.
void TfrmOutput::Connect() {
  connect(btnOK, &QPushButton::clicked, this, &TfrmOutput::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnHelp, &QPushButton::clicked, this, Safe([this] { HelpShow(OutputHelpTopic(pcOutput->currentIndex())); }));
  for (QRadioButton* r : radMode)
    connect(r, &QRadioButton::clicked, this, Safe([this] {
              // The mode has to reach the record first, because the enabling, the labels and both
              // name texts are all worked out from it.
              QSafeScope g(modeGuard);
              if (!g.Acquired() || !d) return;
              ReadMode();
              RefreshMode();
              ShowVideoName();
              RefreshVideoLabel();
              ShowAudioName();
              RefreshAudioLabel();
            }));
  // Runs at every keystroke, so the format, codec label and depth follow the extension while it is
  // being typed.
  connect(edVidFile, &QLineEdit::textEdited, this, Safe([this] { VideoNameProcessing(); }));
  connect(edVidFile, &QLineEdit::editingFinished, this, Safe([this] {
            // Also fires when the field loses the focus, including while the accepted form is
            // being hidden; closing keeps the finished record from being changed then.
            if (!d || closing || !edVidFile->isEnabled()) return;
            // Completes the name through OutputDefaultExt with the last used extension. setText
            // does not emit textEdited, so the name is processed explicitly afterwards.
            edVidFile->setText(Q(OutputDefaultExt(S(edVidFile->text()), LastVideoExt)));
            VideoNameProcessing();
          }));
  connect(edAudFile, &QLineEdit::textEdited, this, Safe([this] { AudioNameProcessing(); }));
  connect(edAudFile, &QLineEdit::editingFinished, this, Safe([this] {
            if (!d || closing || !edAudFile->isEnabled()) return;
            edAudFile->setText(Q(OutputDefaultExt(S(edAudFile->text()), LastAudioExt)));
            AudioNameProcessing();
          }));
  connect(lstVideoExt, &QComboBox::activated, this, Safe([this] { OnVideoExt(lstVideoExt->currentIndex()); }));
  connect(lstAudioExt, &QComboBox::activated, this, Safe([this] { OnAudioExt(lstAudioExt->currentIndex()); }));
  connect(btnVideoFile, &QPushButton::clicked, this, Safe([this] { OnVideoBrowse(); }));
  connect(btnAudioFile, &QPushButton::clicked, this, Safe([this] { OnAudioBrowse(); }));
  connect(btnNTSC, &QPushButton::clicked, this, Safe([this] { OnVideoCD(kNtscVideoCD); }));
  connect(btnPAL, &QPushButton::clicked, this, Safe([this] { OnVideoCD(kPalVideoCD); }));
  // The rescale and rotate dialogs share one handler, which takes the dialog function as its
  // argument. Cropping needs a picture first and has its own.
  connect(btnResize, &QPushButton::clicked, this, Safe([this] { OnGeometry(DlgRescale); }));
  connect(btnCrop, &QPushButton::clicked, this, Safe([this] { OnCrop(); }));
  connect(btnRotate, &QPushButton::clicked, this, Safe([this] { OnGeometry(DlgRotate); }));
  connect(btnVideoOptions, &QPushButton::clicked, this, Safe([this] { OnVideoOptions(); }));
  connect(btnAudioOptions, &QPushButton::clicked, this, Safe([this] { OnAudioOptions(); }));
  connect(btnDepth, &QPushButton::clicked, this, Safe([this] { OnSelectDepth(); }));
  connect(btnFPS, &QPushButton::clicked, this, Safe([this] { OnSelectFrameRate(); }));
  // Leaving the field stores the rate and writes the accepted value back. The interleave field on
  // the audio page is updated too, since automatic interleave is derived from the rate: 29.97
  // gives 29.
  connect(edFPS, &QLineEdit::editingFinished, this, Safe([this] {
            if (!d) return;
            ReadFrameRateGroup();
            RefreshFrameRate();
            TEdit_SetInt(edInter, OutputShownInterleave(d->interleave));
          }));
  connect(chkAutoFPS, &QCheckBox::clicked, this, Safe([this] {
            if (!d) return;
            d->autoFrameRate = chkAutoFPS->isChecked() ? kTrue : 0;
            RefreshFrameRateEnabling();
          }));
  connect(chkAutoBPP, &QCheckBox::clicked, this, Safe([this] {
            if (!d) return;
            d->autoDepth = chkAutoBPP->isChecked() ? kTrue : 0;
            RefreshDepthEnabling();
          }));
  connect(chkGrayscale, &QCheckBox::clicked, this, Safe([this] {
            if (!d) return;
            // Stores the whole depth group, not just this box, so a dithering or palette choice
            // already made is in the record as well.
            ReadDepthGroup();
            RefreshDepthEnabling();
          }));
  connect(btnAudioPresets, &QPushButton::clicked, this, Safe([this] { OnAudioPresets(); }));
  connect(btnAudioRate, &QPushButton::clicked, this, Safe([this] { OnSelectSampleRate(); }));
  // One handler serves four boxes through a pointer to the record member. box and flag are
  // captured by value, because autoBox's parameters are gone by the time a click arrives.
  auto autoBox = [this](QCheckBox* box, int32_t QoutputData::*flag) {
    connect(box, &QCheckBox::clicked, this, Safe([this, box, flag] {
              if (!d) return;
              (d->*flag) = box->isChecked() ? kTrue : 0;
              RefreshSoundEnabling();
            }));
  };
  autoBox(chkAutoRate, &QoutputData::autoSampleRate);
  autoBox(chkAutoChannels, &QoutputData::autoChannels);
  autoBox(chkAutoBits, &QoutputData::autoBits);
  autoBox(chkAutoInter, &QoutputData::autoInterleave);
}

// ---- showing ----

void TfrmOutput::RefreshMode() {
  // Which fields are usable and what they are called comes from the mode in the record, not from
  // the radio buttons, so ReadMode must have run first.
  const OutputModeView v = OutputModeViewOf(d->outputMode);
  for (QWidget* w : std::initializer_list<QWidget*>{edVidFile, btnVideoFile, labVideoFile, labVideoExt, lstVideoExt})
    w->setEnabled(v.video);
  for (QWidget* w : std::initializer_list<QWidget*>{edAudFile, btnAudioFile, labAudioFile, labAudioExt, lstAudioExt})
    w->setEnabled(v.audio);
  labVideoFile->setText(v.videoLabel);
  labAudioFile->setText(v.audioLabel);
}

void TfrmOutput::ShowVideoName() { edVidFile->setText(Q(OutputVideoNameText(*d))); }

void TfrmOutput::ShowAudioName() { edAudFile->setText(Q(OutputAudioNameText(*d))); }

void TfrmOutput::SelectFormatRow(QComboBox* combo, const QVList& list, int32_t formatId) {
  int32_t row = -1;
  // The format number is kept in the list's vlValue2 column. An unset format, one that cannot be
  // saved or one missing from the list gives -1, which leaves the combo without a selection.
  if (formatId != NOT_FOUND && FFCanSave(formatId)) row = VList_FindInt(list, vlValue2, formatId, -1);
  combo->setCurrentIndex(row);
}

void TfrmOutput::RefreshVideoLabel() {
  std::string text = "Video output not selected or no video present";
  // The sentence above stays as the label when no format is set; otherwise the codec name is
  // written over it.
  if (d->videoFormat != NOT_FOUND) FFSaveCodecName(d->videoSettings, text);
  labVideoCodec->setText(Q(text));
  btnVideoOptions->setEnabled(d->videoSettings.hasOptions != 0);
}

void TfrmOutput::RefreshAudioLabel() {
  std::string text = "Audio output not selected or no audio present";
  if (d->audioFormat != NOT_FOUND) FFSaveCodecName(d->audioSettings, text);
  labAudioCodec->setText(Q(text));
  btnAudioOptions->setEnabled(d->audioSettings.hasOptions != 0);
}

// The choices depend on the video format, so this has to run after each format change and before
// ShowDepth, which looks the current depth up in the list.
void TfrmOutput::RebuildDepth() { depthList = OutputDepthList(d->videoFormat); }

void TfrmOutput::ShowDepth() {
  const OutputDepthView v = OutputDepthShow(depthList, d->depth);
  // The depth is written back, so the record holds exactly what the field shows, even when the
  // lookup settles on another depth than the one asked for.
  d->depth = v.depth;
  edColorDepth->setText(Q(v.text));
  chkAutoBPP->setChecked(d->autoDepth != 0);
  chkGrayscale->setChecked(d->grayscale != 0);
  chkSinglePalette->setChecked(d->singlePalette != 0);
  radHeavyDither->setChecked(d->dithering == 2);
  radLiteDither->setChecked(d->dithering == 1);
  // Any dithering value other than 1 or 2 is shown as none, so one of the three buttons is set in
  // every case.
  radNoDither->setChecked(d->dithering != 1 && d->dithering != 2);
  // Has to come last, because the enabling is worked out from the check boxes set just above.
  RefreshDepthEnabling();
}

void TfrmOutput::RefreshDepthEnabling() {
  // Reads the two boxes directly but takes the depth from the record, so ShowDepth stores the
  // depth before calling this.
  const OutputDepthEnabling e =
      OutputDepthEnablingOf(chkAutoBPP->isChecked(), !depthList.empty(), d->depth, chkGrayscale->isChecked());
  btnDepth->setEnabled(e.select);
  chkGrayscale->setEnabled(e.grayscale);
  for (QWidget* w : std::initializer_list<QWidget*>{chkSinglePalette, radNoDither, radLiteDither, radHeavyDither})
    w->setEnabled(e.palette);
}

void TfrmOutput::RefreshResolution() {
  std::string size;
  ResolutionToText(d->resizedWidth, d->resizedHeight, size);
  labRescale->setText(Q(size));
  labCrop->setText(Q(OutputCropText(*d)));
  labRotate->setText(OutputRotationText(d->rotation));
  // Shows the final size as recorded. Callers that change the geometry run OutputFinalSize first.
  edFinalRes->setText(Q(OutputFinalSizeText(*d)));
}

void TfrmOutput::RefreshFrameRate() {
  TEdit_SetFloat(edFPS, d->frameRate);
  chkAutoFPS->setChecked(d->autoFrameRate != 0);
  chkKeepDuration->setChecked(d->keepDuration != 0);
  RefreshFrameRateEnabling();
}

void TfrmOutput::RefreshFrameRateEnabling() {
  // Decided by the record, not the box, so a handler must store the flag before calling this.
  // Rate, selection button and duration box are open only for a manual rate.
  const bool manual = d->autoFrameRate == 0;
  TEdit_Enable(edFPS, manual);
  btnFPS->setEnabled(manual);
  chkKeepDuration->setEnabled(manual);
}

void TfrmOutput::RefreshSound() {
  const WAVEFORMATEX& f = d->soundFormat;
  TEdit_SetInt(edAudioRate, int32_t(f.nSamplesPerSec));
  // Any channel count but 1 shows as stereo, and any sample size but 8 as 16 bit. Reading the
  // group back stores just these values: 6 channels and 24 bits would become 2 and 16.
  radMono->setChecked(f.nChannels == 1);
  radStereo->setChecked(f.nChannels != 1);
  rad8Bit->setChecked(f.wBitsPerSample == 8);
  rad16Bit->setChecked(f.wBitsPerSample != 8);
  TEdit_SetInt(edInter, OutputShownInterleave(d->interleave));
  chkAutoRate->setChecked(d->autoSampleRate != 0);
  chkAutoChannels->setChecked(d->autoChannels != 0);
  chkAutoBits->setChecked(d->autoBits != 0);
  chkAutoInter->setChecked(d->autoInterleave != 0);
  // The flags are read from the record again here, so the order relative to the check boxes above
  // does not matter.
  RefreshSoundEnabling();
}

void TfrmOutput::RefreshSoundEnabling() {
  TEdit_Enable(edAudioRate, d->autoSampleRate == 0);
  btnAudioRate->setEnabled(d->autoSampleRate == 0);
  radStereo->setEnabled(d->autoChannels == 0);
  radMono->setEnabled(d->autoChannels == 0);
  rad16Bit->setEnabled(d->autoBits == 0);
  rad8Bit->setEnabled(d->autoBits == 0);
  TEdit_Enable(edInter, d->autoInterleave == 0);
}

void TfrmOutput::FillAll() {
  // Held until the end of the fill, so the name and mode handlers cannot read half-filled controls
  // back into the record.
  AllGuards all(modeGuard, videoGuard, audioGuard);
  radMode[size_t(OutputModeFromIndex(d->outputMode))]->setChecked(true);
  RefreshMode();
  ShowVideoName();
  SelectFormatRow(lstVideoExt, videoFormats, d->videoFormat);
  RefreshVideoLabel();
  ShowAudioName();
  SelectFormatRow(lstAudioExt, audioFormats, d->audioFormat);
  RefreshAudioLabel();
  // The list must belong to the record's current video format before the depth is looked up in it.
  RebuildDepth();
  ShowDepth();
  RefreshResolution();
  RefreshFrameRate();
  // Only -1 means backwards; any other value clears the box, and ReadAll writes it back as 1.
  chkBackwards->setChecked(d->frameOrder == -1);
  RefreshSound();
}

// ---- names and formats ----

void TfrmOutput::VideoFormatChanged() {
  // Brings everything that depends on the video format up to date. Callers hold videoGuard and
  // have already stored the new name and format in the record. The depth list is rebuilt before
  // the depth is shown.
  SelectFormatRow(lstVideoExt, videoFormats, d->videoFormat);
  RefreshVideoLabel();
  RebuildDepth();
  ShowDepth();
  ShowAudioName();
  // in mode 0 the audio name follows the video name, and so does its format
  if (OutputModeFromIndex(d->outputMode) == 0) OutputAudioFormatFromName(*d);
  RefreshAudioLabel();
  // Preparing can change the record's sound settings, so the audio page is refreshed after it, not
  // before.
  OutputDlgPrepare(*d);
  RefreshSound();
}

void TfrmOutput::VideoNameProcessing() {
  // A change made while this guard is held, such as by FillAll, ends here without effect. The
  // controls are updated only if reading the name reports a change, so ordinary typing does not
  // redraw the other pages.
  QSafeScope g(videoGuard);
  if (!g.Acquired() || !d) return;
  if (OutputReadVideoName(*d, S(edVidFile->text()))) VideoFormatChanged();
}

void TfrmOutput::AudioNameProcessing() {
  QSafeScope g(audioGuard);
  if (!g.Acquired() || !d) return;
  if (!OutputReadAudioName(*d, S(edAudFile->text()))) return;
  SelectFormatRow(lstAudioExt, audioFormats, d->audioFormat);
  RefreshAudioLabel();
  OutputDlgPrepare(*d);
  RefreshSound();
  // The video name is shown again because its text may depend on the audio side. The audio field
  // itself is not rewritten here, so the cursor stays in place while the user types.
  ShowVideoName();
  RefreshVideoLabel();
}

void TfrmOutput::OnVideoExt(int row) {
  QSafeScope g(videoGuard);
  if (!g.Acquired() || !d || row < 0) return;
  // Takes over what is in the field first, so that a name not yet processed is not lost. The
  // extension is then replaced, and the name is shown and read once more, which makes the format
  // follow the new extension: clip.avi becomes clip with the extension of the chosen row.
  OutputReadVideoName(*d, S(edVidFile->text()));
  d->videoFile = ForceFileExt(d->videoFile, VList_GetStr(videoFormats, row, vlValue, ""));
  ShowVideoName();
  OutputReadVideoName(*d, S(edVidFile->text()));
  // Called whatever the reading returned, so the combo row and labels match the record even if the
  // same format was chosen again.
  VideoFormatChanged();
}

void TfrmOutput::OnAudioExt(int row) {
  QSafeScope g(audioGuard);
  if (!g.Acquired() || !d || row < 0) return;
  OutputReadAudioName(*d, S(edAudFile->text()));
  d->audioFile = ForceFileExt(d->audioFile, VList_GetStr(audioFormats, row, vlValue, ""));
  // Written directly from the record while audioGuard is held, then read back so that the audio
  // format follows the extension just forced on the name.
  edAudFile->setText(Q(OutputAudioNameText(*d)));
  OutputReadAudioName(*d, S(edAudFile->text()));
  SelectFormatRow(lstAudioExt, audioFormats, d->audioFormat);
  RefreshAudioLabel();
  OutputDlgPrepare(*d);
  RefreshSound();
  ShowVideoName();
  RefreshVideoLabel();
}

void TfrmOutput::OnVideoBrowse() {
  if (!d) return;
  // The dialog gets a copy of the folder, so the remembered save folder changes only after a name
  // was really chosen.
  std::string folder = VideoSaveDir, name;
  std::string current, base, ext;
  SplitFileName(S(edVidFile->text()), current, base, ext);
  // Only the bare file name is offered; the folder part of the typed name is ignored in favour of
  // the remembered folder.
  FileSaveDlg("Select Output File", folder, base + ext, FFMakeSaveFilter(ffPictures, 3), gFilterIndexVideo, name);
  if (name.empty()) return;
  SplitFileName(name, current, base, ext);
  VideoSaveDir = current;
  // Setting the text from code does not emit textEdited, so the processing is started by hand.
  edVidFile->setText(Q(OutputDefaultExt(name, LastVideoExt)));
  VideoNameProcessing();
}

void TfrmOutput::OnAudioBrowse() {
  if (!d) return;
  std::string folder = AudioSaveDir, name;
  std::string current, base, ext;
  SplitFileName(S(edAudFile->text()), current, base, ext);
  FileSaveDlg("Select Output Audio File", folder, base + ext, FFMakeSaveFilter(ffSound, 3), gFilterIndexAudio, name);
  if (name.empty()) return;
  SplitFileName(name, current, base, ext);
  AudioSaveDir = current;
  // As with the video file, the name is completed with the last used extension and then processed
  // explicitly.
  edAudFile->setText(Q(OutputDefaultExt(name, LastAudioExt)));
  AudioNameProcessing();
}

void TfrmOutput::OnVideoCD(const OutputVideoCD& preset) {
  if (!d) return;
  std::string folder, base, ext;
  SplitFileName(S(edVidFile->text()), folder, base, ext);
  // A path that ends in a folder has neither base name nor extension and counts as no name. The
  // disabled field covers the audio-only mode.
  if (!edVidFile->isEnabled() || (base.empty() && ext.empty())) {
    ShowWarning("Please enter the output file name first.");
    return;
  }
  if (YesNo(std::string("Do you want to set output to ") + preset.name + "?", 1) != 'Y') return;
  // The typed name enters the record before the preset is applied, because FillAll then rewrites
  // the field from the record.
  OutputReadVideoName(*d, S(edVidFile->text()));
  OutputApplyVideoCD(*d, preset);
  // A preset can touch settings on all three pages, so the whole form is refreshed instead of
  // single groups.
  FillAll();
}

void TfrmOutput::OnGeometry(bool (*dialog)(QoutputData&)) {
  if (!d || !dialog(*d)) return;
  // The final size depends on the values just edited and must be recalculated before it is shown.
  // A dialog that returns false skips this.
  OutputFinalSize(*d);
  RefreshResolution();
}

void TfrmOutput::OnCrop() {
  if (!d) return;
  CursorBusy();
  if (!cropFetched) {
    // the preview frame (or the logo) at the resized size, kept while the dialog is open
    Qimg frame;
    // Frees the fetched frame when the block ends, also if fetching, resizing or copying throws.
    struct Release {
      Qimg& img;
      ~Release() { ImgFree(img); }
    } release{frame};
    // The picture is brought to the resized dimensions, because the crop dialog works on the image
    // after resizing. A 640 x 480 frame with a resized size of 320 x 240 is scaled; one of equal
    // size is just copied.
    GetPreviewImage(frame);
    if (frame.width != d->resizedWidth || frame.height != d->resizedHeight)
      ImgResize(frame, cropPicture, d->resizedWidth, d->resizedHeight);
    else
      ImgCopy(frame, cropPicture);
    // Set only after the picture is complete, so a failed attempt is repeated at the next click.
    cropFetched = true;
  }
  CursorNormal();
  if (!DlgCrop(*d, cropPicture)) return;
  OutputFinalSize(*d);
  RefreshResolution();
}

void TfrmOutput::OnVideoOptions() {
  if (!d || !FFSaveDlg(d->videoSettings, d->finalWidth, d->finalHeight, d->depth)) return;
  // The user has now chosen the encoding options, so the data rate is no longer treated as
  // automatic.
  d->autoDataRate = 0;
  // Settings prepared earlier belong to the old options; they are marked invalid before
  // OutputDlgPrepare runs again.
  OutputInvalidatePrepared(d->videoPrepared);
  // Remembered because preparing may replace the codec. For AVI, a different code afterwards means
  // that the chosen codec was not accepted, and the user is told.
  const uint32_t chosen = d->videoSettings.avi.fourCC;
  OutputDlgPrepare(*d);
  if (d->videoFormat == ffAVI && d->videoSettings.avi.fourCC != chosen)
    ShowInfo("The selected video codec failed, resetting to default codec.");
  RefreshVideoLabel();
  // The depth is shown again, as preparing for the new codec may have changed it.
  ShowDepth();
}

void TfrmOutput::OnAudioOptions() {
  if (!d || !FFSaveDlg(d->audioSettings, 16, 16, 24)) return;
  // Without this the preparation below could keep using the result for the former options.
  OutputInvalidatePrepared(d->audioPrepared);
  RefreshAudioLabel();
  OutputDlgPrepare(*d);
  RefreshSound();
}

void TfrmOutput::OnSelectDepth() {
  if (!d) return;
  if (depthList.empty()) {
    ShowWarning("Enter the output file name before changing color depth.");
    return;
  }
  std::string menu;
  // Item numbers are the list positions from 0, so the result indexes depthList directly once the
  // range check has passed.
  for (size_t i = 0; i < depthList.size(); ++i) PopupAddItem(menu, depthList[i].text, int32_t(i));
  const int32_t row = PopupDisplay(-1, -1, menu);
  if (row >= 0 && row < int32_t(depthList.size())) {
    const int32_t chosen = depthList[size_t(row)].bits;
    d->depth = chosen;
    OutputDlgPrepare(*d);
    // Preparing can replace a depth the codec does not support. The user's choice is put back,
    // with a message, so that either the codec or the depth can be changed next.
    if (d->depth != chosen) {
      d->depth = chosen;
      ShowInfo(
          "The selected color depth is not supported by this video codec. Click \"Format Options\" to select "
          "another one, or choose other color depth.");
    }
  }
  // Runs without a choice as well, which simply shows the recorded depth again.
  ShowDepth();
}

void TfrmOutput::OnSelectFrameRate() {
  if (!d) return;
  QVList list;
  VListPopulateFPS(list);
  const int32_t row = VListMenu(list);
  if (row != NOT_FOUND) {
    d->frameRate = VList_GetFloat(list, row, vlValue, d->frameRate);
    // The interleave is the whole number of frames in about one second: 23.976 gives 23, and 25
    // gives 25.
    d->interleave = int32_t(std::trunc(d->frameRate));
  }
  VList_Free(list);
  RefreshFrameRate();
  // The interleave field belongs to the audio page, so a new frame rate needs this refresh as
  // well.
  RefreshSound();
}

void TfrmOutput::OnAudioPresets() {
  if (!d) return;
  QVList list;
  VListPopulateAudioPresets(list);
  const int32_t row = VListMenu(list);
  if (row != NOT_FOUND) {
    // A preset fixes rate, channels and sample size together, so all three turn manual. The
    // automatic interleave is independent of them and stays.
    d->autoSampleRate = d->autoChannels = d->autoBits = 0;
    // The three values are set in one call because other fields of WAVEFORMATEX are derived from
    // them. For 44100 Hz, 2 channels and 16 bits, a sample frame takes 4 bytes and a second 176400
    // bytes.
    WaveFormatPCM(d->soundFormat, uint32_t(VList_GetInt(list, row, vlValue, 44100)),
                  uint16_t(VList_GetInt(list, row, vlValue2, 2)), uint16_t(VList_GetInt(list, row, vlValue3, 16)));
  }
  VList_Free(list);
  RefreshSound();
}

void TfrmOutput::OnSelectSampleRate() {
  if (!d) return;
  // Stores the channel and sample size buttons first. They have no handlers of their own, so
  // RefreshSound would otherwise reset them to the old record.
  ReadSoundGroup();
  QVList list;
  VListPopulateSampleRates(list);
  const int32_t row = VListMenu(list);
  if (row != NOT_FOUND)
    WaveFormatPCM(d->soundFormat, uint32_t(VList_GetInt(list, row, vlValue, 44100)), d->soundFormat.nChannels,
                  d->soundFormat.wBitsPerSample);
  VList_Free(list);
  RefreshSound();
}

// ---- reading ----

void TfrmOutput::ReadDepthGroup() {
  d->autoDepth = chkAutoBPP->isChecked() ? kTrue : 0;
  d->singlePalette = chkSinglePalette->isChecked() ? kTrue : 0;
  d->grayscale = chkGrayscale->isChecked() ? kTrue : 0;
  // Only two of the three buttons are passed; neither of them checked stands for no dithering.
  d->dithering = OutputDitheringOf(radLiteDither->isChecked(), radHeavyDither->isChecked());
}

void TfrmOutput::ReadFrameRateGroup() {
  d->autoFrameRate = chkAutoFPS->isChecked() ? kTrue : 0;
  d->keepDuration = chkKeepDuration->isChecked() ? kTrue : 0;
  d->frameRate = OutputReadFrameRate(S(edFPS->text()), d->frameRate);
  // Uses the flag in the record, which the box's own handler keeps current, so this works before
  // ReadInterleave has run.
  if (d->autoInterleave) d->interleave = int32_t(std::trunc(d->frameRate));
}

void TfrmOutput::ReadSoundGroup() {
  d->autoSampleRate = chkAutoRate->isChecked() ? kTrue : 0;
  d->autoChannels = chkAutoChannels->isChecked() ? kTrue : 0;
  d->autoBits = chkAutoBits->isChecked() ? kTrue : 0;
  // Rebuilds the whole format from the controls, so mono or stereo and 8 or 16 bit are the only
  // combinations that can result.
  WaveFormatPCM(d->soundFormat, uint32_t(OutputReadSampleRate(S(edAudioRate->text()))),
                uint16_t(radMono->isChecked() ? 1 : 2), uint16_t(rad8Bit->isChecked() ? 8 : 16));
}

void TfrmOutput::ReadInterleave() {
  d->autoInterleave = chkAutoInter->isChecked() ? kTrue : 0;
  d->interleave = OutputReadInterleave(S(edInter->text()), d->interleave);
}

void TfrmOutput::ReadMode() {
  // The first checked button gives the mode by its index; with none checked the mode is 0, video
  // and audio in the same file.
  for (size_t i = 0; i < radMode.size(); ++i)
    if (radMode[i]->isChecked()) {
      d->outputMode = int32_t(i);
      return;
    }
  d->outputMode = 0;
}

void TfrmOutput::ReadAll() {
  // A disabled name field only displays a text for a part that the mode does not use separately,
  // so it is not read into the record.
  if (edVidFile->isEnabled()) OutputReadVideoName(*d, S(edVidFile->text()));
  ReadDepthGroup();
  ReadFrameRateGroup();
  d->frameOrder = chkBackwards->isChecked() ? -1 : 1;
  if (edAudFile->isEnabled()) OutputReadAudioName(*d, S(edAudFile->text()));
  ReadSoundGroup();
  ReadInterleave();
  ReadMode();
  // Comes last, so the formats are prepared with the complete set of values just read.
  OutputDlgPrepare(*d);
}

void TfrmOutput::accept() {
  if (!d) return;
  // Cleared by the last statement of the guarded function. Safe swallows exceptions, so a value
  // still true afterwards is the only sign here that reading broke off.
  bool failed = true;
  Safe([&] {
    // the name field with the focus is left first, as a click on OK would do
    for (auto [edit, ext] : {std::pair{edVidFile, &LastVideoExt}, std::pair{edAudFile, &LastAudioExt}})
      if (edit->hasFocus() && edit->isEnabled()) edit->setText(Q(OutputDefaultExt(S(edit->text()), *ext)));
    ReadAll();
    failed = false;
  })();
  if (failed) {  // the error is left for the caller
    // Closing as rejected makes DlgOutput drop the working copy; the pending error is shown there.
    TFormDialog::reject();
    return;
  }
  // a name the record cannot hold is refused, never cut
  for (const std::string* name : {&d->videoFile, &d->audioFile})
    if (name->size() > kOutputNameMax) {
      // The dialog stays open so that the name can be shortened. The limit is in bytes of the
      // UTF-8 string, so accented letters count more than once.
      ShowError("Cannot create file: " + *name);
      return;
    }
  // Set only after all checks have passed; set earlier, a refused name would leave the open form
  // with its name fields no longer reacting.
  closing = true;  // the fields losing the focus as the form hides change nothing now
  TFormDialog::accept();
}

bool DlgOutput(QoutputData& record) {
  TfrmOutput dlg;
  // All editing goes to this copy. It is declared after the form and therefore destroyed before
  // it, which is why the form's pointer is cleared further down.
  QoutputData work = record;
  bool ok = false;
  FrameCatch("wOutput.DlgOutput", [&] {
    dlg.d = &work;
    dlg.setWindowTitle("Define Output");
    // Reopens the page used last; any number other than 0 or 2 leads to the Video page.
    dlg.pcOutput->setCurrentIndex(gOutputPage == 0 || gOutputPage == 2 ? gOutputPage : 1);
    VListPopulateFormats(dlg.videoFormats, ffSideOutput, ffPictures);
    VListPopulateFormats(dlg.audioFormats, ffSideOutput, ffSound);
    // The combos take their rows from the lists, and FillAll then selects rows by lookup, so this
    // order has to be kept.
    VlistToCombo(dlg.lstVideoExt, dlg.videoFormats);
    VlistToCombo(dlg.lstAudioExt, dlg.audioFormats);
    // The first fill puts the record's names into the fields, which the block below reads back as
    // if typed. The second fill then shows what followed from that reading.
    dlg.FillAll();
    // as if the video name and the mode had just changed
    {
      // The braces end this guard before the second fill takes all three again.
      QSafeScope g(dlg.videoGuard);
      OutputReadVideoName(work, S(dlg.edVidFile->text()));
    }
    dlg.FillAll();
    const bool accepted = dlg.exec() == QDialog::Accepted;
    // Remembered after Cancel as well as after OK.
    gOutputPage = dlg.pcOutput->currentIndex();
    if (!accepted) return;
    record = work;
    ok = true;
    const int32_t mode = OutputModeFromIndex(record.outputMode);
    // Modes 0 to 2 write a video file; 1 and 3 write a separate audio file. A missing folder gives
    // only a warning, and the settings stay accepted.
    if (mode != 3 && !DirExists(VideoSaveDir)) ShowWarning("WARNING:  Destination video folder is not accessible.");
    if ((mode == 1 || mode == 3) && !DirExists(AudioSaveDir))
      ShowWarning("WARNING:  Destination audio folder is not accessible.");
  });
  // From here on no handler can reach the working copy, which goes away before the form does.
  dlg.d = nullptr;
  // An error left by a handler turns the result to false even after OK, though the record may
  // already hold the new values. The state is read before the pending error is shown.
  ok = ok && ErrNone();
  ShowPendingError();
  return ok;
}

void OutputSettings() {
  FrameCatch("MainUnit.OutputSettings", [] {
    // Without a video or audio block there is nothing to derive an output from. The hint appears
    // only in interactive use, but the function ends either way.
    if (gProject.video.blocks.empty() && gProject.audio.blocks.empty()) {
      if (gInteractive) ShowInfo("Select some input file first.");
      return;
    }
    // Calculated before the dialog, so it opens with current values, and again after OK, because
    // the choices made there can change what the automatic settings should give.
    CalcOptimalOutput(gOutput);
    if (!DlgOutput(gOutput)) return;
    ProcessMessages();
    CalcOptimalOutput(gOutput);
    OutputFiles_OnChange(gOutput, true);
    ShowOutputInfo();
  });
  // Shows an error from the steps around the dialog; DlgOutput has already dealt with its own.
  ShowPendingError();
}

}  // namespace ts
