// The AVI module through the movie layer: files ffmpeg makes read frame and
// sample exact, files we write read back by ffprobe and ffmpeg, the codec
// catalogue's rules, and damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/FFBasic.h"
#include "core/Memory.h"
#include "formats/ConForm.h"
#include "formats/ConFormMvi.h"
#include "formats/FF_AVI.h"
#include "tests/common/Caught.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

using testing::ReadAll;
using testing::RunTool;
using testing::TempDir;
using testing::WriteAll;

// Each test must begin and end with no recorded error and no live memory handle, and this fixture
// enforces both. The tests make or write an AVI file under dir, pass it through the movie layer,
// and take ffmpeg's or ffprobe's view of the same file as the reference. Frame numbers count from
// 1 in the movie layer while the raw reference bytes start at 0, hence the i - 1 in the offsets.
class Avi : public ::testing::Test {
 protected:
  // The error state and the handle table are shared by the whole process, so what an earlier test
  // left there would be counted against this one.
  void SetUp() override {
    ErrResetAll();
    MemFreeAbove(0);
  }
  // The checks run before MemFreeAbove, because freeing first would hide a picture or sound buffer
  // the test forgot. Handle 0 is described only if the count is not zero. A test that provokes an
  // error must have taken it before it gets here.
  void TearDown() override {
    EXPECT_TRUE(ErrNone()) << ErrGetText();
    EXPECT_EQ(MemHandleCount(), 0) << (MemHandleCount() ? MemHandleInfo(0) : "");
    MemFreeAbove(0);
  }
  TempDir dir;
};

// The fixed options go in front of the caller's, and -y lets a file of the same name be
// overwritten instead of prompting. A nonzero exit status gives false, so callers assert on the
// result.
bool Ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-v", "error", "-y"});
  return RunTool(args).status == 0;
}

// The closing "-" sends the result to standard output, where RunTool captures it. With no file
// name to infer a format from, the caller's options have to include -f. A failed run gives an
// empty string, which then fails the callers' size or frame count checks.
std::string Decode(const std::string& file, const std::vector<std::string>& what) {
  std::vector<std::string> a = {"ffmpeg", "-v", "error", "-i", file};
  a.insert(a.end(), what.begin(), what.end());
  a.push_back("-");
  auto r = RunTool(a);
  return r.status == 0 ? r.out : std::string();
}

// The option -count_frames makes ffprobe decode the stream, without which nb_read_frames has no
// value. The output format drops wrappers and keys, and the line end is stripped below, so the
// bare value can be compared with a plain string.
std::string Probe(const std::string& file, const std::string& entries, const std::string& stream = "v:0") {
  auto r = RunTool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", stream, "-show_entries", entries,
                    "-of", "default=nw=1:nk=1", file});
  while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r')) r.out.pop_back();
  return r.out;
}

// Peak signal-to-noise ratio for 8-bit samples over n bytes. Equal buffers would divide by zero
// and get 99 instead. If every byte is off by one, se equals n and the result is 10 *
// log10(65025), about 48.1 dB; the 45 dB used for reading allows a mean squared error of about 2.
double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double se = 0;
  for (size_t i = 0; i < n; ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n) / se);
}

// A row with decodable false must still deliver exact sound, but opening its file has to leave the
// kAviAudioInvalid warning.
struct SoundCase {
  const char* codec;
  bool decodable;  // by the ACM stand-in; the rest comes through clipvex
};

