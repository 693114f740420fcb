// The sound record: silence, join, move, delete, whole and block conversion
// and the streaming read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/Memory.h"
#include "core/SndBasic.h"
#include "platform/acm/AcmResample.h"
#include "tests/common/Caught.h"
#include "tests/common/CleanState.h"
#include "tests/common/ToolRun.h"

namespace ts {
namespace {

using Bytes = std::vector<uint8_t>;
using platform::WAVE_FORMAT_IMA_ADPCM;
using platform::WAVE_FORMAT_MULAW;
using platform::WAVE_FORMAT_PCM;

WAVEFORMATEX Pcm(uint32_t rate, uint16_t ch, uint16_t bits) {
  WAVEFORMATEX f;
  WaveFormatPCM(f, rate, ch, bits);
  return f;
}

using testing::Caught;
const std::pair<int32_t, int32_t> kNone{0, 0};

Bytes Held(const Qsnd& s) { return Bytes(s.data, s.data + int64_t(s.frames) * s.format.nBlockAlign); }

// A sound whose byte i is `i % 251` (a pattern that shows moves and cuts).
void Pattern(Qsnd& s, const WAVEFORMATEX& f, int32_t frames) {
  ASSERT_EQ(_sndalloc_(s, int64_t(frames) * f.nBlockAlign, __LINE__, "Test.Pattern"), 0);
  s.format = f;
  s.frames = frames;
  for (int64_t i = 0; i < int64_t(frames) * f.nBlockAlign; ++i) s.data[i] = uint8_t(i % 251);
}

void Noise(Qsnd& s, const WAVEFORMATEX& f, int32_t frames, unsigned seed) {
  Pattern(s, f, frames);
  std::mt19937 rng(seed);
  for (int64_t i = 0; i < int64_t(frames) * f.nBlockAlign; ++i) s.data[i] = uint8_t(rng());
}

using SndTest = testing::CleanState;

TEST_F(SndTest, FormatHelpers) {
  WAVEFORMATEX f = Pcm(11025, 2, 16);
  EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
  EXPECT_EQ(f.nBlockAlign, 4);
  EXPECT_EQ(f.nAvgBytesPerSec, 44100u);
  WAVEFORMATEX g = f;
  g.nBlockAlign = 9;
  g.nAvgBytesPerSec = 1;
  EXPECT_NE(WaveFormatCompare(f, g), 0);
  EXPECT_TRUE(WaveFormatComplete(g));
  EXPECT_EQ(WaveFormatCompare(f, g), 0);
  g.cbSize = 22;  // the extra size does not count
  EXPECT_EQ(WaveFormatCompare(f, g), 0);
  WAVEFORMATEX noChannels = f, noBits = f, noRate = f;
  noChannels.nChannels = 0;
  noBits.wBitsPerSample = 0;
  noRate.nSamplesPerSec = 0;
  for (WAVEFORMATEX* h : {&noChannels, &noBits, &noRate}) EXPECT_FALSE(WaveFormatComplete(*h));
}

TEST_F(SndTest, Silence) {
  Qsnd s;
  SndMakeSilence(s, 100, 11025, 2, 16);
  EXPECT_EQ(s.format.nBlockAlign, 4);
  EXPECT_EQ(s.format.nSamplesPerSec, 11025u);  // a fresh record keeps the format it was given
  EXPECT_EQ(Held(s), Bytes(400, 0));
  EXPECT_GE(s.allocated, 400);
  SndMakeSilence(s, 100, 11025, 2, 8);
  EXPECT_EQ(Held(s), Bytes(200, 0x80));

  // Growing keeps what is there; shrinking is no error and changes nothing.
  s.data[0] = 7;
  SndAddSilence(s, 150);
  EXPECT_EQ(s.frames, 150);
  EXPECT_EQ(s.data[0], 7);
  EXPECT_EQ(Held(s).back(), 0x80);
  EXPECT_EQ(Caught([&] { SndAddSilence(s, 10); }), kNone);
  EXPECT_EQ(s.frames, 150);

  // Tag 0 with a usable shape takes the default format.
  Qsnd d;
  d.format.nChannels = 1;
  d.format.nSamplesPerSec = 8000;
  d.format.wBitsPerSample = 16;
  SndAddSilence(d, 5);
  EXPECT_EQ(WaveFormatCompare(d.format, SndDefaultFormat()), 0);
  EXPECT_EQ(Held(d), Bytes(5, 0x80));

  Qsnd bad;
  const auto e = Caught([&] { SndAddSilence(bad, 10); });
  EXPECT_EQ(e, std::make_pair(kErrSound, kSndInvalid));
  EXPECT_EQ(ErrText(kErrSound, kSndInvalid), "Invalid audio format.");
  SndFree(s);
  SndFree(d);
  EXPECT_EQ(s.data, nullptr);
  EXPECT_EQ(s.format.wFormatTag, 0);
}

TEST_F(SndTest, Delete) {
  struct Case {
    int32_t frames, first, count;
    int32_t left;
    std::vector<std::pair<int32_t, int32_t>> kept;  // runs of original frames, in order
    bool shrunk;
  } cases[] = {
      {15, 10, 10, 10, {{0, 10}}, false},     // past the end: the tail goes
      {10, 2, 2, 8, {{0, 2}, {4, 6}}, true},  // from the middle
      {10, 0, 3, 7, {{3, 7}}, true},          // from the start
      {10, 7, 3, 7, {{0, 7}}, true},          // exactly the tail
      {10, 10, 1, 10, {{0, 10}}, false},      // starts past the end: nothing
      {10, 3, 0, 10, {{0, 10}}, false},       // nothing to delete
      {10, -1, 3, 10, {{0, 10}}, false},      // before the start: nothing
      {10, 0, 10, 0, {}, false},              // everything
  };
  const WAVEFORMATEX f = Pcm(8000, 2, 16);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.count) + " of " + std::to_string(c.frames));
    Qsnd s;
    Pattern(s, f, c.frames);
    const Bytes before = Held(s);
    const int32_t allocated = s.allocated;
    EXPECT_EQ(Caught([&] { SndDelete(s, c.first, c.count); }), kNone);
    EXPECT_EQ(s.frames, c.left);
    Bytes want;
    for (auto [from, n] : c.kept) want.insert(want.end(), before.begin() + from * 4, before.begin() + (from + n) * 4);
    EXPECT_EQ(Held(s), want);
    EXPECT_EQ(s.allocated, c.shrunk ? c.left * 4 : allocated);
    SndFree(s);
  }
}

