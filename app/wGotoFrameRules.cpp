#include "app/wGotoFrameRules.h"

#include "app/CommonProcs.h"
#include "core/Helpers.h"

namespace ts {
namespace {

std::string Trimmed(const std::string& text) {
  const size_t b = text.find_first_not_of(" \t"), e = text.find_last_not_of(" \t");
  return b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
}

}  // namespace

std::string GotoGroupCaption(int32_t unit) {
  std::string text;
  UnitText(unit, true, text);
  return "Enter new position " + text;
}

std::string GotoMaxLabel(int32_t unit, double maximum) {
  std::string text;
  if (unit == 0)
    text = "last frame is " + FloatToStrEx(0, 0, maximum + 1);
  else if (unit == 1)
    text = "maximum time is " + SecToStr(STS_MINUTES | STS_SECONDS | STS_MS, maximum);
  return "(" + text + ")";
}

double GotoReadPosition(const std::string& text, int32_t unit, double position, int32_t& relative) {
  const std::string t = Trimmed(text);
  relative = !t.empty() && (t[0] == '+' || t[0] == '-') ? -1 : 0;
  if (!relative || (unit != 0 && unit != 1)) return PosFromText(t, unit, !relative, position);
  // The sign is taken off first: it marks the move relative and may be
  // followed by spaces ("+ 3"). An unreadable count moves nowhere.
  const double sign = t[0] == '-' ? -1.0 : 1.0;
  return sign * PosFromText(Trimmed(t.substr(1)), unit, false, 0);
}

}  // namespace ts
