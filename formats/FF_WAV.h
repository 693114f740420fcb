// The WAV module: RIFF WAVE sound files read through the RIFF chunk layer over
// the file table and delivered as PCM (compressed kinds decoded by the ACM
// stand-in while they are read), and written as 18-byte 'fmt ' PCM files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/QffInfo.h"
#include "core/SndBasic.h"

namespace ts {

struct QWAVFile {
  int32_t file = 0;         // file-table id, 0 when closed
  uint64_t dataOffset = 0;  // of the 'data' chunk's bytes
  uint64_t dataSize = 0;    // reading: cut to the bytes present; writing: bytes written
  QSndLoad sl;
  std::vector<uint8_t> format;  // the 'fmt ' chunk sl.inFormat points into
  int32_t writing = 0;
  int32_t dataStarted = 0;  // writer: the first block has fixed the format
  int32_t usable = 0;       // reader: the sound can be delivered as PCM
  QWaveConv conv;
  int32_t convPrepare = 0;
  int32_t leadIn = 0;  // PCM frames to drop after a seek into a block
  WAVEFORMATEX writeFormat{};
  int64_t framesWritten = 0;

  QWAVFile() = default;
  QWAVFile(const QWAVFile&) = delete;
  QWAVFile& operator=(const QWAVFile&) = delete;
  ~QWAVFile();  // releases what a failed open or create left
};

// The RIFF chunk sizes are 32-bit: the data bytes a written file can hold.
inline constexpr uint64_t kWavMaxData = 0xFFFFFFFFull - 4 - 26 - 8 - 1;

void WAVOpen(QWAVFile& f, const std::string& fileName);
// flags bit 0: go on where the last read ended when first is the current frame.
void WAVLoad(QWAVFile& f, Qsnd& sound, int32_t first, int32_t flags, int32_t count);
void WAVSeek(QWAVFile& f, int64_t sampleFrame);
void WAVCreate(QWAVFile& f, const std::string& fileName);
void WAVSave(QWAVFile& f, const Qsnd& sound);
void WAVClose(QWAVFile& f);
void WAVInfo(const std::string& fileName, QffInfo& info);

}  // namespace ts
