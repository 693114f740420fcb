// The special runs on clips made by ffmpeg and ImageMagick: colour counts
// against ImageMagick's, the frame average against -evaluate-sequence mean,
// serial and parallel matrices, the 8-bit matrix's colours.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/MainUnitSpecial.h"
#include "core/FF_HAV.h"
#include "core/Preferences.h"
#include "core/ui/VCLUtils.h"
#include "formats/DataCache.h"
#include "tests/app/AppTestUtil.h"
#include "tests/common/Pnm.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

namespace fs = std::filesystem;
// Runs the colour count, the temporal average and the matrix on tiny generated clips and compares
// the results with ImageMagick or with values worked out from the pixel formula. A test makes
// clips with Clip, imports them with Add, names the target with Output, and for a matrix scripts
// the dialog with Matrix before starting the run. Results come back through files found by name
// prefix and through messages recorded by the host. Project, output settings and dialog hook are
// global, so the order of these steps matters and TearDown undoes the hook.
constexpr int kW = 8, kH = 6;

class SpecialRun : public AppState {
 protected:
  void SetUp() override {
    AppState::SetUp();
    SetUiHost(&host_);
    SetBatchMode(false);
    PlayOutput = false;
  }
  void TearDown() override {
    // The hook is global and would otherwise answer the dialog in later tests too.
    SetMatrixDialogHook({});
    ImgCache_Clear();
    SetUiHost(nullptr);
    AppState::TearDown();
  }
  // frames numbered prefix001.bmp.. by ffmpeg: red grows with the frame, green and blue name the clip
  void Clip(const std::string& prefix, int frames, int green, const std::string& extra = "") {
    // N counts frames from 0 and the file numbers from 1, so file n has red 8 * (n - 1) at its
    // left edge. With 30 frames the highest red is 8 * 29 + 7 = 239, so nothing is clipped. The
    // extra text joins the filter chain after geq and therefore has to begin with a comma.
    RunOk("ffmpeg -v error -f lavfi -i nullsrc=s=" + std::to_string(kW) + "x" + std::to_string(kH) +
          ":r=25,format=rgb24,geq=r=" + Quote("8*N+X") + ":g=" + std::to_string(green) + ":b=" + Quote("Y*10") + extra +
          " -frames:v " + std::to_string(frames) + " -pix_fmt bgr24 " + Quote(Path(prefix + "%03d.bmp")));
  }
  void Add(const std::string& first) {
    QlistImportRec rq;
    // The current block counts serve as insert positions, so repeated calls line up the clips in
    // call order. The parallel matrix test relies on this for its cells.
    ListImportRecInit(rq, int32_t(gProject.video.blocks.size()), int32_t(gProject.audio.blocks.size()));
    rq.fileName = Path(first);
    rq.asSequence = -1;
    ASSERT_TRUE(FileAddExec(rq, true, false));
    ListImportRecFinish(rq);
    InputFiles_OnChange(false);
  }
  void Output(const std::string& name) {
    gOutput.videoFile = Path(name);
    OutputModeFromNames(gOutput);
    OutputVideoFormatFromName(gOutput);
    CalcOptimalOutput(gOutput);
    OutputFiles_OnChange(gOutput, false);
    ASSERT_TRUE(ErrNone()) << ErrGetText();
  }
  void Matrix(int32_t cols, int32_t rows, bool parallel, bool shortest) {
    // The values are captured by copy, because the hook runs later, inside ProcessingMatrix, when
    // the arguments are gone. Returning true accepts the dialog. Flags are stored as -1 and 0.
    SetMatrixDialogHook([=](QMatrixParams& p) {
      p.NumCols = cols;
      p.NumRows = rows;
      p.Parallel = parallel ? -1 : 0;
      p.QuitAfterShortest = shortest ? -1 : 0;
      return true;
    });
  }
  RgbPicture Read(const std::string& name) {
    RgbPicture p;
    // ImageMagick does the decoding, so the written file is judged by a reader other than the
    // program's own.
    EXPECT_TRUE(ParsePnm(RunOk("convert " + Quote(name) + " ppm:-"), p)) << name;
    return p;
  }
  std::vector<std::string> Written(const std::string& prefix) {
    std::vector<std::string> out;
    // Matches any file that begins with the prefix, so an output name must not share it with the
    // source clips: "avg" doesn't match a001.bmp, "a" would.
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().string());
    // Directory iteration has no defined order, while the tests pick pictures by position.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> Messages() const { return host_.MessageTexts(); }
  ScriptedUiHost host_;
};

