// The stored output settings record: any bytes decode to a record in range
// (or are refused) and what was decoded can be stored again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/CommonProcs.h"
#include "base/ByteIO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ts;
  QoutputData o;
  if (!QoutputDataLoad(std::span<const uint8_t>(data, size), o)) return 0;
  const bool depthOk = o.depth == 8 || o.depth == 15 || o.depth == 16 || o.depth == 24 || o.depth == 32;
  const bool sizesOk =
      o.finalWidth >= 1 && o.finalWidth <= kOutputMaxSize && o.resizedHeight >= 1 && o.resizedHeight <= kOutputMaxSize;
  if (!depthOk || !sizesOk || !std::isfinite(o.frameRate) || o.frameRate <= 0 || o.cropLeft < 0 ||
      o.soundFormat.nSamplesPerSec == 0 || o.videoSettings.avi.state != nullptr)
    std::abort();
  OutputFinalSize(o);
  ByteWriter w;
  QoutputDataStore(w, o);
  if (w.Size() != kOutputDataStoredBytes) std::abort();
  return 0;
}
