// The processing run: checks, the run record, the engine's callbacks.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <utility>

#include "app/MainUnit.h"
#include "app/MainUnitPreview.h"
#include "app/Progress.h"
#include "core/ErrMon.h"
#include "core/PalOpt.h"
#include "core/WinUtils.h"
#include "core/ui/VCLUtils.h"
#include "effects/SafeProc.h"
#include "formats/ConForm.h"
#include "formats/DataCache.h"

namespace ts {

// Runs a conversion from the project's block lists to the output files. ProcessingStart checks the
// output, fills gWork through ProcessingPrepare and calls ProcessingExec, which sets up the engine
// and starts it once, or twice when one palette must first be computed for the whole video. The
// engine asks the source callbacks for one block at a time and reports to ConvertProgressCBF,
// which updates the display and passes a stop or abort back. ProcessingPrepare must come before
// each ProcessingExec, since the delivered counters and the running flag live in gWork.
QworkingData gWork;

namespace {

// Held for a whole run, by ProcessingStart here and by PreviewRender for previews. A second start
// finds it taken and returns without doing anything.
QSafeLock gProcessingLock;
// -1 until a run has finished, also when CheckOutput refuses it; then 0 for written output, 1 for
// nothing written and 2 for an error. Preview renders do not change it.
int32_t gLastResult = -1;

// What names one file: device and inode when it exists, else its
// canonical path, so that links and other spellings meet.
using FileKey = std::pair<int, std::string>;
FileKey KeyOf(const std::string& name) {
  struct stat st {};
  if (!name.empty() && ::stat(name.c_str(), &st) == 0)
    return {0, std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)};
  std::error_code ec;
  // Works for names that do not exist yet: "/tmp/a/../b" and "/tmp/b" give the same key. The
  // leading 1 keeps path keys apart from the device and inode keys, which lead with 0.
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(name, ec), ec);
  return {1, p.string()};
}

// Every file an input block reads (each member of a sequence).
std::set<FileKey> InputKeys() {
  std::set<FileKey> keys;
  // Collected as indexes first, so a file used by many blocks is examined only once.
  std::set<int32_t> used;
  for (const QMMBlockList* list : {&gProject.video, &gProject.audio})
    for (const auto& b : list->blocks)
      if (MMBlockP_IsFile(b.get())) used.insert(b->fileIndex);
  for (int32_t i : used) {
    const QMMFileInfo* f = MMFile_GetPtrByIndex(gProject, i);
    if (!f) continue;
    if (f->info.kind == ukSequence) {
      for (int32_t n = 1; n <= f->info.seq.count; ++n) {
        std::string member;
        SeqFileName(f->info.seq, n, member);
        keys.insert(KeyOf(member));
      }
    } else {
      keys.insert(KeyOf(f->info.fileName));
    }
  }
  return keys;
}

// The files an output of that name would write (each member of a sequence).
std::vector<std::string> OutputNames(const std::string& name, int32_t frames) {
  // The plain name is always included; members are added only for more than one frame in a still
  // picture format. With first number 5 and 3 frames they are numbered 5, 6 and 7.
  std::vector<std::string> names{name};
  QSeqInfo seq;
  const int32_t id = FFGetFormat(name, ffSideOutput);
  if (frames > 1 && (FFGetFlags(id, ffSideOutput) & ffStill) && SeqOutputBlock(name, frames, seq)) {
    for (int32_t n = 1; n <= frames; ++n) {
      std::string member = SeqMemberName(seq.prefix, seq.suffix, int64_t(seq.first) + n - 1, seq.digits);
      names.push_back(member);
    }
  }
  return names;
}

// Refusals the user would have seen as a box: in a batch run they are errors.
void Refuse(const std::string& text) {
  // A run that is neither interactive nor a batch is refused without a message.
  if (gInteractive)
    ShowInfo(text);
  else if (BatchMode())
    ShowError(text);
}

std::string Percent1(double v) { return FloatToStrEx(0, 1, v); }

