// Decoder open/clear and vorbisfile reads through it, against oggenc and oggdec.
#include <gtest/gtest.h>

#include <dirent.h>

#include "libs/sonaril/include/sonaril.h"
#include "tests/common/ToolRun.h"
#include "tests/libs/sonaril/PcmSignal.h"

namespace ts::testing {
namespace {

int OpenFds() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

std::string ReadPcm(OggVorbis_File& vf) {
  std::string out;
  char buf[4096];
  int section = 0;
  for (;;) {
    const long n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section);
    if (n <= 0) break;
    out.append(buf, size_t(n));
  }
  return out;
}

std::string MakeWithOggenc(const TempDir& dir, int frames, int channels, int rate) {
  WriteAll(dir.File("in.raw"), Sines(frames, channels, rate));
  const std::string file = dir.File("x.ogg");
  const ToolResult r = RunTool({"oggenc", "-Q", "-r", "-B", "16", "-C", std::to_string(channels), "-R",
                                std::to_string(rate), "-q", "3", "-o", file, dir.File("in.raw")});
  EXPECT_EQ(r.status, 0) << "oggenc is needed";
  return file;
}

TEST(SonarilDecoder, ReadsOggencFilesLikeOggdec) {
  for (int channels : {1, 2}) {
    TempDir dir;
    const int frames = 70000, rate = 32000;
    const std::string file = MakeWithOggenc(dir, frames, channels, rate);
    const ToolResult ref = RunTool({"oggdec", "-Q", "-R", "-o", "-", file});
    ASSERT_EQ(ref.status, 0) << "oggdec is needed";

    FILE* fp = nullptr;
    OggVorbis_File vf;
    ASSERT_EQ(ov_open_2(&fp, file.c_str(), &vf, nullptr, 0), 0);
    ASSERT_NE(fp, nullptr);
    const vorbis_info* vi = ov_info(&vf, -1);
    ASSERT_NE(vi, nullptr);
    EXPECT_EQ(vi->channels, channels);
    EXPECT_EQ(vi->rate, rate);
    EXPECT_EQ(ov_pcm_total(&vf, -1), frames);
    const std::string all = ReadPcm(vf);
    EXPECT_TRUE(all == ref.out) << "differs from oggdec, " << channels << " channels";

    // Seeking is sample exact.
    ASSERT_EQ(ov_pcm_seek(&vf, 40000), 0);
    const std::string tail = ReadPcm(vf);
    EXPECT_TRUE(tail == ref.out.substr(size_t(40000) * channels * 2));
    EXPECT_EQ(ov_clear_2(&fp, &vf), 0);
    EXPECT_EQ(fp, nullptr);
  }
}

TEST(SonarilDecoder, FileIsClosedExactlyOnceOnEveryPath) {
  TempDir dir;
  const std::string good = MakeWithOggenc(dir, 8000, 1, 8000);
  WriteAll(dir.File("text.ogg"), std::string(5000, 'x'));
  WriteAll(dir.File("empty.ogg"), "");
  // A valid first page followed by garbage.
  WriteAll(dir.File("cut.ogg"), ReadAll(good).substr(0, 100));
  struct Case {
    std::string file;
    bool opens;
  };
  const Case cases[] = {
      {good, true}, {dir.File("text.ogg"), false}, {dir.File("empty.ogg"), false}, {dir.File("cut.ogg"), false}};
  const int before = OpenFds();
  for (const Case& c : cases) {
    FILE* fp = nullptr;
    OggVorbis_File vf;
    const int32_t st = ov_open_2(&fp, c.file.c_str(), &vf, nullptr, 0);
    if (c.opens) {
      EXPECT_EQ(st, 0) << c.file;
    } else {
      EXPECT_LT(st, 0) << c.file;
      EXPECT_NE(fp, nullptr) << "the file stays in the caller's slot";
    }
    EXPECT_EQ(ov_clear_2(&fp, &vf), 0);
    EXPECT_EQ(fp, nullptr);
    EXPECT_EQ(OpenFds(), before) << c.file;
  }

  // A file that cannot be opened: the slot stays null, and clearing is harmless.
  FILE* fp = reinterpret_cast<FILE*>(uintptr_t{0x1234});
  OggVorbis_File vf;
  EXPECT_EQ(ov_open_2(&fp, dir.File("missing.ogg").c_str(), &vf, nullptr, 0), -1);
  EXPECT_EQ(fp, nullptr);
  EXPECT_EQ(ov_clear_2(&fp, &vf), 0);
  EXPECT_EQ(OpenFds(), before);
}

// Setup headers libvorbis takes, though its decoder cannot be set up from
// them: the first read fails and the next read or seek divided by zero.
// oggdec reports a stream error for both.
TEST(SonarilDecoder, CodebooksThatDoNotFillTheirCodeTreeAreRefused) {
  struct Case {
    const char* file;
    size_t junk;  // bytes before the first page, which the page search skips
  };
  const Case cases[] = {
      {"overfull-codebook.ogg", 0},   // an oggenc file with one code length shortened by a fuzzer
      {"underfull-codebook.ogg", 0},  // the same code with one length made longer
      {"overfull-codebook.ogg", 1},
  };
  TempDir dir;
  const int before = OpenFds();
  for (const Case& c : cases) {
    const std::string file = dir.File("in.ogg");
    const std::string bytes = ReadAll(std::string(TS_TEST_DATA) + "/sonaril/" + c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    WriteAll(file, std::string(c.junk, 'x') + bytes);
    FILE* fp = nullptr;
    OggVorbis_File vf;
    const int32_t st = ov_open_2(&fp, file.c_str(), &vf, nullptr, 0);
    EXPECT_EQ(st, OV_EBADHEADER) << c.file << " after " << c.junk;
    if (st == 0) {
      // what a caller does with an opened file must not bring the process down
      ReadPcm(vf);
      ov_pcm_seek(&vf, 100);
      ReadPcm(vf);
    }
    EXPECT_EQ(ov_clear_2(&fp, &vf), 0);
    EXPECT_EQ(fp, nullptr) << c.file;
    EXPECT_EQ(OpenFds(), before) << c.file;
  }
}

TEST(SonarilDecoder, OurEncoderRoundTrip) {
  TempDir dir;
  const std::string file = dir.File("rt.ogg");
  const std::string pcm = Sines(33333, 2, 44100);
  OggVorbis_Encoder* enc = nullptr;
  ASSERT_EQ(ov_create(&enc, file.c_str(), 44100, 2, 0.5), 1);
  ASSERT_EQ(ov_write(enc, pcm.data(), int32_t(pcm.size())), 1);
  ASSERT_EQ(ov_close(enc), 1);
  FILE* fp = nullptr;
  OggVorbis_File vf;
  ASSERT_EQ(ov_open_2(&fp, file.c_str(), &vf, nullptr, 0), 0);
  EXPECT_EQ(ov_pcm_total(&vf, -1), 33333);
  char** comments = ov_comment(&vf, -1)->user_comments;
  ASSERT_NE(comments, nullptr);
  EXPECT_STREQ(comments[0], "ENCODER=Tessaloom");
  const std::string back = ReadPcm(vf);
  EXPECT_EQ(back.size(), pcm.size());
  EXPECT_GT(Correlation(pcm, back, 2, 0), 0.95);
  EXPECT_GT(Correlation(pcm, back, 2, 1), 0.95);
  ov_clear_2(&fp, &vf);
}

// Two oggenc files chained, the first link with a single audio page: every
// link reads from the open on, sample for sample as oggdec decodes the links.
// (oggdec reads the chain itself through the same vorbisfile open and loses
// the first link, so each link is decoded on its own.)
TEST(SonarilDecoder, ChainedFileReadsEveryLinkFromTheStart) {
  TempDir dir;
  std::string chain, ref;
  for (int serial : {1, 2}) {
    const std::string raw = dir.File("in.raw"), ogg = dir.File("link" + std::to_string(serial) + ".ogg");
    WriteAll(raw, Sines(40000, 1, 8000));
    ASSERT_EQ(RunTool({"oggenc", "-Q", "-r", "-B", "16", "-C", "1", "-R", "8000", "-q", "3", "-s",
                       std::to_string(serial), "-o", ogg, raw})
                  .status,
              0)
        << "oggenc is needed";
    chain += ReadAll(ogg);
    const ToolResult dec = RunTool({"oggdec", "-Q", "-R", "-o", "-", ogg});
    ASSERT_EQ(dec.status, 0) << "oggdec is needed";
    ref += dec.out;
  }
  ASSERT_EQ(ref.size(), 80000u * 2);
  const std::string file = dir.File("chain.ogg");
  WriteAll(file, chain);

  FILE* fp = nullptr;
  OggVorbis_File vf;
  ASSERT_EQ(ov_open_2(&fp, file.c_str(), &vf, nullptr, 0), 0);
  EXPECT_EQ(ov_streams(&vf), 2);
  EXPECT_EQ(ov_pcm_total(&vf, -1), 80000);
  const std::string all = ReadPcm(vf);
  EXPECT_EQ(all.size(), ref.size());
  EXPECT_TRUE(all == ref) << "differs from oggdec";
  EXPECT_EQ(ov_clear_2(&fp, &vf), 0);
}

}  // namespace
}  // namespace ts::testing