TEST_F(SndTest, Move) {
  struct Case {
    int32_t first, count;
    int32_t got;  // frames in the destination; 0: destination untouched
  } cases[] = {{0, 10, 10}, {3, 4, 4}, {6, 100, 4}, {10, 1, 0}, {-2, 3, 0}, {2, 0, 0}};
  const WAVEFORMATEX f = Pcm(8000, 1, 8);
  Qsnd s;
  Pattern(s, f, 10);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.count));
    Qsnd d;
    EXPECT_EQ(Caught([&] { SndMove(s, d, c.first, c.count); }), kNone);
    EXPECT_EQ(d.frames, c.got);
    if (c.got) {
      EXPECT_EQ(Held(d), Bytes(s.data + c.first, s.data + c.first + c.got));
      EXPECT_EQ(WaveFormatCompare(d.format, f), 0);
    } else {
      EXPECT_EQ(d.data, nullptr);
    }
    SndFree(d);
  }
  // A range of itself.
  SndMove(s, s, 4, 3);
  EXPECT_EQ(Held(s), (Bytes{4, 5, 6}));
  SndFree(s);
}

TEST_F(SndTest, Join) {
  const WAVEFORMATEX f = Pcm(8000, 1, 16);
  Qsnd a, b, empty;
  Pattern(a, f, 5);
  Pattern(b, f, 3);
  const Bytes ab = [&] {
    Bytes x = Held(a), y = Held(b);
    x.insert(x.end(), y.begin(), y.end());
    return x;
  }();
  SndJoin(a, b);
  EXPECT_EQ(Held(a), ab);

  SndJoin(empty, b);  // an empty record takes the source's format
  EXPECT_EQ(WaveFormatCompare(empty.format, f), 0);
  EXPECT_EQ(Held(empty), Held(b));

  // Another format is converted to the join-to format first.
  Qsnd c;
  SndMakeSilence(c, 4, 16000, 2, 8);
  Qsnd part;
  Pattern(part, f, 100);
  SndJoin(c, part);
  EXPECT_EQ(c.frames, 4 + 200);
  EXPECT_EQ(WaveFormatCompare(c.format, Pcm(16000, 2, 8)), 0);

  SndJoin(b, b);  // to itself: doubled
  EXPECT_EQ(b.frames, 6);
  EXPECT_EQ(Bytes(b.data, b.data + 6), Bytes(b.data + 6, b.data + 12));
  for (Qsnd* s : {&a, &b, &c, &part, &empty}) SndFree(*s);
}

