// The multiplexer stand-in: program and VCD streams of ffmpeg-made elementary
// streams, read back by ffprobe; failures give 0 and leave no output.
#include "platform/strandel/Strandel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/common/ToolRun.h"

namespace st = ts::platform::strandel;
using ts::testing::ReadAll;
using ts::testing::RunTool;

namespace {

// ffprobe fills in nb_read_frames only with -count_frames, which makes it read the whole stream.
// The output format leaves bare values, one on each line.
std::string Probe(const std::string& file, const std::string& select, const std::string& entries) {
  return RunTool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", select, "-show_entries", entries, "-of",
                  "default=nw=1:nk=1", file})
      .out;
}

class StrandelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 75 frames at 25 a second last 3 seconds, as long as the sound below. With B-frames the coded
    // order differs from the display order, which the multiplexer has to cope with.
    ASSERT_EQ(RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25", "-frames:v",
                       "75", "-c:v", "mpeg1video", "-bf", "2", "-g", "15", video_})
                  .status,
              0);
    ASSERT_EQ(RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=sample_rate=44100:duration=3", "-ac",
                       "2", "-c:a", "mp2", "-b:a", "224k", sound_})
                  .status,
              0);
  }
  ts::testing::TempDir dir_;
  // Members are initialised in the order of declaration, so dir_ must stay above these two.
  std::string video_ = dir_.File("v.m1v"), sound_ = dir_.File("a.mp2");
};

TEST_F(StrandelTest, ProgramAndVcdStreams) {
  for (int32_t type : {0, 1}) {
    SCOPED_TRACE(type);
    const std::string out = dir_.File("o.mpg");
    ASSERT_EQ(st::mpg_mplex(out.c_str(), video_.c_str(), sound_.c_str(), 0, type), 1);
    EXPECT_EQ(Probe(out, "v:0", "stream=codec_name,nb_read_frames"), "mpeg1video\n75\n");
    // The expected sound frame count is taken from the input file instead of being fixed here.
    EXPECT_EQ(Probe(out, "a:0", "stream=codec_name,nb_read_frames"),
              "mp2\n" + Probe(sound_, "a:0", "stream=nb_read_frames"));
    if (type == 1) {
      const std::string data = ReadAll(out);
      // The VCD stream is checked in steps of 2324 bytes: each must begin with the pack start code
      // 00 00 01 BA. The length is passed because the text starts with a zero byte.
      for (size_t at = 0; at + 4 <= data.size(); at += 2324)
        ASSERT_EQ(data.substr(at, 4), std::string("\0\0\1\xBA", 4)) << at;
    }
  }
}

TEST_F(StrandelTest, Failures) {
  const std::string out = dir_.File("o.mpg");
  EXPECT_EQ(st::mpg_mplex(out.c_str(), video_.c_str(), sound_.c_str(), 0, 2), 0);  // no such type
  EXPECT_EQ(st::mpg_mplex(out.c_str(), video_.c_str(), sound_.c_str(), 1, 0), 0);  // reserved
  EXPECT_EQ(st::mpg_mplex(out.c_str(), sound_.c_str(), sound_.c_str(), 0, 0), 0);  // no video
  EXPECT_EQ(st::mpg_mplex(out.c_str(), dir_.File("x").c_str(), sound_.c_str(), 0, 0), 0);
  // One check covers the four refusals above, since all of them name the same output and the
  // folder is new for each test.
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_EQ(st::mpg_mplex(dir_.File("no/o.mpg").c_str(), video_.c_str(), sound_.c_str(), 0, 0), 0);
}

}  // namespace
