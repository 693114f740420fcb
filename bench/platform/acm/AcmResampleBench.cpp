// Rate conversion of 44100 Hz stereo to 48000 Hz and to 22050 Hz, through a
// conversion stream in blocks as the sound unit feeds it, against
// `sox ... rate -v` on the same file in the same run; the summary gives the
// time ratios ours / sox. The input is 60 s of sound ten times over, so that
// sox's start-up (some 10 ms) stays under 2 % of its time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "bench/common/Reporter.h"
#include "platform/acm/Acm.h"
#include "tests/common/ToolRun.h"

namespace {

using namespace ts::platform;
using ts::testing::RunTool;

struct Input {
  ts::testing::TempDir dir;
  std::string raw = dir.File("in.raw");
  std::vector<uint8_t> data;
};

// Pink noise with a tone on top: the whole band carries sound.
const Input& TheInput() {
  static Input in;
  static std::once_flag once;
  std::call_once(once, [] {
    if (RunTool({"sox", "-n",  "-r",   "44100", "-e", "signed",    "-b",   "16",   "-c",  "2",
                 "-t",  "raw", in.raw, "synth", "60", "pinknoise", "sine", "1000", "vol", "0.4"})
            .status != 0)
      std::abort();
    const std::vector<uint8_t> once = ts::testing::ReadBytes(in.raw);
    if (once.size() != size_t(60) * 44100 * 4) std::abort();
    for (int i = 0; i < 10; ++i) in.data.insert(in.data.end(), once.begin(), once.end());
    ts::testing::WriteAll(in.raw, in.data);
  });
  return in;
}

WAVEFORMATEX Pcm(uint32_t rate) {
  WAVEFORMATEX f;
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 2;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = 16;
  f.nBlockAlign = 4;
  f.nAvgBytesPerSec = rate * 4;
  return f;
}

// Blocks of 0.1 s, each into a buffer the size estimate asks for.
void BM_Ours(benchmark::State& state) {
  const Input& in = TheInput();
  const WAVEFORMATEX src = Pcm(44100), dst = Pcm(uint32_t(state.range(0)));
  const size_t block = 4410 * 4;
  std::vector<uint8_t> out;
  for (auto _ : state) {
    HACMSTREAM h = nullptr;
    if (acmStreamOpen(&h, src, {}, dst, ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR) std::abort();
    uint32_t flags = ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START;
    size_t total = 0;
    for (size_t pos = 0; pos < in.data.size(); pos += block) {
      const size_t n = std::min(block, in.data.size() - pos);
      if (pos + n == in.data.size()) flags |= ACM_STREAMCONVERTF_END;
      uint32_t size = 0;
      acmStreamSize(h, uint32_t(n), &size, ACM_STREAMSIZEF_SOURCE);
      out.resize(size);
      ACMSTREAMHEADER hdr;
      hdr.pbSrc = in.data.data() + pos;
      hdr.cbSrcLength = uint32_t(n);
      hdr.pbDst = out.data();
      hdr.cbDstLength = size;
      acmStreamPrepareHeader(h, &hdr, 0);
      if (acmStreamConvert(h, &hdr, flags) != MMSYSERR_NOERROR) std::abort();
      acmStreamUnprepareHeader(h, &hdr, 0);
      total += hdr.cbDstLengthUsed;
      flags = ACM_STREAMCONVERTF_BLOCKALIGN;
    }
    acmStreamClose(h, 0);
    benchmark::DoNotOptimize(total);
  }
  state.counters["out_frames"] = double(uint64_t(in.data.size() / 4) * uint64_t(state.range(0)) / 44100);
}

// sox on one thread without dither (we do not dither either), into nothing.
void BM_Sox(benchmark::State& state) {
  const Input& in = TheInput();
  const std::vector<std::string> args = {"sox",       "--single-threaded",
                                         "-D",        "-t",
                                         "raw",       "-r",
                                         "44100",     "-e",
                                         "signed",    "-b",
                                         "16",        "-c",
                                         "2",         in.raw,
                                         "-t",        "raw",
                                         "-r",        std::to_string(state.range(0)),
                                         "-e",        "signed",
                                         "-b",        "16",
                                         "/dev/null", "rate",
                                         "-v"};
  for (auto _ : state)
    if (RunTool(args).status != 0) state.SkipWithError("sox failed");
}

}  // namespace

BENCHMARK(BM_Ours)->Arg(48000)->Arg(22050)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Sox)->Arg(48000)->Arg(22050)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  ts::bench::Reporter reporter;
  reporter.TimeRatio("44100 -> 48000 stereo / sox rate -v", "BM_Ours/48000", "BM_Sox/48000");
  reporter.TimeRatio("44100 -> 22050 stereo / sox rate -v", "BM_Ours/22050", "BM_Sox/22050");
  return ts::bench::RunBenchmarks(argc, argv, reporter);
}