TEST_F(SndTest, ConvertWhole) {
  const WAVEFORMATEX src = Pcm(44100, 2, 16);
  Qsnd s, d;
  Noise(s, src, 10001, 1);
  SndConvert(s, d, Pcm(22050, 1, 8));
  EXPECT_EQ(d.frames, 5000);
  EXPECT_EQ(WaveFormatCompare(d.format, Pcm(22050, 1, 8)), 0);

  // In place.
  SndConvert(s, s, Pcm(22050, 1, 8));
  EXPECT_EQ(Held(s), Held(d));

  WAVEFORMATEX incomplete = Pcm(22050, 1, 8);
  incomplete.nChannels = 0;
  EXPECT_EQ(Caught([&] { SndConvert(d, s, incomplete); }), std::make_pair(kErrSound, kSndConvert));
  Qsnd none;
  EXPECT_EQ(Caught([&] { SndConvert(none, s, Pcm(8000, 1, 8)); }), kNone);
  SndFree(s);
  SndFree(d);
}

// Block-wise conversion through one record, ended on its last block, equals
// converting in one call, in one step (PCM) and in two (mu-law through its
// PCM form).
TEST_F(SndTest, BlocksEqualOneCall) {
  struct Case {
    WAVEFORMATEX src, dst;
  } cases[] = {
      {Pcm(44100, 2, 16), Pcm(22050, 1, 8)},
      {Pcm(8000, 1, 8), Pcm(48000, 2, 16)},
      {WAVEFORMATEX{WAVE_FORMAT_MULAW, 1, 8000, 8000, 1, 8, 0}, Pcm(11025, 1, 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src.wFormatTag);
    Qsnd s;
    Noise(s, c.src, 20000, 9);
    const int32_t total = s.frames * c.src.nBlockAlign;
    auto run = [&](const std::vector<int32_t>& blocks) {
      Bytes out;
      QWaveConv conv;
      WaveConvertInit(conv, c.src, c.dst);
      int32_t pos = 0;
      for (size_t i = 0; pos < total; ++i) {
        const int32_t n = std::min(blocks[i % blocks.size()], total - pos);
        if (pos + n == total) WaveConvertEnd(conv);
        const int64_t size = WaveConvertSize(conv, n, c.src, c.dst);
        Bytes buf(size_t(size) + 1);
        int32_t got = -1;
        WaveConvert(conv, s.data + pos, buf.data(), n, int32_t(buf.size()), got, c.src, c.dst);
        EXPECT_LE(got, size);
        out.insert(out.end(), buf.begin(), buf.begin() + got);
        pos += n;
      }
      WaveConvertDone(conv);
      return out;
    };
    const Bytes one = run({total});
    EXPECT_EQ(one.size(), size_t(int64_t(s.frames) * c.dst.nSamplesPerSec / c.src.nSamplesPerSec * c.dst.nBlockAlign));
    EXPECT_TRUE(run({1, 777, 3, 4096}) == one);
    Qsnd whole;
    SndConvert(s, whole, c.dst);
    EXPECT_TRUE(Held(whole) == one);
    SndFree(whole);
    SndFree(s);
  }
  EXPECT_TRUE(ErrNone());
}

TEST_F(SndTest, ConvertErrors) {
  const WAVEFORMATEX a = Pcm(8000, 1, 16), b = Pcm(16000, 1, 16);
  uint8_t src[400] = {}, dst[2000];
  int32_t got = 0;
  QWaveConv conv;
  // Equal formats copy; a destination too small is an error, not a cut.
  EXPECT_EQ(Caught([&] { WaveConvert(conv, src, dst, 400, 399, got, a, a); }),
            std::make_pair(kErrSound, kSndConvertWave));
  EXPECT_EQ(Caught([&] { WaveConvert(conv, src, dst, 400, 400, got, a, a); }), kNone);
  EXPECT_EQ(got, 400);
  // Nothing to do.
  EXPECT_EQ(Caught([&] { WaveConvert(conv, src, dst, 0, 400, got, a, b); }), kNone);
  EXPECT_EQ(got, 0);
  // A record not opened for this pair.
  EXPECT_EQ(Caught([&] { WaveConvert(conv, src, dst, 400, 2000, got, a, b); }),
            std::make_pair(kErrSound, kSndConvertWave));
  // A destination smaller than the converter says it needs loses nothing
  // silently: it is an error.
  WaveConvertInit(conv, a, b);
  EXPECT_EQ(Caught([&] { WaveConvert(conv, src, dst, 400, 700, got, a, b); }),
            std::make_pair(kErrSound, kSndConvertWave));
  WaveConvertDone(conv);
  EXPECT_EQ(conv.stream, nullptr);
  // The converter's refusal carries its own code.
  WAVEFORMATEX odd{0x1234, 1, 8000, 8000, 1, 8, 0};
  const auto e = Caught([&] { WaveConvertInit(conv, odd, a); });
  EXPECT_EQ(e, std::make_pair(kErrAcm, int32_t(platform::ACMERR_NOTPOSSIBLE)));
  EXPECT_EQ(ErrText(kErrAcm, 512), "Fatal error in Audio Compression Manager: 512");
  WaveConvertDone(conv);
}

// A reader over a byte string, `block` source frames per call.
struct Source {
  Bytes data;
  int32_t align = 1;
  int32_t block = 1;
  size_t pos = 0;
  int calls = 0;
};

void ReadSource(void* owner, uint8_t*& block, int32_t, int32_t& bytes, int32_t& frames) {
  Source& s = *static_cast<Source*>(owner);
  ++s.calls;
  const size_t n = std::min(size_t(s.block) * s.align, s.data.size() - s.pos);
  bytes = int32_t(n);
  frames = int32_t(n / s.align);
  if (n == 0) return;
  ASSERT_EQ(_memalloc_(block, int64_t(n), __LINE__, "Test.ReadSource", 0), 0);
  std::memcpy(block, s.data.data() + s.pos, n);
  s.pos += n;
}

// A load state over a 3000-frame stream of 16-bit mono PCM at 8 kHz, with a
// converter that copies it.
struct PcmLoad {
  const WAVEFORMATEX f = Pcm(8000, 1, 16);
  uint8_t fmt[18] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0};
  QSndLoad sl;
  QWaveConv conv;
  PcmLoad() {
    sl.inFormat = fmt;
    sl.inFormatSize = sizeof fmt;
    sl.outFormat = f;
    sl.streamLength = 3000;
    WaveConvertInit(conv, f, f);
  }
  ~PcmLoad() { WaveConvertDone(conv); }
  PcmLoad(const PcmLoad&) = delete;
  PcmLoad& operator=(const PcmLoad&) = delete;
};