// The folder that holds the output, and the mount point it lies on.
std::string MountPointOf(const std::string& folder) {
  std::filesystem::path p = std::filesystem::absolute(folder);
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return p.string();
  const dev_t dev = st.st_dev;
  // Climbs while the parent lies on the same device. If /home is a separate mount, /home/u/out
  // goes up to /home and stops there, because / has another device number.
  while (p.has_parent_path() && p.parent_path() != p) {
    struct stat up {};
    if (::stat(p.parent_path().c_str(), &up) != 0 || up.st_dev != dev) break;
    p = p.parent_path();
  }
  return p.string();
}

void SetVideoOff() {
  gWork.framesToWrite = 0;
  gWork.videoFileName.clear();
}

int32_t RunOnce(const std::string& videoName, const std::string& audioName, const QffSaveInfo& settings,
                QConReport& report) {
  // Each pass starts counting from zero again, so the time estimates are reset with it.
  Predict_Init(gWork.videoPredictor);
  Predict_Init(gWork.audioPredictor);
  ConStart(videoName, audioName, settings, report);
  return 0;
}

}  // namespace

bool ProcessingGuardFree() { return SafeProc_IsFree(gProcessingLock); }
QSafeLock& ProcessingLock() { return gProcessingLock; }
int32_t ProcessingLastResult() { return gLastResult; }

void ProcessingStart() {
  QSafeScope guard(gProcessingLock);
  if (!guard.Acquired()) return;
  // Set before the check, so a refused run does not leave the result of the one before.
  gLastResult = -1;
  if (!CheckOutput()) return;
  if (!gProject.files.empty()) LogUsedFiles(0, int32_t(gProject.files.size()) - 1);
  LogOutputSettings();
  ProcessingPrepare("Creating Output File");
  // Provisional names; after a successful run ProcessingExec replaces them with those the engine
  // reports.
  gOutput.videoFileRun = gOutput.videoFile;
  gOutput.audioFileRun = gOutput.audioFile;
  gLastResult = ProcessingExec();
  if (gLastResult == 0) PlayOutputAfterRun();
}

bool CheckOutput() {
  const bool haveVideo = !gProject.video.blocks.empty(), haveAudio = !gProject.audio.blocks.empty();
  const bool v = haveVideo && gOutput.videoOn, a = haveAudio && gOutput.audioOn;
  if (!haveVideo && !haveAudio) {
    Refuse("There are no input files.");
    return false;
  }
  // At least one name is needed, and each kind that is switched on and has input needs its own.
  if ((gOutput.videoFile.empty() && gOutput.audioFile.empty()) || (v && gOutput.videoFile.empty()) ||
      (a && gOutput.audioFile.empty())) {
    Refuse("Please enter the output file name (click the diskette icon).");
    return false;
  }
  if (!v && !a) {
    Refuse("This combination of input files and output settings cannot produce any output.");
    return false;
  }
  // Compared before the overwrite questions, so the user is not asked to replace a file that would
  // then be refused. Numbered stills are checked member by member, since one of them could be an
  // input even if the entered name is not.
  const std::set<FileKey> inputs = InputKeys();
  auto clash = [&](const std::string& name, int32_t frames) {
    if (name.empty()) return false;
    for (const std::string& n : OutputNames(name, frames))
      if (inputs.count(KeyOf(n))) return true;
    return false;
  };
  if (clash(gOutput.videoFile, gOutput.videoFrames) || clash(gOutput.audioFile, 1)) {
    ShowError("Please select another output file, this one is used as the input file.");
    return false;
  }
  if (!gOutput.videoFile.empty() && !AskOverwrite(gOutput.videoFile)) return false;
  // Picture and sound may go to one file, which is then asked about only once.
  if (!gOutput.audioFile.empty() && KeyOf(gOutput.audioFile) != KeyOf(gOutput.videoFile) &&
      !AskOverwrite(gOutput.audioFile))
    return false;
  return true;
}

