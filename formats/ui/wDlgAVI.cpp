/*
 * Lets the user pick an AVI video codec, its settings and the author texts. DlgAVI lends the form
 * an AviDlgWork record, which holds the codec list, the map from visible rows to list entries, the
 * codec being edited and the texts. The first show event fills the controls, row and filter
 * changes go through CodecChange, and ReadControls stores the result after OK. The ready flag
 * keeps the list handlers quiet while code, not the user, changes the controls. DlgAVIInstall
 * makes the dialog reachable through the AVI module's hooks.
 */
#include "formats/ui/wDlgAVI.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <cstdio>

#include "base/ByteIO.h"
#include "core/ErrMon.h"
#include "core/FFBasic.h"
#include "core/Helpers.h"
#include "core/ui/Translator.h"
#include "core/ui/VCLUtils.h"
#include "formats/FF_AVI.h"

namespace ts {

// The filter is the index of the entry in lstWhat, so the order of the items added in InitControls
// must match: 0 usable with the current picture, 1 able to encode, 2 everything.
bool AviCodecShown(const QAviCodec& codec, int32_t filter) {
  if (filter == 2) return true;
  if (filter == 1) return codec.encoder != 0;
  return codec.usable != 0;
}

std::string AviResolutionText(int32_t width, int32_t height, int32_t depth) {
  // One zero is enough to mean there is no output format; 640, 480 and 24 give "640x480, 24-bit".
  if (width == 0 || height == 0 || depth == 0) return "not supported";
  return std::to_string(width) + "x" + std::to_string(height) + ", " + std::to_string(depth) + "-bit";
}

std::string AviFourCCText(uint32_t fourCC) {
  // Eight hex digits and the terminating null.
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08X", unsigned(fourCC));
  return FourCCToStr(fourCC) + ",  " + hex + "h";
}

namespace {

const char* const kAuthorLabels[kSaveAviIds] = {"Artist", "Comment", "Copyright", "Engineer",
                                                "Name",   "Product", "Subject"};

QLabel* Label(const char* text, QWidget* parent, int x, int y, int w) {
  auto* l = new QLabel(text, parent);
  l->setGeometry(x, y, w, 20);
  return l;
}

QLabel* Value(const char* name, QWidget* parent, int x, int y, int w) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setGeometry(x, y, w, 20);
  return l;
}

// Filled after the translation hook ran over the form, so translated here.
QString Tr(const char* text) { return QString::fromStdString(TranGet(text)); }

// Raises a to z in each of the four bytes separately and leaves other bytes alone, so 0x63 becomes
// 0x43 while a digit or a space stays. Comparing two results makes the FourCC match ignore case.
uint32_t UpperFourCC(uint32_t c) {
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t b = (c >> (8 * i)) & 0xFF;
    r |= (b >= 'a' && b <= 'z' ? b - 32 : b) << (8 * i);
  }
  return r;
}

// Returns the first match, or -1. The loop is bounded by both count and the vector's size, so a
// count larger than the list does not read past its end.
int32_t FindUpper(const std::vector<QAviCodec>& list, int32_t count, uint32_t fourCC) {
  for (int32_t i = 0; i < count && i < int32_t(list.size()); ++i)
    if (UpperFourCC(list[size_t(i)].fourCC) == UpperFourCC(fourCC)) return i;
  return -1;
}

// The cut position comes from Utf8CutLength because a plain cut at 255 bytes could split a
// multi-byte character.
std::string Cut255(const std::string& text) { return text.substr(0, Utf8CutLength(text, 255)); }

}  // namespace

