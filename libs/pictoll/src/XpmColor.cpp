/*
 * A text starting with "#" is parsed as hex digits; any other is matched without regard to ASCII
 * case, first against "none", then by binary search in a constant table. The output is written
 * only on success.
 */
#include "XpmColor.h"

#include <algorithm>
#include <iterator>

namespace ts::pictoll {
namespace {

struct NamedColor {
  std::string_view name;
  uint32_t rgb;
};

// Entries must be lower-case and ascending in CompareLower's byte order, or the binary search can
// miss names that are present.
constexpr NamedColor kNames[] = {
#include "XpmColorNames.inc"
};

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// Case-insensitive order of `a` against the lower-case `b`.
int CompareLower(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char x = Lower(a[i]);
    if (x != b[i]) return uint8_t(x) < uint8_t(b[i]) ? -1 : 1;
  }
  // On a common prefix the shorter text sorts first, so "gray" comes before "gray1".
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "#" with 1 to 4 digits per channel; as with X11, fewer than 16 bits are the
// high bits of the value, so "#f00" is 0xF0 red, not 0xFF.
bool ParseHex(std::string_view digits, uint32_t& rgb) {
  // At most 4 digits per channel keeps the shift below from going negative.
  if (digits.empty() || digits.size() % 3 != 0 || digits.size() > 12) return false;
  const size_t n = digits.size() / 3;
  uint32_t out = 0;
  for (size_t ch = 0; ch < 3; ++ch) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
      const int d = HexDigit(digits[ch * n + i]);
      if (d < 0) return false;
      v = v * 16 + uint32_t(d);
    }
    // Scales to 16 bits, then keeps the top byte: "#123456789abc" gives 0x12569A.
    const uint32_t v16 = v << (4 * (4 - n));
    out = (out << 8) | (v16 >> 8);
  }
  rgb = out;
  return true;
}

}  // namespace

bool ParseXpmColor(std::string_view text, uint32_t& rgb) {
  if (text.empty()) return false;
  if (text[0] == '#') return ParseHex(text.substr(1), rgb);
  if (CompareLower(text, "none") == 0) {
    rgb = 0;
    return true;
  }
  const auto* it =
      std::lower_bound(std::begin(kNames), std::end(kNames), text,
                       [](const NamedColor& e, std::string_view t) { return CompareLower(t, e.name) > 0; });
  // lower_bound yields the first entry not below the text, possibly a different name, so equality
  // is checked.
  if (it == std::end(kNames) || CompareLower(text, it->name) != 0) return false;
  rgb = it->rgb;
  return true;
}

}  // namespace ts::pictoll
