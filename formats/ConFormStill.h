// What a format reports about a file (QffInfo, FFInfo) and the still-picture
// dispatch ImgLoad / ImgSave by format id.
#pragma once
#include <cstdint>
#include <string>

#include "core/ImgBasic.h"
#include "core/SndBasic.h"
#include "vantrel.h"

namespace ts {

// The picture part of QffInfo (copied whole into the universal layer's records).
struct QffPicInfo {
  int32_t width = 0, height = 0;
  int32_t bytesPP = 0;   // (bits + 7) div 8
  int32_t bitsPP = 0;    // 8, 15, 16, 24 or 32 as stored
  int32_t frames = 0;    // 1 for stills
  double duration = 0;   // seconds (universal layer)
  double bytes = 0;      // width * height * bytes per pixel * frames (universal layer)
  double frameRate = 0;  // 0 when not known
  std::string codec;     // compression of the pictures
  bool has = false;      // the file holds pictures
  bool usable = false;   // they can be decoded
};

// The sound part of QffInfo.
struct QffSndInfo {
  WAVEFORMATEX fileFormat{};  // as stored
  WAVEFORMATEX pcmFormat{};   // what the reader delivers
  int32_t frames = 0;         // sample frames
  double duration = 0;        // the rest is filled by the universal layer
  double bytes = 0;
  double sampleRate = 0;
  int32_t channels = 0, bits = 0, blockAlign = 0;
  std::string codec;
  bool has = false;
  bool usable = false;
};

struct QffInfo {
  int32_t formatId = 0;
  double fileSize = 0;
  int32_t dataRate = 0;  // bytes per second where the format knows it
  QffPicInfo pic;
  QffSndInfo snd;
  std::string label;     // the label of the format's input-table row
  bool cancelled = false;  // the user cancelled a long scan
};

void TGAInfo(const std::string& fileName, QffInfo& info);
void PCXInfo(const std::string& fileName, QffInfo& info);
void DIBInfo(const std::string& fileName, QffInfo& info);

// Fills info through the format's information routine (ffNone: by extension).
// Unknown id: error (14, 2); a known format whose module is not built: (14, 5).
void FFInfo(const std::string& fileName, int32_t formatId, QffInfo& info, OpenProgressProc progress,
            int32_t userValue);

// Reads one still picture (ffNone: by extension); other ids: (7, 2).
void ImgLoad(const std::string& fileName, Qimg& img, int32_t formatId);
// Writes one still picture (ffNone: by extension, output side); an empty
// picture gives (7, 9) without touching the file.
void ImgSave(const std::string& fileName, const Qimg& img, int32_t formatId);

}  // namespace ts
