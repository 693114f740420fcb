// MPEG audio access: a frame index built by one scan (cached per file) gives
// sample-exact random access; libmpg123 decodes the frames we feed it.
#pragma once

#include <cstdint>
#include <vector>

#include "BitReader.h"
#include "Progress.h"
#include "vantrel.h"

namespace ts {

// What one 32-bit frame header says.
struct AudioHeader {
  int version = 1;        // 1 MPEG-1, 2 MPEG-2 (low sampling frequencies)
  int layer = 0;          // 1..3
  bool crc = false;       // a 16-bit CRC follows the header
  int bitRate = 0;        // kbit/s
  int rate = 0;           // Hz
  int channels = 0;       // 1 or 2
  int frameBytes = 0;     // whole frame, header included
  int samples = 0;        // sample frames per frame
  int sideInfoBytes = 0;  // layer III side information
};

// False for anything that is no decodable frame header (no sync, reserved
// values, free format).
bool DecodeAudioHeader(uint32_t header, AudioHeader& out);

struct AudioFrame {
  uint64_t offset;         // frame header in the stream
  uint64_t payloadPos;     // payload bytes of all earlier frames
  uint16_t size;           // whole frame
  uint16_t mainDataBegin;  // layer III: how far the frame's data reaches back
};

struct AudioIndex {
  std::vector<AudioFrame> frames;
  MPEGAudioInfo info{};
  int32_t samplesPerFrame = 0;
};

// The frame scan over any byte source of `streamSize` bytes. False when
// cancelled or no frame was found.
bool audio_scan_reader(BitReader* reader, int64_t streamSize, AudioIndex& out, ScanProgress* progress);

// First frame to feed after a reset so that frame `frame` and all after it
// decode exactly as in one continuous pass.
size_t audio_preroll_start(const AudioIndex& index, size_t frame);

// Opens over a reader the caller made (the handle takes it over); no cache
// and no progress. Null when no frame is found.
MPEGAudioHandle* audio_open_reader(BitReader* reader, int64_t streamSize);

// Drops the frame-index cache (tests).
void audio_cache_clear();

}  // namespace ts
