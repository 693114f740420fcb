// HAV, the program's own movie format, and its two lossless picture codecs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ImgBasic.h"
#include "core/QffInfo.h"
#include "core/SndBasic.h"

namespace ts {

// ---- picture codecs -------------------------------------------------------
//
// A stripe is `rows` rows of width x bpp bytes (bpp 1..3), N bytes in all.
// Both codecs share one MSB-first bit stream; FAST is a greedy coder, BEST
// weighs every token by the bits it saves and adds a two-dimensional
// dictionary and a history of repeated phrases.

// Header codec values.
constexpr int HAV_CODEC_BEST = 0;
constexpr int HAV_CODEC_FAST = 1;
constexpr int HAV_CODEC_BESTP = 2;

// Bytes a coder's output buffer must hold for a stripe of n bytes: tiny
// stripes can code larger than raw.
constexpr size_t HVCodedBound(size_t n) { return n + 16; }

// The coders return the compressed byte count, or 0 when the stripe does not
// code below 95 % of its size and should be stored raw. `prev` (the pixels
// given for the previous frame, or null) is used only with `delta` set.
// `outSize` must be at least HVCodedBound(N); the BEST coder raises
// std::bad_alloc when its tables cannot be allocated.
size_t HVDCFast(const uint8_t* src, uint8_t* out, size_t outSize, const uint8_t* prev, int width, int rows, int bpp,
                bool delta);
size_t HVDCBest(const uint8_t* src, uint8_t* out, size_t outSize, const uint8_t* prev, int width, int rows, int bpp,
                bool delta);

// The decoders write into `dst`, which holds the previous frame's pixels on
// entry (skipped bytes keep them). They check every token against the
// stripe and the data and return false for a damaged stream; `dst` may then
// be partly written.
bool HVDecodeBest(const uint8_t* data, size_t dataSize, uint8_t* dst, int width, int rows, int bpp);
bool HVDecodeFast(const uint8_t* data, size_t dataSize, uint8_t* dst, int width, int rows, int bpp);

// Byte-wise differences between neighbouring 3-byte pixels (and back), the
// chain starting from (0, 0, 0) and running across row ends.
void HVPredict(size_t pixels, const uint8_t* src, uint8_t* dst);
void HVUnpredict(size_t pixels, uint8_t* dst, const uint8_t* src);

// The MSB-first bit writer both coders use: 32 bits collected and stored as
// 4 bytes, most significant first.
struct HVBitWriter {
  uint8_t* start = nullptr;
  uint8_t* out = nullptr;
  uint8_t* end = nullptr;
  uint64_t acc = 0;
  int bits = 0;           // pending bits in acc, below 32 between calls
  bool overflow = false;  // the buffer was too small (never with HVCodedBound)

