// The Ogg Vorbis module: files oggenc makes read as oggdec -R decodes them,
// in order and after seeks; written files checked by ogginfo and oggdec; the
// quality and format rules; damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>

#include "base/ByteIO.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/Memory.h"
#include "formats/ConForm.h"
#include "formats/ConFormMvi.h"
#include "formats/ConFormSave.h"
#include "formats/ConFormStill.h"
#include "formats/FF_OGG.h"
#include "tests/common/Caught.h"
#include "tests/common/CleanState.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

using testing::ReadBytes;
using testing::RunTool;
using testing::WriteAll;
using Bytes = std::vector<uint8_t>;

// The fixture puts the encoder quality back to 4 after each test, because OggQuality changes a
// setting that outlives the call. QualityAndFormatRules relies on this: its first query expects 4
// whichever test ran before it.
class Ogg : public testing::CleanState {
 protected:
  void TearDown() override {
    OggQuality(4);
    CleanState::TearDown();
  }
};

// The decoder writes bare samples without a file header to its standard output, so the result can
// be compared byte for byte with what OggLoad delivers. A failed run is recorded but does not stop
// the caller, which then compares against whatever was printed.
Bytes OggdecRaw(const std::string& file) {
  const auto r = RunTool({"oggdec", "-Q", "-R", "-o", "-", file});
  EXPECT_EQ(r.status, 0);
  return Bytes(r.out.begin(), r.out.end());
}

// An Ogg file oggenc makes from a tone sox makes.
std::string Make(const std::string& dir, const std::string& name, int channels, int rate, double seconds) {
  const std::string wav = dir + name + ".wav", ogg = dir + name + ".ogg";
  std::vector<std::string> sox = {"sox",
                                  "-n",
                                  "-r",
                                  std::to_string(rate),
                                  "-b",
                                  "16",
                                  "-c",
                                  std::to_string(channels),
                                  wav,
                                  "synth",
                                  std::to_string(seconds)};
  // Each channel gets its own pitch, 300 Hz, 470 Hz, 640 Hz and so on, so swapped or merged
  // channels would show up in a byte comparison.
  for (int c = 0; c < channels; ++c) sox.insert(sox.end(), {"sine", std::to_string(300 + 170 * c)});
  EXPECT_EQ(RunTool(sox).status, 0);
  EXPECT_EQ(RunTool({"oggenc", "-Q", "-q", "3", "-o", ogg, wav}).status, 0);
  return ogg;
}

// Reads from frame 0 to the end in pieces of at most chunk frames and joins them. The position
// moves on by the frames really delivered, not by chunk, so a short piece leaves no gap.
Bytes ReadAllOf(QOggFile& f, int32_t chunk) {
  Bytes all;
  Qsnd s;
  for (int32_t at = 0;;) {
    OggLoad(f, s, at, 1, chunk);
    // A load that delivers no frames is the only way out of this loop.
    if (s.frames <= 0) break;
    all.insert(all.end(), s.data, s.data + int64_t(s.frames) * s.format.nBlockAlign);
    at += s.frames;
  }
  SndFree(s);
  return all;
}

TEST_F(Ogg, ReadsAsOggdecDecodes) {
  struct Case {
    int channels, rate;
  };
  // The fixed seed gives the same random start positions on every run, so a failure can be
  // repeated.
  std::mt19937 rng(25);
  for (const Case& c : {Case{1, 44100}, Case{2, 44100}, Case{6, 22050}}) {
    SCOPED_TRACE(c.channels);
    const std::string file = Make(dir_, "t" + std::to_string(c.channels), c.channels, c.rate, 2.5);
    const Bytes ref = OggdecRaw(file);
    const int64_t ba = 2 * c.channels;
    QOggFile f;
    OggOpen(f, file);
    ASSERT_TRUE(ErrNone()) << ErrGetText();
    EXPECT_EQ(f.pcm.nChannels, c.channels);
    EXPECT_EQ(f.pcm.nSamplesPerSec, uint32_t(c.rate));
    EXPECT_EQ(f.pcm.wBitsPerSample, 16);
    EXPECT_EQ(int64_t(f.totalFrames), int64_t(ref.size()) / ba);
    // The second pass starts again at frame 0 after the first has run to the end, so it also tests
    // going back. A piece of 999 frames falls at other places in the stream than one of 4096, and
    // both must give the same bytes.
    for (int32_t chunk : {4096, 999}) EXPECT_TRUE(ReadAllOf(f, chunk) == ref) << "chunk " << chunk;
    const int64_t total = int64_t(ref.size()) / ba;
    Qsnd s;
    std::vector<int32_t> starts = {0, 1, 44100};
    for (int i = 0; i < 12; ++i) starts.push_back(int32_t(rng() % uint32_t(total)));
    for (int32_t p : starts) {
      OggLoad(f, s, p, 0, 2000);
      // A start close to the end yields only what is left: with 110250 frames in all, a start at
      // 109000 must give 1250 frames and not 2000.
      const int64_t want = std::min<int64_t>(2000, std::max<int64_t>(total - p, 0));
      ASSERT_EQ(s.frames, want) << "from " << p;
      EXPECT_EQ(std::memcmp(s.data, ref.data() + p * ba, size_t(want * ba)), 0) << "from " << p;
      EXPECT_EQ(f.currentFrame, p + s.frames);
      // on from there
      OggLoad(f, s, p + s.frames, 1, 500);
      // The continued read is compared only when the 2000 frames and the 500 after them all lie
      // inside the sound.
      if (p + 2000 + 500 <= total) {
        EXPECT_EQ(std::memcmp(s.data, ref.data() + (p + 2000) * ba, size_t(500 * ba)), 0) << "after " << p;
      }
    }
    SndFree(s);
    OggClose(f);
  }
}

