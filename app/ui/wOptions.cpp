/*
 * Edits the program's option globals in a dialog of four tab pages. DlgOptions prepares the lists,
 * Fill copies the globals into the controls, and ReadBack copies the controls into the globals
 * only after OK. The player associations are the exception: choosing a player changes gFileAssoc
 * in memory at once, and OK merely adds writing them to the ini file. The lists must be filled
 * before Fill runs, because it selects rows in them, and playerValues has to stay parallel to the
 * rows of the player list.
 */
#include "app/ui/wOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/FileAssoc.h"
#include "app/Help.h"
#include "app/MainUnit.h"
#include "app/ui/CommonProcsQt.h"
#include "app/ui/DialogParts.h"
#include "core/Helpers.h"
#include "core/WinUtils.h"
#include "core/ui/VCLUtils.h"
#include "formats/Common.h"

namespace ts {
namespace {

// Strings cross between Qt and the globals as UTF-8 in both directions, since fromStdString
// decodes UTF-8 and toStdString produces it.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

QLabel* Label(const char* text, QWidget* parent) { return new QLabel(text, parent); }

}  // namespace

TOptionsColorPanel::TOptionsColorPanel(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::Panel);
  setFrameShadow(QFrame::Sunken);
  // Without this the panel would not paint its own background, and the palette colour set in
  // SetColour would not show.
  setAutoFillBackground(true);
  setMinimumSize(60, 24);
  // Puts black into the palette, so that the panel shows the same value that colour_ starts with.
  SetColour(0);
}

void TOptionsColorPanel::SetColour(uint32_t colour) {
  // Drops the top byte, so Colour() returns at most 0xFFFFFF. Example: 0x00FF8040 gives red 0x40,
  // green 0x80 and blue 0xFF, the reverse of the byte order in Qt's own QRgb.
  colour_ = colour & 0xFFFFFF;
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(int(colour_ & 0xFF), int((colour_ >> 8) & 0xFF), int((colour_ >> 16) & 0xFF)));
  setPalette(p);
}

void TOptionsColorPanel::mousePressEvent(QMouseEvent* event) {
  // Emitted on the press, not on the release, and for the left button alone; the base class still
  // gets the event for every button.
  if (event->button() == Qt::LeftButton) emit clicked();
  QFrame::mousePressEvent(event);
}

std::string PreviewModeText(int32_t row) {
  // A row outside the table is brought to the nearest end, so -1 gives the text of the first
  // preset and a row that is too large gives that of the last.
  const QpstPreview& p = kPstPreview[size_t(RangeInt(row, 0, int32_t(kPstPreview.size()) - 1))];
  return std::string(p.name) + "  (max. " + std::to_string(p.width) + " x " + std::to_string(p.height) + ", " +
         std::to_string(p.bitsPP) + "-bit " + (p.grayscale ? "grayscale)" : ")");
}

