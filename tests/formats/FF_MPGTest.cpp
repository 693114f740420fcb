// The MPEG module against outside tools: streams made by ffmpeg, mjpegtools
// and twolame read back frame-exact and sample-exact; files we write read by
// ffprobe; the settings tables; temp-file and failure handling.
#include "formats/FF_MPG.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/Memory.h"
#include "formats/ConForm.h"
#include "formats/ConFormUni.h"
#include "tests/common/Caught.h"
#include "tests/common/ToolRun.h"

using namespace ts;
using ts::testing::Caught;
using ts::testing::ReadAll;
using ts::testing::RunTool;
using ts::testing::WriteAll;

namespace {

using Bytes = std::vector<uint8_t>;
using Pair = std::pair<int32_t, int32_t>;
namespace fs = std::filesystem;

// Runs an outside tool; its output, or a failed test.
std::string Tool(const std::vector<std::string>& args, const std::string* input = nullptr) {
  // A nonzero exit status is recorded as a failed expectation without stopping, so the caller
  // still gets the output the tool produced and its own checks run on it.
  ts::testing::ToolResult r = RunTool(args, input);
  EXPECT_EQ(r.status, 0) << args[0] << " " << (args.size() > 1 ? args[1] : "");
  return r.out;
}

// Splits the command line at spaces with no quoting of any kind, so an argument or path holding a
// space would fall apart into several. The -y switch lets a loop write the same file name again.
std::string Ffmpeg(const std::string& args) {
  std::vector<std::string> v{"ffmpeg", "-v", "error", "-y", "-threads", "1"};
  size_t start = 0;
  while (start < args.size()) {
    size_t sp = args.find(' ', start);
    if (sp == std::string::npos) sp = args.size();
    // An empty piece between two neighbouring spaces is dropped; otherwise ffmpeg would receive an
    // empty argument and take it for an output name.
    if (sp > start) v.push_back(args.substr(start, sp - start));
    start = sp + 1;
  }
  return Tool(v);
}

// With -count_frames, ffprobe decodes the stream, so nb_read_frames is a true count rather than a
// header value. The output format prints bare values, each ended by a newline, which is why the
// string comparisons below contain "\n".
std::string Probe(const std::string& file, const std::string& entries, const std::string& select = "v:0") {
  return Tool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", select, "-show_entries", entries, "-of",
               "default=nw=1:nk=1", file});
}

// atoi stops at the newline after the first value, and text that is no number, such as "N/A",
// reads as 0.
int ProbeInt(const std::string& file, const std::string& entries, const std::string& select = "v:0") {
  return std::atoi(Probe(file, entries, select).c_str());
}

// Peak signal-to-noise ratio in dB for 8-bit samples, from the mean squared error. A mean squared
// error of 6.5 gives 10 * log10(65025 / 6.5), about 40 dB. Identical buffers would divide by zero,
// so they score a fixed 99. The length n must not be 0.
double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double e = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = double(a[i]) - b[i];
    e += d * d;
  }
  e /= double(n);
  return e == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / e);
}

// A clean error state and memory table, and a private temp folder that the
// module's temporary streams go to.
class MpgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ErrResetAll();
    MemFreeAbove(0);
    dir_ = std::make_unique<ts::testing::TempDir>();
    // The value is copied into a string before setenv runs, because the pointer from getenv may
    // not survive the change. An unset variable is stored as an empty string.
    oldTmp_ = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv("TMPDIR", dir_->File("").c_str(), 1);
    // Type and bit rates are settings of the module, not of one file, and some tests change them.
    // Setting them here makes each test independent of the one that ran before.
    MpgSetType(kMpgTypeMpeg1);
    MpgBitRate(1758);
    MpgAudioBitRate(224);
  }
  void TearDown() override {
    // Every test must leave no pending error and no live memory handle: expected errors are taken
    // up through Caught, and pictures and sounds are freed before the body ends. The clean-up
    // below still runs when these checks fail, so one leak does not spoil the next test.
    EXPECT_TRUE(ErrNone()) << ErrGetText();
    EXPECT_EQ(MemHandleCount(), 0) << (MemHandleCount() ? MemHandleInfo(0) : "");
    MemFreeAbove(0);
    ErrResetAll();
    // An empty saved value stands for a variable that was not set, so it is removed rather than
    // set to an empty string.
    if (oldTmp_.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", oldTmp_.c_str(), 1);
  }
  std::string Path(const std::string& name) const { return dir_->File(name); }
  // Files whose names the module uses for temporary streams.
  std::vector<std::string> TempFiles() const {
    // Looks both in the temp folder itself and in the subfolder named after the effective user id.
    // The error code passed to the iterator turns a missing folder into an empty listing instead
    // of an exception.
    std::vector<std::string> found;
    for (const std::string& d : {Path(""), Path("tessaloom-" + std::to_string(::geteuid()))}) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(d, ec)) {
        const std::string n = e.path().filename().string();
        if (n.ends_with(".$$$")) found.push_back(n);
      }
    }
    return found;
  }

  std::unique_ptr<ts::testing::TempDir> dir_;
  std::string oldTmp_;
};

// ---- reading: pictures --------------------------------------------------------

struct VideoCase {
  const char* name;
  const char* ext;
  // "ffmpeg": ffmpeg arguments after the source; "mpeg2enc": mpeg2enc -f value;
  // "vcd": mpeg2enc + mplex
  const char* maker;
  const char* args;
  const char* convert;  // ffmpeg's conversion that matches the library's (matrix, chroma siting)
  // Lowest PSNR in dB that a single frame may have against ffmpeg's picture. The interlaced case
  // is allowed 37 where the others need 40.
  double minPsnr;
};

const char* const kMpeg1Bgr = "-sws_flags spline+accurate_rnd+full_chroma_int";
// MPEG-2 4:2:0 chroma sits on the left luma column (0) and midway between two luma lines (128 in
// units of 1/256 line). Without these positions ffmpeg's colours would be shifted slightly against
// the library's and the PSNR would fall.
const char* const kMpeg2Bgr =
    "-sws_flags spline+accurate_rnd+full_chroma_int -vf scale=in_h_chr_pos=0:in_v_chr_pos=128:in_color_matrix=bt709";
