/*
 * Turns numbers, times and dates into text and back, takes file paths apart, deletes files by
 * pattern and does small integer and float arithmetic. Decimal output is built from Fixed, PadLeft
 * and InsertSep, while RoundEx and SecToStr share CutSteps, so both treat a value just below a
 * decimal step alike. Dates are day counts from 1899-12-30, which DateTimeNow produces,
 * DateToAnsiStr prints and the stopwatch subtracts. The path helpers rest on NameStart, with "/"
 * as the separator. Nothing is kept here between calls; the stopwatch state lives in the caller's
 * record, which StopwatchStart must fill before StopwatchRead.
 */
#include "core/Helpers.h"

#include "platform/shell/Shell.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "core/Basic.h"
#include "core/ErrMon.h"

namespace ts {
namespace {

// Relative slack for values that are meant to sit exactly on a decimal step (1.001 s, 0.29)
// but land just below it in binary.
constexpr double kStepSlack = 1e-12;

// Cuts control characters as well as spaces. The unsigned casts matter: where char is signed,
// UTF-8 bytes from 0x80 up would compare as negative and be trimmed too.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

std::string PadLeft(std::string s, size_t width, char c) {
  if (s.size() < width) s.insert(0, width - s.size(), c);
  return s;
}

// Fixed-point text with at most 15 significant digits, the rest zeros: a double
// holds no more, and writing out its exact binary expansion would show 29.97 with
// 20 decimals as 29.96999999999999886313 instead of 29.97000000000000000000.
std::string Fixed(double value, int32_t decimals) {
  constexpr int kDigits = 15;
  if (decimals < 0) decimals = 0;
  if (decimals > 30) decimals = 30;
  // The longest output has a sign, 309 digits, a point and 30 decimals, which fits in 400
  // characters.
  char buf[400];
  auto fixed = [&] {
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
  };
  if (value == 0 || !std::isfinite(value)) return fixed();
  // The 15 digits and the decimal exponent of the value, correctly rounded.
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, kDigits - 1);
  if (r.ec != std::errc()) return std::string();
  const std::string sci(buf, r.ptr);
  const size_t e = sci.find('e');
  int exp10 = 0;
  // from_chars takes no leading plus, so "e+05" is read from behind the sign, while "e-05" keeps
  // its minus.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exp10);
  // Few enough digits asked for: the direct conversion rounds once, exactly.
  if (exp10 + 1 + decimals <= kDigits) return fixed();
  std::string digits = sci.substr(0, 1) + sci.substr(2, e - 2);  // kDigits of them
  std::string out = value < 0 ? "-" : "";
  // 29.97 with 20 decimals has the digits 299700000000000 and exponent 1, so "29" goes before the
  // point and the other 13 digits are padded to 20 after it.
  if (exp10 >= 0) {
    const size_t intDigits = size_t(exp10) + 1;
    if (digits.size() < intDigits) digits.append(intDigits - digits.size(), '0');
    out += digits.substr(0, intDigits);
    digits.erase(0, intDigits);
  } else {
    out += '0';
    // An exponent of -2, as in 0.05, puts one zero between the point and the first digit.
    digits.insert(0, size_t(-exp10 - 1), '0');
  }
  if (decimals > 0) {
    // Only padding is left here: the digits after the point never exceed `decimals`.
    digits.resize(size_t(decimals), '0');
    out += '.';
    out += digits;
  }
  return out;
}

// Whole decimal steps of |x| toward zero, nudged up by kStepSlack; nullopt-like -1 when too big.
int64_t CutSteps(double x) {
  double a = std::fabs(x);
  a += a * kStepSlack;
  // Negated so that NaN gives -1 as well. The limit lies just below 2^53, up to which a double
  // holds whole numbers exactly.
  if (!(a < 9.0e15)) return -1;
  return static_cast<int64_t>(a);
}

bool ParseInt64(const std::string& s, int64_t& out) {
  const char* b = s.data();
  const char* e = b + s.size();
  // from_chars accepts a minus but no plus. The plus is skipped by hand, and "+-5" must then be
  // refused here. Overflow and trailing characters fail below.
  if (b != e && *b == '+') {
    ++b;
    if (b != e && *b == '-') return false;
  }
  if (b == e) return false;
  auto r = std::from_chars(b, e, out);
  return r.ec == std::errc() && r.ptr == e;
}

// Days since 1899-12-30 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last and lets one formula give the month
  // starts. For 1970-01-01 the year becomes 1969, era and day of era add up to 719468, and the
  // result is 25569.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468 + 25569;
}