// Builds the controls without any option values. The order in which the pages are added is a
// contract: DlgOptions selects a page by number minus one, and btnHelpClick uses the tab index to
// pick its help topic. Moving a page means changing both.
TfrmOptions::TfrmOptions(QWidget* parent) : TFormDialog(parent) {
  setObjectName("frmOptions");
  setWindowTitle("Options");
  auto* top = new QVBoxLayout(this);
  pcOptions = Named(new QTabWidget(this), "pcOptions");
  top->addWidget(pcOptions);

  // ---- General ----
  auto* general = Named(new QWidget, "tsGeneral");
  auto* gl = new QVBoxLayout(general);
  auto* gbWarnings = Named(new QGroupBox("Warnings", general), "gbWarnings");
  auto* wl = new QVBoxLayout(gbWarnings);
  chkWarningOverwrite = Named(new QCheckBox("When overwriting a file", gbWarnings), "chkWarningOverwrite");
  chkWarningFPS = Named(new QCheckBox("If output frame rate is over 100 fps", gbWarnings), "chkWarningFPS");
  chkLowColor = Named(new QCheckBox("If display is not set to high or true color", gbWarnings), "chkLowColor");
  // The casts give the braced list a single element type; a range-for over differing pointer types
  // would not compile.
  for (QWidget* w : {static_cast<QWidget*>(chkWarningOverwrite), static_cast<QWidget*>(chkWarningFPS),
                     static_cast<QWidget*>(chkLowColor)})
    wl->addWidget(w);
  gl->addWidget(gbWarnings);
  auto* gbSignals = Named(new QGroupBox("Signals", general), "gbSignals");
  auto* sl = new QGridLayout(gbSignals);
  chkSignalEnd =
      Named(new QCheckBox("Play the following sound file after processing is over", gbSignals), "chkSignalEnd");
  edBeepFile = Named(new QLineEdit(gbSignals), "edBeepFile");
  btnBeepFile = Named(new QPushButton("...", gbSignals), "btnBeepFile");
  lblMinutes1 = Named(Label("Don't beep if processing was shorter than", gbSignals), "lblMinutes1");
  edMinutes = Named(new QLineEdit(gbSignals), "edMinutes");
  lblMinutes2 = Named(Label("minute(s)", gbSignals), "lblMinutes2");
  sl->addWidget(chkSignalEnd, 0, 0, 1, 3);
  sl->addWidget(edBeepFile, 1, 0, 1, 2);
  sl->addWidget(btnBeepFile, 1, 2);
  sl->addWidget(lblMinutes1, 2, 0);
  sl->addWidget(edMinutes, 2, 1);
  sl->addWidget(lblMinutes2, 2, 2);
  gl->addWidget(gbSignals);
  auto* shell = new QHBoxLayout;
  btnShellCreate = Named(new QPushButton("Create Shell Extension", general), "btnShellCreate");
  btnShellRemove = Named(new QPushButton("Remove Shell Extension", general), "btnShellRemove");
  btnDesktopLink = Named(new QPushButton("Create Desktop Shortcut", general), "btnDesktopLink");
  for (QPushButton* b : {btnShellCreate, btnShellRemove, btnDesktopLink}) shell->addWidget(b);
  gl->addLayout(shell);
  // The page was created without a parent; the tab widget takes ownership of it here. The same
  // holds for the other three pages.
  pcOptions->addTab(general, "General");

  // ---- Files ----
  auto* files = Named(new QWidget, "tsFiles");
  auto* fl = new QVBoxLayout(files);
  auto* gbSession = Named(new QGroupBox("Default Session", files), "gbDefaultSession");
  auto* dl = new QGridLayout(gbSession);
  dl->addWidget(Label("When starting new session use this template:", gbSession), 0, 0, 1, 2);
  edDefSes = Named(new QLineEdit(gbSession), "edDefSes");
  btnDefSes = Named(new QPushButton("...", gbSession), "btnDefSes");
  dl->addWidget(edDefSes, 1, 0);
  dl->addWidget(btnDefSes, 1, 1);
  fl->addWidget(gbSession);
  auto* gbFPS = Named(new QGroupBox("Image Frame Rate", files), "gbImageFrameRate");
  auto* rl = new QHBoxLayout(gbFPS);
  rl->addWidget(Label("Default frame rate for images (fps)", gbFPS));
  edFPS = Named(new QLineEdit(gbFPS), "edFPS");
  btnFPS = Named(new QPushButton("Select...", gbFPS), "btnFPS");
  rl->addWidget(edFPS);
  rl->addWidget(btnFPS);
  fl->addWidget(gbFPS);
  auto* gbSeq = Named(new QGroupBox("Image Sequence Numeration", files), "gbSeqNumeration");
  auto* ql = new QVBoxLayout(gbSeq);
  // Radio buttons exclude each other among siblings of one parent, so both must be children of
  // this group box. The three double-click choices on the Playing page form a separate set in the
  // same way.
  radSeqPositive = Named(new QRadioButton("Frame numbers are positive", gbSeq), "radSeqPositive");
  radSeqAll = Named(new QRadioButton("Frame numbers can be negative", gbSeq), "radSeqAll");
  ql->addWidget(radSeqPositive);
  ql->addWidget(radSeqAll);
  fl->addWidget(gbSeq);
  auto* gbDisk = Named(new QGroupBox("Free Disk Space", files), "gbFreeDiskSpace");
  auto* kl = new QHBoxLayout(gbDisk);
  kl->addWidget(Label("Warn if disk space drops is below", gbDisk));
  edDiskFree = Named(new QLineEdit(gbDisk), "edDiskFree");
  kl->addWidget(edDiskFree);
  kl->addWidget(Label("megabytes", gbDisk));
  fl->addWidget(gbDisk);
  pcOptions->addTab(files, "Files");

  // ---- Preview ----
  auto* preview = Named(new QWidget, "tsPreview");
  auto* pl = new QVBoxLayout(preview);
  auto* gbPanel = Named(new QGroupBox("Preview Panel", preview), "gbPreviewPanel");
  auto* nl = new QGridLayout(gbPanel);
  nl->addWidget(Label("Preview panel background color", gbPanel), 0, 0);
  panBackColor = Named(new TOptionsColorPanel(gbPanel), "panBackColor");
  nl->addWidget(panBackColor, 0, 1);
  chkUseResample =
      Named(new QCheckBox("Use resample to scale displayed images (nicer but slower)", gbPanel), "chkUseResample");
  nl->addWidget(chkUseResample, 1, 0, 1, 2);
  pl->addWidget(gbPanel);
  auto* gbRender = Named(new QGroupBox("Preview Rendering", preview), "gbPreviewRendering");
  auto* el = new QGridLayout(gbRender);
  el->addWidget(Label("Preview mode", gbRender), 0, 0);
  lstPVMode = Named(new QComboBox(gbRender), "lstPVMode");
  el->addWidget(lstPVMode, 0, 1);
  el->addWidget(Label("Folder for temporary files", gbRender), 1, 0);
  edTempFolder = Named(new QLineEdit(gbRender), "edTempFolder");
  el->addWidget(edTempFolder, 1, 1);
  pl->addWidget(gbRender);
  pcOptions->addTab(preview, "Preview");

  // ---- Playing ----
  auto* playing = Named(new QWidget, "tsPlaying");
  auto* yl = new QVBoxLayout(playing);
  auto* gbInput = Named(new QGroupBox("Input File Lists", playing), "gbInputFileLists");
  auto* il = new QVBoxLayout(gbInput);
  radInputPlay = Named(new QRadioButton("On double-click play file", gbInput), "radInputPlay");
  radInputRange = Named(new QRadioButton("On double-click open In/Out Points dialog", gbInput), "radInputRange");
  radInputFrameRate = Named(new QRadioButton("On double-click open Frame Rate dialog", gbInput), "radInputFrameRate");
  for (QRadioButton* r : {radInputPlay, radInputRange, radInputFrameRate}) il->addWidget(r);
  yl->addWidget(gbInput);
  auto* gbOutput = Named(new QGroupBox("Output File", playing), "gbOutputFile");
  auto* ol = new QVBoxLayout(gbOutput);
  chkPlayOutput = Named(new QCheckBox("Play output file after processing", gbOutput), "chkPlayOutput");
  ol->addWidget(chkPlayOutput);
  yl->addWidget(gbOutput);
  gbAssociations = Named(new QGroupBox("Internal Player Associations", playing), "gbAssociations");
  auto* al = new QGridLayout(gbAssociations);
  al->addWidget(Label("Files of this type", gbAssociations), 0, 0);
  al->addWidget(Label("Play with this program", gbAssociations), 0, 1);
  lstPlayExt = Named(new QListWidget(gbAssociations), "lstPlayExt");
  lstPlayApp = Named(new QListWidget(gbAssociations), "lstPlayApp");
  al->addWidget(lstPlayExt, 1, 0);
  al->addWidget(lstPlayApp, 1, 1);
  al->addWidget(Label("These settings do not affect Windows file associations.", gbAssociations), 2, 0, 1, 2);
  yl->addWidget(gbAssociations);
  pcOptions->addTab(playing, "Playing");

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  btnOK = Named(new QPushButton("OK", this), "btnOK");
  btnOK->setDefault(true);
  btnCancel = Named(new QPushButton("Cancel", this), "btnCancel");
  btnHelp = Named(new QPushButton("&Help", this), "btnHelp");
  for (QPushButton* b : {btnOK, btnCancel, btnHelp}) buttons->addWidget(b);
  top->addLayout(buttons);

  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // The clicked signal comes from the user, not from setChecked, so code that sets this box has to
  // call the handler itself, as Fill does.
  connect(chkSignalEnd, &QCheckBox::clicked, this, &TfrmOptions::chkSignalEndClick);
  connect(btnBeepFile, &QPushButton::clicked, this, &TfrmOptions::btnBeepFileClick);
  connect(btnDefSes, &QPushButton::clicked, this, &TfrmOptions::btnDefSesClick);
  connect(btnFPS, &QPushButton::clicked, this, &TfrmOptions::btnFPSClick);
  connect(panBackColor, &TOptionsColorPanel::clicked, this, &TfrmOptions::panBackColorClick);
  connect(btnDesktopLink, &QPushButton::clicked, this, &TfrmOptions::btnDesktopLinkClick);
  connect(btnShellCreate, &QPushButton::clicked, this, &TfrmOptions::btnShellCreateClick);
  connect(btnShellRemove, &QPushButton::clicked, this, &TfrmOptions::btnShellRemoveClick);
  connect(btnHelp, &QPushButton::clicked, this, &TfrmOptions::btnHelpClick);
  // Unlike clicked, currentRowChanged also fires when code moves the selection. For the player
  // list this is why showingPlayer_ exists.
  connect(lstPlayExt, &QListWidget::currentRowChanged, this, &TfrmOptions::lstPlayExtClick);
  connect(lstPlayApp, &QListWidget::currentRowChanged, this, &TfrmOptions::lstPlayAppClick);
  Loaded();
}

