/*
 * Turns the filter strings of file dialogs into extensions and Qt name filters, puts a multiple
 * selection in order and converts custom colours to and from text. The functions keep no state
 * between calls. CompleteName takes its replacement extension from FilterToExt, which walks the
 * bars itself, while FilterToQt cuts the whole string with SplitBar; both count descriptions and
 * patterns in pairs. Case is changed for ASCII letters only, so the bytes of other characters pass
 * through as they are.
 */
#include "core/VCLUtilsText.h"

#include <algorithm>

#include "core/Helpers.h"

namespace ts {
namespace {

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Bytes compare as unsigned, so UTF-8 bytes above 127 sort after ASCII; when one name is the start
// of the other, the shorter comes first.
int CompareNoCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char x = Lower(a[i]), y = Lower(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::vector<std::string_view> SplitBar(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t bar = s.find('|', start);
    parts.push_back(s.substr(start, bar == std::string_view::npos ? s.npos : bar - start));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return parts;
}

}  // namespace

void FilterToExt(std::string_view filter, int32_t index, std::string& ext) {
  ext.clear();
  if (index < 1) return;
  // skip 2 * index - 1 bars
  int64_t skip = 2 * static_cast<int64_t>(index) - 1;
  size_t pos = 0;
  // For "Pictures|*.bmp;*.dib|All|*.*" index 1 skips one bar and ends with ".bmp", cut at the
  // semicolon; index 2 skips three bars, finds ".*" and leaves ext empty.
  for (int64_t i = 0; i < skip; ++i) {
    size_t bar = filter.find('|', pos);
    if (bar == std::string_view::npos) return;
    pos = bar + 1;
  }
  size_t end = filter.find('|', pos);
  std::string_view pattern = TrimSpaces(filter.substr(pos, end == std::string_view::npos ? filter.npos : end - pos));
  size_t dot = pattern.find('.');
  if (dot == std::string_view::npos) return;
  std::string_view e = pattern.substr(dot);
  size_t stop = e.find_first_of(";,");
  if (stop != std::string_view::npos) e = e.substr(0, stop);
  if (e.find('*') != std::string_view::npos) return;
  ext = e;
}

void CompleteName(const std::string& name, std::string_view filter, int32_t index, bool force, std::string& result) {
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  // A dot before the last slash belongs to a folder: "/a.b/c" has no extension.
  bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  std::string ext = hasExt ? name.substr(dot) : std::string();
  if (force || !hasExt || ext.find_first_of("_-") != std::string::npos) {
    std::string fext;
    FilterToExt(filter, index, fext);
    result = ForceFileExt(name, fext);
  } else {
    result = name;
  }
}

void OrderProperly(std::vector<std::string>& n) {
  size_t c = n.size();
  if (c < 2) return;
  auto cmp = [](const std::string& a, const std::string& b) { return CompareNoCase(a, b); };
  if (c <= 3) {
    if (cmp(n.front(), n.back()) > 0) std::swap(n.front(), n.back());
    return;
  }
  bool asc = true, desc = true;
  // Only the inner names are tested here, without the first and the last. For d, b, c, a they
  // rise, a is not above b and c is not above d, so the ends are exchanged and give a, b, c, d;
  // the falling case mirrors this.
  for (size_t i = 1; i + 2 < c; ++i) {
    int r = cmp(n[i], n[i + 1]);
    if (r > 0) asc = false;
    if (r < 0) desc = false;
  }
  if (asc && cmp(n[c - 1], n[1]) <= 0 && cmp(n[c - 2], n[0]) <= 0)
    std::swap(n.front(), n.back());
  else if (desc && cmp(n[c - 1], n[1]) >= 0 && cmp(n[c - 2], n[0]) >= 0)
    std::swap(n.front(), n.back());
}

std::vector<std::string> FilterToQt(std::string_view filter) {
  std::vector<std::string> out;
  auto parts = SplitBar(filter);
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string_view desc = TrimSpaces(parts[i]);
    std::vector<std::string> pats;
    std::string_view list = parts[i + 1];
    size_t start = 0;
    for (;;) {
      size_t semi = list.find_first_of(";,", start);
      std::string p(TrimSpaces(list.substr(start, semi == std::string_view::npos ? list.npos : semi - start)));
      // "(" and ")" would end Qt's pattern list early; spaces separate patterns
      p.erase(std::remove_if(p.begin(), p.end(), [](char ch) { return ch == '(' || ch == ')' || ch == ' '; }), p.end());
      if (p == "*.*") p = "*";
      if (!p.empty()) {
        std::string up = p;
        for (char& ch : up) ch = Upper(ch);
        // Patterns already listed are skipped: "*.bmp" gives "*.bmp" and "*.BMP", but "*" stays
        // single.
        if (std::find(pats.begin(), pats.end(), p) == pats.end()) pats.push_back(p);
        if (std::find(pats.begin(), pats.end(), up) == pats.end()) pats.push_back(up);
      }
      if (semi == std::string_view::npos) break;
      start = semi + 1;
    }
    if (pats.empty()) pats.push_back("*");
    std::string d(desc);
    // Qt takes the patterns from the parentheses, so those in the description become square
    // brackets.
    std::replace(d.begin(), d.end(), '(', '[');
    std::replace(d.begin(), d.end(), ')', ']');
    std::string f = d + " (";
    for (size_t k = 0; k < pats.size(); ++k) f += (k ? " " : "") + pats[k];
    f += ")";
    out.push_back(f);
  }
  return out;
}

std::string CustomColorKey(int index) { return std::string("Color") + char('A' + std::clamp(index, 0, 15)); }

// Fills from the right with the low 24 bits: 0xFF gives "0000FF", and a top byte is dropped.
std::string ColorToHex6(uint32_t colour) {
  static const char* digits = "0123456789ABCDEF";
  std::string s(6, '0');
  for (int i = 5; i >= 0; --i) {
    s[static_cast<size_t>(i)] = digits[colour & 0xF];
    colour >>= 4;
  }
  return s;
}

uint32_t Hex6ToColor(std::string_view text) {
  std::string_view t = TrimSpaces(text);
  // Eight digits are the most that fit 32 bits without losing any; the mask at the end drops the
  // top byte, so "FF123456" gives 0x123456.
  if (t.empty() || t.size() > 8) return 0xFFFFFF;
  uint32_t v = 0;
  for (char c : t) {
    int d = (c >= '0' && c <= '9')   ? c - '0'
            : (c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                     : -1;
    if (d < 0) return 0xFFFFFF;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  return v & 0xFFFFFF;
}

}  // namespace ts