TEST_F(SpecialRun, CountColorsFlatAndAgainstImageMagick) {
  RunOk("ffmpeg -v error -f lavfi -i color=c=0x3366cc:s=8x6:r=25 -frames:v 4 -pix_fmt bgr24 " +
        Quote(Path("flat%03d.bmp")));
  Add("flat001.bmp");
  ProcessingCountColors();
  EXPECT_EQ(LastColorCount(), 1u);
  ASSERT_EQ(Messages(), std::vector<std::string>{"Number of unique colors: 1"});

  // Empties the project, so the second count doesn't include the flat clip.
  MMDone(gProject);
  MMInit(gProject);
  // Red takes 8 * 12 = 96 values and blue 6, with green fixed, which makes 576 different colours.
  // That is more than a palette could hold and has many repeats between rows and frames.
  Clip("c", 12, 40);
  Add("c001.bmp");
  ProcessingCountColors();
  std::string all = "convert";
  for (int n = 1; n <= 12; ++n)
    all += " " + Quote(Path("c" + std::string(n < 10 ? "00" : "0") + std::to_string(n) + ".bmp"));
  // Stacking the twelve frames into one picture makes %k count a colour once even when several
  // frames contain it.
  const std::string im = RunOk(all + " -append -format %k info:");
  EXPECT_EQ(std::to_string(LastColorCount()), im);
  EXPECT_TRUE(Written("out").empty());
}

TEST_F(SpecialRun, AverageIsTheTruncatedMeanOfTheFrames) {
  // The noise changes from frame to frame, so the means have fractions; on a still clip truncating
  // and rounding would agree.
  Clip("a", 10, 77, ",noise=alls=60:allf=t");
  Add("a001.bmp");
  Output("avg.bmp");
  ProcessingTemporalAverage();
  // The streamed text is evaluated only when the check fails, so front() is never called on an
  // empty list.
  EXPECT_TRUE(Messages().empty()) << Messages().front();
  const std::vector<std::string> out = Written("avg");
  ASSERT_EQ(out.size(), 1u);
  std::string frames;
  for (int n = 1; n <= 10; ++n)
    frames += " " + Quote(Path("a" + std::string(n < 10 ? "00" : "0") + std::to_string(n) + ".bmp"));
  RgbPicture ref;
  ASSERT_TRUE(ParsePnm(RunOk("convert" + frames + " -evaluate-sequence mean -depth 8 ppm:-"), ref));
  const RgbPicture ours = Read(out[0]);
  ASSERT_EQ(ours.rgb.size(), ref.rgb.size());
  int differing = 0;
  for (size_t i = 0; i < ours.rgb.size(); ++i) {
    const int d = int(ours.rgb[i]) - int(ref.rgb[i]);
    // The reference rounds where the run truncates: a mean of 77.6 gives 77 against 78, a
    // difference of -1, and 77.3 gives 77 in both.
    EXPECT_TRUE(d == 0 || d == -1) << "sample " << i << ": " << d;
    differing += d != 0;
  }
  // At least one sample must agree exactly, so a result that is one too low everywhere doesn't
  // pass.
  EXPECT_LT(differing, int(ours.rgb.size()));
}

