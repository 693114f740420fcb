// The WAV module: files ffmpeg and sox make read sample for sample as they
// decode them (in several 'fmt ' forms and chunk layouts), seeks, written files
// checked by soxi and by their bytes, and cut or crafted files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>

#include "base/ByteIO.h"
#include "core/Basic.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/Memory.h"
#include "formats/ConForm.h"
#include "formats/ConFormMvi.h"
#include "formats/ConFormStill.h"
#include "formats/FF_WAV.h"
#include "tests/common/Caught.h"
#include "tests/common/CleanState.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

using testing::ReadBytes;
using testing::RunTool;
using testing::WriteAll;
using Bytes = std::vector<uint8_t>;

using Wav = testing::CleanState;

// Puts the tool name and its common options in front, so callers pass only inputs, codec and
// output. The -y lets a test write over a file of the same name instead of stopping at ffmpeg's
// question.
bool Ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-v", "error", "-y"});
  return RunTool(args).status == 0;
}

// Takes the tool's standard output as raw bytes. A failing tool is recorded with EXPECT only, so
// the caller still gets whatever was printed, possibly nothing, and has to check for an empty
// result where that matters.
Bytes Out(const std::vector<std::string>& args) {
  const auto r = RunTool(args);
  EXPECT_EQ(r.status, 0) << args[0];
  return Bytes(r.out.begin(), r.out.end());
}

// ffmpeg's decode as raw samples of the given kind (u8, s16le, s24le, s32le).
Bytes FfmpegRaw(const std::string& file, const std::string& kind) {
  return Out({"ffmpeg", "-v", "error", "-i", file, "-f", kind, "-c:a", "pcm_" + kind, "-"});
}

// sox's decode, without dither, as signed (or for 8 bits unsigned) samples.
Bytes SoxRaw(const std::string& file, int bits) {
  return Out({"sox", "-D", file, "-t", "raw", "-e", bits == 8 ? "unsigned-integer" : "signed-integer", "-b",
              std::to_string(bits), "-"});
}

// The whole sound through the reader, in consecutive reads of `chunk` frames.
Bytes ReadAllOf(QWAVFile& f, int32_t chunk) {
  Bytes all;
  Qsnd s;
  // The position moves on by the frames delivered, not by the frames asked for, so a short last
  // read is handled and the next one, starting at the end, yields no frames and stops the loop.
  // With 57330 frames and a chunk of 1000 that is 57 full reads, one of 330 and one empty.
  for (int32_t at = 0;;) {
    WAVLoad(f, s, at, 1, chunk);
    if (s.frames <= 0) break;
    all.insert(all.end(), s.data, s.data + int64_t(s.frames) * s.format.nBlockAlign);
    at += s.frames;
  }
  SndFree(s);
  return all;
}

// Opens, reads to the end and closes in one go. If pcm is given it receives the format of the
// decoded samples, which differs from the file's own format for compressed kinds, and it has to be
// copied out before WAVClose.
Bytes ReadFile(const std::string& name, int32_t chunk, WAVEFORMATEX* pcm = nullptr) {
  QWAVFile f;
  WAVOpen(f, name);
  EXPECT_TRUE(f.usable) << name;
  if (pcm) *pcm = f.sl.outFormat;
  Bytes b = ReadAllOf(f, chunk);
  WAVClose(f);
  return b;
}

// A WAV file's chunks, to be written back in other layouts.
struct Chunks {
  Bytes fmt, data;
};

// Walks the chunks from byte 12, just after the RIFF header, and keeps the bodies of 'fmt ' and
// 'data'. Other chunks are dropped, and if an id occurs twice the later body wins.
Chunks Split(const Bytes& file) {
  Chunks c;
  for (size_t pos = 12; pos + 8 <= file.size();) {
    const uint32_t size = LoadLE32(&file[pos + 4]);
    // A stored size may promise more than the file holds, so the copied body is limited to the
    // bytes that are left.
    const size_t n = std::min<size_t>(size, file.size() - pos - 8);
    Bytes body(file.begin() + ptrdiff_t(pos + 8), file.begin() + ptrdiff_t(pos + 8 + n));
    if (std::memcmp(&file[pos], "fmt ", 4) == 0) c.fmt = body;
    if (std::memcmp(&file[pos], "data", 4) == 0) c.data = body;
    // Chunks start at even offsets: a body of 5 bytes takes 8 + 5 + 1 = 14 bytes. Without the pad
    // byte the walk would read the next id one byte too early.
    pos += 8 + size + (size & 1);
  }
  return c;
}

