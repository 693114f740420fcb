// The rules of the repeat-count dialog (multiple paste), headless.
#pragma once

#include <cstdint>
#include <string>

namespace ts {

// "(max. 50 times)".
std::string RepeatMaxText(int32_t maximum);
// The typed count (1 when it is no number) within 1 .. maximum; 1 wins over
// a maximum below it.
int32_t RepeatCountFromText(const std::string& text, int32_t maximum);

}  // namespace ts