void ProcessingPrepare(const std::string& caption) {
  QworkingData& w = gWork;
  w.running = -1;
  w.pass = 1;
  w.videoIn = gOutput.videoOn && gOutput.videoFrames > 0 ? -1 : 0;
  w.videoOut = w.videoIn;
  w.frameTotal = gOutput.videoFrames;
  // Totals count what is read and these counts what is written; a kind that is switched off writes
  // zero.
  w.framesToWrite = w.videoOut ? w.frameTotal : 0;
  w.framesDelivered = 0;
  w.audioIn = gOutput.audioOn && gOutput.audioSamples > 0 ? -1 : 0;
  w.audioOut = w.audioIn;
  w.sampleTotal = gOutput.audioSamples;
  w.samplesToWrite = w.audioOut ? w.sampleTotal : 0;
  w.samplesDelivered = 0;
  // The extra pass is needed only for 8-bit colour output with one palette for all frames; that
  // palette cannot be known before each frame has been seen.
  w.twoPassPalette = w.frameTotal > 0 && gOutput.depth == 8 && gOutput.singlePalette && !gOutput.grayscale ? -1 : 0;
  w.dithering = gOutput.dithering;
  w.keepDuration = gOutput.keepDuration;
  w.curFrame = 0;
  // No real count equals NOT_FOUND, so the first report is displayed even when it is zero.
  w.lastShownFrame = w.lastShownSample = NOT_FOUND;
  // Far enough in the past that the first progress call passes the half-second test at once.
  w.lastDisplay = -1000.0;
  w.videoFileName = gOutput.videoFile;
  w.audioFileName = gOutput.audioFile;
  w.videoSourceCBF = VideoSourceCBF_Classic;
  w.videoFuncCBF = VideoFuncCBF_Classic;
  w.audioSourceCBF = AudioSourceCBF;
  w.audioFuncCBF = AudioFuncCBF;
  w.caption = caption;
  w.captionPass1 = caption + " (step 1: computing optimal palette)";
  w.captionPass2 = caption + " (step 2: writing to file)";
}

