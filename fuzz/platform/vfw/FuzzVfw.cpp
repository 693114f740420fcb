// The RIFF AVI reader on any bytes: open, every frame, every sound sample.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/vfw/Vfw.h"

using namespace ts::platform;

// Opens the input as an AVI file in memory, then exercises its video and sound streams
// independently, so a file lacking one still has the other read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PAVIFILE f = nullptr;
  if (AVIFileOpenMemory(&f, data, size) != AVIERR_OK) return 0;
  PAVISTREAM v = nullptr, a = nullptr;
  if (AVIFileGetStream(f, &v, streamtypeVIDEO, 0) == AVIERR_OK) {
    if (PGETFRAME gf = AVIStreamGetFrameOpen(v, nullptr)) {
      const int64_t n = AVIStreamLength(v);
      // Steps of seven make the requests jump about: n = 10 gives 0, 7, 4, 1, 8.
      for (int64_t i = 0; i < n && i < 64; ++i) AVIStreamGetFrame(gf, (i * 7) % n, nullptr);
      AVIStreamGetFrameClose(gf);
    }
  }
  if (AVIFileGetStream(f, &a, streamtypeAUDIO, 0) == AVIERR_OK) {
    std::vector<uint8_t> buf(1 << 16);
    int64_t got = 0, samples = 0;
    // Advances by the samples delivered; stopping at zero prevents an endless loop.
    for (int64_t pos = 0; pos < AVIStreamLength(a) && pos < (1 << 20); pos += samples) {
      if (AVIStreamRead(a, pos, AVISTREAMREAD_CONVENIENT, buf.data(), int64_t(buf.size()), &got, &samples) !=
              AVIERR_OK ||
          samples <= 0)
        break;
    }
  }
  AVIFileRelease(f);
  return 0;
}
