// The processing run as the Start command runs it (output check, run record,
// engine, frame chain, sound function, AVI writer): a BMP sequence and a WAV
// to one Motion JPEG AVI with PCM sound, beside ffmpeg on the same job in the
// same run, one thread each. 250 pictures of 640 x 480 ten times over (hard
// links) at 30 fps with 83.3 s of 44.1 kHz stereo, so that ffmpeg's start-up
// stays near 1 %. Files sit in /dev/shm when there is one.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/CommonProcs.h"
#include "app/MainUnit.h"
#include "app/Progress.h"
#include "bench/common/Reporter.h"
#include "core/ErrMon.h"
#include "core/FFBasic.h"
#include "core/ui/VCLUtils.h"
#include "formats/ConForm.h"
#include "formats/FF_AVI.h"
#include "tests/common/ToolRun.h"

namespace {

using namespace ts;
namespace fs = std::filesystem;

constexpr int kDistinct = 250, kFrames = kDistinct * 10;
// Our MJPEG quality 85 is quantiser 5, ffmpeg's -q:v 5 (at 4:2:0, as ours).
constexpr int32_t kQuality = 85;
const char* const kQscale = "5";

std::string Num(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "%04d", n);
  return b;
}

struct Job {
  std::string dir;
  ScriptedUiHost host;
  bool ok = false;

  Job() {
    char tmpl[] = "/dev/shm/tsbench-XXXXXX";
    char tmpl2[] = "/tmp/tsbench-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (!made) made = ::mkdtemp(tmpl2);
    if (!made) return;
    dir = std::string(made) + "/";
    if (testing::RunTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=640x480:rate=30", "-frames:v",
                          std::to_string(kDistinct), "-pix_fmt", "bgr24", "-start_number", "1", dir + "in%04d.bmp"})
            .status != 0)
      return;
    std::error_code ec;
    for (int n = kDistinct + 1; n <= kFrames && !ec; ++n)
      fs::create_hard_link(dir + "in" + Num((n - 1) % kDistinct + 1) + ".bmp", dir + "in" + Num(n) + ".bmp", ec);
    if (ec) return;
    if (testing::RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", dir + "tone.wav", "synth",
                          std::to_string(kFrames / 30.0), "sine", "440", "sine", "660"})
            .status != 0)
      return;
    SetUiHost(&host);
    SetBatchMode(false);
    MMInit(gProject);
    gInteractive = 0;
    SetOutputDefaults(gOutput, true, true);
    for (const auto& [name, sequence] : {std::pair{dir + "in0001.bmp", -1}, std::pair{dir + "tone.wav", 0}}) {
      QlistImportRec rq;
      ListImportRecInit(rq, 0, 0);
      rq.fileName = name;
      rq.asSequence = sequence;
      if (!FileAddExec(rq, true, false)) return;
      ListImportRecFinish(rq);
    }
    gOutput.videoFile = gOutput.audioFile = dir + "ours.avi";
    OutputModeFromNames(gOutput);
    OutputVideoFormatFromName(gOutput);
    CalcOptimalOutput(gOutput);
    FFSaveSetCodec(gOutput.videoSettings, int32_t(MakeFourCC('M', 'J', 'P', 'G')));
    AviCodecSetQuality(gOutput.videoSettings.avi, kQuality);
    AviCodecSetDataRate(gOutput.videoSettings.avi, 0);
    OutputFiles_OnChange(gOutput, false);
    ok = ErrNone() && gOutput.videoFrames == kFrames;
    ErrClear();
  }
  ~Job() {
    MMDone(gProject);
    SetUiHost(nullptr);
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

Job& J() {
  static Job j;
  return j;
}

void BM_Run(benchmark::State& state) {
  Job& j = J();
  if (!j.ok) return state.SkipWithError("the job could not be set up");
  for (auto _ : state) {
    std::error_code ec;
    fs::remove(j.dir + "ours.avi", ec);
    ProcessingStart();
    if (ProcessingLastResult() != 0) return state.SkipWithError("the run failed");
  }
}

// -threads before -i is the decoder's; the encoder needs its own, or it runs
// several frame threads.
void BM_Ffmpeg(benchmark::State& state) {
  Job& j = J();
  if (!j.ok) return state.SkipWithError("the job could not be set up");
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
                          "30",
                          "-start_number",
                          "1",
                          "-i",
                          j.dir + "in%04d.bmp",
                          "-i",
                          j.dir + "tone.wav",
                          "-threads",
                          "1",
                          "-c:v",
                          "mjpeg",
                          "-q:v",
                          kQscale,
                          "-pix_fmt",
                          "yuvj420p",
                          "-c:a",
                          "pcm_s16le",
                          j.dir + "theirs.avi"})
            .status != 0)
      return state.SkipWithError("ffmpeg failed");
}

BENCHMARK(BM_Run)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_Ffmpeg)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ts::bench::Reporter reporter;
  reporter.TimeRatio("run / ffmpeg, 2500 BMP 640x480 + WAV to MJPEG AVI (q 5) with PCM", "BM_Run", "BM_Ffmpeg");
  const int r = ts::bench::RunBenchmarks(argc, argv, reporter);
  std::error_code ec;
  const std::string& d = J().dir;
  const auto ours = fs::file_size(d + "ours.avi", ec), theirs = fs::file_size(d + "theirs.avi", ec);
  if (!ec && theirs > 0) std::printf("size ratio AVI bytes ours / ffmpeg's: %.4f\n", double(ours) / double(theirs));
  return r;
}
