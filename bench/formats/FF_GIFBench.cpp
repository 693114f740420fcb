// Decoding a 640x480, 200-frame GIF that ffmpeg made: every frame through
// GIFLoad beside ffmpeg's own decode to the null muxer, in the same run, on
// one thread each; both sides go through the file ten times so that ffmpeg's
// start-up stays small. The summary prints our time as a ratio of ffmpeg's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/common/Reporter.h"
#include "core/ErrMon.h"
#include "core/ImgBasic.h"
#include "formats/FF_GIF.h"
#include "tests/common/ToolRun.h"

namespace {

using namespace ts;

constexpr int kPasses = 10;

const std::string& GifFile() {
  static testing::TempDir dir;
  static const std::string name = [] {
    const std::string n = dir.File("bench.gif");
    const auto r = testing::RunTool(
        {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=640x480:rate=25", "-frames:v", "200", n});
    if (r.status != 0) std::fprintf(stderr, "ffmpeg could not make the GIF\n");
    return n;
  }();
  return name;
}

void BM_GIFLoad(benchmark::State& state) {
  const std::string& name = GifFile();
  Qimg img;
  int64_t frames = 0;
  for (auto _ : state)
    for (int pass = 0; pass < kPasses; ++pass) {
      QGIFFile f;
      FrameCatch("bench", [&] {
        GIFOpen(f, name, false);
        for (int32_t n = 1; n <= f.frames; ++n, ++frames) GIFLoad(f, img, n, 1);
        GIFClose(f);
      });
      if (!ErrNone()) state.SkipWithError(ErrGetText().c_str());
    }
  state.counters["frames"] = double(frames) / double(state.iterations());
  ImgFree(img);
}

void BM_FfmpegGif(benchmark::State& state) {
  const std::string& name = GifFile();
  for (auto _ : state) {
    const auto r = testing::RunTool({"ffmpeg", "-v", "error", "-threads", "1", "-filter_threads", "1", "-stream_loop",
                                     std::to_string(kPasses - 1), "-i", name, "-f", "null", "-"});
    if (r.status != 0) state.SkipWithError("ffmpeg failed");
  }
}

BENCHMARK(BM_GIFLoad)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FfmpegGif)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ts::bench::Reporter reporter;
  reporter.TimeRatio("GIFLoad / ffmpeg -f null, 640x480 x 200 frames x 10", "BM_GIFLoad", "BM_FfmpegGif");
  return ts::bench::RunBenchmarks(argc, argv, reporter);
}
