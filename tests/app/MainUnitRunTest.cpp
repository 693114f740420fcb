// The processing run in process, without a window: the effect chain over
// timeline frames forwards and backwards, the answers of the progress
// window's question, a run without a progress window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "app/MainUnit.h"
#include "app/Progress.h"
#include "core/FF_HAV.h"
#include "core/ui/VCLUtils.h"
#include "formats/ConForm.h"
#include "formats/ConFormStill.h"
#include "tests/common/CleanState.h"

namespace ts::testing {
namespace {

namespace fs = std::filesystem;
// Drives whole processing runs in process and checks the files they leave on disk. The fixture
// writes forty numbered bitmaps whose blue value tells the picture number; a test imports a
// sequence into gProject, fills gOutput, calls ProcessingStart and reads the result back. Project,
// output settings and effect list are globals, so a test that runs more than once resets what it
// changed and removes its output before the next pass. Import has to come before the output
// settings, and both before the start.
constexpr int32_t kW = 16, kH = 8, kFiles = 40;

// A progress window that answers the question from a script at its first display.
class ScriptedProgress : public QProgressUi {
 public:
  // Scripted replies, used up from the front. The script also decides how often the question is
  // raised, because SetTimes stops requesting it once this is empty.
  std::deque<int32_t> answers;
  int32_t opened = 0, asked = 0;
  bool Open(const std::string&, bool, bool) override {
    ++opened;
    return true;
  }
  void SetInfo(int32_t, const std::string&) override {}
  void SetInfo2(int32_t, const std::string&, bool) override {}
  void SetBar(int32_t, int32_t) override {}
  // The request is made from inside the run, as a user's click would be. With one answer queued it
  // is made until AskAbort has taken that answer; later displays pass silently and the run goes on
  // undisturbed.
  void SetTimes(const std::string&, const std::string&) override {
    if (!answers.empty()) DlgAbort();
  }
  void Close() override {}
  // Needs a queued answer, since front() on an empty deque is undefined. SetTimes keeps to this by
  // requesting only while one is left.
  int32_t AskAbort() override {
    ++asked;
    const int32_t a = answers.front();
    answers.pop_front();
    return a;
  }
};

class MainUnitRun : public CleanState {
 protected:
  // The base class goes first and the project is initialised before any test imports into it. A
  // failed ASSERT in here makes gtest skip the test body, but TearDown still runs.
  void SetUp() override {
    CleanState::SetUp();
    SetUiHost(&host_);
    SetBatchMode(false);
    MMInit(gProject);
    gInteractive = 0;
    // picture n: every byte of blue = 4n, green 100, red 200
    for (int32_t n = 1; n <= kFiles; ++n) {
      Qimg img;
      ASSERT_EQ(_imgalloc_(img, kW, kH, 24, __LINE__, "Test.img"), 0);
      for (int32_t i = 0; i < kW * kH; ++i) {
        // Blue is the first byte of a 24-bit pixel. The largest value is 4 * 40 = 160, so nothing
        // wraps and each picture has its own blue. The flat index takes the rows as one run; 16 *
        // 3 = 48 bytes a row is already a multiple of four.
        img.data[3 * i] = uint8_t(4 * n);
        img.data[3 * i + 1] = 100;
        img.data[3 * i + 2] = 200;
      }
      char name[32];
      std::snprintf(name, sizeof name, "f%03d.bmp", n);
      ImgSave(Path(name), img, ffBMP);
      ImgFree(img);
    }
    ASSERT_TRUE(ErrNone()) << ErrGetText();
    SetOutputDefaults(gOutput, true, true);
  }
  void TearDown() override {
    // The progress window in these tests is a local of the test body, so the global pointer must
    // not outlive it. The host is a fixture member and stays valid until it is unset below.
    SetProgressUi(nullptr);
    OpticListDelete(gOpticList, 0, int32_t(gOpticList.size()));
    MMDone(gProject);
    SetUiHost(nullptr);
    CleanState::TearDown();
  }

  // The sequence cut to file frames first .. last (0-based), into out.hav.
  void Prepare(int32_t first, int32_t last, int32_t order) {
    QlistImportRec rq;
    ListImportRecInit(rq, 0, 0);
    rq.fileName = Path("f001.bmp");
    rq.asSequence = -1;
    rq.videoIn = first;
    // Both ends are included: 5 to 34 gives 34 - 5 + 1 = 30 frames.
    rq.videoLen = last - first + 1;
    ASSERT_TRUE(FileAddExec(rq, true, false));
    ListImportRecFinish(rq);
    gOutput.videoFile = Path("out.hav");
    // The mode comes from the file names, so the names are set first; the format and the optimal
    // settings follow, then the change is announced.
    OutputModeFromNames(gOutput);
    OutputVideoFormatFromName(gOutput);
    CalcOptimalOutput(gOutput);
    OutputFiles_OnChange(gOutput, false);
    // Set after the calls above, so the order asked for is the one that stands when the run
    // starts.
    gOutput.frameOrder = order;
    ASSERT_TRUE(ErrNone()) << ErrGetText();
  }

