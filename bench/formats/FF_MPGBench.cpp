// Writing MPEG-1 video through the module beside ffmpeg's mpeg1video encoder
// with the same rate, group size and B-pictures, in the same run, one thread
// each. Prints ours / ffmpeg.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/common/Reporter.h"
#include "core/ErrMon.h"
#include "core/ImgBasic.h"
#include "formats/FF_MPG.h"
#include "tests/common/ToolRun.h"

namespace {

using namespace ts;

// Times the writing of the same 500 pictures by the module and by ffmpeg. Source holds them twice,
// as a raw file for ffmpeg and as images in memory for the module, so reading the input counts in
// ffmpeg's time only. Src() builds this once for both benchmarks, and if that fails they report an
// error and time nothing.
constexpr int kW = 352, kH = 288, kFrames = 500, kKbits = 1150;

struct Source {
  ts::testing::TempDir dir;
  // Members are initialised in the order they are declared, so dir has to stay above the paths
  // taken from it.
  std::string raw = dir.File("src.raw"), ours = dir.File("ours.m1v"), theirs = dir.File("theirs.m1v");
  std::vector<Qimg> pics;
  bool ok = false;

  Source() {
    if (ts::testing::RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=352x288:rate=25",
                              "-frames:v", std::to_string(kFrames), "-f", "rawvideo", "-pix_fmt", "bgr24", raw})
            .status != 0)
      return;
    const std::string all = ts::testing::ReadAll(raw);
    // Raw bgr24 has no header and no padding: 352 * 288 * 3 = 304,128 bytes a picture, 152,064,000
    // for all 500. The exact size check below keeps the copies from running past the end of a
    // short file.
    const size_t bytes = size_t(kW) * kH * 3;
    if (all.size() != bytes * kFrames) return;
    pics.resize(kFrames);
    for (int i = 0; i < kFrames; ++i) {
      _imgalloc_(pics[size_t(i)], kW, kH, 24, __LINE__, "Bench.Source");
      // Copies a picture in one piece, which relies on the image holding its rows back to back,
      // 352 * 3 = 1056 bytes each.
      std::memcpy(pics[size_t(i)].data, all.data() + bytes * size_t(i), bytes);
    }
    ok = true;
  }
  ~Source() {
    // Both early returns in the constructor come before the resize, so there pics is empty and
    // this loop does nothing.
    for (Qimg& p : pics) ImgFree(p);
  }
};

Source& Src() {
  static Source s;
  return s;
}

void BM_MpgWrite(benchmark::State& state) {
  Source& s = Src();
  if (!s.ok) return state.SkipWithError("ffmpeg could not make the source");
  // Set before MpgCreate and without naming a file, so the rate is not part of f.
  MpgBitRate(kKbits);
  for (auto _ : state) {
    QMPGFile f;
    double rate = 25;
    // Creating and closing the file are timed along with the pictures, since ffmpeg's run includes
    // the same work.
    FrameCatch("bench", [&] {
      MpgCreate(f, s.ours, rate, kFrames);
      for (const Qimg& p : s.pics) MpgImgSave(f, p);
      MpgClose(f);
    });
    if (!ErrNone()) return state.SkipWithError(ErrGetText().c_str());
  }
}

// The same pictures from the raw file (in the page cache after the first run).
void BM_FfmpegWrite(benchmark::State& state) {
  Source& s = Src();
  if (!s.ok) return state.SkipWithError("ffmpeg could not make the source");
  // A raw file says nothing about itself, so pixel format, size and rate must stand before -i.
  // -b:v is in bits per second: 1150 * 1024 = 1,177,600.
  for (auto _ : state) {
    if (ts::testing::RunTool({"ffmpeg",
                              "-v",
                              "error",
                              "-y",
                              "-threads",
                              "1",
                              "-filter_threads",
                              "1",
                              "-f",
                              "rawvideo",
                              "-pix_fmt",
                              "bgr24",
                              "-s",
                              "352x288",
                              "-r",
                              "25",
                              "-i",
                              s.raw,
                              "-c:v",
                              "mpeg1video",
                              "-b:v",
                              std::to_string(kKbits * 1024),
                              "-g",
                              "15",
                              "-bf",
                              "2",
                              s.theirs})
            .status != 0)
      return state.SkipWithError("ffmpeg failed");
  }
}

BENCHMARK(BM_MpgWrite)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FfmpegWrite)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  ts::bench::Reporter reporter;
  reporter.TimeRatio("MPEG-1 write 500 frames 352x288 at 1150 kbit/s, module / ffmpeg -c:v mpeg1video", "BM_MpgWrite",
                     "BM_FfmpegWrite");
  return ts::bench::RunBenchmarks(argc, argv, reporter);
}
