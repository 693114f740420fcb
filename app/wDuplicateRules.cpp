/*
 * Builds the limit text and reads the typed repeat count.
 */
#include "app/wDuplicateRules.h"

#include <charconv>

#include "core/Helpers.h"

namespace ts {

std::string RepeatMaxText(int32_t maximum) { return "(max. " + std::to_string(maximum) + " times)"; }

int32_t RepeatCountFromText(const std::string& text, int32_t maximum) {
  int32_t count = 1;
  const size_t b = text.find_first_not_of(' '), e = text.find_last_not_of(' ');
  if (b != std::string::npos) {
    const char* p = text.data() + b;
    const char* end = text.data() + e + 1;
    // from_chars accepts no plus sign, so it is skipped here.
    if (*p == '+') ++p;
    int32_t v = 0;
    auto [at, ec] = std::from_chars(p, end, v);
    // The whole text must be used up: "3x" stops early and leaves 1.
    if (ec == std::errc() && at == end) count = v;
  }
  return RangeInt(count, 1, maximum);
}

}  // namespace ts
