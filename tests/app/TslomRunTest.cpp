// Whole-program runs of tslom without a display: command-line conversions,
// their exit statuses and the errors on standard error. Fixtures are made
// at test time by ImageMagick and ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ErrMon.h"
#include "core/FF_HAV.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 48;

std::string Num(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%03d", n);
  return b;
}

class TslomRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", dir_.File("state").c_str(), 1);
    fs::create_directories(dir_.File("seq"));
    // 48 flat grey pictures, grey 5n: the frame order shows in the pixels
    for (int n = 1; n <= kFrames; ++n) {
      const std::string grey = std::to_string(5 * n);
      ToolResult r = RunTool({"convert", "-size", "160x120", "xc:rgb(" + grey + "," + grey + "," + grey + ")", "-type",
                              "TrueColor", "BMP3:" + Seq(n)},
                             nullptr, ToolStderr::kDiscard);
      ASSERT_EQ(r.status, 0);
    }
  }

  std::string Seq(int n) const { return dir_.File("seq/f" + Num(n) + ".bmp"); }

  // tslom with the switches, run in the temp folder; standard error in out.
  ToolResult Tslom(std::vector<std::string> switches) const {
    switches.insert(switches.begin(), TS_TSLOM);
    return RunTool(switches, nullptr, ToolStderr::kMerge, dir_.File(""));
  }

  // The grey value of every picture of a BMP sequence, by ffmpeg.
  std::vector<int> Greys(const std::string& pattern) const {
    ToolResult r = RunTool({"ffmpeg", "-v", "error", "-f", "image2", "-start_number", "1", "-i", dir_.File(pattern),
                            "-f", "rawvideo", "-pix_fmt", "gray", "-"},
                           nullptr, ToolStderr::kDiscard);
    std::vector<int> out;
    const size_t frame = 160 * 120;
    for (size_t at = 0; at + frame <= r.out.size(); at += frame) out.push_back(uint8_t(r.out[at]));
    return out;
  }

  // tone.wav: 2.0 s of 44.1 kHz stereo 16-bit, by sox.
  void MakeTone() const {
    ToolResult r = RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", dir_.File("tone.wav"), "synth", "2.0",
                            "sine", "440", "sine", "660"},
                           nullptr, ToolStderr::kDiscard);
    ASSERT_EQ(r.status, 0);
  }

  void MakeClip() const {
    ToolResult r =
        RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2", "-f",
                 "lavfi", "-i", "sine=frequency=440:duration=2:sample_rate=44100", "-c:v", "mpeg1video", "-c:a", "mp2",
                 "-f", "mpeg", dir_.File("clip.mpg")},
                nullptr, ToolStderr::kDiscard);
    ASSERT_EQ(r.status, 0);
  }

  // One line per stream (of the streams chosen, "v" or "a"; "" all) in
  // ffprobe's compact form with the given entries.
  std::string Probe(const std::string& name, const std::string& streams, const std::string& entries) const {
    std::vector<std::string> args = {"ffprobe", "-v", "error", "-count_frames"};
    if (!streams.empty()) args.insert(args.end(), {"-select_streams", streams});
    args.insert(args.end(), {"-show_entries", "stream=" + entries, "-of", "compact=p=0", dir_.File(name)});
    ToolResult r = RunTool(args, nullptr, ToolStderr::kDiscard);
    return r.out;
  }

  // The sound of a file as ffmpeg decodes it: 16-bit samples, channels kept.
  std::string Pcm(const std::string& name) const {
    ToolResult r = RunTool({"ffmpeg", "-v", "error", "-i", dir_.File(name), "-vn", "-f", "s16le", "-"}, nullptr,
                           ToolStderr::kDiscard);
    EXPECT_EQ(r.status, 0) << name;
    return r.out;
  }

  // The grey value of every frame of a movie, by ffmpeg.
  std::vector<int> MovieGreys(const std::string& name) const {
    ToolResult r =
        RunTool({"ffmpeg", "-v", "error", "-i", dir_.File(name), "-an", "-f", "rawvideo", "-pix_fmt", "gray", "-"},
                nullptr, ToolStderr::kDiscard);
    std::vector<int> out;
    const size_t frame = 160 * 120;
    for (size_t at = 0; at + frame <= r.out.size(); at += frame) out.push_back(uint8_t(r.out[at]));
    return out;
  }

  static std::vector<int> Expected(int n) {
    std::vector<int> v;
    for (int i = 1; i <= n; ++i) v.push_back(5 * i);
    return v;
  }

  TempDir dir_;
};

TEST_F(TslomRun, SequenceToHavAndBackIsPixelExactInOrder) {
  ToolResult a = Tslom({"/OpenSeq=seq/f001.bmp", "/SaveVideo=o.hav", "/Start", "/Exit"});
  EXPECT_EQ(a.status, 0) << a.out;
  fs::create_directories(dir_.File("back"));
  ToolResult b = Tslom({"/OpenFile=o.hav", "/SaveVideo=back/b001.bmp", "/Start", "/Exit"});
  EXPECT_EQ(b.status, 0) << b.out;
  EXPECT_EQ(Greys("back/b%03d.bmp"), Expected(kFrames));
  for (int n : {1, 20, 48}) {
    ToolResult c = RunTool({"compare", "-metric", "AE", Seq(n), dir_.File("back/b" + Num(n) + ".bmp"), "null:"},
                           nullptr, ToolStderr::kMerge);
    EXPECT_EQ(c.status, 0) << n << ": " << c.out;
  }
}