TEST_F(SndTest, LoadKeepsWhatIsLeftForTheNextCall) {
  Source src;
  for (int i = 0; i < 3000; ++i) {
    src.data.push_back(uint8_t(i));
    src.data.push_back(uint8_t(i >> 8));
  }
  src.align = 2;
  src.block = 600;
  PcmLoad load;
  QSndLoad& sl = load.sl;
  QWaveConv& conv = load.conv;
  Qsnd s;
  SndLoad(&src, conv, sl, s, 1000, ReadSource);
  ASSERT_EQ(s.frames, 1000);
  EXPECT_EQ(src.calls, 2);
  EXPECT_EQ(sl.sndBytes - sl.sndTaken, 400);  // 200 frames wait in the buffer
  EXPECT_EQ(s.data[2 * 999], uint8_t(999));
  SndLoad(&src, conv, sl, s, 100, ReadSource);
  ASSERT_EQ(s.frames, 100);
  EXPECT_EQ(src.calls, 2);  // served from the buffer
  EXPECT_EQ(s.data[0], uint8_t(1000 & 0xFF));
  // To the end and past it: what is left, then nothing, without an error.
  SndLoad(&src, conv, sl, s, 5000, ReadSource);
  EXPECT_EQ(s.frames, 1900);
  EXPECT_TRUE(sl.streamEnd);
  SndLoad(&src, conv, sl, s, 10, ReadSource);
  EXPECT_EQ(s.frames, 0);
  SndFree(s);
  MemFree(sl.sndData);
}