// Builds the controls at fixed positions and connects them, but loads no codec data: work is still
// null here, and the lists are filled at the first show.
TfrmDlgAVI::TfrmDlgAVI(QWidget* parent) : TFormDialog(parent) {
  setObjectName("frmDlgAVI");
  setFixedSize(470, 420);
  pages = new QTabWidget(this);
  pages->setObjectName("pages");
  pages->setGeometry(8, 8, 454, 364);
  auto* codecPage = new QWidget;
  codecPage->setObjectName("tabCodec");
  pages->addTab(codecPage, "Codec Settings");
  auto* authorPage = new QWidget;
  authorPage->setObjectName("tabAuthor");
  pages->addTab(authorPage, "Author Info");

  auto* labWhat = Label("&Show:", codecPage, 10, 10, 100);
  lstWhat = new QComboBox(codecPage);
  lstWhat->setObjectName("lstWhat");
  lstWhat->setGeometry(110, 8, 324, 24);
  labWhat->setBuddy(lstWhat);
  auto* labCodecs = Label("&Compressor:", codecPage, 10, 38, 100);
  lstCodecs = new QListWidget(codecPage);
  lstCodecs->setObjectName("lstCodecs");
  lstCodecs->setGeometry(110, 38, 324, 90);
  labCodecs->setBuddy(lstCodecs);

  labQualityTitle = Label("Compression &Quality:", codecPage, 10, 136, 140);
  labQualityTitle->setObjectName("labQualityTitle");
  barQuality = new QScrollBar(Qt::Horizontal, codecPage);
  barQuality->setObjectName("barQuality");
  barQuality->setGeometry(150, 138, 230, 18);
  labQualityTitle->setBuddy(barQuality);
  labQuality = Value("labQuality", codecPage, 390, 136, 44);
  chkKFM = new QCheckBox("&Key Frame Every", codecPage);
  chkKFM->setObjectName("chkKFM");
  chkKFM->setGeometry(10, 164, 140, 22);
  edKFM = new QLineEdit(codecPage);
  edKFM->setObjectName("edKFM");
  edKFM->setGeometry(150, 164, 60, 22);
  labKFM = Value("labKFM", codecPage, 216, 164, 80);
  labKFM->setText("frames");
  chkDataRate = new QCheckBox("&Data Rate", codecPage);
  chkDataRate->setObjectName("chkDataRate");
  chkDataRate->setGeometry(10, 192, 140, 22);
  edDataRate = new QLineEdit(codecPage);
  edDataRate->setObjectName("edDataRate");
  edDataRate->setGeometry(150, 192, 60, 22);
  labDataRate = Value("labDataRate", codecPage, 216, 192, 80);
  labDataRate->setText("kilobytes/s");

  btnConfigure = new QPushButton("Con&figure...", codecPage);
  btnConfigure->setObjectName("btnConfigure");
  btnConfigure->setGeometry(310, 164, 124, 24);
  btnAbout = new QPushButton("&About...", codecPage);
  btnAbout->setObjectName("btnAbout");
  btnAbout->setGeometry(310, 192, 124, 24);
  btnDefaults = new QPushButton("System Defaults...", codecPage);
  btnDefaults->setObjectName("btnDefaults");
  btnDefaults->setGeometry(310, 220, 124, 24);

  auto* gbInfo = new QGroupBox("Codec Information", codecPage);
  gbInfo->setObjectName("gbInfo");
  gbInfo->setGeometry(10, 250, 424, 80);
  Label("Image Resolution:", gbInfo, 10, 18, 110);
  Label("Before:", gbInfo, 120, 18, 44);
  labBefore = Value("labBefore", gbInfo, 166, 18, 100);
  Label("After:", gbInfo, 270, 18, 40);
  labAfter = Value("labAfter", gbInfo, 310, 18, 110);
  Label("FourCC:", gbInfo, 10, 40, 110);
  labFourCC = Value("labFourCC", gbInfo, 120, 40, 180);
  Label("Encoder:", gbInfo, 300, 40, 60);
  labEncoder = Value("labEncoder", gbInfo, 360, 40, 50);

  static const char* const names[kSaveAviIds] = {"edArtist", "edComment", "edCopyright", "edEngineer",
                                                 "edName",   "edProduct", "edSubject"};
  // Labels, object names, edit fields and work->authors share one index, so their orders must
  // agree. Rows are 32 pixels apart: the edit field at index 2 sits at y = 74.
  for (int i = 0; i < kSaveAviIds; ++i) {
    auto* l = Label(kAuthorLabels[i], authorPage, 10, 12 + i * 32, 90);
    edAuthor[size_t(i)] = new QLineEdit(authorPage);
    edAuthor[size_t(i)]->setObjectName(names[i]);
    edAuthor[size_t(i)]->setGeometry(100, 10 + i * 32, 334, 24);
    l->setBuddy(edAuthor[size_t(i)]);
  }

  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setGeometry(290, 382, 84, 28);
  btnOK->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(378, 382, 84, 28);
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  connect(barQuality, &QScrollBar::valueChanged, this,
          [this](int v) { labQuality->setText(QString::number(v) + "%"); });
  connect(lstCodecs, &QListWidget::currentRowChanged, this, [this] {
    if (ready) CodecChange(true);
  });
  // The rows are rebuilt first, since CodecChange looks the selected row up in the new rowMap.
  // WriteCodecRows silences the row handler, so the change is handled once, here.
  connect(lstWhat, &QComboBox::currentIndexChanged, this, [this] {
    if (!ready) return;
    WriteCodecRows();
    CodecChange(true);
  });
  connect(chkKFM, &QCheckBox::toggled, this, [this](bool on) { TWinControl_Enable(edKFM, on); });
  connect(chkDataRate, &QCheckBox::toggled, this, [this](bool on) { TWinControl_Enable(edDataRate, on); });
  // Works on the codec being edited, not on the list entry, so what the configuration changes
  // stays in work->current.
  connect(btnConfigure, &QPushButton::clicked, this, [this] {
    if (work) AviCodecConfigure(work->current);
  });
  connect(btnAbout, &QPushButton::clicked, this, [this] {
    if (work) AviCodecAbout(work->current.fourCC);
  });
  connect(btnDefaults, &QPushButton::clicked, this, [this] { OnClick_Defaults(); });
  Loaded();
}

