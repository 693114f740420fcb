// The output settings of one output side: the options of every format at once,
// the format chosen, the current option values of that format (which the
// universal layer hands to the format modules when the output is created) and
// the size and depth the output was prepared for. Session files hold the
// record byte for byte, so its stored form is a file format.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "core/ErrMon.h"
#include "core/SndBasic.h"

namespace ts {

class ByteReader;
class ByteWriter;

// One video compressor with the settings kept for it. The AVI module owns the
// codec list and the saved state; this record only names them.
struct QAviCodec {
  int32_t number = 0;  // 1-based position in the codec list; 0 ends the list
  uint32_t fourCC = 0;
  uint32_t handle = 0;      // open compressor while the list is built; never stored
  std::string name;         // at most 16 bytes
  std::string description;  // at most 128 bytes
  int32_t hasAbout = 0, hasConfigure = 0;
  int32_t qualitySupported = 0, keyFramesSupported = 0, dataRateSupported = 0;
  int32_t encoder = 0, usable = 0;
  int32_t outWidth = 0, outHeight = 0, outDepth = 0;
  int32_t keyFrames = 0;
  int32_t dataRate = 0;  // kbyte/s
  int32_t quality = 0;   // 0..100
  int32_t stateSize = 0;
  const void* state = nullptr;  // the module's saved compressor state; never stored
};

constexpr int32_t kAviCodecStoredBytes = 218;

constexpr int32_t kSaveMaxTexts = 16;
constexpr int32_t kSaveAviIds = 7;
// The RIFF INFO ids of the AVI author block, in block order.
extern const std::array<const char*, kSaveAviIds> kSaveAviAuthorIds;

struct QffSaveText {
  std::string id;    // at most 4 bytes
  std::string text;  // at most 255 bytes
};

struct QffSaveInfo {
  int32_t valid = 0;           // non-zero once the record has been initialised
  int32_t capabilityMask = 0;  // 8 pictures, 16 sound
  int32_t hasOptions = 0;      // the chosen format has an option dialog
  int32_t formatId = NOT_FOUND;
  // Current values of the chosen format; NOT_FOUND where not given.
  int32_t curOption = NOT_FOUND;      // TGA/TIFF/SGI/RAS/PNM/PNG value, HAV codec, MPEG type, AVI FourCC
  int32_t curQuality = NOT_FOUND;     // JPEG; AVI codec quality
  int32_t curOggQuality = NOT_FOUND;  // 0 is a quality
  int32_t curVideoRate = NOT_FOUND;   // kbit/s (MPEG, AVI)
  int32_t curAudioRate = NOT_FOUND;   // kbit/s (MPEG audio)
  int32_t curKeyFrames = NOT_FOUND;   // key-frame interval (HAV, AVI)
  // Options of every format.
  int32_t tgaRle = 0;
  int32_t tifCompression = 0;  // a TIFF compression code, 1 none
  int32_t sgiRle = 0;
  int32_t rasRle = 0;
  int32_t pnmAscii = 0;
  int32_t havCodec = 0;  // 0 BEST, 1 FAST
  int32_t pngLevel = 0;  // 0..9
  int32_t mpgType = 0;   // 0 MPEG-1, 1 VCD, 2 MPEG-2, 3 SVCD, 4 DVD
  QAviCodec avi;
  int32_t jpgQuality = 0;
  int32_t havKeyFrames = 0;
  int32_t mpgVideoRate = 0;                        // kbit/s
  int32_t mpgAudioRate = 0;                        // kbit/s
  int32_t oggQuality = 0;                          // 0..10
  std::array<std::string, kSaveAviIds> aviAuthor;  // by kSaveAviAuthorIds
  int32_t textCount = 0;                           // 0..16
  std::array<QffSaveText, kSaveMaxTexts> texts;
  int32_t prepWidth = NOT_FOUND;
  int32_t prepHeight = NOT_FOUND;
  int32_t prepDepth = NOT_FOUND;  // NOT_FOUND when no AVI codec takes the size
};

constexpr int32_t kSaveInfoStoredBytes = 6294;

// Stored form: 6294 bytes, little-endian. The codec handle and state reference
// are written as 0.
void QffSaveInfoStore(ByteWriter& w, const QffSaveInfo& si);
// Reads 6294 bytes into si; false (si unchanged) when the reader runs short.
// The handle, state reference and state size read as 0; the text count is
// clamped to 0..16.
bool QffSaveInfoLoad(ByteReader& r, QffSaveInfo& si);

void FFSaveInit(QffSaveInfo& si, int32_t capabilityMask);
void FFSaveClearInfo(QffSaveInfo& si);
void FFSaveAddInfo(QffSaveInfo& si, const std::string& textId, const std::string& text);
void FFSaveSetFormat(QffSaveInfo& si, int32_t formatId);
void FFSaveSetCodec(QffSaveInfo& si, int32_t value);
void FFSaveSetBitRate(QffSaveInfo& si, int32_t kbits);
void FFSaveSetByteRate(QffSaveInfo& si, int32_t kbytes);
void FFSaveCodecName(const QffSaveInfo& si, std::string& text);
void FFSavePrepare(QffSaveInfo& si, int32_t width, int32_t height, int32_t srcDepth, const QffSaveInfo& soundSettings,
                   const WAVEFORMATEX& srcSound, WAVEFORMATEX& outSound);

// The author texts into the AVI author block and back.
void FFSaveTextsToBlock(QffSaveInfo& si);
void FFSaveBlockToTexts(QffSaveInfo& si);

}  // namespace ts
