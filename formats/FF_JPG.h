// JPEG (JFIF) pictures through pictoll's whole-file calls.
#pragma once
#include <cstdint>
#include <string>

#include "core/ImgBasic.h"
#include "core/QffInfo.h"

namespace ts {

void JPGLoad(const std::string& fileName, Qimg& img);
void JPGSave(const std::string& fileName, const Qimg& img);
void JPGInfo(const std::string& fileName, QffInfo& info);
// Unless NOT_FOUND, stores the quality clamped to 0..100; returns the current quality.
int32_t JPGQuality(int32_t value);

}  // namespace ts
