// Names (switches, settings sections and keys, file names the system knows)
// compare without ASCII case; other bytes, UTF-8 included, compare exactly.
#pragma once

#include <cstddef>
#include <string_view>

namespace ts {

constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

constexpr bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

}  // namespace ts
