// The conversion run: fake sources whose pixels carry their frame number,
// written to HAV (read back by our reader) and BMP sequences (counted and read
// back by ffprobe and ffmpeg); sound chunking, errors, stop and abort.
#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ErrText.h"
#include "core/FF_HAV.h"
#include "formats/ConForm.h"
#include "formats/ConFormRun.h"
#include "formats/ConFormStill.h"
#include "formats/ConFormUni.h"
#include "tests/formats/EngineTestUtil.h"

namespace ts::testing {
namespace {

namespace fs = std::filesystem;
using ts::testing::ReadAll;
using ts::testing::RunTool;
using ts::testing::WriteAll;

// Tests queue QConSource requests in a Script, set rate, interleave or callbacks through the
// ConSet functions, and call ConStart directly or through Run::Start. The run pulls requests from
// the script, which answers with end set once it is empty, and the output is then read back.
// Pictures carry their number in the pixels, so a list of numbers shows which were dropped,
// doubled or reordered. ConSet values are set before the start and cleared by ConDone between
// cases. Whatever a request points to has to outlive the run.
constexpr int32_t kW = 16, kH = 8;

// Frame n: every pixel blue = n & 255, green = n >> 8, red = 0x55.
void FramePic(Qimg& img, int32_t n) {
  // Only 16 bits of the number fit: 300 is stored as blue 44 and green 1. Pixels are addressed as
  // one run of 3-byte groups, which needs rows without padding; 16 x 3 = 48 bytes is already a
  // multiple of 4.
  ASSERT_EQ(_imgalloc_(img, kW, kH, 24, __LINE__, "Test.FramePic.img"), 0);
  for (int32_t i = 0; i < kW * kH; ++i) {
    img.data[3 * i] = uint8_t(n);
    img.data[3 * i + 1] = uint8_t(n >> 8);
    img.data[3 * i + 2] = 0x55;
  }
}
// Undoes FramePic from one pixel: 44 | 1 << 8 = 300. This needs an output format that keeps
// colours exactly.
int32_t FrameOf(const uint8_t* bgr) { return bgr[0] | bgr[1] << 8; }

void WriteHav(const std::string& name, int32_t frames, double fps, int32_t base = 0) {
  HAVCodec(HAV_CODEC_FAST);
  HAVKeyFrameRate(10);
  QHAVFile f;
  HAVCreate(f, name, fps);
  for (int32_t n = 1; n <= frames; ++n) {
    Qimg img;
    FramePic(img, base + n);
    HAVImgSave(f, img);
    ImgFree(img);
  }
  HAVClose(f);
  ASSERT_TRUE(ErrNone()) << ErrGetText();
}

// Frame numbers of a HAV file, and its sound frames.
std::vector<int32_t> ReadHav(const std::string& name, int32_t* soundFrames = nullptr) {
  std::vector<int32_t> out;
  QHAVFile f;
  HAVOpen(f, name);
  // A file that cannot be opened gives an empty list and leaves soundFrames as the caller set it,
  // so the comparison in the test fails.
  if (!ErrNone()) return out;
  Qimg img;
  for (int32_t i = 1; i <= f.header.frames; ++i) {
    HAVImgLoad(f, img, i, HAV_SEQUENTIAL);
    out.push_back(FrameOf(img.data));
  }
  if (soundFrames) *soundFrames = f.header.sndFrames;
  ImgFree(img);
  HAVClose(f);
  return out;
}

void WriteBmpSeq(const std::string& prefix, int32_t frames, int32_t base = 0) {
  for (int32_t n = 1; n <= frames; ++n) {
    Qimg img;
    FramePic(img, base + n);
    char num[16];
    std::snprintf(num, sizeof num, "%03d", n);
    ImgSave(prefix + num + ".bmp", img, ffBMP);
    ImgFree(img);
  }
  ASSERT_TRUE(ErrNone()) << ErrGetText();
}

// Frames of the BMP sequence pattern (printf form) as ffprobe counts them.
int32_t ProbeCount(const std::string& pattern) {
  ts::testing::ToolResult r =
      RunTool({"ffprobe", "-v", "error", "-f", "image2", "-start_number", "1", "-i", pattern, "-count_frames",
               "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0"});
  // -1 cannot equal an expected count, so a tool that fails is not mistaken for an empty sequence.
  if (r.status != 0) return -1;
  return std::atoi(r.out.c_str());
}

// Frame numbers of the BMP sequence, decoded by ffmpeg.
std::vector<int32_t> FfmpegFrames(const std::string& pattern) {
  ts::testing::ToolResult r = RunTool({"ffmpeg", "-v", "error", "-f", "image2", "-start_number", "1", "-i", pattern,
                                       "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
  std::vector<int32_t> out;
  // Raw bgr24 output has no headers or padding, so a picture is 16 x 8 x 3 = 384 bytes and starts
  // at a multiple of 384. A partial picture at the end is dropped and shows as a missing number.
  const size_t frame = size_t(kW) * kH * 3;
  for (size_t at = 0; at + frame <= r.out.size(); at += frame)
    out.push_back(FrameOf(reinterpret_cast<const uint8_t*>(r.out.data() + at)));
  return out;
}

// A queue of video or audio requests the callbacks answer from.
struct Script {
  std::deque<QConSource> items;
  int32_t asked = 0;
  void operator()(QConSource& q) {
    ++asked;
    if (items.empty()) {
      // The fresh record keeps fields of an earlier request out of the closing answer, and further
      // calls get the same reply.
      q = QConSource{};
      q.end = 1;
      return;
    }
    q = items.front();
    items.pop_front();
  }
};

QConSource Request(int32_t kind, const void* source) {
  QConSource q;
  q.kind = kind;
  // Stored as a bare pointer to a Qimg, Qsnd, QUniInfo or C string, depending on kind; the target
  // must stay alive and in place until the run is over.
  q.source = source;
  q.first = NOT_FOUND;
  q.count = NOT_FOUND;
  q.startTime = NOT_GIVEN;
  q.lengthTime = NOT_GIVEN;
  q.frameRate = NOT_GIVEN;
  q.repeat = 1;
  q.direction = 1;
  q.seqMax = 100000;
  return q;
}

class Run : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ConDone();
  }
  void TearDown() override {
    // The run is closed down before the pictures and sounds its requests point to are freed.
    ConDone();
    for (Qimg& p : pics_) ImgFree(p);
    for (Qsnd& s : snds_) SndFree(s);
    EngineTest::TearDown();
  }
  // n memory pictures numbered base + 1 .., each its own request at fps.
  void AddMemory(Script& s, int32_t n, double fps, int32_t base = 0) {
    for (int32_t i = 1; i <= n; ++i) {
      // A deque leaves earlier elements in place when one is added at the end; a growing vector
      // would move them and break the pointers already queued. Sound relies on the same for the
      // references it returns.
      pics_.emplace_back();
      FramePic(pics_.back(), base + i);
      QConSource q = Request(kConMemory, &pics_.back());
      q.frameRate = fps;
      s.items.push_back(q);
    }
  }
  Qsnd& Sound(int32_t frames, uint32_t rate, uint16_t channels, uint16_t bits) {
    snds_.emplace_back();
    Qsnd& s = snds_.back();
    SndMakeSilence(s, frames, rate, channels, bits);
    return s;
  }
  QffSaveInfo Settings(int32_t id) {
    QffSaveInfo si;
    FFSaveInit(si, ffPictures);
    FFSaveSetFormat(si, id);
    WAVEFORMATEX w{}, o{};
    FFSavePrepare(si, kW, kH, 24, si, w, o);
    return si;
  }
  // Runs with the scripts; the error pair the run left.
  std::pair<int32_t, int32_t> Start(const std::string& video, const std::string& audio, int32_t id, Script* v,
                                    Script* a, QConReport& report) {
    // std::ref ties the callback to the caller's script; a copy would empty its own queue and
    // leave the test's script unchanged. A null script registers nothing for that side.
    if (v) ConSetVideoSourceCBF(std::ref(*v));
    if (a) ConSetAudioSourceCBF(std::ref(*a));
    const QffSaveInfo si = Settings(id);
    return Caught([&] { ConStart(video, audio, si, report); });
  }
  std::deque<Qimg> pics_;
  std::deque<Qsnd> snds_;
};

std::vector<int32_t> Each(int32_t from, int32_t to, const std::function<int32_t(int32_t)>& times) {
  std::vector<int32_t> v;
  // Runs up or down depending on the ends, both included, and a count of 0 leaves the number out.
  // With i % 2 over 1 to 5 the result is 1, 3, 5.
  for (int32_t i = from; from <= to ? i <= to : i >= to; i += from <= to ? 1 : -1)
    for (int32_t k = times(i); k > 0; --k) v.push_back(i);
  return v;
}

TEST_F(Run, FrameTimingTable) {
  WriteHav(Path("h25.hav"), 300, 25.0);
  WriteHav(Path("ntsc.hav"), 1000, 24000.0 / 1001);
  WriteBmpSeq(Path("seq"), 20);
  QUniInfo h25, ntsc;
  ASSERT_TRUE(UniInfo(Path("h25.hav"), h25, 1, false, nullptr, 0));
  ASSERT_TRUE(UniInfo(Path("ntsc.hav"), ntsc, 1, false, nullptr, 0));
  const std::string seqName = Path("seq001.bmp");

  enum Src { kMem, kHav25, kNtsc, kSeq };
  struct Part {
    Src src;
    int32_t n = 0;  // memory pictures
    double fps = 25;
    int32_t first = NOT_FOUND, count = NOT_FOUND, repeat = 1, direction = 1;
    double start = NOT_GIVEN;
    int32_t base = 0;
  };
  struct Case {
    const char* name;
    std::vector<Part> parts;
    double outFps;
    int32_t keep;
    std::vector<int32_t> expected;
  };
  // At 25 to 30 each fifth picture is doubled, so 250 become 300; 50 to 25 keeps the odd numbers,
  // 125 of 250. From 23.976 to 29.97 the ratio is exactly 5 to 4, so 1000 become 1250. With keep 0
  // the rates are ignored and 20 pictures stay 20, where keep -1 makes 60. A repeat of 3 holds
  // each picture in place (1, 1, 1, 2 ...) and does not replay the sequence.
  const Case cases[] = {
      {"25->30 over 250", {{kMem, 250, 25}}, 30, -1, Each(1, 250, [](int32_t i) { return i % 5 ? 1 : 2; })},
      {"50->25", {{kMem, 250, 50}}, 25, -1, Each(1, 250, [](int32_t i) { return i % 2; })},
      {"10->30 keep", {{kMem, 20, 10}}, 30, -1, Each(1, 20, [](int32_t) { return 3; })},
      {"10->30 no keep", {{kMem, 20, 10}}, 30, 0, Each(1, 20, [](int32_t) { return 1; })},
      {"23.976->29.97 over 1000",
       {{kNtsc}},
       30000.0 / 1001,
       -1,
       Each(1, 1000, [](int32_t i) { return i % 4 ? 1 : 2; })},
      {"two rates",
       {{kMem, 10, 25}, {kMem, 10, 50, NOT_FOUND, NOT_FOUND, 1, 1, NOT_GIVEN, 100}},
       25,
       -1,
       [] {
         // Ten pictures at 25 pass one for one, then ten at 50 are halved to 102, 104 up to 110,
         // 15 in all. A lone 50 fps source keeps the odd numbers instead, so the place in the run
         // matters and not just the ratio.
         std::vector<int32_t> v = Each(1, 10, [](int32_t) { return 1; });
         for (int32_t i = 102; i <= 110; i += 2) v.push_back(i);
         return v;
       }()},
      {"backwards", {{kHav25, 0, 25, 1, 10, 1, -1}}, 25, -1, Each(10, 1, [](int32_t) { return 1; })},
      {"repeat 3", {{kSeq, 0, 25, 1, 4, 3}}, 25, -1, Each(1, 4, [](int32_t) { return 3; })},
      {"start 2.0 s", {{kHav25, 0, 25, NOT_FOUND, 3, 1, 1, 2.0}}, 25, -1, {51, 52, 53}},
      {"start 4.6 s", {{kHav25, 0, 25, NOT_FOUND, 2, 1, 1, 4.6}}, 25, -1, {116, 117}},
  };
  int caseNo = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script v;
    for (const Part& p : c.parts) {
      QConSource q;
      switch (p.src) {
        // AddMemory has already queued its requests, so continue goes on with the next part and
        // passes over the shared push_back below.
        case kMem: AddMemory(v, p.n, p.fps, p.base); continue;
        case kHav25: q = Request(kConDescription, &h25); break;
        case kNtsc: q = Request(kConDescription, &ntsc); break;
        case kSeq:
          q = Request(kConFile, seqName.c_str());
          q.frameRate = 25;
          break;
      }
      q.first = p.first;
      q.count = p.count;
      q.repeat = p.repeat;
      q.direction = p.direction;
      q.startTime = p.start;
      v.items.push_back(q);
    }
    ConSetFrameRate(c.keep, c.outFps);
    ConSetFrameCount(int32_t(c.expected.size()));
    // the long cases into HAV, the short ones into BMP sequences for the outside tools
    const bool toSeq = c.expected.size() <= 40;
    const std::string dir = "out" + std::to_string(caseNo++);
    // A directory for each case keeps the f%03d pattern from picking up pictures of an earlier
    // one.
    fs::create_directory(Path(dir));
    const std::string out = toSeq ? Path(dir + "/f001.bmp") : Path(dir + "/out.hav");
    QConReport report;
    ASSERT_EQ(Start(out, "", toSeq ? ffBMP : ffHAV, &v, nullptr, report), std::make_pair(0, 0)) << ErrGetText();
    EXPECT_EQ(report.framesWritten, int32_t(c.expected.size()));
    EXPECT_EQ(report.videoFile, out);
    if (toSeq) {
      const std::string pattern = Path(dir + "/f%03d.bmp");
      EXPECT_EQ(ProbeCount(pattern), int32_t(c.expected.size()));
      EXPECT_EQ(FfmpegFrames(pattern), c.expected);
    } else {
      EXPECT_EQ(ReadHav(out), c.expected);
    }
    ConDone();
  }
}

TEST_F(Run, ExactRatesAndTimes) {
  struct Case {
    double rate;
    int64_t num, den;
  };
  // 29.97 stays 2997/100 and is not bent to 30000/1001, although the two differ by only about
  // 0.00003. Zero, negative, NaN and infinite rates give 0/1, so the denominator is never zero
  // here.
  const Case cases[] = {{30000.0 / 1001, 30000, 1001},
                        {29.97, 2997, 100},
                        {12.5, 25, 2},
                        {25, 25, 1},
                        {24000.0 / 1001, 24000, 1001},
                        {0, 0, 1},
                        {-3, 0, 1},
                        {NAN, 0, 1},
                        {INFINITY, 0, 1}};
  for (const Case& c : cases) {
    const QConFraction f = ConRateFraction(c.rate);
    EXPECT_EQ(f.num, c.num) << c.rate;
    EXPECT_EQ(f.den, c.den) << c.rate;
  }
  // In doubles 4.6 * 25 comes to 114.99999999999999, which plain truncation would make 114. With
  // 115 pictures passed over, a start at 4.6 s begins with frame 116.
  EXPECT_EQ(ConTimeToCount(4.6, 25), 115);
  EXPECT_EQ(ConTimeToCount(2.0, 25), 50);
  EXPECT_EQ(ConTimeToCount(NAN, 25), 0);
  EXPECT_EQ(ConTimeToCount(-1, 25), 0);
  // A count too large for 32 bits is held at the maximum; casting such a double straight to
  // int32_t would be undefined.
  EXPECT_EQ(ConTimeToCount(1e300, 25), INT32_MAX);
}

// Chunk sizes seen by the sound function.
struct Chunks {
  std::vector<int32_t> sizes;
  void operator()(QConAudioFunc& a) {
    sizes.push_back(a.source->frames);
    // Handing the source back as the result passes the sound on unchanged, so sizes are watched
    // without altering what is written.
    a.result = a.source;
  }
};

TEST_F(Run, SoundChunksFollowExactCounts) {
  const double fps = 30000.0 / 1001;
  const int32_t frames = 300;
  // One picture lasts 44100 * 1001 / 30000 = 1471.47 samples, so chunks cannot all be the same
  // size, but 300 pictures come out whole.
  const int64_t total = int64_t(frames) * 44100 * 1001 / 30000;  // 441441
  // 1 and 25 divide 300 evenly; 29 gives ten full chunks for 290 pictures and leaves the sound of
  // ten more for the tail.
  for (int32_t interleave : {1, 29, 25}) {
    SCOPED_TRACE(interleave);
    Script v, a;
    AddMemory(v, frames, fps);
    a.items.push_back(Request(kConMemory, &Sound(int32_t(total), 44100, 1, 16)));
    Chunks chunks;
    ConSetAudioFuncCBF(std::ref(chunks));
    ConSetFrameRate(-1, fps);
    ConSetInterleave(interleave);
    const std::string out = Path("snd" + std::to_string(interleave) + ".hav");
    QConReport report;
    ASSERT_EQ(Start(out, out, ffHAV, &v, &a, report), std::make_pair(0, 0)) << ErrGetText();
    int64_t sum = 0;
    const size_t due = size_t(frames / interleave);
    ASSERT_GE(chunks.sizes.size(), due);
    for (size_t j = 0; j < due; ++j) {
      sum += chunks.sizes[j];
      // The running sum is checked, not each size, so rounding cannot pile up unseen: at
      // interleave 1 it goes 1471, 2942, 4414, which makes the third chunk 1472. Multiplying
      // before dividing keeps the fraction until the last step.
      EXPECT_EQ(sum, int64_t(j + 1) * interleave * 44100 * 1001 / 30000) << "chunk " << j;
    }
    for (size_t j = due; j < chunks.sizes.size(); ++j) sum += chunks.sizes[j];
    EXPECT_EQ(sum, total);
    int32_t stored = 0;
    EXPECT_EQ(ReadHav(out, &stored).size(), size_t(frames));
    EXPECT_EQ(stored, total);
    EXPECT_EQ(report.samplesWritten, total);
    ConDone();
  }
}

// Interleave 0 at 25 fps: one second of sound per chunk, as ffprobe sees the
// packets of the AVI.
TEST_F(Run, AviWithSoundGetsOneSecondChunks) {
  const int32_t frames = 75;
  Script v, a;
  AddMemory(v, frames, 25);
  a.items.push_back(Request(kConMemory, &Sound(3 * 44100, 44100, 1, 16)));
  ConSetFrameRate(-1, 25);
  ConSetInterleave(0);
  const std::string out = Path("snd.avi");
  QConReport report;
  ASSERT_EQ(Start(out, out, ffAVI, &v, &a, report), std::make_pair(0, 0)) << ErrGetText();
  ConDone();
  // ffprobe splits a sound chunk into packets; adjoining packets are one chunk
  const ToolResult r = RunTool({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_packets", "-show_entries",
                                "packet=pos,size", "-of", "csv=p=0", out});
  ASSERT_EQ(r.status, 0);
  std::vector<int64_t> chunkBytes;
  int64_t end = -1;
  for (size_t at = 0; at < r.out.size();) {
    const size_t nl = std::min(r.out.find('\n', at), r.out.size());
    const std::string line = r.out.substr(at, nl - at);
    at = nl + 1;
    const size_t comma = line.find(',');
    if (comma == std::string::npos) continue;
    // Each line holds the size first and the position second, the reverse of the order in the
    // request.
    const int64_t size = std::atoll(line.c_str()), pos = std::atoll(line.c_str() + comma + 1);
    // A packet that starts where the last one ended belongs to the same chunk: 4096 bytes at 1000
    // are continued at 5096. A gap means other data lies between. With end at -1 the first packet
    // opens the first chunk.
    if (pos != end) chunkBytes.push_back(0);
    chunkBytes.back() += size;
    end = pos + size;
  }
  // One second of 16-bit mono at 44100 is 88200 bytes.
  EXPECT_EQ(chunkBytes, std::vector<int64_t>(3, 88200));
  const ToolResult n = RunTool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                "stream=nb_read_frames", "-of", "csv=p=0", out});
  EXPECT_EQ(n.out, "75\n");
}