// The position of /Start and /Exit, and of the output among the inputs, does not matter.
TEST_F(TslomRun, SwitchOrderGivesTheSameRun) {
  const std::vector<std::vector<std::string>> orders = {
      {"/OpenSeq=seq/f001.bmp", "/SaveVideo=o.hav", "/Exit", "/Start"},
      {"/SaveVideo=o.hav", "/OpenSeq=seq/f001.bmp", "/Start", "/Exit"},
  };
  for (const auto& order : orders) {
    fs::remove_all(dir_.File("back"));
    fs::create_directories(dir_.File("back"));
    ToolResult a = Tslom(order);
    EXPECT_EQ(a.status, 0) << a.out;
    ToolResult b = Tslom({"/OpenFile=o.hav", "/SaveVideo=back/b001.bmp", "/Start", "/Exit"});
    EXPECT_EQ(b.status, 0) << b.out;
    EXPECT_EQ(Greys("back/b%03d.bmp"), Expected(kFrames)) << order[0];
  }
}

TEST_F(TslomRun, OnePictureToOneTga) {
  ToolResult a = Tslom({"/OpenFile=seq/f001.bmp", "/SaveVideo=one.tga", "/Start", "/Exit"});
  EXPECT_EQ(a.status, 0) << a.out;
  ToolResult id = RunTool({"identify", "-format", "%w %h|", dir_.File("one.tga")});
  EXPECT_EQ(id.out, "160 120|");
  EXPECT_FALSE(fs::exists(dir_.File("one001.tga")));
}

TEST_F(TslomRun, UnreadablePictureStopsKeepingWhatWasWritten) {
  fs::resize_file(Seq(20), 100);
  ToolResult a = Tslom({"/OpenSeq=seq/f001.bmp", "/SaveVideo=o.hav", "/Start", "/Exit"});
  EXPECT_EQ(a.status, 2);
  EXPECT_NE(a.out.find("(file: " + Seq(20) + ")"), std::string::npos) << a.out;
  QHAVFile f;
  HAVOpen(f, dir_.File("o.hav"));
  ASSERT_TRUE(ErrNone()) << ErrGetText();
  EXPECT_EQ(f.header.frames, 19);
  HAVClose(f);
}

// Errors a batch run meets end it with status 2 and their text on standard error.
TEST_F(TslomRun, RefusalsAndUnopenableInputsAreErrors) {
  fs::create_symlink(Seq(1), dir_.File("link.bmp"));
  const auto before = fs::file_size(Seq(1));
  struct Row {
    std::vector<std::string> switches;
    std::string text;
    std::string absent;
  };
  const std::vector<Row> rows = {
      {{"/OpenFile=missing.avi", "/SaveVideo=x.avi", "/Start", "/Exit"},
       "File \"missing.avi\" cannot be opened.",
       "x.avi"},
      {{"/OpenFile=seq/f0*.xyz", "/SaveVideo=x.hav", "/Start", "/Exit"}, "cannot be opened.", "x.hav"},
      {{"/Bogus=1", "/OpenFile=seq/f001.bmp", "/SaveVideo=x.hav", "/Start", "/Exit"},
       "File \"/Bogus=1\" cannot be opened.",
       ""},
      {{"/OpenFile=seq/f001.bmp", "/SaveVideo=link.bmp", "/Start", "/Exit"},
       "Please select another output file, this one is used as the input file.",
       ""},
      {{"/OpenSeq=seq/f001.bmp", "/SaveVideo=seq/f030.bmp", "/Start", "/Exit"},
       "Please select another output file, this one is used as the input file.",
       ""},
      {{"/OpenFile=seq/f001.bmp", "/Start", "/Exit"}, "Please enter the output file name", ""},
  };
  for (const Row& row : rows) {
    ToolResult a = Tslom(row.switches);
    EXPECT_EQ(a.status, 2) << row.switches[0] << ": " << a.out;
    EXPECT_NE(a.out.find(row.text), std::string::npos) << row.switches[0] << ": " << a.out;
    if (!row.absent.empty()) {
      EXPECT_FALSE(fs::exists(dir_.File(row.absent))) << row.absent;
    }
  }
  EXPECT_EQ(fs::file_size(Seq(1)), before);
  EXPECT_EQ(Greys("seq/f%03d.bmp"), Expected(kFrames));
}

TEST_F(TslomRun, NothingToWriteIsStatusOne) {
  // /Exit without /Start: the program ends having written nothing
  ToolResult a = Tslom({"/OpenSeq=seq/f001.bmp", "/SaveVideo=o.hav", "/Exit"});
  EXPECT_EQ(a.status, 1) << a.out;
  EXPECT_FALSE(fs::exists(dir_.File("o.hav")));
}