// The interl=1 option makes the scaler interpolate chroma within each field; across fields, lines
// from two different moments would mix.
const char* const kMpeg2Fields =
    "-sws_flags spline+accurate_rnd+full_chroma_int -vf "
    "scale=in_h_chr_pos=0:in_v_chr_pos=128:in_color_matrix=bt709:interl=1";
// In 4:2:2 every luma line has its own chroma, so just the horizontal position is given.
const char* const kMpeg2Bgr422 =
    "-sws_flags spline+accurate_rnd+full_chroma_int -vf scale=in_h_chr_pos=0:in_color_matrix=bt709";

const VideoCase kVideo[] = {
    {"ffmpeg mpeg-1", "m1v", "ffmpeg", "-c:v mpeg1video -bf 2 -g 12", kMpeg1Bgr, 40},
    {"mpeg2enc mpeg-1", "m1v", "mpeg2enc", "0", kMpeg1Bgr, 40},
    {"mpeg-2 4:2:0 open gop", "m2v", "ffmpeg", "-c:v mpeg2video -bf 2 -g 12", kMpeg2Bgr, 40},
    {"mpeg-2 interlaced", "m2v", "ffmpeg", "-c:v mpeg2video -flags +ildct+ilme -top 1 -bf 2 -g 12 -b:v 4M",
     kMpeg2Fields, 37},
    {"mpeg-2 4:2:2", "m2v", "ffmpeg", "-c:v mpeg2video -pix_fmt yuv422p -bf 2 -g 12", kMpeg2Bgr422, 40},
    {"ffmpeg program stream", "mpg", "ffmpeg", "-c:v mpeg1video -bf 2 -g 12 -f mpeg", kMpeg1Bgr, 40},
    {"mplex vcd", "mpg", "vcd", "", kMpeg1Bgr, 40},
};

// Makes 40 frames of 352x288 at 25 fps. The ffmpeg cases encode straight to the target file; the
// others first write the same pictures as YUV4MPEG, whose header carries size and rate, and pipe
// them into mpeg2enc. The blur softens hard colour edges, where two chroma interpolations differ
// most.
void MakeVideo(const MpgTest& t, const VideoCase& c, const std::string& file, const std::string& dir) {
  const std::string src = "-f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 40 -vf gblur=sigma=1";
  const std::string maker = c.maker;
  if (maker == "ffmpeg") {
    Ffmpeg(src + " " + c.args + " " + file);
    return;
  }
  (void)t;
  const std::string y4m = dir + "/src.y4m";
  Ffmpeg(src + " -pix_fmt yuv420p -f yuv4mpegpipe " + y4m);
  const std::string in = ReadAll(y4m);
  if (maker == "mpeg2enc") {
    Tool({"mpeg2enc", "-v", "0", "-f", c.args, "-o", file}, &in);
    return;
  }
  const std::string v = dir + "/vcd.m1v", a = dir + "/vcd.mp2";
  Tool({"mpeg2enc", "-v", "0", "-f", "1", "-o", v}, &in);
  // The tone lasts 1.6 s to match 40 frames at 25 fps. Stereo at 44.1 kHz and 224 kbit/s is the
  // audio format a Video CD uses, which the mplex call below packs with the video.
  Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1.6 -ac 2 -c:a mp2 -b:a 224k " + a);
  Tool({"mplex", "-v", "0", "-f", "1", "-o", file, v, a});
}

// The library's pictures: every frame in order, the same as ffmpeg's within
// the difference of the conversions; any frame reached by seeking (forwards,
// backwards, with and without the hold flag) the same as in order.
TEST_F(MpgTest, PicturesMatchFfmpegInOrderAndAfterSeeks) {
  for (const VideoCase& c : kVideo) {
    SCOPED_TRACE(c.name);
    const std::string file = Path(std::string("v.") + c.ext);
    MakeVideo(*this, c, file, Path(""));
    // The expected count is what ffprobe decodes from the finished file, not the 40 frames asked
    // for, so it does not depend on how an encoder or multiplexer treats the ends of the stream.
    const int count = ProbeInt(file, "stream=nb_read_frames");
    ASSERT_GT(count, 10);

    QffInfo info;
    MpgInfo(file, info, nullptr, 0);
    ASSERT_TRUE(ErrNone()) << ErrGetText();
    EXPECT_EQ(info.pic.frames, count);
    EXPECT_TRUE(info.pic.usable);
    EXPECT_EQ(info.pic.codec, std::string(c.ext) == "m2v" ? "MPEG-2" : "MPEG-1");
    EXPECT_DOUBLE_EQ(info.pic.frameRate, 25.0);

    const std::string raw = Path("ref.raw");
    // Passthrough stops ffmpeg from doubling or dropping frames to keep a constant rate. The
    // reference then holds one picture per decoded frame, and picture i starts at byte (i - 1) *
    // 304128.
    Ffmpeg("-i " + file + " -fps_mode passthrough " + c.convert + " -f rawvideo -pix_fmt bgr24 " + raw);
    const std::string ref = ReadAll(raw);
    const size_t bytes = 352 * 288 * 3;
    ASSERT_EQ(ref.size(), bytes * size_t(count));

    QMPGFile f;
    MpgOpen(f, file, 0, 0, nullptr);
    ASSERT_TRUE(ErrNone()) << ErrGetText();
    ASSERT_EQ(f.frameCount, count);
    EXPECT_EQ(f.mpegType, std::string(c.ext) == "m2v" ? kMpgTypeMpeg2 : kMpgTypeMpeg1);
    std::vector<Bytes> seq;
    Qimg img;
    double minP = 99;
    // Frame number 0 asks for the next frame. Frames count from 1, so after the i-th call
    // currentFrame has to be i.
    for (int i = 1; i <= count; ++i) {
      MpgImgLoad(f, img, 0, 0);
      ASSERT_TRUE(ErrNone()) << i << ": " << ErrGetText();
      ASSERT_EQ(f.currentFrame, i);
      // The pixels are copied because img is used again by the next load; the copies serve as the
      // reference for the seeks further down.
      seq.emplace_back(img.data, img.data + bytes);
      // The worst frame is kept rather than the mean, so a single wrong or misplaced picture fails
      // the test.
      minP =
          std::min(minP, Psnr(img.data, reinterpret_cast<const uint8_t*>(ref.data()) + bytes * size_t(i - 1), bytes));
    }
    EXPECT_GE(minP, c.minPsnr);
    // Two different errors: reading on after the last frame reports the end of the movie, while
    // naming a frame beyond it reports an invalid position.
    EXPECT_EQ(Caught([&] { MpgImgLoad(f, img, 0, 0); }), Pair(kErrMovie, kMovieEnd));
    EXPECT_EQ(Caught([&] { MpgImgLoad(f, img, count + 1, 0); }), Pair(kErrMovie, kMovieInvalid));

    // A fixed seed gives the same order of seeks on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int k = 0; k < 30; ++k) {
      // For 40 frames the first five picks are 40, 39, 38, 37 and 36, each a step backwards; after
      // that the picks lie in 1 to count. The earlier check that count exceeds 10 keeps the
      // backward picks above 0.
      const int frame = k < 5 ? count - k : int(rng() % uint32_t(count)) + 1;  // the first five backwards
      const int flags = int(rng() & 1);
      MpgImgLoad(f, img, frame, flags);
      ASSERT_TRUE(ErrNone()) << frame << ": " << ErrGetText();
      ASSERT_EQ(f.currentFrame, frame);
      // The comparison is exact, unlike the one with ffmpeg: the same decoder must give the same
      // bytes whichever way a frame is reached.
      ASSERT_TRUE(std::equal(seq[size_t(frame - 1)].begin(), seq[size_t(frame - 1)].end(), img.data))
          << "frame " << frame << " flags " << flags;
      // the hold flag on the current frame leaves the picture alone
      img.data[0] ^= 0xFF;
      // The first byte was inverted just before, so a picture decoded or copied again would show
      // up by losing that mark.
      MpgImgLoad(f, img, frame, 1);
      EXPECT_EQ(img.data[0], uint8_t(seq[size_t(frame - 1)][0] ^ 0xFF));
      // The mark has to be undone: if the next round picks this same frame with the hold flag, the
      // buffer is left alone and would otherwise fail the comparison.
      img.data[0] ^= 0xFF;
    }
    ImgFree(img);
    MpgClose(f);
  }
}

