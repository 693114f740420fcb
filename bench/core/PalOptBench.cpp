// The 256-colour conversion without dither against ImageMagick's
// `convert +dither -colors 256` (one thread) on the same plasma picture in the
// same run. ImageMagick runs as a program, so the picture is large enough that
// its start-up stays under 2 % of its run; its time includes reading and
// writing the picture.
#include <benchmark/benchmark.h>

#include "bench/common/Plasma.h"
#include "bench/common/Reporter.h"

#include <cstdio>
#include <map>
#include <string>

#include "core/ErrMon.h"
#include "core/ImgBasic.h"
#include "core/Memory.h"
#include "core/PalOpt.h"
#include "tests/common/ToolRun.h"

namespace {

using namespace ts;

using Picture = ts::bench::PlasmaPicture;

Picture& Pic() {
  static Picture p(4000, 3000);
  return p;
}

void BM_ConvTo8bit(benchmark::State& state) {
  Picture& p = Pic();
  if (!p.ok) {
    state.SkipWithError("convert could not make the picture");
    return;
  }
  Qimg q;
  for (auto _ : state) {
    ConvTo8bit(p.img, q, int32_t(state.range(0)));
    benchmark::DoNotOptimize(q.data);
  }
  ImgFree(q);
}

void BM_ConvertColors(benchmark::State& state) {
  Picture& p = Pic();
  if (!p.ok) {
    state.SkipWithError("convert could not make the picture");
    return;
  }
  const std::vector<std::string> args = {"convert", "-limit",  "thread", "1",           p.in,
                                         "+dither", "-colors", "256",    "ppm:" + p.out};
  for (auto _ : state)
    if (ts::testing::RunTool(args).status != 0) state.SkipWithError("convert failed");
}

BENCHMARK(BM_ConvTo8bit)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertColors)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ts::bench::Reporter reporter;
  reporter.TimeRatio("ConvTo8bit / convert +dither -colors 256", "BM_ConvTo8bit/0", "BM_ConvertColors");
  const int rc = ts::bench::RunBenchmarks(argc, argv, reporter);
  ts::ImgFree(Pic().img);
  return rc;
}
