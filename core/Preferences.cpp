/*
 * Keeps one current INI file and section for the process and reads and writes typed values there
 * as text. The typed calls turn values into strings and back through _PrefsReadStr and
 * _PrefsWriteStr, so a missing or malformed number or flag ends up as the caller's default.
 * PrefsPrepare must select a file and section first; without them raw reads give empty text and
 * writes are refused. While a batch is open, writes only queue up in memory until PrefsBatchEnd
 * stores them.
 */
#include "core/Preferences.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ini/Ini.h"

namespace ts {
namespace {

std::string gFile;
std::string gSection;
// An engaged but empty vector means a batch is open with nothing queued; no value means writes go
// straight to the file.
std::optional<std::vector<std::pair<std::string, std::string>>> gBatch;

bool Selected() { return !gFile.empty() && !gSection.empty(); }

// Cuts to at most n bytes without splitting a UTF-8 sequence.
void CutUtf8(std::string& s, size_t n) {
  if (s.size() <= n) return;
  // s[cut] is the first byte to drop. If a three-byte character starts at 1022 and n is 1023, the
  // cut moves back to 1022 and the whole character goes.
  size_t cut = n;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  s.resize(cut);
}

}  // namespace

void PrefsPrepare(std::string_view fileName, std::string_view section) {
  gFile = fileName;
  gSection = section;
}

const std::string& PrefsFile() { return gFile; }
const std::string& PrefsSection() { return gSection; }

void _PrefsReadStr(std::string_view key, std::string_view def, std::string& value) {
  if (!Selected()) {
    value.clear();
    return;
  }
  value = platform::IniRead(gFile, gSection, key, def);
  CutUtf8(value, kPrefsMaxText);
}

bool _PrefsWriteStr(std::string_view key, std::string_view value) {
  if (!Selected()) return false;
  if (gBatch) {
    gBatch->emplace_back(key, value);
    return true;
  }
  return platform::IniWrite(gFile, gSection, key, value);
}

bool PrefsParseInt(std::string_view text, int32_t& out) {
  if (text.empty()) return false;
  if (text.front() == '+') text.remove_prefix(1);
  int32_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be a number: "12px" fails and leaves out as it was, as does a value
  // outside int32_t.
  if (ec != std::errc() || p != text.data() + text.size()) return false;
  out = v;
  return true;
}

bool PrefsParseFloat(std::string_view text, double& out) {
  if (text.empty()) return false;
  if (text.front() == '+') text.remove_prefix(1);
  double v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  if (ec != std::errc() || p != text.data() + text.size() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

int PrefsParseBool(std::string_view text) {
  if (text.empty()) return -1;
  switch (text.front()) {
    case '1':
    case 'T':
    case 't':
    case 'Y':
    case 'y': return 1;
    case '0':
    case 'F':
    case 'f':
    case 'N':
    case 'n': return 0;
    default: return -1;
  }
}

std::string PrefsFormatFloat(double value) {
  // The largest double takes 309 digits, so with sign, point and ten decimals it needs 321 bytes.
  char buf[400];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 10);
  if (ec != std::errc()) return "0.0000000000";
  return std::string(buf, p);
}

void PrefsReadStr(std::string_view key, std::string& value, std::string_view def) { _PrefsReadStr(key, def, value); }

void PrefsReadInt(std::string_view key, int32_t& value, int32_t def) {
  std::string s;
  _PrefsReadStr(key, "", s);
  if (!PrefsParseInt(s, value)) value = def;
}

void PrefsReadFloat(std::string_view key, double& value, double def) {
  std::string s;
  _PrefsReadStr(key, "", s);
  if (!PrefsParseFloat(s, value)) value = def;
}

void PrefsReadBool(std::string_view key, bool& value, bool def) {
  std::string s;
  _PrefsReadStr(key, "", s);
  int b = PrefsParseBool(s);
  value = b < 0 ? def : b == 1;
}

void PrefsWriteStr(std::string_view key, std::string_view value) { _PrefsWriteStr(key, value); }

void PrefsWriteInt(std::string_view key, int32_t value) {
  char buf[16];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value);
  (void)ec;
  _PrefsWriteStr(key, std::string_view(buf, static_cast<size_t>(p - buf)));
}

void PrefsWriteFloat(std::string_view key, double value) { _PrefsWriteStr(key, PrefsFormatFloat(value)); }

void PrefsWriteBool(std::string_view key, bool value) { _PrefsWriteStr(key, value ? "1" : "0"); }

// Starts afresh: values queued in a batch still open are discarded.
void PrefsBatchBegin() { gBatch.emplace(); }

bool PrefsBatchEnd() {
  if (!gBatch) return true;
  auto values = std::move(*gBatch);
  // The batch is closed before the write, so a failed write does not leave later writes queuing.
  gBatch.reset();
  if (values.empty()) return true;
  return Selected() && platform::IniWriteBatch(gFile, gSection, values);
}

void PrefsFlushCache() {
  if (!gFile.empty()) platform::IniFlush(gFile);
}

}  // namespace ts