// ---- reading: sound -------------------------------------------------------------

struct SoundCase {
  const char* name;
  const char* ext;
  // These follow a sine input that the test puts in front. The program stream case therefore adds
  // its video as a second input, and ffmpeg takes the sound from the first.
  const char* encode;  // ffmpeg arguments after the source
  const char* codec;
};

// The MP3 cases switch off the information frame that LAME puts at the start, so every frame in
// the file carries sound and the sample counts can be compared directly. A rate of 22.05 kHz lies
// outside MPEG-1 and so gives an MPEG-2 LSF stream.
const SoundCase kSound[] = {
    {"layer II stereo", "mp2", "-ac 2 -c:a mp2 -b:a 192k", "MPEG-1, Layer-II"},
    {"layer II mono 32 kHz", "mp2", "-ac 1 -ar 32000 -c:a mp2 -b:a 96k", "MPEG-1, Layer-II"},
    {"layer III", "mp3", "-ac 2 -c:a libmp3lame -b:a 128k -write_xing 0", "MPEG-1, Layer-III (MP3)"},
    {"layer III 22 kHz", "mp3", "-ac 1 -ar 22050 -c:a libmp3lame -b:a 64k -write_xing 0",
     "MPEG-2 LSF, Layer-III (MP3)"},
    {"program stream", "mpg",
     "-f lavfi -i testsrc2=size=176x144:rate=25 -t 3 -c:v mpeg1video -c:a mp2 -b:a 128k -f mpeg", "MPEG-1, Layer-II"},
};

// Slices after seeks and continued reads equal mpg123's decode.
TEST_F(MpgTest, SoundSlicesMatchMpg123) {
  for (const SoundCase& c : kSound) {
    SCOPED_TRACE(c.name);
    const std::string file = Path(std::string("a.") + c.ext);
    Ffmpeg(std::string("-f lavfi -i sine=frequency=523:sample_rate=44100:duration=3 ") + c.encode + " " + file);
    // mpg123 reads a bare audio stream, so the sound of the program stream is taken out first. It
    // is copied, not encoded again, and so decodes to the same samples.
    std::string elementary = file;
    if (std::string(c.ext) == "mpg") {
      elementary = Path("ps.mp2");
      Ffmpeg("-i " + file + " -map 0:a -c:a copy -f mp2 " + elementary);
    }
    // Gapless trimming is off, so the encoder's delay and padding stay in the output and the
    // length is that of all the decoded frames. The -s switch sends raw samples to standard
    // output.
    const std::string pcm = Tool({"mpg123", "-q", "--no-gapless", "-s", elementary});

    QffInfo info;
    MpgInfo(file, info, nullptr, 0);
    ASSERT_TRUE(ErrNone()) << ErrGetText();
    EXPECT_TRUE(info.snd.has);
    EXPECT_TRUE(info.snd.usable);
    EXPECT_EQ(info.snd.codec, c.codec);
    // Bytes in one sample frame, 4 for 16-bit stereo. It turns mpg123's byte count into sample
    // frames and slice positions into byte offsets.
    const int align = info.snd.pcmFormat.nBlockAlign;
    ASSERT_GT(align, 0);
    EXPECT_EQ(int64_t(info.snd.frames) * align, int64_t(pcm.size()));

    QMPGFile f;
    MpgOpen(f, file, 0, 0, nullptr);
    ASSERT_TRUE(ErrNone()) << ErrGetText();
    const int32_t total = int32_t(pcm.size() / size_t(align));
    struct Slice {
      int32_t first, flags, count;
    };
    // Flag 1 marks a slice that begins where the previous one ended: 0 to 999 is followed by 1000,
    // and total / 2 with 3333 frames by one more at total / 2 + 3333. The others jump forwards or
    // backwards, and the one at total - 500 asks for more than is left.
    const Slice slices[] = {
        {0, 0, 1000},           {1000, 1, 4000}, {total / 2, 0, 3333}, {total / 2 + 3333, 1, 1}, {100, 0, 2000},
        {total - 500, 0, 2000}, {7, 0, 1}};
    Qsnd snd;
    // A failing ASSERT returns from the test body at once; this guard frees the sound buffer on
    // that path too, so the handle count in TearDown does not report a second fault.
    struct Free {
      Qsnd& s;
      ~Free() { SndFree(s); }
    } freeSnd{snd};
    for (const Slice& s : slices) {
      MpgSndLoad(f, snd, s.first, s.flags, s.count);
      ASSERT_TRUE(ErrNone()) << s.first << ": " << ErrGetText();
      // A request past the end is shortened, not refused: 2000 frames from total - 500 give 500.
      const int32_t want = std::min(s.count, total - s.first);
      ASSERT_EQ(snd.frames, want) << s.first;
      EXPECT_TRUE(std::equal(snd.data, snd.data + size_t(want) * size_t(align),
                             reinterpret_cast<const uint8_t*>(pcm.data()) + size_t(s.first) * size_t(align)))
          << "slice at " << s.first;
      EXPECT_EQ(f.currentSample, s.first + want);
    }
    EXPECT_EQ(Caught([&] { MpgSndSeek(f, total + 10); }), Pair(kErrMovie, kMovieEnd));
    MpgClose(f);
  }
}

