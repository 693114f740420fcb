// The controller of the program: start-up, the command line, the processing
// run with its per-frame chain, file adding, the execution log, positions.
// GUI thread only. Whatever a window shows goes through one QMainView, so
// the controller runs and is tested without a window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/CommonProcs.h"
#include "core/Helpers.h"
#include "core/ImgBasic.h"
#include "effects/Impress.h"
#include "effects/mmedit.h"
#include "formats/ConFormRun.h"
#include "formats/predict.h"

namespace ts {

// The current position in one block list; every field NOT_FOUND (time
// NOT_GIVEN) when there is none.
struct QListPos {
  int32_t quant = NOT_FOUND;
  double time = NOT_GIVEN;
  int32_t block = NOT_FOUND;
};

// -1 while a user command runs; 0 from the first command-line switch on.
extern int32_t gInteractive;
extern QMMEdit gProject;
extern int32_t gAbortFlag;
extern std::string gAppDir;   // program folder, with trailing "/"
extern std::string gAppPath;  // full path of the running program
extern QoutputData gOutput;
extern std::vector<QFunData> gOpticList;
extern QListPos gVideoPos, gAudioPos;

// The three lists of the main window.
constexpr int32_t kListVideo = 0, kListAudio = 1, kListOptic = 2;

// What the main window does for the controller; every call is optional.
class QMainView {
 public:
  virtual ~QMainView() = default;
  // The window's controls: lists, track bar, previews, layout.
  virtual void InitControls() {}
  virtual void DoneControls() {}
  virtual void SetStatus(int32_t /*panel*/, const std::string& /*text*/) {}
  virtual void SetCaption(const std::string& /*caption*/) {}
  virtual void SetAppTitle(const std::string& /*title*/) {}
  virtual void ListInsertItems(int32_t /*list*/, int32_t /*index*/, int32_t /*count*/) {}
  virtual void ListDeleteItems(int32_t /*list*/, int32_t /*index*/, int32_t /*count*/) {}
  virtual void ListClear(int32_t /*list*/) {}
  virtual void ListSetCurrent(int32_t /*list*/, int32_t /*index*/) {}
  virtual int32_t ListCurrent(int32_t /*list*/) { return -1; }
  virtual void ListsRepaint() {}
  virtual void ListFocus(int32_t /*list*/) {}
  virtual void TrackBarSet(int32_t /*max*/, int32_t /*position*/, bool /*enabled*/) {}
  virtual void TrackBarPosition(int32_t /*position*/) {}
  virtual void SetOutInfo(const std::vector<std::string>& /*lines*/) {}
  virtual void UpdateMenus() {}
  virtual void LogChecked(bool /*on*/) {}
  virtual void ShowInputPicture(const Qimg& /*img*/) {}
  virtual void ShowOutputPicture(const Qimg& /*img*/) {}
  virtual void RefreshPreviewPanels() {}
  virtual void Close() {}
  virtual void Quit(int /*status*/) {}
};

void SetMainView(QMainView* view);  // nullptr: the silent view
QMainView& MainView();

// --- controller state ---
extern int32_t gMainReady;
extern int32_t gActiveList;
extern std::string gLogFileName, gPreviewFileName;
extern QMMEdit gClipProject;
extern std::vector<QFunData> gOpticPlugins, gOpticClip;

// --- start-up, command line, shut-down ---
void ProgramInit();
void ProcessCommandLine();
void FileAddFromCommandLine(const std::string& pattern, bool isSequence);
void OutputModeFromNames(QoutputData& out);
void ProgramResetVars();
void SessionBlank();
void SessionDefault();
void ProgramDone();
void PreviewTempDelete();
void RequestAbort();
// The main window caption and the title of every box (DefaultTitle of the
// window unit; the base dialogs already own that name for the getter).
void ShowDefaultTitle();

// The /Exit status of the command-line pass: 0 a run wrote something, 1
// nothing was written, 2 an error was shown or the run failed. Batch
// runs that are asked to end by a signal set the abort request.
int32_t CommandLineStatus();
bool CommandLineExitAsked();
void SignalAbortRequest();
bool SignalAbortPending();
bool ProgramDoneRan();

// --- the processing run ---
struct QworkingData {
  int32_t running = 0;
  int32_t pass = 1;
  int32_t videoIn = 0, videoOut = 0;
  int32_t frameTotal = 0, framesToWrite = 0, framesDelivered = 0;
  int32_t audioIn = 0, audioOut = 0;
  int32_t sampleTotal = 0, samplesToWrite = 0, samplesDelivered = 0;
  int32_t twoPassPalette = 0;
  int32_t dithering = 0;
  int32_t keepDuration = 0;
  int32_t curFrame = 0;
  int32_t lastFrame = 0;
  Qimg* img1P = nullptr;
  Qimg* img2P = nullptr;
  int32_t lastShownFrame = NOT_FOUND, lastShownSample = NOT_FOUND;
  QStopwatch stopwatch;
  double lastDisplay = -1000.0;
  QPredict videoPredictor, audioPredictor;
  std::string videoFileName, audioFileName;
  QConSourceCBF videoSourceCBF;
  QConVideoCBF videoFuncCBF;
  QConSourceCBF audioSourceCBF;
  QConAudioCBF audioFuncCBF;
  std::string caption, captionPass1, captionPass2;
};
extern QworkingData gWork;

void ProcessingStart();
// What the last ProcessingStart's run returned; -1 when it did not run.
int32_t ProcessingLastResult();
bool CheckOutput();
void ProcessingPrepare(const std::string& caption);
int32_t ProcessingExec();
void PlayOutputAfterRun();
void DiskSpaceCheck(const std::string& fileName, std::string& text, bool& critical);

void VideoSourceCBF_Classic(QConSource& request);
// The video source over any block list of the project's files.
void VideoSourceFromList(QConSource& request, const QMMBlockList& list);
void AudioSourceCBF(QConSource& request);
void ConvertProgressCBF(QConProgress& progress);
void ConvertErrorCBF(const std::string& fileName, int32_t& answer);

// The per-frame chain and the sound step.
void VideoFuncCBF_Classic(QConVideoFunc& rec);
void AudioFuncCBF(QConAudioFunc& rec);
void FunBegin(QConVideoFunc& rec);
void FunChain();
void FunEnd(QConVideoFunc& rec);
void FunSwap();
void VideoFunctions_Done();

// Guards of the main window's commands.
bool BeginAction();
void EndAction();
void ResetActionLocks();
bool ProcessingGuardFree();
struct QSafeLock;
QSafeLock& ProcessingLock();  // held by a run's command
bool ActionGuardFree();

// --- file adding (one request for a series of additions) ---
struct QlistImportRec {
  int32_t videoIndex = 0, videoBlocksAdded = 0, videoFramesAdded = 0;
  int32_t audioIndex = 0, audioBlocksAdded = 0, audioSamplesAdded = 0;
  int32_t videoFirstIndex = 0, videoStartQuant = 0;
  int32_t audioFirstIndex = 0, audioStartQuant = 0;
  int32_t asSequence = 0;
  int32_t sequenceMode = 1;
  int32_t reportErrors = 0;
  std::string fileName;
  int32_t videoIn = NOT_FOUND, videoLen = NOT_FOUND;
  double videoFps = NOT_GIVEN;
  int32_t audioIn = NOT_FOUND, audioLen = NOT_FOUND;
  double silenceLength = NOT_GIVEN;
  int32_t errorCount = 0;
  std::string errorList;
};

void ListImportRecInit(QlistImportRec& rq, int32_t videoIndex, int32_t audioIndex);
bool FileAddExec(QlistImportRec& rq, bool shiftLinks, bool interactive);
bool ListImportRecFinish(QlistImportRec& rq);
void FileOpenErrorReport(const std::string& fileName);

// --- effect catalogue ---
void OpticPluginsLoad();
void OpticPluginsFree();
void OpticListDelete(std::vector<QFunData>& list, int32_t first, int32_t count);

// --- output panel and refresh ---
void InputFiles_OnChange(bool updatePreview);
void ShowOutputInfo();
std::vector<std::string> OutputInfoLines();

// --- status, log, positions, track bar ---
void ShowStatus1(const std::string& text);
void ShowStatus2(const std::string& text);
void ClearStatus();
void FileOpenProgressCBF(OpenProgressInfo* info);
void StartLogging();
void LogUsedFiles(int32_t first, int32_t last);
void LogOutputSettings();
void LogElapsed(double seconds);
void LogProgramClosed();
void ListPosReset(QListPos& pos);
void CalcPosFromQuant(QListPos& pos, const QMMBlockList& list, int32_t quant);
void CalcPosFromBlock(QListPos& pos, const QMMBlockList& list, int32_t block);
void CalcPosFromTime(QListPos& pos, const QMMBlockList& list, double seconds);
void ShowPositionText();
void TrackBar_SetRange();
void TrackBar_SetPosition(int32_t frame, bool fire);
void VideoList_SelectBlock(int32_t index, bool withCallback);

}  // namespace ts