int32_t ProcessingExec() {
  QworkingData& w = gWork;
  QConReport report;
  bool histogram = false;
  FrameCatch("MainUnit.ProcessingExec", [&] {
    PlayerRelease();
    // a kept MPEG file is closed
    std::string cached;
    ImgCache_LastFileName(cached);
    if (!cached.empty() && FFGetFormat(cached, ffSideInput) == ffMPEG) ImgCache_CloseLastFile();

    if (!w.videoIn) {
      w.frameTotal = 0;
      w.videoSourceCBF = VideoSourceCBF_Classic;
      w.videoFuncCBF = VideoFuncCBF_Classic;
    }
    // Cleared name and count tell the engine, and the disk space display, that no video file is
    // written.
    if (!w.videoIn || !w.videoOut) SetVideoOff();
    if (!w.audioIn) {
      w.sampleTotal = 0;
      w.audioSourceCBF = AudioSourceCBF;
      w.audioFuncCBF = AudioFuncCBF;
    }
    if (!w.audioIn || !w.audioOut) {
      w.samplesToWrite = 0;
      w.audioFileName.clear();
    }
    StopwatchStart(w.stopwatch);
    w.running = -1;
    ShowStatus1("Processing in progress...");
    ShowStatus2("");

    ConSetProgressCBF(ConvertProgressCBF, ConvertErrorCBF);
    ConSetVideoFuncCBF(w.videoFuncCBF);
    ConSetAudioFuncCBF(w.audioFuncCBF);
    ConSetFrameRate(w.keepDuration, gOutput.frameRate);
    // The inner maximum keeps the upper bound at 1 or more, as clamp requires, when no frames are
    // written. An interleave of 50 with 10 frames becomes 10.
    ConSetInterleave(std::clamp(gOutput.interleave, 1, std::max(1, w.framesToWrite)));
    ConSetFrameCount(w.framesToWrite);
    ConSetVideoSourceCBF(w.videoIn ? w.videoSourceCBF : QConSourceCBF());
    // In a two-pass run the sound stays detached here; it is attached for the second pass, which
    // writes the file.
    ConSetAudioSourceCBF(w.audioIn && !w.twoPassPalette ? w.audioSourceCBF : QConSourceCBF());
    // a sound-only output has no picture settings of its own
    const QffSaveInfo& settings = w.videoFileName.empty() ? gOutput.audioSettings : gOutput.videoSettings;

    // The ordinary case: one pass straight into the files. The return leaves only the lambda, so
    // the cleanup after it still runs.
    if (!w.twoPassPalette) {
      ProgressOpen(w.caption, w.videoIn, w.audioIn);
      RunOnce(w.videoFileName, w.audioFileName, settings, report);
      VideoFunctions_Done();
      return;
    }
    ProgressOpen(w.captionPass1, w.videoIn, false);
    ProcessMessages();
    PalInit();
    // Set only after PalInit has returned, so PalDone is not called for a histogram that was never
    // set up.
    histogram = true;
    PalClearVars();
    w.pass = 1;
    // Empty names: this pass reads the frames for the palette and writes no file.
    RunOnce("", "", settings, report);
    VideoFunctions_Done();
    ProgressClose();
    // ConvertProgressCBF clears running on stop or abort, and then the second pass must not start.
    if (!w.running) return;
    ConSetState(kConRunning);
    if (w.audioIn) ConSetAudioSourceCBF(w.audioSourceCBF);
    ConSetVideoSourceCBF(w.videoIn ? w.videoSourceCBF : QConSourceCBF());
    ProgressOpen(w.captionPass2, w.videoIn, w.audioIn);
    PalReduce(256);
    // If no more than 256 colours were found, each fits in the palette and dithering has nothing
    // to approximate.
    if (PalColorsFound() <= 256) w.dithering = 0;
    w.pass = 2;
    // Without this reset the source callbacks would find the totals already delivered and end the
    // second pass at once.
    w.framesDelivered = 0;
    w.samplesDelivered = 0;
    RunOnce(w.videoFileName, w.audioFileName, settings, report);
    VideoFunctions_Done();
  });
  // From here on the cleanup is outside FrameCatch, so it also follows a failed or stopped run.
  if (histogram) PalDone();
  ConDone();
  // the error decides the result before showing it clears it
  const bool failed = !ErrNone();
  ShowPendingError();
  ProgressClose();
  ClearStatus();
  ShowDefaultTitle();
  // An error outranks written data, so a run that failed halfway gives 2, not 0.
  const int32_t result = failed ? 2 : (report.framesWritten > 0 || report.samplesWritten > 0) ? 0 : 1;
  w.running = 0;
  const double seconds = StopwatchRead(w.stopwatch);
  if (result == 0) {
    gOutput.videoFileRun = report.videoFile;
    gOutput.audioFileRun = report.audioFile;
  }
  const std::string took = SecToStr(STS_HOURS | STS_MINUTES | STS_SECONDS | STS_NO_MS, seconds);
  ShowStatus1("Processing time: " + took);
  ShowStatus2("");
  LogElapsed(seconds);
  // Short runs stay silent: with SignalMin at 2, a run of 90 seconds is 1.5 minutes and plays
  // nothing.
  if (SignalEnd && seconds / 60.0 >= double(SignalMin)) PlayWave(SignalSound);
  ShowPendingError();
  return result;
}

void PlayOutputAfterRun() {
  if (!gInteractive || !PlayOutput) return;
  std::error_code ec;
  const std::string& v = gOutput.videoFileRun;
  const std::string& a = gOutput.audioFileRun;
  // The video file is preferred if it exists; otherwise the sound file is played, if there is one.
  const std::string& name = !v.empty() && std::filesystem::exists(v, ec) ? v : a;
  if (!name.empty()) PlayFile(name);
}

void VideoSourceCBF_Classic(QConSource& q) { VideoSourceFromList(q, gProject.video); }