void TfrmOptions::chkSignalEndClick() {
  // The enabled state is derived from the box alone, so this can be called at any time to bring
  // the dependent controls in line. Their contents are kept while they are disabled.
  const bool on = chkSignalEnd->isChecked();
  TEdit_Enable(edBeepFile, on);
  TEdit_Enable(edMinutes, on);
  for (QWidget* w :
       {static_cast<QWidget*>(btnBeepFile), static_cast<QWidget*>(lblMinutes1), static_cast<QWidget*>(lblMinutes2)})
    w->setEnabled(on);
}

void TfrmOptions::btnBeepFileClick() {
  std::string folder, base, ext, name;
  // Only the folder part of the current sound file is used, as the place where the file dialog
  // starts.
  SplitFileName(S(edBeepFile->text()), folder, base, ext);
  int32_t filter = 1;
  FileOpenDlg("Choose Sound File", folder, "WAV files (*.wav)|*.wav", filter, name);
  if (name.empty()) return;
  edBeepFile->setText(Q(name));
  // Plays the chosen file at once, so the user hears what was picked. The SignalSound global stays
  // unchanged until OK.
  PlayWave(name);
}

void TfrmOptions::btnDefSesClick() {
  // A local copy, so whatever the file dialog does with the folder argument, SessionDir keeps its
  // value.
  std::string folder = SessionDir, name;
  int32_t filter = 1;
  FileOpenDlg("Choose Default Session", folder, "Tessaloom Session (*.tsh)|*.tsh", filter, name);
  if (!name.empty()) edDefSes->setText(Q(name));
}