// Inverse of DaysFromCivil, so both must use the same two offsets. Subtracting 146096 from a
// negative count makes the era division round down instead of toward zero.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z -= 25569;
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y += m <= 2;
}

// Name part of a path (after the last "/").
size_t NameStart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

// --- numbers to text ---

std::string IntToStrEx(uint32_t value, int32_t width) {
  // The width also selects the style: below 100 it pads with spaces, from 100 it adds commas as
  // well, from 200 it pads with zeros. 1234 with 108 gives "1,234" behind three spaces; 42 with
  // 205 gives "00042".
  std::string s = std::to_string(value);
  if (width >= 200) return PadLeft(s, static_cast<size_t>(width - 200), '0');
  if (width >= 100) return PadLeft(InsertSep(s, ",", 3), static_cast<size_t>(width - 100), ' ');
  return PadLeft(s, width > 0 ? static_cast<size_t>(width) : 0, ' ');
}
void IntToStrEx(uint32_t value, int32_t width, std::string& text) { text = IntToStrEx(value, width); }

std::string IntToStrSep(int64_t value) {
  // Negating as unsigned also works for the smallest int64_t, whose positive value has no signed
  // form. The sign stays outside InsertSep, which would count it as a digit.
  if (value < 0) return "-" + InsertSep(std::to_string(-static_cast<uint64_t>(value)), ",", 3);
  return InsertSep(std::to_string(value), ",", 3);
}

std::string FloatToStrEx(int32_t width, int32_t decimals, double value) {
  return PadLeft(Fixed(value, decimals), width > 0 ? static_cast<size_t>(width) : 0, ' ');
}
void FloatToStrEx(int32_t width, int32_t decimals, std::string& text, double value) {
  text = FloatToStrEx(width, decimals, value);
}

// The zeros go after the padding, so the result can be shorter than the width: 1.5 with width 6
// and 2 decimals ends up five characters long.
std::string TrimFloatToStr(int32_t width, int32_t decimals, double value) {
  std::string s = FloatToStrEx(width, decimals, value);
  if (s.find('.') == std::string::npos) return s;  // no decimals: the zeros are the integer's
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}
void TrimFloatToStr(int32_t width, int32_t decimals, std::string& text, double value) {
  text = TrimFloatToStr(width, decimals, value);
}

std::string CutZeroDecimals(const std::string& text) {
  if (text.size() <= 1) return text;
  std::string s = text;
  while (s.size() > 1 && s.back() == ' ') s.pop_back();
  while (s.size() > 1 && s.back() == '0') s.pop_back();
  if (s.size() > 1 && s.back() == '.') s.pop_back();
  return s;
}

std::string GetFileSizeStr(double bytes) {
  const double kB = 1024.0, MB = kB * 1024, GB = MB * 1024, TB = GB * 1024;
  if (bytes > TB) return Fixed(bytes / TB, 1) + " TB";
  if (bytes > GB) return Fixed(bytes / GB, 1) + " GB";
  if (bytes > MB) return Fixed(bytes / MB, 1) + " MB";
  return Fixed(bytes / kB, 1) + " kB";
}

std::string BigNumToStr(bool separators, double value) {
  std::string s;
  if (!std::isfinite(value)) return std::string();
  // The cast cuts the fraction, while Fixed rounds it: 1234.9 gives 1234, but 3000000000.7 gives
  // 3000000001.
  if (value <= 2147483647.0 && value > -9.0e15)
    s = std::to_string(static_cast<int64_t>(value));
  else
    s = Fixed(value, 0);
  if (separators) {
    if (!s.empty() && s[0] == '-') return "-" + InsertSep(s.substr(1), ",", 3);
    s = InsertSep(s, ",", 3);
  }
  return s;
}

std::string InsertSep(const std::string& text, const std::string& separator, int32_t group) {
  if (group <= 0 || text.size() <= static_cast<size_t>(group)) return text;
  std::string out;
  size_t g = static_cast<size_t>(group);
  // The first group takes the remainder: "1234567" has 7 % 3 = 1 and becomes "1,234,567". A
  // remainder of 0 means a full first group, or the text would start with a separator.
  size_t first = text.size() % g;
  if (first == 0) first = g;
  out.append(text, 0, first);
  for (size_t i = first; i < text.size(); i += g) {
    out += separator;
    out.append(text, i, g);
  }
  return out;
}

