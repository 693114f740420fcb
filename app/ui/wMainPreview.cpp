// The main window's preview panels and its Preview, Play and special-run
// commands.
#include <QAction>
#include <QFrame>
#include <QMenu>
#include <QPalette>
#include <QToolButton>
#include <filesystem>

#include "app/MainUnitEdit.h"
#include "app/MainUnitPreview.h"
#include "app/MainUnitSpecial.h"
#include "app/ui/wMain.h"
#include "app/ui/wMatrix.h"
#include "app/ui/wZoom.h"
#include "effects/ui/ctlPreview.h"

namespace ts {

// Both previews are file-level globals rather than members, so InitPreviews ties them to the
// panels and DonePreviews must release them.
QPreview gPreviewIn, gPreviewOut;

namespace {

// False for an empty name, a directory or a path that cannot be examined. Passing ec selects the
// overload that reports such errors without throwing.
bool Exists(const std::string& name) {
  std::error_code ec;
  return !name.empty() && std::filesystem::is_regular_file(name, ec);
}

}  // namespace

void TfrmTessaloom::BuildPreviewCommands() {
  // The inner lambda copies body and pumps, because it runs long after this call has returned. The
  // pumps flag goes to Command unchanged.
  auto bind = [this](const char* name, void (*body)(), bool pumps) {
    connect(Item(name), &QAction::triggered, this, [this, body, pumps] { Command(body, pumps); });
  };
  bind("mnuSaveInputPreview", SaveInputPreviewPicture, false);
  bind("mnuSaveOutputPreview", SaveOutputPreviewPicture, false);
  bind("mnuPlayInput", PlayInputFile, false);
  bind("mnuRenderPV", PreviewRender, true);
  bind("mnuPlayPV", PreviewPlay, false);
  bind("mnuPlayOutVideo", PlaySavedVideo, false);
  bind("mnuPlayOutAudio", PlaySavedAudio, false);
  bind("mnuMatrix", ProcessingMatrix, true);
  bind("mnuAverageFrames", ProcessingTemporalAverage, true);
  bind("mnuCountColors", ProcessingCountColors, true);
  connect(Item("mnuRunDrenmot"), &QAction::triggered, this, [this] { Command([] { PlayerRun({}, true); }, false); });
  // The play items depend on files that can appear or vanish between commands, so the states are
  // refreshed whenever the menu is about to open.
  if (auto* menu = qobject_cast<QMenu*>(Item("mnuRenderPV")->parent()))
    connect(menu, &QMenu::aboutToShow, this, [this] { UpdateMenus(); });
  SetMatrixDialogHook([](QMatrixParams& params) { return DlgMatrix(params); });
  // the list and position commands refresh the panels through it
  EditDialogs().inputPreview = [] { InputPreviewUpdate(); };
  SetZoomHook([](const Qimg& picture, const std::string& caption) { DlgZoom(picture, caption); });
}

void TfrmTessaloom::ApplyPreviewOptions() {
  // The mask drops the top byte, and red sits in the lowest one: 0xFF8000 gives red 0, green 128,
  // blue 255. Reading it as the usual RGB order would swap red and blue.
  const uint32_t back = uint32_t(PreviewBackColor) & 0xFFFFFF;
  const QColor colour(int(back & 0xFF), int((back >> 8) & 0xFF), int((back >> 16) & 0xFF));
  for (QFrame* panel : {panInput, panOutput}) {
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, colour);
    panel->setPalette(p);
  }
  Preview_SetColor(gPreviewIn, back);
  Preview_SetColor(gPreviewOut, back);
  Preview_SetSmooth(ResamplePV);
  // InitPreviews also comes through here, so the redraw waits for gMainReady. The ts:: prefix is
  // needed because the member of the same name hides the free function.
  if (gMainReady) ts::RefreshPreviewPanels();
}

void TfrmTessaloom::InitPreviews() {
  // Both previews are initialised before ApplyPreviewOptions stores the background colour in them.
  Preview_Init(gPreviewIn, panInput, panInput->frameWidth());
  Preview_Init(gPreviewOut, panOutput, panOutput->frameWidth());
  ApplyPreviewOptions();
  // a click opens the zoom window unless a command or run is busy
  Preview_SetMouseClickCBF(
      gPreviewIn, [this](void*) { Command(InputPreviewClick, false); }, nullptr);
  Preview_SetMouseClickCBF(
      gPreviewOut, [this](void*) { Command(OutputPreviewClick, false); }, nullptr);
}

void TfrmTessaloom::DonePreviews() {
  Preview_Done(gPreviewIn);
  Preview_Done(gPreviewOut);
}

void TfrmTessaloom::UpdatePreviewMenus() {
  auto enable = [this](const char* name, bool on) {
    if (QAction* a = Item(name)) a->setEnabled(on);
  };
  // Needs both a non-empty list and a current row. With the audio list active, a video row current
  // and no audio row, v is true but s is false: the pictures can be saved, yet the input cannot be
  // played.
  const bool v = !gProject.video.blocks.empty() && ListCurrent(kListVideo) >= 0;
  const bool a = !gProject.audio.blocks.empty() && ListCurrent(kListAudio) >= 0;
  const bool s = (gActiveList == kListVideo && v) || (gActiveList == kListAudio && a);
  enable("mnuSaveInputPreview", v);
  enable("mnuSaveOutputPreview", v);
  enable("mnuPlayInput", s);
  // Rendering asks only for a block in either list, not for a current row.
  enable("mnuRenderPV", !gProject.video.blocks.empty() || !gProject.audio.blocks.empty());
  enable("mnuPlayPV", Exists(gPreviewFileName));
  // what the play commands play: the names the last run wrote
  enable("mnuPlayOutVideo", Exists(gOutput.videoFileRun));
  enable("mnuPlayOutAudio", Exists(gOutput.audioFileRun));
  for (const char* n : {"mnuMatrix", "mnuAverageFrames", "mnuCountColors"}) enable(n, !gProject.video.blocks.empty());
}

void TfrmTessaloom::ShowInputPicture(const Qimg& img) {
  // A picture that arrives while the preview has no display is dropped.
  if (gPreviewIn.display) Preview_Show(gPreviewIn, img);
}

void TfrmTessaloom::ShowOutputPicture(const Qimg& img) {
  if (gPreviewOut.display) Preview_Show(gPreviewOut, img);
}

// Without the ts:: prefix this would call itself without end.
void TfrmTessaloom::RefreshPreviewPanels() { ts::RefreshPreviewPanels(); }

}  // namespace ts
