// Index scans against reading the file with cat, and audio decoding against
// mpg123 -t, on the same files in the same run. The ratio counters are what
// matter: ours / theirs (below 1 is faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "MPEGAudio.h"
#include "ProgramStream.h"

namespace {

struct Files {
  std::string dir, program, audio;
};

const Files& Inputs() {
  static Files f;
  static std::once_flag once;
  std::call_once(once, [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vantrel-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    f.dir = tmpl;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(f.dir, ec);
    });
    f.program = f.dir + "/p.mpg";
    f.audio = f.dir + "/a.mp3";
    const std::string q = "ffmpeg -v error -y ";
    if (std::system((q +
                     "-f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=sample_rate=44100 -t 90 "
                     "-c:v mpeg1video -b:v 3000k -c:a mp2 -b:a 224k -f mpeg '" +
                     f.program + "'")
                        .c_str()) ||
        std::system((q +
                     "-f lavfi -i \"aevalsrc=0.3*sin(2*PI*(200+50*t)*t)+0.05*random(0):s=44100:d=300\" "
                     "-ac 2 -c:a libmp3lame -b:a 128k '" +
                     f.audio + "'")
                        .c_str()))
      std::abort();
  });
  return f;
}

double Seconds(const std::string& command) {
  const auto t0 = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) std::abort();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The outside tool's time, best of three.
double ToolSeconds(const std::string& command) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) best = std::min(best, Seconds(command));
  return best;
}

template <typename Body>
void Run(benchmark::State& state, const std::string& file, const std::string& tool, Body body) {
  const double theirs = ToolSeconds(tool);
  double ours = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    body();
    ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  const auto bytes = static_cast<int64_t>(std::filesystem::file_size(file));
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["ratio"] = ours / static_cast<double>(state.iterations()) / theirs;
}

void BM_PacketScanVsCat(benchmark::State& state) {
  const Files& f = Inputs();
  Run(state, f.program, "cat '" + f.program + "' > /dev/null", [&] {
    ts::ps_cache_clear();
    ts::ProgramStream* ps = ts::ps_open(f.program.c_str(), nullptr, 0);
    if (!ps) std::abort();
    ts::ps_close(ps);
  });
}

void BM_FrameScanVsCat(benchmark::State& state) {
  const Files& f = Inputs();
  Run(state, f.audio, "cat '" + f.audio + "' > /dev/null", [&] {
    ts::audio_cache_clear();
    MPEGAudioHandle* h = mpg_audio_open(f.audio.c_str(), nullptr, 0);
    if (!h) std::abort();
    mpg_audio_close(h);
  });
}

void BM_DecodeVsMpg123(benchmark::State& state) {
  const Files& f = Inputs();
  std::vector<uint8_t> pcm(4 * 4608);
  Run(state, f.audio, "mpg123 -q -t --no-gapless '" + f.audio + "'", [&] {
    MPEGAudioHandle* h = mpg_audio_open(f.audio.c_str(), nullptr, 0);
    if (!h) std::abort();
    while (mpg_audio_read(h, pcm.data(), 4608) > 0) {
    }
    mpg_audio_close(h);
  });
}

}  // namespace

BENCHMARK(BM_PacketScanVsCat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameScanVsCat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DecodeVsMpg123)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
