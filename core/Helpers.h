// String, number, time and path helpers. Numbers are written and read with "." as the decimal
// point whatever the locale; paths use "/" as the folder separator.
#pragma once

#include <cstdint>
#include <string>

namespace ts {

// --- numbers to text ---
// Unsigned decimal; width < 100 pads with spaces, 100..199 inserts "," every 3 digits and pads to
// width-100, 200.. pads with "0" to width-200.
std::string IntToStrEx(uint32_t value, int32_t width);
void IntToStrEx(uint32_t value, int32_t width, std::string& text);
std::string IntToStrSep(int64_t value);  // signed 64-bit decimal with "," every 3 digits
std::string FloatToStrEx(int32_t width, int32_t decimals, double value);  // fixed point, right-aligned in width
void FloatToStrEx(int32_t width, int32_t decimals, std::string& text, double value);
std::string TrimFloatToStr(int32_t width, int32_t decimals,
                           double value);  // FloatToStrEx without trailing zeros and "."
void TrimFloatToStr(int32_t width, int32_t decimals, std::string& text, double value);
std::string CutZeroDecimals(const std::string& text);    // cut trailing spaces, "0"s, then one "." (first char stays)
std::string GetFileSizeStr(double bytes);                // "12.5 MB" style, one decimal
std::string BigNumToStr(bool separators, double value);  // integer text of a large value, optionally with ","
std::string InsertSep(const std::string& text, const std::string& separator, int32_t group);  // groups from the right
double RoundEx(int32_t decimals, double value);             // cut (not round) to 0..10 decimals
double StrToFloatDef(const std::string& text, double def);  // trimmed text with "." decimals, or def
int32_t HexToInt(const std::string& text, int32_t def);     // hexadecimal digits, or def at the first other char
int32_t DigitsToInt(const char* text);                      // leading run of decimal digits, unchecked
std::string PluralStr(int64_t count, const std::string& singular, const std::string& plural);
std::string CutWithElipsis(const std::string& text, int32_t maxLength);  // first max-3 characters + "..."
std::string AppendWithSep(const std::string& text, const std::string& separator, const std::string& addition);
std::string RepChar(char c, int32_t count);
inline const std::string& IfStr(bool flag, const std::string& a, const std::string& b) { return flag ? a : b; }
inline int32_t IfInt(bool flag, int32_t a, int32_t b) { return flag ? a : b; }
inline double IfFloat(bool flag, double a, double b) { return flag ? a : b; }

// --- time texts ---
// Flag bits of SecToStr: always show hours, minutes, seconds, milliseconds; never milliseconds.
constexpr int32_t STS_HOURS = 1, STS_MINUTES = 2, STS_SECONDS = 4, STS_MS = 8, STS_NO_MS = 16;
std::string SecToStr(int32_t flags, double seconds);  // "01:02:05.500" style time text
void SecToStr(int32_t flags, std::string& text, double seconds);
double StrToSec(const std::string& text, double def);  // reads [[h:]m:]s[.fff]; def when not valid
double DateTimeNow();                                  // local date-time as days since 1899-12-30 with fraction
std::string DateToAnsiStr(double date);                // "2002-06-19" (year space-padded to 4); empty when out of range

struct QStopwatch {
  double elapsed = 0;
  uint16_t hours = 0, minutes = 0, seconds = 0, milliseconds = 0;
  double startDate = 0;
  uint32_t startTicks = 0;
};
uint32_t TickCount();                  // milliseconds of a monotonic clock (wraps after 49 days)
void StopwatchStart(QStopwatch& sw);   // note the current date-time and tick count
double StopwatchRead(QStopwatch& sw);  // elapsed seconds since the start (also split into the record)

// --- paths and files ---
std::string AddBS(const std::string& path);     // append "/" unless empty or already there
std::string RemoveBS(const std::string& path);  // drop trailing "/" (a lone "/" stays)
std::string GetAppDir();                        // folder of the running program, with trailing "/"
bool DirExists(const std::string& path);        // path names a folder
std::string ForceFileExt(const std::string& name, const std::string& ext);  // replace/add/remove the extension
void SplitFileName(const std::string& name, std::string& folder, std::string& base, std::string& ext);
std::string GetPathRoot(const std::string& path);  // "/" for absolute paths, "" otherwise
// First folder+base+n+ext (n = 1, 2, ...) that does not exist; the file is created empty (0600,
// exclusively, no links followed) so the name stays ours.
std::string GetUniqueFileName(const std::string& name);
std::string GetTempDir();                          // private per-user temp folder (0700), with trailing "/"
int32_t DeleteFilesLike(const std::string& name);  // DeleteFiles(folder + base + "*" + ext)
// Deletes the regular files (links are neither followed nor deleted) of the pattern's folder whose
// names match its "*"/"?" pattern; a pattern without a literal character deletes nothing.
int32_t DeleteFiles(const std::string& pattern);
bool WildMatch(const std::string& pattern, const std::string& name);  // "*" and "?" matching
void FileToStr(const std::string& name, std::string& text);           // lines joined by CR LF; errors stay in the state
void StrToFile(const std::string& name, const std::string& text, bool append);  // text + CR LF; errors stay

// --- arithmetic ---
int32_t RangeInt(int32_t value, int32_t min, int32_t max);  // clamp, min wins
double RangeFloat(double value, double min, double max);
int32_t WrapAround(int32_t value, int32_t min, int32_t max);  // below min -> max, above max -> min
int32_t DivHigher(int32_t a, int32_t step);                   // a rounded up to a multiple of step
int32_t DivNearest(int32_t a, int32_t step);  // a rounded to the nearest multiple of step, at least step
double DivNearestF(double a, double step);
int32_t BitsToBytes(int32_t bits);
inline int32_t MinInt(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t MaxInt(int32_t a, int32_t b) { return a > b ? a : b; }
inline double MaxFloat(double a, double b) { return a > b ? a : b; }
bool FloatEqual(double a, double b);                         // |a - b| <= 0.0001
int32_t FloatCompare(double a, double b, double tolerance);  // 0 within tolerance, else 1 / -1
inline bool BitTest(int64_t a, int64_t b) { return (a & b) != 0; }
uint16_t SwapWord(uint16_t v);
uint32_t SwapLong(uint32_t v);
inline void SwapWordVar(uint16_t& v) { v = SwapWord(v); }
inline void SwapLongVar(uint32_t& v) { v = SwapLong(v); }

}  // namespace ts
