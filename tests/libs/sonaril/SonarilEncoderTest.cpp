// The encoder session, checked with vorbis-tools (ogginfo, oggdec).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <set>

#include "libs/sonaril/include/sonaril.h"
#include "tests/common/FileLimit.h"
#include "tests/common/ToolRun.h"
#include "tests/libs/sonaril/PcmSignal.h"

namespace ts::testing {
namespace {

struct EncodeCase {
  const char* name;
  int rate, channels;
  double quality;
  int frames, block;  // total frames, frames per ov_write call
};

class SonarilEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(SonarilEncode, FilePassesOggInfoAndDecodesToTheSamplesWritten) {
  const EncodeCase& c = GetParam();
  TempDir dir;
  const std::string file = dir.File("out.ogg");
  const std::string pcm = Sines(c.frames, c.channels, c.rate);
  OggVorbis_Encoder* enc = nullptr;
  ASSERT_EQ(ov_create(&enc, file.c_str(), c.rate, c.channels, c.quality), 1);
  ASSERT_NE(enc, nullptr);
  const size_t frameBytes = size_t(c.channels) * 2;
  for (size_t at = 0; at < pcm.size(); at += size_t(c.block) * frameBytes) {
    const size_t n = std::min(pcm.size() - at, size_t(c.block) * frameBytes);
    ASSERT_EQ(ov_write(enc, pcm.data() + at, int32_t(n)), 1);
  }
  ASSERT_EQ(ov_close(enc), 1);