// A reader that fails part way (a read error of its file): the error comes
// through, and neither the sound nor the load state keeps a pointer to the
// blocks the failed call allocated.
TEST_F(SndTest, FailingReaderLeavesNothingDangling) {
  struct Failing {
    int calls = 0;
  } src;
  auto reader = [](void* owner, uint8_t*& block, int32_t, int32_t& bytes, int32_t& frames) {
    Failing& s = *static_cast<Failing*>(owner);
    if (++s.calls == 2) ErrSet(kErrFile, kFileRead, __LINE__);
    bytes = 200;
    frames = 100;
    ASSERT_EQ(_memalloc_(block, bytes, __LINE__, "Test.Failing", 0), 0);
    std::memset(block, 1, size_t(bytes));
  };
  PcmLoad load;
  QSndLoad& sl = load.sl;
  QWaveConv& conv = load.conv;
  Qsnd s;
  EXPECT_EQ(Caught([&] { SndLoad(&src, conv, sl, s, 500, reader); }), std::make_pair(kErrFile, kFileRead));
  EXPECT_FALSE(MemIsAlloc(s.data));
  EXPECT_EQ(s.data, nullptr);
  EXPECT_FALSE(MemIsAlloc(sl.sndData));
  EXPECT_EQ(sl.sndData, nullptr);
  EXPECT_EQ(MemHandleCount(), 0);
  SndFree(s);
}

// Reading an ffmpeg-made IMA ADPCM file through the streaming reader, in
// uneven pieces with a rate change, gives the same samples as converting
// the whole data in one go.
TEST_F(SndTest, LoadEqualsOneConversion) {
  ts::testing::TempDir dir;
  const std::string wav = dir.File("in.wav");
  ASSERT_EQ(
      ts::testing::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "anoisesrc=d=2:c=pink:seed=3:a=0.3:r=22050", "-ac", "2", "-c:a", "adpcm_ima_wav", wav})
          .status,
      0);
  const std::string file = ts::testing::ReadAll(wav);
  ASSERT_GT(file.size(), 100u);
  // 'fmt ' right after the RIFF header as ffmpeg writes it; find 'data'.
  const size_t fmtLen = uint8_t(file[16]) | (uint8_t(file[17]) << 8);
  Bytes fmt(file.begin() + 20, file.begin() + 20 + ptrdiff_t(fmtLen));
  const size_t at = file.find("data");
  ASSERT_NE(at, std::string::npos);
  Source src;
  src.data.assign(file.begin() + ptrdiff_t(at + 8), file.end());
  WAVEFORMATEX in;
  std::span<const uint8_t> extra;
  ASSERT_TRUE(platform::WaveFormatParse(fmt, in, extra));
  ASSERT_EQ(in.wFormatTag, WAVE_FORMAT_IMA_ADPCM);
  src.align = in.nBlockAlign;
  src.block = 3;
  const WAVEFORMATEX out = Pcm(16000, 1, 16);

  // One go.
  Qsnd whole;
  {
    Qsnd packed;
    ASSERT_EQ(_sndalloc_(packed, int64_t(src.data.size()), __LINE__, "Test.packed"), 0);
    std::memcpy(packed.data, src.data.data(), src.data.size());
    packed.format = in;
    packed.frames = int32_t(src.data.size() / in.nBlockAlign);
    QWaveConv conv;
    WaveConvertInit(conv, in, out, extra);
    WaveConvertEnd(conv);
    int32_t size = int32_t(WaveConvertSize(conv, int32_t(src.data.size()), in, out));
    ASSERT_EQ(_sndalloc_(whole, size, __LINE__, "Test.whole"), 0);
    int32_t got = 0;
    WaveConvert(conv, packed.data, whole.data, int32_t(src.data.size()), size, got, in, out);
    whole.format = out;
    whole.frames = got / 2;
    WaveConvertDone(conv);
    SndFree(packed);
  }
  ASSERT_GT(whole.frames, 20000);

  QSndLoad sl;
  sl.inFormat = fmt.data();
  sl.inFormatSize = int32_t(fmt.size());
  sl.outFormat = out;
  sl.streamLength = int64_t(src.data.size() / in.nBlockAlign);
  sl.ratio = 16000.0 / 22050.0 * 505;  // frames per block
  QWaveConv conv;
  WaveConvertInit(conv, in, out, extra);
  Bytes streamed;
  Qsnd s;
  const int32_t asks[] = {1, 999, 4410, 37};
  for (int i = 0; !sl.streamEnd || sl.sndBytes > sl.sndTaken; ++i) {
    SndLoad(&src, conv, sl, s, asks[i % 4], ReadSource);
    ASSERT_TRUE(ErrNone());
    if (s.frames == 0) break;
    streamed.insert(streamed.end(), s.data, s.data + s.frames * 2);
  }
  EXPECT_EQ(streamed.size(), size_t(whole.frames) * 2);
  EXPECT_TRUE(streamed == Held(whole));
  SndFree(s);
  SndFree(whole);
  MemFree(sl.sndData);
  WaveConvertDone(conv);
}

