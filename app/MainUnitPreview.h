// The two preview panels (refresh, zoom, saving the picture), the rendered
// preview file and playing files through the sibling player or the
// desktop's program. GUI thread only; the zoom window is reached through a
// hook the window layer sets, so everything runs without a window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/MainUnit.h"
#include "formats/Common.h"

namespace ts {

// The preset of the latest preview render, its size fitted to the output.
// The preview file of this program run is gPreviewFileName (empty until the
// first render).
struct QpreviewData {
  QpstPreview preset{};
};
extern QpreviewData gPreview;
// The output preview picture, kept between refreshes.
extern Qimg gOutPicture;

// Shows a picture enlarged until the window is closed (DlgZoom).
using QZoomHook = std::function<void(const Qimg& picture, const std::string& caption)>;
void SetZoomHook(QZoomHook hook);

void InputPreviewUpdate();
void OutputPreviewUpdate();
void RefreshPreviewPanels();
void InputPreviewClick();
void OutputPreviewClick();
// "Tessaloom: Input Preview (640 x 480 x 24)" and the output's twin.
std::string ZoomCaption(const std::string& which, const Qimg& picture);
void GUISavePreviewPicture(const Qimg& picture, const std::string& prefix);
void SaveInputPreviewPicture();
void SaveOutputPreviewPicture();
void OutputPreviewDone();

// Turns the settings into a preview render's; false when nothing can be
// rendered. Reserves the preview file on its first success.
bool PreviewSetQuality(QoutputData& out);
void PreviewRender();
void PreviewPlay();

void PlayFile(const std::string& fileName);
void PlayInputFile();
void PlaySavedVideo();
void PlaySavedAudio();
void PlayInPlayer(const std::string& fileName);
// The player's arguments: the format split at blanks (double quotes group
// and are dropped), every "%s" replaced by the name inside its argument.
std::vector<std::string> PlayerCommandArgs(const std::string& format, const std::string& fileName);
// Starts the player program with these arguments (never through a shell);
// without noActivate a running player is only brought to the front.
void PlayerRun(const std::vector<std::string>& args, bool noActivate);
void PlayerRelease();
void PlayerDownloadAsk(const std::string& text);
// The player keys with the defaults of a player that never ran: the
// drenmot beside this program, "--play %s".
void PlayerSettingsRead();

}  // namespace ts
