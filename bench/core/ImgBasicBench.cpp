// ImgResample against FFmpeg's scaler doing the same 24-bit job (area
// averaging when shrinking, bilinear when enlarging) in the same run; the
// summary prints our time as a ratio of the scaler's.
#include <benchmark/benchmark.h>

#include "bench/common/Reporter.h"

#include <cstdio>
#include <map>
#include <string>

extern "C" {
#include <libswscale/swscale.h>
}

#include "core/ErrMon.h"
#include "core/ImgBasic.h"
#include "core/Memory.h"

namespace {

using namespace ts;

struct Job {
  int sw, sh, dw, dh;
};
// The index is the benchmark argument and so part of the names main puts together: 0 shrinks, 1
// enlarges.
const Job kJobs[] = {{1920, 1080, 720, 576}, {720, 576, 1920, 1080}};

// Fills the picture with a computed pattern, so both sides scale the same pixels without an input
// file.
void Pattern(Qimg& img, int w, int h) {
  _imgalloc_(img, w, h, 24, __LINE__, "Bench.Pattern.img");
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = img.data + (int64_t(y) * w + x) * 3;
      // The casts keep the low 8 bits: at x = 1, y = 0 the last value is -1, stored as 255.
      p[0] = uint8_t(x ^ y), p[1] = uint8_t(x * 3 + y), p[2] = uint8_t(y * 5 - x);
    }
}

void BM_ImgResample(benchmark::State& state) {
  const Job& j = kJobs[state.range(0)];
  Qimg src, dst;
  Pattern(src, j.sw, j.sh);
  for (auto _ : state) {
    ImgResample(src, dst, j.dw, j.dh);
    benchmark::DoNotOptimize(dst.data);
  }
  ImgFree(src);
  ImgFree(dst);
}

void BM_SwsScale(benchmark::State& state) {
  const Job& j = kJobs[state.range(0)];
  Qimg src, dst;
  Pattern(src, j.sw, j.sh);
  // sws_scale writes into memory it is given, so the target is made before the loop; ImgResample
  // gets an empty dst and the wanted size instead.
  _imgalloc_(dst, j.dw, j.dh, 24, __LINE__, "Bench.SwsScale.dst");
  const int flags = j.dw < j.sw ? SWS_AREA : SWS_BILINEAR;
  SwsContext* ctx =
      sws_getContext(j.sw, j.sh, AV_PIX_FMT_BGR24, j.dw, j.dh, AV_PIX_FMT_BGR24, flags, nullptr, nullptr, nullptr);
  const uint8_t* in[1] = {src.data};
  // Strides are in bytes. Qimg rows are taken as packed, as Pattern writes them: 1920 pixels are
  // 5760 bytes.
  const int inStride[1] = {j.sw * 3};
  uint8_t* out[1] = {dst.data};
  const int outStride[1] = {j.dw * 3};
  for (auto _ : state) {
    sws_scale(ctx, in, inStride, 0, j.sh, out, outStride);
    benchmark::DoNotOptimize(dst.data);
  }
  sws_freeContext(ctx);
  ImgFree(src);
  ImgFree(dst);
}

BENCHMARK(BM_ImgResample)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwsScale)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  ts::bench::Reporter reporter;
  // Must cover each index registered with Arg above, as the index is the only link between a ratio
  // and its benchmarks.
  for (int i = 0; i < 2; ++i)
    reporter.TimeRatio("ImgResample / swscale " + std::to_string(kJobs[i].sw) + "x" + std::to_string(kJobs[i].sh) +
                           " -> " + std::to_string(kJobs[i].dw) + "x" + std::to_string(kJobs[i].dh),
                       "BM_ImgResample/" + std::to_string(i), "BM_SwsScale/" + std::to_string(i));
  return ts::bench::RunBenchmarks(argc, argv, reporter);
}
