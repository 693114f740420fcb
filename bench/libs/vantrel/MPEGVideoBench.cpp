// Single-threaded decode to BGR24 beside FFmpeg's decoder in the same run,
// and the latency of random seeks. Prints frames per second and the ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "vantrel.h"
#include "video/MPEGVideo.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

bool Run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

int DecodeAll(const std::string& file) {
  MPEGVideoHandle h{};
  if (!OpenMPEG(&h, file.c_str(), 0, nullptr, 0)) return 0;
  std::vector<uint8_t> buf(size_t(h.width) * h.height * 3);
  int n = 0;
  while (GetMPEGFrame(&h, buf.data())) ++n;
  benchmark::DoNotOptimize(buf.data());
  CloseMPEG(&h);
  return n;
}

struct Stream {
  const char* name;
  const char* make;
  std::string file;
  int frames = 0;
};

// Best of three wall times.
template <typename F>
double Best(F f) {
  double best = 1e30;
  for (int i = 0; i < 3; ++i) {
    auto a = Clock::now();
    f();
    best = std::min(best, Seconds(a, Clock::now()));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string dir = (std::filesystem::temp_directory_path() / ("vantrel_bench_" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  Stream streams[] = {
      {"MPEG-2 720x576 25 fps, B pictures",
       "-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 250 -c:v mpeg2video -bf 2 -g 12 -b:v 6M", "", 0},
      {"MPEG-1 352x288",
       "-f lavfi -i testsrc2=size=352x288:rate=25 -frames:v 500 -c:v mpeg1video -bf 2 -g 12 -b:v 1.5M", "", 0},
  };
  int k = 0;
  for (Stream& s : streams) {
    s.file = dir + "/s" + std::to_string(k++) + ".m2v";
    if (!Run("ffmpeg -y " + std::string(s.make) + " " + s.file)) {
      std::fprintf(stderr, "ffmpeg could not make the test stream\n");
      return 1;
    }
  }
  std::printf("%-36s %12s %12s %8s\n", "stream", "ours fps", "ffmpeg fps", "ratio");
  for (Stream& s : streams) {
    s.frames = DecodeAll(s.file);  // also fills the index cache
    double ours = Best([&] { DecodeAll(s.file); });
    // the process start and the stream probe are taken off FFmpeg's time:
    // a run that decodes a single picture measures them
    double theirs = Best([&] { Run("ffmpeg -threads 1 -i " + s.file + " -pix_fmt bgr24 -f null -"); });
    double start = Best([&] { Run("ffmpeg -threads 1 -i " + s.file + " -frames:v 1 -pix_fmt bgr24 -f null -"); });
    theirs = std::max(theirs - start, 1e-6) * s.frames / std::max(1, s.frames - 1);
    double fo = s.frames / ours, ft = s.frames / theirs;
    std::printf("%-36s %12.1f %12.1f %8.2f\n", s.name, fo, ft, fo / ft);
    // decoding alone, without the conversion; FFmpeg hands its planes to the
    // null output unconverted
    double oursPlanes = Best([&] {
      MPEGVideoHandle h{};
      if (!OpenMPEG(&h, s.file.c_str(), 0, nullptr, 0)) return;
      auto& st = *static_cast<ts::video::MPEGVideoState*>(h.state);
      st.outputRequest = false;
      while (ts::video::Step(st)) {
      }
      CloseMPEG(&h);
    });
    double theirsPlanes = Best([&] { Run("ffmpeg -threads 1 -i " + s.file + " -f null -"); });
    double startPlanes = Best([&] { Run("ffmpeg -threads 1 -i " + s.file + " -frames:v 1 -f null -"); });
    theirsPlanes = std::max(theirsPlanes - startPlanes, 1e-6) * s.frames / std::max(1, s.frames - 1);
    std::printf("%-36s %12.1f %12.1f %8.2f\n", "  decoding alone (no conversion)", s.frames / oursPlanes,
                s.frames / theirsPlanes, theirsPlanes / oursPlanes);
  }
  // random seeks: SeekMPEG + one GetMPEGFrame
  for (Stream& s : streams) {
    MPEGVideoHandle h{};
    if (!OpenMPEG(&h, s.file.c_str(), 0, nullptr, 0)) continue;
    std::vector<uint8_t> buf(size_t(h.width) * h.height * 3);
    std::mt19937 rng(3);
    const int kSeeks = 40;
    auto a = Clock::now();
    for (int i = 0; i < kSeeks; ++i) {
      SeekMPEG(&h, uint32_t(rng() % uint32_t(s.frames)));
      GetMPEGFrame(&h, buf.data());
    }
    double per = Seconds(a, Clock::now()) / kSeeks;
    std::printf("%-36s random seek + picture: %.2f ms\n", s.name, per * 1000);
    CloseMPEG(&h);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
