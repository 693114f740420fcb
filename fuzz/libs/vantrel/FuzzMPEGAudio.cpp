// The audio frame index, decoding and seeking over hostile frames.
#include <cstring>
#include <vector>

#include "MPEGAudio.h"

namespace {

// Serves the fuzz input to the bit reader as an in-memory stream through the two callbacks, then
// decodes it in steps of 1000 until a read yields nothing, and seeks to positions taken from the
// counted total.
struct Mem {
  const uint8_t* data;
  size_t size;
  int64_t pos = 0;
  static size_t Read(void* s, void* dst, size_t n) {
    auto* m = static_cast<Mem*>(s);
    if (m->pos < 0 || m->pos >= static_cast<int64_t>(m->size)) return 0;
    n = std::min(n, m->size - static_cast<size_t>(m->pos));
    std::memcpy(dst, m->data + m->pos, n);
    m->pos += static_cast<int64_t>(n);
    return n;
  }
  static int Seek(void* s, int64_t off, int whence) {
    auto* m = static_cast<Mem*>(s);
    // Whence 1 moves relative to the current position; other values count from the start. A target
    // past the end is accepted, and Read then returns 0.
    const int64_t t = whence == 1 ? m->pos + off : off;
    if (t < 0) return 0;
    m->pos = t;
    return 1;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200000) return 0;
  Mem mem{data, size};
  ts::BitReader* r = ts::bits_open(&mem, Mem::Read, Mem::Seek, 0);
  MPEGAudioHandle* h = ts::audio_open_reader(r, static_cast<int64_t>(size));
  if (!h) return 0;
  std::vector<uint8_t> pcm(4 * 1000);
  int64_t total = 0;
  int32_t n;
  while ((n = mpg_audio_read(h, pcm.data(), 1000)) > 0) total += n;
  // seeks near the start, the middle and the end
  for (uint32_t s : {0u, 1u, static_cast<uint32_t>(total / 2), static_cast<uint32_t>(total ? total - 1 : 0)}) {
    // A total of 9 gives seeks to 0, 1, 4 and 8; a refused seek skips its read.
    if (mpg_audio_seek(h, s)) mpg_audio_read(h, pcm.data(), 1000);
  }
  mpg_audio_close(h);
  return 0;
}