// 2 x 2 serial over 10 frames: three pictures, the third holds frames 9 and
// 10 in its top row and black below.
TEST_F(SpecialRun, SerialMatrixOfTenFrames) {
  Clip("s", 10, 90);
  Add("s001.bmp");
  Output("m.bmp");
  Matrix(2, 2, false, false);
  ProcessingMatrix();
  EXPECT_TRUE(Messages().empty()) << Messages().front();
  const std::vector<std::string> out = Written("m");
  ASSERT_EQ(out.size(), 3u);
  RgbPicture want;
  // The reference joins the last two frames side by side and extends the canvas to 16 x 12, which
  // fills the lower row with black.
  ASSERT_TRUE(ParsePnm(
      RunOk("convert " + Quote(Path("s009.bmp")) + " " + Quote(Path("s010.bmp")) +
            " +append -background black -extent " + std::to_string(2 * kW) + "x" + std::to_string(2 * kH) + " ppm:-"),
      want));
  const RgbPicture third = Read(out[2]);
  EXPECT_EQ(third.width, want.width);
  EXPECT_EQ(third.rgb, want.rgb);
  RgbPicture first;
  ASSERT_TRUE(ParsePnm(RunOk("convert ( " + Quote(Path("s001.bmp")) + " " + Quote(Path("s002.bmp")) + " +append ) ( " +
                             Quote(Path("s003.bmp")) + " " + Quote(Path("s004.bmp")) + " +append ) -append ppm:-"),
                       first));
  // Also fixes the order of the cells: left to right, then down.
  EXPECT_EQ(Read(out[0]).rgb, first.rgb);
  // the answer is kept for the next time
  QMatrixParams kept;
  PrefsPrepare(gIniFileOwn, "Matrix");
  PrefsFlushCache();
  // Reads into a fresh record, so the 2 x 2 can come only from what the run stored.
  MatrixReadParams(kept);
  EXPECT_EQ(kept.NumCols, 2);
  EXPECT_EQ(kept.NumRows, 2);
}

TEST_F(SpecialRun, ParallelMatrixNeedsAFileForEveryCell) {
  Clip("p", 10, 10);
  Add("p001.bmp");
  // The same sequence added twice counts as two source files, which leaves a 3 x 1 matrix one
  // short and a 2 x 2 matrix two short. The two runs thus cover the singular and the plural
  // wording.
  Add("p001.bmp");
  Output("m.hav");
  Matrix(3, 1, true, false);
  ProcessingMatrix();
  EXPECT_EQ(Messages(),
            std::vector<std::string>{"The number of squares in matrix is 3. You need to add one more source file to "
                                     "fill the matrix. This is only necessary in parallel mode."});
  EXPECT_TRUE(Written("m.").empty());
  // Recorded calls pile up; without clearing them the second comparison would also see the first
  // message.
  host_.calls.clear();
  Matrix(2, 2, true, false);
  ProcessingMatrix();
  EXPECT_EQ(Messages(),
            std::vector<std::string>{"The number of squares in matrix is 4. You need to add 2 more source files to "
                                     "fill the matrix. This is only necessary in parallel mode."});
}

// Blocks of 10, 20 and 30 frames side by side: 30 pictures, the shorter
// ones held on their last frame, or 10 when the shortest ends the run.
TEST_F(SpecialRun, ParallelMatrixRunsToTheLongestOrShortest) {
  // The green values 50, 100 and 150 identify the clips, so a swapped cell shows up as well as a
  // wrong frame.
  Clip("x", 10, 50);
  Clip("y", 20, 100);
  Clip("z", 30, 150);
  Add("x001.bmp");
  Add("y001.bmp");
  Add("z001.bmp");
  for (bool shortest : {false, true}) {
    SCOPED_TRACE(shortest);
    Output(shortest ? "short.hav" : "long.hav");
    Matrix(3, 1, true, shortest);
    ProcessingMatrix();
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    QHAVFile f;
    HAVOpen(f, Path(shortest ? "short.hav" : "long.hav"));
    ASSERT_TRUE(ErrNone()) << ErrGetText();
    ASSERT_EQ(f.header.frames, shortest ? 10 : 30);
    ASSERT_EQ(f.header.width, 3 * kW);
    Qimg img;
    for (int32_t k = 1; k <= f.header.frames; ++k) {
      HAVImgLoad(f, img, k, HAV_SEQUENTIAL);
      ASSERT_TRUE(ErrNone()) << ErrGetText();
      // red of pixel (0, 0) of each cell tells its frame, green its clip
      for (int cell = 0; cell < 3; ++cell) {
        // Pixel (0, 0) of a cell lies cell * 8 pixels into the row. Neither red nor green depends
        // on Y, so it doesn't matter which row the data starts with.
        const uint8_t* p = img.data + size_t(cell * kW) * img.bytesPP;
        const int frames = 10 * (cell + 1);
        EXPECT_EQ(p[1], 50 * (cell + 1)) << "picture " << k << " cell " << cell;
        // The minimum expresses the held last frame. In picture 25 the cells show frames 10, 20
        // and 25, with reds 72, 152 and 192. When the shortest ends the run, k stays within 10 and
        // nothing is held.
        EXPECT_EQ(p[2], 8 * (std::min(k, frames) - 1)) << "picture " << k << " cell " << cell;
      }
    }
    ImgFree(img);
    HAVClose(f);
  }
}

