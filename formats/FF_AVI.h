// The AVI module: reading and writing AVI files through the AVIFile stand-in
// (platform/vfw), sound to PCM through the ACM stand-in, and the video codec
// catalogue with the one current codec and its compression options.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/ImgBasic.h"
#include "core/QffInfo.h"
#include "core/SndBasic.h"
#include "formats/ConFormSave.h"
#include "platform/vfw/Vfw.h"

namespace ts {

// What the alternative decoder reports for a file.
struct ClipvexInfo {
  int32_t width = 0, height = 0, bitsPP = 0, frames = 0;
  double frameRate = 0;
  WAVEFORMATEX sound{};
};

struct QAVIFile {
  int32_t clipvexVideo = 0, clipvexSound = 0;
  int32_t clipvexHasVideo = 0, clipvexHasSound = 0;
  uint32_t clipvexHandle = 0;
  ClipvexInfo clipvex;
  platform::PAVIFILE file = nullptr;
  platform::PAVISTREAM video = nullptr;     // reading: the video stream; writing: the compressed one
  platform::PAVISTREAM rawVideo = nullptr;  // writing: the stream in the file
  platform::PGETFRAME frames = nullptr;
  platform::PAVISTREAM sound = nullptr;
  int32_t width = 0, height = 0, bytesPP = 0, bitsPP = 0;
  int32_t current = 0;  // 0-based index of the next frame = frames delivered or written
  int32_t frameCount = 0;
  int32_t maxDataRate = 0;
  double fileSize = 0;
  double frameRate = 0;
  platform::AVISTREAMINFO videoInfo, soundInfo;
  std::vector<uint8_t> videoFormat;
  int32_t writing = 0;
  QSndLoad sl;
  std::vector<uint8_t> soundFormat;  // the 'strf' bytes sl.inFormat points into
  QAviCodec codec;
  std::vector<uint8_t> customInfo;  // the INFO list under construction (type first)
  QWaveConv conv;
  int32_t convPrepare = 0;  // the conversion is set up at the next read; after open: the file has sound
  int32_t hasSound = 0;
  int32_t samplePos = 0;     // sample frames read or written
  int64_t soundWritten = 0;  // stream samples written
  WAVEFORMATEX soundWriteFormat{};
  int32_t soundLeadIn = 0;        // PCM frames to drop after a seek into a block
  bool topDownFrames = false;     // writing: frames go to the compressor as the picture's rows
  std::vector<uint8_t> frameDib;  // writing: the bottom-up frame otherwise

  QAVIFile() = default;
  QAVIFile(const QAVIFile&) = delete;
  QAVIFile& operator=(const QAVIFile&) = delete;
  ~QAVIFile();  // releases what a failed open or create left
};

void AviOpen(QAVIFile& f, const std::string& fileName);
// frame 1-based, 0 = next; flags bit 0: img still holds the frame last delivered.
void AviImgLoad(QAVIFile& f, Qimg& img, int32_t frame, int32_t flags);
// The next AviImgLoad(0) delivers this frame (1-based).
void AviImgSetPos(QAVIFile& f, int32_t frame);
void AviSndSeek(QAVIFile& f, int32_t sampleFrame);
// flags bit 0: go on where the last read ended when first is the current frame.
void AviSndLoad(QAVIFile& f, Qsnd& sound, int32_t first, int32_t flags, int32_t count);
void AviCreate(QAVIFile& f, const std::string& fileName, double frameRate);
void AviSetCustomInfo(QAVIFile& f, const std::string& id, const std::string& text);
void AviImgSave(QAVIFile& f, const Qimg& img);
void AviSndSave(QAVIFile& f, const Qsnd& sound);
void AviClose(QAVIFile& f);
void AviInfo(const std::string& fileName, QffInfo& info);
void AVIGetVideoName(uint32_t fourCC, std::string& text);
void AVIGetAudioName(uint32_t formatTag, std::string& text);
// The current option values of an output: its codec record becomes current.
void AviSetOptions(const QffSaveInfo& settings);

// ---- codec catalogue ----
bool AviIsFullFrames(uint32_t fourCC);
void AviCodecsInit();
void AviCodecsRecFree();
// Count of listed codecs; with width, height and depth all positive every
// record's usable flag and output size and depth are set for them.
int32_t AviCodecsList(const std::vector<QAviCodec>*& list, int32_t width, int32_t height, int32_t depth);
void AviGetVC(QAviCodec& codec);
void AviSetCurrentVC(QAviCodec& codec);
void AviCodecGet(QAviCodec& codec, uint32_t fourCC);
int32_t AviCodecFind(uint32_t fourCC);
void AviCodecSetKeyFrames(QAviCodec& codec, int32_t value);
void AviCodecSetQuality(QAviCodec& codec, int32_t value);
void AviCodecSetDataRate(QAviCodec& codec, int32_t value);
int32_t AviCodecBpp();
bool AviCodecCheck_(uint32_t fourCC, int32_t width, int32_t height, int32_t& outWidth, int32_t& outHeight,
                    int32_t& outDepth, int32_t depth);
bool AviCodecCanEncodeEx_(uint32_t fourCC, int32_t width, int32_t height, int32_t depth);
void AviCodecIsEncoder_(uint32_t fourCC, bool& encoder);
void AviCodecKeyFrameRate(uint32_t fourCC, int32_t& value);
void AviCodecQuality(uint32_t fourCC, int32_t& value);
// The About box names the encoder (through the registered message hook).
void AviCodecAbout(uint32_t fourCC);
bool AviCodecConfigure(QAviCodec& codec);
void AviSetVC_(int32_t width, int32_t height, int32_t depth);
void AviSetVC(int32_t width, int32_t height, int32_t depth, bool allowDialog, std::string* authorBlock);
bool AviSelectVC(int32_t width, int32_t height, int32_t depth, std::string* authorBlock);
void AviMakeCmpsOptions_();
const platform::AVICOMPRESSOPTIONS& AviCompressOptions();

// The codec dialog and the About box live in the dialog layer; it registers them here.
using AviSelectHook = std::function<bool(int32_t width, int32_t height, int32_t depth, std::string* authorBlock)>;
void AviSetSelectHook(AviSelectHook hook);
using AviAboutHook = std::function<void(const std::string& text)>;
void AviSetAboutHook(AviAboutHook hook);

}  // namespace ts
