// Index scans against reading the file (dd to /dev/null), and audio decoding
// against mpg123 -t, on the same long files in the same run; the summary gives
// the time ratios ours / peer.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "MPEGAudio.h"
#include "ProgramStream.h"
#include "bench/common/Reporter.h"
#include "tests/common/ToolRun.h"

namespace {

using ts::testing::RunTool;

// Times two index scans and the decoding of an MP3, each against an outside program on the same
// file. Files holds a temporary directory and two paths in it, with dir declared first because the
// paths are built from it; Inputs() has ffmpeg fill them on first use. The scans are part of
// opening a file, so their benchmarks just clear the cache, open and close. BM_Decode does not
// clear it, so it may find an index already there.
struct Files {
  ts::testing::TempDir dir;
  std::string program = dir.File("p.mpg"), audio = dir.File("a.mp3");
};

// call_once makes the files a single time, however many benchmarks ask. Failure aborts the
// program, unlike a failing peer, which only marks its own benchmark.
const Files& Inputs() {
  static Files f;
  static std::once_flag once;
  std::call_once(once, [] {
    const std::vector<std::string> q = {"ffmpeg", "-v", "error", "-y"};
    auto with = [&](std::vector<std::string> rest) {
      rest.insert(rest.begin(), q.begin(), q.end());
      return rest;
    };
    // testsrc and sine run without end, so -t 90 bounds the first file; the second gets its 300
    // seconds from d=300 in the source itself. The second command is not tried if the first
    // failed.
    if (RunTool(with({"-f",     "lavfi", "-i",   "testsrc=size=352x288:rate=25",
                      "-f",     "lavfi", "-i",   "sine=sample_rate=44100",
                      "-t",     "90",    "-c:v", "mpeg1video",
                      "-b:v",   "3000k", "-c:a", "mp2",
                      "-b:a",   "224k",  "-f",   "mpeg",
                      f.program}))
                .status != 0 ||
        RunTool(with({"-f", "lavfi", "-i", "aevalsrc=0.3*sin(2*PI*(200+50*t)*t)+0.05*random(0):s=44100:d=300", "-ac",
                      "2", "-c:a", "libmp3lame", "-b:a", "128k", f.audio}))
                .status != 0)
      std::abort();
  });
  return f;
}

// The peer as a program, one run per iteration.
void Peer(benchmark::State& state, const std::vector<std::string>& args) {
  for (auto _ : state)
    if (RunTool(args).status != 0) state.SkipWithError("the peer failed");
}

void BM_PacketScan(benchmark::State& state) {
  const Files& f = Inputs();
  for (auto _ : state) {
    // Without this, every pass after the first could take the index from the cache, and the time
    // would no longer be that of a scan.
    ts::ps_cache_clear();
    ts::ProgramStream* ps = ts::ps_open(f.program.c_str(), nullptr, 0);
    if (!ps) std::abort();
    ts::ps_close(ps);
  }
}

void BM_FrameScan(benchmark::State& state) {
  const Files& f = Inputs();
  for (auto _ : state) {
    // Cleared on each pass for the same reason as in BM_PacketScan.
    ts::audio_cache_clear();
    MPEGAudioHandle* h = mpg_audio_open(f.audio.c_str(), nullptr, 0);
    if (!h) std::abort();
    mpg_audio_close(h);
  }
}

void BM_Decode(benchmark::State& state) {
  const Files& f = Inputs();
  // 4 * 4608 = 18,432 bytes, four for each unit of the count passed to the read, which is the size
  // of one 16-bit stereo sample pair. A result of zero or less ends the loop.
  std::vector<uint8_t> pcm(4 * 4608);
  for (auto _ : state) {
    MPEGAudioHandle* h = mpg_audio_open(f.audio.c_str(), nullptr, 0);
    if (!h) std::abort();
    while (mpg_audio_read(h, pcm.data(), 4608) > 0) {
    }
    mpg_audio_close(h);
  }
}

// Copying to /dev/null in 1 MiB blocks costs little beyond the reading itself, which makes it the
// yardstick for a scan of the same file.
void BM_ReadProgram(benchmark::State& state) {
  Peer(state, {"dd", "if=" + Inputs().program, "of=/dev/null", "bs=1M", "status=none"});
}
void BM_ReadAudio(benchmark::State& state) {
  Peer(state, {"dd", "if=" + Inputs().audio, "of=/dev/null", "bs=1M", "status=none"});
}
// -t decodes without playing anything, and --no-gapless keeps the padding samples that mpg123
// would otherwise cut.
void BM_Mpg123(benchmark::State& state) { Peer(state, {"mpg123", "-q", "-t", "--no-gapless", Inputs().audio}); }

}  // namespace

BENCHMARK(BM_PacketScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadProgram)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadAudio)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mpg123)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  ts::bench::Reporter reporter;
  // A value near 1 means that building the index costs about as much as reading the file once.
  reporter.TimeRatio("packet scan / reading the file", "BM_PacketScan", "BM_ReadProgram");
  reporter.TimeRatio("frame scan / reading the file", "BM_FrameScan", "BM_ReadAudio");
  reporter.TimeRatio("decoding / mpg123 -t", "BM_Decode", "BM_Mpg123");
  return ts::bench::RunBenchmarks(argc, argv, reporter);
}
