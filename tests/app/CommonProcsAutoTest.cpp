// The automatic output values: final size, values taken from the inputs,
// preparation and the normalisation after a change of the output files.
#include <gtest/gtest.h>

#include <filesystem>
#include "app/CommonProcs.h"
#include "app/MainUnit.h"
#include "core/Basic.h"
#include "core/ErrText.h"
#include "formats/ConForm.h"
#include "formats/FF_MPG.h"
#include "tests/app/AppTestUtil.h"
#include "tests/common/ToolRun.h"

namespace ts {
namespace {

// Checks how an output record follows its inputs, working on a private record o instead of the
// global gOutput. Most tests describe files and blocks in gProject, call CalcOptimalOutput and
// compare the derived fields; the others set names and a mode and go through OnChange, which
// stands for the user editing the output files. The format is taken from the name first, by
// OutputVideoFormatFromName or its audio counterpart, because the later steps depend on it. Values
// persist in o within a test, so steps build on one another unless the defaults are set again.
class AutoOutputTest : public ts::testing::AppState {
 protected:
  void SetUp() override {
    AppState::SetUp();
    o = QoutputData{};
    SetOutputDefaults(o, true, true);
  }
  // The change handler raises into the caller's scope; tests have none.
  void OnChange() {
    // Swallowing the exception loses nothing a test needs: the error state stays set and is read
    // through ErrNone, ErrCode and ErrGetText.
    try {
      OutputFiles_OnChange(o, false);
    } catch (const EMon&) {
    }
  }
  QoutputData o;
};

// One row of FinalSize: the inputs in the order they are assigned below, then the expected size.
// wantLeft shows whether the crops were kept or reset.
struct SizeCase {
  const char* name;
  int32_t resizedW, resizedH, left, right, top, bottom, resizeBack, rotation, divisor;
  int32_t wantW, wantH, wantLeft;
};

// In the first case 200 + 200 exceeds 320, and the vertical crops go too, so the height stays 240.
// With divisor 16, 350 is 21.9 steps and becomes 22 * 16 = 352, while 100 is 6.25 steps and
// becomes 96. The size limit wins over the divisor: 16000 is no multiple of 7, yet it is the
// result for 20000, while the height of 100 still becomes 98.
TEST_F(AutoOutputTest, FinalSize) {
  const SizeCase cases[] = {
      {"crops wider than the picture are dropped", 320, 240, 200, 200, 5, 5, 0, 0, 1, 320, 240, 0},
      {"crop on each side", 320, 240, 10, 10, 10, 10, 0, 0, 1, 300, 220, 10},
      {"cropped picture resized back", 320, 240, 10, 10, 10, 10, -1, 0, 1, 320, 240, 10},
      {"rotation 90 exchanges the sides", 640, 480, 0, 0, 0, 0, 0, 1, 1, 480, 640, 0},
      {"rotation -90 too", 640, 480, 0, 0, 0, 0, 0, 3, 1, 480, 640, 0},
      {"rotation 180 keeps them", 640, 480, 0, 0, 0, 0, 0, 2, 1, 640, 480, 0},
      {"divisor 16 rounds to the nearest multiple", 350, 100, 0, 0, 0, 0, 0, 0, 16, 352, 96, 0},
      {"divisor gives at least itself", 5, 5, 0, 0, 0, 0, 0, 0, 16, 16, 16, 0},
      {"20000 px at divisor 1 is clamped", 20000, 100, 0, 0, 0, 0, 0, 0, 1, 16000, 100, 0},
      {"20000 px at divisor 7 too", 20000, 100, 0, 0, 0, 0, 0, 0, 7, 16000, 98, 0},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    o.resizedWidth = c.resizedW;
    o.resizedHeight = c.resizedH;
    o.cropLeft = c.left;
    o.cropRight = c.right;
    o.cropTop = c.top;
    o.cropBottom = c.bottom;
    o.resizeBack = c.resizeBack;
    o.rotation = c.rotation;
    o.divisor = c.divisor;
    OutputFinalSize(o);
    EXPECT_EQ(o.finalWidth, c.wantW);
    EXPECT_EQ(o.finalHeight, c.wantH);
    EXPECT_EQ(o.cropLeft, c.wantLeft);
    // The resized size is an input to the calculation and has to come out unchanged.
    EXPECT_EQ(o.resizedWidth, c.resizedW);
  }
}

TEST_F(AutoOutputTest, ValuesFollowTheInputs) {
  DefaultFPS = 12.5;
  const int32_t a = AddFile("/in/a.bmp", 320, 200, 8, 0, 1);
  const int32_t b = AddFile("/in/b.tga", 640, 480, 24, 0, 1);
  const int32_t c = AddFile("/in/c.tga", 100, 100, 32, 0, 1);
  // Three stills of 25 quants at 12.5 per second give the 75 frames and 6.0 seconds expected
  // below.
  for (int32_t f : {a, b, c}) AddBlock(gProject.video, f, 25, DefaultFPS);
  CalcOptimalOutput(o);
  ASSERT_TRUE(ErrNone()) << ErrGetText();
  EXPECT_EQ(o.srcWidth, 320);  // the first block's file
  EXPECT_EQ(o.finalHeight, 200);
  EXPECT_EQ(o.frameRate, 12.5);  // stills only: the default
  EXPECT_EQ(o.videoFrames, 75);
  EXPECT_DOUBLE_EQ(o.videoDuration, 6.0);
  // The largest depth among 8, 24 and 32 wins, although the size comes from the first block.
  EXPECT_EQ(o.depth, 32);
  EXPECT_EQ(o.interleave, 12);

  // With no depth known for any file, the value already in the record has to survive.
  for (auto& f : gProject.files) f->info.pic.bitsPP = 0;
  o.depth = 16;
  CalcOptimalOutput(o);
  EXPECT_EQ(o.depth, 16);  // nothing to follow

  // With the automatic size off, a size set by hand is left alone even though the inputs say 320.
  o.autoSize = 0;
  o.srcWidth = o.resizedWidth = 50;
  CalcOptimalOutput(o);
  EXPECT_EQ(o.srcWidth, 50);
}

TEST_F(AutoOutputTest, DataRateIsTheSmallestFileRate) {
  const int32_t f = AddFile("/in/m.avi", 320, 240, 24, 25, 250);
  QUniInfo& i = gProject.files[size_t(f)]->info;
  i.fileSize = 1048576;
  i.pic.duration = 10;
  i.snd.has = i.snd.usable = true;
  i.snd.duration = 10;
  const int32_t g = AddFile("/in/n.avi", 320, 240, 24, 25, 250);
  // This file is four times as large for the same duration and is not placed on the track, so its
  // rate must not be the one chosen.
  gProject.files[size_t(g)]->info.fileSize = 1048576 * 4.0;
  gProject.files[size_t(g)]->info.pic.duration = 10;
  AddBlock(gProject.video, f, 250, 25);
  o.videoFile = "/out/x.avi";
  OutputVideoFormatFromName(o);
  CalcOptimalOutput(o);
  // 1048576 bytes in 10 seconds are 102.4 units of 1024 bytes per second, stored as 102; the other
  // file would give about 409.
  EXPECT_EQ(o.videoSettings.avi.dataRate, 102);
  EXPECT_EQ(o.frameRate, 25.0);
}

TEST_F(AutoOutputTest, SilenceOnlyGivesTheSilenceFormat) {
  // Starts from values unlike the expected ones, so the test fails if the calculation leaves them
  // in place.
  WaveFormatPCM(o.soundFormat, 44100, 2, 16);
  // 16000 quants at 8000 per second make the 2.0 seconds checked below.
  AddBlock(gProject.audio, kMMSilence, 16000, 8000);
  CalcOptimalOutput(o);
  EXPECT_EQ(o.soundFormat.nSamplesPerSec, 8000u);
  EXPECT_EQ(o.soundFormat.nChannels, 1);
  EXPECT_EQ(o.soundFormat.wBitsPerSample, 8);
  EXPECT_DOUBLE_EQ(o.audioDuration, 2.0);
  o.autoChannels = 0;
  o.soundFormat.nChannels = 2;
  CalcOptimalOutput(o);
  EXPECT_EQ(o.soundFormat.nChannels, 2);  // a value without its flag stays
}

TEST_F(AutoOutputTest, VideoOnlySizeChangePreparesAgain) {
  o.outputMode = 2;
  o.videoFile = "/out/x.bmp";
  OutputVideoFormatFromName(o);
  OnChange();
  ASSERT_TRUE(o.videoOn);
  // With no input on the track yet, the preparation uses the default width of 297.
  EXPECT_EQ(o.videoSettings.prepWidth, 297);
  AddBlock(gProject.video, AddFile("/in/a.bmp", 640, 480, 24, 0, 1), 1, 30);
  // OnChange is not called again here: the calculation itself has to notice the new size and renew
  // the preparation, or the format would keep the old 297 pixels.
  CalcOptimalOutput(o);
  EXPECT_EQ(o.videoSettings.prepWidth, 640);
  EXPECT_EQ(o.videoSettings.prepHeight, 480);
  EXPECT_EQ(o.videoPrepared.width, 640);
}

TEST_F(AutoOutputTest, HighRateQuestionOncePerChange) {
  AddBlock(gProject.video, AddFile("/in/fast.avi", 320, 240, 24, 75, 750), 750, 75);
  o.outputMode = 2;
  o.videoFile = "/out/x.avi";
  OutputVideoFormatFromName(o);
  // Copies 75 from the input file, which is the situation the question describes.
  CalcOptimalOutput(o);
  ASSERT_EQ(o.frameRate, 75.0);
  answers = {'N'};
  OnChange();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0],
            "The output frame rate is set to 75.00, probably because it was automatically copied from the input "
            "files. That's unusually high value and may cause problems with some media players. \r\n\r\nWould you "
            "like to set it to more standard 30 fps and turn off \"Keep Duration\"?");
  EXPECT_EQ(o.frameRate, 75.0);
  // The answer queue is empty by now, so the fixture replies 'N' and the rate stays at 75.
  OnChange();
  EXPECT_EQ(questions.size(), 2u);  // asked again at the next change

