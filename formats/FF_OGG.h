// The Ogg Vorbis module: files decoded through vorbisfile on sonaril's
// decoder block and written through sonaril's encoder, always as interleaved
// 16-bit PCM.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/QffInfo.h"
#include "core/SndBasic.h"

struct OggVorbis_File;
struct OggVorbis_Encoder;

namespace ts {

struct QOggFile {
  OggVorbis_File* vf = nullptr;          // reader: the decoder block (tracked)
  OggVorbis_Encoder* encoder = nullptr;  // writer, from the first block on
  FILE* file = nullptr;                  // reader: the library's file slot
  int32_t totalFrames = 0;
  int32_t currentFrame = 0;
  int bitstream = 0;
  int32_t writing = 0;
  int32_t encoderCreated = 0;
  WAVEFORMATEX pcm{};
  std::string fileName;

  QOggFile() = default;
  QOggFile(const QOggFile&) = delete;
  QOggFile& operator=(const QOggFile&) = delete;
  ~QOggFile();  // releases what a failed open or create left
};

void OggOpen(QOggFile& f, const std::string& fileName);
void OggSeek(QOggFile& f, int32_t sampleFrame);
// flags bit 0: go on where the last read ended when first is the current frame.
void OggLoad(QOggFile& f, Qsnd& sound, int32_t first, int32_t flags, int32_t count);
void OggCreate(QOggFile& f, const std::string& fileName);
void OggSave(QOggFile& f, const Qsnd& sound);
void OggClose(QOggFile& f);
void OggInfo(const std::string& fileName, QffInfo& info);
// Sets the encoding quality (0..10, clamped) and returns it; NOT_FOUND only asks.
int32_t OggQuality(int32_t quality);
// The format the encoder takes for a source: 16-bit PCM, 1 or 2 channels,
// 8000..48000 Hz.
void OggAudioFormat(const WAVEFORMATEX& source, WAVEFORMATEX& target);

}  // namespace ts