void TfrmOptions::btnFPSClick() {
  QVList list;
  VListPopulateFPS(list);
  const int32_t row = VListMenu(list);
  // NOT_FOUND means no row was chosen and keeps the field's text. The list is released below on
  // both paths.
  if (row != NOT_FOUND) TEdit_SetFloat(edFPS, VList_GetFloat(list, row, vlValue, 30.0));
  VList_Free(list);
}

// The picked value passes through SetColour, which keeps 24 bits; PreviewBackColor itself changes
// only in ReadBack.
void TfrmOptions::panBackColorClick() { panBackColor->SetColour(ColorPick(panBackColor->Colour())); }

void TfrmOptions::btnDesktopLinkClick() {
  std::string target = gAppPath;
  // Falls back to the program's name in its own folder when no application path has been recorded.
  if (target.empty()) target = GetAppDir() + "tslom";
  CreateDesktopLink(target, "Tessaloom");
}

void TfrmOptions::btnShellCreateClick() {
  ShellVerbAdd();
  ShowInfo(
      "Shell extension created. When you right-click a media file in Windows Explorer you will now find \"Open with "
      "Tessaloom\" command.");
}

void TfrmOptions::btnShellRemoveClick() {
  ShellVerbRemove();
  ShowInfo("Shell extensions removed.");
}

