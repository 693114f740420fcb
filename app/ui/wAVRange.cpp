/*
 * Runs the modal dialog for the in and out points of a video block and an audio block.
 * DlgInputSettings has InitControls copy the blocks and open their files, and writes the points
 * back after OK. In between, VideoPosition and AudioPosition move the bars, texts, picture and
 * player, while VideoSelection and AudioSelection change the points; with the link on, each side
 * pulls the other along. Setting a bar can call its handler again, so four guards, one for
 * position and one for selection on each side, stop such calls from going round in circles.
 */
#include "app/ui/wAVRange.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/CommonProcs.h"
#include "app/GigaHertz.h"
#include "app/Help.h"
#include "core/ErrMon.h"
#include "core/Helpers.h"
#include "core/ui/Slider.h"
#include "core/ui/VCLUtils.h"
#include "formats/DataCache.h"

namespace ts {

namespace {

// The player's message numbers are shifted by QEvent::User, the same sum that PlayerNotify posts,
// so event() can compare types directly.
constexpr QEvent::Type kRefillEvent = QEvent::Type(QEvent::User + kGHzRefill);
constexpr QEvent::Type kEndEvent = QEvent::Type(QEvent::User + kGHzEnd);

// The dialog whose files are opening (one modal dialog at a time).
TfrmAVRange* gOpening = nullptr;
// Negative means that nothing has been shown yet, so the first progress report appears at once.
double gOpenShown = -1.0;
QStopwatch gOpenWatch;

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Timer thread or GUI thread: only posts.
void PlayerNotify(void* owner, int32_t message) {
  // postEvent may be called from any thread and takes over the new event; the work is done later
  // in event().
  QCoreApplication::postEvent(static_cast<QObject*>(owner), new QEvent(QEvent::Type(QEvent::User + message)));
}

void OpeningProgress(OpenProgressInfo* info) {
  if (!info) return;
  TfrmAVRange* form = gOpening;
  if (form && !info->done) {
    const double now = StopwatchRead(gOpenWatch);
    // The texts are renewed only after more than 0.1 on the stopwatch, so frequent reports do not
    // slow the opening down.
    if (gOpenShown < 0 || now - gOpenShown > 0.1) {
      gOpenShown = now;
      std::string text;
      OpenProgressText(*info, text);
      form->panFramePos->setText(Q(text));
      form->panSamplePos->setText(Q(text));
      // Lets a waiting key press reach eventFilter, which sets cancelOpening. The flag is read
      // below, so the key already counts in this call.
      ProcessMessages();
    }
  }
  info->cancel = form && form->cancelOpening ? 1 : 0;
}

QPushButton* Button(const char* name, const char* text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  // Qt makes push buttons in a dialog auto-default; without this, Enter could press some other
  // button than OK.
  b->setAutoDefault(false);
  return b;
}

QLineEdit* Edit(const char* name, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  return e;
}

QLabel* Label(const char* name, const char* text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  return l;
}

// A release-reporting bar in place of a designed one.
QTrackBar2* Bar(const char* name, QWidget* parent, QGridLayout* grid, int row) {
  auto* designed = new ::QSlider(Qt::Horizontal, parent);
  grid->addWidget(designed, row, 0, 1, 4);
  QTrackBar2* bar = CloneTrackBar2(designed, true);
  bar->setObjectName(name);
  return bar;
}

// Null when the list has no file table or the index lies outside it; InitControls then treats the
// side as having no media. The result still belongs to the list.
const QMMFileInfo* FileOf(const QMMBlockList* list, const QMMBlock& b) {
  if (!list || !list->files || b.fileIndex < 0 || b.fileIndex >= int32_t(list->files->size())) return nullptr;
  return (*list->files)[size_t(b.fileIndex)].get();
}

}  // namespace

// Builds the controls and connects them, but loads no media: the handlers return early or find
// nothing to do until InitControls has set hasVideo or hasAudio.
TfrmAVRange::TfrmAVRange(QWidget* parent) : TFormDialog(parent) {
  setObjectName("frmAVRange");
  setWindowTitle("In/Out Points");
  auto* top = new QVBoxLayout(this);
  pcPages = new QTabWidget(this);
  pcPages->setObjectName("pcPages");
  top->addWidget(pcPages);

  // Video page
  tsVideo = new QWidget;
  tsVideo->setObjectName("tsVideo");
  // The tab widget takes over the page. Video is page 0 and audio page 1, and InitControls,
  // LinkChanged and the page handler rely on these numbers.
  pcPages->addTab(tsVideo, "Video");
  auto* vg = new QGridLayout(tsVideo);
  labVidFile = Label("labVidFile", "No video", tsVideo);
  vg->addWidget(labVidFile, 0, 0, 1, 4);
  panInput = new QWidget(tsVideo);
  panInput->setObjectName("panInput");
  panInput->setMinimumSize(320, 240);
  vg->addWidget(panInput, 1, 0, 1, 4);
  panFramePos = Label("panFramePos", "", tsVideo);
  vg->addWidget(panFramePos, 2, 0, 1, 4);
  tbVideo = Bar("tbVideo", tsVideo, vg, 3);
  btnVidPrev = Button("btnVidPrev", "<", tsVideo);
  btnVidNext = Button("btnVidNext", ">", tsVideo);
  btnVidAll = Button("btnVidAll", "Select All", tsVideo);
  vg->addWidget(btnVidPrev, 4, 0);
  vg->addWidget(btnVidNext, 4, 1);
  vg->addWidget(btnVidAll, 4, 3);
  btnVidIn = Button("btnVidIn", "&In", tsVideo);
  edVidIn = Edit("edVidIn", tsVideo);
  btnVidViewIn = Button("btnVidViewIn", "View", tsVideo);
  btnVidOut = Button("btnVidOut", "&Out", tsVideo);
  edVidOut = Edit("edVidOut", tsVideo);
  btnVidViewOut = Button("btnVidViewOut", "View", tsVideo);
  edVidLen = Edit("edVidLen", tsVideo);
  vg->addWidget(btnVidIn, 5, 0);
  vg->addWidget(edVidIn, 5, 1);
  vg->addWidget(btnVidViewIn, 5, 2);
  vg->addWidget(btnVidOut, 6, 0);
  vg->addWidget(edVidOut, 6, 1);
  vg->addWidget(btnVidViewOut, 6, 2);
  vg->addWidget(new QLabel("Length", tsVideo), 7, 0);
  vg->addWidget(edVidLen, 7, 1);

  // Audio page
  tsAudio = new QWidget;
  tsAudio->setObjectName("tsAudio");
  pcPages->addTab(tsAudio, "Audio");
  auto* ag = new QGridLayout(tsAudio);
  labAudFile = Label("labAudFile", "No audio", tsAudio);
  ag->addWidget(labAudFile, 0, 0, 1, 4);
  panSamplePos = Label("panSamplePos", "", tsAudio);
  ag->addWidget(panSamplePos, 1, 0, 1, 4);
  tbAudio = Bar("tbAudio", tsAudio, ag, 2);
  btnPlay = Button("btnPlay", "Play", tsAudio);
  btnPause = Button("btnPause", "Pause", tsAudio);
  btnStop = Button("btnStop", "Stop", tsAudio);
  btnAudAll = Button("btnAudAll", "Select All", tsAudio);
  ag->addWidget(btnPlay, 3, 0);
  ag->addWidget(btnPause, 3, 1);
  ag->addWidget(btnStop, 3, 2);
  ag->addWidget(btnAudAll, 3, 3);
  btnAudIn = Button("btnAudIn", "&In", tsAudio);
  edAudIn = Edit("edAudIn", tsAudio);
  btnAudViewIn = Button("btnAudViewIn", "View", tsAudio);
  btnAudOut = Button("btnAudOut", "&Out", tsAudio);
  edAudOut = Edit("edAudOut", tsAudio);
  btnAudViewOut = Button("btnAudViewOut", "View", tsAudio);
  edAudLen = Edit("edAudLen", tsAudio);
  ag->addWidget(btnAudIn, 4, 0);
  ag->addWidget(edAudIn, 4, 1);
  ag->addWidget(btnAudViewIn, 4, 2);
  ag->addWidget(btnAudOut, 5, 0);
  ag->addWidget(edAudOut, 5, 1);
  ag->addWidget(btnAudViewOut, 5, 2);
  ag->addWidget(new QLabel("Length", tsAudio), 6, 0);
  ag->addWidget(edAudLen, 6, 1);
  ag->setRowStretch(7, 1);

  chkAVLinked = new QCheckBox("Link Audio Video", this);
  chkAVLinked->setObjectName("chkAVLinked");
  top->addWidget(chkAVLinked);
  auto* buttons = new QHBoxLayout;
  btnOK = Button("btnOK", "OK", this);
  btnOK->setDefault(true);
  btnCancel = Button("btnCancel", "Cancel", this);
  btnHelp = Button("btnHelp", "&Help", this);
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  buttons->addWidget(btnHelp);
  top->addLayout(buttons);

  QObject::connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  QObject::connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  QObject::connect(btnHelp, &QPushButton::clicked, [] { HelpShow("in_out_points"); });

  // Connects a field's editingFinished signal, which comes on Enter and on loss of focus. The
  // modified flag is cleared before apply runs, so a second signal for the same edit does nothing.
  auto onLeave = [](QLineEdit* e, auto apply) {
    // a field left unchanged keeps its value (a time text is not exact)
    QObject::connect(e, &QLineEdit::editingFinished, [e, apply] {
      if (!e->isModified()) return;
      e->setModified(false);
      apply();
    });
  };
  // The 0 is only a placeholder: with given false, the value is read from the field's text.
  onLeave(edVidIn, [this] { VideoSelection(AVRField::In, 0, false); });
  onLeave(edVidOut, [this] { VideoSelection(AVRField::Out, 0, false); });
  onLeave(edVidLen, [this] { VideoSelection(AVRField::Length, 0, false); });
  onLeave(edAudIn, [this] { AudioSelection(AVRField::In, 0, false); });
  onLeave(edAudOut, [this] { AudioSelection(AVRField::Out, 0, false); });
  onLeave(edAudLen, [this] { AudioSelection(AVRField::Length, 0, false); });
  QObject::connect(btnVidIn, &QPushButton::clicked, [this] { VideoSelection(AVRField::In, tbVideo->value(), true); });
  QObject::connect(btnVidOut, &QPushButton::clicked, [this] { VideoSelection(AVRField::Out, tbVideo->value(), true); });
  QObject::connect(btnAudIn, &QPushButton::clicked, [this] { AudioSelection(AVRField::In, tbAudio->value(), true); });
  QObject::connect(btnAudOut, &QPushButton::clicked, [this] { AudioSelection(AVRField::Out, tbAudio->value(), true); });
  QObject::connect(btnVidAll, &QPushButton::clicked, [this] { VideoSelectAll(); });
  QObject::connect(btnAudAll, &QPushButton::clicked, [this] { AudioSelectAll(); });
  QObject::connect(btnVidViewIn, &QPushButton::clicked, [this] { VideoPosition(video.inQuant, true); });
  QObject::connect(btnVidViewOut, &QPushButton::clicked, [this] { VideoPosition(video.outQuant, true); });
  QObject::connect(btnAudViewIn, &QPushButton::clicked, [this] { AudioPosition(audio.inQuant, true); });
  QObject::connect(btnAudViewOut, &QPushButton::clicked, [this] { AudioPosition(audio.outQuant, true); });
  // May ask for -1 or one past the end; VideoPosition clamps it.
  QObject::connect(btnVidPrev, &QPushButton::clicked, [this] { VideoPosition(tbVideo->value() - 1, true); });
  QObject::connect(btnVidNext, &QPushButton::clicked, [this] { VideoPosition(tbVideo->value() + 1, true); });
  QObject::connect(btnPlay, &QPushButton::clicked, [] { GHzPlay(); });
  QObject::connect(btnPause, &QPushButton::clicked, [] { GHzStop(); });
  QObject::connect(btnStop, &QPushButton::clicked, [this] { Stop(); });
  QObject::connect(chkAVLinked, &QCheckBox::clicked, [this] { LinkChanged(); });
  // While the audio page is open, a linked move changes only the video bar and text, so the
  // picture is fetched anew when the video page comes back.
  QObject::connect(pcPages, &QTabWidget::currentChanged, [this](int page) {
    if (page == 0 && hasVideo) VideoPosition(tbVideo->value(), true);
  });
  tbVideo->onChange = [this] { VideoBarChanged(); };
  tbAudio->onChange = [this] { AudioBarChanged(); };
  Loaded();
}

// DlgInputSettings normally calls DoneControls before this; the flags reset there keep the file
// and the preview from being closed twice.
TfrmAVRange::~TfrmAVRange() { DoneControls(); }

void TfrmAVRange::InitControls(const QAVRangeParams& p) {
  // All four guards are held during the setup, so that handlers called in the meantime find them
  // taken and return.
  for (QSafeLock* g : {&guardVidPos_, &guardVidSel_, &guardAudPos_, &guardAudSel_}) {
    SafeProc_Init(*g);
    SafeProc_Enter(*g);
  }
  pcPages->setCurrentIndex(p.pageFlag ? 0 : 1);

  const QMMBlock* vb = p.videoList ? MMBlock_GetPtrByIndex(*p.videoList, p.videoIndex) : nullptr;
  const QMMBlock* ab = p.audioList ? MMBlock_GetPtrByIndex(*p.audioList, p.audioIndex) : nullptr;
  const QMMFileInfo* vf = vb ? FileOf(p.videoList, *vb) : nullptr;
  const QMMFileInfo* af = ab ? FileOf(p.audioList, *ab) : nullptr;
  // Copies: the user edits these, and the blocks in the lists stay untouched until OK.
  if (vb) video = *vb;
  if (ab) audio = *ab;

  // Video block
  if (vf) {
    FrameCatch("wAVRange.InitControls.UniOpen", [&] {
      // Set before the opening, so that a failure halfway still closes the file.
      ErrSetCleanup([this] { UniClose(&videoFile_); });
      videoInfo_ = vf->info;
      UniOpen(videoFile_, videoInfo_);
    });
    if (ErrNone()) {
      videoOpen_ = hasVideo = true;
      labVidFile->setText(Q("Video file: " + vf->info.fileName));
    } else {
      ShowPendingError();
      labVidFile->setText("ERROR OPENING VIDEO FILE");
    }
    // Done even when the file could not be opened; previewReady_ therefore records it separately
    // from videoOpen_.
    Preview_Init(preview_, panInput, 0);
    Preview_SetColor(preview_, uint32_t(PreviewBackColor));
    previewReady_ = true;
  } else {
    labVidFile->setText("No video");
  }

  // Audio block: a key pressed anywhere while the file opens cancels it
  if (af) {
    cancelOpening = false;
    GHzInit(&PlayerNotify, this);
    // From here until it is reset, OpeningProgress can find the form and eventFilter swallows key
    // presses.
    gOpening = this;
    gOpenShown = -1.0;
    StopwatchStart(gOpenWatch);
    // Installed on the application because the key press may go to any widget; removed as soon as
    // the opening ends.
    qApp->installEventFilter(this);
    bool opened = GHzOpen(af->info.fileName, &OpeningProgress, 0);
    qApp->removeEventFilter(this);
    gOpening = nullptr;
    panFramePos->clear();
    panSamplePos->clear();
    if (opened) {
      audioOpen_ = hasAudio = true;
      labAudFile->setText(Q("Audio file: " + af->info.fileName));
    } else {
      // shown now: later handlers open scopes that would clear it
      ShowPendingError();
      labAudFile->setText("ERROR OPENING AUDIO FILE");
    }
  } else {
    labAudFile->setText("No audio");
  }

  videoRate_ = AVR_BlockRate(video);
  audioRate_ = AVR_BlockRate(audio);
  // The rate from the video file, kept apart from videoRate_ of the block: videoRate_ serves the
  // texts, avRate_ the conversion between video and audio.
  avRate_ = AVR_VideoFileRate(videoInfo_.pic.frameRate);
  // The two blocks must name each other. A one-sided link leaves the box disabled, and the link
  // starts switched on only when both blocks also carry their flag.
  linked_ = hasVideo && hasAudio && video.link == p.audioIndex && audio.link == p.videoIndex;
  linkOn_ = linked_ && video.linked && audio.linked;
  chkAVLinked->setEnabled(linked_);
  chkAVLinked->setChecked(linkOn_);

  tbVideo->setSingleStep(1);
  // A page step is the rate rounded to a whole number, so 29.97 gives 30, and at least 1 for very
  // low rates.
  tbVideo->setPageStep(std::max(1, int(std::nearbyint(videoRate_))));
  tbAudio->setSingleStep(1);
  tbAudio->setPageStep(std::max(1, int(std::nearbyint(audioRate_))));

  tsVideo->setEnabled(hasVideo);
  // With a single frame there is nothing to step through or select.
  if (hasVideo && video.fileQuants <= 1)
    for (QWidget* w : std::initializer_list<QWidget*>{btnVidPrev, btnVidNext, btnVidAll, tbVideo}) w->setEnabled(false);
  tsAudio->setEnabled(hasAudio);

  // Released before the first positions are set, since VideoPosition and AudioPosition do nothing
  // while their guard is taken.
  for (QSafeLock* g : {&guardVidPos_, &guardVidSel_, &guardAudPos_, &guardAudSel_}) SafeProc_Leave(*g);

  if (hasVideo) {
    {
      // The guard keeps the bar's handler quiet during these two calls, and the inner block frees
      // it again before VideoPosition needs it. The range comes first because a slider limits its
      // value to its range.
      QSafeScope guard(guardVidPos_);
      tbVideo->setRange(0, std::max(video.fileQuants - 1, 0));
      tbVideo->setValue(std::clamp(p.startFrame, 0, std::max(video.fileQuants - 1, 0)));
    }
    WriteVideoFields();
  }
  if (hasAudio) {
    {
      QSafeScope guard(guardAudPos_);
      tbAudio->setRange(0, std::max(audio.fileQuants - 1, 0));
      tbAudio->setValue(audio.inQuant);
    }
    WriteAudioFields();
    AudioPosition(audio.inQuant, true);
  }
  // Takes the frame from the bar, which a linked AudioPosition just above may have moved. The
  // picture is fetched only when the video page is in front.
  if (hasVideo) VideoPosition(tbVideo->value(), pcPages->currentIndex() == 0);
}

// May run more than once: the flags make sure that the file and the preview are released a single
// time. hasVideo and hasAudio keep their values.
void TfrmAVRange::DoneControls() {
  GHzDone();
  if (videoOpen_) UniClose(&videoFile_);
  videoOpen_ = audioOpen_ = false;
  if (previewReady_) Preview_Done(preview_);
  previewReady_ = false;
}

// Setting the text by code also clears the field's modified flag, so leaving the field afterwards
// does not read the rounded text back.
void TfrmAVRange::WriteVideoFields() {
  edVidIn->setText(Q(AVR_FieldText(AVRField::In, VideoUnit, video.inQuant, videoRate_)));
  edVidOut->setText(Q(AVR_FieldText(AVRField::Out, VideoUnit, video.outQuant, videoRate_)));
  edVidLen->setText(Q(AVR_FieldText(AVRField::Length, VideoUnit, AVR_Length(video), videoRate_)));
}

void TfrmAVRange::WriteAudioFields() {
  edAudIn->setText(Q(AVR_FieldText(AVRField::In, AudioUnit, audio.inQuant, audioRate_)));
  edAudOut->setText(Q(AVR_FieldText(AVRField::Out, AudioUnit, audio.outQuant, audioRate_)));
  edAudLen->setText(Q(AVR_FieldText(AVRField::Length, AudioUnit, AVR_Length(audio), audioRate_)));
}

// Every move of the video position ends here. Without picture only the text and the bar follow,
// which is cheap enough for dragging; with it the frame is also fetched and shown.
void TfrmAVRange::VideoPosition(int32_t frame, bool picture) {
  if (!hasVideo) return;
  QSafeScope guard(guardVidPos_);
  if (!guard.Acquired()) return;
  // The inner maximum keeps the upper limit at 0 for a block without frames, since clamp needs a
  // limit that is not below the lower one.
  frame = std::clamp(frame, 0, std::max(video.fileQuants - 1, 0));
  if (picture) CursorBusy();
  panFramePos->setText(Q(AVR_PositionText(frame, videoRate_, true)));
  tbVideo->setValue(frame);
  if (picture) {
    Qimg img;
    FrameCatch("wAVRange.VideoPosition", [&] {
      ErrSetCleanup([&] { ImgFree(img); });
      // A result of 2 leaves the preview as it is.
      if (ImgCache_GetImage(videoInfo_, frame, img) != 2) Preview_Show(preview_, img);
    });
    ImgFree(img);
    ErrClear();  // the previous picture stays
    CursorNormal();
  }
  if (linkOn_) {
    // Takes the sound to the same moment. The player is not moved; only the audio text and bar
    // change.
    int32_t sample = AVR_Convert(frame, avRate_, audioRate_);
    AudioPosition(sample, false);
  }
}

// The audio counterpart of VideoPosition. movePlayer is false when the player must keep its place
// or has already been set.
void TfrmAVRange::AudioPosition(int32_t sample, bool movePlayer) {
  if (!hasAudio) return;
  QSafeScope guard(guardAudPos_);
  if (!guard.Acquired()) return;
  sample = std::clamp(sample, 0, std::max(audio.fileQuants - 1, 0));
  panSamplePos->setText(Q(AVR_PositionText(sample, audioRate_, false)));
  tbAudio->setValue(sample);
  // The player takes a fraction of the whole, worked out from the bar after it has limited the
  // value.
  if (movePlayer) GHzSetPosition(AVR_Fraction(tbAudio->value(), tbAudio->maximum()));
  if (linkOn_ && hasVideo) {
    // When VideoPosition made this call it still holds the guard, so the frame the user chose is
    // not replaced by one converted there and back. Otherwise the video bar and text follow,
    // without a picture.
    QSafeScope videoGuard(guardVidPos_);
    if (videoGuard.Acquired()) {
      int32_t frame = std::clamp(AVR_Convert(sample, audioRate_, avRate_), 0, std::max(video.fileQuants - 1, 0));
      panFramePos->setText(Q(AVR_PositionText(frame, videoRate_, true)));
      tbVideo->setValue(frame);
    }
  }
}

// With given true the value is used as passed, for instance from the bar; with false it is parsed
// from the text of the field concerned.
void TfrmAVRange::VideoSelection(AVRField field, int32_t value, bool given) {
  if (!hasVideo) return;
  QSafeScope guard(guardVidSel_);
  if (!guard.Acquired()) return;
  QLineEdit* e = field == AVRField::In ? edVidIn : field == AVRField::Out ? edVidOut : edVidLen;
  if (!given) value = AVR_FieldValue(field, VideoUnit, S(e->text()), videoRate_, 0);
  if (field == AVRField::In) AVR_SetIn(video, value);
  if (field == AVRField::Out) AVR_SetOut(video, value);
  if (field == AVRField::Length) AVR_SetLength(video, value);
  // All three fields are rewritten, because changing one point can change the length and the typed
  // text may have been corrected.
  WriteVideoFields();
  // Called with guardVidSel_ still held, so nothing on the audio side can start another video
  // selection.
  VideoFollows();
}

// Works like VideoSelection with the sides exchanged: parse or take the value, set the point,
// rewrite the fields, then let the video follow.
void TfrmAVRange::AudioSelection(AVRField field, int32_t value, bool given) {
  if (!hasAudio) return;
  QSafeScope guard(guardAudSel_);
  if (!guard.Acquired()) return;
  QLineEdit* e = field == AVRField::In ? edAudIn : field == AVRField::Out ? edAudOut : edAudLen;
  if (!given) value = AVR_FieldValue(field, AudioUnit, S(e->text()), audioRate_, 0);
  if (field == AVRField::In) AVR_SetIn(audio, value);
  if (field == AVRField::Out) AVR_SetOut(audio, value);
  if (field == AVRField::Length) AVR_SetLength(audio, value);
  WriteAudioFields();
  AudioFollows();
}

void TfrmAVRange::VideoSelectAll() {
  if (!hasVideo) return;
  QSafeScope guard(guardVidSel_);
  if (!guard.Acquired()) return;
  AVR_SelectAll(video);
  WriteVideoFields();
  VideoFollows();
}

void TfrmAVRange::AudioSelectAll() {
  if (!hasAudio) return;
  QSafeScope guard(guardAudSel_);
  if (!guard.Acquired()) return;
  AVR_SelectAll(audio);
  WriteAudioFields();
  AudioFollows();
}

// Derives the audio points from the video points. It writes the audio fields directly instead of
// calling AudioSelection, so the change does not come back to the video.
void TfrmAVRange::VideoFollows() {
  if (!linkOn_) return;
  QSafeScope guard(guardAudSel_);
  if (!guard.Acquired()) return;
  AVR_Follow(video, avRate_, audio, audioRate_);
  WriteAudioFields();
}

void TfrmAVRange::AudioFollows() {
  if (!linkOn_) return;
  QSafeScope guard(guardVidSel_);
  if (!guard.Acquired()) return;
  // Uses avRate_ for the video, as VideoFollows does, so both directions convert with the same
  // pair of rates.
  AVR_Follow(audio, audioRate_, video, avRate_);
  WriteVideoFields();
}

void TfrmAVRange::LinkChanged() {
  // Switching the link off leaves both sides as they are; only switching it on brings them
  // together.
  linkOn_ = linked_ && chkAVLinked->isChecked();
  if (!linkOn_) return;
  // The page in front leads. Setting its in point to the value it already has is a way to run the
  // selection path, which makes the other side follow.
  if (pcPages->currentIndex() == 1) {
    AudioPosition(tbAudio->value(), true);
    AudioSelection(AVRField::In, audio.inQuant, true);
  } else {
    VideoPosition(tbVideo->value(), true);
    VideoSelection(AVRField::In, video.inQuant, true);
  }
}

void TfrmAVRange::VideoBarChanged() {
  // A taken guard means that the program itself is moving the bar; only a move by the user goes
  // on.
  if (!SafeProc_IsFree(guardVidPos_)) return;
  // while dragging only the texts follow; the picture comes on release
  VideoPosition(tbVideo->value(), tbVideo->heldFlag != 0);
}

void TfrmAVRange::AudioBarChanged() {
  if (!SafeProc_IsFree(guardAudPos_)) return;
  // heldFlag is 0 during a drag. dragging_ then stops the refill event from pulling the bar away
  // from the user, and the player is moved only on release.
  dragging_ = tbAudio->heldFlag == 0;
  AudioPosition(tbAudio->value(), !dragging_);
}

void TfrmAVRange::Stop() {
  GHzStop();
  GHzSetPosition(0.0);
  // The player has just been set to the start, so only the text and the bar, and a linked video,
  // still need to follow.
  AudioPosition(0, false);
}

bool TfrmAVRange::event(QEvent* e) {
  if (e->type() == kRefillEvent) {
    // Runs during a drag too, since the player needs its data whether or not the bar may follow.
    GHzFiller();
    if (!dragging_ && hasAudio) {
      QSafeScope guard(guardAudPos_);
      if (guard.Acquired()) {
        // The fraction is cut to a whole sample: 0.5 of a maximum of 99,999 gives 49,999. The bar
        // is set here and not through AudioPosition, which would also move a linked video on every
        // refill.
        int32_t pos = int32_t(GHzGetFraction() * tbAudio->maximum());
        tbAudio->setValue(pos);
        panSamplePos->setText(Q(AVR_PositionText(pos, audioRate_, false)));
      }
    }
    return true;
  }
  if (e->type() == kEndEvent) {
    GHzStop();
    return true;
  }
  return TFormDialog::event(e);
}

void TfrmAVRange::keyPressEvent(QKeyEvent* e) {
  // The flag matters only while GHzOpen is running, and InitControls resets it before that.
  cancelOpening = true;
  TFormDialog::keyPressEvent(e);
}

bool TfrmAVRange::eventFilter(QObject* watched, QEvent* e) {
  if (e->type() == QEvent::KeyPress && gOpening == this) {
    cancelOpening = true;
    // The key is used up here; otherwise Escape or Enter would also act on the dialog that is
    // still being filled.
    return true;
  }
  return TFormDialog::eventFilter(watched, e);
}

bool DlgInputSettings() {
  QAVRangeParams& p = gAVRangeParams;
  TfrmAVRange form;
  const bool ok = FrameCatch("wAVRange.DlgInputSettings", [&] {
    // Opens the files before the dialog is shown, so exec starts with complete fields.
    form.InitControls(p);
    FormPosRead(&form, gIniFile, "Forms", true, false, false);
    if (form.exec() != QDialog::Accepted) return false;
    // the points change only on OK; the derived times follow them
    if (QMMBlock* vb = form.hasVideo ? MMBlock_GetPtrByIndex(*p.videoList, p.videoIndex) : nullptr) {
      // Kept because the points are overwritten next: a length of 100 that becomes 80 gives a
      // resultLengthChange of -20.
      const int32_t before = AVR_Length(*vb);
      vb->inQuant = form.video.inQuant;
      vb->outQuant = form.video.outQuant;
      // Updated before the first item is asked for, so that the result reflects the new points.
      MMBlock_Update(*p.videoList, p.videoIndex);
      p.resultFirstFrame = int32_t(MMBlock_GetFirstItem(*p.videoList, p.videoIndex, 0));
      p.resultLengthChange = AVR_Length(*vb) - before;
    }
    if (QMMBlock* ab = form.hasAudio ? MMBlock_GetPtrByIndex(*p.audioList, p.audioIndex) : nullptr) {
      // Only the two points are copied back, so the rest of the block in the list keeps its
      // values.
      ab->inQuant = form.audio.inQuant;
      ab->outQuant = form.audio.outQuant;
      MMBlock_Update(*p.audioList, p.audioIndex);
    }
    return true;
  });
  // Placed behind the caught part so that it runs after OK, Cancel and errors alike.
  form.DoneControls();
  FormPosWrite(&form, gIniFileOwn, "Forms");
  ShowPendingError();
  return ok;
}

}  // namespace ts
