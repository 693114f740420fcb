// The layer II encoder stand-in: the legal rate chosen for each mode, streams
// ffprobe reads as written, refusals with a message.
#include "platform/chimbrel/Chimbrel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/common/ToolRun.h"

namespace ch = ts::platform::chimbrel;
using ts::testing::RunTool;

namespace {

// Messages reported by the encoder land here. The callback handed to PLVXErrorFuncSet is a plain
// function and can't capture a local, so the list is shared by the tests, and each clears it
// before looking at it.
std::vector<std::string> gMessages;
void Message(const char* text) { gMessages.emplace_back(text); }

// Prints bare values, one per line without section names or keys, so a caller can compare the
// whole output with one string.
std::string Probe(const std::string& file, const std::string& entries) {
  return RunTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", entries, "-of",
                  "default=nw=1:nk=1", file})
      .out;
}

// The nearest legal rate wins and a tie goes up: 40 lies midway between 32 and 48 and gives 48,
// while 70 is nearer to 64 than to 80. Out of range, the rate is clamped: mode 3 ends at 32 and
// 192, mode 0 at 64 and 384.
TEST(Chimbrel, LegalRates) {
  const struct {
    int32_t mode, asked, used;
  } rows[] = {{3, 224, 192}, {3, 8, 32},    {3, 40, 48},   {3, 52, 56},    {3, 144, 160}, {0, 32, 64},
              {0, 224, 224}, {0, 240, 256}, {0, 288, 320}, {0, 1000, 384}, {0, 70, 64},   {0, 72, 80}};
  for (const auto& r : rows) EXPECT_EQ(ch::MPALegalBitRate(r.mode, r.asked), r.used) << r.mode << " " << r.asked;
}

TEST(Chimbrel, StreamsAsAskedFor) {
  ts::testing::TempDir dir;
  ch::PLVXErrorFuncSet(&Message);
  const struct {
    int32_t rate, mode, kbits;
    const char* channels;
    const char* bitRate;
  } rows[] = {{48000, 0, 192, "2", "192000"}, {32000, 3, 224, "1", "192000"}, {44100, 0, 384, "2", "384000"}};
  for (const auto& r : rows) {
    gMessages.clear();
    const std::string file = dir.File("a.mp2");
    ch::MPAEncParams p;
    p.sampleRate = r.rate;
    p.mode = r.mode;
    p.bitRate = r.kbits;
    ch::MPAEncoder* e = nullptr;
    ASSERT_TRUE(ch::MPACreate(&e, file.c_str(), &p));
    const int channels = r.mode == 3 ? 1 : 2;
    std::vector<int16_t> pcm(size_t(r.rate) * size_t(channels));
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(10000 * std::sin(double(i) * 0.03));
    // in uneven pieces: the encoder keeps what does not fill a frame
    ASSERT_TRUE(ch::MPASave(e, pcm.data(), 1000));
    // The count is per channel but the pointer moves in single values, hence the factor on the
    // offset only.
    ASSERT_TRUE(ch::MPASave(e, pcm.data() + 1000 * channels, r.rate - 1000));
    ASSERT_TRUE(ch::MPAClose(e));
    EXPECT_TRUE(gMessages.empty());
    EXPECT_EQ(Probe(file, "stream=codec_name,sample_rate,channels,bit_rate"),
              "mp2\n" + std::to_string(r.rate) + "\n" + r.channels + "\n" + r.bitRate + "\n");
    // one second in frames of 1152, the last one padded
    const std::string decoded = RunTool({"ffmpeg", "-v", "error", "-i", file, "-f", "s16le", "-"}).out;
    // Two bytes per value and channel: at 48000 this is 49151 / 1152 = 42 frames, or 48384
    // samples.
    EXPECT_EQ(decoded.size() / size_t(2 * channels), size_t((r.rate + 1151) / 1152 * 1152));
  }
}

TEST(Chimbrel, Refusals) {
  ts::testing::TempDir dir;
  ch::PLVXErrorFuncSet(&Message);
  gMessages.clear();
  ch::MPAEncParams p;
  p.sampleRate = 22050;
  p.bitRate = 128;
  ch::MPAEncoder* e = nullptr;
  EXPECT_EQ(ch::MPACreate(&e, dir.File("a.mp2").c_str(), &p), 0);
  p.sampleRate = 44100;
  p.mode = 1;  // joint stereo is not offered
  EXPECT_EQ(ch::MPACreate(&e, dir.File("a.mp2").c_str(), &p), 0);
  p.mode = 0;
  EXPECT_EQ(ch::MPACreate(&e, dir.File("none/a.mp2").c_str(), &p), 0);
  EXPECT_EQ(e, nullptr);
  // One message for each failed MPACreate; the null calls below come after this count.
  EXPECT_EQ(gMessages.size(), 3u);
  EXPECT_EQ(ch::MPASave(nullptr, nullptr, 10), 0);
  EXPECT_EQ(ch::MPAClose(nullptr), 0);
}

}  // namespace
