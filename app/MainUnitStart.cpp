// Start-up, the command-line pass, a blank session and shut-down.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <regex>

#include "app/FileAssoc.h"
#include "app/MainUnitEdit.h"
#include "app/MainUnitPreview.h"
#include "app/MainUnitSession.h"
#include "app/Progress.h"
#include "app/wOutputRules.h"
#include "core/CmdLine.h"
#include "core/ErrMon.h"
#include "core/Trace.h"
#include "core/WinUtils.h"
#include "core/ui/VCLUtils.h"
#include "effects/SafeProc.h"
#include "formats/ConForm.h"
#include "formats/DataCache.h"

namespace ts {

// 0 while the program is being set up or shut down; ProgramInit sets it to -1 once the variables
// have their start values.
int32_t gMainReady = 0;
int32_t gActiveList = 0;
std::string gLogFileName, gPreviewFileName;
QMMEdit gClipProject;

namespace {

// Stands in while no view is set, so callers of MainView() need no null test.
QMainView gSilentView;
QMainView* gView = nullptr;

// Shared by menu actions and the command-line pass: while one of them holds it, BeginAction
// returns false.
QSafeLock gActionLock;
bool gProgramDone = false;
bool gExitAsked = false;
// The error counts before and after the pass. CommandLineStatus compares the two, so an error
// shown during start-up does not count against the run.
int32_t gErrorsAtStart = 0;
int32_t gErrorsAtEnd = 0;
int32_t gRunResult = -1;  // none yet
std::atomic<int> gSignal{0};

// An empty name stays empty, because an empty output name means that no such file is wanted. The
// path is resolved by its text alone, so a file that does not exist yet works too: "/a/../b.avi"
// gives "/b.avi".
std::string Absolute(const std::string& name) {
  if (name.empty()) return name;
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(name, ec);
  return ec ? name : p.lexically_normal().string();
}

bool HasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

void CannotOpen(const std::string& name) { ShowError("File \"" + name + "\" cannot be opened."); }

// The files of the pattern: its last component may hold "*" and "?";
// matches come sorted by name, folders are skipped.
std::vector<std::string> PatternFiles(const std::string& pattern) {
  std::vector<std::string> out;
  const std::filesystem::path p(pattern);
  const std::string last = p.filename().string();
  std::error_code ec;
  // Without a wildcard the result is the name itself, or nothing when it is not a regular file.
  if (!HasWildcard(last)) {
    if (std::filesystem::is_regular_file(p, ec)) out.push_back(pattern);
    return out;
  }
  const std::filesystem::path folder = p.parent_path().empty() ? "." : p.parent_path();
  // A folder that cannot be read sets ec, which ends the loop and leaves the list with what was
  // found so far.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!WildMatch(last, name) || it->is_directory(ec)) continue;
    out.push_back((p.parent_path() / name).string());
  }
  // Directory order is unspecified; a sequence is opened from the first name, so the order has to
  // be fixed here.
  std::sort(out.begin(), out.end());
  return out;
}

void SetVideoName(const std::string& value) {
  // The name must be stored before the calls below, since they derive the mode, format and
  // settings from gOutput. The path is cut to 255 bytes.
  gOutput.videoFile = Absolute(value).substr(0, 255);
  OutputModeFromNames(gOutput);
  OutputVideoFormatFromName(gOutput);
  CalcOptimalOutput(gOutput);
  OutputFiles_OnChange(gOutput, false);
  ShowOutputInfo();
}

void SetAudioName(const std::string& value) {
  gOutput.audioFile = Absolute(value).substr(0, 255);
  OutputModeFromNames(gOutput);
  OutputAudioFormatFromName(gOutput);
  CalcOptimalOutput(gOutput);
  OutputFiles_OnChange(gOutput, false);
  ShowOutputInfo();
}

// Only this user's own preview files, never through a link.
void DeleteOwnPreview(const std::string& path) {
  struct stat st {};
  // lstat describes a link itself and not its target, so a link fails the regular-file test.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) return;
  ::unlink(path.c_str());
}

// The whole name must match: "tstemp12.hav" does, "tstemp.hav" and "tstemp12.hav.bak" do not.
bool IsPreviewName(const std::string& name) {
  static const std::regex re("tstemp[0-9]+\\.hav");
  return std::regex_match(name, re);
}

constexpr const char* kWindowClass = "TfrmTessaloom";

}  // namespace

