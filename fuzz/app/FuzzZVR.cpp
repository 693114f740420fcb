// Scripts of the older program: refused, or entries that name catalogue
// positions and carry finite values.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "app/ZVRImport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ts;
  std::vector<QZvrEntry> entries;
  if (!ZVRParse(std::span<const uint8_t>(data, size), entries)) return 0;
  if (size != kZvrScriptSize || entries.size() > size_t(kZvrSlots)) std::abort();
  for (const QZvrEntry& e : entries) {
    if (e.position < 0 || e.position > 30) std::abort();
    for (double v : e.value)
      if (!std::isfinite(v)) std::abort();
  }
  return 0;
}