// Show events can arrive more than once; activated limits the filling to the first, as a second
// one would throw away the user's edits.
void TfrmDlgAVI::showEvent(QShowEvent* event) {
  TFormDialog::showEvent(event);
  if (activated || !work) return;
  activated = true;
  // Filling the combo box and the list emits change signals, which must not reach CodecChange
  // before the row map exists.
  ready = false;
  InitControls();
  WriteControls();
  ready = true;
  // Passing false keeps work->current, into which InitControls has merged the earlier settings;
  // true would replace them with those of the list entry.
  CodecChange(false);
}

void TfrmDlgAVI::InitControls() {
  lstCodecs->clear();
  lstCodecs->addItem("");
  lstCodecs->addItem(Tr("   Retrieving codec info, please wait..."));
  lstWhat->clear();
  lstWhat->addItem(Tr("Codecs compatible with current settings"));
  lstWhat->addItem(Tr("All compression capable codecs"));
  lstWhat->addItem(Tr("All installed codecs"));
  lstWhat->setCurrentIndex(0);
  ShowCodecInfo(nullptr);
  CursorBusy();
  lstCodecs->repaint();  // draws the waiting text without handling other events
  // The count and the list are fetched together and must stay a pair, because the count bounds
  // every index into the list.
  work->count = AviCodecsList(work->list, work->width, work->height, work->depth);
  QAviCodec old;
  AviGetVC(old);
  const std::vector<QAviCodec>& list = *work->list;
  const int32_t i = FindUpper(list, work->count, old.fourCC);
  // Prefers the listed entry of the codec in use, then the first listed one, and keeps the old
  // record if the list is empty.
  work->current = i >= 0 ? list[size_t(i)] : (work->count > 0 ? list[0] : old);
  // A list entry carries its own settings, so the user's previous ones are put on top of it.
  AviCodecSetKeyFrames(work->current, old.keyFrames);
  AviCodecSetQuality(work->current, old.quality);
  AviCodecSetDataRate(work->current, old.dataRate);
  CursorNormal();
}