void SetMainView(QMainView* view) { gView = view; }
QMainView& MainView() { return gView ? *gView : gSilentView; }

// --- guards ---

bool BeginAction() {
  // On false the guard belongs to someone else, and the caller must not call EndAction.
  if (SafeProc_Enter(gActionLock) != 0) return false;
  // A command-line pass leaves gInteractive at 0 after a known command; an action makes it
  // interactive again.
  gInteractive = -1;
  return true;
}

// Only after a BeginAction that took the guard.
void EndAction() {
  gInteractive = -1;
  SafeProc_Leave(gActionLock);
}

void ResetActionLocks() { SafeProc_Init(gActionLock); }
bool ActionGuardFree() { return SafeProc_IsFree(gActionLock); }

// --- start-up ---

void ShowDefaultTitle() {
  MainView().SetCaption("Tessaloom 2.7.2");
  SetDefaultTitle("Tessaloom");
  MainView().SetAppTitle("Tessaloom");
}

void ProgramInit() {
  FrameCatch("MainUnit.ProgramInit", [] {
    gProgramDone = false;  // a new main window starts the program again
    gInteractive = -1;
    gMainReady = 0;
    gAppDir = GetAppDir();
    {
      int32_t pos = 0;
      std::vector<std::string> args;
      CmdLine_Get(pos, args);
      gAppPath = args.empty() ? std::string() : args[0];
    }
    gLogFileName.clear();
    gPreviewFileName.clear();
    ReadPrefs();
    ShowDefaultTitle();
    ResetActionLocks();
    MMInit(gProject);
    MMInit(gClipProject);
    MainView().InitControls();
    ScreenLists_Init();
    OpticPluginsLoad();
    ProgramResetVars();
    gMainReady = -1;
    FileAssocInit();
    int32_t pos = 0;
    std::vector<std::string> args;
    CmdLine_Get(pos, args);
    // This return leaves only the lambda, so no session is loaded but ShowPendingError still runs.
    if (CmdLine_CmdExists(args, "Uninst")) {
      ShellVerbRemove();
      MainView().Close();
      return;
    }
    SessionDefault();
  });
  ShowPendingError();
}

// Arguments are carried out from left to right, except Start and Exit, which are only noted.
// "Start" may therefore stand before "OpenFile" or "SaveVideo" and the run still sees their
// effect.
void ProcessCommandLine() {
  if (gProgramDone) return;
  bool exit = false;
  {
    // menu commands pumped during the pass must not free what the run reads
    QSafeScope pass(gActionLock);
    gErrorsAtStart = ShowErrorCount();
    gRunResult = -1;
    bool start = false;
    int32_t pos = 0;
    std::vector<std::string> args;
    CmdLine_Get(pos, args);
    std::string name, value;
    while (CmdLine_CmdNext(args, name, value, pos)) {
      // A command may have ended the program; the remaining ones would then work on freed
      // projects.
      if (gProgramDone) break;
      if (name.empty()) {
        // An empty argument is skipped before gInteractive changes, so it does not turn the
        // session into a batch run.
        if (value.empty()) continue;
        gInteractive = 0;
        FileAddFromCommandLine(value, false);
      } else if (name == "OpenSeq") {
        gInteractive = 0;
        FileAddFromCommandLine(value, true);
      } else if (name == "OpenFile") {
        gInteractive = 0;
        FileAddFromCommandLine(value, false);
      } else if (name == "OpenList") {
        gInteractive = 0;
        if (!value.empty()) ListImportFromFile(Absolute(value));
      } else if (name == "OpenSession") {
        gInteractive = 0;
        // a session that did not load must not pass as a run without errors
        if (!value.empty() && !SessionLoadFromFile(Absolute(value), false, true, true, true))
          ShowError("Error opening session");
      } else if (name == "SaveVideo") {
        gInteractive = 0;
        SetVideoName(value);
      } else if (name == "SaveAudio") {
        gInteractive = 0;
        SetAudioName(value);
      } else if (name == "Start") {
        gInteractive = 0;
        start = true;
      } else if (name == "Exit") {
        gInteractive = 0;
        exit = true;
      } else if (name == "Log") {
        gInteractive = 0;
        StartLogging();
      }
      ShowPendingError();
    }
    // A signal during the pass cancels the run before it begins, and gRunResult stays at -1.
    if (start && !gSignal) {
      ProcessingStart();
      gRunResult = ProcessingLastResult();
    }
    // Taken before ProgramDone, so errors shown while shutting down do not change the exit status.
    gErrorsAtEnd = ShowErrorCount();
  }
  // Comes after the block so that the action guard is free again when shut-down begins.
  if (exit || gSignal) {
    gExitAsked = true;
    ProgramDone();
    MainView().Quit(CommandLineStatus());
  }
}

