// The audio conversion streams: PCM sample mapping, rate conversion, and the
// decoding of compressed WAVE sound, checked against ffmpeg and sox.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/acm/Acm.h"
#include "tests/common/ToolRun.h"

using namespace ts::platform;
using ts::testing::ReadAll;
using ts::testing::TempDir;
using ts::testing::WriteAll;

namespace {
// Exit status of the tool; its standard output into *out when given.
int RunTool(const std::vector<std::string>& args, std::string* out = nullptr) {
  // The call is spelled with its namespace, as the plain name would find this wrapper again. A
  // failing tool is not reported here: the callers compare the returned status with 0.
  auto r = ts::testing::RunTool(args);
  if (out) *out = std::move(r.out);
  return r.status;
}
}  // namespace

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a consistent header by deriving block and byte rate from the rest: 44100 Hz, 2 channels,
// 16 bits gives a 4-byte block and 176400 bytes a second. Bits must be a multiple of 8, since the
// division drops any remainder.
WAVEFORMATEX Pcm(uint32_t rate, uint16_t ch, uint16_t bits, uint16_t tag = WAVE_FORMAT_PCM) {
  WAVEFORMATEX f;
  f.wFormatTag = tag;
  f.nChannels = ch;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = uint16_t(ch * (bits / 8));
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// Converts data in blocks of the given sizes (cycled), the way the sound unit
// does: size estimate, header, convert with START first and END last. Checks
// that every byte is taken and that nothing exceeds the estimate; with
// exactSize, that the last block meets it exactly (the estimate counts what
// END hands out, earlier blocks may hold back the rate converter's look-ahead).
Bytes Convert(const WAVEFORMATEX& src, std::span<const uint8_t> extra, const WAVEFORMATEX& dst, const Bytes& data,
              const std::vector<size_t>& blocks, bool exactSize = false) {
  HACMSTREAM h = nullptr;
  EXPECT_EQ(acmStreamOpen(&h, src, extra, dst, ACM_STREAMOPENF_NONREALTIME), MMSYSERR_NOERROR);
  // EXPECT_EQ does not leave the function, so a failed open has to stop here before the null
  // handle is used. The caller then gets empty output.
  if (!h) return {};
  Bytes out;
  size_t pos = 0, bi = 0;
  uint32_t flags = ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START;
  // Empty data never enters the loop: nothing is converted, START and END are never sent, and the
  // result is empty.
  while (pos < data.size()) {
    // The size list starts over when used up, and the last block is cut to what remains. With 1500
    // bytes and {1, 333, 7, 4096} the blocks are 1, 333, 7 and 1159.
    const size_t n = std::min(blocks[bi++ % blocks.size()], data.size() - pos);
    const bool last = pos + n == data.size();
    if (last) flags |= ACM_STREAMCONVERTF_END;
    uint32_t size = 0;
    EXPECT_EQ(acmStreamSize(h, uint32_t(n), &size, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
    // The spare byte keeps the vector non-empty, so data() points at real storage even when the
    // estimate is 0, as it can be for a block shorter than a frame. The header still states only
    // the estimated length.
    Bytes buf(size + 1);
    ACMSTREAMHEADER hdr;
    hdr.pbSrc = data.data() + pos;
    hdr.cbSrcLength = uint32_t(n);
    hdr.pbDst = buf.data();
    hdr.cbDstLength = size;
    EXPECT_EQ(acmStreamPrepareHeader(h, &hdr, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamConvert(h, &hdr, flags), MMSYSERR_NOERROR);
    // The whole block must be taken even when it ends inside a frame, so the stream itself has to
    // keep the partial frame until the next call. This loop never offers a byte twice.
    EXPECT_EQ(hdr.cbSrcLengthUsed, n);
    EXPECT_LE(hdr.cbDstLengthUsed, size);
    if (exactSize && last) {
      EXPECT_EQ(hdr.cbDstLengthUsed, size);
    }
    EXPECT_EQ(acmStreamUnprepareHeader(h, &hdr, 0), MMSYSERR_NOERROR);
    // Only the bytes reported as written are kept; the rest of buf is unused room, including the
    // spare byte.
    out.insert(out.end(), buf.begin(), buf.begin() + hdr.cbDstLengthUsed);
    pos += n;
    // START belongs to the first block alone, so it is dropped here. END is added above once the
    // block reaches the end of the data; a single block carries both.
    flags = ACM_STREAMCONVERTF_BLOCKALIGN;
  }
  EXPECT_EQ(acmStreamClose(h, 0), MMSYSERR_NOERROR);
  return out;
}

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Reads little-endian pairs whatever the host order: 0x34, 0x12 becomes 0x1234, and 0x00, 0x80
// becomes -32768. An odd last byte is dropped.
std::vector<int16_t> S16(const Bytes& b) {
  std::vector<int16_t> v(b.size() / 2);
  for (size_t i = 0; i < v.size(); ++i) v[i] = int16_t(b[2 * i] | (b[2 * i + 1] << 8));
  return v;
}

// The result is in sample steps, not relative to full scale. The start index must lie below
// v.size(), as an empty range divides 0 by 0.
double Rms(const std::vector<int16_t>& v, size_t from = 0) {
  double s = 0;
  for (size_t i = from; i < v.size(); ++i) s += double(v[i]) * v[i];
  return std::sqrt(s / double(v.size() - from));
}

// The 'fmt ' and 'data' chunks of a RIFF WAVE file.
struct Wav {
  // fmt holds the parsed fixed fields, while fmtChunk keeps the raw chunk so that ExtraOf can find
  // the codec's extra bytes in it again.
  WAVEFORMATEX fmt;
  Bytes fmtChunk;
  Bytes data;
};

// Walks the chunks from byte 12, after the RIFF header, skipping kinds it does not know. It
// succeeds only if a 'fmt ' chunk was parsed before 'data' is met, and it stops there, so later
// chunks are not read.
bool ParseWav(const std::string& file, Wav& w) {
  const std::string s = ReadAll(file);
  if (s.size() < 12 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "WAVE") != 0) return false;
  size_t pos = 12;
  bool haveFmt = false;
  while (pos + 8 <= s.size()) {
    const std::string id = s.substr(pos, 4);
    uint32_t len;
    std::memcpy(&len, s.data() + pos + 4, 4);
    const size_t body = pos + 8;
    // A chunk that claims more than the file holds is cut to the bytes present. This keeps the
    // assign ranges below inside the string.
    if (body + len > s.size()) len = uint32_t(s.size() - body);
    if (id == "fmt ") {
      w.fmtChunk.assign(s.begin() + ptrdiff_t(body), s.begin() + ptrdiff_t(body + len));
      std::span<const uint8_t> extra;
      haveFmt = WaveFormatParse(w.fmtChunk, w.fmt, extra);
    } else if (id == "data") {
      w.data.assign(s.begin() + ptrdiff_t(body), s.begin() + ptrdiff_t(body + len));
      return haveFmt;
    }
    // RIFF pads chunks to an even length without counting the pad byte: a chunk of 5 bytes is
    // followed by 1 to skip. Without this the next id would be read one byte early.
    pos = body + len + (len & 1);
  }
  return false;
}

// Parses the kept chunk a second time just for the extra bytes. A span owns nothing, so w and its
// fmtChunk must stay alive and unchanged while the result is in use.
std::span<const uint8_t> ExtraOf(const Wav& w) {
  WAVEFORMATEX f;
  std::span<const uint8_t> extra;
  WaveFormatParse(w.fmtChunk, f, extra);
  return extra;
}

// Value of a line "name: value" of `sox ... -n stat`.
double SoxStat(const std::string& text, const std::string& name) {
  // The first match counts, and the name must have sox's own column spacing, as in "RMS
  // amplitude" with five blanks.
  const size_t at = text.find(name);
  // A missing amplitude line fails the test that asked for it, because EXPECT_NEAR does not accept
  // NaN.
  if (at == std::string::npos) return NAN;
  const size_t colon = text.find(':', at);
  return std::strtod(text.c_str() + colon + 1, nullptr);
}

// The fixed seed gives the same bytes on each run, so a failure can be repeated. Bytes are random
// one by one, so wide samples cover their full range.
Bytes Noise(size_t frames, uint16_t ch, uint16_t bits, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b(frames * ch * (bits / 8));
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

}  // namespace

// One frame in, one frame out: how samples map between sizes, kinds and
// channel counts.
TEST(AcmPcm, SampleMapping) {
  struct Case {
    const char* what;
    WAVEFORMATEX src, dst;
    Bytes in, out;
  };
  // Copies the float's own bytes in host order, which matches the sample layout on a little-endian
  // machine.
  auto f32 = [](float v) {
    Bytes b(4);
    std::memcpy(b.data(), &v, 4);
    return b;
  };
  const Bytes nan = f32(std::nanf(""));
  // The expected bytes are little-endian. 8-bit samples are centred on 0x80: 0xFF is 127 above it,
  // giving 0x7F00. Narrowing rounds: 24-bit 0x123480 becomes 0x1235, but 16-bit 0x7FFF must stop
  // at 0xFF and not wrap to 0. The stereo pair 1000 and 3000 averages to 2000 (0x07D0), while
  // -32768 and -32767 give -32767, so that half rounds up.
  const Case cases[] = {
      {"u8 centre is zero", Pcm(8000, 1, 8), Pcm(8000, 1, 16), {0x80}, {0x00, 0x00}},
      {"u8 top", Pcm(8000, 1, 8), Pcm(8000, 1, 16), {0xFF}, {0x00, 0x7F}},
      {"s16 top to u8", Pcm(8000, 1, 16), Pcm(8000, 1, 8), {0xFF, 0x7F}, {0xFF}},
      {"s16 bottom to u8", Pcm(8000, 1, 16), Pcm(8000, 1, 8), {0x00, 0x80}, {0x00}},
      {"s16 half step rounds up", Pcm(8000, 1, 16), Pcm(8000, 1, 8), {0x80, 0x00}, {0x81}},
      {"s16 to s24", Pcm(8000, 1, 16), Pcm(8000, 1, 24), {0x34, 0x12}, {0x00, 0x34, 0x12}},
      {"s24 to s16 rounds", Pcm(8000, 1, 24), Pcm(8000, 1, 16), {0x80, 0x34, 0x12}, {0x35, 0x12}},
      {"s24 negative", Pcm(8000, 1, 24), Pcm(8000, 1, 16), {0x00, 0x00, 0x80}, {0x00, 0x80}},
      {"s32 top", Pcm(8000, 1, 32), Pcm(8000, 1, 16), {0xFF, 0xFF, 0xFF, 0x7F}, {0xFF, 0x7F}},
      {"s16 bottom to float", Pcm(8000, 1, 16), Pcm(8000, 1, 32, WAVE_FORMAT_IEEE_FLOAT), {0x00, 0x80}, f32(-1.0f)},
      {"float over range clips", Pcm(8000, 1, 32, WAVE_FORMAT_IEEE_FLOAT), Pcm(8000, 1, 16), f32(2.0f), {0xFF, 0x7F}},
      {"float NaN is silence", Pcm(8000, 1, 32, WAVE_FORMAT_IEEE_FLOAT), Pcm(8000, 1, 16), nan, {0x00, 0x00}},
      {"stereo to mono averages", Pcm(8000, 2, 16), Pcm(8000, 1, 16), {0xE8, 0x03, 0xB8, 0x0B}, {0xD0, 0x07}},
      {"stereo to mono at the bottom", Pcm(8000, 2, 16), Pcm(8000, 1, 16), {0x00, 0x80, 0x01, 0x80}, {0x01, 0x80}},
      {"mono to stereo doubles", Pcm(8000, 1, 8), Pcm(8000, 2, 16), {0x90}, {0, 0x10, 0, 0x10}},
      // Six channels of 8000 with the LFE at full scale: the LFE is left out
      // and the rest keeps its level on both sides.
      {"5.1 to stereo",
       Pcm(8000, 6, 16),
       Pcm(8000, 2, 16),
       {0x40, 0x1F, 0x40, 0x1F, 0x40, 0x1F, 0x00, 0x80, 0x40, 0x1F, 0x40, 0x1F},
       {0x40, 0x1F, 0x40, 0x1F}},
      {"four channels stay four",
       Pcm(8000, 4, 8),
       Pcm(8000, 4, 16),
       {0x80, 0x81, 0x7F, 0xFF},
       {0, 0, 0, 1, 0, 0xFF, 0, 0x7F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both rates are equal and the single block is START and END at once, so nothing may be held
    // back and the size estimate must be met exactly.
    EXPECT_EQ(Convert(c.src, {}, c.dst, c.in, {c.in.size()}, true), c.out);
  }
}

// Widening and narrowing again gives back every value.
TEST(AcmPcm, RoundTripsAreLossless) {
  struct Case {
    uint16_t bits;
    WAVEFORMATEX wide;
  } cases[] = {
      {8, Pcm(8000, 1, 16)},  {8, Pcm(8000, 1, 32, WAVE_FORMAT_IEEE_FLOAT)},  {16, Pcm(8000, 1, 24)},
      {16, Pcm(8000, 1, 32)}, {16, Pcm(8000, 1, 32, WAVE_FORMAT_IEEE_FLOAT)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " via " + std::to_string(c.wide.wBitsPerSample) +
                 (c.wide.wFormatTag == WAVE_FORMAT_IEEE_FLOAT ? " float" : ""));
    const WAVEFORMATEX narrow = Pcm(8000, 1, c.bits);
    Bytes all;
    // Runs through each possible sample: 256 one-byte values, or 65536 two-byte values with the
    // low byte first. With 16 bits, v from 32768 up covers the negative half.
    if (c.bits == 8) {
      for (int v = 0; v < 256; ++v) all.push_back(uint8_t(v));
    } else {
      for (int v = 0; v < 65536; ++v) {
        all.push_back(uint8_t(v));
        all.push_back(uint8_t(v >> 8));
      }
    }
    // The input is already on the narrow grid, so the way back must not move any value. An offset
    // or scale that differs between the two directions would show up here.
    const Bytes wide = Convert(narrow, {}, c.wide, all, {all.size()});
    EXPECT_EQ(Convert(c.wide, {}, narrow, wide, {wide.size()}), all);
  }
}

// Converting in blocks of any size gives the same samples as one call, and
// N input frames give exactly floor(N * r2 / r1) output frames.
TEST(AcmRate, BlocksEqualOneCall) {
  struct Case {
    uint32_t r1, r2;
    uint16_t ch, bits;
  } cases[] = {
      {48000, 22050, 2, 16}, {44100, 48000, 1, 16}, {8000, 192000, 1, 8},
      {192000, 8000, 2, 24}, {22050, 11025, 1, 16}, {44101, 48000, 2, 16},  // no short cycle
      {32000, 44100, 6, 16},                                                // rate and channels at once
  };
  // An input length that does not divide evenly makes the rounding matter: 9001 frames from 48000
  // to 22050 Hz are 4134.83 frames, so 4134 must come out.
  const size_t n = 9001;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.r1) + " -> " + std::to_string(c.r2));
    const WAVEFORMATEX src = Pcm(c.r1, c.ch, c.bits);
    // Sources with more than two channels go to stereo, which tests mixing and rate conversion
    // together. The output has 16 bits in each case, whatever the source size.
    const WAVEFORMATEX dst = Pcm(c.r2, c.ch > 2 ? 2 : c.ch, 16);
    const Bytes in = Noise(n, c.ch, c.bits, c.r1 + c.r2);
    const Bytes one = Convert(src, {}, dst, in, {in.size()}, true);
    // The division comes before the block size on purpose: it floors to whole frames first. 4134
    // frames of 4 bytes are 16536 bytes, while multiplying first would give 16539, which ends
    // inside a frame.
    EXPECT_EQ(one.size(), uint64_t(n) * c.r2 / c.r1 * dst.nBlockAlign);
    // Odd block sizes cut frames apart.
    const Bytes pieces = Convert(src, {}, dst, in, {1, 333, 7, 4096, 1000}, true);
    // With 4-byte frames, the first two pieces of 1 and 333 bytes end 2 bytes into a frame. Equal
    // output shows that partial frames and filter state both carry over between calls.
    EXPECT_TRUE(pieces == one);
  }
}

// A sox sine keeps its frequency and level through a rate change.
TEST(AcmRate, SineKeepsFrequencyAndLevel) {
  TempDir dir;
  const std::string in = dir.File("sine.raw"), out = dir.File("out.raw");
  struct Case {
    uint32_t r1, r2;
    int freq;
  } cases[] = {{44100, 8000, 1000}, {44100, 22050, 3000},  {22050, 48000, 1000},
               {8000, 192000, 440}, {192000, 44100, 5000}, {48000, 44100, 15000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.r1) + " -> " + std::to_string(c.r2));
    const std::string rate = std::to_string(c.r1);
    ASSERT_EQ(RunTool({"sox", "-n", "-r", rate, "-e", "signed", "-b", "16", "-c", "1", "-t", "raw", in, "synth", "2",
                       "sine", std::to_string(c.freq), "vol", "0.5"}),
              0);
    std::string before, after;
    // sox prints its statistics on standard error, and RunTool hands back only standard output,
    // hence the shell and the redirection.
    ASSERT_EQ(
        RunTool({"sh", "-c", "sox -t raw -r " + rate + " -e signed -b 16 -c 1 '" + in + "' -n stat 2>&1"}, &before), 0);
    const Bytes data = ToBytes(ReadAll(in));
    // Blocks of 4000 bytes are 2000 mono frames, so the two-second sine crosses many block
    // borders.
    const Bytes conv = Convert(Pcm(c.r1, 1, 16), {}, Pcm(c.r2, 1, 16), data, {4000});
    WriteAll(out, std::string(conv.begin(), conv.end()));
    ASSERT_EQ(RunTool({"sh", "-c",
                       "sox -t raw -r " + std::to_string(c.r2) + " -e signed -b 16 -c 1 '" + out + "' -n stat 2>&1"},
                      &after),
              0);
    // sox estimates the frequency from the sample-to-sample change, which
    // reads low by sin(pi f / fs) / (pi f / fs): undo that for each rate.
    auto freq = [](const std::string& stat, double fs) {
      // A 15000 Hz tone reads as about 12700 at 48000 Hz but about 12300 at 44100 Hz, far more
      // than the 0.2 % allowed below, so the raw readings can't be compared. The min keeps asin
      // inside its domain when the reading is slightly too high.
      return fs / M_PI * std::asin(std::min(1.0, M_PI * SoxStat(stat, "Rough   frequency") / fs));
    };
    const double f0 = freq(before, c.r1), f1 = freq(after, c.r2);
    const double a0 = SoxStat(before, "RMS     amplitude"), a1 = SoxStat(after, "RMS     amplitude");
    EXPECT_NEAR(f1, f0, f0 * 0.002) << after;
    EXPECT_NEAR(a1, a0, a0 * 0.005) << after;
  }
}

// A sweep over the band that no longer fits below the new Nyquist frequency
// must vanish, not fold back. (Soft ends: a hard start is a click that
// rightly passes.)
TEST(AcmRate, SweepDoesNotAlias) {
  TempDir dir;
  const std::string in = dir.File("sweep.raw");
  // 22050 Hz output can carry up to 11025 Hz. The sweep starts just above that, at 11100, and ends
  // just below the source's own limit of 24000, so none of it may pass.
  ASSERT_EQ(RunTool({"sox", "-n",    "-r", "48000", "-e",          "signed", "-b",  "16",   "-c", "1",   "-t", "raw",
                     in,    "synth", "3",  "sine",  "11100-23900", "vol",    "0.9", "fade", "q",  "0.1", "3",  "0.1"}),
            0);
  const Bytes data = ToBytes(ReadAll(in));
  const Bytes conv = Convert(Pcm(48000, 1, 16), {}, Pcm(22050, 1, 16), data, {48000 * 2});
  const double inRms = Rms(S16(data));
  // Makes sure the sweep is really there and loud: a full sine at 0.9 has an RMS near 20850. With
  // a silent input the ratios below would say nothing.
  ASSERT_GT(inRms, 10000.0);
  const auto out = S16(conv);
  // Three seconds are 144000 input samples, which must give 66150. A stream that dropped its
  // output would otherwise pass as perfect silence.
  ASSERT_EQ(out.size(), data.size() / 2 * 22050 / 48000);
  // The floor of 1e-9 keeps the logarithm finite when the output is all zeros, which is a good
  // result here.
  const double db = 20.0 * std::log10(std::max(Rms(out), 1e-9) / inRms);
  EXPECT_LT(db, -60.0);
  // Nothing at all in any part of it either (a fold would show as a tone).
  for (size_t at = 0; at + 2205 <= out.size(); at += 2205) {
    // Each window is 2205 samples, a tenth of a second. A fold confined to one of the 30 windows
    // would read about 15 dB lower in the overall RMS and could slip under the limit there.
    double s = 0;
    for (size_t i = at; i < at + 2205; ++i) s += double(out[i]) * out[i];
    EXPECT_LT(20.0 * std::log10(std::sqrt(s / 2205) / inRms + 1e-12), -60.0) << "at " << at;
  }
}

// Raising the rate adds nothing above the old Nyquist frequency: a sweep
// over the whole old band, upsampled, then high-passed by sox just above it.
TEST(AcmRate, UpsamplingAddsNoImages) {
  TempDir dir;
  const std::string in = dir.File("sweep.raw"), out = dir.File("up.raw"), hi = dir.File("hi.raw");
  struct Case {
    uint32_t r1, r2;
  } cases[] = {{22050, 48000}, {8000, 44100}, {32000, 48000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.r1) + " -> " + std::to_string(c.r2));
    const double nyquist = c.r1 / 2.0;
    // The sweep ends at 90 % of the old Nyquist frequency, which leaves a gap between its top and
    // the lowest image for the high-pass filter to cut in.
    ASSERT_EQ(RunTool({"sox",
                       "-n",
                       "-r",
                       std::to_string(c.r1),
                       "-e",
                       "signed",
                       "-b",
                       "16",
                       "-c",
                       "1",
                       "-t",
                       "raw",
                       in,
                       "synth",
                       "3",
                       "sine",
                       "100-" + std::to_string(int(nyquist * 0.9)),
                       "vol",
                       "0.9",
                       "fade",
                       "q",
                       "0.1",
                       "3",
                       "0.1"}),
              0);
    const Bytes data = ToBytes(ReadAll(in));
    const Bytes conv = Convert(Pcm(c.r1, 1, 16), {}, Pcm(c.r2, 1, 16), data, {c.r1 * 2});
    WriteAll(out, std::string(conv.begin(), conv.end()));
    const std::string raw = " -r " + std::to_string(c.r2) + " -e signed -b 16 -c 1 -t raw ";
    // For 22050 Hz the sweep tops out near 9922 Hz and its lowest image would be at 22050 - 9922 =
    // 12128 Hz. The high-pass at about 11466 Hz lies between the two, so what it leaves is image
    // and not sweep.
    ASSERT_EQ(
        RunTool({"sh", "-c",
                 "sox" + raw + "'" + out + "'" + raw + "'" + hi + "' sinc " + std::to_string(int(nyquist * 1.04))}),
        0);
    const double level = Rms(S16(conv)), images = Rms(S16(ToBytes(ReadAll(hi))));
    // The images are measured against this level, so the upsampled sweep must be loud for the
    // ratio to mean something.
    ASSERT_GT(level, 10000.0);
    EXPECT_LT(20.0 * std::log10(std::max(images, 1e-9) / level), -60.0);
  }
}

