// The benchmarks' input picture: ImageMagick's plasma (a fixed seed) of the
// given size, made once in a temp folder and read into a 24-bit picture. The
// folder also holds out.ppm for the peer's output.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/ImgBasic.h"
#include "tests/common/ToolRun.h"

namespace ts::bench {

struct PlasmaPicture {
  ts::testing::TempDir dir;
  std::string in = dir.File("plasma.ppm"), out = dir.File("out.ppm");
  Qimg img;
  bool ok = false;  // false when convert could not make it

  PlasmaPicture(int width, int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (ts::testing::RunTool({"convert", "-seed", "7", "-size", size, "plasma:", "-depth", "8", "ppm:" + in}).status !=
        0)
      return;
    const std::string s = ts::testing::ReadAll(in);
    int w = 0, h = 0, max = 0, off = 0;
    if (std::sscanf(s.c_str(), "P6 %d %d %d%n", &w, &h, &max, &off) != 3 || max != 255) return;
    ++off;
    if (s.size() < size_t(off) + size_t(w) * h * 3) return;
    _imgalloc_(img, w, h, 24, __LINE__, "Bench.Picture.img");
    for (int64_t i = 0; i < int64_t(w) * h; ++i) {
      img.data[3 * i + 2] = uint8_t(s[size_t(off + 3 * i)]);
      img.data[3 * i + 1] = uint8_t(s[size_t(off + 3 * i + 1)]);
      img.data[3 * i] = uint8_t(s[size_t(off + 3 * i + 2)]);
    }
    ok = true;
  }
};

}  // namespace ts::bench