// Layer I is described but not offered for reading.
TEST_F(MpgTest, LayerOneIsReportedNotUsable) {
  Bytes data;
  for (int i = 0; i < 40; ++i) {
    const uint8_t header[4] = {0xFF, 0xFF, 0x90, 0x00};  // layer I, 288 kbit/s, 44.1 kHz: 312-byte frames
    data.insert(data.end(), header, header + 4);
    data.insert(data.end(), 308, 0);
  }
  const std::string file = Path("l1.mpa");
  WriteAll(file, std::string(data.begin(), data.end()));
  QffInfo info;
  MpgInfo(file, info, nullptr, 0);
  ASSERT_TRUE(ErrNone()) << ErrGetText();
  EXPECT_TRUE(info.snd.has);
  EXPECT_FALSE(info.snd.usable);
  EXPECT_EQ(info.snd.codec, "MPEG-1, Layer-I");
  QMPGFile f;
  // MpgInfo accepts the file and describes it, but with no usable stream in it opening has to
  // fail.
  EXPECT_EQ(Caught([&] { MpgOpen(f, file, 0, 0, nullptr); }), Pair(kErrMovie, kMovieOpen));
}

// Damaged files end in an error or a shorter read, never in a crash.
TEST_F(MpgTest, TruncatedAndFlippedFiles) {
  const std::string good = Path("g.mpg");
  Ffmpeg(
      "-f lavfi -i testsrc2=size=176x144:rate=25 -f lavfi -i sine=sample_rate=44100 -t 1 -c:v mpeg1video -bf 2 -c:a "
      "mp2 -f mpeg " +
      good);
  const std::string bytes = ReadAll(good);
  std::mt19937 rng(3);
  for (int k = 0; k < 24; ++k) {
    std::string bad = bytes;
    // Odd rounds cut the file at a random length, which may even be 0; even rounds flip 20 random
    // single bits and keep the length. That makes twelve files of each kind.
    if (k % 2)
      bad.resize(size_t(rng() % bytes.size()));
    else
      for (int n = 0; n < 20; ++n) bad[rng() % bad.size()] ^= char(1 << (rng() % 8));
    const std::string file = Path("bad.mpg");
    WriteAll(file, bad);
    QffInfo info;
    // The result is ignored on purpose, since a damaged file may or may not be recognised. Caught
    // is still needed, because an error left standing would fail TearDown.
    Caught([&] { MpgInfo(file, info, nullptr, 0); });
    QMPGFile f;
    // A first value of 0 means no error was raised. If the open failed there is nothing to read,
    // and the round ends here.
    if (Caught([&] { MpgOpen(f, file, 0, 0, nullptr); }).first != 0) continue;
    Qimg img;
    Qsnd snd;
    // Every third frame is requested by number, and each load has its own Caught, so one broken
    // picture does not keep the later ones from being tried.
    for (int i = 1; i <= f.frameCount; i += 3) Caught([&] { MpgImgLoad(f, img, i, 0); });
    if (f.soundDecoderOpen) Caught([&] { MpgSndLoad(f, snd, 0, 0, 20000); });
    ImgFree(img);
    SndFree(snd);
    MpgClose(f);
  }
  const std::string empty = Path("empty.mpg");
  WriteAll(empty, "");
  QMPGFile f;
  EXPECT_EQ(Caught([&] { MpgOpen(f, empty, 0, 0, nullptr); }), Pair(kErrMovie, kMovieOpen));
}

// ---- writing --------------------------------------------------------------------

// Blurred test pictures from ffmpeg, 24-bit.
std::string SourcePictures(const std::string& file, int frames, int w = 352, int h = 288) {
  // Raw bgr24 has no header and no gaps, so picture i starts at i * w * h * 3.
  Ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(w) + "x" + std::to_string(h) + ":rate=25 -frames:v " +
         std::to_string(frames) + " -vf gblur=sigma=1 -f rawvideo -pix_fmt bgr24 " + file);
  return ReadAll(file);
}

// The whole picture is copied as one block, so its rows must have no padding. The widths used here
// give rows of 1056 and 192 bytes, both multiples of four. A failed ASSERT leaves this helper, not
// the test that called it.
void PictureOf(const std::string& all, int index, int w, int h, Qimg& img) {
  ASSERT_EQ(_imgalloc_(img, w, h, 24, __LINE__, "Test.PictureOf"), 0);
  std::memcpy(img.data, all.data() + size_t(index) * size_t(w * h * 3), size_t(w * h * 3));
}