  void AddNegative(int32_t first, int32_t last) {
    QFunData fx;
    // Effect ids start at 1. FnInit refills the record on each turn, so without a match it ends up
    // holding the last effect, which the name check after the loop catches.
    for (int32_t id = 1; id <= FnGetCount(); ++id) {
      FnInit(id, fx);
      if (fx.name == "Negative") break;
    }
    ASSERT_EQ(fx.name, "Negative");
    ASSERT_TRUE(FnDialog(fx.id, fx.funParamsP));
    // The range is written after FnInit and the dialog call, so neither can replace it. Both ends
    // belong to the range.
    fx.firstFrame = first;
    fx.lastFrame = last;
    gOpticList.push_back(fx);
  }

  // Blue of every frame of out.hav.
  std::vector<int32_t> Blues() {
    std::vector<int32_t> out;
    QHAVFile f;
    HAVOpen(f, Path("out.hav"));
    // A file that can't be opened gives an empty list, which the size checks of the callers then
    // report.
    if (!ErrNone()) return out;
    Qimg img;
    for (int32_t i = 1; i <= f.header.frames; ++i) {
      HAVImgLoad(f, img, i, HAV_SEQUENTIAL);
      // One byte is enough, because a picture has the same blue in all its pixels. The image is
      // reused by each load and freed once after the loop.
      out.push_back(img.data[0]);
    }
    ImgFree(img);
    HAVClose(f);
    return out;
  }

