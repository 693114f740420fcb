// Readable texts of media file descriptions: a standard form with one
// labelled line per value and a delimited form (one line of 21 fields per
// file) for spreadsheets, over a program-wide list of descriptions.
#pragma once

#include <string>

#include "formats/ConFormUni.h"

namespace ts {

// The texts of one file; the field names are the delimited form's column names.
struct QInfTextRec {
  std::string FileName, FileFormat, FileSize, FileUncompSize, FileComprRatio, FileDataRate, FileEstDataRate;
  std::string VidFormat, VidRes, VidColors, VidRate, VidFrames, VidTime, VidUncmpSize;
  std::string AudFormat, AudRate, AudChannels, AudBits, AudSamples, AudTime, AudUncmpSize;
};

// The information list holds references: the descriptions stay the caller's
// and must outlive the list's use.
void InfoListInit();
void InfoListAdd(const QUniInfo& info);  // a description already listed is not added again
void InfoListDone();
// The text of all listed files; when it would pass 32000 characters, the
// files that fit and a closing line.
void InfoListGetStr(bool delimited, std::string& text);

}  // namespace ts
