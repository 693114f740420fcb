// Stored records decoded from session and parameter blocks: whatever reads
// back is written again to the same bytes count and reads back the same.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "base/ByteIO.h"
#include "core/TextSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ts::ByteReader r(data, size);
  ts::QTextSettings s;
  if (!ts::TextSettingsRead(r, s)) {
    if (size >= ts::kTextSettingsSize) std::abort();
    return 0;
  }
  if (r.Pos() != ts::kTextSettingsSize) std::abort();
  std::vector<uint8_t> out;
  ts::ByteWriter w(out);
  const bool fits = ts::TextSettingsWrite(w, s);
  if (out.size() != ts::kTextSettingsSize) std::abort();
  // Stored bytes that are not UTF-8 are read as Windows-1252 and may grow past the field.
  if (!fits) {
    if (s.fontName.size() <= 128 && s.text.size() <= 255) std::abort();
    return 0;
  }
  ts::ByteReader again(out.data(), out.size());
  ts::QTextSettings t;
  if (!ts::TextSettingsRead(again, t) || !(t == s)) std::abort();
  return 0;
}
