// Error message catalogue: the fixed English text of an error pair.
#pragma once

#include <cstdint>
#include <string>

namespace ts {

// Text of (category, code); categories 1-3 give the current error's stored text.
std::string ErrText(int32_t category, int32_t code);
void ErrText(int32_t category, int32_t code, std::string& text);  // same, into a variable
// Text of (category, code) where categories 1-3 give `stored` (used for warnings).
std::string ErrTextStored(int32_t category, int32_t code, const std::string& stored);

}  // namespace ts