// Cuts toward zero instead of rounding to nearest: 1.239 with 2 decimals gives 1.23. In binary
// 0.29 * 100 lands just below 29, and the slack in CutSteps keeps it at 0.29.
double RoundEx(int32_t decimals, double value) {
  if (decimals < 0) decimals = 0;
  if (decimals > 10) decimals = 10;
  if (!std::isfinite(value)) return value;
  const double scale = std::pow(10.0, decimals);
  int64_t steps = CutSteps(value * scale);
  if (steps < 0) return value;  // no digits left to cut at that size
  double r = static_cast<double>(steps) / scale;
  return value < 0 ? -r : r;
}

double StrToFloatDef(const std::string& text, double def) {
  std::string s = Trim(text);
  const char* b = s.data();
  const char* e = b + s.size();
  bool neg = false;
  if (b != e && (*b == '+' || *b == '-')) {
    neg = *b == '-';
    ++b;
  }
  // One sign has been consumed above. Without this test from_chars would still take a second minus
  // and read "--5" as 5.
  if (b == e || *b == '+' || *b == '-') return def;
  double v = 0;
  auto r = std::from_chars(b, e, v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v)) return def;
  return neg ? -v : v;
}

int32_t HexToInt(const std::string& text, int32_t def) {
  if (text.empty()) return def;
  uint32_t v = 0;
  for (char c : text) {
    uint32_t d;
    if (c >= '0' && c <= '9')
      d = static_cast<uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F')
      d = static_cast<uint32_t>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      d = static_cast<uint32_t>(c - 'a' + 10);
    else
      return def;
    // With more than eight digits the first ones are shifted out. "FFFFFFFF" fills all 32 bits and
    // returns as -1.
    v = (v << 4) | d;
  }
  return static_cast<int32_t>(v);
}

int32_t DigitsToInt(const char* text) {
  uint32_t v = 0;
  if (!text) return 0;
  // Stops at the first other character, so "12ab" gives 12 and "ab" gives 0. Unsigned arithmetic
  // lets a long number wrap without undefined overflow.
  for (; *text >= '0' && *text <= '9'; ++text) v = v * 10u + static_cast<uint32_t>(*text - '0');
  return static_cast<int32_t>(v);
}

std::string PluralStr(int64_t count, const std::string& singular, const std::string& plural) {
  return count == 1 ? singular : plural;
}

std::string CutWithElipsis(const std::string& text, int32_t maxLength) {
  // counted in characters, so a cut never splits a UTF-8 sequence
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  if (maxLength < 0) maxLength = 0;
  if (starts.size() <= static_cast<size_t>(maxLength)) return text;
  // Three characters are set aside for the dots: a text of 10 cut to 8 keeps 5. A limit of 3 or
  // less leaves only the dots.
  size_t keep = maxLength > 3 ? static_cast<size_t>(maxLength - 3) : 0;
  return text.substr(0, keep < starts.size() ? starts[keep] : text.size()) + "...";
}

std::string AppendWithSep(const std::string& text, const std::string& separator, const std::string& addition) {
  if (addition.empty()) return text;
  return text.empty() ? addition : text + separator + addition;
}

std::string RepChar(char c, int32_t count) { return std::string(count > 0 ? static_cast<size_t>(count) : 0, c); }

// --- time texts ---

std::string SecToStr(int32_t flags, double seconds) {
  if (!std::isfinite(seconds)) return std::string();
  int64_t total = CutSteps(seconds * 1000.0);  // whole milliseconds
  if (total < 0) return std::string();
  // Tested on the cut total, so -0.0004 s, which has no whole millisecond, gets no minus.
  const bool neg = seconds < 0 && total > 0;
  int64_t h = total / 3600000;
  int64_t m = total / 60000 % 60;
  int64_t s = total / 1000 % 60;
  int64_t ms = total % 1000;
  bool showM = (flags & STS_MINUTES) != 0;
  bool showS = (flags & STS_SECONDS) != 0;
  std::string t;
  // A larger unit forces the smaller ones to appear: 3600 s gives "01:00:00", while 65.5 s without
  // flags gives "01:05.500".
  if (h > 0 || (flags & STS_HOURS)) {
    showM = showS = true;
    t = PadLeft(std::to_string(h), 2, '0');
  }
  if (m > 0 || showM) {
    showS = true;
    if (!t.empty()) t += ':';
    t += PadLeft(std::to_string(m), 2, '0');
  }
  if (s > 0 || showS) {
    if (!t.empty()) t += ':';
    t += PadLeft(std::to_string(s), 2, '0');
  }
  if ((ms > 0 || (flags & STS_MS)) && !(flags & STS_NO_MS)) {
    if (t.empty()) t = "0";
    t += '.';
    t += PadLeft(std::to_string(ms), 3, '0');
  }
  return neg && !t.empty() ? "-" + t : t;
}
void SecToStr(int32_t flags, std::string& text, double seconds) { text = SecToStr(flags, seconds); }

