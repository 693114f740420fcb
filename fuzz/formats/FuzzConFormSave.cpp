// Output settings read from a session file: any bytes load without overrun,
// the loaded record keeps its promises, and storing it again gives a record
// that loads to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/ByteIO.h"
#include "formats/ConFormSave.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ts::ByteReader r(data, size);
  ts::QffSaveInfo si;
  if (!ts::QffSaveInfoLoad(r, si)) return 0;
  if (si.textCount < 0 || si.textCount > ts::kSaveMaxTexts) std::abort();
  if (si.avi.handle != 0 || si.avi.state != nullptr || si.avi.stateSize != 0) std::abort();
  std::string text;
  ts::FFSaveCodecName(si, text);
  ts::FFSaveTextsToBlock(si);
  ts::FFSaveBlockToTexts(si);
  ts::ByteWriter w;
  ts::QffSaveInfoStore(w, si);
  if (w.Size() != size_t(ts::kSaveInfoStoredBytes)) std::abort();
  const std::vector<uint8_t> once = w.Take();
  ts::ByteReader r2(once.data(), once.size());
  ts::QffSaveInfo again;
  if (!ts::QffSaveInfoLoad(r2, again)) std::abort();
  ts::ByteWriter w2;
  ts::QffSaveInfoStore(w2, again);
  if (w2.Data() != once) std::abort();
  return 0;
}
