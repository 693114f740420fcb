// AVI through the module beside ffmpeg doing the same, in the same run, one
// thread each: a BMP sequence to Motion JPEG through the engine, and MJPEG and
// HuffYUV decoding to 24-bit pictures. 250 pictures of 720 x 576 ten times
// over (the names hard links), so that ffmpeg's start-up stays near 1 %.
// Files sit in /dev/shm when there is one: no disk in either time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/EngineRun.h"
#include "bench/common/Reporter.h"
#include "core/ErrMon.h"
#include "core/FFBasic.h"
#include "core/ImgBasic.h"
#include "core/Memory.h"
#include "formats/ConForm.h"
#include "formats/ConFormMvi.h"
#include "formats/ConFormRun.h"
#include "formats/FF_AVI.h"
#include "tests/common/ToolRun.h"

namespace {

using namespace ts;
using Args = std::vector<std::string>;
namespace fs = std::filesystem;

// Times three jobs in pairs, the module against ffmpeg: writing Motion JPEG from a BMP sequence,
// and decoding MJPEG and HuffYUV movies. Files makes the pictures and both input movies once, and
// F() shares them; if a step fails, ok stays false and the benchmarks report an error instead of a
// time. The two encoders leave ours.avi and theirs.avi in the same directory, where main reads
// their sizes after the run. The counts multiply: 250 pictures under 2500 names, and 7500 frames
// in the MJPEG movie.
constexpr int kDistinct = 250, kRepeat = 10, kFrames = kDistinct * kRepeat, kMjpegLoops = 3;
// Our MJPEG quality 85 is quantiser 5, ffmpeg's -q:v 5; ffmpeg would choose
// 4:4:4 for RGB input, ours is 4:2:0.
constexpr int32_t kQuality = 85;
const char* const kQscale = "5";

// Pads to four digits to match the in%04d.bmp pattern that ffmpeg writes and reads: 7 becomes
// 0007.
std::string Num(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%04d", n);
  return b;
}

// Owns the working directory and all that is written there. ok is set as the last act of the
// constructor, so any early return leaves it false, and the destructor still removes a half-filled
// directory.
struct Files {
  std::string dir;
  std::string mjpg, hfyu;
  bool ok = false;

  Files() {
    // mkdtemp replaces the X characters in place and returns the same array, so each attempt needs
    // its own writable template, and made points into one of them until dir has copied it. Null
    // from the first attempt leads to /tmp.
    char tmpl[] = "/dev/shm/tsbench-XXXXXX";
    char tmpl2[] = "/tmp/tsbench-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (!made) made = ::mkdtemp(tmpl2);
    if (!made) return;
    dir = std::string(made) + "/";
    mjpg = dir + "mjpg.avi", hfyu = dir + "hfyu.avi";
    if (testing::RunTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25", "-frames:v",
                          std::to_string(kDistinct), "-pix_fmt", "bgr24", "-start_number", "1", dir + "in%04d.bmp"})
            .status != 0)
      return;
    std::error_code ec;
    // Names past the first 250 wrap round to the real pictures: 251 links to 1, 500 to 250 and 501
    // to 1 again. Each call resets ec, so it has to be tested on every turn for a failure to be
    // noticed.
    for (int n = kDistinct + 1; n <= kFrames && !ec; ++n)
      fs::create_hard_link(dir + "in" + Num((n - 1) % kDistinct + 1) + ".bmp", dir + "in" + Num(n) + ".bmp", ec);
    if (ec) return;
    // Each entry is only the output half of a command line, ending in the file to write; the loop
    // below puts the common input half in front. The first movie is an intermediate that gets
    // lengthened afterwards.
    const Args steps[] = {
        {"-c:v", "mjpeg", "-q:v", kQscale, "-pix_fmt", "yuvj420p", dir + "short.avi"},
        {"-c:v", "huffyuv", "-pix_fmt", "yuv422p", hfyu},
    };
    for (const Args& s : steps) {
      Args a = {"ffmpeg", "-v", "error", "-y", "-framerate", "25", "-start_number", "1", "-i", dir + "in%04d.bmp"};
      a.insert(a.end(), s.begin(), s.end());
      if (testing::RunTool(a).status != 0) return;
    }
    // MJPEG decodes fast: three times as long, so that start-up stays small
    if (testing::RunTool({"ffmpeg", "-v", "error", "-y", "-stream_loop", std::to_string(kMjpegLoops - 1), "-i",
                          dir + "short.avi", "-c", "copy", mjpg})
            .status != 0)
      return;
    // ec is only a place to put the error here: failing to delete the short movie does not stop
    // the inputs from being usable.
    fs::remove(dir + "short.avi", ec);
    ok = true;
  }
  // An empty dir means that no directory was made, so there is nothing to remove. The error_code
  // form keeps a failed removal from throwing out of the destructor.
  ~Files() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

// A local static is built on first use and destroyed after main returns, so the encoded movies are
// still there when main asks for their sizes.
Files& F() {
  static Files f;
  return f;
}

// The engine is given the first picture's name and a frame count, not a pattern. The settings are
// filled in before the loop and ConDone follows it, so neither is part of the time.
void BM_EngineToMjpeg(benchmark::State& state) {
  Files& f = F();
  if (!f.ok) return state.SkipWithError("ffmpeg could not make the inputs");
  const std::string first = f.dir + "in0001.bmp", out = f.dir + "ours.avi";
  QffSaveInfo si;
  FFSaveInit(si, ffPictures);
  FFSaveSetFormat(si, ffAVI);
  FFSaveSetCodec(si, int32_t(MakeFourCC('M', 'J', 'P', 'G')));
  AviCodecSetQuality(si.avi, kQuality);
  AviCodecSetDataRate(si.avi, 0);
  for (auto _ : state)
    if (!bench::EngineRunSequence(first, out, si, kFrames)) state.SkipWithError("the engine run failed");
  ConDone();
}