void VideoSourceFromList(QConSource& q, const QMMBlockList& list) {
  const int32_t n = int32_t(list.blocks.size());
  // callerValue carries the index of the next block from one call to the next; it is read before q
  // is reset and stored again as i + 1.
  const int32_t i = q.callerValue;
  if (i >= n || gWork.framesDelivered >= gWork.frameTotal) {
    q.end = 1;
    return;
  }
  const int32_t direction = gOutput.frameOrder == -1 ? -1 : 1;
  // In reverse order the blocks are taken from the last to the first, and direction makes each one
  // run backwards as well.
  const QMMBlock& b = *list.blocks[size_t(direction == 1 ? i : n - 1 - i)];
  const QMMFileInfo* f = MMFile_GetPtrByIndex(gProject, b.fileIndex);
  if (!f) {
    q.end = 1;
    return;
  }
  q = QConSource{};
  q.kind = kConDescription;
  q.source = &f->info;
  q.seqMax = 1;
  // The engine's picture numbers start at 1, while blocks count from 0 with both ends included: a
  // block from 10 to 19 gives first 11 and count 10.
  q.first = b.inQuant + 1;
  q.count = b.outQuant - b.inQuant + 1;
  q.startTime = q.lengthTime = NOT_GIVEN;
  q.repeat = 1;
  q.frameRate = b.freq;
  q.direction = direction;
  q.callerValue = i + 1;
  // The last block is cut to the total: with 95 of 100 frames delivered, a block of 10 supplies 5.
  // The sum is made in 64 bits so that it cannot overflow.
  if (int64_t(gWork.framesDelivered) + q.count > gWork.frameTotal) q.count = gWork.frameTotal - gWork.framesDelivered;
  gWork.framesDelivered += q.count;
}

void AudioSourceCBF(QConSource& q) {
  const QMMBlockList& list = gProject.audio;
  const int32_t n = int32_t(list.blocks.size());
  const int32_t i = q.callerValue;
  if (i >= n || gWork.samplesDelivered >= gWork.sampleTotal) {
    q.end = 1;
    return;
  }
  const int32_t direction = gOutput.frameOrder == -1 ? -1 : 1;
  const QMMBlock& b = *list.blocks[size_t(direction == 1 ? i : n - 1 - i)];
  q = QConSource{};
  // Silence has no file behind it, so it gets its own kind and no source; only its length matters.
  if (b.fileIndex == kMMSilence) {
    q.kind = kConSilence;
    q.source = nullptr;
  } else {
    const QMMFileInfo* f = MMFile_GetPtrByIndex(gProject, b.fileIndex);
    if (!f) {
      q.end = 1;
      return;
    }
    q.kind = kConDescription;
    q.source = &f->info;
    q.seqMax = 1;
  }
  // Unlike pictures, samples are passed on counting from 0, so nothing is added here.
  q.first = b.inQuant;
  q.count = b.outQuant - b.inQuant + 1;
  q.startTime = q.lengthTime = NOT_GIVEN;
  q.frameRate = NOT_GIVEN;
  q.direction = direction;
  q.callerValue = i + 1;
  if (int64_t(gWork.samplesDelivered) + q.count > gWork.sampleTotal)
    q.count = gWork.sampleTotal - gWork.samplesDelivered;
  gWork.samplesDelivered += q.count;
}

