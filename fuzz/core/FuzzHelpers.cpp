// Text and number parsers of the helpers, and stored-text decoding, on arbitrary input.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/ByteIO.h"
#include "core/Helpers.h"
#include "core/Preferences.h"
#include "core/VCLUtilsText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  double sec = ts::StrToSec(text, -1);
  if (sec > -1e9 && sec < 1e9) {
    // a time that was read is written back as a time text that reads back the same
    std::string shown = ts::SecToStr(ts::STS_SECONDS | ts::STS_MS, sec);
    double again = ts::StrToSec(shown, -2);
    if (std::fabs(again - sec) > 0.0011) std::abort();
  }
  double f = ts::StrToFloatDef(text, 0.5);
  (void)ts::FloatToStrEx(12, 3, f);
  (void)ts::TrimFloatToStr(0, 10, f);
  (void)ts::RoundEx(static_cast<int32_t>(size % 13), f);
  (void)ts::HexToInt(text, 7);
  (void)ts::DigitsToInt(text.c_str());
  (void)ts::CutWithElipsis(text, static_cast<int32_t>(size % 9));
  std::string decoded = ts::DecodeStoredText(text);
  if (!ts::IsValidUtf8(decoded)) std::abort();
  // settings values: what reads as a number writes back to a text that reads the same
  int32_t i = 0;
  if (ts::PrefsParseInt(text, i)) {
    int32_t again = 0;
    if (!ts::PrefsParseInt(std::to_string(i), again) || again != i) std::abort();
  }
  double v = 0;
  if (ts::PrefsParseFloat(text, v)) {
    double again = 0;
    if (!ts::PrefsParseFloat(ts::PrefsFormatFloat(v), again)) std::abort();
    // ten decimals are stored
    if (std::fabs(again - v) > 0.51e-10 && std::fabs(again - v) > std::fabs(v) * 1e-15) std::abort();
  }
  (void)ts::PrefsParseBool(text);
  const uint32_t colour = ts::Hex6ToColor(text);
  if (colour > 0xFFFFFF || ts::Hex6ToColor(ts::ColorToHex6(colour)) != colour) std::abort();
  ts::ByteReader r(data, size);
  (void)r.ShortString(size % 40);
  return 0;
}