// Compressed WAVE files made by ffmpeg decode to what ffmpeg decodes them to.
TEST(AcmDecode, MatchesFfmpeg) {
  TempDir dir;
  struct Case {
    const char* codec;
    int channels;
    int rate;
    const char* decoder;  // ffmpeg's decoder to compare with; null: its default
  } cases[] = {
      {"pcm_mulaw", 1, 8000, nullptr}, {"pcm_mulaw", 2, 22050, nullptr},     {"pcm_alaw", 1, 8000, nullptr},
      {"pcm_alaw", 2, 44100, nullptr}, {"adpcm_ima_wav", 1, 22050, nullptr}, {"adpcm_ima_wav", 2, 44100, nullptr},
      {"adpcm_ms", 1, 11025, nullptr}, {"adpcm_ms", 2, 44100, nullptr},      {"libgsm_ms", 1, 8000, "gsm_ms"},
      {"mp2", 2, 44100, "mp2"},        {"libmp3lame", 2, 44100, "mp3"},      {"libmp3lame", 1, 22050, "mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.channels) + "ch");
    const std::string wav = dir.File("in.wav"), ref = dir.File("ref.raw");
    // A seeded noise source gives the encoder the same broadband input on each run.
    const std::string src = "anoisesrc=d=1.5:c=pink:seed=7:a=0.3:r=" + std::to_string(c.rate);
    ASSERT_EQ(RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", src, "-ac", std::to_string(c.channels),
                       "-c:a", c.codec, wav}),
              0);
    std::vector<std::string> dec = {"ffmpeg", "-v", "error", "-y"};
    // For ffmpeg the place of an option decides its meaning: -c:a ahead of -i picks the decoder of
    // the input, and the one after it picks the encoder of the output. Moving this insert below
    // the next one would change the command.
    if (c.decoder) dec.insert(dec.end(), {"-c:a", c.decoder});
    dec.insert(dec.end(), {"-i", wav, "-f", "s16le", "-c:a", "pcm_s16le", ref});
    ASSERT_EQ(RunTool(dec), 0);
    Wav w;
    ASSERT_TRUE(ParseWav(wav, w));
    WAVEFORMATEX pcm;
    // With no flags the format is derived from the source alone: PCM of 16 bits at the source's
    // rate and channel count, the same form as ffmpeg's reference.
    ASSERT_EQ(acmFormatSuggest(w.fmt, ExtraOf(w), pcm, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(pcm.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(pcm.wBitsPerSample, 16);
    EXPECT_EQ(pcm.nChannels, c.channels);
    EXPECT_EQ(pcm.nSamplesPerSec, uint32_t(c.rate));
    // The block sizes ignore the codec's own block or frame length, so the stream has to collect
    // compressed blocks across calls.
    const Bytes ours = Convert(w.fmt, ExtraOf(w), pcm, w.data, {777, 3000, 5});
    const Bytes theirs = ToBytes(ReadAll(ref));
    // Guards against two empty results counting as a match. The comparison after it is bit for
    // bit, with no tolerance.
    ASSERT_FALSE(theirs.empty());
    EXPECT_EQ(ours.size(), theirs.size());
    EXPECT_TRUE(ours == theirs);
  }
}

TEST(AcmFormat, Suggestions) {
  // Builds the 22 extra bytes of an extensible header: valid bits in bytes 0-1 and the sub-format
  // tag in bytes 6-7, low byte first, then the fixed tail from byte 10. The bytes between stay
  // zero.
  auto ext = [](uint16_t sub, uint16_t valid) {
    Bytes e(22, 0);
    e[0] = uint8_t(valid);
    e[1] = uint8_t(valid >> 8);
    e[6] = uint8_t(sub);
    e[7] = uint8_t(sub >> 8);
    const uint8_t tail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    std::memcpy(&e[10], tail, 12);
    return e;
  };
  // The fields run tag, channels, rate, bytes per second, block size, bits, extra size. In ext24,
  // 6 channels of 3 bytes make a block of 18, and 18 x 48000 is 864000 bytes a second.
  WAVEFORMATEX msadpcm{WAVE_FORMAT_ADPCM, 2, 22050, 22311, 1024, 4, 32};
  WAVEFORMATEX ima{WAVE_FORMAT_IMA_ADPCM, 1, 11025, 5588, 512, 4, 2};
  WAVEFORMATEX mulaw{WAVE_FORMAT_MULAW, 1, 8000, 8000, 1, 8, 0};
  WAVEFORMATEX ext24{WAVE_FORMAT_EXTENSIBLE, 6, 48000, 864000, 18, 24, 22};
  WAVEFORMATEX extF{WAVE_FORMAT_EXTENSIBLE, 2, 48000, 384000, 8, 32, 22};
  // given holds the caller's wishes, of which only the fields named by flags count, and want is
  // compared only when result is 0. In "keep channels and rate" 44100 Hz and stereo are taken
  // over, but the 8 bits are not flagged, so 16 come out. "PCM with a wrong block" states 3 bytes
  // where 2 channels of 16 bits need 4.
  struct Case {
    const char* what;
    WAVEFORMATEX src;
    Bytes extra;
    uint32_t flags;
    WAVEFORMATEX given;
    MMRESULT result;
    WAVEFORMATEX want;
  } cases[] = {
      {"MS ADPCM", msadpcm, Bytes(32), 0, {}, 0, Pcm(22050, 2, 16)},
      {"IMA ADPCM", ima, Bytes(2), 0, {}, 0, Pcm(11025, 1, 16)},
      {"mu-law", mulaw, {}, 0, {}, 0, Pcm(8000, 1, 16)},
      {"extensible 24-bit", ext24, ext(1, 24), 0, {}, 0, Pcm(48000, 6, 24)},
      {"extensible float", extF, ext(3, 32), 0, {}, 0, Pcm(48000, 2, 16)},
      {"extensible mu-law",
       WAVEFORMATEX{WAVE_FORMAT_EXTENSIBLE, 1, 8000, 8000, 1, 8, 22},
       ext(7, 8),
       0,
       {},
       0,
       Pcm(8000, 1, 16)},
      {"float", Pcm(44100, 2, 32, WAVE_FORMAT_IEEE_FLOAT), {}, 0, {}, 0, Pcm(44100, 2, 16)},
      {"keep channels and rate",
       mulaw,
       {},
       ACM_FORMATSUGGESTF_NCHANNELS | ACM_FORMATSUGGESTF_NSAMPLESPERSEC,
       Pcm(44100, 2, 8),
       0,
       Pcm(44100, 2, 16)},
      {"float asked for",
       mulaw,
       {},
       ACM_FORMATSUGGESTF_WFORMATTAG,
       Pcm(1, 1, 8, WAVE_FORMAT_IEEE_FLOAT),
       0,
       Pcm(8000, 1, 32, WAVE_FORMAT_IEEE_FLOAT)},
      {"ADPCM asked for", mulaw, {}, ACM_FORMATSUGGESTF_WFORMATTAG, msadpcm, ACMERR_NOTPOSSIBLE, {}},
      {"unknown tag", WAVEFORMATEX{0x1234, 1, 8000, 8000, 1, 8, 0}, {}, 0, {}, ACMERR_NOTPOSSIBLE, {}},
      {"no channels", WAVEFORMATEX{WAVE_FORMAT_PCM, 0, 8000, 8000, 1, 8, 0}, {}, 0, {}, ACMERR_NOTPOSSIBLE, {}},
      {"PCM with a wrong block",
       WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 8000, 8000, 3, 16, 0},
       {},
       0,
       {},
       ACMERR_NOTPOSSIBLE,
       {}},
      {"ADPCM block too small",
       WAVEFORMATEX{WAVE_FORMAT_ADPCM, 2, 8000, 8000, 14, 4, 32},
       Bytes(32),
       0,
       {},
       ACMERR_NOTPOSSIBLE,
       {}},
      {"extensible without sub-format", ext24, Bytes(4), 0, {}, ACMERR_NOTPOSSIBLE, {}},
      {"five channels to four",
       Pcm(8000, 5, 16),
       {},
       ACM_FORMATSUGGESTF_NCHANNELS,
       Pcm(8000, 4, 16),
       ACMERR_NOTPOSSIBLE,
       {}},
      {"rate out of reach",
       Pcm(8000, 1, 16),
       {},
       ACM_FORMATSUGGESTF_NSAMPLESPERSEC,
       Pcm(1000000, 1, 16),
       ACMERR_NOTPOSSIBLE,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The call reads its wishes from this structure and writes the answer into it, so it works on
    // a copy of the case.
    WAVEFORMATEX got = c.given;
    ASSERT_EQ(acmFormatSuggest(c.src, c.extra, got, c.flags), c.result);
    if (c.result != MMSYSERR_NOERROR) {
      HACMSTREAM h = nullptr;
      // Without flags a refusal means the source itself is unusable, so opening a stream from it
      // must fail too. With flags it may be only the wish that fails: plain mu-law is a good
      // source even when ADPCM output is refused.
      if (c.flags == 0) {
        EXPECT_EQ(acmStreamOpen(&h, c.src, c.extra, Pcm(8000, 1, 16), 0), ACMERR_NOTPOSSIBLE);
      }
      EXPECT_EQ(h, nullptr);
      continue;
    }
    EXPECT_EQ(got.wFormatTag, c.want.wFormatTag);
    EXPECT_EQ(got.nChannels, c.want.nChannels);
    EXPECT_EQ(got.nSamplesPerSec, c.want.nSamplesPerSec);
    EXPECT_EQ(got.wBitsPerSample, c.want.wBitsPerSample);
    EXPECT_EQ(got.nBlockAlign, c.want.nBlockAlign);
    EXPECT_EQ(got.nAvgBytesPerSec, c.want.nAvgBytesPerSec);
    EXPECT_EQ(got.cbSize, 0);
  }
}

TEST(AcmStream, MisuseIsRefused) {
  const WAVEFORMATEX a = Pcm(8000, 1, 16), b = Pcm(16000, 1, 16);
  HACMSTREAM h = nullptr;
  ASSERT_EQ(acmStreamOpen(&h, a, {}, b, 0), MMSYSERR_NOERROR);
  uint8_t src[4] = {}, dst[64];
  // This header is filled in properly but never prepared, so the next two calls fail for that
  // reason alone.
  ACMSTREAMHEADER hdr;
  hdr.pbSrc = src;
  hdr.cbSrcLength = 4;
  hdr.pbDst = dst;
  hdr.cbDstLength = sizeof dst;
  EXPECT_EQ(acmStreamConvert(h, &hdr, 0), ACMERR_UNPREPARED);
  EXPECT_EQ(acmStreamUnprepareHeader(h, &hdr, 0), ACMERR_UNPREPARED);
  // The null source goes into a copy, which leaves hdr valid for the checks that follow.
  ACMSTREAMHEADER nullSrc = hdr;
  nullSrc.pbSrc = nullptr;
  EXPECT_EQ(acmStreamPrepareHeader(h, &nullSrc, 0), MMSYSERR_INVALPARAM);
  // hdr is still unprepared here, yet the answer must be the flag error: unknown flags are checked
  // before the header's state.
  EXPECT_EQ(acmStreamConvert(h, &hdr, 0x1000), MMSYSERR_INVALFLAG);
  uint32_t size = 0;
  EXPECT_EQ(acmStreamSize(h, 4, &size, 7), MMSYSERR_INVALFLAG);
  EXPECT_EQ(acmStreamSize(nullptr, 4, &size, 0), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(acmStreamClose(nullptr, 0), MMSYSERR_INVALHANDLE);
  // Output only a destination format can be: not ADPCM.
  HACMSTREAM h2 = nullptr;
  EXPECT_EQ(acmStreamOpen(&h2, a, {}, WAVEFORMATEX{WAVE_FORMAT_ADPCM, 1, 8000, 4096, 256, 4, 32}, 0),
            ACMERR_NOTPOSSIBLE);
  // A query only asks whether the conversion is possible. It succeeds without creating a stream,
  // so h2 stays null and there is nothing to close.
  EXPECT_EQ(acmStreamOpen(&h2, a, {}, b, ACM_STREAMOPENF_QUERY), MMSYSERR_NOERROR);
  EXPECT_EQ(h2, nullptr);
  EXPECT_EQ(acmStreamClose(h, 0), MMSYSERR_NOERROR);
}

// What does not fit the destination is not lost: it comes first next time.
TEST(AcmStream, SmallDestinationKeepsTheRest) {
  const WAVEFORMATEX a = Pcm(8000, 1, 8), b = Pcm(8000, 1, 16);
  HACMSTREAM h = nullptr;
  ASSERT_EQ(acmStreamOpen(&h, a, {}, b, 0), MMSYSERR_NOERROR);
  const uint8_t src[5] = {0x81, 0x82, 0x83, 0x84, 0x85};
  uint8_t dst[16] = {};
  ACMSTREAMHEADER hdr;
  hdr.pbSrc = src;
  hdr.cbSrcLength = 5;
  hdr.pbDst = dst;
  hdr.cbDstLength = 5;  // two and a half frames
  ASSERT_EQ(acmStreamPrepareHeader(h, &hdr, 0), MMSYSERR_NOERROR);
  ASSERT_EQ(acmStreamConvert(h, &hdr, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
  // All 5 source bytes count as used although the output of only two frames fits: 4 of the 5
  // destination bytes are written, since a frame is never split. The other three frames wait
  // inside the stream.
  EXPECT_EQ(hdr.cbSrcLengthUsed, 5u);
  EXPECT_EQ(hdr.cbDstLengthUsed, 4u);
  uint32_t size = 0;
  // With no new source the estimate covers just what is waiting: 3 frames of 2 bytes, so 6.
  ASSERT_EQ(acmStreamSize(h, 0, &size, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
  EXPECT_EQ(size, 6u);
  // An empty source drains the stream, and the same prepared header serves again with new lengths.
  // START is left off, as this call continues the sound.
  hdr.cbSrcLength = 0;
  hdr.cbDstLength = 16;
  ASSERT_EQ(acmStreamConvert(h, &hdr, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
  ASSERT_EQ(hdr.cbDstLengthUsed, 6u);
  // The second call writes from the beginning of dst again. Its first frame is the third sample,
  // 0x83, which becomes 0x0300, and its last is 0x85, which becomes 0x0500; these are their high
  // bytes.
  EXPECT_EQ(dst[1], 0x03);
  EXPECT_EQ(dst[5], 0x05);
  acmStreamUnprepareHeader(h, &hdr, 0);
  acmStreamClose(h, 0);
}

TEST(AcmFormat, TagNames) {
  const std::pair<uint32_t, const char*> known[] = {
      {WAVE_FORMAT_ADPCM, "Microsoft ADPCM"}, {WAVE_FORMAT_IMA_ADPCM, "IMA ADPCM"},
      {WAVE_FORMAT_MULAW, "CCITT u-Law"},     {WAVE_FORMAT_ALAW, "CCITT A-Law"},
      {WAVE_FORMAT_GSM610, "GSM 6.10"},       {WAVE_FORMAT_MPEGLAYER3, "MPEG Layer-3"},
      {WAVE_FORMAT_MPEG, "MPEG Layer-1/2"},   {WAVE_FORMAT_EXTENSIBLE, "Extensible"},
  };
  for (const auto& [tag, name] : known) {
    std::string got;
    EXPECT_EQ(acmFormatTagName(tag, got), MMSYSERR_NOERROR);
    EXPECT_EQ(got, name);
  }
  std::string got = "x";
  EXPECT_EQ(acmFormatTagName(0x0161, got), ACMERR_NOTPOSSIBLE);  // WMA: no decoder here
}

// Cut or damaged compressed data decodes without harm.
TEST(AcmDecode, DamagedDataIsHarmless) {
  // The fixed seed makes the junk the same on each run, so a crash can be repeated.
  std::mt19937 rng(3);
  const WAVEFORMATEX fmts[] = {
      {WAVE_FORMAT_ADPCM, 2, 22050, 22311, 1024, 4, 32}, {WAVE_FORMAT_IMA_ADPCM, 2, 22050, 22311, 1024, 4, 2},
      {WAVE_FORMAT_GSM610, 1, 8000, 1625, 65, 0, 2},     {WAVE_FORMAT_MPEGLAYER3, 2, 44100, 16000, 1, 0, 12},
      {WAVE_FORMAT_MPEG, 2, 48000, 24000, 1, 0, 22},
  };
  for (const auto& f : fmts) {
    SCOPED_TRACE(f.wFormatTag);
    // 20000 bytes is no multiple of the 1024-byte or 65-byte blocks, so for the ADPCM and GSM
    // formats the data also ends in a cut block.
    Bytes junk(20000);
    for (auto& b : junk) b = uint8_t(rng());
    // Plenty of frame-sync patterns among the junk.
    for (size_t i = 0; i + 4 < junk.size(); i += 397) {
      junk[i] = 0xFF;
      junk[i + 1] = 0xFB;
    }
    WAVEFORMATEX pcm;
    ASSERT_EQ(acmFormatSuggest(f, Bytes(f.cbSize), pcm, 0), MMSYSERR_NOERROR);
    // The decoded sound is dropped, but the checks inside Convert still hold for junk: no call may
    // fail, each byte is taken, and the output stays within the estimate.
    Convert(f, Bytes(f.cbSize), pcm, junk, {1, 999, 4096});
  }
}

namespace {

// The size test keeps memcpy away from the null pointers that empty vectors may give. Up to 3
// bytes past the last whole float are dropped.
std::vector<float> F32(const Bytes& b) {
  std::vector<float> v(b.size() / 4);
  if (!v.empty()) std::memcpy(v.data(), b.data(), v.size() * 4);
  return v;
}

// Takes doubles and rounds each to float only when storing it, so a test tone is computed in full
// precision first.
Bytes FromF32(const std::vector<double>& v) {
  Bytes b(v.size() * 4);
  for (size_t i = 0; i < v.size(); ++i) {
    const float f = float(v[i]);
    std::memcpy(&b[i * 4], &f, 4);
  }
  return b;
}

// sox's own rate conversion of a raw 16-bit file, as 32-bit float (so that
// no dither of its own comes in), one value per sample.
std::vector<float> SoxRate(const std::string& in, uint32_t r1, uint32_t r2, uint16_t ch, const std::string& out) {
  const std::string c = std::to_string(ch);
  // sox applies the options before a file name to that file: the first group describes the 16-bit
  // input, the second the float output.
  const int st = RunTool({"sox",  "-D", "-t", "raw", "-r", std::to_string(r1), "-e", "signed",         "-b", "16", "-c",
                          c,      in,   "-t", "raw", "-r", std::to_string(r2), "-e", "floating-point", "-b", "32", out,
                          "rate", "-v"});
  // The function returns a value, so it can't use ASSERT and goes on after a failure. Callers
  // should check the size of the result before indexing it.
  EXPECT_EQ(st, 0) << "sox is needed";
  return F32(ToBytes(ReadAll(out)));
}

// The floor turns 0 into -6000 dB instead of minus infinity, so differences and comparisons stay
// finite.
double Db(double v) { return 20.0 * std::log10(std::max(v, 1e-300)); }

// RMS of samples [from, to) of channel c of interleaved data, in full scale.
template <class V>
double RmsOf(const V& v, size_t ch, size_t c, size_t from, size_t to, double scale) {
  // Sample i of channel c lies at i * ch + c. scale is the value of full level, 32768 for 16-bit
  // data and 1 for float. An empty range gives 0, because the divisor is at least 1.
  double s = 0;
  for (size_t i = from; i < to; ++i) s += double(v[i * ch + c]) * v[i * ch + c];
  return std::sqrt(s / double(std::max<size_t>(to - from, 1))) / scale;
}

}  // namespace

// Our output lies on sox's time grid with no shift: sines in the pass band
// come out as sox makes them, to below -70 dB of full scale, and the edges
// (where the two filters ring differently) at sox's level.
TEST(AcmRate, MatchesSoxWithNoShift) {
  TempDir dir;
  const std::string in = dir.File("in.raw"), ref = dir.File("ref.raw");
  struct Case {
    uint32_t r1, r2;
  } cases[] = {{44100, 22050}, {48000, 44100}, {8000, 48000}, {22050, 96000}};
  for (const auto& c : cases) {
    const double nyquist = std::min(c.r1, c.r2) / 2.0;
    // The highest tone is 80 % of the lower Nyquist frequency: 8820 Hz for 44100 to 22050, 3200 Hz
    // for 8000 to 48000.
    const int freqs[] = {100, 1000, int(0.8 * nyquist)};
    for (uint16_t ch : {uint16_t(1), uint16_t(2)})
      for (size_t fi = 0; fi < 3; ++fi) {
        // Stereo: the next tone of the list on the right.
        const int f = freqs[fi], g = freqs[(fi + 1) % 3];
        SCOPED_TRACE(std::to_string(c.r1) + " -> " + std::to_string(c.r2) + ", " + std::to_string(f) + " Hz, " +
                     std::to_string(ch) + " ch");
        std::vector<std::string> gen = {"sox",
                                        "-D",
                                        "-n",
                                        "-r",
                                        std::to_string(c.r1),
                                        "-e",
                                        "signed",
                                        "-b",
                                        "16",
                                        "-c",
                                        std::to_string(ch),
                                        "-t",
                                        "raw",
                                        in,
                                        "synth",
                                        "1",
                                        "sine",
                                        std::to_string(f)};
        // The right channel carries a different tone, so swapped or mixed channels can't match the
        // reference.
        if (ch == 2) gen.insert(gen.end(), {"sine", std::to_string(g)});
        gen.insert(gen.end(), {"vol", "0.5"});
        ASSERT_EQ(RunTool(gen), 0);
        const Bytes data = ToBytes(ReadAll(in));
        const auto ours = S16(Convert(Pcm(c.r1, ch, 16), {}, Pcm(c.r2, ch, 16), data, {4096, 777}));
        const auto theirs = SoxRate(in, c.r1, c.r2, ch, ref);
        // One second of input must give exactly one second of output. Both sizes are asserted
        // before the loops below index the two vectors together.
        ASSERT_EQ(ours.size(), size_t(c.r2) * ch);
        ASSERT_EQ(theirs.size(), ours.size());
        const size_t frames = c.r2, edge = c.r2 / 100;  // 10 ms
        // The lag that matches best, within less than half the shortest period.
        double best = 1e300;
        // 99 lies outside the lags tried, so it would show that no lag was ever accepted.
        int bestLag = 99;
        for (int lag = -4; lag <= 4; ++lag) {
          double e = 0;
          for (size_t i = edge; i < frames - edge; ++i)
            for (size_t k = 0; k < ch; ++k) {
              // A negative lag wraps around as size_t, and the unsigned sum wraps back to i -
              // |lag|. The index stays in range because at least 220 frames are left out at either
              // end, far more than 4.
              const double d = ours[(i + size_t(lag)) * ch + k] / 32768.0 - theirs[i * ch + k];
              e += d * d;
            }
          if (e < best) best = e, bestLag = lag;
        }
        EXPECT_EQ(bestLag, 0);
        for (size_t k = 0; k < ch; ++k) {
          double peak = 0;
          for (size_t i = edge; i < frames - edge; ++i)
            peak = std::max(peak, std::fabs(ours[i * ch + k] / 32768.0 - theirs[i * ch + k]));
          // -70 dB is about 10 steps of a 16-bit sample, and it bounds the worst single sample,
          // not the average.
          EXPECT_LT(Db(peak), -70.0) << "channel " << k;
          for (auto [from, to] : {std::pair<size_t, size_t>{0, edge}, {frames - edge, frames}}) {
            const double a = RmsOf(ours, ch, k, from, to, 32768.0), b = RmsOf(theirs, ch, k, from, to, 1.0);
            EXPECT_NEAR(Db(a), Db(b), 1.0) << "channel " << k << " frames " << from << ".." << to;
          }
        }
      }
  }
}

// A tone burst in the last 4 ms of a sound comes out whole: the end is
// flushed, not cut off with the filter's look-ahead.
TEST(AcmRate, BurstAtTheEndComesOut) {
  TempDir dir;
  const std::string in = dir.File("in.raw"), ref = dir.File("ref.raw");
  Bytes data(8000 * 2, 0);
  // The last 32 of 8000 frames hold four periods of 1000 Hz, and all before them is silence. A
  // converter that kept back its look-ahead at END would lose part of the burst.
  for (size_t i = 8000 - 32; i < 8000; ++i) {
    const auto v = int16_t(std::lround(16384.0 * std::sin(2 * M_PI * 1000.0 * double(i) / 8000.0 + 0.3)));
    data[2 * i] = uint8_t(v);
    data[2 * i + 1] = uint8_t(uint16_t(v) >> 8);
  }
  WriteAll(in, std::string(data.begin(), data.end()));
  const auto ours = S16(Convert(Pcm(8000, 1, 16), {}, Pcm(48000, 1, 16), data, {1000}));
  const auto theirs = SoxRate(in, 8000, 48000, 1, ref);
  ASSERT_EQ(ours.size(), 48000u);
  double a = 0, b = 0;
  for (int16_t v : ours) a = std::max(a, std::fabs(double(v)));
  for (float v : theirs) b = std::max(b, std::fabs(double(v) * 32768.0));
  // Checks the reference first: sox's peak must be near the burst's 16384, so that two silent
  // outputs can't pass as equal.
  EXPECT_GT(b, 15000.0);
  EXPECT_NEAR(Db(a), Db(b), 1.0) << a << " against sox's " << b;
}

// Flat to 90 % of the lower Nyquist frequency, and at least 90 dB down in
// the stop band: what falls above the lower Nyquist frequency is gone after
// a rate cut, and a rate rise adds nothing but the tone itself.
TEST(AcmRate, PassAndStopBand) {
  struct Case {
    uint32_t r1, r2;
  } cases[] = {{44100, 22050}, {48000, 44100}, {44100, 8000}, {8000, 48000}, {22050, 96000}, {44100, 48000}};
  // Float in and out keeps 16-bit rounding out of the measurement: its noise alone would be about
  // -92 dB against this tone, close to the -90 dB limit. The rate of 1 is replaced for each case,
  // and the byte rate has to be set along with it.
  const WAVEFORMATEX fl = Pcm(1, 1, 32, WAVE_FORMAT_IEEE_FLOAT);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.r1) + " -> " + std::to_string(c.r2));
    WAVEFORMATEX a = fl, b = fl;
    a.nSamplesPerSec = c.r1;
    a.nAvgBytesPerSec = c.r1 * 4;
    b.nSamplesPerSec = c.r2;
    b.nAvgBytesPerSec = c.r2 * 4;
    const double nyquist = std::min(c.r1, c.r2) / 2.0;
    const size_t n = c.r1;  // one second
    // Amplitude 0.5; out is the tone at the output's times where it passes.
    auto run = [&](double f, bool passes) {
      std::vector<double> x(n);
      for (size_t i = 0; i < n; ++i) x[i] = 0.5 * std::sin(2 * M_PI * f * double(i) / c.r1);
      const auto y = F32(Convert(a, {}, b, FromF32(x), {8192}));
      EXPECT_EQ(y.size(), size_t(c.r2));
      double s = 0, e = 0;
      size_t m = 0;
      // Only the middle 80 % is measured, which leaves out the filter's response to the hard start
      // and end of the tone.
      for (size_t k = y.size() / 10; k < y.size() * 9 / 10; ++k, ++m) {
        // The ideal tone is computed at time k / r2 with no delay allowed for, so a shift of the
        // output counts as residue just as noise does.
        const double ideal = passes ? 0.5 * std::sin(2 * M_PI * f * double(k) / c.r2) : 0.0;
        s += y[k] * double(y[k]);
        e += (y[k] - ideal) * (y[k] - ideal);
      }
      // The two figures have different references: gain compares RMS with that of a 0.5 sine,
      // about 0.354, and residue is taken against the amplitude 0.5.
      return std::pair{Db(std::sqrt(s / double(m)) / (0.5 / std::sqrt(2.0))), Db(std::sqrt(e / double(m)) / 0.5)};
    };
    for (double p : {0.02, 0.3, 0.6, 0.8, 0.85, 0.9}) {
      const auto [gain, residue] = run(p * nyquist, true);
      EXPECT_NEAR(gain, 0.0, 0.1) << p << " of Nyquist";
      // Below 80 % the tone is exact, images and all, to the stop band depth.
      if (p <= 0.8) {
        EXPECT_LT(residue, -90.0) << p << " of Nyquist";
      }
    }
    // Only tones the source can hold are tried. From 48000 to 44100 the lower Nyquist frequency is
    // 22050, so 1.02 (22491 Hz) runs and 1.1 (24255 Hz) is skipped as above 24000. From 44100 to
    // 22050, a tone at 1.5 (16537.5 Hz) would fold to 5512.5 Hz if it leaked.
    if (c.r2 < c.r1)
      for (double p : {1.0, 1.02, 1.1, 1.5, 1.9, 3.0})
        if (p * nyquist < c.r1 / 2.0) {
          EXPECT_LT(run(p * nyquist, false).first, -90.0) << p << " of Nyquist";
        }
  }
}