// Appends one chunk. A storedSize other than 0 is written in place of the true size, which is how
// the damaged files lie about their length; the pad byte still follows the real body size.
void Chunk(Bytes& out, const char* id, const Bytes& body, uint32_t storedSize = 0) {
  out.insert(out.end(), id, id + 4);
  uint8_t s[4];
  StoreLE32(s, storedSize ? storedSize : uint32_t(body.size()));
  out.insert(out.end(), s, s + 4);
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() & 1) out.push_back(0);
}

Bytes Riff(const Bytes& chunks) {
  Bytes out(12 + chunks.size());
  std::memcpy(out.data(), "RIFF\0\0\0\0WAVE", 12);
  std::copy(chunks.begin(), chunks.end(), out.begin() + 12);
  // The RIFF size leaves out the id and the size field itself. A 16-byte 'fmt ' and 1000 bytes of
  // data make 12 + 24 + 1008 = 1044 bytes, so 1036 is stored.
  StoreLE32(&out[4], uint32_t(out.size() - 8));
  return out;
}

// The 'fmt ' of an extensible file as a plain tag (16 or 18 bytes).
Bytes PlainFmt(const Bytes& fmt, bool withSize) {
  Bytes f(fmt.begin(), fmt.begin() + 16);
  // 0xFFFE marks the extensible form, whose subformat GUID starts at byte 24 and carries the plain
  // tag in its first two bytes. It is read from fmt because f has already been cut to 16 bytes.
  if (LoadLE16(&f[0]) == 0xFFFE) StoreLE16(&f[0], LoadLE16(&fmt[24]));
  // The two added zero bytes are a cbSize of 0, meaning that no extra format bytes follow.
  if (withSize) f.resize(18, 0);
  return f;
}

enum Layout { kAsMade, kFmt16, kFmt18, kListBefore, kChunkAfter };

// Every layout but kAsMade is rebuilt from the two kept chunks alone, so extra chunks the tool
// wrote are gone and only the wanted difference remains. The samples stay byte for byte the same,
// which lets one reference decode serve all layouts.
Bytes Relayout(const Bytes& file, Layout how) {
  const Chunks c = Split(file);
  Bytes body;
  switch (how) {
    case kAsMade: return file;
    case kFmt16:
    case kFmt18:
      Chunk(body, "fmt ", PlainFmt(c.fmt, how == kFmt18));
      Chunk(body, "data", c.data);
      break;
    case kListBefore:
      Chunk(body, "LIST", {'I', 'N', 'F', 'O', 'x'});  // odd size: a pad byte follows
      Chunk(body, "fmt ", c.fmt);
      Chunk(body, "data", c.data);
      break;
    case kChunkAfter:
      Chunk(body, "fmt ", c.fmt);
      Chunk(body, "data", c.data);
      // Bytes that are not sound follow the data here, so a reader that ran on to the end of the
      // file instead of stopping at the data size would return too many samples.
      Chunk(body, "junk", Bytes(999, 0x5A));
      break;
  }
  return Riff(body);
}

// One kind of file to make, with the form in which its decoded samples are compared. For float and
// compressed kinds raw is s16le, because the reader is expected to deliver 16-bit samples for
// them.
struct MadeCase {
  const char* name;
  const char* codec;  // ffmpeg encoder
  int channels;
  int rate;
  const char* raw;  // our PCM as ffmpeg names it
  int soxBits;      // 0: sox decodes this kind differently (or converts it)
  bool plain;       // the plain 'fmt ' forms apply
};

// Six channels that differ from one another.
const char* kSix =
    "aevalsrc=sin(300*2*PI*t)|0.5*sin(500*2*PI*t)|0.3*sin(700*2*PI*t)|0.2*sin(900*2*PI*t)|"
    "0.7*sin(1100*2*PI*t)|0.4*sin(1300*2*PI*t):s=22050:d=1.3";