// Pictures are read in shuffled order and sound from scattered starts, so a reader that is right
// only when going forward fails here. Pictures are compared by PSNR, as JPEG decoders may round
// differently, while sound must match byte for byte.
TEST_F(Avi, ReadsFramesAndSoundAsFfmpegDecodesThem) {
  const SoundCase cases[] = {{"pcm_s16le", true}, {"adpcm_ms", true}, {"adpcm_ima_wav", true}, {"ac3", false}};
  for (const SoundCase& c : cases) {
    SCOPED_TRACE(c.codec);
    const std::string file = dir.File(std::string(c.codec) + ".avi");
    ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=48x32:rate=25", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=22050", "-t", "1.2", "-c:v", "mjpeg", "-q:v", "2", "-ac", "2",
                        "-c:a", c.codec, file}));
    const std::string pics = Decode(file, {"-map", "0:v", "-f", "rawvideo", "-pix_fmt", "bgr24"});
    const size_t fsz = 48 * 32 * 3;
    // One 48x32 picture at 24 bits is 4608 bytes, so the frame count follows from the length of
    // the raw output. Checking it against ffprobe rules out that ffmpeg repeated or dropped
    // frames, which would shift every later comparison.
    const int32_t frames = int32_t(pics.size() / fsz);
    ASSERT_EQ(std::to_string(frames), Probe(file, "stream=nb_read_frames"));
    QMviFile m;
    // Warnings are cleared just before the open so that the pair saved afterwards can come only
    // from MviOpen. It is copied at once because the next WarnClear wipes it, and it is needed
    // further down.
    WarnClear();
    ASSERT_EQ(CaughtText([&] { MviOpen(m, file, NOT_FOUND, nullptr, 0); }), "");
    const std::pair<int32_t, int32_t> warning{WarnCategory(), WarnCode()};
    WarnClear();
    ASSERT_EQ(m.frameCount(), frames);
    EXPECT_EQ(m.width(), 48);
    EXPECT_EQ(m.bitsPP(), 24);
    std::vector<int32_t> order;
    for (int32_t i = 1; i <= frames; ++i) order.push_back(i);
    // The fixed seed gives the same order on each run, so a failure can be repeated.
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    Qimg img;
    for (int32_t i : order) {
      ASSERT_EQ(CaughtText([&] { MviImgLoad(m, img, i, 2); }), "") << i;
      ASSERT_GE(Psnr(img.data, reinterpret_cast<const uint8_t*>(pics.data()) + fsz * size_t(i - 1), fsz), 45.0) << i;
    }
    // past the last frame, also as "next"
    ASSERT_EQ(CaughtText([&] { MviImgLoad(m, img, frames, 2); }), "");
    // The last frame is loaded just before because this request for number 0 follows on from it.
    // It must fail with category kErrAvi and code kAviRead.
    EXPECT_EQ(Caught([&] { MviImgLoad(m, img, 0, 2); }), std::make_pair(kErrAvi, kAviRead));
    ImgFree(img);
    if (!c.decodable) {
      EXPECT_EQ(warning, std::make_pair(kErrAvi, kAviAudioInvalid));
    }
    ASSERT_NE(m.hasSound, 0);
    const std::string pcm = Decode(file, {"-map", "0:a", "-f", "s16le", "-acodec", "pcm_s16le"});
    // The sound was made with -ac 2 and is decoded to 16 bits, so one sample frame takes 4 bytes.
    // Positions and counts below are in sample frames, not bytes.
    const int32_t total = int32_t(pcm.size() / 4);
    // from the start in pieces, then from random first frames
    std::vector<std::pair<int32_t, int32_t>> reads = {{0, 1000}, {1000, 7000}, {8000, total}};
    std::mt19937 rng(5);
    // Starts stay below total - 100, so at least 100 frames remain, but a read of 1500 may still
    // run past the end.
    for (int k = 0; k < 6; ++k) reads.push_back({int32_t(rng() % uint32_t(total - 100)), 1500});
    for (const auto& read : reads) {
      const int32_t first = read.first, count = read.second;
      Qsnd s;
      ASSERT_EQ(CaughtText([&] { MviSndLoad(m, s, first, 1, count); }), "") << first;
      // A read past the end must return what is left and no error. With a total of 26460, a read
      // of 1500 from 26000 would have to give 460 frames.
      const int32_t want = std::min(count, total - first);
      ASSERT_EQ(s.frames, want) << first;
      EXPECT_EQ(std::memcmp(s.data, pcm.data() + size_t(first) * 4, size_t(want) * 4), 0) << c.codec << " @" << first;
      SndFree(s);
    }
    MviClose(m);
  }
}

// One codec and picture format to write. The fourCC needs all four characters, so "DIB " keeps its
// space. If exact is true the decoded bytes must be equal and psnr is not used.
struct WriteCase {
  const char* fourCC;
  int32_t depth;
  int32_t w, h;
  bool exact;
  double psnr = 35;  // lossy rows: least PSNR against ffmpeg's decode
};

