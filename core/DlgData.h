// The parameter record every generic dialog edits.
#pragma once

#include <cstdint>
#include <string>

#include "core/TextSettings.h"

namespace ts {

struct QDlgData {
  std::string caption;
  std::string label1;  // caption of the first value's group
  std::string label2;  // caption of the second value's group
  double minimum = 0;
  double maximum = 0;
  double smallStep = 0;
  double largeStep = 0;
  int32_t decimals = 0;
  double value[3] = {0, 0, 0};
  QTextSettings textSettings;  // used by the text dialog only
};

}  // namespace ts