TEST_F(Run, SoundChunkShapes) {
  {
    SCOPED_TRACE("interleave 0 on one file");
    Script v, a;
    AddMemory(v, 75, 25);
    a.items.push_back(Request(kConMemory, &Sound(3 * 44100, 44100, 2, 16)));
    Chunks chunks;
    ConSetAudioFuncCBF(std::ref(chunks));
    ConSetFrameRate(-1, 25);
    ConSetInterleave(0);
    QConReport report;
    // The two names are spelled differently but mean one file, so comparing the bare strings would
    // not show that sound and pictures go together.
    ASSERT_EQ(Start(Path("i0.hav"), Path("./i0.hav"), ffHAV, &v, &a, report), std::make_pair(0, 0));
    EXPECT_EQ(chunks.sizes, std::vector<int32_t>({44100, 44100, 44100}));
    ConDone();
  }
  {
    SCOPED_TRACE("no picture output");
    Script v, a;
    AddMemory(v, 10, 25);
    a.items.push_back(Request(kConMemory, &Sound(100000, 44100, 1, 8)));
    Chunks chunks;
    ConSetAudioFuncCBF(std::ref(chunks));
    ConSetFrameRate(-1, 25);
    ConSetInterleave(1);
    QConReport report;
    ASSERT_EQ(Start("", "", ffHAV, &v, &a, report), std::make_pair(0, 0));
    // Without picture output the interleave of 1 has no effect and sound goes by the second:
    // 100000 = 2 * 44100 + 11800. It also runs on past the ten pictures, which last 0.4 s.
    EXPECT_EQ(chunks.sizes, std::vector<int32_t>({44100, 44100, 11800}));
    EXPECT_EQ(report.framesWritten, 0);
    ConDone();
  }
  {
    SCOPED_TRACE("silence between two sounds");
    Script v, a;
    AddMemory(v, 50, 25);
    a.items.push_back(Request(kConMemory, &Sound(22050, 22050, 2, 16)));
    QConSource silence = Request(kConSilence, nullptr);
    silence.count = 4000;
    a.items.push_back(silence);
    a.items.push_back(Request(kConMemory, &Sound(22050, 22050, 2, 16)));
    ConSetFrameRate(-1, 25);
    ConSetInterleave(5);
    QConReport report;
    ASSERT_EQ(Start(Path("sil.hav"), Path("sil.hav"), ffHAV, &v, &a, report), std::make_pair(0, 0));
    QHAVFile f;
    HAVOpen(f, Path("sil.hav"));
    EXPECT_EQ(f.sound.nSamplesPerSec, 22050u);
    EXPECT_EQ(f.sound.nChannels, 2);
    EXPECT_EQ(f.sound.wBitsPerSample, 16);
    // The two sounds alone make 44100, so a higher count shows that the silence was written too.
    // Its 4000 frames come in at 8000, half a second, and grow to about 11025 at 22050.
    EXPECT_GT(f.header.sndFrames, 2 * 22050);
    HAVClose(f);
    ConDone();
  }
  {
    SCOPED_TRACE("separate sound file takes its own format");
    Script v, a;
    AddMemory(v, 5, 25);
    a.items.push_back(Request(kConMemory, &Sound(44100, 44100, 1, 16)));
    ConSetFrameRate(-1, 25);
    ConSetFrameCount(5);
    QConReport report;
    // HAV holds sound only after a picture: its own answer, not "Movie format not supported."
    EXPECT_EQ(Start(Path("p001.bmp"), Path("s.hav"), ffBMP, &v, &a, report), std::make_pair(kErrMovie, kMovieWrite));
  }
}