// A test picture with smooth areas (the lossy codecs need them).
void MakePicture(Qimg& img, int32_t w, int32_t h, int32_t bits, int32_t seed) {
  // The scene is drawn at 24 bits whatever depth is asked for and converted at the end, so rows of
  // different depth show the same picture. The caller owns img and frees it; p24 is freed here.
  Qimg p24;
  ASSERT_EQ(_imgalloc_(p24, w, h, 24, __LINE__, "Test.p24"), 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = p24.data + (size_t(y) * w + x) * 3;
      p[0] = uint8_t(x * 255 / w);
      p[1] = uint8_t(y * 255 / h);
      // The third byte, red in this blue-green-red order, rises by 4 with each seed, so a lost or
      // swapped frame shows in the exact rows. The gradient stays below 200, and seeds 0 to 8 add
      // at most 32, so the byte does not wrap.
      p[2] = uint8_t((x + y) * 200 / (w + h) + seed * 4);
    }
  if (bits == 24)
    ImgCopy(p24, img);
  else
    ImgConvBpp(p24, img, bits);
  ImgFree(p24);
}

// The picture as ffmpeg widens it to 24 bits (5-bit values by bit replication).
std::string As24(const Qimg& img) {
  // Rows are taken as packed without padding, since pixels are addressed by one running index.
  std::string out(size_t(img.width) * img.height * 3, '\0');
  for (int32_t i = 0; i < img.width * img.height; ++i) {
    auto* o = reinterpret_cast<uint8_t*>(&out[size_t(i) * 3]);
    const uint8_t* p = img.data + size_t(i) * img.bytesPP;
    // The two bytes form a little-endian value with blue in the low five bits, then green, then
    // red; the top bit is ignored. Repeating the high bits below maps the full range: 31 becomes
    // 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
    if (img.bitsPP == 15) {
      const unsigned v = p[0] | p[1] << 8, b = v & 31, g = (v >> 5) & 31, r = (v >> 10) & 31;
      o[0] = uint8_t(b << 3 | b >> 2), o[1] = uint8_t(g << 3 | g >> 2), o[2] = uint8_t(r << 3 | r >> 2);
    } else {
      // Serves 24 and 32 bits alike: the first three bytes are the colour, and a fourth byte is
      // dropped.
      std::memcpy(o, p, 3);
    }
  }
  return out;
}