// Every cell of an 8-bit matrix keeps its own colours, also without a
// single palette.
TEST_F(SpecialRun, EightBitMatrixKeepsEachCellsColours) {
  // Frame 0 is (255, 40, 0) and frame 1 is (0, 40, 255), so the two cells need different palette
  // entries.
  RunOk("ffmpeg -v error -f lavfi -i nullsrc=s=8x6:r=25,format=rgb24,geq=r=" + Quote("255*(1-N)") +
        ":g=" + Quote("40") + ":b=" + Quote("255*N") + " -frames:v 2 -pix_fmt bgr24 " + Quote(Path("e%03d.bmp")));
  Add("e001.bmp");
  // Automatic depth is switched off before Output, which recalculates the settings; the assertion
  // after it confirms that 8 bits survived.
  gOutput.autoDepth = 0;
  gOutput.depth = 8;
  gOutput.singlePalette = 0;
  Output("m8.bmp");
  ASSERT_EQ(gOutput.depth, 8);
  Matrix(2, 1, false, false);
  ProcessingMatrix();
  EXPECT_TRUE(Messages().empty()) << Messages().front();
  const std::vector<std::string> out = Written("m8");
  ASSERT_EQ(out.size(), 1u);
  const std::vector<uint8_t> bytes = ReadBytes(out[0]);
  ASSERT_GT(bytes.size(), 30u);
  // The depth has to come from the raw header, since the decoded picture is RGB whatever was
  // stored. Offset 28 is the bit count field of a BMP: 14 bytes of file header plus 14 into the
  // info header.
  EXPECT_EQ(bytes[28], 8) << "bits per pixel";
  const RgbPicture m = Read(out[0]);
  ASSERT_EQ(m.width, 2 * kW);
  // The first and last column of each cell; columns 7 and 8 meet at the seam, where a shift by one
  // pixel would show.
  for (int x : {0, kW - 1, kW, 2 * kW - 1}) {
    const uint8_t* p = &m.rgb[size_t(3 * x)];
    const bool left = x < kW;
    EXPECT_EQ(p[0], left ? 255 : 0) << x;
    EXPECT_EQ(p[1], 40) << x;
    EXPECT_EQ(p[2], left ? 0 : 255) << x;
  }
}

TEST_F(SpecialRun, MatrixCountsFromTheOptionFileAreClamped) {
  struct Row {
    const char *cols, *rows;
    int32_t wantCols, wantRows;
  };
  // Counts below 1 are raised to 1 and 40 is cut to 32, each side on its own: 5 stays 5 next to a
  // -3 that becomes 1.
  for (const Row& r : {Row{"0", "40", 1, 32}, Row{"", "", 2, 2}, Row{"5", "-3", 5, 1}}) {
    PrefsPrepare(gIniFile, "Matrix");
    PrefsWriteStr("NumCols", r.cols);
    PrefsWriteStr("NumRows", r.rows);
    PrefsFlushCache();
    QMatrixParams p;
    MatrixReadParams(p);
    EXPECT_EQ(p.NumCols, r.wantCols) << r.cols;
    EXPECT_EQ(p.NumRows, r.wantRows) << r.rows;
  }
}

}  // namespace
}  // namespace ts::testing
