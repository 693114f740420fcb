// Status texts, the file-open progress, the execution log, positions and
// the track bar.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "app/MainUnitEdit.h"
#include "app/informer.h"
#include "core/ErrMon.h"
#include "core/Trace.h"
#include "core/ui/VCLUtils.h"

namespace ts {

namespace {

// Writes the status line and the execution log, reports progress while a file opens, and converts
// between frame, time and block in a list. FileOpenProgressCBF keeps its timing in the shared
// variables below and passes gAbortFlag back to the code that opens the file. The CalcPos
// functions fill a QListPos so that its three values agree, or reset it for an empty list;
// ShowPositionText and the track bar read the result. Logging functions that gather data return
// early while tracing is off.
QStopwatch gOpenWatch;
double gOpenShown = 0;
// When set, it replaces the stopwatch; OpenNow subtracts gOpenBase, so either source counts from
// the start of the current opening.
std::function<double()> gOpenClock;
double gOpenBase = 0;

double OpenNow() { return gOpenClock ? gOpenClock() - gOpenBase : StopwatchRead(gOpenWatch); }

std::string Cut255(const std::string& s) { return s.size() > 255 ? s.substr(0, 255) : s; }

// The mount point of the folder that would hold the file.
std::string DiskOf(const std::string& fileName) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(fileName, ec).parent_path();
  // The folder may not exist yet, so the search climbs to the nearest parent that does. It ends at
  // the root, whose parent is itself.
  while (!p.empty() && !std::filesystem::exists(p, ec) && p.has_parent_path() && p.parent_path() != p)
    p = p.parent_path();
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return p.string();
  while (p.has_parent_path() && p.parent_path() != p) {
    struct stat up {};
    // A different device number in the parent means that p is where the disk is mounted. With a
    // disk mounted at /mnt/disk, /mnt/disk/a/b climbs to /mnt/disk and stops, because /mnt lies on
    // another device.
    if (::stat(p.parent_path().c_str(), &up) != 0 || up.st_dev != st.st_dev) break;
    p = p.parent_path();
  }
  return p.string();
}

std::string Equals() { return std::string(40, '='); }

}  // namespace

void ShowStatus1(const std::string& text) {
  if (gInteractive) MainView().SetStatus(0, " " + text);
}
void ShowStatus2(const std::string& text) {
  if (gInteractive) MainView().SetStatus(1, " " + text);
}
void ClearStatus() {
  MainView().SetStatus(0, "");
  MainView().SetStatus(1, "");
}

void FileOpenProgressCBF(OpenProgressInfo* info) {
  if (!info) return;
  if (info->done) {
    // A file that is already open is not cancelled by an abort that comes late.
    info->cancel = 0;
    return;
  }
  // Position 0 marks the start of an opening and restarts the timing.
  if (info->position == 0) {
    StopwatchStart(gOpenWatch);
    gOpenBase = gOpenClock ? gOpenClock() : 0;
    gOpenShown = 0;
  } else {
    const double now = OpenNow();
    // Limits the redraws: after a text at 0.25 s, a call at 0.30 s is skipped and one at 0.36 s is
    // shown. Messages are processed here too, so an abort by the user can reach the flag read
    // below.
    if (now - gOpenShown > 0.1) {
      gOpenShown = now;
      std::string text;
      OpenProgressText(*info, text);
      ShowStatus2(text);
      ProcessMessages();
    }
  }
  info->cancel = gAbortFlag ? 1 : 0;
}

void SetOpenProgressClock(std::function<double()> clock) { gOpenClock = std::move(clock); }

void StartLogging() {
  // Works as a switch: a second call stops the log. The menu mark is taken from the real trace
  // state afterwards, not from what was asked for.
  if (!TraceIsOn()) {
    gLogFileName = GetUniqueFileName(TraceDir() + "tslog.txt");
    TraceSetFile(gLogFileName);
    TraceStart("Tessaloom 2.7.2");
    TraceWriteLine("Log file name: \"" + gLogFileName + "\"");
    TraceMemory();
    TraceDisk(DiskOf(gLogFileName));
    TraceWriteLine(Equals());
    if (gInteractive)
      ShowInfo("Tessaloom errors will be logged to the following file:\r\n\r\n\"" + gLogFileName + "\"");
  } else {
    TraceStop();
  }
  MainView().LogChecked(TraceIsOn());
}

void LogUsedFiles(int32_t first, int32_t last) {
  if (!TraceIsOn() || gProject.files.empty()) return;
  FrameCatch("MainUnit.LogUsedFiles", [&] {
    const int32_t n = int32_t(gProject.files.size());
    // Both ends are inclusive, so FileAddExec passes the same index twice to log one file.
    if (first < 0 || last >= n || first > last) ErrRaise();
    InfoListInit();
    for (int32_t i = first; i <= last; ++i) InfoListAdd(gProject.files[size_t(i)]->info);
    std::string text;
    InfoListGetStr(false, text);
    InfoListDone();
    TraceWrite(text);
  });
  // An error while logging is dropped, so it does not show up as a failure of the action being
  // logged.
  ErrClear();
}

