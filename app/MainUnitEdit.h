// Editing the three lists of the main window: adding files and silences,
// deleting, cutting, copying and pasting blocks and effects, in/out points,
// frame rates, effect ranges; the track bar and Go To. Every dialog is
// reached through one QEditDialogs table that the window layer fills, so
// each command runs and is tested without a window; a command whose entry
// is empty stays disabled in the window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/AVRange.h"
#include "app/MainUnit.h"
#include "app/wOpticRangeParams.h"

namespace ts {

struct QEditDialogs {
  // The choice dialog: texts with their values; value in the preselected, out the chosen one.
  std::function<bool(const std::string& caption, const std::vector<std::string>& texts,
                     const std::vector<int32_t>& values, int32_t& value)>
      choose;
  std::function<bool(double& rate, int32_t count)> frameRate;
  std::function<bool(double& position, int32_t& relative, double maximum)> gotoPosition;
  // Shows and answers gOpticRangeParams.
  std::function<bool()> opticRange;
  std::function<bool(int32_t& count, int32_t maximum)> repeatCount;
  std::function<bool(double& seconds)> silenceLength;
  // Shows gAVRangeParams; changes the blocks it names on OK.
  std::function<bool()> inputSettings;
  // The information window over the descriptions of these files.
  std::function<void(const std::string& caption, const std::vector<const QUniInfo*>& files)> fileInfo;
  // The read-only text window.
  std::function<void(const std::string& caption, const std::string& text)> textWindow;
  // The input preview follows the position.
  std::function<void()> inputPreview;
};
void SetEditDialogs(QEditDialogs dialogs);
QEditDialogs& EditDialogs();

// The list controls of the main window (none without a window).
extern QListSelection *gAudioListControl, *gOpticListControl;
QListSelection* ListControl(int32_t list);
// First selected index and count of a list (0 and 0 without a control).
void ListSelection(int32_t list, int32_t& first, int32_t& count);

// --- adding ---
// The sequence question's items for a short name: value 0 the picture alone,
// 1 a sequence counting up, 2 one counting down.
void SequenceChoiceItems(const std::string& shortName, bool up, bool down, std::vector<std::string>& texts,
                         std::vector<int32_t>& values);
// Asks whether the picture opens alone or as a sequence; false for Cancel.
bool SequenceQuestion(QlistImportRec& rq);
void FileAddStringList(const std::vector<std::string>& names, int32_t videoIndex, int32_t audioIndex);
void GUIFileAdd(const std::string& caption, bool insert);
// Refused (false) while a command or a run holds its guard.
bool FileDropCBF(const std::vector<std::string>& names);
bool AudioSilenceAdd(QlistImportRec& rq);
void GUIAudioSilenceInsert(int32_t after);
void SilenceInsertApply(int32_t after, double seconds);
bool SilenceEdit(int32_t index);
void SilenceEditApply(int32_t index, double seconds);

// --- block editing ---
void GUIVideoDelete();
void GUIAudioDelete();
void GUIVideoCopy();
void GUIAudioCopy();
void GUIVideoCut();
void GUIAudioCut();
void GUIVideoPaste(int32_t after);
void GUIAudioPaste(int32_t after);
void GUIVideoPasteMultiple(int32_t after, int32_t count);
void GUIAudioPasteMultiple(int32_t after, int32_t count);
// The largest repeat count of a multiple paste into the list.
int32_t PasteMultipleMax(int32_t list);
void CmdPasteMultiple(int32_t after);
void GUIVideoRange();
void GUIAudioRange();
void VideoRangeApply(const QAVRangeParams& answer);
void AudioRangeApply(const QAVRangeParams& answer);
void GUIVideoFPS();
void VideoFPSApply(bool ok, double rate);
// The files GUIFileInfo describes (indexes into gProject.files, in list order).
std::vector<int32_t> FileInfoFiles();
void GUIFileInfo();
void SessionDefaultIfEmpty();
void CacheReleaseUnused();

// --- effects ---
// The catalogue record chosen from the popup menu; nullptr when dismissed.
const QFunData* OpticChoose();
void GUIOpticAdd(bool insert);
void GUIOpticSettings();
void GUIOpticRange();
void OpticRangeApply(const QOpticRangeParams& answer);
void GUIOpticDelete();
void GUIOpticClear();
void GUIOpticCopy();
void GUIOpticCut();
void GUIOpticPaste(int32_t after);
void OpticCopy(std::vector<QFunData>& dest, int32_t destIndex, const std::vector<QFunData>& src, int32_t srcFirst,
               int32_t count);
void OpticRangesShift(int32_t frame, int32_t count);

// --- the active list, list callbacks, track bar, Go To, log ---
// After the window made its lists: a display unit they cannot show becomes time.
void ScreenLists_Init();
void ActiveList_Set(int32_t list);
void ActiveList_OnChange(int32_t list);
void VideoList_OnChangePosCBF();
void AudioList_OnChangePosCBF();
void AudioList_SelectBlock(int32_t index);
void PositionsFromTrackBar(int32_t frame);
void TrackBar_OnChange(int32_t frame, bool final);
int32_t CurrentVideoFileIndex();
void GUIGoto();
void GotoApply(double value, bool relative);
void SetVideoUnit(int32_t unit);
void SetAudioUnit(int32_t unit);
void ViewLog();
void DeleteLog();
// The file-open progress clock (seconds); empty restores the stopwatch.
void SetOpenProgressClock(std::function<double()> clock);

}  // namespace ts
