// File information by format (FFInfo) and the still-picture dispatch
// ImgLoad / ImgSave by format id.
#pragma once
#include <cstdint>
#include <string>

#include "core/ImgBasic.h"
#include "core/QffInfo.h"
#include "vantrel.h"

namespace ts {

// Fills info through the format's information routine (ffNone: by extension).
// Unknown id: error (14, 2); a known format whose module is not built: (14, 5).
void FFInfo(const std::string& fileName, int32_t formatId, QffInfo& info, OpenProgressProc progress, int32_t userValue);

// Reads one still picture (ffNone: by extension); other ids: (7, 2).
void ImgLoad(const std::string& fileName, Qimg& img, int32_t formatId);
// Writes one still picture (ffNone: by extension, output side); an empty
// picture gives (7, 9) without touching the file.
void ImgSave(const std::string& fileName, const Qimg& img, int32_t formatId);

}  // namespace ts
