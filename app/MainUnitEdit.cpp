// The video and audio list commands: adding files and silences, deleting,
// cutting, copying and pasting blocks, in/out points, frame rates and file
// information.
#include "app/MainUnitEdit.h"

#include <algorithm>
#include <cmath>

#include "core/ErrMon.h"
#include "core/Trace.h"
#include "core/ui/VCLUtils.h"
#include "formats/ConForm.h"
#include "formats/DataCache.h"

namespace ts {

// Commands that edit the project's video and audio lists share a pattern: read the selection,
// change the blocks, repair the links held by the other list, shift effect ranges when video
// frames come or go, then refresh the project and the window. Copy and paste go through
// gClipProject, which has its own file list. Several commands ask through a callback in gDialogs
// and pass the answer to a separate Apply function, so the change can also be made without a
// dialog. Where a body runs inside FrameCatch, ShowPendingError follows it.
QListSelection *gAudioListControl = nullptr, *gOpticListControl = nullptr;

namespace {

QEditDialogs gDialogs;

QMMBlockList& Blocks(int32_t list) { return list == kListAudio ? gProject.audio : gProject.video; }
QMMBlockList& ClipBlocks(int32_t list) { return list == kListAudio ? gClipProject.audio : gClipProject.video; }
QMMBlockList& OtherBlocks(int32_t list) { return list == kListAudio ? gProject.video : gProject.audio; }
int32_t Count(const QMMBlockList& l) { return int32_t(l.blocks.size()); }

// The current item of a list, or -1 when there is none.
int32_t Current(int32_t list) {
  // The window's index is checked against the project's own count, so callers may index the list
  // directly with any result that is not negative.
  const int32_t i = MainView().ListCurrent(list);
  const int32_t n = list == kListOptic ? int32_t(gOpticList.size()) : Count(Blocks(list));
  return i >= 0 && i < n ? i : -1;
}

// Cut after n characters, not inside one.
std::string CutChars(const std::string& s, size_t n) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so the inner loop takes them along with
  // their lead byte. Cutting "añb" after 2 characters keeps 3 bytes.
  size_t i = 0;
  for (size_t chars = 0; i < s.size() && chars < n; ++chars) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  return s.substr(0, i);
}

size_t CharCount(const std::string& s) {
  size_t n = 0;
  // Counts the bytes that are not UTF-8 continuation bytes, which gives one per character.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string ShortNameOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Every comparison with NaN is false, so the negated test catches it, where a plain "less than"
// test would let it through to std::min.
double ClampSilence(double seconds) {
  if (!(seconds >= kMMSilenceMin)) return kMMSilenceMin;  // NaN too
  return std::min(seconds, kMMSilenceMax);
}

void OutputPreviewRefresh() {
  if (AppUi().refreshOutput) AppUi().refreshOutput();
}

void DeleteBlocks(int32_t list) {
  FrameCatch("MainUnit.GUIListDelete", [&] {
    int32_t first = 0, count = 0;
    ListSelection(list, first, count);
    if (count <= 0) return;
    QMMBlockList& blocks = Blocks(list);
    // The frame span is measured while the blocks still exist, because OpticRangesShift needs it
    // after they are gone. Frames 100 to 149 give a shift of -50 at frame 100.
    const int32_t s = int32_t(MMBlock_GetFirstItem(blocks, first, 0));
    const int32_t e = int32_t(MMBlock_GetLastItem(blocks, first + count - 1, 0));
    MMBlock_Delete(blocks, first, count);
    // Blocks of the two lists refer to each other by index, so the other list has to be adjusted
    // whenever indexes here move.
    MMBlock_UpdateLinksAfterDelete(OtherBlocks(list), first, count);
    MMRemoveUnusedFiles(gProject);
    if (list == kListVideo) {
      OpticRangesShift(s, -(e - s + 1));
      SessionDefaultIfEmpty();
      InputFiles_OnChange(false);
    } else {
      InputFiles_OnChange(false);
      SessionDefaultIfEmpty();
    }
    MainView().ListDeleteItems(list, first, count);
    // Has to come after MMRemoveUnusedFiles: while a removed file still has its record in the
    // project, the cache would look as if it were in use.
    CacheReleaseUnused();
    MainView().UpdateMenus();
  });
  ShowPendingError();
}

void CopyBlocks(int32_t list) {
  FrameCatch("MainUnit.GUIListCopy", [&] {
    int32_t first = 0, count = 0;
    ListSelection(list, first, count);
    if (count <= 0) return;
    QMMBlockList& clip = ClipBlocks(list);
    // The clip is emptied first, so a copy replaces the earlier contents of that list. The clip's
    // other list is left alone, which is why only its unused files are removed. An empty selection
    // returns earlier and keeps the old clip.
    MMBlock_Delete(clip, 0, Count(clip));
    MMRemoveUnusedFiles(gClipProject);
    MMBlock_Copy(clip, gClipProject.files, 0, Blocks(list), gProject.files, first, count);
    MainView().UpdateMenus();
  });
  ShowPendingError();
}

// Inserts the clip list times over, before the first selected block when after is 0 and behind it
// when after is 1. Does nothing with an empty clip or a count below 1.
void PasteBlocks(int32_t list, int32_t after, int32_t times) {
  FrameCatch("MainUnit.GUIListPaste", [&] {
    const QMMBlockList& clip = ClipBlocks(list);
    const int32_t n = Count(clip);
    if (n == 0 || times < 1) return;
    QMMBlockList& dest = Blocks(list);
    int32_t first = 0, count = 0;
    ListSelection(list, first, count);
    // Paste After into an empty list would point past its end
    const int32_t index = std::clamp(first + after, 0, Count(dest));
    // Taken before the insert, since this is the frame at which the effect ranges have to move.
    const int32_t s = int32_t(MMBlock_GetFirstItem(dest, index, 0));
    if (times > 1) CursorBusy();
    // Each round goes in behind the one before it. With 3 clip blocks pasted twice at index 5, the
    // rounds start at 5 and 8, and 6 blocks are added.
    for (int32_t k = 0; k < times; ++k)
      MMBlock_Copy(dest, gProject.files, index + k * n, clip, gClipProject.files, 0, n);
    CursorNormal();
    const int32_t added = n * times;
    MMBlock_UpdateLinksAfterInsert(OtherBlocks(list), index, added);
    MainView().ListInsertItems(list, index, added);
    MainView().ListSetCurrent(list, index);
    // The product is formed in 64 bits and capped before it is narrowed, so many repeats of a long
    // clip cannot overflow the frame count.
    if (list == kListVideo)
      OpticRangesShift(s, int32_t(std::min<int64_t>(int64_t(clip.totalQuants) * times, FN_LAST_FRAME)));
    InputFiles_OnChange(false);
    MainView().UpdateMenus();
    if (list == kListVideo) OutputPreviewRefresh();
  });
  // Repeated outside the frame so that the cursor is also restored when the body ends early
  // through an error.
  CursorNormal();
  ShowPendingError();
}

}  // namespace

void SetEditDialogs(QEditDialogs dialogs) { gDialogs = std::move(dialogs); }
QEditDialogs& EditDialogs() { return gDialogs; }

QListSelection* ListControl(int32_t list) {
  return list == kListVideo ? gVideoListControl : list == kListAudio ? gAudioListControl : gOpticListControl;
}

// Returns a range that lies inside the project's list, or 0 and 0. A control showing 10 items
// against 8 blocks, with 4 selected from index 6, yields first 6 and count 2.
void ListSelection(int32_t list, int32_t& first, int32_t& count) {
  first = count = 0;
  const QListSelection* c = ListControl(list);
  if (!c) return;
  List_GetSelection(*c, first, count);
  // the control mirrors the list; never reach past it
  const int32_t n = list == kListOptic ? int32_t(gOpticList.size()) : Count(Blocks(list));
  if (first < 0 || first >= n) {
    first = count = 0;
    return;
  }
  count = std::clamp(count, 0, n - first);
}

// --- adding ---

void SequenceChoiceItems(const std::string& shortName, bool up, bool down, std::vector<std::string>& texts,
                         std::vector<int32_t>& values) {
  texts.clear();
  values.clear();
  // 61 characters and three dots make 64, so a shortened name is no longer than the longest one
  // shown in full.
  const std::string name = CharCount(shortName) > 64 ? CutChars(shortName, 61) + "..." : shortName;
  texts.push_back("Open image \"" + name + "\"");
  values.push_back(0);
  if (up) {
    texts.push_back(down ? "Open sequence starting with this image (positive numbers)"
                         : "Open sequence starting with this image");
    values.push_back(1);
  }
  if (down) {
    texts.push_back("Open sequence starting with this image (negative numbers)");
    values.push_back(2);
  }
}

// Fills in asSequence and sequenceMode from the answer: 0 opens the picture alone, 1 counts up and
// 2 counts down. A picture with no neighbours in either direction is settled without asking. On
// Cancel both fields keep their values.
bool SequenceQuestion(QlistImportRec& rq) {
  bool up = false, down = false;
  MMFile_IsSequence(rq.fileName, up, down, FileOpenProgressCBF, 0);
  WarnClear();
  if (!up && !down) {
    rq.asSequence = 0;
    return true;
  }
  std::vector<std::string> texts;
  std::vector<int32_t> values;
  SequenceChoiceItems(ShortNameOf(rq.fileName), up, down, texts, values);
  int32_t value = 0;
  // without the choice dialog the preselected answer holds: the picture alone
  if (gDialogs.choose && !gDialogs.choose("Open Image / Image Sequence", texts, values, value)) return false;
  rq.asSequence = value != 0 ? -1 : 0;
  rq.sequenceMode = value == 1 ? 1 : 2;
  return true;
}

void FileAddStringList(const std::vector<std::string>& names, int32_t videoIndex, int32_t audioIndex) {
  if (names.empty()) return;
  FrameCatch("MainUnit.FileAddStringList", [&] {
    CursorBusy();
    QlistImportRec rq;
    ListImportRecInit(rq, videoIndex, audioIndex);
    const bool one = names.size() == 1;
    // Both flags are set only for a single name; with several names they are 0 for the whole
    // batch.
    rq.asSequence = one ? -1 : 0;
    rq.reportErrors = one ? -1 : 0;
    // Cleared before the loop, or a stop left from an earlier command would end this one after its
    // first file.
    gAbortFlag = 0;
    const int64_t n = int64_t(names.size());
    for (int64_t i = 0; i < n; ++i) {
      rq.fileName = names[size_t(i)];
      // The record is reused for all names, so the per-file ranges and rate are reset each time,
      // while the insert positions and totals carry on.
      rq.videoIn = rq.videoLen = rq.audioIn = rq.audioLen = NOT_FOUND;
      rq.videoFps = NOT_GIVEN;
      ShowStatus1("Adding file " + IntToStrSep(i + 1) + " of " + IntToStrSep(n) + "...");
      ShowStatus2("\"" + rq.fileName + "\"...");
      FileAddExec(rq, true, true);
      if (gAbortFlag) break;
    }
    // The effect ranges move once for the whole batch. This and the finish step also run after an
    // abort, so files added up to then are accounted for.
    OpticRangesShift(rq.videoStartQuant, rq.videoFramesAdded);
    ListImportRecFinish(rq);
  });
  CursorNormal();
  ShowPendingError();
}

void GUIFileAdd(const std::string& caption, bool insert) {
  std::vector<std::string> names;
  FrameCatch("MainUnit.GUIFileAdd", [&] {
    ShowStatus1("Opening files...");
    names = MultiFileOpenDlg(caption, FileOpenDir, FFMakeLoadFilter(0, 3), gFilterIndexInput);
    TraceWriteLine("File/Open, default folder: " + FileOpenDir);
    TraceWriteLine("Number of files selected: " + std::to_string(names.size()));
    // An empty save folder takes the open folder, or failing that the other save folder. The video
    // folder is settled first, so the audio one can fall back on it. Folders already set are kept.
    if (VideoSaveDir.empty()) VideoSaveDir = !FileOpenDir.empty() ? FileOpenDir : AudioSaveDir;
    if (AudioSaveDir.empty()) AudioSaveDir = !FileOpenDir.empty() ? FileOpenDir : VideoSaveDir;
    if (names.empty()) ClearStatus();
  });
  ShowPendingError();
  if (names.empty()) return;
  // The default is to append at the end of both lists. With insert set, each list uses its own
  // current item and still appends if it has none.
  int32_t video = Count(gProject.video), audio = Count(gProject.audio);
  if (insert) {
    if (Current(kListVideo) >= 0) video = Current(kListVideo);
    if (Current(kListAudio) >= 0) audio = Current(kListAudio);
  }
  FileAddStringList(names, video, audio);
}

bool FileDropCBF(const std::vector<std::string>& names) {
  // a run or a pumping command reads the project that the drop would change
  if (!ProcessingGuardFree() || !BeginAction()) return false;
  // The destructor calls EndAction on every way out of the function. It is declared only after
  // BeginAction succeeded, so a refused drop does not end an action it never began.
  struct End {
    ~End() { EndAction(); }
  } end;
  FileAddStringList(names, Count(gProject.video), Count(gProject.audio));
  return true;
}

// Inserts one silence block at rq.audioIndex and moves that index on, so a following insert lands
// behind it. The caller prepares the record with ListImportRecInit and closes with
// ListImportRecFinish, as SilenceInsertApply does.
bool AudioSilenceAdd(QlistImportRec& rq) {
  FrameCatch("MainUnit.AudioSilenceAdd", [&] {
    const double seconds = ClampSilence(rq.silenceLength);
    auto b = MMBlock_New();
    b->fileIndex = kMMSilence;
    b->silenceLen = seconds;
    b->freq = kMMSilenceFreq;
    b->fileQuants = int32_t(seconds * kMMSilenceFreq);
    b->inQuant = 0;
    // The out point is inclusive, so a block of n samples runs from 0 to n - 1.
    b->outQuant = b->fileQuants - 1;
    b->link = NOT_FOUND;
    MMBlock_UpdateLinksAfterInsert(gProject.video, rq.audioIndex, 1);
    // Read before the move, because b is empty once the list has taken ownership of the block.
    const int32_t quants = b->fileQuants;
    MMBlock_Insert(gProject.audio, rq.audioIndex, std::move(b));
    rq.audioIndex++;
    rq.audioBlocksAdded++;
    rq.audioSamplesAdded += quants;
    TraceWriteLine("Added silence " + FloatToStrEx(0, 1, seconds) + " s");
  });
  ShowPendingError();
  return true;
}

void SilenceInsertApply(int32_t after, double seconds) {
  const int32_t current = Current(kListAudio);
  // With current item 3, after 0 inserts at 3 and after 1 at 4. Without a current item the silence
  // goes to the end of the list.
  const int32_t index = current >= 0 ? current + (after ? 1 : 0) : Count(gProject.audio);
  QlistImportRec rq;
  ListImportRecInit(rq, 0, index);
  rq.silenceLength = seconds;
  AudioSilenceAdd(rq);
  ListImportRecFinish(rq);
}

void GUIAudioSilenceInsert(int32_t after) {
  double seconds = 10.0;
  if (!gDialogs.silenceLength || !gDialogs.silenceLength(seconds)) return;
  SilenceInsertApply(after, seconds);
}

// Recomputes the sample count and resets the in and out points to the full length, then has the
// list updated for the changed block. An index without a block, or a block that is not a silence,
// is ignored.
void SilenceEditApply(int32_t index, double seconds) {
  QMMBlock* b = MMBlock_GetPtrByIndex(gProject.audio, index);
  if (!b || b->fileIndex != kMMSilence) return;
  b->silenceLen = ClampSilence(seconds);
  b->fileQuants = int32_t(b->silenceLen * kMMSilenceFreq);
  b->inQuant = 0;
  b->outQuant = b->fileQuants - 1;
  MMBlock_Update(gProject.audio, index);
  MainView().ListsRepaint();
}

// Returns true only if a new length was applied. The caller then has to refresh the project, as
// GUIAudioRange does.
bool SilenceEdit(int32_t index) {
  const QMMBlock* b = MMBlock_GetPtrByIndex(gProject.audio, index);
  if (!b || b->fileIndex != kMMSilence || !gDialogs.silenceLength) return false;
  double seconds = b->silenceLen;
  if (!gDialogs.silenceLength(seconds)) return false;
  SilenceEditApply(index, seconds);
  return true;
}

// --- block editing ---

void GUIVideoDelete() { DeleteBlocks(kListVideo); }
void GUIAudioDelete() { DeleteBlocks(kListAudio); }
void GUIVideoCopy() { CopyBlocks(kListVideo); }
void GUIAudioCopy() { CopyBlocks(kListAudio); }
void GUIVideoCut() {
  // The copy must come first, since the delete removes the very blocks it reads.
  CopyBlocks(kListVideo);
  DeleteBlocks(kListVideo);
}
void GUIAudioCut() {
  CopyBlocks(kListAudio);
  DeleteBlocks(kListAudio);
}
void GUIVideoPaste(int32_t after) { PasteBlocks(kListVideo, after, 1); }
void GUIAudioPaste(int32_t after) { PasteBlocks(kListAudio, after, 1); }
void GUIVideoPasteMultiple(int32_t after, int32_t count) { PasteBlocks(kListVideo, after, count); }
void GUIAudioPasteMultiple(int32_t after, int32_t count) { PasteBlocks(kListAudio, after, count); }

// Limits the repeats so that the pasted total stays reasonable, always within 1 to 1000. For
// video, a clip of 300 frames allows 50000 / 300 = 166 repeats; one of 60000 frames gives 0, which
// is raised to 1. An empty clip gives 1000, which also avoids a division by zero.
int32_t PasteMultipleMax(int32_t list) {
  if (list == kListAudio) {
    // as long as the longest silence
    const double seconds = gClipProject.audio.totalTime;
    if (!(seconds > 0)) return 1000;
    return int32_t(std::clamp(std::trunc(kMMSilenceMax / seconds), 1.0, 1000.0));
  }
  const int32_t frames = gClipProject.video.totalQuants;
  if (frames <= 0) return 1000;
  return std::clamp(50000 / frames, 1, 1000);
}

void CmdPasteMultiple(int32_t after) {
  FrameCatch("MainUnit.CmdPasteMultiple", [&] {
    const int32_t list = gActiveList;
    if (list != kListVideo && list != kListAudio) return;
    if (ClipBlocks(list).blocks.empty() || !gDialogs.repeatCount) return;
    int32_t count = 1;
    const int32_t maximum = PasteMultipleMax(list);
    if (!gDialogs.repeatCount(count, maximum)) return;
    // The dialog's answer is limited again here, so the range holds whatever the callback returns.
    count = std::clamp(count, 1, maximum);
    if (list == kListVideo)
      GUIVideoPasteMultiple(after, count);
    else
      GUIAudioPasteMultiple(after, count);
  });
  ShowPendingError();
}

// The position is worked out again from the block index, because new in and out points can move
// the frames that follow. The effect ranges then shift by the length change the dialog reported.
void VideoRangeApply(const QAVRangeParams& answer) {
  gOutput.keepDuration = answer.keepDuration;
  CalcPosFromBlock(gVideoPos, gProject.video, answer.videoIndex);
  ImgCache_ResetPosition();
  InputFiles_OnChange(true);
  OpticRangesShift(answer.resultFirstFrame, answer.resultLengthChange);
  MainView().UpdateMenus();
}

void AudioRangeApply(const QAVRangeParams& answer) {
  CalcPosFromBlock(gAudioPos, gProject.audio, answer.audioIndex);
  InputFiles_OnChange(false);
  OpticRangesShift(answer.resultFirstFrame, answer.resultLengthChange);
  MainView().UpdateMenus();
}

namespace {
// The frame of the current position inside its file, or none.
int32_t PositionInFile() {
  if (gVideoPos.quant == NOT_FOUND) return NOT_FOUND;
  int32_t file = NOT_FOUND, pos = NOT_FOUND;
  // Turns the position on the project's timeline into one within the source file; the file index
  // is also returned but not needed here.
  MMBlock_GetBlockInfo(gProject.video, 0, file, pos, gVideoPos.quant);
  return pos;
}
}  // namespace

void GUIVideoRange() {
  const int32_t index = Current(kListVideo);
  if (index < 0 || !gDialogs.inputSettings) return;
  // The dialog takes no arguments and works on the global gAVRangeParams, so ask is a reference to
  // it. It is reset first so that no result from an earlier use remains.
  QAVRangeParams& ask = gAVRangeParams;
  ask = QAVRangeParams{};
  ask.videoList = &gProject.video;
  ask.videoIndex = index;
  ask.audioList = &gProject.audio;
  // The link names the audio block that belongs to this video block, so the dialog can show both.
  ask.audioIndex = gProject.video.blocks[size_t(index)]->link;
  ask.pageFlag = -1;
  ask.startFrame = PositionInFile();
  ask.keepDuration = gOutput.keepDuration;
  if (gDialogs.inputSettings()) VideoRangeApply(ask);
}

void GUIAudioRange() {
  const int32_t index = Current(kListAudio);
  if (index < 0) return;
  const QMMBlock& b = *gProject.audio.blocks[size_t(index)];
  // A silence has no source file with in and out points, so only its length is edited, and the
  // refresh happens here because SilenceEdit leaves it out.
  if (b.fileIndex == kMMSilence) {
    if (SilenceEdit(index)) {
      InputFiles_OnChange(false);
      MainView().UpdateMenus();
    }
    return;
  }
  if (!gDialogs.inputSettings) return;
  QAVRangeParams& ask = gAVRangeParams;
  ask = QAVRangeParams{};
  ask.videoList = &gProject.video;
  ask.videoIndex = b.link;
  ask.audioList = &gProject.audio;
  ask.audioIndex = index;
  ask.pageFlag = 0;
  ask.startFrame = PositionInFile();
  ask.keepDuration = gOutput.keepDuration;
  if (gDialogs.inputSettings()) AudioRangeApply(ask);
}

void VideoFPSApply(bool ok, double rate) {
  if (ok) {
    int32_t first = 0, count = 0;
    ListSelection(kListVideo, first, count);
    if (count > 0) MMBlock_ChangeFreq(gProject.video, first, count, rate, -1);
  }
  InputFiles_OnChange(false);
  gOutput.keepDuration = -1;
}

void GUIVideoFPS() {
  FrameCatch("MainUnit.GUIVideoFPS", [] {
    int32_t first = 0, count = 0;
    ListSelection(kListVideo, first, count);
    if (count <= 0 || !gDialogs.frameRate) return;
    // The dialog starts from the rate of the first selected block, even if the others differ.
    double rate = gProject.video.blocks[size_t(first)]->freq;
    const bool ok = gDialogs.frameRate(rate, count);
    VideoFPSApply(ok, rate);
  });
  ShowPendingError();
}

// The active video list is used if it has a current item, otherwise the audio list if it has
// blocks, otherwise the video list. Each file is listed once, in order of first appearance: blocks
// from files 2, 0, 2 give 2, 0.
std::vector<int32_t> FileInfoFiles() {
  std::vector<int32_t> files;
  if (gProject.video.blocks.empty() && gProject.audio.blocks.empty()) return files;
  int32_t list = kListAudio;
  if (gActiveList == kListVideo && Current(kListVideo) >= 0)
    list = kListVideo;
  else if (!gProject.audio.blocks.empty())
    list = kListAudio;
  else if (Current(kListVideo) >= 0)
    list = kListVideo;
  int32_t first = 0, count = 0;
  ListSelection(list, first, count);
  const QMMBlockList& blocks = Blocks(list);
  for (int32_t i = first; i < first + count; ++i) {
    const int32_t f = blocks.blocks[size_t(i)]->fileIndex;
    if (f < 0 || f >= int32_t(gProject.files.size())) continue;  // silences
    if (std::find(files.begin(), files.end(), f) == files.end()) files.push_back(f);
  }
  return files;
}

void GUIFileInfo() {
  FrameCatch("MainUnit.GUIFileInfo", [] {
    const std::vector<int32_t> files = FileInfoFiles();
    if (files.empty() || !gDialogs.fileInfo) return;
    std::vector<const QUniInfo*> infos;
    // These pointers refer to records owned by gProject.files, so the files must stay in the
    // project while the callback uses them.
    for (int32_t f : files) infos.push_back(&gProject.files[size_t(f)]->info);
    gDialogs.fileInfo("File Information", infos);
  });
  ShowPendingError();
}

void SessionDefaultIfEmpty() {
  if (gProject.video.blocks.empty() && gProject.audio.blocks.empty() && gOpticList.empty()) SessionDefault();
}

// Closes the file the image cache last used once no project file has the same name. While the name
// is still found, or the cache reports none, nothing is closed.
void CacheReleaseUnused() {
  std::string name;
  ImgCache_LastFileName(name);
  if (name.empty()) return;
  for (const auto& f : gProject.files)
    if (f->info.fileName == name) return;
  ImgCache_CloseLastFile();
}

}  // namespace ts
