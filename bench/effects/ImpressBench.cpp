// Soften, Oil Painting (radius 2 and 7), Despeckle and Gaussian noise on a 1920x1080 plasma picture
// against ImageMagick on one thread doing the same or the nearest operation in the same run:
// `-morphology Correlate` with Soften's kernel, `-paint 2` / `-paint 7`, `-despeckle` and
// `+noise Gaussian`. ImageMagick runs as a program: its plain copy (reading and writing the
// picture) is timed too, so its start-up and input/output can be weighed against the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/common/Plasma.h"
#include "bench/common/Reporter.h"
#include "core/ErrMon.h"
#include "core/ImgBasic.h"
#include "core/Memory.h"
#include "effects/Impress.h"
#include "tests/common/ToolRun.h"

namespace {

using namespace ts;

using Picture = ts::bench::PlasmaPicture;

// Made on the first call, before any timed loop starts, and shared by all benchmarks here. Ours
// hands it on as const, so each effect starts from the same pixels.
Picture& Pic() {
  static Picture p(1920, 1080);
  return p;
}

// The common frame of our benchmarks: run gets the shared picture and an output picture, which is
// kept over the iterations and freed once at the end.
template <class F>
void Ours(benchmark::State& state, F run) {
  Picture& p = Pic();
  if (!p.ok) {
    state.SkipWithError("convert could not make the picture");
    return;
  }
  Qimg out;
  for (auto _ : state) {
    run(p.img, out);
    benchmark::DoNotOptimize(out.data);
  }
  ImgFree(out);
}

void BM_Soften(benchmark::State& s) {
  Ours(s, [](const Qimg& a, Qimg& b) { ImgSoften(a, b); });
}
void BM_OilPainting2(benchmark::State& s) {
  Ours(s, [](const Qimg& a, Qimg& b) { ImgOilPainting(a, b, 2); });
}
void BM_OilPainting7(benchmark::State& s) {
  Ours(s, [](const Qimg& a, Qimg& b) { ImgOilPainting(a, b, 7); });
}
void BM_Despeckle10(benchmark::State& s) {
  Ours(s, [](const Qimg& a, Qimg& b) { ImgDespeckle(a, b, 10); });
}
void BM_NoiseGaussian(benchmark::State& s) {
  Ours(s, [](const Qimg& a, Qimg& b) { ImgNoiseGaussian(a, b, 20, 20, 20); });
}

// Times whole runs of convert with op placed between the input and output names, as ImageMagick
// applies operators to the pictures read before them. Each iteration therefore includes program
// start, reading and writing.
void Convert(benchmark::State& state, std::vector<std::string> op) {
  Picture& p = Pic();
  if (!p.ok) {
    state.SkipWithError("convert could not make the picture");
    return;
  }
  std::vector<std::string> args = {"convert", "-limit", "thread", "1", p.in};
  args.insert(args.end(), op.begin(), op.end());
  args.push_back("ppm:" + p.out);
  for (auto _ : state)
    if (ts::testing::RunTool(args).status != 0) state.SkipWithError("convert failed");
}

void BM_ConvertCorrelate(benchmark::State& s) {
  // The eight outer weights of 0.0625 and the centre's 0.5 add up to 1, so even areas keep their
  // brightness. A pixel of 100 among neighbours of 200 becomes 50 + 100 = 150. Edge repeats the
  // border pixels where the kernel reaches outside the picture.
  Convert(s, {"-virtual-pixel", "Edge", "-morphology", "Correlate",
              "3x3:0.0625,0.0625,0.0625,0.0625,0.5,0.0625,0.0625,0.0625,0.0625"});
}
void BM_ConvertPaint2(benchmark::State& s) { Convert(s, {"-paint", "2"}); }
void BM_ConvertPaint7(benchmark::State& s) { Convert(s, {"-paint", "7"}); }
void BM_ConvertDespeckle(benchmark::State& s) { Convert(s, {"-despeckle"}); }
void BM_ConvertNoise(benchmark::State& s) { Convert(s, {"+noise", "Gaussian"}); }
// With no operator, convert only reads and writes the picture: the fixed cost contained in the
// other convert times.
void BM_ConvertCopy(benchmark::State& s) { Convert(s, {}); }

BENCHMARK(BM_Soften)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OilPainting2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OilPainting7)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Despeckle10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoiseGaussian)->Unit(benchmark::kMillisecond);
// The work happens in a child process, whose CPU time is not counted as this one's. Without
// UseRealTime the library would choose the number of iterations from a time close to zero.
BENCHMARK(BM_ConvertCorrelate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertPaint2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertPaint7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertDespeckle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertNoise)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ts::bench::Reporter reporter;
  reporter.TimeRatio("Soften / convert -morphology Correlate", "BM_Soften", "BM_ConvertCorrelate");
  reporter.TimeRatio("Oil Painting 2 / convert -paint 2", "BM_OilPainting2", "BM_ConvertPaint2");
  reporter.TimeRatio("Oil Painting 7 / convert -paint 7", "BM_OilPainting7", "BM_ConvertPaint7");
  reporter.TimeRatio("Despeckle 10 / convert -despeckle", "BM_Despeckle10", "BM_ConvertDespeckle");
  reporter.TimeRatio("Noise - Gaussian / convert +noise Gaussian", "BM_NoiseGaussian", "BM_ConvertNoise");
  // Both sides are ImageMagick here. A result of 0.1 would mean that a tenth of the paint run is
  // start-up and file input/output.
  reporter.TimeRatio("ImageMagick's plain copy / convert -paint 2", "BM_ConvertCopy", "BM_ConvertPaint2");
  const int rc = ts::bench::RunBenchmarks(argc, argv, reporter);
  // Only after the benchmarks have run, since they all read this picture.
  ts::ImgFree(Pic().img);
  return rc;
}