// The argument first is the position of the chunk within the whole tone. It carries the phase on,
// so chunks made one after another join without a jump.
void Tone(Qsnd& snd, int32_t frames, int32_t first, uint16_t channels, uint32_t rate = 44100) {
  ASSERT_EQ(_sndalloc_(snd, int64_t(frames) * 2 * channels, __LINE__, "Test.Tone"), 0);
  WaveFormatPCM(snd.format, rate, channels, 16);
  snd.frames = frames;
  auto* s = reinterpret_cast<int16_t*>(snd.data);
  // Channels are interleaved and each has its own pitch: 0.05 and 0.07 radians per sample, about
  // 351 and 491 Hz at 44.1 kHz. The peak of 9000 stays well inside 16 bits.
  for (int32_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) s[i * channels + c] = int16_t(9000 * std::sin((first + i) * (0.05 + 0.02 * c)));
}

// The defaults describe two seconds of both kinds: 50 frames at 25 fps and 88200 sample frames.
struct WriteJob {
  int frames = 50;
  double rate = 25;
  int soundFrames = 88200;  // 2 s at 44.1 kHz
  uint16_t channels = 2;
  bool soundFirst = false;
};

// Writes pictures and sound through the universal layer, the sound in a chunk
// every five frames (or all of it before the first picture).
void WriteThroughUni(const std::string& name, const std::string& pictures, const WriteJob& job, int w = 352,
                     int h = 288) {
  QUniFile out;
  UniCreate(out, name);
  UniSetFrames(out, job.frames);
  UniSetFrameRate(out, job.rate);
  Qimg img;
  Qsnd snd;
  // Samples per picture, rounded up, times five: 88200 over 50 pictures is 1764, so a chunk is
  // 8820. With no pictures the division is avoided and the chunk is all the sound.
  const int32_t chunk = job.frames > 0 ? (job.soundFrames + job.frames - 1) / job.frames * 5 : job.soundFrames;
  int32_t sent = 0;
  // Each request is cut to what has not been sent yet and does nothing once all is out, so callers
  // may ask for too much.
  auto sendSound = [&](int32_t n) {
    n = std::min(n, job.soundFrames - sent);
    if (n <= 0) return;
    Tone(snd, n, sent, job.channels);
    UniSndSave(out, snd);
    sent += n;
  };
  if (job.soundFirst) sendSound(job.soundFrames);
  for (int i = 0; i < job.frames; ++i) {
    PictureOf(pictures, i, w, h, img);
    UniImgSave(out, img);
    ASSERT_TRUE(ErrNone()) << ErrGetText();
    if (i % 5 == 4) sendSound(chunk);
  }
  // Sends what the loop left over. That is all of the sound when there are fewer than five
  // pictures, and nothing when the sound went first.
  sendSound(job.soundFrames);
  ImgFree(img);
  SndFree(snd);
  UniClose(&out);
}

// Decoded sample frames of the file's sound (ffmpeg).
size_t DecodedSamples(const std::string& file, int channels) {
  // The output name "-" sends the samples to standard output, where one sample frame takes 2 bytes
  // per channel.
  return Ffmpeg("-i " + file + " -map 0:a -f s16le -").size() / size_t(2 * channels);
}

TEST_F(MpgTest, MovieWithSoundThroughTheUniversalLayer) {
  const std::string pics = SourcePictures(Path("src.raw"), 50);
  const std::string out = Path("out.mpg");
  WriteThroughUni(out, pics, WriteJob{});
  ASSERT_TRUE(ErrNone()) << ErrGetText();
  EXPECT_EQ(Probe(out, "stream=codec_name"), "mpeg1video\n");
  EXPECT_EQ(ProbeInt(out, "stream=nb_read_frames"), 50);
  EXPECT_EQ(Probe(out, "stream=codec_name", "a:0"), "mp2\n");
  // Layer II packs 1152 samples into a frame: 88200 / 1152 is 76.6, so the last, partly filled
  // frame makes 77. They decode to 77 * 1152 = 88704 samples, as checked next.
  EXPECT_EQ(ProbeInt(out, "stream=nb_read_frames", "a:0"), 77);
  EXPECT_EQ(DecodedSamples(out, 2), 88704u);
  EXPECT_EQ(Probe(out, "format=format_name", "v:0"), "mpeg\n");
  EXPECT_TRUE(TempFiles().empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(Path("")), fs::directory_iterator()), 3);  // src, out, temp folder

  // read back by our own module
  QMPGFile f;
  MpgOpen(f, out, 0, 0, nullptr);
  ASSERT_TRUE(ErrNone()) << ErrGetText();
  EXPECT_EQ(f.frameCount, 50);
  EXPECT_TRUE(f.hasSound);
  MpgClose(f);
}