// -threads before -i is the decoder's; the encoder needs its own, or it runs
// several frame threads.
void BM_FfmpegToMjpeg(benchmark::State& state) {
  Files& f = F();
  if (!f.ok) return state.SkipWithError("ffmpeg could not make the inputs");
  for (auto _ : state)
    if (testing::RunTool({"ffmpeg",
                          "-v",
                          "error",
                          "-y",
                          "-threads",
                          "1",
                          "-filter_threads",
                          "1",
                          "-framerate",
                          "25",
                          "-start_number",
                          "1",
                          "-i",
                          f.dir + "in%04d.bmp",
                          "-threads",
                          "1",
                          "-c:v",
                          "mjpeg",
                          "-q:v",
                          kQscale,
                          "-pix_fmt",
                          "yuvj420p",
                          f.dir + "theirs.avi"})
            .status != 0)
      return state.SkipWithError("ffmpeg failed");
}

// Every frame in order as 24-bit pictures, through the movie layer.
void Decode(benchmark::State& state, const std::string& file, int32_t want) {
  if (!F().ok) return state.SkipWithError("ffmpeg could not make the inputs");
  for (auto _ : state) {
    // The error state lives outside this function, so it is cleared first; ErrNone() below then
    // speaks for this pass alone.
    ErrClear();
    // Goes up only after a picture has been loaded. A movie that is too short, or a loop left
    // early, ends below want, so a partial decode is not passed off as a fast one.
    int32_t frames = 0;
    FrameCatch("Bench.Decode", [&] {
      QMviFile m;
      MviOpen(m, file, NOT_FOUND, nullptr, 0);
      Qimg img;
      // Frames are numbered from 1 up to and including frameCount(). One img takes every picture
      // in turn and is freed once, after the last.
      for (int32_t i = 1; i <= m.frameCount(); ++i, ++frames) MviImgLoad(m, img, i, 2);
      ImgFree(img);
      MviClose(m);
    });
    if (!ErrNone() || frames != want) return state.SkipWithError("decoding failed");
  }
}

// Asking for bgr24 makes ffmpeg do the colour conversion too, as the module must for 24-bit
// pictures. The null muxer then drops the result, so no output file weighs on the time.
void FfmpegDecode(benchmark::State& state, const std::string& file) {
  if (!F().ok) return state.SkipWithError("ffmpeg could not make the inputs");
  for (auto _ : state)
    if (testing::RunTool({"ffmpeg", "-v", "error", "-threads", "1", "-filter_threads", "1", "-i", file, "-pix_fmt",
                          "bgr24", "-f", "null", "-"})
            .status != 0)
      return state.SkipWithError("ffmpeg failed");
}

// -stream_loop counts the passes after the first, so kMjpegLoops - 1 = 2 gives three passes, and
// 2500 * 3 = 7500 frames are expected. Calling F() in the argument makes the inputs before Decode
// starts its loop.
void BM_DecodeMjpeg(benchmark::State& s) { Decode(s, F().mjpg, kFrames * kMjpegLoops); }
void BM_FfmpegDecodeMjpeg(benchmark::State& s) { FfmpegDecode(s, F().mjpg); }
void BM_DecodeHuffyuv(benchmark::State& s) { Decode(s, F().hfyu, kFrames); }
void BM_FfmpegDecodeHuffyuv(benchmark::State& s) { FfmpegDecode(s, F().hfyu); }

// Wall time is used throughout because the ffmpeg side runs as a child process. One iteration is
// enough, as each already covers thousands of frames.
BENCHMARK(BM_EngineToMjpeg)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FfmpegToMjpeg)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DecodeMjpeg)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FfmpegDecodeMjpeg)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_DecodeHuffyuv)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FfmpegDecodeHuffyuv)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ts::bench::Reporter reporter;
  reporter.TimeRatio("engine / ffmpeg, 2500 BMP 720x576 to MJPEG AVI (q 5)", "BM_EngineToMjpeg", "BM_FfmpegToMjpeg");
  reporter.TimeRatio("MJPEG AVI 7500 frames 720x576 decode to bgr24, module / ffmpeg", "BM_DecodeMjpeg",
                     "BM_FfmpegDecodeMjpeg");
  reporter.TimeRatio("HuffYUV (yuv422p) AVI 2500 frames 720x576 decode to bgr24, module / ffmpeg", "BM_DecodeHuffyuv",
                     "BM_FfmpegDecodeHuffyuv");
  // The result is held back until the sizes have been read from the files that the benchmarks left
  // behind. The size ratio is for information and does not change the exit code.
  const int r = ts::bench::RunBenchmarks(argc, argv, reporter);
  std::error_code ec;
  const Files& f = F();
  const auto ours = fs::file_size(f.dir + "ours.avi", ec), theirs = fs::file_size(f.dir + "theirs.avi", ec);
  if (!ec && theirs > 0)
    std::printf("size ratio MJPEG AVI bytes ours / ffmpeg's: %.4f\n", double(ours) / double(theirs));
  return r;
}
