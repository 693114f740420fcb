// The 256-colour conversion without dither against ImageMagick's
// `convert +dither -colors 256` on the same plasma picture in the same run.
// ImageMagick runs as a program, so its plain copy (`convert in out`) is timed
// too: the summary gives our time against its whole run and against its run
// less the copy (its quantising alone).
#include <benchmark/benchmark.h>

#include "bench/common/RatioReporter.h"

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

struct Picture {
  ts::testing::TempDir dir;
  std::string in = dir.File("plasma.ppm"), out = dir.File("out.ppm");
  Qimg img;
  bool ok = false;

  Picture() {
    if (ts::testing::RunTool({"convert", "-seed", "7", "-size", "1024x768", "plasma:", "-depth", "8", "ppm:" + in})
            .status != 0)
      return;
    const std::string s = ts::testing::ReadAll(in);
    int w = 0, h = 0, max = 0, off = 0;
    if (std::sscanf(s.c_str(), "P6 %d %d %d%n", &w, &h, &max, &off) != 3 || max != 255) return;
    ++off;
    if (s.size() < size_t(off) + size_t(w) * h * 3) return;
    _imgalloc_(img, w, h, 24, __LINE__, "Bench.Picture.img");
    for (int64_t i = 0; i < int64_t(w) * h; ++i) {
      img.data[3 * i + 2] = uint8_t(s[size_t(off + 3 * i)]);
      img.data[3 * i + 1] = uint8_t(s[size_t(off + 3 * i + 1)]);
      img.data[3 * i] = uint8_t(s[size_t(off + 3 * i + 2)]);
    }
    ok = true;
  }
};

Picture& Pic() {
  static Picture p;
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

void BM_Convert(benchmark::State& state, bool quantise) {
  Picture& p = Pic();
  if (!p.ok) {
    state.SkipWithError("convert could not make the picture");
    return;
  }
  std::vector<std::string> args = {"convert", p.in};
  if (quantise) args.insert(args.end(), {"+dither", "-colors", "256"});
  args.push_back("ppm:" + p.out);
  for (auto _ : state)
    if (ts::testing::RunTool(args).status != 0) state.SkipWithError("convert failed");
}

void BM_ConvertColors(benchmark::State& state) { BM_Convert(state, true); }
void BM_ConvertCopy(benchmark::State& state) { BM_Convert(state, false); }

BENCHMARK(BM_ConvTo8bit)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertColors)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertCopy)->Unit(benchmark::kMillisecond);

using ts::bench::RatioReporter;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.times;
  const std::string ours = "BM_ConvTo8bit/0";
  if (t.count(ours) && t.count("BM_ConvertColors") && t["BM_ConvertColors"] > 0) {
    std::printf("ratio ConvTo8bit / convert -colors 256 (whole run): %.2f\n", t[ours] / t["BM_ConvertColors"]);
    const double alone = t["BM_ConvertColors"] - t["BM_ConvertCopy"];
    if (t.count("BM_ConvertCopy") && alone > 0)
      std::printf("ratio ConvTo8bit / its quantising alone: %.2f\n", t[ours] / alone);
  }
  ts::ImgFree(Pic().img);
  benchmark::Shutdown();
  return 0;
}