// A signal, a newly shown error or run result 2 gives 2. Otherwise only run result 0 gives 0; the
// rest gives 1, including a pass without Start, where gRunResult is still -1.
int32_t CommandLineStatus() {
  if (gSignal) return 2;
  if (gErrorsAtEnd != gErrorsAtStart || gRunResult == 2) return 2;
  return gRunResult == 0 ? 0 : 1;
}

bool CommandLineExitAsked() { return gExitAsked; }

// gAbortFlag stops the work in progress, while gSignal lasts beyond it, so the pass skips a
// pending run, exits and reports status 2.
void SignalAbortRequest() {
  gSignal = 1;
  gAbortFlag = -1;
}
bool SignalAbortPending() { return gSignal != 0; }
bool ProgramDoneRan() { return gProgramDone; }

void FileAddFromCommandLine(const std::string& pattern, bool isSequence) {
  CursorBusy();
  // Restores the cursor on each way out, including the early return when nothing matches.
  struct Normal {
    ~Normal() { CursorNormal(); }
  } normal;
  QlistImportRec rq;
  ListImportRecInit(rq, int32_t(gProject.video.blocks.size()), int32_t(gProject.audio.blocks.size()));
  const std::string full = Absolute(pattern);
  const std::vector<std::string> files = PatternFiles(full);
  if (files.empty()) {
    // a typo must not pass unseen
    CannotOpen(pattern);
    return;
  }
  for (const std::string& f : files) {
    rq.fileName = f;
    rq.asSequence = isSequence ? -1 : 0;
    // One record serves all files, so the ranges and the frame rate go back to unset before each
    // of them.
    rq.videoIn = rq.videoLen = rq.audioIn = rq.audioLen = NOT_FOUND;
    rq.videoFps = NOT_GIVEN;
    ShowStatus1("Opening files...");
    FileAddExec(rq, true, gInteractive != 0);
    // A sequence is added once, through its first file; adding the other matches would repeat its
    // frames.
    if (isSequence || gAbortFlag) break;
  }
  ListImportRecFinish(rq);
}

// Gives 0 without names, 1 for two separate files, 2 for video alone and 3 for audio alone. Two
// spellings of one path, such as "a.avi" and "./a.avi", compare equal once absolute and leave the
// mode at 0.
void OutputModeFromNames(QoutputData& out) {
  out.outputMode = 0;
  if (out.videoFile.empty()) {
    if (!out.audioFile.empty()) out.outputMode = 3;
  } else if (out.audioFile.empty()) {
    out.outputMode = 2;
  } else if (Absolute(out.videoFile) != Absolute(out.audioFile)) {
    // two names must give two files, or the sound would go into the video
    out.outputMode = 1;
  }
}