  // Two separate ways to silence the question, tried one after the other: the option off, then the
  // option on but the program not interactive. The count must stay at 2 through both.
  WarningFPS = false;
  OnChange();
  gInteractive = 0;
  WarningFPS = true;
  OnChange();
  EXPECT_EQ(questions.size(), 2u);

  gInteractive = -1;
  // Accepting changes three values at once. Automatic rate has to go off with it, or the next
  // calculation could copy 75 from the input again.
  answers = {'Y'};
  OnChange();
  EXPECT_EQ(o.frameRate, 30.0);
  EXPECT_EQ(o.autoFrameRate, 0);
  EXPECT_EQ(o.keepDuration, 0);
  // At 30 there is nothing left to ask, so the count stays at the 3 reached by the accepted
  // question.
  OnChange();
  EXPECT_EQ(questions.size(), 3u);
}

TEST_F(AutoOutputTest, FileChangesDecideWhatIsWritten) {
  // mode is 0 for one file, 1 for two files, 2 for video only and 3 for audio only. Null expected
  // names mark the case whose result depends on the current folder.
  struct Case {
    const char* name;
    int32_t mode;
    const char *video, *audio;
    bool videoOn, audioOn;
    const char *wantVideo, *wantAudio;
  };
  const Case cases[] = {
      {"audio only drops the video name", 3, "/o/x.avi", "/o/s.wav", false, true, "", "/o/s.wav"},
      {"one file takes its sound into the video file", 0, "/o/x.avi", "/o/s.wav", true, true, "/o/x.avi", "/o/x.avi"},
      {"two files", 1, "/o/x.avi", "/o/s.wav", true, true, "/o/x.avi", "/o/s.wav"},
      {"video only drops the sound name", 2, "/o/x.avi", "/o/s.wav", true, false, "/o/x.avi", ""},
      {"a picture format keeps no sound", 0, "/o/x.bmp", "", true, false, "/o/x.bmp", ""},
      {"names become absolute", 1, "rel/x.avi", "./s.wav", true, true, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // OnChange rewrites the names and switches in o, so every case starts from the defaults again.
    SetOutputDefaults(o, true, true);
    o.outputMode = c.mode;
    o.videoFile = c.video;
    o.audioFile = c.audio;
    OutputVideoFormatFromName(o);
    OutputAudioFormatFromName(o);
    OnChange();
    EXPECT_TRUE(ErrNone()) << ErrGetText();
    EXPECT_EQ(o.videoOn != 0, c.videoOn);
    EXPECT_EQ(o.audioOn != 0, c.audioOn);
    if (c.wantVideo) {
      EXPECT_EQ(o.videoFile, c.wantVideo);
      EXPECT_EQ(o.audioFile, c.wantAudio);
    } else {
      // Relative names are resolved against the folder the test runs in, and the leading "./"
      // disappears.
      const std::string cwd = std::filesystem::current_path().string();
      EXPECT_EQ(o.videoFile, cwd + "/rel/x.avi");
      EXPECT_EQ(o.audioFile, cwd + "/s.wav");
    }
  }
}

TEST_F(AutoOutputTest, MpegRateSnapsAndLongNamesAreRefused) {
  o.outputMode = 2;
  o.frameRate = 26.0;
  o.videoFile = "/o/x.mpg";
  OutputVideoFormatFromName(o);
  OnChange();
  // 26 is not an MPEG frame rate. The expected value is asked from the format code, and the next
  // check makes sure that it really differs from 26.
  EXPECT_EQ(o.frameRate, MpgValidFrameRate(26.0));
  EXPECT_NE(o.frameRate, 26.0);
  EXPECT_EQ(o.finalWidth % 16, 0);  // taken from the prepared MPEG size

  // 305 characters in all, too long to be accepted. The name must be emptied as well as reported,
  // so that the record does not keep a file that cannot be created.
  o.videoFile = "/" + std::string(300, 'n') + ".avi";
  OnChange();
  EXPECT_EQ(ErrCategory(), kErrFile);
  EXPECT_EQ(ErrCode(), kFileCreate);
  EXPECT_TRUE(o.videoFile.empty());
  ErrClear();
}

// The error names the refused output name, not the input read just before.
TEST_F(AutoOutputTest, ARefusedNameIsTheOneTheErrorNames) {
  const std::string input = Path("input.bin");
  ts::testing::WriteAll(input, "x");
  const std::string tooLong = "/" + std::string(300, 'n');
  struct Case {
    int32_t mode;
    std::string video, audio, refused;
  } cases[] = {{2, tooLong + ".avi", "", tooLong + ".avi"}, {3, "", tooLong + ".wav", tooLong + ".wav"}};
  for (const Case& c : cases) {
    int32_t id = 0;
    // A successful read just before leaves another file name behind, which the error text could
    // pick up by mistake.
    ASSERT_EQ(FOpen(id, input, F_READONLY), 0);
    FClose(id);
    o.outputMode = c.mode;
    o.videoFile = c.video;
    o.audioFile = c.audio;
    OnChange();
    // The name has 301 characters before its extension, so cutting off 300 keeps a failure message
    // down to "n.avi" or "n.wav".
    EXPECT_EQ(ErrCode(), kFileCreate) << c.refused.substr(300);
    EXPECT_EQ(ErrGetText(), "Cannot create file: " + c.refused) << c.refused.substr(300);
    ErrClear();
  }
}

}  // namespace
}  // namespace ts