std::string Make(const std::string& dir, const MadeCase& c) {
  const std::string file = dir + c.name + ".wav";
  std::vector<std::string> a = {"-f", "lavfi"};
  // The six-channel source fixes its own rate of 22050, so the rate in the table row is not passed
  // on and has to be kept equal by hand. The other rows spread one mono sine over their channels,
  // which would not reveal swapped channels.
  if (c.channels == 6) {
    a.insert(a.end(), {"-i", kSix});
  } else {
    a.insert(a.end(), {"-i", "sine=frequency=440:sample_rate=" + std::to_string(c.rate) + ":duration=1.3", "-ac",
                       std::to_string(c.channels)});
  }
  a.insert(a.end(), {"-c:a", c.codec, file});
  EXPECT_TRUE(Ffmpeg(a)) << c.name;
  return file;
}

// The order matters: MovieLayerAndInformation picks the IMA ADPCM row by its index 6, so new rows
// belong at the end.
const MadeCase kMade[] = {
    {"u8", "pcm_u8", 1, 22050, "u8", 8, true},
    {"s16", "pcm_s16le", 2, 44100, "s16le", 16, true},
    {"s24", "pcm_s24le", 2, 48000, "s24le", 24, true},
    {"s32", "pcm_s32le", 1, 32000, "s32le", 32, true},
    {"f32", "pcm_f32le", 2, 44100, "s16le", 0, true},
    {"six", "pcm_s16le", 6, 22050, "s16le", 16, true},
    {"ima", "adpcm_ima_wav", 2, 22050, "s16le", 0, false},
    {"msadpcm", "adpcm_ms", 2, 22050, "s16le", 0, false},
    {"mulaw", "pcm_mulaw", 1, 8000, "s16le", 16, false},
    {"alaw", "pcm_alaw", 2, 8000, "s16le", 16, false},
    {"gsm", "libgsm_ms", 1, 8000, "s16le", 0, false},
};

TEST_F(Wav, ReadsAsFfmpegAndSoxDecode) {
  for (const MadeCase& c : kMade) {
    SCOPED_TRACE(c.name);
    const std::string made = Make(dir_, c);
    const Bytes ref = FfmpegRaw(made, c.raw);
    // Without this stop an empty reference would match an empty read and the case would pass with
    // nothing compared.
    ASSERT_FALSE(ref.empty());
    if (c.soxBits) {
      EXPECT_EQ(SoxRaw(made, c.soxBits), ref) << "the tools disagree";
    }
    std::vector<Layout> layouts = {kAsMade, kListBefore, kChunkAfter};
    // PlainFmt keeps only 16 bytes and would cut off the extra format bytes that the ADPCM and GSM
    // kinds need for decoding, so only rows marked plain get these two layouts.
    if (c.plain) layouts.insert(layouts.end(), {kFmt16, kFmt18});
    for (Layout how : layouts) {
      SCOPED_TRACE(int(how));
      const std::string file = dir_ + "layout.wav";
      WriteAll(file, Relayout(ReadBytes(made), how));
      for (int32_t chunk : {1000, 44100}) EXPECT_TRUE(ReadFile(file, chunk) == ref) << "chunk " << chunk;
    }
  }
}