TEST_F(Run, SoundOfThreeSourcesToAWavFile) {
  const double fps = 30000.0 / 1001;
  Script v, a;
  AddMemory(v, 60, fps);
  // at the rate silence comes in, so the counts add up without a rate conversion
  a.items.push_back(Request(kConMemory, &Sound(30011, 8000, 2, 16)));
  QConSource silence = Request(kConSilence, nullptr);
  silence.count = 4321;
  a.items.push_back(silence);
  a.items.push_back(Request(kConMemory, &Sound(22050, 8000, 2, 16)));
  ConSetFrameRate(-1, fps);
  ConSetInterleave(7);
  QConReport report;
  ASSERT_EQ(Start(Path("out.hav"), Path("out.wav"), ffHAV, &v, &a, report), std::make_pair(0, 0)) << ErrGetText();
  EXPECT_EQ(ReadHav(Path("out.hav")).size(), 60u);
  const auto soxi = RunTool({"soxi", "-s", Path("out.wav")});
  // The total is 56382 frames, about 7 seconds at 8000 against 2 seconds of pictures, so the sound
  // has to be written on after the last picture and not cut there.
  EXPECT_EQ(soxi.out, std::to_string(30011 + 4321 + 22050) + "\n");
  EXPECT_EQ(report.samplesWritten, 30011 + 4321 + 22050);
}