void TfrmOptions::btnHelpClick() {
  // Indexed by the tab position, so the order here must match the order of the addTab calls.
  static const char* const kTopics[] = {"wnd_options_general", "wnd_options_files", "wnd_options_preview",
                                        "wnd_options_playing"};
  const int page = pcOptions->currentIndex();
  // QTabWidget reports -1 when it has no current page; the range check keeps that, and a fifth
  // page without a topic, away from the array.
  if (page >= 0 && page < 4) HelpShow(kTopics[page]);
}

// The extension's player is selected; none when it is not one of the list.
void TfrmOptions::lstPlayExtClick() {
  // The row doubles as the index into the association items, because Fill adds one row per item in
  // the same order. Sorting the list widget would break this link.
  const int32_t row = lstPlayExt->currentRow();
  const int32_t player = gFileAssoc ? Fas_GetAssoc(*gFileAssoc, row) : kPlayerNone;
  const auto at = std::find(playerValues.begin(), playerValues.end(), player);
  // setCurrentRow signals lstPlayAppClick before it returns. The flag makes that handler ignore
  // the change; otherwise merely looking at an extension would store an association. Example: with
  // the values 1, 2, NOT_FOUND, a player of 2 is found at position 1 and selects row 1, while an
  // unlisted player gives -1 and clears the selection.
  showingPlayer_ = true;
  lstPlayApp->setCurrentRow(row >= 0 && at != playerValues.end() ? int(at - playerValues.begin()) : -1);
  showingPlayer_ = false;
}

// A chosen player takes effect at once (Cancel does not undo it).
void TfrmOptions::lstPlayAppClick() {
  const int ext = lstPlayExt->currentRow(), app = lstPlayApp->currentRow();
  // Nothing is stored while the selection is only being shown, when there is no association table,
  // or when either list has no current row. The last test keeps the row within playerValues.
  if (showingPlayer_ || !gFileAssoc || ext < 0 || app < 0 || app >= int(playerValues.size())) return;
  Fas_SetAssoc(*gFileAssoc, ext, playerValues[size_t(app)]);
}

namespace {

// Copies the globals into the controls. The preview mode combo must already hold its rows, and the
// form must be new: players and extensions are appended, so a second call would double them.
void Fill(TfrmOptions& f, const QVList& players) {
  f.chkWarningOverwrite->setChecked(WarningOverwrite);
  f.chkWarningFPS->setChecked(WarningFPS);
  f.chkLowColor->setChecked(WarningDisplay);
  f.chkSignalEnd->setChecked(SignalEnd);
  f.edBeepFile->setText(Q(SignalSound));
  TEdit_SetInt(f.edMinutes, SignalMin);
  // setChecked above does not emit clicked, so the dependent controls are enabled or disabled by
  // hand.
  f.chkSignalEndClick();
  f.edDefSes->setText(Q(DefaultSession));
  TEdit_SetFloat(f.edFPS, DefaultFPS);
  (ImgSeqMode == 1 ? f.radSeqPositive : f.radSeqAll)->setChecked(true);
  TEdit_SetInt(f.edDiskFree, CriticalDiskSpaceMB);
  f.panBackColor->SetColour(uint32_t(PreviewBackColor));
  f.chkUseResample->setChecked(ResamplePV);
  // A stored mode beyond the list is limited to its rows: with 5 entries, 9 selects row 4. The
  // limit comes from count(), which is why the combo is filled first.
  f.lstPVMode->setCurrentIndex(RangeInt(PVRenderMode, 0, f.lstPVMode->count() - 1));
  f.edTempFolder->setText(Q(TempFolder));
  (InputDClick == 1 ? f.radInputRange : InputDClick == 2 ? f.radInputFrameRate : f.radInputPlay)->setChecked(true);
  f.chkPlayOutput->setChecked(PlayOutput);
  // Each turn adds one row and one number, which keeps playerValues[i] the value of row i. Both
  // player handlers depend on that.
  for (int32_t i = 0; i < VList_GetCount(players); ++i) {
    f.lstPlayApp->addItem(Q(VList_GetStr(players, i, vlText, "")));
    f.playerValues.push_back(VList_GetInt(players, i, vlValue, NOT_FOUND));
  }
  if (gFileAssoc)
    for (const QFasItem& item : gFileAssoc->items) f.lstPlayExt->addItem(Q(item.displayText));
}

// Copies the controls into the globals, which other code may read at once; it is meant to run only
// after OK. The associations are not handled here, as they were changed during the dialog.
void ReadBack(const TfrmOptions& f) {
  WarningOverwrite = f.chkWarningOverwrite->isChecked();
  WarningFPS = f.chkWarningFPS->isChecked();
  WarningDisplay = f.chkLowColor->isChecked();
  SignalEnd = f.chkSignalEnd->isChecked();
  SignalSound = S(f.edBeepFile->text());
  SignalMin = TEdit_GetInt(f.edMinutes, SignalMin);
  DefaultSession = S(f.edDefSes->text());
  // The result is held within kDefaultFPSMin to kDefaultFPSMax, so no typed rate can put the
  // global outside these limits.
  DefaultFPS = RangeFloat(TEdit_GetFloat(f.edFPS, DefaultFPS), kDefaultFPSMin, kDefaultFPSMax);
  // Only 1 and 2 are written. Fill shows any value other than 1 as the second choice, so a stored
  // 0 comes back as 2 after OK.
  ImgSeqMode = f.radSeqPositive->isChecked() ? 1 : 2;
  CriticalDiskSpaceMB = TEdit_GetInt(f.edDiskFree, CriticalDiskSpaceMB);
  PreviewBackColor = int32_t(f.panBackColor->Colour());
  ResamplePV = f.chkUseResample->isChecked();
  // The combo index is -1 when nothing is selected; the previous mode is then kept instead of
  // storing -1.
  if (f.lstPVMode->currentIndex() >= 0) PVRenderMode = f.lstPVMode->currentIndex();
  TempFolder = AddBS(S(f.edTempFolder->text()));
  // The numbers mirror those in Fill: 0 plays, 1 opens the In/Out Points dialog, 2 the Frame Rate
  // dialog. Fill shows an unknown number as play, so OK turns it into 0. With no button checked
  // the global would stay as it is.
  if (f.radInputPlay->isChecked())
    InputDClick = 0;
  else if (f.radInputRange->isChecked())
    InputDClick = 1;
  else if (f.radInputFrameRate->isChecked())
    InputDClick = 2;
  PlayOutput = f.chkPlayOutput->isChecked();
}

}  // namespace