// Each row selects a codec, writes nine pictures, two text tags and a second of sound, closes the
// file and lets ffprobe and ffmpeg judge it. The originals are kept as 24-bit copies, because the
// pictures are freed as soon as they are saved.
TEST_F(Avi, WritesThroughEveryCatalogueRow) {
  // Cinepak and Microsoft Video 1 lose that much by themselves: ffmpeg's own
  // cinepak and msvideo1 encoders given the same frames reach 33.2 and 29.7 dB
  // at least, as ours do. The odd widths show the chroma of the last column.
  const WriteCase cases[] = {
      {"DIB ", 24, 37, 21, true},  {"DIB ", 32, 36, 20, true},      {"DIB ", 15, 37, 21, true},
      {"FFV1", 24, 37, 21, true},  {"FFV1", 32, 36, 20, true},      {"HFYU", 24, 36, 20, true},
      {"HFYU", 32, 37, 21, true},  {"MJPG", 24, 64, 48, false},     {"MJPG", 24, 65, 47, false},
      {"MJPG", 32, 65, 47, false}, {"FMP4", 24, 64, 48, false},     {"FMP4", 24, 65, 47, false},
      {"DIVX", 24, 64, 48, false}, {"cvid", 24, 64, 48, false, 33}, {"MSVC", 15, 64, 48, false, 29},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(std::string(c.fourCC) + " " + std::to_string(c.depth) + " " + std::to_string(c.w));
    QAviCodec codec;
    AviCodecGet(codec, MakeFourCC(c.fourCC[0], c.fourCC[1], c.fourCC[2], c.fourCC[3]));
    AviCodecSetQuality(codec, 100);
    // MviCreate has no codec parameter, so the choice travels through this module-wide setting and
    // has to be made before the file is created. It stays in force until something sets it again.
    AviSetCurrentVC(codec);
    const std::string file = dir.File("out.avi");
    QMviFile m;
    double rate = 25;
    const int32_t frames = 9;
    ASSERT_EQ(CaughtText([&] { MviCreate(m, file, rate, frames); }), "");
    // INAM and IART are the RIFF tags that ffprobe reports as title and artist, which is how they
    // are checked below.
    MviSetAviCustomInfo(m, "INAM", "A name");
    MviSetAviCustomInfo(m, "IART", "An artist");
    std::vector<std::string> ours;
    for (int32_t i = 0; i < frames; ++i) {
      Qimg img;
      MakePicture(img, c.w, c.h, c.depth, i);
      ours.push_back(As24(img));
      ASSERT_EQ(CaughtText([&] { MviImgSave(m, img); }), "") << i;
      ImgFree(img);
    }
    Qsnd snd;
    // One second of mono 16-bit sound, so a sample frame is 2 bytes here, not 4 as in the reading
    // tests. The silence is then overwritten with a quiet sine.
    SndMakeSilence(snd, 22050, 22050, 1, 16);
    for (int32_t i = 0; i < snd.frames; ++i) {
      const int16_t v = int16_t(1000 * std::sin(i * 0.05));
      // The sound buffer is addressed as bytes, and memcpy stores the 16-bit value without relying
      // on alignment.
      std::memcpy(snd.data + 2 * i, &v, 2);
    }
    ASSERT_EQ(CaughtText([&] { MviSndSave(m, snd); }), "");
    // The file has to be closed before other programs read it. Closing is checked for errors too,
    // since it is part of the writing.
    ASSERT_EQ(CaughtText([&] { MviClose(m); }), "");
    EXPECT_EQ(Probe(file, "stream=nb_read_frames"), std::to_string(frames));
    // nb_read_frames counts what could really be decoded, while nb_frames is the number the file
    // itself declares; both must be nine.
    EXPECT_EQ(Probe(file, "stream=nb_frames"), std::to_string(frames));
    if (std::string(c.fourCC) != "DIB ") {
      EXPECT_EQ(Probe(file, "stream=codec_tag_string"), c.fourCC);
    }
    EXPECT_EQ(Probe(file, "format_tags=title", "v:0"), "A name");
    EXPECT_EQ(Probe(file, "format_tags=artist", "v:0"), "An artist");
    const std::string pcm = Decode(file, {"-map", "0:a", "-f", "s16le"});
    ASSERT_EQ(pcm.size(), size_t(snd.frames) * 2);
    EXPECT_EQ(std::memcmp(pcm.data(), snd.data, pcm.size()), 0);
    SndFree(snd);
    const std::string w = Probe(file, "stream=width"), h = Probe(file, "stream=height");
    // A codec may store another size than it was given, as DIVX turns 322x241 into 324x240 in the
    // next test, and then the bytes cannot be lined up. Frame counts, tags and sound are already
    // checked by now, and movie and sound are already released, so leaving the row here leaks
    // nothing.
    if (std::stoi(w) != c.w || std::stoi(h) != c.h) continue;  // the codec's size rule; checked below
    const std::string pics = Decode(file, {"-map", "0:v", "-f", "rawvideo", "-pix_fmt", "bgr24"});
    const size_t fsz = size_t(c.w) * c.h * 3;
    ASSERT_EQ(pics.size(), fsz * frames);
    for (int32_t i = 0; i < frames; ++i) {
      const auto* a = reinterpret_cast<const uint8_t*>(pics.data()) + fsz * size_t(i);
      const auto* b = reinterpret_cast<const uint8_t*>(ours[size_t(i)].data());
      if (c.exact)
        EXPECT_EQ(std::memcmp(a, b, fsz), 0) << "frame " << i;
      else
        EXPECT_GE(Psnr(a, b, fsz), c.psnr) << "frame " << i;
    }
  }
}