TEST_F(Ogg, MovieLayerInformationAndOptions) {
  const std::string file = Make(dir_, "m", 2, 32000, 1);
  QffInfo info;
  FFInfo(file, ffOGG, info, nullptr, 0);
  ASSERT_TRUE(ErrNone()) << ErrGetText();
  EXPECT_TRUE(info.snd.has && info.snd.usable);
  EXPECT_EQ(info.snd.codec, "Ogg Vorbis audio codec");
  EXPECT_EQ(info.snd.frames, 32000);
  EXPECT_EQ(info.snd.pcmFormat.nSamplesPerSec, 32000u);
  QMviFile mv;
  MviOpen(mv, file, ffOGG, nullptr, 0);
  Qsnd s;
  MviSndLoad(mv, s, 100, 0, 1000);
  EXPECT_EQ(s.frames, 1000);
  EXPECT_EQ(mv.samplePos(), 1100);
  EXPECT_EQ(mv.soundFormat().nChannels, 2);
  SndFree(s);
  MviClose(mv);
  // the output settings hand their current quality to the module
  QffSaveInfo si;
  FFSaveInit(si, ffSound);
  FFSaveSetFormat(si, ffOGG);
  si.curOggQuality = 7;
  MviSetOptions(si);
  EXPECT_EQ(OggQuality(NOT_FOUND), 7);
}

TEST_F(Ogg, QualityAndFormatRules) {
  // NOT_FOUND asks for the value without changing it. Other values are held to 0 to 10 and the
  // held value is what is kept, so the query after 12 gives 10.
  EXPECT_EQ(OggQuality(NOT_FOUND), 4);
  EXPECT_EQ(OggQuality(12), 10);
  EXPECT_EQ(OggQuality(NOT_FOUND), 10);
  EXPECT_EQ(OggQuality(-3), 0);
  EXPECT_EQ(OggQuality(7), 7);
  EXPECT_EQ(OggQuality(NOT_FOUND), 7);
  struct Case {
    uint32_t rate;
    uint16_t channels, bits;
    uint32_t wantRate;
    uint16_t wantChannels;
  };
  // The cases cover a rate that is kept, one lowered to 48000, one raised to 8000, and six
  // channels reduced to two. Whatever the source depth, the result has 16 bits, so 96000 Hz stereo
  // ends as 48000 * 2 * 2 = 192000 bytes a second.
  for (const Case& c : {Case{11025, 1, 8, 11025, 1}, Case{96000, 2, 16, 48000, 2}, Case{4000, 2, 24, 8000, 2},
                        Case{44100, 6, 16, 44100, 2}}) {
    WAVEFORMATEX src, out;
    WaveFormatPCM(src, c.rate, c.channels, c.bits);
    OggAudioFormat(src, out);
    EXPECT_EQ(out.wFormatTag, 1);
    EXPECT_EQ(out.nSamplesPerSec, c.wantRate);
    EXPECT_EQ(out.nChannels, c.wantChannels);
    EXPECT_EQ(out.wBitsPerSample, 16);
    EXPECT_EQ(out.nBlockAlign, 2 * c.wantChannels);
    EXPECT_EQ(out.nAvgBytesPerSec, c.wantRate * 2 * c.wantChannels);
    // and the output settings prepare the sound that way
    QffSaveInfo pic, snd;
    FFSaveInit(pic, ffPictures);
    FFSaveInit(snd, ffSound);
    FFSaveSetFormat(snd, ffOGG);
    WAVEFORMATEX prepared;
    FFSavePrepare(pic, 0, 0, 24, snd, src, prepared);
    EXPECT_EQ(WaveFormatCompare(prepared, out), 0);
  }
}