// Fills the visible rows and records in rowMap which list entry each one shows. If only entries 1
// and 3 pass the filter, rows 0 and 1 map to 1 and 3, and a current codec at entry 3 selects row
// 1. A current codec that is filtered out leaves row 0 selected.
void TfrmDlgAVI::WriteCodecRows() {
  const bool wasReady = ready;
  ready = false;  // the row changes below are not the user's
  lstCodecs->clear();
  int32_t filter = lstWhat->currentIndex();
  if (filter < 0 || filter > 2) filter = 0;
  const std::vector<QAviCodec>& list = *work->list;
  int32_t own = FindUpper(list, work->count, work->current.fourCC);
  if (own < 0) own = 0;
  int32_t select = 0;
  int32_t rows = 0;
  // Rows stop at the size of rowMap, as a row without a map entry could not be traced back to its
  // codec.
  for (int32_t i = 0; i < work->count && rows < int32_t(work->rowMap.size()); ++i) {
    const QAviCodec& c = list[size_t(i)];
    // An entry numbered 0 ends the list even if count goes further.
    if (c.number == 0) break;
    if (!AviCodecShown(c, filter)) continue;
    if (i == own) select = rows;
    work->rowMap[size_t(rows)] = i;
    lstCodecs->addItem(QString::fromStdString(c.description));
    ++rows;
  }
  if (rows > 0) lstCodecs->setCurrentRow(select);
  // Restores the earlier state rather than setting true, because the first fill runs while ready
  // is still false.
  ready = wasReady;
}

void TfrmDlgAVI::WriteCodecSettings() {
  const QAviCodec& c = work->current;
  const bool quality = c.qualitySupported != 0;
  labQualityTitle->setEnabled(quality);
  labQuality->setEnabled(quality);
  barQuality->setEnabled(quality);
  // The range is set before the value: a scroll bar clamps to its range, so after a codec without
  // quality support, 75 would otherwise end up as 0.
  barQuality->setRange(0, quality ? 100 : 0);
  barQuality->setValue(quality ? RangeInt(c.quality, 0, 100) : 0);
  // Needed besides the valueChanged handler, which does not run when the value stays the same.
  labQuality->setText(QString::number(barQuality->value()) + "%");
  auto write = [](QCheckBox* box, QLineEdit* edit, QLabel* unit, bool supported, int32_t value) {
    box->setEnabled(supported);
    // This can fire the toggled handler, which enables the edit field by the tick alone. The later
    // TWinControl_Enable call therefore has to follow it, so that a positive value on an
    // unsupported setting still leaves the field disabled.
    box->setChecked(value > 0);
    TEdit_SetInt(edit, value);
    TWinControl_Enable(edit, value > 0 && box->isEnabled());
    unit->setEnabled(box->isEnabled());
  };
  write(chkKFM, edKFM, labKFM, c.keyFramesSupported != 0, c.keyFrames);
  write(chkDataRate, edDataRate, labDataRate, c.dataRateSupported != 0, c.dataRate);
}

void TfrmDlgAVI::WriteControls() {
  WriteCodecRows();
  WriteCodecSettings();
  for (size_t i = 0; i < edAuthor.size(); ++i) edAuthor[i]->setText(QString::fromStdString(work->authors[i]));
  lstCodecs->setFocus();
}

// With null it clears the fields, which is how the form looks while the codec list is being
// fetched.
void TfrmDlgAVI::ShowCodecInfo(const QAviCodec* c) {
  QFont normal = labAfter->font();
  normal.setBold(false);
  labAfter->setFont(normal);
  if (!c) {
    labBefore->clear();
    labAfter->clear();
    labFourCC->clear();
    labEncoder->clear();
    return;
  }
  labFourCC->setText(QString::fromStdString(AviFourCCText(c->fourCC)));
  labEncoder->setText(c->encoder ? "Yes" : "No");
  labBefore->setText(QString::fromStdString(AviResolutionText(work->width, work->height, work->depth)));
  labAfter->setText(QString::fromStdString(AviResolutionText(c->outWidth, c->outHeight, c->outDepth)));
  // Bold marks a codec whose output differs from the input in any dimension, for example 24-bit
  // going in and 16-bit coming out.
  const bool differs = c->outWidth != work->width || c->outHeight != work->height || c->outDepth != work->depth;
  QFont f = labAfter->font();
  f.setBold(differs);
  labAfter->setFont(f);
}

