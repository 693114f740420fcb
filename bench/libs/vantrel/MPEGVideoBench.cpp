// Single-threaded decoding to BGR24, and to planes alone, beside FFmpeg's
// decoder (one thread, its filters too) on the same streams in the same run,
// and the latency of random seeks. Each stream is a short one repeated ten
// times (750 pictures and more), so that FFmpeg's start-up stays under 2 %
// of its run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "bench/common/Reporter.h"
#include "tests/common/ToolRun.h"
#include "vantrel.h"
#include "video/MPEGVideo.h"
#include "video/VideoOutput.h"

namespace {

using ts::testing::RunTool;

struct Stream {
  const char* name;
  std::vector<std::string> make;  // ffmpeg arguments before the output name
  bool mpeg2enc;                  // ffmpeg writes raw pictures that mpeg2enc (these arguments) encodes
  std::vector<std::string> encode;
  std::string file;
  int frames = 0;
};

// Each short stream is repeated ten times: 750 pictures and more.
struct Streams {
  ts::testing::TempDir dir;
  std::vector<Stream> list = {
      {"MPEG-2 720x576",
       {"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25", "-frames:v", "80", "-pix_fmt", "yuv420p", "-f",
        "yuv4mpegpipe"},
       true,
       {"mpeg2enc", "-v", "0", "-f", "3", "-b", "6000", "-g", "15", "-G", "15", "-R", "2"},
       "",
       0},
      {"MPEG-2 1920x1080",
       {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-frames:v", "75", "-c:v", "mpeg2video", "-bf", "2",
        "-g", "15", "-b:v", "15M", "-maxrate", "15M", "-bufsize", "9M"},
       false,
       {},
       "",
       0},
      {"MPEG-1 352x288",
       {"-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25", "-frames:v", "80", "-c:v", "mpeg1video", "-bf", "2", "-g",
        "12", "-b:v", "1.5M"},
       false,
       {},
       "",
       0},
  };
};

int DecodeAll(const std::string& file) {
  MPEGVideoHandle h{};
  if (!OpenMPEG(&h, file.c_str(), 0, nullptr, 0)) return 0;
  std::vector<uint8_t> buf(size_t(h.width) * h.height * 3);
  int n = 0;
  while (GetMPEGFrame(&h, buf.data())) ++n;
  benchmark::DoNotOptimize(buf.data());
  CloseMPEG(&h);
  return n;
}

Streams& Inputs() {
  static Streams s;
  static std::once_flag once;
  std::call_once(once, [] {
    int k = 0;
    for (Stream& st : s.list) {
      const std::string shortFile = s.dir.File("short" + std::to_string(k) + ".m2v");
      std::vector<std::string> args = {"ffmpeg", "-v", "error", "-y"};
      args.insert(args.end(), st.make.begin(), st.make.end());
      if (st.mpeg2enc) {
        const std::string raw = s.dir.File("raw.y4m");
        args.push_back(raw);
        if (RunTool(args).status != 0) std::abort();
        std::vector<std::string> enc = st.encode;
        enc.insert(enc.end(), {"-o", shortFile});
        const std::string pictures = ts::testing::ReadAll(raw);
        if (RunTool(enc, &pictures).status != 0) std::abort();
      } else {
        args.push_back(shortFile);
        if (RunTool(args).status != 0) std::abort();
      }
      const std::string once = ts::testing::ReadAll(shortFile);
      std::string all;
      for (int i = 0; i < 10; ++i) all += once;
      st.file = s.dir.File("s" + std::to_string(k++) + ".m2v");
      ts::testing::WriteAll(st.file, all);
      st.frames = DecodeAll(st.file);  // also fills the index cache
    }
  });
  return s;
}

const Stream& StreamOf(const benchmark::State& state) { return Inputs().list[size_t(state.range(0))]; }

void BM_Decode(benchmark::State& state) {
  const Stream& s = StreamOf(state);
  for (auto _ : state) DecodeAll(s.file);
  state.counters["fps"] = benchmark::Counter(double(s.frames), benchmark::Counter::kIsIterationInvariantRate);
}

// Decoding to BGR24 with a chosen set of output kernels, to hold the 128-bit
// set (for processors without AVX2; VEX-encoded where the processor has AVX)
// and its SSSE3 build against the AVX2 set on this processor.
void DecodeWith(benchmark::State& state, const ts::video::OutputKernels* kernels) {
  const Stream& s = StreamOf(state);
  if (!kernels) {
    state.SkipWithError("the processor lacks this set");
    return;
  }
  ts::video::SetOutputKernels(kernels);
  for (auto _ : state) DecodeAll(s.file);
  ts::video::SetOutputKernels(nullptr);
  state.counters["fps"] = benchmark::Counter(double(s.frames), benchmark::Counter::kIsIterationInvariantRate);
}
void BM_DecodeAvx2(benchmark::State& state) { DecodeWith(state, ts::video::Avx2OutputKernels()); }
void BM_DecodeSse(benchmark::State& state) { DecodeWith(state, ts::video::SseOutputKernels()); }
void BM_DecodeSsse3(benchmark::State& state) { DecodeWith(state, ts::video::Ssse3OutputKernels()); }

// Decoding alone, without the conversion.
void BM_DecodePlanes(benchmark::State& state) {
  const Stream& s = StreamOf(state);
  for (auto _ : state) {
    MPEGVideoHandle h{};
    if (!OpenMPEG(&h, s.file.c_str(), 0, nullptr, 0)) std::abort();
    auto& st = *static_cast<ts::video::MPEGVideoState*>(h.state);
    st.outputRequest = false;
    while (ts::video::Step(st)) {
    }
    CloseMPEG(&h);
  }
  state.counters["fps"] = benchmark::Counter(double(s.frames), benchmark::Counter::kIsIterationInvariantRate);
}

void Ffmpeg(benchmark::State& state, bool bgr) {
  const Stream& s = StreamOf(state);
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-threads", "1", "-filter_threads", "1", "-i", s.file};
  if (bgr) args.insert(args.end(), {"-pix_fmt", "bgr24"});  // FFmpeg hands its planes to null unconverted
  args.insert(args.end(), {"-f", "null", "-"});
  for (auto _ : state)
    if (RunTool(args).status != 0) state.SkipWithError("ffmpeg failed");
  state.counters["fps"] = benchmark::Counter(double(s.frames), benchmark::Counter::kIsIterationInvariantRate);
}
void BM_Ffmpeg(benchmark::State& state) { Ffmpeg(state, true); }
void BM_FfmpegPlanes(benchmark::State& state) { Ffmpeg(state, false); }

// Random seeks: SeekMPEG and one GetMPEGFrame each.
void BM_Seek(benchmark::State& state) {
  const Stream& s = StreamOf(state);
  MPEGVideoHandle h{};
  if (!OpenMPEG(&h, s.file.c_str(), 0, nullptr, 0)) std::abort();
  std::vector<uint8_t> buf(size_t(h.width) * h.height * 3);
  std::mt19937 rng(3);
  for (auto _ : state) {
    SeekMPEG(&h, uint32_t(rng() % uint32_t(s.frames)));
    GetMPEGFrame(&h, buf.data());
  }
  CloseMPEG(&h);
}

}  // namespace

