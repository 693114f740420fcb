/*
 * Turns media records into list lines and list lines back into records. Export pulls records from
 * the iterator until it returns false and appends one line for each; import cuts the text into
 * lines, takes the name up to the first '|', looks up each field by its key and pushes a record
 * into the callback. Each direction reuses a single record for its whole run. In points are
 * converted between 0-based and 1-based here, so callers on both sides see 0-based values.
 */
#include "app/VFLFormat.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "base/ByteIO.h"
#include "core/Helpers.h"

namespace ts {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && uint8_t(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && uint8_t(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// First occurrence of the key anywhere in the line, without regard to case.
size_t FindKey(std::string_view line, std::string_view key) {
  if (key.size() > line.size()) return std::string_view::npos;
  for (size_t at = 0; at + key.size() <= line.size(); ++at) {
    size_t i = 0;
    while (i < key.size() && Lower(line[at + i]) == Lower(key[i])) ++i;
    if (i == key.size()) return at;
  }
  return std::string_view::npos;
}

// The value runs from behind the key to the next '|' or the end of the line. A key with nothing
// behind it still returns true with an empty value, which is why the number readers also test for
// empty.
bool VFLGetStr(std::string_view line, std::string_view key, std::string_view& value) {
  const size_t at = FindKey(line, key);
  if (at == std::string_view::npos) return false;
  std::string_view rest = line.substr(at + key.size());
  value = Trim(rest.substr(0, rest.find('|')));
  return true;
}

// The whole value as a 32-bit integer, else def.
int32_t VFLGetInt(std::string_view line, std::string_view key, int32_t def) {
  std::string_view v;
  if (!VFLGetStr(line, key, v) || v.empty()) return def;
  // Read as 64 bits so that a number beyond 32 bits is seen by the range test instead of failing
  // to fit. The pointer test rejects trailing text: "25x" gives def, not 25.
  int64_t n = 0;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
  if (r.ec != std::errc() || r.ptr != v.data() + v.size() || n < INT32_MIN || n > INT32_MAX) return def;
  return int32_t(n);
}

double VFLGetFloat(std::string_view line, std::string_view key, double def) {
  std::string_view v;
  if (!VFLGetStr(line, key, v) || v.empty()) return def;
  double d = 0;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), d);
  if (r.ec != std::errc() || r.ptr != v.data() + v.size() || !std::isfinite(d)) return def;
  return d;
}

// A 1-based in point made 0-based; not given stays so.
int32_t ZeroBased(int32_t v) { return v == NOT_FOUND || v == INT32_MIN ? NOT_FOUND : v - 1; }

// Writes the low 32 bits as unsigned, so -1 becomes 4294967295. On import such a number lies above
// INT32_MAX, and VFLGetInt answers with its default.
std::string Unsigned(int64_t v) { return std::to_string(uint32_t(v)); }

}  // namespace

std::string VFLRateText(double rate) {
  // Large enough for the largest double: 309 digits, the point and 20 decimals, with a sign.
  // to_chars ignores the locale, so the decimal separator is a point everywhere.
  char buf[512];
  const auto r = std::to_chars(buf, buf + sizeof buf, rate, std::chars_format::fixed, 20);
  if (r.ec != std::errc()) return "0";
  return CutZeroDecimals(std::string(buf, r.ptr));
}

void VFLExport(bool withFields, const VFLIterator& iterator, std::string& text) {
  text.clear();
  if (!iterator) return;
  QVFLRec item;
  item.index = 0;
  while (iterator(item)) {
    text += item.name;
    // The in points are widened before 1 is added, so INT32_MAX does not overflow. A record with
    // vIn 0 and vLen 100 starts its fields with "|vIn=1|vLen=100".
    if (withFields)
      text += "|vIn=" + Unsigned(int64_t(item.vIn) + 1) + "|vLen=" + Unsigned(item.vLen) +
              "|vFps=" + VFLRateText(item.vFps) + "|aIn=" + Unsigned(int64_t(item.aIn) + 1) +
              "|aLen=" + Unsigned(item.aLen);
    text += "\r\n";
    ++item.index;
  }
}

void VFLImport(const std::string& text, const std::string& folder, const VFLCallback& callback, void* user) {
  if (text.empty() || !callback) return;
  QVFLRec item;
  item.user = user;
  item.index = 0;
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // The last line may lack its line feed; the rest then becomes empty and ends the loop.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank lines and lines starting with '#' are passed over without counting in index.
    if (line.empty() || line.front() == '#') continue;
    const std::string_view name = Trim(line.substr(0, line.find('|')));
    if (name.empty()) continue;
    item.name = DecodeStoredText(name);
    // The test runs on the decoded name, and one '/' anywhere in it keeps the folder from being
    // added.
    if (item.name.find('/') == std::string::npos) item.name = folder + item.name;
    item.vIn = ZeroBased(VFLGetInt(line, "vIn=", NOT_FOUND));
    item.vLen = VFLGetInt(line, "vLen=", NOT_FOUND);
    item.vFps = VFLGetFloat(line, "vFps=", NOT_GIVEN);
    item.aIn = ZeroBased(VFLGetInt(line, "aIn=", NOT_FOUND));
    item.aLen = VFLGetInt(line, "aLen=", NOT_FOUND);
    // Only a given length above 1 asks for a sequence; vLen=1 or no vLen leaves seq at 0.
    item.seq = item.vLen != NOT_FOUND && item.vLen > 1 ? -1 : 0;
    if (!callback(item)) return;
    ++item.index;
  }
}

}  // namespace ts
