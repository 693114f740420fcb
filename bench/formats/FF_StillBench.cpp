// Loading and saving a 1920 x 1080 PNG, JPEG and LZW TIFF through ImgLoad and
// ImgSave against netpbm's and libjpeg's programs on the same files in the
// same run: pngtopnm, djpeg and tifftopnm decode, pnmtopng, cjpeg and
// pnmtotiff encode, each printing to a pipe. The peers run as programs, so
// their times include starting (BM_PeerStart, a 1 x 1 picture, shows how
// much) and reading or writing the PNM side; ours include the safe save's
// sync. Everything sits in /dev/shm when there is one.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/common/Reporter.h"
#include "core/ErrMon.h"
#include "core/ImgBasic.h"
#include "formats/ConForm.h"
#include "formats/ConFormStill.h"
#include "formats/FF_JPG.h"
#include "formats/FF_PNG.h"
#include "formats/FF_TIF.h"
#include "tests/common/ToolRun.h"

namespace {

using namespace ts;
using Args = std::vector<std::string>;

// Times loading and saving one picture in three formats, each beside a command-line program that
// does the same job. Files makes the picture in every format and also keeps it decoded in img, the
// common source of the save benchmarks. Load, Save and Peer hold the timing loops, and the BM_
// functions only choose a file, an extension or a command for them. When the inputs could not be
// made, ok is false and the helpers report that instead of timing. No destructor clears the
// directory; main does it after the run.
struct Files {
  std::string dir;
  std::string ppm, png, jpg, tif, tiny;
  Qimg img;
  bool ok = false;

