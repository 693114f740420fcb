// The sound record Qsnd, its allocation, silence, joining, cutting and
// deleting frames, conversion between wave formats and the streaming read
// through which the sound readers deliver any number of frames in the wanted
// format.
#pragma once

#include <cstdint>
#include <span>

#include "platform/acm/Acm.h"

namespace ts {

using platform::WAVEFORMATEX;

// Interleaved sample frames with their format. The block is a tracked block
// registered under &data: a Qsnd that holds one must stay where it is (it is
// never copied by value while it owns a block).
struct Qsnd {
  uint8_t* data = nullptr;
  int32_t allocated = 0;  // bytes allocated
  int32_t frames = 0;     // sample frames held (bytes in use = frames * block align)
  WAVEFORMATEX format{};
};

// The format a record with tag 0 stands for: PCM, mono, 22050 Hz, 8 bits.
WAVEFORMATEX SndDefaultFormat();

// One conversion between two formats. When the source is not PCM and its
// PCM form is neither end, the conversion runs in two steps through that
// PCM form, each step with its own stream (so each keeps its own state).
struct QWaveConv {
  platform::HACMSTREAM stream = nullptr;  // source -> destination, or source -> PCM form
  platform::ACMSTREAMHEADER header{};
  uint32_t flags = 0;                      // for the next conversion: 20 first, then 4; +32 to end
  platform::HACMSTREAM stream2 = nullptr;  // PCM form -> destination (two steps)
  platform::ACMSTREAMHEADER header2{};
  uint32_t flags2 = 0;
  // What the streams were opened for.
  WAVEFORMATEX src{}, mid{}, dst{};
  bool midValid = false;  // the source has a usable PCM form
};

// Streaming-read state, embedded in a reader's state. The reader sets the
// source format, the wanted format, the total and the ratio before the first
// SndLoad and clears the rest.
struct QSndLoad {
  uint8_t* inFormat = nullptr;  // the source format as stored (a 'fmt ' chunk), owned by the reader
  int32_t inFormatSize = 0;
  WAVEFORMATEX outFormat{};    // the wanted format
  uint8_t* sndData = nullptr;  // converted sound: tracked "SndBasic.SndLoad.sl.SndData"
  int32_t sndAlloc = 0;        // bytes allocated there
  int32_t sndBytes = 0;        // bytes converted into it
  int32_t sndTaken = 0;        // of those, bytes already handed out
  int64_t streamPos = 0;       // source frames read so far
  int64_t streamLength = 0;    // source frames in total
  bool streamEnd = false;
  int64_t curFrame = 0;     // the reader's current output frame
  int64_t totalFrames = 0;  // the reader's output frames in total
  double ratio = 1.0;       // output frames per source frame
};

// The block reader SndLoad calls: it returns a new tracked block in `block`
// (registered under that variable) with `bytes` of source data holding
// `frames` source frames; 0 bytes or no block means the source is exhausted.
using QSndReader = void (*)(void* owner, uint8_t*& block, int32_t wanted, int32_t& bytes, int32_t& frames);

// --- format helpers ---
void WaveFormatPCM(WAVEFORMATEX& format, uint32_t samplesPerSec, uint16_t channels, uint16_t bits);
bool WaveFormatComplete(WAVEFORMATEX& format);
// 0 when all fields but the extra size are equal.
int WaveFormatCompare(const WAVEFORMATEX& a, const WAVEFORMATEX& b);

// --- record ---
int32_t _sndalloc_(Qsnd& sound, int64_t bytes, int32_t line, const char* name);
void SndFree(Qsnd& sound);
void SndAddSilence(Qsnd& sound, int32_t frames);
void SndMakeSilence(Qsnd& sound, int32_t frames, uint32_t samplesPerSec, uint16_t channels, uint16_t bits);
void SndJoin(Qsnd& joinTo, const Qsnd& source);
void SndMove(const Qsnd& source, Qsnd& dest, int32_t first, int32_t count);
void SndDelete(Qsnd& sound, int32_t first, int32_t count);
void SndConvert(const Qsnd& source, Qsnd& dest, const WAVEFORMATEX& format);

// --- block conversion ---
// srcExtra: the bytes that follow the source header in its 'fmt ' chunk.
void WaveConvertInit(QWaveConv& conv, const WAVEFORMATEX& srcFormat, const WAVEFORMATEX& dstFormat,
                     std::span<const uint8_t> srcExtra = {});
void WaveConvertDone(QWaveConv& conv);
// The destination bytes the next WaveConvert of srcBytes may produce, by
// the converter's own reckoning.
int64_t WaveConvertSize(QWaveConv& conv, int32_t srcBytes, const WAVEFORMATEX& srcFormat,
                        const WAVEFORMATEX& dstFormat);
void WaveConvert(QWaveConv& conv, const uint8_t* src, uint8_t* dst, int32_t srcBytes, int32_t dstSize,
                 int32_t& dstBytes, const WAVEFORMATEX& srcFormat, const WAVEFORMATEX& dstFormat);
// Makes the next WaveConvert the last block of its stream (it may then have
// no source bytes): the converter also hands out what it holds back, the rate
// converter's look-ahead as if silence followed, so that N source frames give
// all floor(N * r2 / r1) frames and the end of the sound is not lost.
void WaveConvertEnd(QWaveConv& conv);

// --- streaming read ---
void SndLoad(void* owner, QWaveConv& conv, QSndLoad& sl, Qsnd& sound, int32_t frames, QSndReader reader);
// The source format of a streaming read and the bytes after its header;
// false when sl holds no readable format.
bool SndLoadFormat(const QSndLoad& sl, WAVEFORMATEX& format, std::span<const uint8_t>& extra);

}  // namespace ts
