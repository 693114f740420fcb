// Count Colors, Temporal Average and Create Matrix: the normal run with its
// own frame callback after the picture chain.
#include "app/MainUnitSpecial.h"

#include <algorithm>
#include <utility>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/FitFill.h"
#include "core/Preferences.h"
#include "core/ui/VCLUtils.h"
#include "effects/Impress.h"
#include "effects/SafeProc.h"

namespace ts {

QMatrixParams gMatrixParams;
// The picture being assembled. It lives across callback calls until its last cell is filled, and
// ProcessingMatrix frees it at the end of the run.
Qimg gMatrixImg;
// Used in parallel mode only, where it replaces the project's video list as the source of frames.
QMMBlockList gMatrixList;

namespace {

QMatrixDialogHook gMatrixDialog;
uint32_t gLastColorCount = 0;

int32_t Cells() { return gMatrixParams.NumCols * gMatrixParams.NumRows; }

void LogAllFiles() {
  // The second argument is the last index, inclusive, so an empty list would ask for 0 to -1.
  if (!gProject.files.empty()) LogUsedFiles(0, int32_t(gProject.files.size()) - 1);
}

std::string MoreFiles(int32_t m) { return m == 1 ? "one more source file" : std::to_string(m) + " more source files"; }

// The parallel sweeps: cell i shows frame in(i) + f of video block i, held
// on its last frame once the block has ended.
void MatrixFillParallel(int32_t n) {
  // Entries are laid out round by round, one frame for each cell, so the run can read the list
  // straight through. With two blocks of 3 and 5 frames there are 5 rounds and 10 entries, the
  // first block holding its last frame in rounds 4 and 5. With QuitAfterShortest it ends after
  // round 3 with 6 entries.
  MMBlock_Init(gMatrixList, gProject.files);
  ClearStatus();
  const bool shortest = gMatrixParams.QuitAfterShortest != 0;
  for (int64_t f = 0;; ++f) {
    bool all = true, any = false;
    // Tested before a round is added, since the number of entries is later handed on as a 32-bit
    // frame total.
    if (int64_t(gMatrixList.blocks.size()) + n > INT32_MAX) ErrSet(kErrGeneral, kGenOutOfRange, __LINE__);
    for (int32_t i = 0; i < n; ++i) {
      const QMMBlock& src = *gProject.video.blocks[size_t(i)];
      const int32_t frame = int32_t(std::clamp<int64_t>(int64_t(src.inQuant) + f, 0, src.outQuant));
      auto b = MMBlock_New();
      *b = src;
      b->inQuant = b->outQuant = frame;
      // The copied link is an index into the project's audio list and has no meaning for this
      // list.
      b->linked = 0;
      b->link = NOT_FOUND;
      MMBlock_InsertQuick(gMatrixList, int32_t(gMatrixList.blocks.size()), std::move(b));
      const bool ended = frame == src.outQuant;
      all = all && ended;
      any = any || ended;
    }
    if ((f + 1) % 1000 == 0) ShowStatus1("Preparing matrix: frame " + IntToStrSep(f + 1));
    // Tested after the round is complete, so the number of entries is always a multiple of n.
    if (all || (shortest && any)) break;
  }
  // Belongs to the InsertQuick calls above and is made once for all of them, after the last
  // insert.
  MMBlock_InsertQuickFinish(gMatrixList);
}

}  // namespace

void SetMatrixDialogHook(QMatrixDialogHook hook) { gMatrixDialog = std::move(hook); }
uint32_t LastColorCount() { return gLastColorCount; }

// --- Count Colors ---

void VideoFuncCBF_CountColors(QConVideoFunc& rec) {
  FunBegin(rec);
  FunChain();
  ImgColorsCount(*gWork.img1P);
  gWork.img1P = nullptr;
  FunEnd(rec);
}

// Writes no output, so unlike the other two runs it does not call CheckOutput.
void ProcessingCountColors() {
  QSafeScope guard(ProcessingLock());
  if (!guard.Acquired() || gProject.video.blocks.empty()) return;
  LogAllFiles();
  ProcessingPrepare("Counting Colors");
  // The settings of this run are made after ProcessingPrepare, on top of what it has set up.
  gWork.twoPassPalette = 0;
  gWork.videoIn = -1;
  gWork.videoOut = 0;
  gWork.audioIn = 0;
  gWork.audioOut = 0;
  gWork.videoFuncCBF = VideoFuncCBF_CountColors;
  gWork.audioSourceCBF = {};
  gWork.audioFuncCBF = {};
  (void)ProcessingExec();
  // The result of the run is ignored, so the total is fetched and shown even if the run did not
  // finish.
  gLastColorCount = ImgColorsDone();
  if (gInteractive) ShowInfo("Number of unique colors: " + IntToStrSep(gLastColorCount));
}

// --- Temporal Average ---

void VideoFuncCBF_TemporalAverage(QConVideoFunc& rec) {
  FunBegin(rec);
  FunChain();
  // Each frame goes into the running average. Only on the last one is the picture overwritten with
  // the result and passed on; the others are freed and the pointer cleared, so a single picture
  // leaves the run.
  ImgAverage(*gWork.img1P);
  if (gWork.lastFrame) {
    ImgAverageGet(*gWork.img1P);
  } else {
    ImgFree(*gWork.img1P);
    gWork.img1P = nullptr;
  }
  FunEnd(rec);
}

void ProcessingTemporalAverage() {
  QSafeScope guard(ProcessingLock());
  if (!guard.Acquired() || gProject.video.blocks.empty() || !CheckOutput()) return;
  // Drops the collected sums however the function ends. The explicit reset before the run makes
  // sure that it starts from nothing.
  struct Reset {
    ~Reset() { ImgAverageReset(); }
  } reset;
  LogAllFiles();
  ProcessingPrepare("Creating Averaged Picture");
  gWork.framesToWrite = 1;
  gWork.twoPassPalette = 0;
  gWork.keepDuration = 0;
  gWork.audioIn = 0;
  gWork.audioOut = 0;
  gWork.videoFuncCBF = VideoFuncCBF_TemporalAverage;
  ImgAverageReset();
  gOutput.videoFileRun = gOutput.videoFile;
  gOutput.audioFileRun.clear();
  if (ProcessingExec() == 0) PlayOutputAfterRun();
}

// --- Create Matrix ---

void MatrixReadParams(QMatrixParams& params) {
  PrefsPrepare(gIniFile, "Matrix");
  PrefsReadInt("NumCols", params.NumCols, 2);
  PrefsReadInt("NumRows", params.NumRows, 2);
  // At least 1 in both directions, because MatrixPrepare and the frame callback divide by the
  // number of cells.
  params.NumCols = RangeInt(params.NumCols, 1, kMatrixMaxCells);
  params.NumRows = RangeInt(params.NumRows, 1, kMatrixMaxCells);
  bool parallel = false, shortest = false;
  PrefsReadBool("Parallel", parallel, false);
  PrefsReadBool("QuitAfterShortest", shortest, false);
  params.Parallel = parallel ? -1 : 0;
  params.QuitAfterShortest = shortest ? -1 : 0;
}

void MatrixPrepare(int32_t& frameTotal, int32_t& framesToWrite) {
  const int32_t n = Cells();
  if (!gMatrixParams.Parallel) {
    frameTotal = gOutput.videoFrames;
    // Rounded up so that leftover frames get a picture too: 10 frames in 4 cells give (10 + 3) / 4
    // = 3 pictures, the last with two cells filled. The sum is made in 64 bits as it may exceed
    // 32.
    framesToWrite = int32_t((int64_t(frameTotal) + n - 1) / n);
    return;
  }
  const int32_t v = int32_t(gProject.video.blocks.size());
  // In parallel mode each cell plays its own block, so there must be at least as many blocks as
  // cells. The zeros make ProcessingMatrix stop before the run.
  if (v < n) {
    ShowError("The number of squares in matrix is " + std::to_string(n) + ". You need to add " + MoreFiles(n - v) +
              " to fill the matrix. This is only necessary in parallel mode.");
    frameTotal = framesToWrite = 0;
    return;
  }
  MatrixFillParallel(n);
  frameTotal = int32_t(gMatrixList.blocks.size());
  // Divides without remainder, as MatrixFillParallel adds whole rounds of n entries.
  framesToWrite = frameTotal / n;
}

void MatrixDone() {
  if (gMatrixParams.Parallel) MMBlock_Done(gMatrixList);
}

void VideoSourceCBF_Matrix(QConSource& request) { VideoSourceFromList(request, gMatrixList); }

void VideoFuncCBF_MatrixFunc(QConVideoFunc& rec) {
  FunBegin(rec);
  FunChain();
  // the frame's place in the pass decides its cell (also in a backwards run)
  const int32_t counter = rec.frameCounter;
  // the first pass of a single-palette run only collects the frames' colours
  if (gWork.twoPassPalette && gWork.pass == 1) {
    FunEnd(rec);
    return;
  }
  Qimg& frame = *gWork.img1P;
  const int32_t n = Cells(), cell = counter % n;
  // Cells are filled row by row. With 3 columns and 2 rows, frame 10 has cell 10 % 6 = 4, which is
  // column 1 of row 1.
  const int32_t col = cell % gMatrixParams.NumCols, row = cell / gMatrixParams.NumCols;
  // A new picture is begun at the first cell, or at any other cell if there is none to add to.
  if (cell == 0 || !ImgUsable(gMatrixImg)) {
    ImgFree(gMatrixImg);
    _imgalloc_(gMatrixImg, frame.width * gMatrixParams.NumCols, frame.height * gMatrixParams.NumRows, frame.bitsPP,
               __LINE__, "MainUnit.VideoFuncCBF_MatrixFunc.gMatrixImg");
    // Cells that no frame reaches, as in a last picture that is only partly filled, keep this
    // value 0.
    FillColor(gMatrixImg, 0, gMatrixImg.width * gMatrixImg.height, 0);
    ImgCopyPalette(frame, gMatrixImg);
  }
  ImgInsert(frame, gMatrixImg, frame.width * col, frame.height * row);
  // The last frame hands the picture on even when cells are still empty; otherwise a partly filled
  // matrix would be lost.
  if ((col == gMatrixParams.NumCols - 1 && row == gMatrixParams.NumRows - 1) || gWork.lastFrame) {
    // After the exchange the run's picture is the matrix and gMatrixImg holds the single frame,
    // which is what gets freed.
    ImgXchg(gMatrixImg, frame);
    ImgFree(gMatrixImg);
  } else {
    ImgFree(frame);
    gWork.img1P = nullptr;
  }
  FunEnd(rec);
}

void ProcessingMatrix() {
  // held like every run, so that nothing else uses the run record meanwhile
  QSafeScope guard(ProcessingLock());
  if (!guard.Acquired() || gProject.video.blocks.empty() || !CheckOutput()) return;
  MatrixReadParams(gMatrixParams);
  // Cancelling leaves here, before any preference is written or the run prepared.
  if (!gMatrixDialog || !gMatrixDialog(gMatrixParams)) return;
  PrefsPrepare(gIniFileOwn, "Matrix");
  PrefsBatchBegin();
  PrefsWriteInt("NumCols", gMatrixParams.NumCols);
  PrefsWriteInt("NumRows", gMatrixParams.NumRows);
  PrefsWriteBool("Parallel", gMatrixParams.Parallel != 0);
  PrefsWriteBool("QuitAfterShortest", gMatrixParams.QuitAfterShortest != 0);
  (void)PrefsBatchEnd();
  // The dialog may have changed the numbers, so they are limited again before Cells() serves as a
  // divisor.
  gMatrixParams.NumCols = RangeInt(gMatrixParams.NumCols, 1, kMatrixMaxCells);
  gMatrixParams.NumRows = RangeInt(gMatrixParams.NumRows, 1, kMatrixMaxCells);

  LogAllFiles();
  ProcessingPrepare("Creating Matrix");
  gWork.audioIn = 0;
  gWork.audioOut = 0;
  // Otherwise the source set up by ProcessingPrepare stays and the cells take successive frames of
  // the normal run.
  if (gMatrixParams.Parallel) gWork.videoSourceCBF = VideoSourceCBF_Matrix;
  gWork.videoFuncCBF = VideoFuncCBF_MatrixFunc;
  gWork.keepDuration = 0;
  // cells of one picture share one palette, so an 8-bit matrix always takes the common one
  if (gOutput.depth == 8 && !gOutput.grayscale) gWork.twoPassPalette = -1;
  // Declared before MatrixPrepare, so that the picture and the parallel list are also released by
  // the early returns below.
  struct Done {
    ~Done() {
      ImgFree(gMatrixImg);
      MatrixDone();
    }
  } done;
  // Filling the parallel list can raise an error, which is caught here and shown instead of
  // starting the run.
  bool prepared = FrameCatch("MainUnit.MatrixPrepare", [] {
    MatrixPrepare(gWork.frameTotal, gWork.framesToWrite);
    return true;
  });
  if (!prepared) {
    ShowPendingError();
    return;
  }
  // MatrixPrepare has already told the user when blocks are missing, so nothing more is shown.
  if (gWork.framesToWrite <= 0) return;
  gOutput.videoFileRun = gOutput.videoFile;
  gOutput.audioFileRun.clear();
  if (ProcessingExec() == 0) PlayOutputAfterRun();
}

}  // namespace ts
