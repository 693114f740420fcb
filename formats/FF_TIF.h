// TIFF pictures through libtiff (linked through pictoll, whose hooks carry its messages).
#pragma once
#include <cstdint>
#include <string>

#include "core/ImgBasic.h"
#include "core/QffInfo.h"

namespace ts {

void TIFLoad(const std::string& fileName, Qimg& img);
void TIFSave(const std::string& fileName, const Qimg& img);
void TIFInfo(const std::string& fileName, QffInfo& info);
// The compression code TIFSave writes (its low 16 bits). Stores any value;
// codes it does not write give an uncompressed file.
void TIFCompression(int32_t value);

}  // namespace ts
