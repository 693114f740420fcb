// The active list, the lists' change callbacks, the track bar, Go To, the
// display units and the log window.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/MainUnitEdit.h"
#include "core/ErrMon.h"
#include "core/Trace.h"
#include "effects/SafeProc.h"
#include "formats/DataCache.h"

namespace ts {

// Keeps the video and audio positions, the selected blocks, the track bar and the position text in
// step, and handles Go To, the display units and the log. A change comes in from a list, the track
// bar or Go To, is turned into gVideoPos or gAudioPos by the CalcPos functions, and only then is
// shown. Selecting a block from code can set off the same callback as a user's click, so this lock
// marks silent selections, which VideoList_OnChangePosCBF ignores.
QSafeLock gVideoSelectLock;

namespace {

QSafeLock gActiveListLock;

void InputPreviewUpdate() {
  if (EditDialogs().inputPreview) EditDialogs().inputPreview();
}

int32_t ClampToInt(double v) {
  // The negated test also catches NaN, which fails the comparison and becomes 0. Both ends
  // saturate because converting an out-of-range double to int32_t is undefined; -3.7 truncates to
  // -3.
  if (!(v > -2147483648.0)) return std::isnan(v) ? 0 : INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return int32_t(std::trunc(v));
}

}  // namespace

void ScreenLists_Init() {
  if (VideoUnit != 0 && VideoUnit != 1) VideoUnit = 1;
  if (AudioUnit != 0 && AudioUnit != 1) AudioUnit = 1;
}

void ActiveList_OnChange(int32_t list) {
  if (gActiveList == list) return;
  gActiveList = list;
  MainView().ListsRepaint();
  ShowPositionText();
  MainView().UpdateMenus();
}

void ActiveList_Set(int32_t list) {
  if (list == gActiveList) return;
  // ListFocus may report the focus change before it returns. The lock stops a nested call here,
  // and ActiveList_OnChange returns at once when the list is already active, so the repaint is not
  // done twice.
  QSafeScope guard(gActiveListLock);
  if (!guard.Acquired()) return;
  MainView().ListFocus(list);
  // the focus change reports itself through the control when a window shows it
  ActiveList_OnChange(list);
}

void VideoList_SelectBlock(int32_t index, bool withCallback) {
  if (index < 0 || index >= int32_t(gProject.video.blocks.size())) return;
  if (withCallback) {
    MainView().ListSetCurrent(kListVideo, index);
    return;
  }
  QSafeScope guard(gVideoSelectLock);
  MainView().ListSetCurrent(kListVideo, index);
}

void VideoList_OnChangePosCBF() {
  if (!SafeProc_IsFree(gVideoSelectLock)) return;
  CalcPosFromBlock(gVideoPos, gProject.video, MainView().ListCurrent(kListVideo));
  if (gVideoPos.block == NOT_FOUND) return;
  ShowPositionText();
  TrackBar_SetRange();
  TrackBar_SetPosition(gVideoPos.quant, false);
  InputPreviewUpdate();
}

void AudioList_OnChangePosCBF() {
  CalcPosFromBlock(gAudioPos, gProject.audio, MainView().ListCurrent(kListAudio));
  ShowPositionText();
}

void AudioList_SelectBlock(int32_t index) {
  if (index < 0 || index >= int32_t(gProject.audio.blocks.size())) return;
  MainView().ListSetCurrent(kListAudio, index);
}

void PositionsFromTrackBar(int32_t frame) {
  // The video position must come first, since the audio position is found from its time.
  CalcPosFromQuant(gVideoPos, gProject.video, frame);
  CalcPosFromTime(gAudioPos, gProject.audio, gVideoPos.time);
}

void TrackBar_OnChange(int32_t frame, bool final) {
  PositionsFromTrackBar(frame);
  ActiveList_Set(kListVideo);
  ShowPositionText();
  // Silent, because the callback would recompute gVideoPos from the block alone and lose the exact
  // frame the track bar gave.
  VideoList_SelectBlock(gVideoPos.block, false);
  AudioList_SelectBlock(gAudioPos.block);
  // a drag shows the frame only when the mouse lets go
  if (final) InputPreviewUpdate();
}

int32_t CurrentVideoFileIndex() {
  if (gVideoPos.quant == NOT_FOUND) return NOT_FOUND;
  int32_t file = NOT_FOUND, pos = NOT_FOUND;
  MMBlock_GetBlockInfo(gProject.video, 0, file, pos, gVideoPos.quant);
  return file;
}

void GotoApply(double value, bool relative) {
  if (VideoUnit == 0) {
    // The sum is made in double, so it cannot overflow before ClampToInt. Without a current
    // position a relative value counts as absolute.
    if (relative && gVideoPos.quant != NOT_FOUND) value += gVideoPos.quant;
    CalcPosFromQuant(gVideoPos, gProject.video, ClampToInt(value));
  } else {
    if (relative && gVideoPos.time != NOT_GIVEN) value += gVideoPos.time;
    CalcPosFromTime(gVideoPos, gProject.video, value);
  }
  ImgCache_ResetPosition();
  InputFiles_OnChange(true);
}

void GUIGoto() {
  if (gProject.video.blocks.empty() || !EditDialogs().gotoPosition) return;
  double value = 0, maximum = 0;
  if (VideoUnit == 0) {
    value = gVideoPos.quant == NOT_FOUND ? 0 : gVideoPos.quant;
    // Frames count from 0, so a list of 100 frames allows 0 to 99.
    maximum = gProject.video.totalQuants - 1;
  } else {
    value = gVideoPos.time == NOT_GIVEN ? 0 : gVideoPos.time;
    maximum = gProject.video.totalTime;
  }
  int32_t relative = 0;
  if (!EditDialogs().gotoPosition(value, relative, maximum)) return;
  GotoApply(value, relative != 0);
}

void SetVideoUnit(int32_t unit) {
  VideoUnit = unit;
  MainView().UpdateMenus();
  ShowPositionText();
}

void SetAudioUnit(int32_t unit) {
  AudioUnit = unit;
  MainView().UpdateMenus();
  ShowPositionText();
}

void ViewLog() {
  if (gLogFileName.empty() || !EditDialogs().textWindow) return;
  std::string text;
  FileToStr(gLogFileName, text);
  // Drops any error left by the read, so the window opens with whatever text was obtained.
  ErrClear();
  EditDialogs().textWindow("Execution Log", text);
}

void DeleteLog() {
  if (TraceIsOn()) StartLogging();
  if (!gLogFileName.empty()) {
    std::error_code ec;
    std::filesystem::remove(gLogFileName, ec);  // a file that stays is no error
  }
  gLogFileName.clear();
  MainView().UpdateMenus();
}

}  // namespace ts