TEST_F(TslomRun, LogRecordsTheJob) {
  ToolResult a = Tslom({"/Log", "/OpenSeq=seq/f001.bmp", "/SaveVideo=o.hav", "/Start", "/Exit"});
  EXPECT_EQ(a.status, 0) << a.out;
  const std::string log = ReadAll(dir_.File("state/tessaloom/tslog1.txt"));
  EXPECT_NE(log.find("#Width x Height:  160 x 120 pixels\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Output Settings"), std::string::npos) << log;
  EXPECT_NE(log.find("Elapsed: "), std::string::npos) << log;
  EXPECT_NE(log.find("Program Closed."), std::string::npos) << log;
}

// The movie's sound goes with it into one file, and stays out in mode 2.
TEST_F(TslomRun, MovieSoundFollowsTheOutputMode) {
  MakeClip();
  ToolResult both = Tslom({"/OpenFile=clip.mpg", "/SaveVideo=both.hav", "/SaveAudio=both.hav", "/Start", "/Exit"});
  EXPECT_EQ(both.status, 0) << both.out;
  ToolResult video = Tslom({"/OpenFile=clip.mpg", "/SaveVideo=video.hav", "/Start", "/Exit"});
  EXPECT_EQ(video.status, 0) << video.out;
  for (const auto& [name, withSound] : {std::pair{"both.hav", true}, std::pair{"video.hav", false}}) {
    QHAVFile f;
    HAVOpen(f, dir_.File(name));
    ASSERT_TRUE(ErrNone()) << ErrGetText();
    EXPECT_EQ(f.header.frames, 50) << name;
    EXPECT_EQ(f.header.sndFrames > 0, withSound) << name;
    HAVClose(f);
  }
}

// One AVI takes the pictures and the WAV's sound; without a sound output name
// the AVI has no sound stream.
TEST_F(TslomRun, SequenceAndWavToOneAvi) {
  MakeTone();
  ToolResult a =
      Tslom({"/OpenSeq=seq/f001.bmp", "/OpenFile=tone.wav", "/SaveVideo=o.avi", "/SaveAudio=o.avi", "/Start", "/Exit"});
  EXPECT_EQ(a.status, 0) << a.out;
  EXPECT_EQ(Probe("o.avi", "v", "width,height,r_frame_rate,nb_read_frames,duration"),
            "width=160|height=120|r_frame_rate=30/1|duration=1.600000|nb_read_frames=48\n");
  EXPECT_EQ(Probe("o.avi", "a", "codec_name,sample_rate,channels"),
            "codec_name=pcm_s16le|sample_rate=44100|channels=2\n");
  EXPECT_EQ(MovieGreys("o.avi"), Expected(kFrames));
  const std::string tone = Pcm("tone.wav");
  ASSERT_EQ(tone.size(), size_t(88200) * 4);
  EXPECT_TRUE(Pcm("o.avi") == tone);

  ToolResult v = Tslom({"/OpenSeq=seq/f001.bmp", "/OpenFile=tone.wav", "/SaveVideo=v.avi", "/Start", "/Exit"});
  EXPECT_EQ(v.status, 0) << v.out;
  EXPECT_EQ(Probe("v.avi", "", "codec_type"), "codec_type=video\n");
  EXPECT_EQ(MovieGreys("v.avi"), Expected(kFrames));
}

// Two output names write two files: the AVI without sound, the WAV with it.
TEST_F(TslomRun, TwoOutputNamesSplitPicturesAndSound) {
  MakeTone();
  ToolResult a =
      Tslom({"/OpenSeq=seq/f001.bmp", "/OpenFile=tone.wav", "/SaveVideo=v.avi", "/SaveAudio=a.wav", "/Start", "/Exit"});
  EXPECT_EQ(a.status, 0) << a.out;
  EXPECT_EQ(Probe("v.avi", "", "codec_type"), "codec_type=video\n");
  EXPECT_EQ(MovieGreys("v.avi"), Expected(kFrames));
  ASSERT_TRUE(fs::exists(dir_.File("a.wav")));
  const std::string tone = Pcm("tone.wav");
  EXPECT_TRUE(Pcm("a.wav") == tone);
}

// The sound of an MPEG movie alone to a WAV: as many samples as ffmpeg
// decodes, and no picture file beside it.
TEST_F(TslomRun, MovieSoundToWav) {
  MakeClip();
  ToolResult a = Tslom({"/OpenFile=clip.mpg", "/SaveAudio=s.wav", "/Start", "/Exit"});
  EXPECT_EQ(a.status, 0) << a.out;
  ToolResult soxi = RunTool({"soxi", "-s", dir_.File("s.wav")}, nullptr, ToolStderr::kDiscard);
  ASSERT_EQ(soxi.status, 0);
  const std::string channels = Probe("clip.mpg", "a", "channels");
  ASSERT_EQ(channels, "channels=1\n");
  const size_t decoded = Pcm("clip.mpg").size() / 2;
  EXPECT_GT(decoded, 0u);
  EXPECT_EQ(soxi.out, std::to_string(decoded) + "\n");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.File(""))) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"clip.mpg", "config", "s.wav", "seq"}));
}

}  // namespace
}  // namespace ts::testing