TEST_F(Wav, SeeksLandWhereTheFullDecodeHasThem) {
  // The fixed seed gives the same positions and lengths on every run, so a failure can be
  // repeated.
  std::mt19937 rng(15);
  for (const MadeCase& c : kMade) {
    SCOPED_TRACE(c.name);
    const std::string file = Make(dir_, c);
    WAVEFORMATEX pcm;
    const Bytes full = ReadFile(file, 4096, &pcm);
    const int64_t ba = pcm.nBlockAlign;
    const int64_t total = int64_t(full.size()) / ba;
    ASSERT_GT(total, 0);
    QWAVFile f;
    WAVOpen(f, file);
    EXPECT_EQ(f.sl.totalFrames, total);
    Qsnd s;
    // Compares the last load with the same stretch of the full decode. Near the end fewer frames
    // are due: at total - 10 a request for 777 must give 10. The ASSERT leaves only this lambda,
    // but does so before memcmp could run past either buffer.
    auto expectAt = [&](int64_t from, int32_t n) {
      ASSERT_EQ(s.frames, std::min<int64_t>(n, total - from)) << "from " << from;
      EXPECT_EQ(std::memcmp(s.data, full.data() + from * ba, size_t(s.frames * ba)), 0) << "from " << from;
    };
    for (int i = 0; i < 25; ++i) {
      const int32_t p = int32_t(rng() % uint32_t(total));
      const int32_t n = 1 + int32_t(rng() % 3000);
      WAVLoad(f, s, p, 0, n);
      expectAt(p, n);
      // and on from there without a seek
      const int32_t next = p + s.frames;
      if (next < total) {
        WAVLoad(f, s, next, 1, 777);
        expectAt(next, 777);
      }
    }
    // past the end: the last block
    WAVLoad(f, s, int32_t(total + 5000), 0, 1 << 20);
    // The expected start is worked out from the open file's own fields: the last position of the
    // stored stream, scaled to output frames and cut to a whole number. The request for 1048576
    // frames is more than these files hold, so the end of the sound sets the length.
    const int64_t lastBlock = int64_t(double(f.sl.streamLength - 1) * f.sl.ratio);
    expectAt(lastBlock, 1 << 20);
    SndFree(s);
    WAVClose(f);
  }
}

TEST_F(Wav, MovieLayerAndInformation) {
  const std::string file = Make(dir_, kMade[6]);  // IMA ADPCM
  QffInfo info;
  FFInfo(file, ffWAV, info, nullptr, 0);
  ASSERT_TRUE(ErrNone()) << ErrGetText();
  EXPECT_TRUE(info.snd.has);
  EXPECT_TRUE(info.snd.usable);
  EXPECT_EQ(info.snd.fileFormat.wFormatTag, 0x11);
  EXPECT_EQ(info.snd.pcmFormat.wBitsPerSample, 16);
  EXPECT_EQ(info.snd.pcmFormat.nChannels, 2);
  EXPECT_EQ(info.snd.codec, "(#17) IMA ADPCM");
  const Bytes ref = FfmpegRaw(file, "s16le");
  // Two channels of 16 bits make 4 bytes a frame, hence the division here and the factor in the
  // comparison below.
  EXPECT_EQ(info.snd.frames, int32_t(ref.size() / 4));

  QMviFile mv;
  MviOpen(mv, file, ffWAV, nullptr, 0);
  ASSERT_TRUE(ErrNone()) << ErrGetText();
  EXPECT_EQ(mv.hasSound, 1);
  EXPECT_EQ(mv.soundFormat().nSamplesPerSec, 22050u);
  Qsnd s;
  // At 22050 Hz the 1.3 seconds hold at least 28665 frames, so the 20000 asked for are all there
  // and the position must advance by exactly that number.
  MviSndLoad(mv, s, 0, 0, 20000);
  EXPECT_EQ(mv.samplePos(), 20000);
  EXPECT_EQ(s.frames, 20000);
  EXPECT_EQ(std::memcmp(s.data, ref.data(), size_t(s.frames) * 4), 0);
  SndFree(s);
  MviClose(mv);
}

// Fills the sound with seeded random bytes instead of a wave, so that shifted, swapped or repeated
// blocks show up in a byte comparison. The caller frees the result with SndFree.
Qsnd Tone(int32_t frames, uint16_t channels, uint16_t bits, uint32_t rate, int seed) {
  Qsnd s;
  SndMakeSilence(s, frames, rate, channels, bits);
  std::mt19937 rng{uint32_t(seed)};
  for (int64_t i = 0; i < int64_t(frames) * s.format.nBlockAlign; ++i) s.data[i] = uint8_t(rng());
  return s;
}

