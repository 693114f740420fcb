// Drives the universal layer with arbitrary file contents: the first byte picks
// the name's extension, the rest is the file. Describes it, opens it, reads a
// few frames and some sound, closes it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/ErrMon.h"
#include "core/Memory.h"
#include "formats/ConFormUni.h"

namespace {

const char* const kExtensions[] = {".hav", ".bmp", ".tga", ".pcx", ".avi", ".abc", ""};

std::string TempName(const char* ext) {
  static const std::string base = "/tmp/ts_unifuzz_" + std::to_string(::getpid()) + "_clip001";
  return base + ext;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const char* ext = kExtensions[data[0] % (sizeof kExtensions / sizeof kExtensions[0])];
  const std::string name = TempName(ext);
  if (FILE* f = std::fopen(name.c_str(), "wb")) {
    if (size > 1) std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
  } else {
    return 0;
  }

  ts::QUniInfo info;
  if (ts::UniInfo(name, info, 2, false, nullptr, 0)) {
    ts::QUniFile file;
    ts::Qimg img;
    ts::Qsnd snd;
    ts::FrameCatch("fuzz", [&] {
      ts::UniOpen(file, info);
      const int32_t frames = info.pic.frames;
      for (int32_t frame : {1, frames, frames / 2 + 1, frames + 1}) {
        ts::ErrClear();
        ts::FrameCatch("fuzz.frame", [&] {
          ts::UniImgSetPos(file, frame);
          ts::UniImgLoad(file, img, frame, 2);
        });
      }
      ts::ErrClear();
      ts::FrameCatch("fuzz.sound", [&] { ts::UniSndLoad(file, snd, 0, 1, 4096); });
    });
    ts::FrameCatch("fuzz.close", [&] { ts::UniClose(&file); });
    if (ts::ImgIsAlloc(img)) ts::ImgFree(img);
    ts::SndFree(snd);
  }
  std::remove(name.c_str());
  // every block the layer and the readers took must be back
  if (ts::MemHandleCount() != 0) __builtin_trap();
  ts::ErrResetAll();
  ts::WarnClear();
  return 0;
}