double StrToSec(const std::string& text, double def) {
  std::string t = Trim(text);
  if (t.empty()) return def;
  // A leading minus negates the whole time, as the time writer puts it ("-01:05" is -65 s).
  const bool neg = t[0] == '-';
  if (neg) {
    t.erase(0, 1);
    if (t.empty() || t[0] == '-' || t[0] == '+') return def;
  }
  double msec = 0;
  // "1:02:03.25" is split at the point into 250 ms and then from the right at the colons into 3 s,
  // 2 min and 1 h, giving 3723.25.
  size_t p = t.find('.');
  if (p != std::string::npos) {
    // NOT_GIVEN serves as a marker here: getting it back means the fraction did not parse.
    double frac = StrToFloatDef(t.substr(p), NOT_GIVEN);
    if (frac == NOT_GIVEN) return def;
    msec = std::nearbyint(frac * 1000.0);
  } else {
    p = t.size();
  }
  const std::string head = t.substr(0, p);
  size_t c1 = head.rfind(':');
  int64_t h = 0, m = 0, s = 0;
  if (c1 == std::string::npos) {
    if (!ParseInt64(head, s)) return def;
  } else {
    if (!ParseInt64(head.substr(c1 + 1), s)) return def;
    size_t c2 = c1 > 0 ? head.rfind(':', c1 - 1) : std::string::npos;
    if (c2 == std::string::npos) {
      if (!ParseInt64(head.substr(0, c1), m)) return def;
    } else {
      if (!ParseInt64(head.substr(c2 + 1, c1 - c2 - 1), m)) return def;
      // A leading colon, as in ":05:10", leaves the hours at 0. With a fourth part the hours text
      // still contains a colon and fails to parse.
      if (c2 > 0 && !ParseInt64(head.substr(0, c2), h)) return def;
    }
  }
  const double sec =
      static_cast<double>(h) * 3600.0 + static_cast<double>(m) * 60.0 + static_cast<double>(s) + msec * 0.001;
  return neg && sec != 0 ? -sec : sec;
}

double DateTimeNow() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t tt = system_clock::to_time_t(now);
  std::tm lt{};
  ::localtime_r(&tt, &lt);
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  if (ms < 0) ms += 1000;
  double day = static_cast<double>(
      DaysFromCivil(lt.tm_year + 1900, static_cast<unsigned>(lt.tm_mon + 1), static_cast<unsigned>(lt.tm_mday)));
  double secs = lt.tm_hour * 3600.0 + lt.tm_min * 60.0 + lt.tm_sec + static_cast<double>(ms) / 1000.0;
  // The whole part is the local calendar day and the fraction the time of day, so noon ends in .5.
  return day + secs / 86400.0;
}

std::string DateToAnsiStr(double date) {
  if (!std::isfinite(date) || std::fabs(date) > 2.9e6) return std::string();
  int64_t y;
  unsigned m, d;
  // Rounding down puts a negative date with a fraction on the earlier day: -0.25 falls on
  // 1899-12-29.
  CivilFromDays(static_cast<int64_t>(std::floor(date)), y, m, d);
  if (y < 1 || y > 9999) return std::string();
  return PadLeft(std::to_string(y), 4, ' ') + "-" + PadLeft(std::to_string(m), 2, '0') + "-" +
         PadLeft(std::to_string(d), 2, '0');
}

// Wraps after 2^32 ms, about 49.7 days, so only differences taken in uint32_t are meaningful.
uint32_t TickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void StopwatchStart(QStopwatch& sw) {
  sw.startDate = DateTimeNow();
  sw.startTicks = TickCount();
}