TEST_F(Wav, WrittenFilesHaveTheirLayoutAndCount) {
  struct Case {
    uint16_t channels, bits;
    uint32_t rate;
    int32_t a, b;
  };
  // The rows have frames of 1, 4 and 18 bytes. Each file is written in two saves of different
  // length, to show that the second continues directly after the first.
  for (const Case& c : {Case{1, 8, 11025, 999, 5}, Case{2, 16, 44100, 44100, 1234}, Case{6, 24, 48000, 100, 77}}) {
    SCOPED_TRACE(c.bits);
    const std::string file = Path("w.wav");
    Qsnd a = Tone(c.a, c.channels, c.bits, c.rate, 1), b = Tone(c.b, c.channels, c.bits, c.rate, 2);
    QWAVFile f;
    WAVCreate(f, file);
    WAVSave(f, a);
    WAVSave(f, b);
    WAVClose(f);
    ASSERT_TRUE(ErrNone()) << ErrGetText();
    const Bytes got = ReadBytes(file);
    // 46 is the whole header: 12 bytes of RIFF, 8 + 18 for 'fmt ' with its cbSize, and 8 for the
    // head of 'data'. The fixed offsets below rest on this.
    ASSERT_GE(got.size(), 46u);
    EXPECT_EQ(std::string(got.begin() + 12, got.begin() + 16), "fmt ");
    EXPECT_EQ(LoadLE32(&got[16]), 18u);
    EXPECT_EQ(LoadLE16(&got[36]), 0) << "cbSize";
    EXPECT_EQ(std::string(got.begin() + 38, got.begin() + 42), "data");
    const size_t ba = a.format.nBlockAlign;
    const size_t bytes = (size_t(c.a) + size_t(c.b)) * ba;
    EXPECT_EQ(LoadLE32(&got[42]), bytes);
    EXPECT_EQ(LoadLE32(&got[4]), got.size() - 8);
    ASSERT_GE(got.size(), 46 + bytes);
    EXPECT_EQ(std::memcmp(&got[46], a.data, size_t(c.a) * ba), 0);
    EXPECT_EQ(std::memcmp(&got[46 + size_t(c.a) * ba], b.data, size_t(c.b) * ba), 0) << "contiguous";
    // soxi counts samples per channel, that is frames, so the first row must print 999 + 5 = 1004.
    const auto soxi = RunTool({"soxi", "-s", file});
    EXPECT_EQ(soxi.out, std::to_string(c.a + c.b) + "\n");
    // and ffmpeg reads the same samples back
    const Bytes back = FfmpegRaw(file, c.bits == 8 ? "u8" : c.bits == 16 ? "s16le" : "s24le");
    EXPECT_TRUE(back == Bytes(got.begin() + 46, got.begin() + 46 + ptrdiff_t(bytes)));
    SndFree(a);
    SndFree(b);
  }
}

TEST_F(Wav, WriterStopsBeforeTheSizesWouldWrap) {
  const std::string file = Path("big.wav");
  Qsnd a = Tone(100, 2, 16, 44100, 3);
  QWAVFile f;
  WAVCreate(f, file);
  WAVSave(f, a);
  const uint64_t real = f.dataSize;
  // The sound is 100 frames of 4 bytes, 400 in all, so with 399 bytes of room left the next save
  // would pass the limit by a single byte.
  f.dataSize = kWavMaxData - 399;  // as if nearly 4 GiB had been written
  EXPECT_EQ(Caught([&] { WAVSave(f, a); }), std::make_pair(kErrWav, kWavWrite));
  EXPECT_EQ(f.dataSize, kWavMaxData - 399) << "nothing was counted";
  EXPECT_EQ(ReadBytes(file).size(), 46 + real) << "nothing was written";
  // The true count has to be back before WAVClose, since the finished file must still show its 100
  // frames to soxi.
  f.dataSize = real;
  WAVClose(f);
  EXPECT_EQ(RunTool({"soxi", "-s", file}).out, "100\n");
  SndFree(a);
}

