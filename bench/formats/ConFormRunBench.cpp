// A whole conversion through the engine, 250 pictures of 720 x 576 from a BMP
// sequence to a BMP sequence, beside `ffmpeg -i in%03d.bmp out%03d.bmp` on the
// same files in the same run (one thread each); prints ours / theirs.
#include <benchmark/benchmark.h>

#include "bench/common/EngineRun.h"
#include "bench/common/Reporter.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/ErrMon.h"
#include "core/Memory.h"
#include "formats/ConForm.h"
#include "formats/ConFormRun.h"
#include "tests/common/ToolRun.h"

namespace {

using namespace ts;

// Times one whole conversion on each side. Both benchmarks read one set of generated pictures in a
// temporary directory, shared through In(), and write their own numbered results beside them. main
// names the two timings that form the ratio and leaves the rest to the common runner.
constexpr int kFrames = 250;

struct Input {
  ts::testing::TempDir dir;
  bool ok = false;
  Input() {
    // testsrc2 has no end of its own, so -frames:v stops it at 250 pictures. They are numbered
    // from 1 with three digits, which gives the in001.bmp that BM_Engine starts from.
    ok = ts::testing::RunTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25",
                               "-frames:v", std::to_string(kFrames), "-pix_fmt", "bgr24", "-start_number", "1",
                               dir.File("in%03d.bmp")})
             .status == 0;
  }
};

// The pictures are made on the first call, before either timing loop starts, and reused after
// that.
Input& In() {
  static Input in;
  return in;
}

void BM_Engine(benchmark::State& state) {
  Input& in = In();
  if (!in.ok) return state.SkipWithError("ffmpeg could not make the pictures");
  const std::string first = in.dir.File("in001.bmp"), out = in.dir.File("ours001.bmp");
  QffSaveInfo si;
  FFSaveInit(si, ffPictures);
  FFSaveSetFormat(si, ffBMP);
  // Iterations(1) makes this a single pass, so ConDone is reached even when the run failed.
  for (auto _ : state)
    if (!bench::EngineRunSequence(first, out, si, kFrames)) state.SkipWithError("the engine run failed");
  ConDone();
}

void BM_Ffmpeg(benchmark::State& state) {
  Input& in = In();
  if (!in.ok) return state.SkipWithError("ffmpeg could not make the pictures");
  for (auto _ : state)
    if (ts::testing::RunTool({"ffmpeg", "-v", "error", "-y", "-threads", "1", "-filter_threads", "1", "-start_number",
                              "1", "-i", in.dir.File("in%03d.bmp"), "-start_number", "1",
                              in.dir.File("theirs%03d.bmp")})
            .status != 0)
      state.SkipWithError("ffmpeg failed");
}

// Wall time is needed because ffmpeg works in a child process, whose CPU time this process would
// not show.
BENCHMARK(BM_Engine)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Ffmpeg)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ts::bench::Reporter reporter;
  reporter.TimeRatio("engine / ffmpeg, 250 BMP 720x576 to BMP", "BM_Engine", "BM_Ffmpeg");
  return ts::bench::RunBenchmarks(argc, argv, reporter);
}