  void Begin(uint8_t* buf, size_t size) {
    start = out = buf;
    end = buf + size;
    acc = 0;
    bits = 0;
    overflow = false;
  }
  // Writes the low n bits of v (n <= 24).
  void Put(uint32_t v, int n) {
    acc = (acc << n) | v;
    bits += n;
    if (bits >= 32) {
      bits -= 32;
      uint32_t w = uint32_t(acc >> bits);
      if (end - out >= 4) {
        out[0] = uint8_t(w >> 24);
        out[1] = uint8_t(w >> 16);
        out[2] = uint8_t(w >> 8);
        out[3] = uint8_t(w);
        out += 4;
      } else {
        overflow = true;
      }
      acc &= (uint64_t(1) << bits) - 1;
    }
  }
  // Bytes stored so far (whole 4-byte groups).
  size_t Stored() const { return size_t(out - start); }
  // Pads to a byte boundary; returns the bytes that hold code bits.
  size_t Finish();
};

// Writes the count code of c (2..767); nothing for any other count.
void HVRunCode(HVBitWriter& bw, int c);
// Length of the count code of c in bits; 0 for c = 1.
int HVRunCodeBits(int c);

// ---- the movie file ------------------------------------------------------

constexpr int32_t HAV_HEADER_BYTES = 64;
constexpr int32_t HAV_VERSION = 0x61;
constexpr int32_t HAV_TOP_POS = 64;        // top index: 256 block index positions
constexpr int32_t HAV_BLOCK0_POS = 1088;   // block index 0
constexpr int32_t HAV_BLOCK_BYTES = 3072;  // 256 entries of 12 bytes
constexpr int32_t HAV_MAX_FRAMES = 65536;
constexpr int32_t HAV_SMALL_FRAME = 65520;
// Flags of HAVImgLoad and HAVSndLoad.
constexpr int32_t HAV_SEQUENTIAL = 2;

// The 64-byte file header.
struct QHAVHeader {
  uint8_t magic[4] = {};
  int32_t headerSize = 0;
  int32_t version = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPP = 0;
  int32_t codec = 0;  // bit 0 FAST, bit 1 pixel prediction
  int32_t frames = 0;
  int32_t keyRate = 0;  // key-frame interval: 0 only frame 0, 1 every frame
  double frameRate = 0;
  int32_t sndFormat = 0;  // 0 none; 1/3 = 8/16-bit, +4 stereo
  int32_t sndRate = 0;
  int32_t sndFirst = 0;  // position of the first audio chunk
  int32_t smallFrame = 0;
  int32_t sndFrames = 0;
};

struct QHAVEntry {
  int32_t pos = 0;    // frame record
  int32_t bytes = 0;  // record bytes to read
  int32_t flags = 0;  // bit 0: the record holds a palette chunk
};

// One open HAV file. It owns tracked blocks: keep it where it was declared.
struct QHAVFile {
  QHAVHeader header;
  int32_t top[256] = {};
  QHAVEntry block[256];
  int32_t fileId = 0;
  int32_t blockNo = 0;  // block index in memory
  int64_t frameBytes = 0;
  int32_t nextFrame = 0;          // next frame to decode, or frames written
  int64_t fileSize = 0;           // at opening
  uint8_t lastPal[768] = {};      // last written palette (blue, green, red)
  uint8_t* prevImg = nullptr;     // previous frame's coded pixels (writer)
  uint8_t* predictImg = nullptr;  // predicted pixels
  uint8_t* packBuf = nullptr;     // coder output (writer)
  bool predict = false;
  bool writing = false;
  bool headerWritten = false;
  bool palChanged = false;  // by the last decode
  uint8_t* audioBuf = nullptr;
  int64_t audioBytes = 0;
  int64_t audioTaken = 0;
  int64_t audioChunk = 0;       // next chunk (reading) / last chunk (writing)
  int64_t audioSeekFrames = 0;  // sample frames up to the end of the chunk found by the last seek
  int64_t audioNextFrame = 0;   // next frame of a sequential read / frames written
  WAVEFORMATEX sound{};         // the file's sound format (PCM)

  QHAVFile() = default;
  QHAVFile(const QHAVFile&) = delete;
  QHAVFile& operator=(const QHAVFile&) = delete;
};

// Module settings: 0 or 1 sets the codec (0 BEST, 1 FAST); any other value
// leaves it. The key-frame interval is limited to 0 .. 2147483647;
// NOT_FOUND leaves it. Both return the setting.
int32_t HAVCodec(int32_t value);
int32_t HAVKeyFrameRate(int32_t value);

void HAVCreate(QHAVFile& f, const std::string& name, double frameRate);
void HAVImgSave(QHAVFile& f, const Qimg& img);
void HAVOpen(QHAVFile& f, const std::string& name);
// frame 1-based, 0 = the next one. img must be the same record on every call.
void HAVImgLoad(QHAVFile& f, Qimg& img, int32_t frame, int32_t flags);
void HAVImgLoadNext(QHAVFile& f, Qimg& img);
void HAVImgSetPos(QHAVFile& f, int32_t frame);
// Key frame (1-based) nearest to frame m: direction -1 at or before m.
int32_t HAVNearestKeyFrame(QHAVFile& f, int32_t m, int32_t direction);
// The palette in force at `last` (searching back to `first`), into palette.
void HAVGetPal(QHAVFile& f, uint8_t* palette, int32_t first, int32_t last);
// Appends one audio chunk; the first picture must have been written.
void HAVSndSave(QHAVFile& f, const Qsnd& snd);
// Positions the audio reader at sample frame s.
void HAVSndSeek(QHAVFile& f, int32_t s);
// Reads up to `count` sample frames from `first` into snd (fewer at the end).
void HAVSndLoad(QHAVFile& f, Qsnd& snd, int32_t first, int32_t flags, int32_t count);
// Finishes writing, frees the buffers, closes the file.
void HAVClose(QHAVFile& f);

// What HAVInfo reports about a file; the format layer copies it into its
// file information record.
// File information: size, pictures with their codec name, sound.
void HAVInfo(const std::string& name, QffInfo& info);

}  // namespace ts