void LogOutputSettings() {
  if (!TraceIsOn()) return;
  TraceWriteLine("Output Settings");
  for (const std::string& line : OutputInfoLines()) TraceWriteLine(line);
  TraceWriteLine(Equals());
  TraceMemory();
  if (!gOutput.videoFile.empty()) TraceDisk(DiskOf(gOutput.videoFile));
  if (!gOutput.audioFile.empty()) TraceDisk(DiskOf(gOutput.audioFile));
  TraceWriteLine(Equals());
}

void LogElapsed(double seconds) {
  if (!TraceIsOn()) return;
  TraceWriteLine("Elapsed: " + SecToStr(STS_HOURS | STS_MINUTES | STS_SECONDS | STS_NO_MS, seconds));
}

void LogProgramClosed() { TraceWriteLine("Program Closed."); }

// --- positions ---

void ListPosReset(QListPos& pos) {
  // NOT_FOUND and NOT_GIVEN together mean "no position"; callers test for them before using the
  // values as numbers.
  pos.quant = NOT_FOUND;
  pos.time = NOT_GIVEN;
  pos.block = NOT_FOUND;
}

void CalcPosFromQuant(QListPos& pos, const QMMBlockList& list, int32_t quant) {
  FrameCatch("MainUnit.CalcPosFromQuant", [&] {
    if (list.totalQuants <= 0) {
      ListPosReset(pos);
      return;
    }
    // A frame outside the list moves to the nearest end: 500 in a list of 300 gives 299. Time and
    // block are then taken from the corrected frame.
    pos.quant = std::clamp(quant, 0, list.totalQuants - 1);
    pos.time = MMBlock_GetTimeByQuant(list, pos.quant);
    pos.block = MMBlock_GetBlockIndex(list, 0, pos.quant);
  });
  ErrClear();
}

void CalcPosFromBlock(QListPos& pos, const QMMBlockList& list, int32_t block) {
  FrameCatch("MainUnit.CalcPosFromBlock", [&] {
    if (list.blocks.empty()) {
      ListPosReset(pos);
      return;
    }
    pos.block = std::clamp(block, 0, int32_t(list.blocks.size()) - 1);
    // The position is the start of the block; the last argument picks the frame number (0) or the
    // time (1).
    pos.quant = int32_t(MMBlock_GetFirstItem(list, pos.block, 0));
    pos.time = MMBlock_GetFirstItem(list, pos.block, 1);
  });
  ErrClear();
}

void CalcPosFromTime(QListPos& pos, const QMMBlockList& list, double seconds) {
  FrameCatch("MainUnit.CalcPosFromTime", [&] {
    // The negated test also catches a total that is not a number.
    if (!(list.totalTime > 0.0)) {
      ListPosReset(pos);
      return;
    }
    pos.time = std::clamp(seconds, 0.0, list.totalTime);
    pos.quant = MMBlock_GetQuantByTime(list, pos.time);
    pos.block = MMBlock_GetBlockIndex(list, 0, pos.quant);
  });
  ErrClear();
}

void ShowPositionText() {
  const bool audio = gActiveList == kListAudio;
  const QMMBlockList& list = audio ? gProject.audio : gProject.video;
  const QListPos& pos = audio ? gAudioPos : gVideoPos;
  const int32_t unit = audio ? AudioUnit : VideoUnit;
  if (pos.block == NOT_FOUND) {
    ShowStatus1("");
    ShowStatus2("");
    return;
  }
  std::string first;
  // Positions count from 0 but are shown from 1, so frame 0 of 300 reads "Frame 1 of 300".
  if (unit == 0)
    first = std::string(audio ? "Sample" : "Frame") + " " + IntToStrSep(int64_t(pos.quant) + 1) + " of " +
            IntToStrSep(list.totalQuants);
  else
    first = "Time " + SecToStr(STS_MINUTES | STS_SECONDS | STS_MS, pos.time) + " of " +
            SecToStr(STS_MINUTES | STS_SECONDS | STS_MS, list.totalTime);
  std::string second;
  // If the block text cannot be made, the error is cleared and the second field stays blank.
  FrameCatch("MainUnit.ShowPositionText", [&] { second = MMBlock_GetShortInfo(list, pos.block, unit); });
  ErrClear();
  ShowStatus1(Cut255(first));
  ShowStatus2(Cut255(second));
}

void TrackBar_SetRange() {
  // The highest position is one less than the frame count: 300 frames give 0 to 299. With one
  // frame or none there is nowhere to move, and the bar is disabled.
  const int32_t m = gProject.video.totalQuants - 1;
  if (m > 0)
    MainView().TrackBarSet(m, std::clamp(gVideoPos.quant == NOT_FOUND ? 0 : gVideoPos.quant, 0, m), true);
  else
    MainView().TrackBarSet(0, 0, false);
}

void TrackBar_SetPosition(int32_t frame, bool fire) {
  if (frame == NOT_FOUND || gProject.video.totalQuants <= 1) return;
  const int32_t position = std::clamp(frame, 0, gProject.video.totalQuants - 1);
  MainView().TrackBarPosition(position);
  // Callers that have already updated the position pass false, as InputFiles_OnChange does; true
  // runs the change handler as well.
  if (fire) TrackBar_OnChange(position, true);
}

}  // namespace ts