// A 1 kHz sine at 8000 Hz, amplitude 0.5, 16-bit mono.
void Sine(Qsnd& s, int32_t frames) {
  Pattern(s, Pcm(8000, 1, 16), frames);
  for (int32_t i = 0; i < frames; ++i) {
    const auto v = uint16_t(int16_t(std::lround(16384.0 * std::sin(2 * M_PI * 1000.0 * i / 8000.0))));
    s.data[2 * i] = uint8_t(v);
    s.data[2 * i + 1] = uint8_t(v >> 8);
  }
}

int16_t At(const Qsnd& s, int32_t i) { return int16_t(uint16_t(s.data[2 * i] | s.data[2 * i + 1] << 8)); }

// Ten pieces converted one by one and joined: no silence at the joints, and
// away from them (farther than the filter reads) the very samples of the
// whole sound converted at once.
TEST_F(SndTest, ConvertedPiecesJoinWithoutGaps) {
  const WAVEFORMATEX out = Pcm(48000, 1, 16);
  Qsnd s, whole, joined, piece;
  Sine(s, 8000);
  SndConvert(s, whole, out);
  ASSERT_EQ(whole.frames, 48000);
  for (int32_t p = 0; p < 10; ++p) {
    SndMove(s, piece, 800 * p, 800);
    if (p == 0)
      SndConvert(piece, joined, out);
    else
      SndJoin(joined, piece);
  }
  ASSERT_TRUE(ErrNone());
  ASSERT_EQ(joined.frames, 48000);
  int32_t run = 0, longest = 0;
  for (int32_t i = 0; i < joined.frames; ++i) {
    run = At(joined, i) == 0 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  EXPECT_LE(longest, 1);  // a sine's own zero crossings only
  const int32_t near = int32_t(platform::acm::Resampler(1, 8000, 48000).Reach() + 1) * 6;
  int32_t differ = 0;
  for (int32_t i = 0; i < joined.frames; ++i) {
    const int32_t joint = (i + 2400) / 4800 * 4800;  // nearest joint (0 and 48000: the ends)
    if (joint == 0 || joint == 48000 || std::abs(i - joint) >= near) {
      if (At(joined, i) != At(whole, i)) ++differ;
    }
  }
  EXPECT_EQ(differ, 0);
  for (Qsnd* x : {&s, &whole, &joined, &piece}) SndFree(*x);
}

// The streaming read hands out the end of the sound too, when the source
// runs to its stated length and when it stops short of it.
TEST_F(SndTest, LoadHandsOutTheEnd) {
  const WAVEFORMATEX out = Pcm(48000, 1, 16);
  uint8_t fmt[18] = {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0, 0, 0};
  Qsnd s, whole;
  Sine(s, 3001);
  SndConvert(s, whole, out);
  ASSERT_EQ(whole.frames, 3001 * 6);
  for (int64_t stated : {3001, 5000}) {
    SCOPED_TRACE(stated);
    Source src;
    src.data = Held(s);
    src.align = 2;
    src.block = 700;
    QSndLoad sl;
    sl.inFormat = fmt;
    sl.inFormatSize = sizeof fmt;
    sl.outFormat = out;
    sl.streamLength = stated;
    sl.ratio = 6.0;
    QWaveConv conv;
    WaveConvertInit(conv, s.format, out);
    Bytes streamed;
    Qsnd got;
    for (int i = 0; i < 100; ++i) {
      SndLoad(&src, conv, sl, got, 1234, ReadSource);
      ASSERT_TRUE(ErrNone());
      if (got.frames == 0) break;
      streamed.insert(streamed.end(), got.data, got.data + got.frames * 2);
    }
    EXPECT_TRUE(sl.streamEnd);
    EXPECT_EQ(streamed.size(), size_t(whole.frames) * 2);
    EXPECT_TRUE(streamed == Held(whole));
    SndFree(got);
    MemFree(sl.sndData);
    WaveConvertDone(conv);
  }
  SndFree(s);
  SndFree(whole);
}

}  // namespace
}  // namespace ts
