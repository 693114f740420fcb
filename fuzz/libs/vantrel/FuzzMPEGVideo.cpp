// Open, decode, seek and close a video elementary stream or program stream.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "vantrel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // the exports take a file name
  static const std::string name = "/tmp/vantrel_video_fuzz_" + std::to_string(getpid()) + ".mpg";
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  MPEGVideoHandle h{};
  if (OpenMPEG(&h, name.c_str(), 0, nullptr, 0)) {
    const size_t pixels = size_t(h.width) * size_t(h.height);
    std::vector<uint8_t> buf(pixels * 3);
    // a picture budget keeps huge declared sizes from taking seconds per input
    const int budget = pixels > (size_t(1) << 20) ? 0 : int(std::min<size_t>(64, (size_t(4) << 20) / pixels));
    int got = 0;
    while (got < budget && GetMPEGFrame(&h, buf.data())) ++got;
    uint32_t n = static_cast<uint32_t>(got);
    if (pixels <= (size_t(1) << 20)) {
      for (uint32_t k : {n / 2, 0u, n > 0 ? n - 1 : 0u, n + 1})
        if (SeekMPEG(&h, k)) GetMPEGFrame(&h, buf.data());
    }
    CloseMPEG(&h);
  }
  std::remove(name.c_str());
  return 0;
}