// Stops or aborts from the error or progress callback.
TEST_F(Run, ErrorAnswers) {
  struct Case {
    int32_t answer;
    bool fixOnCall;
    std::vector<int32_t> expected;  // empty: the output was deleted
    int32_t state;
  };
  // The fourth of six pictures is broken. Stop keeps the three before it, retry loads it again
  // after the repair, and skip leaves the whole source, so 5 and 6 are lost too. Answer 0 goes on
  // within the source and shows 3 twice.
  const Case cases[] = {
      {kConActAbort, false, {}, kConAbort},
      {kConActStop, false, {1, 2, 3}, kConStop},
      {kConActRetry, true, {1, 2, 3, 4, 5, 6, 101, 102}, kConRunning},
      {kConActSkip, false, {1, 2, 3, 101, 102}, kConRunning},
      {0, false, {1, 2, 3, 3, 5, 6, 101, 102}, kConRunning},  // the picture held stands in
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const std::string dir = Path("e" + std::to_string(c.answer));
    fs::create_directory(dir);
    WriteBmpSeq(dir + "/in", 6);
    WriteBmpSeq(dir + "/more", 2, 100);
    const std::string bad = dir + "/in004.bmp";
    fs::resize_file(bad, 20);  // a header cut short
    const std::string in = dir + "/in001.bmp", more = dir + "/more001.bmp";
    Script v;
    v.items.push_back(Request(kConFile, in.c_str()));
    v.items.push_back(Request(kConFile, more.c_str()));
    std::vector<std::string> names;
    int32_t processed = 0;
    ConSetProgressCBF([&](QConProgress& p) { processed = p.framesProcessed; },
                      [&](const std::string& name, int32_t& answer) {
                        names.push_back(name);
                        // The repair happens inside the callback, before the answer is returned,
                        // because a retry reads the file again after that.
                        if (c.fixOnCall) WriteBmpSeq(dir + "/in", 6);
                        answer = c.answer;
                      });
    ConSetFrameRate(-1, 25);
    ConSetFrameCount(8);
    QConReport report;
    const std::string out = dir + "/out.hav";
    ASSERT_EQ(Start(out, "", ffHAV, &v, nullptr, report), std::make_pair(0, 0)) << ErrGetText();
    EXPECT_EQ(names, std::vector<std::string>({bad}));
    // A stop or abort shows in the state only, since the error pair is 0, 0 for each of the
    // answers.
    EXPECT_EQ(ConState(), c.state);
    // a source left early counts in full
    if (c.state == kConRunning) {
      // With skip only five pictures are written, yet progress still ends at 8.
      EXPECT_EQ(processed, 8);
    }
    if (c.expected.empty()) {
      EXPECT_FALSE(fs::exists(out));
    } else {
      EXPECT_EQ(ReadHav(out), c.expected);
    }
    ConDone();
  }
}

