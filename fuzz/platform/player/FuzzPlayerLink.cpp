// The player's decoder on any byte stream, fed in pieces whose sizes come
// from the input: every message it yields is within the size limit.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/player/PlayerLink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ts::platform;
  if (size == 0) return 0;
  size_t step = data[0] % 13 + 1;
  QIPCDecoder d;
  for (size_t at = 1; at < size; at += step) d.Feed({data + at, std::min(step, size - at)});
  d.Finish();
  QIPCMessage m;
  while (d.Next(m)) {
    if (m.data.size() > size_t(kIPCMaxSize)) std::abort();
    (void)IPC_DecodeStr(m);
    (void)IPC_DecodeInt(m);
  }
  return 0;
}
