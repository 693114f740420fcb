// MPEG files: video elementary streams, MPEG audio and program streams read
// through the MPEG decoding library; MPEG-1 video, layer II sound and their
// program stream written through the video encoder, the audio encoder and the
// multiplexer of the platform layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/ImgBasic.h"
#include "core/QffInfo.h"
#include "core/SndBasic.h"
#include "vantrel.h"

namespace ts {

namespace platform::kinepress {
struct MPEGEncoder;
}
namespace platform::chimbrel {
struct MPAEncoder;
}

// MPEG types of the output settings.
constexpr int32_t kMpgTypeMpeg1 = 0, kMpgTypeVcd = 1, kMpgTypeMpeg2 = 2, kMpgTypeSvcd = 3, kMpgTypeDvd = 4;

// One picture waiting for the video encoder; frame -1 = empty.
struct QMPGSlot {
  int32_t frame = -1;
  Qimg img;
};

// One MPEG file being read or written. Lives where it was constructed (its
// pictures are tracked blocks); the destructor releases whatever is still open.
struct QMPGFile {
  MPEGVideoHandle video{};
  platform::kinepress::MPEGEncoder* videoEncoder = nullptr;
  int32_t width = 0, height = 0, bytesPP = 0, bitsPP = 0;
  int32_t frameCount = 0;
  int32_t currentFrame = 0;  // frames delivered or written; 0-based index of the next
  int32_t framesGiven = 0;   // the count last handed to the encoder
  double frameRate = 0;
  int32_t frameRateCode = 0;  // of the output, 1..8
  int32_t mpegType = 0;       // 0 MPEG-1, 1 VCD, 2 MPEG-2 (read)
  bool hasVideo = false, hasSound = false;
  bool writing = false;
  bool videoDecoderOpen = false, soundDecoderOpen = false;
  bool videoEncoderOpen = false, soundEncoderOpen = false;
  std::string fileName;   // the final file
  std::string videoFile;  // where each elementary stream is read or written
  std::string soundFile;
  MPEGAudioHandle* sound = nullptr;
  MPEGAudioInfo soundInfo{};
  platform::chimbrel::MPAEncoder* soundEncoder = nullptr;
  int32_t currentSample = 0;
  WAVEFORMATEX pcm{};
  QMPGSlot slots[3];
  int32_t lastSlot = 0;
  int32_t queued = 0;
  // reading: the display frame the next decode delivers (0-based), -1 unknown
  int32_t decoderNext = 0;
  std::vector<uint8_t> frameBuf;  // one decoded picture, copied out only when complete
  bool missingFrame = false;      // the encoder asked for a frame not queued

  QMPGFile() = default;
  ~QMPGFile();
  QMPGFile(const QMPGFile&) = delete;
  QMPGFile& operator=(const QMPGFile&) = delete;
};

// --- reading ---
void MpgOpen(QMPGFile& f, const std::string& fileName, int32_t flags, int32_t userValue, OpenProgressProc progress);
// frame is 1-based, 0 = the next one; flag bit 0: img still holds the frame last delivered.
void MpgImgLoad(QMPGFile& f, Qimg& img, int32_t frame, int32_t flags);
void MpgImgRewind(QMPGFile& f);
void MpgSndSeek(QMPGFile& f, int32_t sample);
// flag bit 0: continue where the last read ended when first is that position.
void MpgSndLoad(QMPGFile& f, Qsnd& sound, int32_t first, int32_t flags, int32_t frames);

// --- writing ---
// frameRate becomes the MPEG rate written.
void MpgCreate(QMPGFile& f, const std::string& fileName, double& frameRate, int32_t frameCount);
void MpgImgSave(QMPGFile& f, const Qimg& img);
void MpgSndSave(QMPGFile& f, const Qsnd& sound);
// Finishes (encoders flushed, streams multiplexed) and releases everything.
void MpgClose(QMPGFile& f);

// --- information and settings ---
void MpgInfo(const std::string& fileName, QffInfo& info, OpenProgressProc progress, int32_t userValue);
int32_t MpgFrameRateCode(double frameRate);
double MpgValidFrameRate(double frameRate);
// kbit/s; NOT_FOUND only reads. Returns the current value.
int32_t MpgBitRate(int32_t kbits);
int32_t MpgAudioBitRate(int32_t kbits);
void MpgSetType(int32_t type);
void MpgAudioFormat(const WAVEFORMATEX& source, WAVEFORMATEX& target, bool forceStereo);
// Replaces the final file by the program stream of the two streams. On failure
// the stream under the final name stays and the other is kept beside it.
void MpgMultiPlex(const std::string& finalName, const std::string& videoFile, const std::string& soundFile,
                  int32_t type, bool deleteStreams);

// --- progress relay between the library's index scans and the application ---
struct QMpgRelay {
  int32_t phase = 0;  // 0 none, 1 first scan, 2 second scan
  int64_t firstTotal = 0;
  double offset = 0;
  double weight = 1.0;
  OpenProgressProc callback = nullptr;
  int32_t userValue = 0;
  int32_t cancel = 0;
};
// Makes relay the active one (null: none); returns the previous one. The
// library's user value is 32-bit, so the relay cannot travel in it: scans run
// one at a time on the GUI thread.
QMpgRelay* MpgRelaySet(QMpgRelay* relay);
void MpgProgressRelay_(OpenProgressInfo* info);

// Test seam: the multiplexer MpgMultiPlex calls (null: the platform's).
using MpgMplexFunc = int32_t (*)(const char* output, const char* video, const char* sound, int32_t reserved,
                                 int32_t type);
MpgMplexFunc MpgSetMplexFunc(MpgMplexFunc func);

}  // namespace ts