void ProgramResetVars() {
  TraceWriteLine("Session_ResetVars");
  // The positions are reset first, because the track bar and the list selection below read them.
  ListPosReset(gVideoPos);
  ListPosReset(gAudioPos);
  SetOutputDefaults(gOutput, true, true);
  ShowOutputInfo();
  gActiveList = 0;
  MainView().ListFocus(kListVideo);
  MainView().RefreshPreviewPanels();
  TrackBar_SetRange();
  TrackBar_SetPosition(gVideoPos.quant, false);
  VideoList_SelectBlock(gVideoPos.block, false);
  MainView().UpdateMenus();
  ImgCache_Clear();
  ImgCache_MinItems(0);
  ImgCache_MaxSizeMB(NOT_FOUND);
  gOutputPage = 0;
  ClearStatus();
}

void SessionBlank() {
  MainView().ListClear(kListVideo);
  MainView().ListClear(kListAudio);
  // The blocks go before MMRemoveUnusedFiles, so that no block still refers to a file when it
  // looks for unused ones. ProgramResetVars comes after the lists are empty, since it sets the
  // track bar and selection from them.
  MMBlock_Delete(gProject.video, 0, int32_t(gProject.video.blocks.size()));
  MMBlock_Delete(gProject.audio, 0, int32_t(gProject.audio.blocks.size()));
  MMRemoveUnusedFiles(gProject);
  OpticListDelete(gOpticList, 0, int32_t(gOpticList.size()));
  MainView().ListClear(kListOptic);
  ProgramResetVars();
  ShowStatus1("New Session");
  ShowStatus2("");
}

void SessionDefault() {
  ProcessMessages();
  if (DefaultSession.empty()) {
    SessionBlank();
    return;
  }
  // a new session starts blank, also when the template adds to it
  SessionBlank();
  CursorBusy();
  const bool loaded = SessionLoadFromFile(DefaultSession, gInteractive != 0, true, true, true);
  CursorNormal();
  if (loaded) return;
  // A failed load may have added part of its content, so the session is emptied once more.
  SessionBlank();
  if (BatchMode()) return;  // its Yes would clear the option unasked
  if (YesNo("The default session cannot be loaded. Do you want to stop using that session?", 1) == 'Y')
    DefaultSession.clear();
}

void ProgramDone() {
  if (gProgramDone) return;
  // Set before the work starts, so a second call, for instance from a window closed by Quit,
  // returns at once. ProgramInit clears it again.
  gProgramDone = true;
  FrameCatch("MainUnit.ProgramDone", [] {
    gMainReady = 0;
    ImgCache_Clear();
    OutputPreviewDone();
    WritePrefs();
    // The associations must be written before FileAssocDone below.
    if (gFileAssoc) (void)Fas_IniWriteAssoc(*gFileAssoc, gIniFileOwn, "FileFmtAssoc");
    MMDone(gProject);
    MMDone(gClipProject);
    OpticPluginsFree();
    MainView().DoneControls();
    PreviewTempDelete();
    FileAssocDone();
    LogProgramClosed();
  });
  ShowPendingError();
}

void PreviewTempDelete() {
  FrameCatch("MainUnit.PreviewTempDelete", [] {
    // With at most one program window open, no other instance can be using a preview, so all
    // matching files in TempFolder go. Otherwise, or without a TempFolder, only the file this
    // instance recorded is deleted.
    if (GetWindowClassCount(kWindowClass) <= 1 && !TempFolder.empty()) {
      DIR* d = ::opendir(TempFolder.c_str());
      if (!d) return;
      while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (IsPreviewName(n)) DeleteOwnPreview(AddBS(TempFolder) + n);
      }
      ::closedir(d);
    } else if (!gPreviewFileName.empty() &&
               IsPreviewName(std::filesystem::path(gPreviewFileName).filename().string())) {
      DeleteOwnPreview(gPreviewFileName);
    }
  });
  // Left-over preview files are no reason to bother the user, so an error from the clean-up is
  // dropped here.
  ErrClear();
}

// Unlike SignalAbortRequest this leaves gSignal alone, so the program does not exit and the status
// is not forced to 2.
void RequestAbort() { gAbortFlag = -1; }

}  // namespace ts