// Makes one sine per channel at half of full scale. 8-bit samples are unsigned around 128, from 65
// to 191; otherwise a signed 16-bit little-endian value is stored, so bits must be 8 or 16. The
// caller frees the result with SndFree.
Qsnd Tone(int32_t frames, uint32_t rate, uint16_t channels, uint16_t bits) {
  Qsnd s;
  SndMakeSilence(s, frames, rate, channels, bits);
  for (int32_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) {
      const double v = 0.5 * std::sin(2 * 3.14159265 * (440 + 100 * c) * i / rate);
      uint8_t* p = s.data + (int64_t(i) * channels + c) * (bits / 8);
      if (bits == 8)
        p[0] = uint8_t(128 + int(v * 127));
      else
        StoreLE16(p, uint16_t(int16_t(v * 32767)));
    }
  return s;
}

TEST_F(Ogg, WrittenFilesAreCleanAndComplete) {
  struct Case {
    uint32_t rate;
    uint16_t channels, bits;
    uint32_t wantRate;
    uint16_t wantChannels;
  };
  for (const Case& c : {Case{44100, 2, 16, 44100, 2}, Case{11025, 1, 8, 11025, 1}, Case{96000, 1, 16, 48000, 1},
                        Case{22050, 6, 16, 22050, 2}}) {
    SCOPED_TRACE(c.rate);
    const std::string file = Path("w.ogg");
    // Two sounds of uneven length go in through separate OggSave calls and must come out as one
    // stream of 30011 + 7777 = 37788 frames.
    Qsnd a = Tone(30011, c.rate, c.channels, c.bits), b = Tone(7777, c.rate, c.channels, c.bits);
    QOggFile f;
    OggCreate(f, file);
    OggSave(f, a);
    OggSave(f, b);
    OggClose(f);
    ASSERT_TRUE(ErrNone()) << ErrGetText();
    // The tool's error output is merged in, so a warning is found on whichever stream it is
    // printed.
    const auto info = RunTool({"ogginfo", file}, nullptr, testing::ToolStderr::kMerge);
    EXPECT_EQ(info.status, 0) << info.out;
    EXPECT_EQ(info.out.find("WARNING"), std::string::npos) << info.out;
    QOggFile r;
    OggOpen(r, file);
    EXPECT_EQ(r.pcm.nSamplesPerSec, c.wantRate);
    EXPECT_EQ(r.pcm.nChannels, c.wantChannels);
    const int64_t frames = int64_t(OggdecRaw(file).size()) / (2 * c.wantChannels);
    EXPECT_EQ(r.totalFrames, frames);
    // A resampled sound has another number of frames, so the exact count is required only where
    // the rate stays. The 96000 Hz case is checked against oggdec alone.
    if (c.wantRate == c.rate) {
      EXPECT_EQ(frames, 30011 + 7777);
    }
    OggClose(r);
    SndFree(a);
    SndFree(b);
  }
  // a writer that got no sound leaves no file
  QOggFile f;
  OggCreate(f, Path("none.ogg"));
  OggClose(f);
  EXPECT_FALSE(std::filesystem::exists(Path("none.ogg")));
}

TEST_F(Ogg, DamagedFilesGiveTheirErrors) {
  const std::string good = Make(dir_, "g", 2, 44100, 1);
  const Bytes bytes = ReadBytes(good);
  std::mt19937 rng(7);
  Bytes noise(5000);
  for (auto& b : noise) b = uint8_t(rng());
  Bytes flipped = bytes;
  // The first 200 bytes stay whole and after them one byte in 97 is changed.
  for (size_t i = 200; i < flipped.size(); i += 97) flipped[i] ^= 0x5A;
  struct Case {
    const char* name;
    Bytes data;
    bool opens;
  };
  const Case cases[] = {
      {"empty", {}, false},
      {"noise", noise, false},
      {"headers only", Bytes(bytes.begin(), bytes.begin() + 60), false},
      {"cut in the sound", Bytes(bytes.begin(), bytes.begin() + ptrdiff_t(bytes.size() / 2)), true},
      {"damaged pages", flipped, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = Path("bad.ogg");
    WriteAll(name, c.data);
    QOggFile f;
    const auto err = Caught([&] { OggOpen(f, name); });
    if (!c.opens) {
      EXPECT_EQ(err, std::make_pair(kErrMovie, kMovieOpen));
      // A failed open must leave no decoder handle behind, which is why this path goes on without
      // OggClose.
      EXPECT_EQ(f.vf, nullptr);
      continue;
    }
    if (err.first) continue;  // damage that stops the open is an answer too
    Qsnd s;
    // Damaged sound may come back short or altered, and its content is not compared. What counts
    // is that neither reading through nor jumping to frame 20000 raises an error.
    EXPECT_EQ(Caught([&] { ReadAllOf(f, 4096); }), std::make_pair(0, 0));
    EXPECT_EQ(Caught([&] { OggLoad(f, s, 20000, 0, 3000); }), std::make_pair(0, 0));
    SndFree(s);
    OggClose(f);
  }
  EXPECT_EQ(Caught([&] {
              QOggFile f;
              OggOpen(f, Path("missing.ogg"));
            }),
            std::make_pair(kErrMovie, kMovieOpen));
}

}  // namespace
}  // namespace ts::testing