TEST_F(Run, StopAbortAndWhatStays) {
  struct Case {
    int32_t state;
    bool kept;
  };
  for (const Case& c : {Case{kConStop, true}, Case{kConAbort, false}}) {
    SCOPED_TRACE(c.state);
    const std::string dir = Path("s" + std::to_string(c.state));
    fs::create_directory(dir);
    // The name fits the numbering of the output, so an abort that deleted by pattern would take
    // this file too.
    WriteAll(dir + "/f999.bmp", "not ours");
    Script v;
    AddMemory(v, 30, 25);
    int32_t calls = 0;
    ConSetProgressCBF(
        [&](QConProgress& p) {
          // The state is changed from within the run, at the fifth picture; that one is still
          // written and no sixth follows.
          if (++calls == 5) ConSetState(c.state);
          EXPECT_EQ(p.framesProcessed, calls);
        },
        nullptr);
    ConSetFrameRate(-1, 25);
    ConSetFrameCount(30);
    QConReport report;
    ASSERT_EQ(Start(dir + "/f001.bmp", "", ffBMP, &v, nullptr, report), std::make_pair(0, 0));
    // The count tells what was written, even after an abort has deleted those files.
    EXPECT_EQ(report.framesWritten, 5);
    EXPECT_EQ(fs::exists(dir + "/f005.bmp"), c.kept);
    EXPECT_EQ(fs::exists(dir + "/f001.bmp"), c.kept);
    EXPECT_FALSE(fs::exists(dir + "/f006.bmp"));
    EXPECT_TRUE(fs::exists(dir + "/f999.bmp"));  // never written by the run
    ConDone();
  }
  {
    SCOPED_TRACE("a run that writes nothing leaves existing files");
    WriteAll(Path("old.bmp"), "existing");
    WriteAll(Path("old.hav"), "existing");
    WriteAll(Path("broken.bmp"), "BM");
    const std::string broken = Path("broken.bmp");
    Script v;
    v.items.push_back(Request(kConFile, broken.c_str()));
    ConSetFrameRate(-1, 25);
    QConReport report;
    ASSERT_EQ(Start(Path("old.bmp"), "", ffBMP, &v, nullptr, report), std::make_pair(0, 0));
    // The only source yields no picture, so the run ends without an error, and the old content
    // must survive. The output may therefore not be emptied before there is a picture to write.
    EXPECT_EQ(ReadAll(Path("old.bmp")), "existing");
    EXPECT_EQ(report.framesWritten, 0);
    ConDone();
  }
  {
    SCOPED_TRACE("two-pass first pass");
    Script v;
    AddMemory(v, 12, 25);
    std::vector<int32_t> seen;
    ConSetVideoFuncCBF([&](QConVideoFunc& f) {
      // The counter starts at 0 while pictures are numbered from 1, so it equals the number of
      // calls made before this one.
      EXPECT_EQ(f.frameCounter, int32_t(seen.size()));
      seen.push_back(FrameOf(f.source->data));
      f.result = f.source;
    });
    ConSetFrameRate(-1, 25);
    QConReport report;
    // Counting uses up a directory iterator, so new ones are made after the run. Equal counts show
    // that empty output names create no file.
    const auto before = std::distance(fs::directory_iterator(Path("")), fs::directory_iterator());
    ASSERT_EQ(Start("", "", ffBMP, &v, nullptr, report), std::make_pair(0, 0));
    EXPECT_EQ(seen, Each(1, 12, [](int32_t) { return 1; }));
    EXPECT_EQ(report.framesWritten, 0);
    EXPECT_TRUE(report.videoFile.empty());
    EXPECT_EQ(std::distance(fs::directory_iterator(Path("")), fs::directory_iterator()), before);
    ConDone();
  }
}

