// Files entering the project, the effect catalogue, the output panel and
// the refresh after every change of the input lists.
#include <algorithm>
#include <cctype>

#include "app/MainUnitEdit.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/Trace.h"
#include "core/ui/VCLUtils.h"
#include "formats/ConForm.h"
#include "formats/DataCache.h"

namespace ts {

// Brings files into the project as linked video and audio blocks, keeps the effect catalogue and
// describes the output for the panel and the log. An import runs ListImportRecInit, then
// FileAddExec for one or more files, then ListImportRecFinish; the QlistImportRec between them
// holds the insert positions, which move on as blocks go in. InputFiles_OnChange then derives
// output totals, positions, track bar and status text from the changed lists. The catalogue holds
// templates without parameters, while records in the effect list and the effect clipboard can own
// parameters that must be freed through OpticListDelete.
std::vector<QFunData> gOpticPlugins, gOpticClip;

namespace {

// A stream counts only with at least one frame; FileAddExec relies on this, since its clamps up to
// the frame count minus 1 need a range that is not empty.
bool PicUsable(const QUniInfo& i) { return i.pic.has && i.pic.usable && i.pic.frames > 0; }
bool SndUsable(const QUniInfo& i) { return i.snd.has && i.snd.usable && i.snd.frames > 0; }

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string ShortName(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string Line(const std::string& label, int32_t tabs, const std::string& value) {
  return "  " + label + " " + std::string(size_t(tabs), '\t') + value;
}

double OutputVideoDuration() {
  // With the duration kept, the stored value holds whatever the frame rate; otherwise the frames
  // are played at the output rate, so 250 frames at 25 fps last 10 seconds.
  if (gOutput.keepDuration) return gOutput.videoDuration;
  // Written as a negated test so that a rate that is not a number also ends here, before the
  // division.
  if (!(gOutput.frameRate > 0)) return 0;
  double s = 0;
  for (const auto& b : gProject.video.blocks) s += double(b->outQuant - b->inQuant + 1) / gOutput.frameRate;
  return s;
}

}  // namespace

void ListImportRecInit(QlistImportRec& rq, int32_t videoIndex, int32_t audioIndex) {
  rq = QlistImportRec{};
  rq.videoIndex = rq.videoFirstIndex = videoIndex;
  rq.videoStartQuant = int32_t(MMBlock_GetFirstItem(gProject.video, videoIndex, 0));
  // An index behind the last block means appending, and the start is then the length of the list:
  // three blocks of 100 frames and index 3 give frame 300.
  if (videoIndex >= int32_t(gProject.video.blocks.size())) rq.videoStartQuant = gProject.video.totalQuants;
  rq.audioIndex = rq.audioFirstIndex = audioIndex;
  rq.audioStartQuant = int32_t(MMBlock_GetFirstItem(gProject.audio, audioIndex, 0));
  if (audioIndex >= int32_t(gProject.audio.blocks.size())) rq.audioStartQuant = gProject.audio.totalQuants;
  rq.asSequence = -1;
  rq.sequenceMode = ImgSeqMode;
  // Nonzero means yes: errors are reported file by file unless the caller sets this to 0 after the
  // call, as ListImportText does.
  rq.reportErrors = -1;
}

bool FileAddExec(QlistImportRec& rq, bool shiftLinks, bool interactive) {
  // Kept outside the frame, so the result stays true if an error strikes after the video block has
  // gone in.
  bool added = false;
  FrameCatch("MainUnit.FileAddExec", [&] {
    // a cut name would open another file
    if (rq.fileName.size() > 255) ErrSetEx(kErrFile, kFileOpen, rq.fileName, __LINE__);
    // A refused question leaves before anything is opened or changed, and the result is false.
    if (interactive && rq.asSequence && !SequenceQuestion(rq)) return;
    gAbortFlag = 0;
    const int32_t index = MMFile_Add(gProject, rq.fileName, rq.asSequence, rq.sequenceMode, FileOpenProgressCBF, 0);
    if (index < 0) {
      WarnClear();
      // Just -1 is reported, and only if the caller wants reports; other negative results end the
      // call quietly.
      if (index == -1 && rq.reportErrors) FileOpenErrorReport(rq.fileName);
      return;
    }
    const QUniInfo& info = MMFile_GetPtrByIndex(gProject, index)->info;
    const bool pic = PicUsable(info), snd = SndUsable(info);
    // The file was opened but has no stream to use. Both add flags below are then false, so no
    // block is made.
    if (rq.reportErrors && !pic && !snd) FileOpenErrorReport(rq.fileName);
    // A length of 0 switches a stream off, while NOT_FOUND takes the full length. A list record
    // with video length 50 and audio length 0 adds the picture alone.
    const bool addVideo = pic && rq.videoLen != 0, addAudio = snd && rq.audioLen != 0;
    if (addVideo) {
      auto b = MMBlock_New();
      b->fileIndex = index;
      b->fileQuants = info.pic.frames;
      // A start behind the end of the file becomes its last frame: 150 in a file of 100 frames
      // gives 99.
      b->inQuant = std::clamp(rq.videoIn == NOT_FOUND ? 0 : rq.videoIn, 0, b->fileQuants - 1);
      const int32_t len = rq.videoLen == NOT_FOUND ? b->fileQuants : rq.videoLen;
      // The sum is made in 64 bits so that a huge length from a list cannot overflow. Start 90
      // with length 20 in a file of 100 frames gives 109, cut to 99; the lower bound keeps at
      // least one frame in the block.
      b->outQuant = int32_t(std::clamp<int64_t>(int64_t(b->inQuant) + len - 1, b->inQuant, b->fileQuants - 1));
      b->freq = rq.videoFps != NOT_GIVEN ? rq.videoFps : info.pic.frameRate;
      // Frame times are found by dividing by the rate, so zero or nearly zero is replaced by the
      // default.
      if (b->freq < 0.001) b->freq = DefaultFPS;
      if (addAudio) {
        // Existing video blocks get their audio links moved before the new block is in the list,
        // so the link set on the next line is not moved as well.
        if (shiftLinks) MMBlock_UpdateLinksAfterInsert(gProject.video, rq.audioIndex, 1);
        b->link = rq.audioIndex;
        b->linked = -1;
      } else {
        b->link = NOT_FOUND;
      }
      MMBlock_Insert(gProject.video, rq.videoIndex, std::move(b));
      // Done before the new audio block is inserted, for the same reason: its link will already
      // hold the final video index.
      if (shiftLinks) MMBlock_UpdateLinksAfterInsert(gProject.audio, rq.videoIndex, 1);
      // The block was moved into the list, so its length is read from there and no longer through
      // b.
      const QMMBlock& in = *gProject.video.blocks[size_t(rq.videoIndex)];
      // The next file of the same import lands behind this one, which keeps the order of the list.
      rq.videoIndex++;
      rq.videoBlocksAdded++;
      rq.videoFramesAdded += in.outQuant - in.inQuant + 1;
      added = true;
    }
    if (addAudio) {
      auto b = MMBlock_New();
      b->fileIndex = index;
      b->fileQuants = info.snd.frames;
      b->inQuant = std::clamp(rq.audioIn == NOT_FOUND ? 0 : rq.audioIn, 0, b->fileQuants - 1);
      const int32_t len = rq.audioLen == NOT_FOUND ? b->fileQuants : rq.audioLen;
      b->outQuant = int32_t(std::clamp<int64_t>(int64_t(b->inQuant) + len - 1, b->inQuant, b->fileQuants - 1));
      b->freq = std::max(double(info.snd.pcmFormat.nSamplesPerSec), 0.001);
      if (addVideo) {
        // videoIndex has already moved on, so the partner of this audio block is one before it.
        b->link = rq.videoIndex - 1;
        b->linked = -1;
      } else {
        // Needed here because the video branch, which otherwise moves these links, did not run.
        if (shiftLinks) MMBlock_UpdateLinksAfterInsert(gProject.video, rq.audioIndex, 1);
        b->link = NOT_FOUND;
      }
      MMBlock_Insert(gProject.audio, rq.audioIndex, std::move(b));
      const QMMBlock& in = *gProject.audio.blocks[size_t(rq.audioIndex)];
      rq.audioIndex++;
      rq.audioBlocksAdded++;
      rq.audioSamplesAdded += in.outQuant - in.inQuant + 1;
      added = true;
    }
    if (added) {
      TraceWriteLine("Added file");
      LogUsedFiles(index, index);
    }
  });
  ShowPendingError();
  return added;
}

// Ends an import: totals and positions are recalculated first, then the view gets the new rows as
// one run from the first index. Returns whether video was added, not whether anything was.
bool ListImportRecFinish(QlistImportRec& rq) {
  InputFiles_OnChange(false);
  if (rq.videoBlocksAdded > 0) {
    gActiveList = kListVideo;
    MainView().ListFocus(kListVideo);
    MainView().ListInsertItems(kListVideo, rq.videoFirstIndex, rq.videoBlocksAdded);
    MainView().ListSetCurrent(kListVideo, rq.videoFirstIndex);
  }
  if (rq.audioBlocksAdded > 0) {
    // Sound takes the focus only if no video came in; with both, the video list stays active.
    if (rq.videoBlocksAdded == 0) {
      gActiveList = kListAudio;
      MainView().ListFocus(kListAudio);
    }
    MainView().ListInsertItems(kListAudio, rq.audioFirstIndex, rq.audioBlocksAdded);
    MainView().ListSetCurrent(kListAudio, rq.audioFirstIndex);
  }
  MainView().UpdateMenus();
  return rq.videoBlocksAdded > 0;
}

void FileOpenErrorReport(const std::string& fileName) {
  QUniInfo info;
  // Looks into the file a second time to choose the message: streams that were found but cannot be
  // used, or a file that cannot be opened at all. Warnings raised by this look are dropped.
  UniInfo(fileName, info, 1, false, FileOpenProgressCBF, 0);
  WarnClear();
  const std::string name = ShortName(fileName);
  if (info.pic.has || info.snd.has) {
    const std::string text = "File \"" + name + "\" contains video or audio stream that is not supported.";
    // nobody could read the information window: the question is an error then
    if (BatchMode() && !HasDisplay()) {
      ShowError(text);
      return;
    }
    if (YesNo(text + " Do you want to see the file information?", 1) == 'Y' && EditDialogs().fileInfo)
      EditDialogs().fileInfo("File Information", {&info});
    return;
  }
  ShowError("File \"" + name + "\" cannot be opened.");
}

// --- effect catalogue ---

void OpticPluginsLoad() {
  OpticPluginsFree();
  // Effect ids count from 1, so the last one equals the count.
  for (int32_t id = 1; id <= FnGetCount(); ++id) {
    QFunData rec;
    FnInit(id, rec);
    // A template owns no parameters; GUIOpticAdd lets the dialog make them for the copy that
    // enters the list. The range starts out as the whole clip with both ends fixed.
    rec.funParamsP = nullptr;
    rec.firstFrame = 0;
    rec.lastFrame = FN_LAST_FRAME;
    rec.startSetting = rec.endSetting = 0;
    gOpticPlugins.push_back(rec);
  }
  // Case is ignored, and effects with equal names stay in the order of their ids.
  std::stable_sort(gOpticPlugins.begin(), gOpticPlugins.end(),
                   [](const QFunData& a, const QFunData& b) { return Lower(a.name) < Lower(b.name); });
}

// Also empties the effect list and the effect clipboard, so loading the catalogue again discards
// the effects in use. The templates can simply be cleared because they hold no parameters.
void OpticPluginsFree() {
  gOpticPlugins.clear();
  OpticListDelete(gOpticList, 0, int32_t(gOpticList.size()));
  OpticListDelete(gOpticClip, 0, int32_t(gOpticClip.size()));
}

void OpticListDelete(std::vector<QFunData>& list, int32_t first, int32_t count) {
  if (list.empty()) return;
  const int32_t n = int32_t(list.size());
  first = std::clamp(first, 0, n - 1);
  // Cuts the request to what exists: first 5 and count 10 in a list of 7 delete 2 records.
  count = std::clamp(count, 0, n - first);
  // Runs from the back, so erasing one record does not move those still to be deleted. The
  // parameters are freed while their record still exists.
  for (int32_t i = first + count - 1; i >= first; --i) {
    FnFree(list[size_t(i)].funParamsP);
    list.erase(list.begin() + i);
  }
}

// --- output panel ---

void InputFiles_OnChange(bool updatePreview) {
  FrameCatch("MainUnit.InputFiles_OnChange", [updatePreview] {
    CalcOptimalOutput(gOutput);
    gOutput.videoFrames = gProject.video.totalQuants;
    gOutput.videoDuration = gProject.video.totalTime;
    if (!gProject.video.blocks.empty()) {
      // Keeps the frame number across the change; CalcPosFromQuant pulls it back if the list has
      // become shorter, and finds the block and time that now belong to it.
      CalcPosFromQuant(gVideoPos, gProject.video, gVideoPos.quant == NOT_FOUND ? 0 : gVideoPos.quant);
    } else {
      ListPosReset(gVideoPos);
      ImgCache_Clear();
      MainView().RefreshPreviewPanels();
    }
    gOutput.audioSamples = gProject.audio.totalQuants;
    gOutput.audioDuration = gProject.audio.totalTime;
    if (!gProject.audio.blocks.empty())
      CalcPosFromBlock(gAudioPos, gProject.audio, std::max(0, MainView().ListCurrent(kListAudio)));
    else
      ListPosReset(gAudioPos);
    ShowOutputInfo();
    TrackBar_SetRange();
    // Does not fire the change handler, since the position is just being brought in line with the
    // lists.
    TrackBar_SetPosition(gVideoPos.quant, false);
    VideoList_SelectBlock(gVideoPos.block, false);
    ShowPositionText();
    if (updatePreview && EditDialogs().inputPreview) EditDialogs().inputPreview();
  });
}

std::vector<std::string> OutputInfoLines() {
  std::vector<std::string> l;
  const QoutputData& o = gOutput;
  l.push_back("VIDEO OUTPUT");
  if (o.videoOn && !gProject.video.blocks.empty()) {
    std::string codec;
    FFSaveCodecName(o.videoSettings, codec);
    l.push_back(Line("File name:", 1, o.videoFile));
    l.push_back(Line("Codec:", 2, codec));
    std::string resolution;
    ResolutionToText(o.finalWidth, o.finalHeight, resolution);
    l.push_back(Line("Resolution:", 1, resolution));
    std::string depth = std::to_string(o.depth) + "-bit";
    if (o.grayscale) depth += ", grayscale";
    // Palette and dithering are mentioned for 8-bit colour alone.
    if (o.depth == 8 && !o.grayscale) {
      depth += o.singlePalette ? ", single palette" : ", multi-palette";
      if (o.dithering == 0) depth += ", no dithering";
      if (o.dithering == 1) depth += ", lite dithering";
      if (o.dithering == 2) depth += ", heavy dithering";
    }
    l.push_back(Line("Color depth:", 1, depth));
    l.push_back(Line("Frames:", 2, IntToStrSep(o.videoFrames)));
    l.push_back(
        Line("Frame rate:", 1, FloatToStrEx(0, 2, o.frameRate) + " fps" + (o.keepDuration ? ", keep duration" : "")));
    l.push_back(Line("Duration:", 1, SecToStr(STS_MINUTES | STS_SECONDS | STS_MS, OutputVideoDuration())));
    if (o.frameOrder == -1) l.push_back(Line("Direction:", 1, "Backwards"));
    // Bits are rounded up to whole bytes, so 15 bits take 2. 640 x 480 at 24 bits and 100 frames
    // give 92,160,000 bytes. The first factor is a double, which keeps the product from
    // overflowing 32 bits.
    const double bytes = double((o.depth + 7) / 8) * o.finalWidth * o.finalHeight * o.videoFrames;
    l.push_back(Line("Uncompr. size:", 1, GetFileSizeStr(bytes)));
  } else {
    l.push_back("  No video output");
  }
  l.push_back("");
  l.push_back("AUDIO OUTPUT");
  if (o.audioOn && !gProject.audio.blocks.empty()) {
    std::string codec;
    FFSaveCodecName(o.audioSettings, codec);
    // In output mode 0 the sound goes into the video file, so that name is shown.
    l.push_back(Line("File name:", 1, o.outputMode == 0 ? o.videoFile : o.audioFile));
    l.push_back(Line("Codec:", 2, codec));
    std::string format;
    GetAudioFormatStr(o.soundFormat, format);
    l.push_back(Line("Format:", 2, format));
    l.push_back(Line("Duration:", 1, SecToStr(STS_MINUTES | STS_SECONDS | STS_MS, o.audioDuration)));
    l.push_back(Line("Samples:", 1, IntToStrSep(o.audioSamples)));
    l.push_back(Line("Interleave:", 1, IntToStrSep(o.interleave)));
    // 44,100 samples of 16-bit stereo give 2 * 2 * 44,100 = 176,400 bytes.
    const double bytes = double((o.soundFormat.wBitsPerSample + 7) / 8) * o.soundFormat.nChannels * o.audioSamples;
    l.push_back(Line("Uncompr. size:", 1, GetFileSizeStr(bytes)));
  } else {
    l.push_back("  No audio output");
  }
  return l;
}

void ShowOutputInfo() {
  FrameCatch("MainUnit.ShowOutputInfo", [] { MainView().SetOutInfo(OutputInfoLines()); });
}

}  // namespace ts