  const ToolResult info = RunTool({"ogginfo", file});
  ASSERT_NE(info.status, 127) << "ogginfo is needed";
  EXPECT_EQ(info.status, 0) << info.out;
  EXPECT_NE(info.out.find("ENCODER=Tessaloom"), std::string::npos) << info.out;
  EXPECT_EQ(info.out.find("WARNING"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find(std::string("Rate: ").append(std::to_string(c.rate))), std::string::npos) << info.out;
  EXPECT_NE(info.out.find(std::string("Channels: ").append(std::to_string(c.channels))), std::string::npos);

  const ToolResult dec = RunTool({"oggdec", "-Q", "-R", "-o", "-", file});
  ASSERT_EQ(dec.status, 0) << "oggdec is needed";
  ASSERT_EQ(dec.out.size(), pcm.size()) << "decoded sample count differs from what was written";
  for (int ch = 0; ch < c.channels; ++ch)
    EXPECT_GT(Correlation(pcm, dec.out, c.channels, ch), 0.95) << "channel " << ch;
}

INSTANTIATE_TEST_SUITE_P(Sonaril, SonarilEncode,
                         ::testing::Values(EncodeCase{"StereoOneBigBlock", 44100, 2, 0.4, 100000, 100000},
                                           EncodeCase{"MonoSmallBlocks", 22050, 1, 0.0, 30001, 4096},
                                           EncodeCase{"StereoOddBlocksBest", 48000, 2, 1.0, 20000, 1234},
                                           EncodeCase{"MonoLowest", 8000, 1, -0.1, 9000, 9000}),
                         [](const auto& info) { return std::string(info.param.name); });

// The serial number of the first page, bytes 14..17 of the file.
uint32_t Serial(const std::string& file) {
  const std::string d = ReadAll(file);
  if (d.size() < 18) return 0;
  return uint32_t(uint8_t(d[14])) | uint32_t(uint8_t(d[15])) << 8 | uint32_t(uint8_t(d[16])) << 16 |
         uint32_t(uint8_t(d[17])) << 24;
}

TEST(SonarilEncoder, FilesMadeTogetherGetDifferentSerials) {
  TempDir dir;
  std::set<uint32_t> serials;
  for (int i = 0; i < 4; ++i) {
    const std::string file = dir.File(std::string("s").append(std::to_string(i)).append(".ogg"));
    OggVorbis_Encoder* enc = nullptr;
    ASSERT_EQ(ov_create(&enc, file.c_str(), 8000, 1, 0.1), 1);
    ASSERT_EQ(ov_close(enc), 1);
    ASSERT_EQ(ReadAll(file).substr(0, 4), "OggS");
    serials.insert(Serial(file));
  }
  EXPECT_EQ(serials.size(), 4u);
}

TEST(SonarilEncoder, EndOfStreamFirstThenDataWritesNothing) {
  TempDir dir;
  const std::string file = dir.File("empty.ogg");
  OggVorbis_Encoder* enc = nullptr;
  ASSERT_EQ(ov_create(&enc, file.c_str(), 44100, 2, 0.4), 1);
  EXPECT_EQ(ov_write(enc, nullptr, 0), 1);
  const std::string pcm = Sines(5000, 2, 44100);
  EXPECT_EQ(ov_write(enc, pcm.data(), int32_t(pcm.size())), 1);
  ASSERT_EQ(ov_close(enc), 1);
  const ToolResult dec = RunTool({"oggdec", "-Q", "-R", "-o", "-", file});
  ASSERT_EQ(dec.status, 0) << "oggdec is needed";
  EXPECT_EQ(dec.out.size(), 0u);
  // The last page carries the end-of-stream mark. (ogginfo objects to a stream
  // without audio whoever made it, oggenc included, so it is not asked here.)
  const std::string d = ReadAll(file);
  const size_t last = d.rfind("OggS");
  ASSERT_NE(last, std::string::npos);
  EXPECT_TRUE(uint8_t(d[last + 5]) & 0x04);
}

// Noise does not compress, so pages reach the file soon after the samples.
std::string Noise(int frames, int channels) {
  std::string pcm;
  uint32_t x = 12345;
  for (int i = 0; i < frames * channels; ++i) {
    x = x * 1103515245u + 12345u;
    const uint16_t s = uint16_t(int16_t(int32_t(x >> 16) - 32768) / 4);
    pcm.push_back(char(s & 0xFF));
    pcm.push_back(char(s >> 8));
  }
  return pcm;
}

// A full disk at each stage of a file: while the headers are written (create
// fails, the slot stays null), and later, while audio pages are written (write
// and close fail). Header pages of a small mono stream fit the 4 KiB stdio buffer
// of /dev/full, those of a 44.1 kHz stereo stream do not.
TEST(SonarilEncoder, FullDiskIsReported) {
  struct Case {
    const char* name;
    int rate, channels;
    double quality;
    bool created;
  };
  const Case cases[] = {{"headers do not fit", 44100, 2, 0.4, false}, {"audio does not fit", 8000, 1, -0.1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OggVorbis_Encoder* enc = reinterpret_cast<OggVorbis_Encoder*>(uintptr_t{0x1234});
    ASSERT_EQ(ov_create(&enc, "/dev/full", c.rate, c.channels, c.quality), c.created ? 1 : 0);
    if (!c.created) {
      EXPECT_EQ(enc, nullptr);
      continue;
    }
    const std::string pcm = Noise(c.rate * 20, c.channels);
    EXPECT_EQ(ov_write(enc, pcm.data(), int32_t(pcm.size())), 0)
        << "twenty seconds of audio pass the stdio buffer, so the write fails";
    EXPECT_EQ(ov_write(enc, pcm.data(), 4), 0) << "a failed write stays failed";
    EXPECT_EQ(ov_close(enc), 0) << "a full disk must not look like success";
  }
}

// The disk fills up part way through a real file (a file size limit in a child
// process stands in for it): write or close fails, nothing reports success.
TEST(SonarilEncoder, DiskFillingUpMidFileIsReported) {
  TempDir dir;
  const std::string file = dir.File("limited.ogg");
  constexpr rlim_t kLimit = 16384;
  int status = -1;
  ASSERT_NO_FATAL_FAILURE(RunWithFileLimit(
      kLimit,
      [&] {
        OggVorbis_Encoder* enc = nullptr;
        if (ov_create(&enc, file.c_str(), 44100, 2, 0.4) != 1) return 11;
        const std::string pcm = Noise(44100, 2);
        int wrote = 1;
        for (int second = 0; second < 4; ++second) wrote &= ov_write(enc, pcm.data(), int32_t(pcm.size()));
        const int closed = ov_close(enc);
        return wrote == 0 && closed == 0 ? 0 : 12 + wrote + 2 * closed;
      },
      status));
  EXPECT_EQ(status, 0) << "255: no limit, 11: create failed, 13/14/15: success "
                          "reported by write (13), close (14) or both (15)";
  EXPECT_LE(ReadAll(file).size(), size_t(kLimit));
}

TEST(SonarilEncoder, FailedCreateLeavesTheSlotNull) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string file;
    int rate, channels;
    double quality;
  };
  const Case cases[] = {
      {"no folder", dir.File("no/such/dir.ogg"), 44100, 2, 0.4},
      {"no channels", dir.File("a.ogg"), 44100, 0, 0.4},
      {"three channels", dir.File("b.ogg"), 44100, 3, 0.4},
      {"zero rate", dir.File("c.ogg"), 0, 1, 0.4},
      {"absurd rate", dir.File("e.ogg"), 2000000000, 2, 0.4},
      {"quality not a number", dir.File("f.ogg"), 44100, 2, std::nan("")},
      {"infinite quality", dir.File("g.ogg"), 44100, 2, HUGE_VAL},
      {"quality below the scale", dir.File("h.ogg"), 44100, 2, -0.5},
  };
  for (const Case& c : cases) {
    auto* enc = reinterpret_cast<OggVorbis_Encoder*>(uintptr_t{0x1234});
    EXPECT_EQ(ov_create(&enc, c.file.c_str(), c.rate, c.channels, c.quality), 0) << c.name;
    EXPECT_EQ(enc, nullptr) << c.name;
  }
  // Rejected parameters leave an existing file untouched.
  WriteAll(dir.File("keep.ogg"), "old contents");
  OggVorbis_Encoder* enc = nullptr;
  EXPECT_EQ(ov_create(&enc, dir.File("keep.ogg").c_str(), 44100, 3, 0.4), 0);
  EXPECT_EQ(ReadAll(dir.File("keep.ogg")), "old contents");
  EXPECT_EQ(ov_write(nullptr, "ab", 2), 0);
  EXPECT_EQ(ov_close(nullptr), 0);
}

TEST(SonarilEncoder, SampleScaleAndByteOrder) {
  // Full-scale extremes must survive as extremes of the right sign: a wrong byte
  // order or sign turns this square wave into noise.
  TempDir dir;
  const std::string file = dir.File("sq.ogg");
  std::string pcm;
  for (int f = 0; f < 44100; ++f) {
    const bool high = (f / 50) % 2 == 0;                                    // 441 Hz square wave
    pcm += high ? std::string("\xFF\x3F", 2) : std::string("\x01\xC0", 2);  // +16383 / -16383
  }
  OggVorbis_Encoder* enc = nullptr;
  ASSERT_EQ(ov_create(&enc, file.c_str(), 44100, 1, 0.6), 1);
  ASSERT_EQ(ov_write(enc, pcm.data(), int32_t(pcm.size())), 1);
  ASSERT_EQ(ov_close(enc), 1);
  const ToolResult dec = RunTool({"oggdec", "-Q", "-R", "-o", "-", file});
  ASSERT_EQ(dec.status, 0) << "oggdec is needed";
  ASSERT_EQ(dec.out.size(), pcm.size());
  EXPECT_GT(Correlation(pcm, dec.out, 1, 0), 0.95);
  // The mid-point of the first half period stays near +16383.
  EXPECT_NEAR(Sample(dec.out, 25 + 1000), 16383, 3000);
  EXPECT_NEAR(Sample(dec.out, 75 + 1000), -16383, 3000);
}

// A block that is not whole frames is refused and nothing of it is taken:
// the blocks after it stay aligned and the file holds exactly the frames of
// the accepted blocks.
TEST(SonarilEncoder, PartialFrameIsRefused) {
  struct Case {
    int channels, bytes;
  } cases[] = {{1, 4097}, {2, 4098}, {2, 4097}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.bytes) + " bytes");
    TempDir dir;
    const std::string file = dir.File("out.ogg");
    const std::string pcm = Sines(40000, c.channels, 8000);
    OggVorbis_Encoder* enc = nullptr;
    ASSERT_EQ(ov_create(&enc, file.c_str(), 8000, c.channels, 0.4), 1);
    const size_t block = 4096 * size_t(c.channels);
    for (size_t at = 0; at < pcm.size(); at += block) {
      if (at == block) {
        EXPECT_EQ(ov_write(enc, pcm.data() + at, c.bytes), 0);
      }
      ASSERT_EQ(ov_write(enc, pcm.data() + at, int32_t(std::min(block, pcm.size() - at))), 1);
    }
    ASSERT_EQ(ov_close(enc), 1);
    const ToolResult dec = RunTool({"oggdec", "-Q", "-R", "-o", "-", file});
    ASSERT_EQ(dec.status, 0) << "oggdec is needed";
    ASSERT_EQ(dec.out.size(), pcm.size());
    for (int ch = 0; ch < c.channels; ++ch) EXPECT_GT(Correlation(pcm, dec.out, c.channels, ch), 0.95);
  }
}

}  // namespace
}  // namespace ts::testing