// Checks the order and numbering of the codec list, the sizes and depths a codec accepts, when a
// data rate reaches the compressor options, and what is chosen when a codec refuses the picture.
TEST_F(Avi, CatalogueRules) {
  const std::vector<QAviCodec>* list = nullptr;
  const int32_t n = AviCodecsList(list, 0, 0, 0);
  ASSERT_GE(n, 1);
  // Numbers count from 1, so the entry at index n - 1 carries number n; uncompressed frames come
  // last. The entry at index n is still readable and has number 0, which marks the end.
  EXPECT_EQ((*list)[size_t(n - 1)].description, "Full Frames, Uncompressed");
  EXPECT_EQ((*list)[size_t(n - 1)].number, n);
  EXPECT_EQ((*list)[size_t(n)].number, 0);
  int32_t w = 0, h = 0, d = 0;
  ASSERT_TRUE(AviCodecCheck_(MakeFourCC('D', 'I', 'V', 'X'), 322, 241, w, h, d, 24));
  // The adjusted size can go either way: the width grows from 322 to 324 while the height shrinks
  // from 241 to 240.
  EXPECT_EQ(w, 324);
  EXPECT_EQ(h, 240);
  // 15 bits go to the compressor as 16 and come back as 15
  ASSERT_TRUE(AviCodecCheck_(MakeFourCC('M', 'S', 'V', 'C'), 64, 48, w, h, d, 15));
  EXPECT_EQ(d, 15);
  QAviCodec mrle;
  AviCodecGet(mrle, MakeFourCC('M', 'R', 'L', 'E'));
  // The rate is written straight into the field, so it is surely present when the options are
  // built. The cleared flag then shows that it was dropped for this codec, whereas MJPG below
  // keeps it.
  mrle.dataRate = 100;
  AviSetCurrentVC(mrle);
  AviMakeCmpsOptions_();
  EXPECT_EQ(AviCompressOptions().dwFlags & platform::AVICOMPRESSF_DATARATE, 0u);
  QAviCodec mj;
  AviCodecGet(mj, MakeFourCC('M', 'J', 'P', 'G'));
  AviCodecSetDataRate(mj, 100);
  AviSetCurrentVC(mj);
  // The options are built from the current codec, so this call must follow AviSetCurrentVC;
  // otherwise the flags would still describe the codec before.
  AviMakeCmpsOptions_();
  EXPECT_NE(AviCompressOptions().dwFlags & platform::AVICOMPRESSF_DATARATE, 0u);
  // a codec that takes nothing falls back to Cinepak at 24 bits, and what
  // Cinepak does not take either to full frames at the picture's depth
  struct Fallback {
    int32_t w, h, depth;
    uint32_t fourCC;
    int32_t bpp;
  };
  const Fallback chain[] = {{5, 5, 8, MakeFourCC('c', 'v', 'i', 'd'), 24},
                            {20000, 2, 8, MakeFourCC('D', 'I', 'B', ' '), 8}};
  for (const Fallback& f : chain) {
    QAviCodec none;
    AviCodecGet(none, MakeFourCC('Z', 'Z', 'Z', 'Z'));
    // The unusable codec is set again for each row, because AviSetVC replaces the current codec
    // with its fallback and the second row would otherwise start from the first row's result.
    AviSetCurrentVC(none);
    EXPECT_EQ(CaughtText([&] { AviSetVC(f.w, f.h, f.depth, false, nullptr); }), "");
    QAviCodec now;
    AviGetVC(now);
    EXPECT_EQ(now.fourCC, f.fourCC) << f.w;
    EXPECT_EQ(AviCodecBpp(), f.bpp) << f.w;
  }
}

struct ClipvexCase {
  const char* name;
  std::vector<std::string> video;  // ffmpeg's video options
  int32_t width, height;
  const char* sound;
  bool exact;  // pictures byte-equal, else PSNR >= 45 dB
};