TEST_F(Run, LoopGuardsEndTheRun) {
  struct Case {
    const char* name;
    std::function<void(QConSource&)> audio;
    bool nilFunc;
  };
  const Case cases[] = {
      {"no source now, for ever", [](QConSource& q) { q = Request(kConNoSource, nullptr); }, false},
      {"sound function without result", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script v;
    AddMemory(v, 3, 25);
    int32_t asked = 0;
    if (c.audio) {
      ConSetAudioSourceCBF([&](QConSource& q) {
        c.audio(q);
        if (++asked > 1000) q.end = 1;  // the guard failed
      });
    } else {
      ConSetAudioSourceCBF([&](QConSource& q) {
        q = Request(kConMemory, &Sound(10, 8000, 1, 8));
        ++asked;
      });
    }
    // Each sound is swallowed here, so the run could fetch new ones for ever without any output to
    // show for them.
    if (c.nilFunc) ConSetAudioFuncCBF([](QConAudioFunc& a) { a.result = nullptr; });
    ConSetVideoSourceCBF(std::ref(v));
    ConSetFrameRate(-1, 25);
    ConSetInterleave(1);
    QConReport report;
    EXPECT_EQ(Caught([&] { ConStart("", "", QffSaveInfo{}, report); }), std::make_pair(0, 0));
    // The run has to give up by itself; the limit of 1000 in the first source only keeps the test
    // from hanging.
    EXPECT_LT(asked, 1000);
    ConDone();
  }
}

TEST_F(Run, SilenceWithoutLengthIsEmpty) {
  struct Case {
    const char* name;
    int32_t count;
    double length;
  };
  // Missing, negative and NaN lengths count as zero frames, and the run moves on to the sound
  // behind the silence.
  const Case cases[] = {{"no count, no length", NOT_FOUND, NOT_GIVEN},
                        {"negative count", -5, NOT_GIVEN},
                        {"NaN length", NOT_FOUND, NAN},
                        {"negative length", NOT_FOUND, -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script v, a;
    AddMemory(v, 25, 25);
    QConSource silence = Request(kConSilence, nullptr);
    silence.count = c.count;
    silence.lengthTime = c.length;
    a.items.push_back(silence);
    a.items.push_back(Request(kConMemory, &Sound(8000, 8000, 1, 8)));
    Chunks chunks;
    ConSetAudioFuncCBF(std::ref(chunks));
    ConSetFrameRate(-1, 25);
    ConSetInterleave(5);
    QConReport report;
    ASSERT_EQ(Start("", "", ffHAV, &v, &a, report), std::make_pair(0, 0));
    // Empty silence must not reach the sound function as a chunk of 0. The 8000 frames arrive in
    // one piece, since without an output a chunk lasts one second whatever the interleave.
    EXPECT_EQ(chunks.sizes, std::vector<int32_t>({8000}));
    ConDone();
  }
}

TEST_F(Run, StillFormatsAndMissingModules) {
  struct Case {
    int32_t id;
    const char* ext;
  };
  for (const Case c : {Case{ffTGA, "tga"}, Case{ffPCX, "pcx"}}) {
    SCOPED_TRACE(c.ext);
    Script v;
    AddMemory(v, 6, 25);
    ConSetFrameRate(-1, 25);
    ConSetFrameCount(6);
    QConReport report;
    const std::string out = Path(std::string("t001.") + c.ext);
    ASSERT_EQ(Start(out, "", c.id, &v, nullptr, report), std::make_pair(0, 0)) << ErrGetText();
    const std::string pattern = Path(std::string("t%03d.") + c.ext);
    EXPECT_EQ(ProbeCount(pattern), 6);
    EXPECT_EQ(FfmpegFrames(pattern), Each(1, 6, [](int32_t) { return 1; }));
    ConDone();
  }
  Script v;
  AddMemory(v, 3, 25);
  ConSetFrameRate(-1, 25);
  QConReport report;
  Script a;
  a.items.push_back(Request(kConMemory, &Sound(8000, 8000, 1, 8)));
  // every movie format has its module now: the sound-only WAV output is written
  EXPECT_EQ(Start("", Path("out.wav"), ffWAV, nullptr, &a, report), std::make_pair(0, 0));
  EXPECT_EQ(RunTool({"soxi", "-s", Path("out.wav")}).out, "8000\n");
}

TEST_F(Run, VideoFunctionWorksOnACopy) {
  // delta frames decode from the previous picture: a function that scribbles
  // over its source must not reach the decoder's record
  WriteHav(Path("delta.hav"), 30, 25);
  QUniInfo info;
  ASSERT_TRUE(UniInfo(Path("delta.hav"), info, 1, false, nullptr, 0));
  Script v;
  v.items.push_back(Request(kConDescription, &info));
  ConSetVideoFuncCBF([](QConVideoFunc& f) {
    // The copy comes before the fill; the other way round each output byte would be 0xAA and the
    // pictures would read as 43690.
    ImgCopy(*f.source, *f.dest);
    std::fill(f.source->data, f.source->data + f.source->size, uint8_t(0xAA));
    f.result = f.dest;
  });
  ConSetFrameRate(-1, 25);
  QConReport report;
  ASSERT_EQ(Start(Path("copy.hav"), "", ffHAV, &v, nullptr, report), std::make_pair(0, 0));
  // WriteHav sets a key-frame interval of 10, so damage to the decoder's picture would show in the
  // numbers that follow, up to the next key frame.
  EXPECT_EQ(ReadHav(Path("copy.hav")), Each(1, 30, [](int32_t) { return 1; }));
}

TEST_F(Run, HostileNumbersStayClean) {
  struct Case {
    const char* name;
    double outRate;
    int32_t keep;
    double srcRate, start, length;
    int32_t first, count;
    std::pair<int32_t, int32_t> err;
    int32_t written;
  };
  // Output rates that are NaN, zero or negative are errors, while bad source values are tolerated:
  // a NaN rate gives all 20 pictures, and a start of NaN or -1 or a first of -7 still gives the
  // number asked for. At a source rate of 1e300 the clip lasts practically no time, yet one
  // picture is written. A start past the end or a count of -1 writes none and raises no error.
  const Case cases[] = {
      {"output NaN", NAN, -1, 25, NOT_GIVEN, NOT_GIVEN, NOT_FOUND, NOT_FOUND, {kErrGeneral, kGenOutOfRange}, 0},
      {"output -1", -1, -1, 25, NOT_GIVEN, NOT_GIVEN, NOT_FOUND, NOT_FOUND, {kErrGeneral, kGenOutOfRange}, 0},
      {"output 0", 0, -1, 25, NOT_GIVEN, NOT_GIVEN, NOT_FOUND, NOT_FOUND, {kErrGeneral, kGenOutOfRange}, 0},
      {"output 1e300", 1e300, 0, 25, NOT_GIVEN, NOT_GIVEN, NOT_FOUND, NOT_FOUND, {0, 0}, 20},
      {"source NaN", 25, -1, NAN, NOT_GIVEN, NOT_GIVEN, NOT_FOUND, NOT_FOUND, {0, 0}, 20},
      {"source 1e300", 25, -1, 1e300, NOT_GIVEN, NOT_GIVEN, NOT_FOUND, NOT_FOUND, {0, 0}, 1},
      {"start NaN", 25, -1, 25, NAN, NOT_GIVEN, NOT_FOUND, 3, {0, 0}, 3},
      {"start -1", 25, -1, 25, -1, NOT_GIVEN, NOT_FOUND, 3, {0, 0}, 3},
      {"start 1e300", 25, -1, 25, 1e300, NOT_GIVEN, NOT_FOUND, 3, {0, 0}, 0},
      {"length NaN", 25, -1, 25, NOT_GIVEN, NAN, 1, NOT_FOUND, {0, 0}, 20},
      {"length 1e300", 25, -1, 25, NOT_GIVEN, 1e300, 1, NOT_FOUND, {0, 0}, 20},
      {"count -1", 25, -1, 25, NOT_GIVEN, NOT_GIVEN, 1, -1, {0, 0}, 0},
      {"first past the end", 25, -1, 25, NOT_GIVEN, NOT_GIVEN, 21, 1, {0, 0}, 0},
      {"first negative", 25, -1, 25, NOT_GIVEN, NOT_GIVEN, -7, 2, {0, 0}, 2},
  };
  WriteHav(Path("src.hav"), 20, 25);
  QUniInfo info;
  ASSERT_TRUE(UniInfo(Path("src.hav"), info, 1, false, nullptr, 0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script v;
    QConSource q = Request(kConDescription, &info);
    q.frameRate = c.srcRate;
    q.startTime = c.start;
    q.lengthTime = c.length;
    q.first = c.first;
    q.count = c.count;
    v.items.push_back(q);
    ConSetFrameRate(c.keep, c.outRate);
    const std::string out = Path("hostile.hav");
    QConReport report;
    EXPECT_EQ(Start(out, "", ffHAV, &v, nullptr, report), c.err);
    EXPECT_EQ(report.framesWritten, c.written);
    if (c.err.first != 0) {
      EXPECT_FALSE(fs::exists(out));
    }
    std::error_code ec;
    // The cases share one output name, so the file is removed lest a later check finds an old one.
    // The error_code form does not throw where nothing was written.
    fs::remove(out, ec);
    ConDone();
  }
}

}  // namespace
}  // namespace ts::testing