  ScriptedUiHost host_;
};

// File frames 5..34 with Negative over timeline frames 5-9: exactly those
// five pictures inverted, also when the output runs backwards.
TEST_F(MainUnitRun, EffectRangesAreTimelineFramesBothWays) {
  for (int32_t order : {1, -1}) {
    SCOPED_TRACE(order);
    Prepare(5, 34, order);
    AddNegative(5, 9);
    ProcessingStart();
    EXPECT_EQ(ProcessingLastResult(), 0);
    const std::vector<int32_t> got = Blues();
    ASSERT_EQ(got.size(), 30u);
    for (int32_t k = 0; k < 30; ++k) {
      // Backwards, output frame 0 is timeline frame 29 and the inverted pictures appear at output
      // frames 20 to 24.
      const int32_t timeline = order == 1 ? k : 29 - k;
      const int32_t blue = 4 * (timeline + 6);  // file frame 5 is f006
      const bool inverted = timeline >= 5 && timeline <= 9;
      // Timeline frame 5 has blue 44 and is expected as 211, frame 9 has 60 and is expected as
      // 195. Plain values run from 24 to 140, so an inverted picture can't be mistaken for a plain
      // one.
      EXPECT_EQ(got[size_t(k)], inverted ? 255 - blue : blue) << "output frame " << k;
    }
    // Without this the second pass would carry two Negatives over the same frames, and they would
    // cancel out.
    OpticListDelete(gOpticList, 0, int32_t(gOpticList.size()));
    MMDone(gProject);
    MMInit(gProject);
    fs::remove(Path("out.hav"));
  }
}

TEST_F(MainUnitRun, TheQuestionsAnswersStopAbortAndContinue) {
  struct Row {
    int32_t answer;
    bool kept;
    bool complete;
  };
  // Answer 2 ends the run and keeps what was written, 1 ends it and leaves no file, 0 lets it
  // finish.
  for (const Row& row : {Row{2, true, false}, Row{1, false, false}, Row{0, true, true}}) {
    SCOPED_TRACE(row.answer);
    ScriptedProgress progress;
    progress.answers = {row.answer};
    SetProgressUi(&progress);
    Prepare(0, kFiles - 1, 1);
    ProcessingStart();
    EXPECT_EQ(progress.asked, 1);
    EXPECT_EQ(fs::exists(Path("out.hav")), row.kept);
    if (row.kept) {
      const size_t frames = Blues().size();
      if (row.complete) {
        EXPECT_EQ(frames, size_t(kFiles));
      } else {
        // How many frames are done by the first display isn't fixed, so only the bounds are
        // checked: at least one, fewer than forty.
        EXPECT_GE(frames, 1u);
        EXPECT_LT(frames, size_t(kFiles));
      }
    }
    EXPECT_EQ(ProgressState, kProgressNone);
    // Must happen before the end of the loop body, where the local progress object is destroyed.
    SetProgressUi(nullptr);
    MMDone(gProject);
    MMInit(gProject);
    fs::remove(Path("out.hav"));
  }
}

TEST_F(MainUnitRun, WithoutAProgressWindowTheRunCompletes) {
  SetProgressUi(nullptr);
  Prepare(0, kFiles - 1, 1);
  ProcessingStart();
  EXPECT_EQ(ProcessingLastResult(), 0);
  EXPECT_EQ(Blues().size(), size_t(kFiles));
}

// Ten indexed pictures of 20 colours each, 200 in all: an 8-bit output with
// one optimal palette collects them in a first pass and writes every file
// with the same palette and exactly the input's colours.
TEST_F(MainUnitRun, TwoPassPaletteRunWritesOnePaletteAndTheInputColours) {
  constexpr int32_t kPics = 10, kColours = 20;
  auto colour = [](int32_t pic, int32_t i, int32_t c) {
    // The first channel alone, 40 to 239, keeps all 200 colours apart, and 255 - k stays between
    // 55 and 255. As 200 is below 256, one palette can hold them without loss.
    const int32_t k = pic * kColours + i;  // 0 .. 199, every one different
    return uint8_t(c == 0 ? 40 + k : c == 1 ? 255 - k : (k * 7) % 256);
  };
  std::vector<std::vector<uint8_t>> want;
  for (int32_t n = 0; n < kPics; ++n) {
    Qimg img;
    ASSERT_EQ(_imgalloc_(img, kW, kH, 8, __LINE__, "Test.img"), 0);
    for (int32_t i = 0; i < kColours; ++i)
      for (int32_t c = 0; c < 3; ++c) img.palette[3 * i + c] = colour(n, i, c);
    std::vector<uint8_t> bgr;
    for (int32_t p = 0; p < kW * kH; ++p) {
      // 128 pixels step through 20 indexes, so each colour is used at least six times; n shifts
      // the pattern from picture to picture.
      img.data[p] = uint8_t((p + n) % kColours);
      for (int32_t c = 0; c < 3; ++c) bgr.push_back(img.palette[3 * img.data[p] + c]);
    }
    // Colours are kept rather than indexes, because the output may place the same colour at
    // another palette position.
    want.push_back(bgr);
    char name[32];
    std::snprintf(name, sizeof name, "p%03d.bmp", n + 1);
    ImgSave(Path(name), img, ffBMP);
    ImgFree(img);
  }
  ASSERT_TRUE(ErrNone()) << ErrGetText();
  QlistImportRec rq;
  ListImportRecInit(rq, 0, 0);
  rq.fileName = Path("p001.bmp");
  rq.asSequence = -1;
  ASSERT_TRUE(FileAddExec(rq, true, false));
  ListImportRecFinish(rq);
  gOutput.videoFile = Path("o001.bmp");
  OutputModeFromNames(gOutput);
  OutputVideoFormatFromName(gOutput);
  CalcOptimalOutput(gOutput);
  // Depth and palette choice follow CalcOptimalOutput, so its result doesn't replace them, and
  // precede the change call.
  gOutput.depth = 8;
  gOutput.singlePalette = -1;
  OutputFiles_OnChange(gOutput, false);
  ASSERT_TRUE(ErrNone()) << ErrGetText();
  ProcessingStart();
  ASSERT_EQ(ProcessingLastResult(), 0);
  std::vector<uint8_t> palette;
  for (int32_t n = 0; n < kPics; ++n) {
    SCOPED_TRACE(n);
    char name[32];
    std::snprintf(name, sizeof name, "o%03d.bmp", n + 1);
    Qimg img;
    ImgLoad(Path(name), img, ffBMP);
    ASSERT_TRUE(ErrNone()) << ErrGetText();
    ASSERT_EQ(img.bitsPP, 8);
    // The first file sets the reference: 256 entries of three bytes. Unused entries are compared
    // too.
    if (n == 0) palette.assign(img.palette, img.palette + 768);
    EXPECT_TRUE(std::equal(palette.begin(), palette.end(), img.palette));
    std::vector<uint8_t> got;
    for (int32_t p = 0; p < kW * kH; ++p)
      for (int32_t c = 0; c < 3; ++c) got.push_back(img.palette[3 * img.data[p] + c]);
    EXPECT_TRUE(got == want[size_t(n)]);
    ImgFree(img);
  }
  EXPECT_FALSE(fs::exists(Path("o011.bmp")));
}

// The output-mode rule: two different names are two files.
TEST_F(MainUnitRun, OutputModeFromNames) {
  struct Row {
    std::string video, audio;
    int32_t mode;
  };
  // The same name twice gives mode 0, while v.avi with a.wav gives 1.
  const Row rows[] = {{"x.avi", "x.avi", 0}, {"", "x.wav", 3}, {"x.avi", "", 2}, {"v.avi", "a.wav", 1}, {"", "", 0}};
  for (const Row& r : rows) {
    QoutputData out;
    out.videoFile = r.video;
    out.audioFile = r.audio;
    OutputModeFromNames(out);
    EXPECT_EQ(out.outputMode, r.mode) << r.video << " " << r.audio;
  }
}

}  // namespace
}  // namespace ts::testing
