// FLIC animations (Autodesk FLI and FLC): reading both, writing FLC. Frames
// are deltas of their predecessors, so the reader decodes onto one picture the
// caller keeps, and the writer codes each frame against the one before it.
#pragma once

#include <cstdint>
#include <string>

#include "core/ImgBasic.h"
#include "core/QffInfo.h"

namespace ts {

constexpr int32_t FLC_HEADER_BYTES = 128;
constexpr int32_t FLI_TYPE = 0xAF11;  // speed in 1/70 s
constexpr int32_t FLC_TYPE = 0xAF12;  // speed in milliseconds
constexpr int32_t FLC_FRAME_CHUNK = 0xF1FA;

// The 128-byte file header, as its fields (stored little-endian, other bytes zero).
struct QFLCHeader {
  int64_t size = 0;  // file size
  int32_t type = 0;
  int32_t frames = 0;  // not counting the ring frame
  int32_t width = 0, height = 0;
  int32_t depth = 0, flags = 0;
  int64_t speed = 0;
  int32_t aspectX = 0, aspectY = 0;
  int64_t offset1 = 0, offset2 = 0;  // frames 1 and 2
};

// One FLIC file being read or written. It owns tracked blocks and a file id:
// keep it where it was declared.
struct QFLCFile {
  QFLCHeader header;
  int32_t bytesPP = 1;
  int32_t bitsPP = 8;
  std::string fileName;  // writer: created at the first frame
  int32_t fileId = 0;
  int32_t current = 0;  // frames decoded since the start or the last rewind; frames written
  int64_t fileSize = 0;
  Qimg firstFrame;             // writer: appended again at close
  uint8_t* previmg = nullptr;  // writer: the previous frame's pixels
  int32_t writing = 0;
  int32_t created = 0;
  double frameRate = 0;
  int64_t pos = 0;            // reader: the next top-level chunk
  uint8_t lastPal[768] = {};  // writer: palette of the last frame written

  QFLCFile() = default;
  QFLCFile(const QFLCFile&) = delete;
  QFLCFile& operator=(const QFLCFile&) = delete;
};

void FLCOpen(QFLCFile& f, const std::string& name);
// frame 1-based, 0 = the next one; flags bit 0: img still shows the frame this
// reader decoded last.
void FLCLoad(QFLCFile& f, Qimg& img, int32_t frame, int32_t flags);
// skipOnly moves past the next frame without decoding it (img untouched).
void FLCLoadNext(QFLCFile& f, Qimg& img, bool skipOnly);
void FLCRewind(QFLCFile& f);
// Deletes an existing file of that name; the new one is created at the first frame.
void FLCCreate(QFLCFile& f, const std::string& name, double frameRate);
void FLCSave(QFLCFile& f, const Qimg& img);
// Writer: appends the ring frame and completes the header. Both: close.
void FLCClose(QFLCFile& f);
void FLCInfo(const std::string& name, QffInfo& info);

}  // namespace ts
