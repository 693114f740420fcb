// What a format reports about one file. Filled by the formats' information
// routines (the HAV movie file among them) and read by the universal layer.
#pragma once
#include <cstdint>
#include <string>

#include "core/SndBasic.h"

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
  std::string label;       // the label of the format's input-table row
  bool cancelled = false;  // the user cancelled a long scan
};

}  // namespace ts