BENCHMARK(BM_Decode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ffmpeg)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodePlanes)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegPlanes)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeAvx2)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeSse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeSsse3)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
// random seek plus one picture at 720x576
BENCHMARK(BM_Seek)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  ts::bench::Reporter reporter;
  const char* const names[3] = {"MPEG-2 720x576", "MPEG-2 1920x1080", "MPEG-1 352x288"};
  for (int k = 0; k < 3; ++k) {
    const std::string name = names[k];
    const std::string arg = "/" + std::to_string(k);
    reporter.TimeRatio("decoding to BGR24 / ffmpeg, " + name, "BM_Decode" + arg, "BM_Ffmpeg" + arg);
    reporter.TimeRatio("decoding alone / ffmpeg, " + name, "BM_DecodePlanes" + arg, "BM_FfmpegPlanes" + arg);
    reporter.TimeRatio("decoding to BGR24, SSE / AVX2 kernels, " + name, "BM_DecodeSse" + arg, "BM_DecodeAvx2" + arg);
    reporter.TimeRatio("decoding to BGR24, SSSE3 build / AVX2 kernels, " + name, "BM_DecodeSsse3" + arg,
                       "BM_DecodeAvx2" + arg);
  }
  return ts::bench::RunBenchmarks(argc, argv, reporter);
}
