// Decoding a 640x480, 200-frame FLC that our writer made (a scrolling pattern
// under a moving block): every frame through FLCLoad beside ffmpeg's flic
// decoder to the null muxer, in the same run, on one thread each; both sides
// go through the file ten times. The summary prints our time as a ratio of
// ffmpeg's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/common/Reporter.h"
#include "core/ErrMon.h"
#include "core/ImgBasic.h"
#include "formats/FF_FLC.h"
#include "tests/common/ToolRun.h"

namespace {

using namespace ts;

constexpr int kPasses = 10;
constexpr int kW = 640, kH = 480, kFrames = 200;

const std::string& FlcFile() {
  static testing::TempDir dir;
  static const std::string name = [] {
    const std::string n = dir.File("bench.flc");
    QFLCFile f;
    Qimg img;
    FrameCatch("bench", [&] {
      _imgalloc_(img, kW, kH, 8, __LINE__, "bench.img");
      for (int i = 0; i < 256; ++i)
        img.palette[i * 3] = uint8_t(i), img.palette[i * 3 + 1] = uint8_t(255 - i),
                        img.palette[i * 3 + 2] = uint8_t(i * 7);
      FLCCreate(f, n, 25);
      for (int k = 0; k < kFrames; ++k) {
        for (int y = 0; y < kH; ++y)
          for (int x = 0; x < kW; ++x) {
            const bool block = x >= k * 2 && x < k * 2 + 120 && y >= 100 + k && y < 220 + k;
            img.data[y * kW + x] =
                block ? uint8_t(200 + (x + y) % 7) : uint8_t((x / 8 + y / 8 + (y > 400 ? k : 0)) & 127);
          }
        FLCSave(f, img);
      }
      FLCClose(f);
      ImgFree(img);
    });
    if (!ErrNone()) std::fprintf(stderr, "%s\n", ErrGetText().c_str());
    return n;
  }();
  return name;
}

void BM_FLCLoad(benchmark::State& state) {
  const std::string& name = FlcFile();
  Qimg img;
  for (auto _ : state)
    for (int pass = 0; pass < kPasses; ++pass) {
      QFLCFile f;
      FrameCatch("bench", [&] {
        FLCOpen(f, name);
        for (int32_t n = 1; n <= f.header.frames; ++n) FLCLoad(f, img, n, 1);
        FLCClose(f);
      });
      if (!ErrNone()) state.SkipWithError(ErrGetText().c_str());
    }
  ImgFree(img);
}

void BM_FfmpegFlc(benchmark::State& state) {
  const std::string& name = FlcFile();
  for (auto _ : state) {
    const auto r = testing::RunTool({"ffmpeg", "-v", "error", "-threads", "1", "-filter_threads", "1", "-stream_loop",
                                     std::to_string(kPasses - 1), "-f", "flic", "-i", name, "-f", "null", "-"});
    if (r.status != 0) state.SkipWithError("ffmpeg failed");
  }
}

BENCHMARK(BM_FLCLoad)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FfmpegFlc)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ts::bench::Reporter reporter;
  reporter.TimeRatio("FLCLoad / ffmpeg -f null, 640x480 x 200 frames x 10", "BM_FLCLoad", "BM_FfmpegFlc");
  return ts::bench::RunBenchmarks(argc, argv, reporter);
}