// Pictures only the alternative decoder gives, with sound through either side.
TEST_F(Avi, DvAndCinepakComeThroughClipvex) {
  // DV allows only a few fixed picture formats, 720x576 at 25 frames with 4:2:0 colour among them,
  // so that row cannot use a small picture like the other. At 0.64 seconds each file has 16
  // frames.
  const ClipvexCase cases[] = {
      {"dv", {"-c:v", "dvvideo", "-pix_fmt", "yuv420p"}, 720, 576, "ac3", false},
      {"cinepak", {"-c:v", "cinepak"}, 64, 48, "pcm_s16le", true},
  };
  for (const ClipvexCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.File(std::string(c.name) + ".avi");
    std::vector<std::string> args = {
        "-f", "lavfi", "-i", "testsrc=size=" + std::to_string(c.width) + "x" + std::to_string(c.height) + ":rate=25",
        "-f", "lavfi", "-i", "sine=frequency=330:sample_rate=48000",
        "-t", "0.64"};
    // The codec options go after both inputs and before the file name, since ffmpeg applies
    // options to the next file named, here the output.
    args.insert(args.end(), c.video.begin(), c.video.end());
    args.insert(args.end(), {"-ac", "2", "-c:a", c.sound, file});
    ASSERT_TRUE(Ffmpeg(args));
    const std::string pics = Decode(file, {"-map", "0:v", "-f", "rawvideo", "-pix_fmt", "bgr24"});
    const size_t fsz = size_t(c.width) * size_t(c.height) * 3;
    const int32_t frames = int32_t(pics.size() / fsz);
    ASSERT_EQ(std::to_string(frames), Probe(file, "stream=nb_read_frames"));
    QMviFile m;
    ASSERT_EQ(CaughtText([&] { MviOpen(m, file, NOT_FOUND, nullptr, 0); }), "");
    WarnClear();
    ASSERT_EQ(m.frameCount(), frames);
    EXPECT_EQ(m.width(), c.width);
    EXPECT_EQ(m.bitsPP(), 24);
    // Shows that the pictures really come through the alternative decoder. Without this check the
    // test could pass by another path and prove nothing about it.
    EXPECT_NE(static_cast<QAVIFile*>(m.avi)->clipvexVideo, 0);
    std::vector<int32_t> order;
    for (int32_t i = 1; i <= frames; ++i) order.push_back(i);
    std::shuffle(order.begin(), order.end(), std::mt19937(11));
    Qimg img;
    for (int32_t i : order) {
      ASSERT_EQ(CaughtText([&] { MviImgLoad(m, img, i, 2); }), "") << i;
      const uint8_t* want = reinterpret_cast<const uint8_t*>(pics.data()) + fsz * size_t(i - 1);
      if (c.exact)
        ASSERT_EQ(std::memcmp(img.data, want, fsz), 0) << i;
      else
        ASSERT_GE(Psnr(img.data, want, fsz), 45.0) << i;
    }
    ImgFree(img);
    const std::string pcm = Decode(file, {"-map", "0:a", "-f", "s16le", "-acodec", "pcm_s16le"});
    const int32_t total = int32_t(pcm.size() / 4);
    ASSERT_NE(m.hasSound, 0);
    std::mt19937 rng(7);
    // The whole sound is read first, so each later read has to go back from the end to a random
    // start.
    std::vector<std::pair<int32_t, int32_t>> reads = {{0, total}};
    for (int k = 0; k < 4; ++k) reads.push_back({int32_t(rng() % uint32_t(total - 100)), 3000});
    for (const auto& read : reads) {
      const int32_t first = read.first, count = read.second;
      Qsnd snd;
      ASSERT_EQ(CaughtText([&] { MviSndLoad(m, snd, first, 1, count); }), "") << first;
      const int32_t want = std::min(count, total - first);
      ASSERT_EQ(snd.frames, want) << first;
      EXPECT_EQ(std::memcmp(snd.data, pcm.data() + size_t(first) * 4, size_t(want) * 4), 0) << first;
      SndFree(snd);
    }
    MviClose(m);
  }
}

// Rewrites an AVI 1.0 file as OpenDML: half its chunks in the first RIFF (with
// an idx1 of those only), the rest in an AVIX part, both indexed by ix##
// chunks under an indx per stream; avih counts the first part only.
const char* const kOpenDmlScript = R"PY(
import struct, sys
src = open(sys.argv[1], 'rb').read()
def chunks(b, pos, end):
    while pos + 8 <= end:
        cid = b[pos:pos+4]; n = struct.unpack_from('<I', b, pos+4)[0]
        yield cid, b[pos+8:pos+8+n], pos
        pos += 8 + n + (n & 1)
riff = list(chunks(src, 12, len(src)))
hdrl = [d for c, d, _ in riff if c == b'LIST' and d[:4] == b'hdrl'][0]
movi = [d for c, d, _ in riff if c == b'LIST' and d[:4] == b'movi'][0]
data = [(c, d) for c, d, _ in chunks(movi, 4, len(movi)) if c != b'LIST']
half = len(data) // 2
parts = [data[:half], data[half:]]
sids = sorted({c[:2] for c, _ in data})
def chunk(cid, body):
    return cid + struct.pack('<I', len(body)) + body + (b'\0' if len(body) & 1 else b'')
def lst(kind, body):
    return chunk(b'LIST', kind + body)
sample = {}
strls = []
for c, d, _ in chunks(hdrl, 4, len(hdrl)):
    if c == b'avih':
        avih = bytearray(d)
    elif c == b'LIST' and d[:4] == b'strl':
        strls.append([(cc, dd) for cc, dd, _ in chunks(d, 4, len(d)) if cc in (b'strh', b'strf')])
