// File information by format (FFInfo), the still-picture dispatch ImgLoad /
// ImgSave, and the table of still formats they all read.
#pragma once
#include <cstdint>
#include <string>

#include "core/ImgBasic.h"
#include "core/QffInfo.h"
#include "formats/ConFormSave.h"
#include "formats/ConFormSeq.h"
#include "vantrel.h"

namespace ts {

// One still format: what FFInfo, ImgLoad, ImgSave, the output settings and the
// kind of a source or output need of it. A format whose module is not built
// yet has a row without routines; it answers "not supported".
struct QStillModule {
  int32_t id = 0;
  int32_t manyFrames = ukSequence;  // kind of a source or output of more than one frame (GIF: a movie)
  void (*info)(const std::string& fileName, QffInfo& info) = nullptr;
  void (*load)(const std::string& fileName, Qimg& img) = nullptr;
  void (*save)(const std::string& fileName, const Qimg& img) = nullptr;  // only formats of the output table
  void (*setOptions)(const QffSaveInfo& settings) = nullptr;             // the current option values
};

// The row of a still format, or null.
const QStillModule* FFStillModule(int32_t formatId);

// Fills info through the format's information routine (ffNone: by extension).
// Unknown id: error (14, 2); a known format whose module is not built: (14, 5).
void FFInfo(const std::string& fileName, int32_t formatId, QffInfo& info, OpenProgressProc progress, int32_t userValue);

// Reads one still picture (ffNone: by extension); other ids: (7, 2).
void ImgLoad(const std::string& fileName, Qimg& img, int32_t formatId);
// Writes one still picture (ffNone: by extension, output side); an empty
// picture gives (7, 9) without touching the file.
void ImgSave(const std::string& fileName, const Qimg& img, int32_t formatId);

}  // namespace ts