// Goes from the selected row through rowMap to the list entry and checks each index on the way.
// With copy set, that entry replaces work->current along with its settings, so picking another
// codec drops the values edited for the previous one.
void TfrmDlgAVI::CodecChange(bool copy) {
  const int32_t row = lstCodecs->currentRow();
  const QAviCodec* c = nullptr;
  if (row >= 0 && row < lstCodecs->count() && row < int32_t(work->rowMap.size())) {
    const int32_t i = work->rowMap[size_t(row)];
    if (i >= 0 && i < work->count) c = &(*work->list)[size_t(i)];
  }
  // Also reached when the filter leaves no rows, since the current row is then -1. The edited
  // codec and the setting controls stay as they were.
  if (!c) {
    ShowError("No compatible codec can be found.");
    return;
  }
  btnConfigure->setEnabled(c->hasConfigure != 0);
  btnAbout->setEnabled(c->hasAbout != 0);
  ShowCodecInfo(c);
  if (copy) work->current = *c;
  WriteCodecSettings();
}

void TfrmDlgAVI::OnClick_Defaults() {
  if (YesNo("Do you want to reload system default settings? This will affect all AVI codecs.", 2) != 'Y') return;
  AviCodecsInit();
  // After the reset the list is fetched again, and CodecChange(true) then takes the selected row's
  // entry, so settings edited so far are dropped.
  work->count = AviCodecsList(work->list, work->width, work->height, work->depth);
  CodecChange(true);
}

void TfrmDlgAVI::ReadControls() {
  // An unticked box counts as 0, the same value that WriteCodecSettings shows as unticked.
  const int32_t kf = chkKFM->isChecked() ? TEdit_GetInt(edKFM, 0) : 0;
  const int32_t rate = chkDataRate->isChecked() ? TEdit_GetInt(edDataRate, 0) : 0;
  AviCodecSetQuality(work->current, barQuality->value());
  AviCodecSetKeyFrames(work->current, kf);
  AviCodecSetDataRate(work->current, rate);
  // Comes after the three setters, so the codec made current carries the values from the controls.
  AviSetCurrentVC(work->current);
  for (size_t i = 0; i < edAuthor.size(); ++i) work->authors[i] = Cut255(edAuthor[i]->text().toStdString());
}

// Returns true only if the user accepted and no error is pending. The caller's texts are
// overwritten after OK alone.
bool DlgAVI(int32_t width, int32_t height, int32_t depth, AviAuthorTexts& authors) {
  TfrmDlgAVI dlg;
  AviDlgWork work;
  const bool ok = FrameCatch("wDlgAVI.DlgAVI", [&] {
    dlg.setWindowTitle("Select AVI Video Format");
    dlg.pages->setCurrentIndex(0);
    work.rowMap.fill(0);
    work.width = width;
    work.height = height;
    work.depth = depth;
    work.authors = authors;
    // Must precede exec, because the show event fills nothing while work is null.
    dlg.work = &work;
    TranForm(&dlg);
    const bool accepted = dlg.exec() == QDialog::Accepted;
    if (accepted) {
      dlg.ReadControls();
      authors = work.authors;
    }
    return accepted;
  });
  // The record is declared after the form and so is destroyed before it; the form must not keep a
  // pointer to it while its own controls are torn down.
  dlg.ready = false;
  dlg.work = nullptr;
  // An error during the codec query can leave InitControls with the busy cursor still on.
  CursorNormal();
  return ok && ErrNone();
}

// The author block is optional. If given, it must hold as many strings as AviAuthorTexts; they are
// copied in before the dialog and copied back only on OK.
void DlgAVIInstall() {
  AviSetSelectHook([](int32_t width, int32_t height, int32_t depth, std::string* block) {
    AviAuthorTexts texts;
    if (block)
      for (size_t i = 0; i < texts.size(); ++i) texts[i] = block[i];
    const bool ok = DlgAVI(width, height, depth, texts);
    if (ok && block)
      for (size_t i = 0; i < texts.size(); ++i) block[i] = texts[i];
    return ok;
  });
  AviSetAboutHook([](const std::string& text) { ShowInfo(text); });
}

}  // namespace ts