total_video = sum(1 for c, _ in data if c[:2] == b'00')
def dur(sid, part):
    strh = strls[int(sid)][0][1]
    ss = struct.unpack_from('<I', strh, 44)[0]
    return sum((len(d) // ss if ss else 1) for c, d in part if c[:2] == sid)
indx_size = 8 + 24 + 16 * 2
def build(super_entries):
    body = b'hdrl' + chunk(b'avih', bytes(avih))
    for i, s in enumerate(strls):
        sid = b'%02d' % i
        tag = [c for c, _ in data if c[:2] == sid][0]
        ix = struct.pack('<HBBI4s3I', 4, 0, 0, 2, tag, 0, 0, 0)
        for off, size, d in super_entries.get(sid, [(0, 0, 0)] * 2):
            ix += struct.pack('<QII', off, size, d)
        body += lst(b'strl', b''.join(chunk(c, d) for c, d in s) + chunk(b'indx', ix))
    body += lst(b'odml', chunk(b'dmlh', struct.pack('<I', total_video) + b'\0' * 244))
    return chunk(b'LIST', body)
struct.pack_into('<I', avih, 16, sum(1 for c, _ in parts[0] if c[:2] == b'00'))
hdr_len = len(build({}))
out = bytearray()
super_entries = {sid: [] for sid in sids}
idx1 = b''
for p, part in enumerate(parts):
    start = len(out)
    out += (b'RIFF' if p == 0 else b'RIFF') + b'\0\0\0\0' + (b'AVI ' if p == 0 else b'AVIX')
    if p == 0:
        out += b'\0' * hdr_len
    movi_at = len(out)
    out += b'LIST\0\0\0\0movi'
    where = []
    for c, d in part:
        where.append(len(out) + 8)
        if p == 0:
            idx1 += struct.pack('<4sIII', c, 0x10, len(out) - movi_at - 8, len(d))
        out += chunk(c, d)
    for sid in sids:
        entries = [(w, len(d)) for (c, d), w in zip(part, where) if c[:2] == sid]
        tag = [c for c, _ in data if c[:2] == sid][0]
        body = struct.pack('<HBBI4sQI', 2, 0, 1, len(entries), tag, movi_at, 0)
        body += b''.join(struct.pack('<II', w - movi_at, n) for w, n in entries)
        super_entries[sid].append((len(out), 8 + len(body), dur(sid, part)))
        out += chunk(b'ix' + sid, body)
    struct.pack_into('<I', out, movi_at + 4, len(out) - movi_at - 8)
    if p == 0:
        out += chunk(b'idx1', idx1)
    struct.pack_into('<I', out, start + 4, len(out) - start - 8)
hdr = build(super_entries)
assert len(hdr) == hdr_len
out[12:12 + hdr_len] = hdr
open(sys.argv[2], 'wb').write(out)
)PY";

// The results go out through references because the fatal gtest assertions need a function that
// returns void. Pictures are appended to pics, so callers pass an empty string.
void ReadAllOf(const std::string& file, int32_t& frames, std::string& pics, std::string& pcm) {
  QMviFile m;
  ASSERT_EQ(CaughtText([&] { MviOpen(m, file, NOT_FOUND, nullptr, 0); }), "");
  frames = m.frameCount();
  Qimg img;
  for (int32_t i = 1; i <= frames; ++i) {
    ASSERT_EQ(CaughtText([&] { MviImgLoad(m, img, i, 2); }), "") << i;
    pics.append(reinterpret_cast<const char*>(img.data), size_t(img.size));
  }
  ImgFree(img);
  ASSERT_NE(m.hasSound, 0);
  Qsnd snd;
  // The count of 1048576 sample frames is far more than these short files hold, so a single call
  // fetches all the sound. The size in the next step takes it to be mono 16-bit.
  ASSERT_EQ(CaughtText([&] { MviSndLoad(m, snd, 0, 1, 1 << 20); }), "");
  pcm.assign(reinterpret_cast<const char*>(snd.data), size_t(snd.frames) * 2);
  SndFree(snd);
  MviClose(m);
}

// Both files carry the same picture and sound chunks and differ only in layout and index. The main
// header of the rewritten file counts just the first part, so reading all 20 frames shows that the
// second part was found.
TEST_F(Avi, OpenDmlWithAvixPartReadsAsItsTwin) {
  const std::string plain = dir.File("plain.avi"), odml = dir.File("odml.avi");
  ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x24:rate=25", "-f", "lavfi", "-i", "sine=sample_rate=8000",
                      "-t", "0.8", "-c:v", "rawvideo", "-pix_fmt", "bgr24", "-ac", "1", "-c:a", "pcm_s16le", plain}));
  const auto py = RunTool({"python3", "-c", kOpenDmlScript, plain, odml});
  ASSERT_EQ(py.status, 0) << "python3 is needed";
  // Makes sure the rewrite really has a second part, as two ordinary files would agree without
  // testing anything.
  ASSERT_NE(ReadAll(odml).find("AVIX"), std::string::npos);
  int32_t n1 = 0, n2 = 0;
  std::string pics1, pics2, pcm1, pcm2;
  ReadAllOf(plain, n1, pics1, pcm1);
  ReadAllOf(odml, n2, pics2, pcm2);
  EXPECT_EQ(n1, 20);
  EXPECT_EQ(n2, n1);
  // Compared inside EXPECT_TRUE so that a mismatch does not print whole pictures of raw bytes.
  EXPECT_TRUE(pics2 == pics1);
  // 0.8 seconds at 8000 Hz are 6400 samples of 2 bytes each.
  EXPECT_EQ(pcm1.size(), size_t(6400 * 2));
  EXPECT_TRUE(pcm2 == pcm1);
}