void ConvertProgressCBF(QConProgress& p) {
  QworkingData& w = gWork;
  if (SignalAbortPending() && ProgressState == kProgressRunning) ProgressState = kProgressAbort;
  const double now = StopwatchRead(w.stopwatch);
  // Display work is limited to twice a second, because the disk space query and the message loop
  // below would slow a call made for each small step.
  if (now - w.lastDisplay >= 0.5 && ProgressState == kProgressRunning) {
    w.lastDisplay = now;
    double vp = 0, ap = 0;
    int32_t parts = 0;
    if (w.videoIn) {
      vp = w.frameTotal > 0 ? double(p.framesProcessed) / w.frameTotal * 100.0 : 0;
      if (p.framesProcessed != w.lastShownFrame) {
        w.lastShownFrame = p.framesProcessed;
        ProgressSetInfo(0, "Video: Processing frame " + IntToStrSep(p.framesProcessed) + " of " +
                               IntToStrSep(w.frameTotal) + " (" + Percent1(vp) + "% done)");
        ProgressSetBar(0, vp);
      }
      ++parts;
    }
    if (w.audioIn) {
      ap = w.sampleTotal > 0 ? double(p.samplesProcessed) / w.sampleTotal * 100.0 : 0;
      if (p.samplesProcessed != w.lastShownSample) {
        w.lastShownSample = p.samplesProcessed;
        ProgressSetInfo(1, "Audio: Processing sample " + IntToStrSep(p.samplesProcessed) + " of " +
                               IntToStrSep(w.sampleTotal) + " (" + Percent1(ap) + "% done)");
        ProgressSetBar(1, ap);
      }
      ++parts;
    }
    double remaining = 0;
    // Both estimates are added, since picture and sound are processed in the same run and each
    // takes its own share of the time.
    if (w.videoIn)
      remaining += Predict_GetRemainingEx(w.videoPredictor, p.framesProcessed, w.frameTotal, p.pictureSeconds);
    if (w.audioIn)
      remaining += Predict_GetRemainingEx(w.audioPredictor, p.samplesProcessed, w.sampleTotal, p.soundSeconds);
    ProgressSetTimes(now, Predict_TimeGranulate(remaining));
    // The title shows the plain average of the active kinds: video at 50% and audio at 30% give
    // 40%.
    if (parts > 0) MainView().SetAppTitle(Percent1((vp + ap) / parts) + "% done");
    if (!w.videoFileName.empty()) {
      std::string text;
      bool critical = false;
      DiskSpaceCheck(w.videoFileName, text, critical);
      ProgressSetInfo2(0, text, critical);
    }
    if (!w.audioFileName.empty()) {
      std::string text;
      bool critical = false;
      DiskSpaceCheck(w.audioFileName, text, critical);
      ProgressSetInfo2(1, text, critical);
    }
    // Handling messages can change ProgressState, for example through a button, so the state is
    // examined only after this.
    ProcessMessages();
  }
  if (SignalAbortPending() && ProgressState != kProgressNone) ProgressState = kProgressAbort;
  if (ProgressState == kProgressStop) ConSetState(kConStop);
  if (ProgressState == kProgressAbort) ConSetState(kConAbort);
  // This also ends a two-pass run, as ProcessingExec tests the flag before its second pass.
  if (ProgressState != kProgressRunning) w.running = 0;
}

void ConvertErrorCBF(const std::string& fileName, int32_t& answer) {
  ShowError(ErrGetText() + " (file: " + fileName + ")");
  answer = kConActStop;
}

void DiskSpaceCheck(const std::string& fileName, std::string& text, bool& critical) {
  std::error_code ec;
  // The output folder may not exist yet, so the loop below climbs to the nearest folder that does
  // and measures there.
  std::filesystem::path folder = std::filesystem::absolute(fileName, ec).parent_path();
  while (!folder.empty() && !std::filesystem::exists(folder, ec) && folder.has_parent_path() &&
         folder.parent_path() != folder)
    folder = folder.parent_path();
  struct statvfs vfs {};
  if (::statvfs(folder.c_str(), &vfs) != 0) {
    text.clear();
    critical = false;
    return;
  }
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize. The product is made
  // in double to avoid integer overflow on large disks.
  const double freeBytes = double(vfs.f_bavail) * double(vfs.f_frsize);
  const int64_t freeKB = int64_t(freeBytes / 1024.0);
  // Whole megabytes are compared: 102399 KB counts as 99 MB and is critical at a limit of 100,
  // while 102400 KB is not.
  critical = freeKB / 1024 < CriticalDiskSpaceMB;
  text = GetFileSizeStr(freeBytes) + " of free space on \"" + MountPointOf(folder.string()) + "\"";
  if (critical) text = "WARNING: Only " + text;
}

}  // namespace ts