bool DlgOptions(int32_t page) {
  TfrmOptions form;
  // Declared outside the guarded function, so that the releases at the end also run after its
  // early return on Cancel.
  QVList players, modes;
  const bool ok = FrameCatch("wOptions.DlgOptions", [&] {
    // A page outside 1 to 4 is reported and replaced by 3, the Preview page; the dialog still
    // opens.
    if (page < 1 || page > 4) {
      ShowInfo("Invalid tab setting");
      page = 3;
    }
    form.pcOptions->setCurrentIndex(page - 1);
    VList_Prepare2(players);
    VList_Add2(players, "Drenmot", 1);
    VList_Add2(players, "System Default Player", 2);
    VList_Add2(players, "None", NOT_FOUND);
    VList_Prepare2(modes);
    // The value stored with each entry is its own row number, so combo index and preset row are
    // the same thing. Fill and ReadBack use the index directly as PVRenderMode.
    for (int32_t row = 0; row < int32_t(kPstPreview.size()); ++row) VList_Add2(modes, PreviewModeText(row), row);
    VlistToCombo(form.lstPVMode, modes);
    SetHint(form.btnShellCreate, "Add \"Open with Tessaloom\" to Explorer context menu.");
    SetHint(form.btnShellRemove, "Remove \"Open with Tessaloom\" from Explorer context menu.");
    SetHint(form.btnDesktopLink, "Add shortcut to Tessaloom to Windows desktop.");
    // Comes after the combo has its rows and before the dialog is shown, so the user never sees
    // the unfilled controls.
    Fill(form, players);
    // On Cancel the option globals are untouched, but associations changed in the dialog stay in
    // gFileAssoc; they are just not written to the ini file here.
    if (form.exec() != QDialog::Accepted) return false;
    ReadBack(form);
    // a failed write shows when the caller stores the options in the same file
    if (gFileAssoc) (void)Fas_IniWriteAssoc(*gFileAssoc, gIniFile, "FileFmtAssoc");
    return true;
  });
  VList_Free(players);
  VList_Free(modes);
  return ok;
}

}  // namespace ts