  Files() {
    // mkdtemp fills in the X characters in place, so each attempt needs its own writable array.
    // The /tmp one is tried only when the first returns null.
    char tmpl[] = "/dev/shm/tsbench-XXXXXX";
    char tmpl2[] = "/tmp/tsbench-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (!made) made = ::mkdtemp(tmpl2);
    if (!made) return;
    dir = std::string(made) + "/";
    ppm = dir + "p.ppm", png = dir + "p.png", jpg = dir + "p.jpg", tif = dir + "p.tif", tiny = dir + "t.png";
    // The order matters: the first command writes the PPM that the next three read. The fixed seed
    // is there so that plasma gives the same picture from run to run.
    const Args steps[] = {
        {"convert", "-seed", "3", "-size", "1920x1080", "plasma:", "-blur", "0x2", "-depth", "8", ppm},
        {"convert", ppm, png},
        {"cjpeg", "-quality", "85", "-outfile", jpg, ppm},
        {"convert", ppm, "-compress", "LZW", tif},
        {"convert", "-size", "1x1", "xc:red", tiny},
    };
    for (const Args& a : steps)
      if (testing::RunTool(a).status != 0) return;
    ErrClear();
    // The source for saving comes from the module's own PNG loader, so if that fails, every
    // benchmark here is skipped.
    FrameCatch("bench", [&] { ImgLoad(png, img, ffNone); });
    // A PNG can also hold palette or grey pictures, so the depth is checked: the savers are meant
    // to work on full colour.
    ok = ErrNone() && img.bitsPP == 24;
  }
};

Files& F() {
  static Files f;
  return f;
}

// Each pass starts with a new Qimg and frees it inside the loop, so allocation and release are
// part of the time and no pass gains from the buffer of the one before.
void Load(benchmark::State& state, const std::string& file) {
  if (!F().ok) return state.SkipWithError("the pictures could not be made");
  for (auto _ : state) {
    Qimg img;
    ErrClear();
    FrameCatch("bench", [&] { ImgLoad(file, img, ffNone); });
    if (!ErrNone()) return state.SkipWithError("ImgLoad failed");
    ImgFree(img);
  }
}

// ffNone is passed for all three formats, so the extension in the file name is all that tells them
// apart. Each pass writes to the same name again.
void Save(benchmark::State& state, const std::string& ext) {
  if (!F().ok) return state.SkipWithError("the pictures could not be made");
  const std::string out = F().dir + "ours." + ext;
  for (auto _ : state) {
    ErrClear();
    FrameCatch("bench", [&] { ImgSave(out, F().img, ffNone); });
    if (!ErrNone()) return state.SkipWithError("ImgSave failed");
  }
}

// The exit status is checked on every pass, so a program that fails at once is not counted as a
// fast one.
void Peer(benchmark::State& state, const Args& args) {
  if (!F().ok) return state.SkipWithError("the pictures could not be made");
  for (auto _ : state)
    if (testing::RunTool(args).status != 0) return state.SkipWithError("the peer failed");
}

void BM_LoadPng(benchmark::State& s) { Load(s, F().png); }
void BM_LoadJpeg(benchmark::State& s) { Load(s, F().jpg); }
void BM_LoadTiff(benchmark::State& s) { Load(s, F().tif); }
// The command is put together before Peer looks at ok. If the inputs failed, its path may be
// empty, but then it is not run.
void BM_Pngtopnm(benchmark::State& s) { Peer(s, {"pngtopnm", F().png}); }
void BM_Djpeg(benchmark::State& s) { Peer(s, {"djpeg", "-pnm", F().jpg}); }
void BM_Tifftopnm(benchmark::State& s) { Peer(s, {"tifftopnm", "-quiet", F().tif}); }
void BM_SavePng(benchmark::State& s) { Save(s, "png"); }
void BM_SaveJpeg(benchmark::State& s) { Save(s, "jpg"); }
void BM_SaveTiff(benchmark::State& s) { Save(s, "tif"); }
// Save passes no compression level, so the comparison holds only while the module's own default
// matches the 6 given here. The same goes for the quality of 85 given to cjpeg.
void BM_Pnmtopng(benchmark::State& s) { Peer(s, {"pnmtopng", "-compression", "6", F().ppm}); }
void BM_Cjpeg(benchmark::State& s) { Peer(s, {"cjpeg", "-quality", "85", F().ppm}); }
void BM_Pnmtotiff(benchmark::State& s) { Peer(s, {"pnmtotiff", F().ppm}); }
void BM_PeerStart(benchmark::State& s) { Peer(s, {"pngtopnm", F().tiny}); }

// No iteration count is fixed, so the library picks one for each benchmark. Wall time is needed
// because the peers do their work in child processes.
BENCHMARK(BM_LoadPng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadTiff)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pngtopnm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Djpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Tifftopnm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SavePng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveTiff)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pnmtopng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cjpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pnmtotiff)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PeerStart)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  ts::bench::Reporter reporter;
  reporter.TimeRatio("PNG load / pngtopnm", "BM_LoadPng", "BM_Pngtopnm");
  reporter.TimeRatio("JPEG load / djpeg -pnm", "BM_LoadJpeg", "BM_Djpeg");
  reporter.TimeRatio("LZW TIFF load / tifftopnm", "BM_LoadTiff", "BM_Tifftopnm");
  reporter.TimeRatio("PNG save (level 6) / pnmtopng -compression 6", "BM_SavePng", "BM_Pnmtopng");
  reporter.TimeRatio("JPEG save (quality 85) / cjpeg -quality 85", "BM_SaveJpeg", "BM_Cjpeg");
  reporter.TimeRatio("TIFF save (uncompressed) / pnmtotiff", "BM_SaveTiff", "BM_Pnmtotiff");
  // Not a measure of the module: it tells what share of pngtopnm's time is start-up. A value of
  // 0.1 would mean a tenth.
  reporter.TimeRatio("peer start-up (1x1 pngtopnm) / pngtopnm of the picture", "BM_PeerStart", "BM_Pngtopnm");
  const int rc = ts::bench::RunBenchmarks(argc, argv, reporter);
  // Removed only now because the benchmarks read and write there. The name is empty when no
  // directory could be made, and rm is then not run.
  std::string rm = F().dir;
  if (!rm.empty()) testing::RunTool({"rm", "-rf", rm});
  return rc;
}