double StopwatchRead(QStopwatch& sw) {
  // Unsigned subtraction stays right across one wrap: a start of 4294967290 and a reading of 4
  // give 10 ms.
  const uint32_t ticks = TickCount() - sw.startTicks;
  double diff = (DateTimeNow() - sw.startDate) * 86400.0;
  // The wall clock can be set back between the two calls, which would make the difference
  // negative.
  if (diff < 0) diff = 0;
  int64_t total = static_cast<int64_t>(std::llround(diff * 1000.0));
  sw.hours = static_cast<uint16_t>(std::min<int64_t>(total / 3600000, 65535));
  sw.minutes = static_cast<uint16_t>(total / 60000 % 60);
  sw.seconds = static_cast<uint16_t>(total / 1000 % 60);
  sw.milliseconds = static_cast<uint16_t>(total % 1000);
  sw.elapsed = sw.hours * 3600.0 + sw.minutes * 60.0 + sw.seconds + sw.milliseconds * 0.001;
  // The tick count is finer than the wall clock; it wins unless it wrapped or ran far behind.
  if (static_cast<double>(ticks) - sw.elapsed * 1000.0 < 1000.0) {
    sw.elapsed = ticks * 0.001;
    sw.milliseconds = static_cast<uint16_t>(ticks % 1000);
    sw.seconds = static_cast<uint16_t>(ticks / 1000 % 60);
    sw.minutes = static_cast<uint16_t>(ticks / 60000 % 60);
    sw.hours = static_cast<uint16_t>(ticks / 3600000);
  }
  return sw.elapsed;
}

// --- paths and files ---

std::string AddBS(const std::string& path) {
  // An empty path stays empty, since a slash would turn the current folder into the root.
  if (path.empty() || path.back() == '/') return path;
  return path + "/";
}

std::string RemoveBS(const std::string& path) {
  std::string s = path;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string GetAppDir() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  // readlink writes no terminating zero, so the length has to come from its return value.
  std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, NameStart(path));
}

bool DirExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ForceFileExt(const std::string& name, const std::string& ext) {
  std::string e = ext;
  if (!e.empty() && e[0] != '.') e.insert(0, 1, '.');
  size_t dot = name.rfind('.');
  // A dot before the name belongs to a folder: "/a.b/clip" with "srt" becomes "/a.b/clip.srt" and
  // keeps its folder.
  if (dot == std::string::npos || dot < NameStart(name)) return name + e;
  return name.substr(0, dot) + e;
}

// The folder keeps its slash and the extension its dot, so joining the three parts gives the name
// back. GetUniqueFileName and DeleteFilesLike depend on that.
void SplitFileName(const std::string& name, std::string& folder, std::string& base, std::string& ext) {
  size_t start = NameStart(name);
  folder = name.substr(0, start);
  std::string file = name.substr(start);
  size_t dot = file.rfind('.');
  if (dot == std::string::npos) {
    base = file;
    ext.clear();
  } else {
    base = file.substr(0, dot);
    ext = file.substr(dot);
  }
}

std::string GetPathRoot(const std::string& path) {
  std::string t = Trim(path);
  return !t.empty() && t[0] == '/' ? "/" : std::string();
}

std::string GetUniqueFileName(const std::string& name) {
  std::string folder, base, ext;
  SplitFileName(name, folder, base, ext);
  for (int64_t n = 1; n <= 1000000; ++n) {
    std::string candidate = folder + base + std::to_string(n) + ext;
    // O_EXCL makes the test and the creation one step, so two callers cannot both be given the
    // same new file. The empty file stays behind as the reservation: "clip.avi" yields "clip1.avi"
    // if that is free.
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno == EEXIST) continue;
    // Cannot create here (missing or read-only folder): the caller's own create reports it.
    struct stat st {};
    if (::lstat(candidate.c_str(), &st) != 0) return candidate;
  }
  return std::string();
}

std::string GetTempDir() {
  // somebody else's folder or a planted link is refused there
  std::string dir = platform::PrivateTempFolder();
  // A failure is passed on as an empty text; adding the slash regardless would name the root
  // folder.
  return dir.empty() ? dir : dir + "/";
}

int32_t DeleteFilesLike(const std::string& name) {
  std::string folder, base, ext;
  SplitFileName(name, folder, base, ext);
  // "clip.avi" becomes "clip*.avi", which covers the file itself, the numbered names from
  // GetUniqueFileName and also "clipper.avi".
  return DeleteFiles(folder + base + "*" + ext);
}