// Damage does not have to be noticed: a file may open and read without complaint. If there is an
// error, though, it must belong to one of the two AVI categories, and nothing may stay allocated.
TEST_F(Avi, DamagedFilesGiveAviErrors) {
  const std::string good = dir.File("good.avi");
  ASSERT_TRUE(Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x16:rate=25", "-frames:v", "5", "-c:v", "rawvideo",
                      "-pix_fmt", "bgr24", good}));
  const std::string bytes = ReadAll(good);
  std::vector<std::string> bad;
  bad.push_back(bytes.substr(0, 100));                       // cut in the headers
  bad.push_back(bytes.substr(0, bytes.size() / 2));          // cut in the pictures
  bad.push_back(std::string(bytes.rbegin(), bytes.rend()));  // flipped
  std::string huge = bytes;
  // Wherever this tag heads a chunk, the four bytes after it are the size, which becomes
  // 0x7FFFFFFF, just under 2 GiB. The replacement is as long as the original, so nothing else
  // moves.
  for (size_t p = 0; (p = huge.find("00db", p)) != std::string::npos; p += 4)
    huge.replace(p + 4, 4, "\xff\xff\xff\x7f");
  bad.push_back(huge);
  std::string idx = bytes;
  // Searching from the end finds the index behind the picture data, not a chance match inside it.
  const size_t at = idx.rfind("idx1");
  // The first 8 bytes are the tag and size of the index; then come 16-byte entries with the offset
  // at byte 8. It becomes 0x70000000, far beyond this small file. The explicit length 4 is needed
  // because the literal starts with a zero byte and would otherwise count as empty, shortening the
  // entry.
  for (size_t p = at + 8; p + 16 <= idx.size(); p += 16) idx.replace(p + 8, 4, "\x00\x00\x00\x70", 4);
  bad.push_back(idx);  // idx1 pointing outside the file
  for (size_t i = 0; i < bad.size(); ++i) {
    const std::string f = dir.File("bad" + std::to_string(i) + ".avi");
    WriteAll(f, bad[i]);
    QMviFile m;
    auto err = Caught([&] { MviOpen(m, f, NOT_FOUND, nullptr, 0); });
    if (err.first == 0) {
      Qimg img;
      // Some damage shows only when a picture is read, so each frame is tried until the first
      // error.
      for (int32_t k = 1; k <= m.frameCount() && err.first == 0; ++k) err = Caught([&] { MviImgLoad(m, img, k, 2); });
      ImgFree(img);
    }
    // Closing also follows a failed open, so whatever the attempt left in m is released before the
    // handle count in TearDown.
    MviClose(m);
    if (err.first != 0) {
      EXPECT_TRUE(err.first == kErrAvi || err.first == kErrAviFile) << i << " " << err.first;
    }
    WarnClear();
  }
}

}  // namespace
}  // namespace ts::testing
