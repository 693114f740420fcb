// X PixMap pictures through pictoll's whole-file calls.
#pragma once
#include <string>

#include "core/ImgBasic.h"
#include "core/QffInfo.h"

namespace ts {

void XPMLoad(const std::string& fileName, Qimg& img);
void XPMSave(const std::string& fileName, const Qimg& img);
void XPMInfo(const std::string& fileName, QffInfo& info);

}  // namespace ts