// Sound before the first picture goes under the final name, the pictures to a
// temporary stream; after closing only the program stream is left.
TEST_F(MpgTest, SoundFirstAndTwoFrames) {
  const std::string pics = SourcePictures(Path("src.raw"), 2);
  WriteJob job;
  // Two pictures last 0.08 s against one second of sound, so the streams have very different
  // lengths and the multiplexer must cope with the pictures ending early.
  job.frames = 2;
  job.soundFrames = 44100;
  job.soundFirst = true;
  const std::string out = Path("two.mpg");
  WriteThroughUni(out, pics, job);
  ASSERT_TRUE(ErrNone()) << ErrGetText();
  EXPECT_EQ(ProbeInt(out, "stream=nb_read_frames"), 2);
  EXPECT_EQ(Probe(out, "stream=codec_name", "a:0"), "mp2\n");
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(MpgTest, ElementaryStreamsAlone) {
  const std::string pics = SourcePictures(Path("src.raw"), 50);
  const std::string m1v = Path("only.m1v");
  {
    QUniFile out;
    UniCreate(out, m1v);
    UniSetFrames(out, 50);
    UniSetFrameRate(out, 25);
    Qimg img;
    for (int i = 0; i < 50; ++i) {
      PictureOf(pics, i, 352, 288, img);
      UniImgSave(out, img);
    }
    ImgFree(img);
    UniClose(&out);
  }
  ASSERT_TRUE(ErrNone()) << ErrGetText();
  EXPECT_EQ(Probe(m1v, "format=format_name"), "mpegvideo\n");
  EXPECT_EQ(ProbeInt(m1v, "stream=nb_read_frames"), 50);

  const std::string mp2 = Path("only.mp2");
  {
    QUniFile out;
    UniCreate(out, mp2);
    Qsnd snd;
    // Four chunks of half a second add up to the same 88200 samples as the movie test, hence again
    // 77 frames.
    for (int32_t first = 0; first < 88200; first += 22050) {
      Tone(snd, 22050, first, 2);
      UniSndSave(out, snd);
    }
    SndFree(snd);
    UniClose(&out);
  }
  ASSERT_TRUE(ErrNone()) << ErrGetText();
  EXPECT_EQ(Probe(mp2, "stream=codec_name", "a:0"), "mp2\n");
  EXPECT_EQ(ProbeInt(mp2, "stream=nb_read_frames", "a:0"), 77);
  EXPECT_EQ(ProbeInt(mp2, "stream=bit_rate", "a:0"), 224000);
  EXPECT_TRUE(TempFiles().empty());
}

// Mono at 224 kbit/s is not a legal layer II rate: the encoder takes 192.
TEST_F(MpgTest, MonoAtTwoTwentyFourWritesOneNinetyTwo) {
  const std::string mp2 = Path("mono.mp2");
  QMPGFile f;
  // A file with sound alone is created with no frame rate and no frame count.
  double rate = 0;
  MpgCreate(f, mp2, rate, 0);
  Qsnd snd;
  Tone(snd, 44100, 0, 1);
  MpgSndSave(f, snd);
  SndFree(snd);
  MpgClose(f);
  ASSERT_TRUE(ErrNone()) << ErrGetText();
  EXPECT_EQ(ProbeInt(mp2, "stream=bit_rate", "a:0"), 192000);
  EXPECT_EQ(ProbeInt(mp2, "stream=channels", "a:0"), 1);
}

// A VCD stream is packed in 2324-byte sectors.
TEST_F(MpgTest, TypeOneWritesVcd) {
  for (int32_t type : {kMpgTypeVcd, kMpgTypeSvcd}) {
    // The type applies to files created from now on, so it has to be set before the writer is
    // opened; SetUp puts MPEG-1 back for the next test.
    MpgSetType(type);
    const std::string pics = SourcePictures(Path("src.raw"), 25);
    WriteJob job;
    job.frames = 25;
    job.soundFrames = 44100;
    const std::string out = Path("vcd.mpg");
    WriteThroughUni(out, pics, job);
    ASSERT_TRUE(ErrNone()) << ErrGetText();
    const std::string data = ReadAll(out);
    // A lower bound on the size, so an empty or nearly empty file cannot pass the sector checks
    // below.
    ASSERT_GT(data.size(), 10 * 2324u);
    ASSERT_EQ(data.size() % 2324, 0u);
    // Every sector must open with a pack header, whose start code is 00 00 01 BA. The length of 4
    // is given because the string begins with zero bytes and would otherwise be empty.
    for (size_t at = 0; at < data.size(); at += 2324)
      ASSERT_EQ(data.substr(at, 4), std::string("\0\0\1\xBA", 4)) << "sector at " << at;
    EXPECT_EQ(ProbeInt(out, "stream=nb_read_frames"), 25);
  }
}

TEST_F(MpgTest, EveryFrameRate) {
  const std::string pics = SourcePictures(Path("src.raw"), 6, 64, 48);
  const struct {
    double rate;
    const char* probe;
  } rates[] = {{23.976, "24000/1001"}, {24, "24/1"}, {25, "25/1"},          {29.97, "30000/1001"},
               {30, "30/1"},           {50, "50/1"}, {59.94, "60000/1001"}, {60, "60/1"}};
  for (const auto& r : rates) {
    SCOPED_TRACE(r.probe);
    const std::string out = Path("rate.m1v");
    QMPGFile f;
    // MpgCreate changes the rate it is handed, so it gets a copy: 29.97 comes back as exactly
    // 30000 / 1001.
    double rate = r.rate;
    MpgCreate(f, out, rate, 6);
    EXPECT_DOUBLE_EQ(rate, MpgValidFrameRate(r.rate));
    Qimg img;
    for (int i = 0; i < 6; ++i) {
      PictureOf(pics, i, 64, 48, img);
      MpgImgSave(f, img);
    }
    ImgFree(img);
    MpgClose(f);
    ASSERT_TRUE(ErrNone()) << ErrGetText();
    EXPECT_EQ(Probe(out, "stream=r_frame_rate"), std::string(r.probe) + "\n");
    EXPECT_EQ(ProbeInt(out, "stream=nb_read_frames"), 6);
  }
}

// Mean PSNR against the source of a read-back file, decoded by our module.
double MeanPsnr(const std::string& file, const std::string& pics, int frames) {
  QMPGFile f;
  MpgOpen(f, file, 0, 0, nullptr);
  EXPECT_TRUE(ErrNone()) << ErrGetText();
  EXPECT_EQ(f.frameCount, frames);
  Qimg img;
  double sum = 0;
  const size_t bytes = 352 * 288 * 3;
  for (int i = 1; i <= f.frameCount; ++i) {
    MpgImgLoad(f, img, i, 0);
    sum += Psnr(img.data, reinterpret_cast<const uint8_t*>(pics.data()) + bytes * size_t(i - 1), bytes);
  }
  ImgFree(img);
  MpgClose(f);
  // The sum is divided by the expected number of frames, so a file that lost some scores lower.
  // The frame size is fixed at 352x288.
  return sum / frames;
}

TEST_F(MpgTest, QualityMatchesFfmpegAtTheSameRate) {
  const int frames = 50;
  const std::string src = Path("src.raw");
  const std::string pics = SourcePictures(src, frames);
  // Bit rates count in units of 1024 bit/s here, which is why ffmpeg is given 1150 * 1024 =
  // 1177600 below. With 1150000 it would have fewer bits to spend and the comparison would be
  // uneven.
  MpgBitRate(1150);
  const std::string ours = Path("ours.m1v");
  WriteJob job;
  job.frames = frames;
  job.soundFrames = 0;
  WriteThroughUni(ours, pics, job);
  ASSERT_TRUE(ErrNone()) << ErrGetText();
  const std::string theirs = Path("theirs.m1v");
  Ffmpeg("-f rawvideo -pix_fmt bgr24 -s 352x288 -r 25 -i " + src + " -c:v mpeg1video -b:v " +
         std::to_string(1150 * 1024) + " -g 15 -bf 2 " + theirs);
  const double a = MeanPsnr(ours, pics, frames), b = MeanPsnr(theirs, pics, frames);
  // Both files are decoded by the same module and measured against the same source, so the
  // difference lies in the encoding. Up to 1 dB below ffmpeg is accepted.
  EXPECT_GE(a, b - 1.0) << "ours " << a << " dB, ffmpeg " << b << " dB";
}

// A failing multiplexer keeps both streams and reports it; nothing temporary remains.
TEST_F(MpgTest, MultiplexerFailureKeepsBothStreams) {
  const MpgMplexFunc previous =
      MpgSetMplexFunc([](const char*, const char*, const char*, int32_t, int32_t) -> int32_t { return 0; });
  const std::string pics = SourcePictures(Path("src.raw"), 10);
  const std::string out = Path("fail.mpg");
  QMPGFile f;
  double rate = 25;
  MpgCreate(f, out, rate, 10);
  Qimg img;
  Qsnd snd;
  for (int i = 0; i < 10; ++i) {
    PictureOf(pics, i, 352, 288, img);
    MpgImgSave(f, img);
  }
  // 17640 samples are 0.4 s, the length of ten pictures at 25 fps.
  Tone(snd, 17640, 0, 2);
  MpgSndSave(f, snd);
  // The two streams are joined on closing, so the failure appears here and not while saving; the
  // replacement must stay in place until then.
  EXPECT_EQ(Caught([&] { MpgClose(f); }), Pair(kErrMovie, kMovieCreate));
  MpgSetMplexFunc(previous);
  ImgFree(img);
  SndFree(snd);
  // The video takes the name that was asked for, although its content is a bare video stream, and
  // the sound stands beside it with ".mp2" added.
  EXPECT_EQ(Probe(out, "format=format_name"), "mpegvideo\n");
  EXPECT_EQ(ProbeInt(out, "stream=nb_read_frames"), 10);
  EXPECT_EQ(Probe(out + ".mp2", "stream=codec_name", "a:0"), "mp2\n");
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(MpgTest, RefusedWriterSettings) {
  const std::string pics = SourcePictures(Path("src.raw"), 1);
  Qimg img;
  PictureOf(pics, 0, 352, 288, img);
  {
    QMPGFile f;
    double rate = 0;  // no MPEG rate
    MpgCreate(f, Path("r0.m1v"), rate, 5);
    // MpgCreate accepts the rate; the refusal comes with the first picture, before any file
    // appears under the target name.
    EXPECT_EQ(Caught([&] { MpgImgSave(f, img); }), Pair(kErrMovie, kMovieCreate));
    MpgClose(f);
    EXPECT_FALSE(fs::exists(Path("r0.m1v")));
  }
  {
    QMPGFile f;
    double rate = 25;
    MpgCreate(f, Path("wide.m1v"), rate, 5);
    Qimg wide;
    // The width field of an MPEG-1 sequence header has 12 bits and ends at 4095, so 4090 would fit
    // by itself but not once it is rounded up to whole 16-pixel macroblocks.
    ASSERT_EQ(_imgalloc_(wide, 4090, 16, 24, __LINE__, "Test.wide"), 0);  // padded to 4096
    std::memset(wide.data, 80, size_t(wide.size));
    EXPECT_EQ(Caught([&] { MpgImgSave(f, wide); }), Pair(kErrMovie, kMovieCreate));
    ImgFree(wide);
    MpgClose(f);
  }
  {
    QMPGFile f;
    double rate = 25;
    MpgCreate(f, Path("bad.mp2"), rate, 0);
    Qsnd snd;
    // MPEG-1 layer II knows 32, 44.1 and 48 kHz; one rate below and one above that range must both
    // be refused.
    for (uint32_t r : {22050u, 96000u}) {
      Tone(snd, 1000, 0, 2, r);
      EXPECT_EQ(Caught([&] { MpgSndSave(f, snd); }), Pair(kErrMovie, kMovieCreate)) << r;
    }
    Tone(snd, 1000, 0, 2);
    // The same 4000 bytes are described anew: 1000 stereo frames of 4 bytes become 500
    // four-channel frames of 8, so the header agrees with the buffer and the channel count is what
    // gets refused.
    snd.format.nChannels = 4;
    snd.format.nBlockAlign = 8;
    snd.frames = 500;
    EXPECT_EQ(Caught([&] { MpgSndSave(f, snd); }), Pair(kErrMovie, kMovieCreate));
    SndFree(snd);
    MpgClose(f);
  }
  ImgFree(img);
  EXPECT_TRUE(TempFiles().empty());
}

// ---- tables --------------------------------------------------------------------------

TEST(MpgTables, FrameRateCodes) {
  // A rate between two legal ones takes the next higher: 26 goes to code 4 (29.97) and 29.98 to
  // code 5 (30). Above 60 the last code is kept, and zero or a negative rate gives 0, meaning no
  // rate.
  const struct {
    double rate;
    int32_t code;
  } rows[] = {{25.0, 3}, {26.0, 4},  {29.98, 5}, {70.0, 8}, {0.0, 0},   {-5.0, 0}, {23.976, 1},
              {24.0, 2}, {29.97, 4}, {30.0, 5},  {50.0, 6}, {59.94, 7}, {60.0, 8}};
  for (const auto& r : rows) EXPECT_EQ(MpgFrameRateCode(r.rate), r.code) << r.rate;
  EXPECT_DOUBLE_EQ(MpgValidFrameRate(26.0), 30000.0 / 1001);
  EXPECT_DOUBLE_EQ(MpgValidFrameRate(0), 0);
}

TEST(MpgTables, BitRates) {
  EXPECT_EQ(MpgBitRate(1758), 1758);
  // NOT_FOUND asks for the current value without changing it, while another negative number is a
  // real setting and is raised to 0.
  EXPECT_EQ(MpgBitRate(NOT_FOUND), 1758);
  EXPECT_EQ(MpgBitRate(500000), 102400);  // 104,857,200 bit/s at most
  EXPECT_EQ(MpgBitRate(-3), 0);
  EXPECT_EQ(MpgBitRate(1758), 1758);
  EXPECT_EQ(MpgAudioBitRate(1000), 384);
  // Audio rates are held between 32 and 384 kbit/s, and the query after this shows that the
  // limited value is what was stored.
  EXPECT_EQ(MpgAudioBitRate(8), 32);
  EXPECT_EQ(MpgAudioBitRate(NOT_FOUND), 32);
  EXPECT_EQ(MpgAudioBitRate(224), 224);
}

TEST(MpgTables, AudioFormat) {
  // The target is the lowest of 32, 44.1 and 48 kHz that is not below the source, or 48 kHz when
  // none is: 32001 goes to 44100 and 96000 to 48000. Mono stays mono unless stereo is asked for,
  // and six channels become two.
  const struct {
    uint32_t rate;
    uint16_t channels;
    bool stereo;
    uint32_t wantRate;
    uint16_t wantChannels;
  } rows[] = {{8000, 1, false, 32000, 1},  {32000, 2, false, 32000, 2}, {32001, 1, true, 44100, 2},
              {44100, 2, false, 44100, 2}, {96000, 6, false, 48000, 2}, {48000, 1, true, 48000, 2}};
  for (const auto& r : rows) {
    WAVEFORMATEX src{}, dst{};
    // The source is 8-bit in every row, so the 16 bits expected below must come from the function
    // and not from the input.
    WaveFormatPCM(src, r.rate, r.channels, 8);
    MpgAudioFormat(src, dst, r.stereo);
    EXPECT_EQ(dst.nSamplesPerSec, r.wantRate);
    EXPECT_EQ(dst.nChannels, r.wantChannels);
    EXPECT_EQ(dst.wBitsPerSample, 16);
    EXPECT_EQ(dst.nBlockAlign, r.wantChannels * 2);
    EXPECT_EQ(dst.nAvgBytesPerSec, r.wantRate * r.wantChannels * 2);
  }
}

// The progress callbacks are plain functions that can capture nothing, so they record into this
// global; each test that uses it clears it first.
std::vector<std::pair<double, int32_t>> gSeen;

void Recorder(OpenProgressInfo* info) {
  gSeen.emplace_back(info->percent, info->userValue);
  // Of the four values the relay test expects (20, 50, 80 and 89), just the last is above 85 and
  // sets the cancel.
  if (info->percent > 85) info->cancel = 1;
}

// First scan weighted, a second scan (another total) from 40; the library's own
// percent and user value go back unchanged, only the cancel travels back.
TEST(MpgTables, ProgressRelay) {
  QMpgRelay relay;
  relay.weight = 0.4;
  relay.callback = &Recorder;
  relay.userValue = 77;
  QMpgRelay* previous = MpgRelaySet(&relay);
  gSeen.clear();
  OpenProgressInfo info{};
  info.total = 1000;
  info.percent = 50;
  info.userValue = 5;
  MpgProgressRelay_(&info);
  // A changed total marks the start of a second scan, which begins where the first one's share
  // ends: 40 + 25 * 0.4 = 50, then 40 + 100 * 0.4 = 80. The first scan gave 50 * 0.4 = 20.
  info.total = 4000;
  info.percent = 25;
  MpgProgressRelay_(&info);
  info.percent = 100;
  MpgProgressRelay_(&info);
  EXPECT_DOUBLE_EQ(info.percent, 100);
  EXPECT_EQ(info.userValue, 5);
  EXPECT_EQ(relay.cancel, 0);
  // An offset set from outside takes the place of the 40 reached so far: 80 + 90 * 0.1 = 89,
  // enough to make the recorder cancel.
  relay.offset = 80;
  relay.weight = 0.1;
  info.percent = 90;
  MpgProgressRelay_(&info);
  // The old relay goes back before the ASSERT below, which could leave the test while the module
  // still pointed to a local object.
  MpgRelaySet(previous);
  ASSERT_EQ(gSeen.size(), 4u);
  EXPECT_DOUBLE_EQ(gSeen[0].first, 20);
  EXPECT_DOUBLE_EQ(gSeen[1].first, 50);
  EXPECT_DOUBLE_EQ(gSeen[2].first, 80);
  EXPECT_DOUBLE_EQ(gSeen[3].first, 89);
  EXPECT_EQ(gSeen[0].second, 77);
  EXPECT_EQ(relay.cancel, 1);
  EXPECT_EQ(info.cancel, 1);
}

// A program stream scan through MpgInfo reports rising percentages and can be cancelled.
TEST_F(MpgTest, InfoProgressAndCancel) {
  const std::string file = Path("p.mpg");
  Ffmpeg(
      "-f lavfi -i testsrc2=size=176x144:rate=25 -f lavfi -i sine=sample_rate=44100 -t 4 -c:v mpeg1video -c:a mp2 -f "
      "mpeg " +
      file);
  gSeen.clear();
  QffInfo info;
  MpgInfo(
      file, info, [](OpenProgressInfo* p) { gSeen.emplace_back(p->percent, p->userValue); }, 9);
  ASSERT_TRUE(ErrNone()) << ErrGetText();
  EXPECT_FALSE(info.cancelled);
  EXPECT_TRUE(info.pic.usable);
  EXPECT_TRUE(info.snd.usable);
  ASSERT_FALSE(gSeen.empty());
  // The user value of 9 must reach the callback unchanged on each call, and no combined percentage
  // may pass 100, even with both picture and sound being scanned.
  for (const auto& s : gSeen) {
    EXPECT_EQ(s.second, 9);
    EXPECT_LE(s.first, 100);
  }
  // a file no scan has seen (the library keeps the index of the last ones)
  const std::string other = Path("q.mpg");
  Ffmpeg("-f lavfi -i testsrc2=size=176x144:rate=25 -t 3 -c:v mpeg1video -f mpeg " + other);
  QMPGFile f;
  // Cancelling at the first report makes the open fail with the ordinary open error, so a caller
  // sees no separate code for it.
  EXPECT_EQ(Caught([&] { MpgOpen(f, other, 0, 0, [](OpenProgressInfo* p) { p->cancel = 1; }); }),
            Pair(kErrMovie, kMovieOpen));
}

}  // namespace