TEST_F(Wav, DamagedFilesGiveTheirErrors) {
  // A valid 'fmt ' body: tag 1, one channel, 44100 Hz, 88200 bytes a second, 2 bytes a frame, 16
  // bits. fmtWith overwrites bytes of a copy from a given offset: 2 is the channel count, 4 the
  // rate, 12 the block align.
  const Bytes pcm16 = {1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0};
  auto fmtWith = [&](size_t at, std::initializer_list<uint8_t> v) {
    Bytes f = pcm16;
    std::copy(v.begin(), v.end(), f.begin() + ptrdiff_t(at));
    return f;
  };
  auto file = [](const Bytes& fmt, const Bytes& data, uint32_t dataSize = 0) {
    Bytes body;
    Chunk(body, "fmt ", fmt);
    Chunk(body, "data", data, dataSize);
    return Riff(body);
  };
  const Bytes data(1000, 7);
  struct Case {
    const char* name;
    Bytes bytes;
    std::pair<int32_t, int32_t> error;
    int64_t frames;  // when it opens
  };
  Bytes notWave = file(pcm16, data);
  notWave[8] = 'X';
  Bytes cutHeader = file(pcm16, data);
  // 30 bytes are the RIFF header, the 'fmt ' chunk head and only 10 of the 16 format bytes.
  cutHeader.resize(30);
  // The rows that open show that the frame count comes from bytes really present: a stored size of
  // 0xFFFFFFF0 over 1000 bytes gives 500 frames, and 999 bytes give 499, the odd byte being left
  // out.
  const Case cases[] = {
      {"good", file(pcm16, data), {0, 0}, 500},
      {"block align 0", file(fmtWith(12, {0, 0}), data), {kErrWav, kWavOpen}, 0},
      {"no channels", file(fmtWith(2, {0, 0}), data), {kErrWav, kWavOpen}, 0},
      {"rate 0", file(fmtWith(4, {0, 0, 0, 0}), data), {kErrWav, kWavOpen}, 0},
      {"14-byte fmt", file(Bytes(pcm16.begin(), pcm16.begin() + 14), data), {kErrWav, kWavOpen}, 0},
      {"not WAVE", notWave, {kErrWav, kWavOpen}, 0},
      {"cut in the header", cutHeader, {kErrWav, kWavOpen}, 0},
      {"no data",
       Riff([&] {
         Bytes b;
         Chunk(b, "fmt ", pcm16);
         return b;
       }()),
       {kErrWav, kWavOpen},
       0},
      {"huge data size", file(pcm16, data, 0xFFFFFFF0u), {0, 0}, 500},
      {"huge cbSize",
       file(Bytes{1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0, 0xFF, 0xFF}, data),
       {0, 0},
       500},
      {"odd bytes of a frame", file(pcm16, Bytes(999, 1)), {0, 0}, 499},
      {"empty", {}, {kErrWav, kWavOpen}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = Path("bad.wav");
    WriteAll(name, c.bytes);
    QWAVFile f;
    EXPECT_EQ(Caught([&] { WAVOpen(f, name); }), c.error);
    if (c.error.first == 0) {
      EXPECT_EQ(f.sl.totalFrames, c.frames);
      EXPECT_EQ(ReadAllOf(f, 300).size(), size_t(c.frames) * 2);
    }
    // Closing is done after a failed open as well, and the count of open files must be back at 0
    // in both cases.
    WAVClose(f);
    EXPECT_EQ(FOpenCount(), 0);
  }
  EXPECT_EQ(Caught([&] {
              QWAVFile f;
              WAVOpen(f, Path("missing.wav"));
            }),
            std::make_pair(kErrWav, kWavOpen));
}

TEST_F(Wav, FileCutAfterOpeningEndsTheRead) {
  const std::string name = Path("cut.wav");
  Bytes body;
  Chunk(body, "fmt ", {1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0});
  Chunk(body, "data", Bytes(64000, 3));
  WriteAll(name, Riff(body));
  QWAVFile f;
  WAVOpen(f, name);
  // 44 bytes of header and 10001 of data remain, which is 5000 whole frames and one byte. The cut
  // comes after WAVOpen, so the reader still counts on 32000 frames; the first 3000 can be read,
  // but the next 3000 meet only 2000.
  std::filesystem::resize_file(name, 44 + 10001);
  Qsnd s;
  // the whole frames still there come out, then the read fails
  WAVLoad(f, s, 0, 0, 3000);
  EXPECT_EQ(s.frames, 3000);
  EXPECT_EQ(Caught([&] { WAVLoad(f, s, 3000, 1, 3000); }), std::make_pair(kErrWav, kWavRead));
  SndFree(s);
  WAVClose(f);
}

}  // namespace
}  // namespace ts::testing