bool WildMatch(const std::string& pattern, const std::string& name) {
  // On a mismatch the last star takes in one more character and matching resumes behind it. For
  // "a*c" and "abcc" the star first covers "b", then "bc", and the final "c" fits. Going back to
  // the last star is enough, so no recursion is needed.
  size_t p = 0, n = 0, star = std::string::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

int32_t DeleteFiles(const std::string& pattern) {
  if (pattern.size() < 4) return 0;
  const size_t start = NameStart(pattern);
  const std::string folder = pattern.substr(0, start);
  const std::string mask = pattern.substr(start);
  // Only the name part is matched against the folder's entries, so wildcards in the folder part
  // are refused.
  if (folder.find_first_of("*?") != std::string::npos) return 0;
  if (mask.find_first_not_of("*?.") == std::string::npos) return 0;  // would empty the folder
  int32_t deleted = 0;
  try {
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return 0;
    // The names are gathered first, so the folder does not change while readdir is still walking
    // it.
    std::vector<std::string> victims;
    while (struct dirent* de = ::readdir(d)) {
      std::string fn = de->d_name;
      if (fn == "." || fn == ".." || !WildMatch(mask, fn)) continue;
      struct stat st {};
      // lstat does not follow links, so links are left alone just like folders.
      if (::lstat((folder + fn).c_str(), &st) == 0 && S_ISREG(st.st_mode)) victims.push_back(folder + fn);
    }
    ::closedir(d);
    ErrLockGuard quiet;  // a failed delete is counted, not raised
    for (const std::string& v : victims)
      if (FDelete(v) == 0) ++deleted;
  } catch (...) {
  }
  return deleted;
}

void FileToStr(const std::string& name, std::string& text) {
  text.clear();
  FrameCatch("Helpers.FileToStr", [&] {
    int32_t id = 0;
    TXTOpen(id, name, 0);
    std::string line;
    bool first = true;
    while (TXTReadLn(id, line)) {
      // A flag instead of a test for empty text, so that an empty first line still gets its line
      // break.
      if (!first) text += "\r\n";
      text += line;
      first = false;
    }
    TXTClose(id);
  });
}

void StrToFile(const std::string& name, const std::string& text, bool append) {
  FrameCatch("Helpers.StrToFile", [&] {
    int32_t id = 0;
    TXTOpen(id, name, append ? F_APPEND : F_CREATE);
    TXTWrite(id, text);
    TXTClose(id);
  });
}

// --- arithmetic ---

int32_t RangeInt(int32_t value, int32_t min, int32_t max) {
  // The lower bound is applied last and wins if the bounds are crossed.
  if (value > max) value = max;
  if (value < min) value = min;
  return value;
}

double RangeFloat(double value, double min, double max) {
  if (value > max) value = max;
  if (value < min) value = min;
  return value;
}

int32_t WrapAround(int32_t value, int32_t min, int32_t max) {
  // Jumps to the opposite end without carrying the excess over: 12 in the range 0 to 9 gives 0,
  // not 2.
  if (value < min) return max;
  if (value > max) return min;
  return value;
}

static int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

int32_t DivHigher(int32_t a, int32_t step) {
  if (step == 0) return a;
  // For 13 and step 8 this is 20 / 8 = 2, times 8 = 16; 16 itself stays 16.
  return Clamp32((static_cast<int64_t>(a) + step - 1) / step * step);
}

int32_t DivNearest(int32_t a, int32_t step) {
  if (step == 0) return a;
  int64_t r = (static_cast<int64_t>(a) + step / 2) / step * step;
  // The result is at least one step: 3 with step 8 rounds to 0 and is raised to 8. From halfway on
  // it goes up, so 12 gives 16.
  return Clamp32(r < step ? step : r);
}

double DivNearestF(double a, double step) {
  if (step == 0) return a;
  double r = std::trunc((a + step * 0.5) / step) * step;
  return r < step ? step : r;
}

int32_t BitsToBytes(int32_t bits) { return Clamp32((static_cast<int64_t>(bits) + 7) / 8); }

bool FloatEqual(double a, double b) { return std::fabs(a - b) <= 0.0001; }

int32_t FloatCompare(double a, double b, double tolerance) {
  // The bound itself still counts as equal: 1.0 and 1.5 with a tolerance of 0.5 give 0.
  if (std::fabs(a - b) <= tolerance) return 0;
  return a > b ? 1 : -1;
}

uint16_t SwapWord(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
// Reverses the four bytes: 0x11223344 becomes 0x44332211.
uint32_t SwapLong(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }

}  // namespace ts
