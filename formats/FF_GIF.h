// GIF reader (87a and 89a): the first picture for the still dispatch, every
// frame of an animation composed onto one persistent picture for the movie
// layer, and the file description. There is no writer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/ImgBasic.h"
#include "core/QffInfo.h"

namespace ts {

// One open GIF file. It owns a tracked block (prevImg) and a file id: keep it
// where it was declared.
struct QGIFFile {
  int32_t width = 0, height = 0;  // logical screen
  int32_t bytesPP = 1;
  int32_t bitsPP = 8;  // 24 when frames with other colour tables are composed
  int32_t frames = 0;
  // Frames decoded since the last restart: the 1-based frame the picture shows
  // and the 0-based index of the next frame to decode.
  int32_t current = 0;
  double frameRate = 0;
  int64_t fileSize = 0;
  int32_t background = -1;      // background index; -1 without a global table
  int32_t dispRect[4] = {};     // left, top, width, height, clipped to the screen
  uint8_t* prevImg = nullptr;   // pixels under dispRect before that frame (disposal 3)
  int32_t disposal = 0;         // disposal method of the last decoded frame
  int32_t partial = 0;          // -1: some later frame does not cover the screen opaquely
  uint8_t globalPal[768] = {};  // blue, green, red
  int32_t fileId = 0;
  std::shared_ptr<const std::vector<int64_t>> positions;  // file offset of each frame

  QGIFFile() = default;
  QGIFFile(const QGIFFile&) = delete;
  QGIFFile& operator=(const QGIFFile&) = delete;
};

// quick: find only the first frame (frames = 1), no scan and no cache.
void GIFOpen(QGIFFile& f, const std::string& name, bool quick);
// frame 1-based, 0 = the next one. flags bit 0: img still shows the frame this
// reader decoded last.
void GIFLoad(QGIFFile& f, Qimg& img, int32_t frame, int32_t flags);
void GIFLoadNext(QGIFFile& f, Qimg& img);
// The caller's picture shows `frame` (it came from a cache): the next decode
// continues from it, or restarts when the frame's disposal cannot be redone.
void GIFSetPos(QGIFFile& f, int32_t frame);
void GIFClose(QGIFFile& f);
void GIFInfo(const std::string& name, QffInfo& info, bool countFrames);
// The still dispatch: the first frame (quick open, one frame, close).
void GIFLoadFirst(const std::string& name, Qimg& img);

}  // namespace ts
