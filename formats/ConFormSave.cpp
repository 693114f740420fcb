/*
 * Manages a record of save settings: it gives it defaults, stores and loads it in a fixed field
 * order, changes it, describes its codec in words and prepares it for writing. Each format keeps
 * its choice in its own field, and FFSavePrepare copies the choice that applies into the cur
 * fields. FFSaveSetCodec and FFSaveSetBitRate pick their field by formatId, so the format must be
 * set before them. Texts exist twice, as a list of id and text pairs and as AVI slots, and
 * FFSavePrepare converts between the two around the AVI codec setup.
 */
#include "formats/ConFormSave.h"

#include <algorithm>

#include "base/ByteIO.h"
#include "core/FFBasic.h"
#include "formats/ConForm.h"
#include "formats/FF_AVI.h"
#include "formats/FF_MPG.h"
#include "formats/FF_OGG.h"

namespace ts {

// The position in this list is the slot index in aviAuthor, and slots are stored by position
// without their ids; a new order would put stored texts under the wrong id.
const std::array<const char*, kSaveAviIds> kSaveAviAuthorIds = {"IART", "ICMT", "ICOP", "IENG", "INAM", "IPRD", "ISBJ"};

namespace {

constexpr int32_t kTrue = -1;

// Decides which of the two MPEG bit rates, which option list and which description apply to the
// record.
bool SoundSide(const QffSaveInfo& si) { return (si.capabilityMask & ffSound) != 0; }

// n is a limit in bytes, and Utf8CutLength decides where the cut falls within it.
std::string Cut(const std::string& text, size_t n) { return text.substr(0, Utf8CutLength(text, n)); }

// The order and width of these fields must match LoadCodec exactly, as nothing in the data marks
// where a field begins.
void StoreCodec(ByteWriter& w, const QAviCodec& c) {
  w.I32(c.number);
  w.U32(c.fourCC);
  w.U32(0);  // the open handle means nothing in a file
  w.ShortString(c.name, 16);
  w.ShortString(c.description, 128);
  for (int32_t v : {c.hasAbout, c.hasConfigure, c.qualitySupported, c.keyFramesSupported, c.dataRateSupported,
                    c.encoder, c.usable, c.outWidth, c.outHeight, c.outDepth, c.keyFrames, c.dataRate, c.quality})
    w.I32(v);
  w.I32(c.stateSize);
  w.U32(0);  // nor does the state reference
}

void LoadCodec(ByteReader& r, QAviCodec& c) {
  c = QAviCodec{};
  c.number = r.I32();
  c.fourCC = r.U32();
  // Reads past the handle's place without using it, so that the name is found at the right
  // position.
  r.U32();
  c.name = r.ShortString(16);
  c.description = r.ShortString(128);
  for (int32_t* v :
       {&c.hasAbout, &c.hasConfigure, &c.qualitySupported, &c.keyFramesSupported, &c.dataRateSupported, &c.encoder,
        &c.usable, &c.outWidth, &c.outHeight, &c.outDepth, &c.keyFrames, &c.dataRate, &c.quality})
    *v = r.I32();
  // a size without its state block would make the module read a state that is not there
  r.I32();
  r.U32();
}

// Nearest multiple of 16, at least 16: the MPEG encoder works in macroblocks.
int32_t Mpeg16(int32_t x) {
  // Widened to 64 bits so that adding 8 can't overflow. Examples: 360 becomes 368, 359 becomes
  // 352, and 5 rounds to 0 and is raised to 16.
  const int64_t v = (int64_t(x) + 8) / 16 * 16;
  // The upper limit is the largest multiple of 16 that an int32 can hold.
  return int32_t(std::clamp<int64_t>(v, 16, int64_t(INT32_MAX) / 16 * 16));
}

// Compares exactly, case included; -1 means that the id has no AVI slot.
int SlotOf(const std::string& id) {
  for (int i = 0; i < kSaveAviIds; ++i)
    if (id == kSaveAviAuthorIds[size_t(i)]) return i;
  return -1;
}

// Keeps a count from outside within the fixed text array before it is used as an index.
int32_t TextCount(const QffSaveInfo& si) { return std::clamp(si.textCount, 0, kSaveMaxTexts); }

}  // namespace

// The sequence of writes is the file layout, so a field added or moved here needs the same change
// in QffSaveInfoLoad.
void QffSaveInfoStore(ByteWriter& w, const QffSaveInfo& si) {
  for (int32_t v : {si.valid, si.capabilityMask, si.hasOptions, si.formatId, si.curOption, si.curQuality,
                    si.curOggQuality, si.curVideoRate, si.curAudioRate, si.curKeyFrames, si.tgaRle, si.tifCompression,
                    si.sgiRle, si.rasRle, si.pnmAscii, si.havCodec, si.pngLevel, si.mpgType})
    w.I32(v);
  StoreCodec(w, si.avi);
  for (int32_t v : {si.jpgQuality, si.havKeyFrames, si.mpgVideoRate, si.mpgAudioRate, si.oggQuality}) w.I32(v);
  for (const std::string& slot : si.aviAuthor) w.ShortString(slot, 255);
  w.I32(si.textCount);
  // The whole array is written, unused entries too, so the loader finds the fields behind it
  // without relying on textCount.
  for (const QffSaveText& t : si.texts) {
    w.ShortString(t.id, 4);
    w.ShortString(t.text, 255);
  }
  w.I32(si.prepWidth);
  w.I32(si.prepHeight);
  w.I32(si.prepDepth);
}

bool QffSaveInfoLoad(ByteReader& r, QffSaveInfo& si) {
  // Fills a separate record first, so a failed load leaves the caller's settings as they were.
  QffSaveInfo n;
  for (int32_t* v : {&n.valid, &n.capabilityMask, &n.hasOptions, &n.formatId, &n.curOption, &n.curQuality,
                     &n.curOggQuality, &n.curVideoRate, &n.curAudioRate, &n.curKeyFrames, &n.tgaRle, &n.tifCompression,
                     &n.sgiRle, &n.rasRle, &n.pnmAscii, &n.havCodec, &n.pngLevel, &n.mpgType})
    *v = r.I32();
  LoadCodec(r, n.avi);
  for (int32_t* v : {&n.jpgQuality, &n.havKeyFrames, &n.mpgVideoRate, &n.mpgAudioRate, &n.oggQuality}) *v = r.I32();
  for (std::string& slot : n.aviAuthor) slot = r.ShortString(255);
  // A damaged file could hold any number here, and the count is later used to walk the array.
  n.textCount = std::clamp(r.I32(), 0, kSaveMaxTexts);
  for (QffSaveText& t : n.texts) {
    t.id = r.ShortString(4);
    t.text = r.ShortString(255);
  }
  n.prepWidth = r.I32();
  n.prepHeight = r.I32();
  n.prepDepth = r.I32();
  if (!r.Ok()) return false;
  si = std::move(n);
  return true;
}

// Gives a new record its defaults. The format stays NOT_FOUND until FFSaveSetFormat chooses one or
// FFSavePrepare takes it from the sound settings.
void FFSaveInit(QffSaveInfo& si, int32_t capabilityMask) {
  si.valid = kTrue;
  si.capabilityMask = capabilityMask;
  si.hasOptions = kTrue;
  si.formatId = NOT_FOUND;
  // NOT_FOUND marks these as undecided; FFSavePrepare fills in those that the chosen format uses.
  si.curOption = si.curQuality = si.curVideoRate = si.curAudioRate = si.curKeyFrames = NOT_FOUND;
  si.tgaRle = 1;
  si.tifCompression = 1;
  si.sgiRle = 1;
  si.rasRle = 1;
  si.pnmAscii = 0;
  si.havCodec = 1;
  si.pngLevel = 7;
  si.mpgType = 0;
  AviCodecGet(si.avi, MakeFourCC('c', 'v', 'i', 'd'));
  si.jpgQuality = 85;
  si.havKeyFrames = 25;
  si.mpgVideoRate = 1758;
  si.mpgAudioRate = 224;
  si.oggQuality = 4;
  FFSaveClearInfo(si);
}

// Empties both homes of the texts, since a leftover slot could otherwise return to the list
// through FFSaveBlockToTexts.
void FFSaveClearInfo(QffSaveInfo& si) {
  si.textCount = 0;
  si.texts.fill(QffSaveText{});
  si.aviAuthor.fill(std::string());
}

void FFSaveAddInfo(QffSaveInfo& si, const std::string& textId, const std::string& text) {
  const int32_t n = TextCount(si);
  // A full list drops the new text without an error.
  if (n >= kSaveMaxTexts) return;
  // Appends even when the id is already listed; the conversions below let the last entry of an id
  // count.
  si.texts[size_t(n)] = QffSaveText{Cut(textId, 4), Cut(text, 255)};
  si.textCount = n + 1;
}

void FFSaveSetFormat(QffSaveInfo& si, int32_t formatId) {
  si.formatId = formatId;
  bool options = false;
  // A sound record has options for fewer formats: ffMPEG, ffMPA and ffOGG.
  if (SoundSide(si)) {
    options = formatId == ffMPEG || formatId == ffMPA || formatId == ffOGG;
  } else {
    switch (formatId) {
      case ffTGA:
      case ffAVI:
      case ffHAV:
      case ffJPEG:
      case ffPNG:
      case ffTIFF:
      case ffMPEG:
      case ffSGI:
      case ffRAS:
      case ffPNM: options = true; break;
      default: break;
    }
  }
  si.hasOptions = options ? kTrue : 0;
}

// What value means depends on the format: an on/off choice, a level, a type or, for AVI, a
// four-character code. Formats without a case ignore it.
void FFSaveSetCodec(QffSaveInfo& si, int32_t value) {
  switch (si.formatId) {
    case ffTGA: si.tgaRle = value; break;
    case ffTIFF: si.tifCompression = value; break;
    case ffSGI: si.sgiRle = value; break;
    case ffRAS: si.rasRle = value; break;
    case ffPNM: si.pnmAscii = value; break;
    case ffHAV: si.havCodec = value; break;
    case ffPNG: si.pngLevel = value; break;
    case ffMPEG: si.mpgType = value; break;
    case ffAVI: {
      // the settings made for the old codec carry over to the new one
      si.curKeyFrames = si.avi.keyFrames;
      si.curQuality = si.avi.quality;
      // The codec holds bytes while curVideoRate holds bits: a dataRate of 150 becomes 1200 here
      // and is divided back to 150 below.
      si.curVideoRate = int32_t(std::clamp<int64_t>(int64_t(si.avi.dataRate) * 8, INT32_MIN, INT32_MAX));
      AviCodecGet(si.avi, uint32_t(value));
      AviCodecSetKeyFrames(si.avi, si.curKeyFrames);
      AviCodecSetQuality(si.avi, si.curQuality);
      AviCodecSetDataRate(si.avi, si.curVideoRate / 8);
      break;
    }
    default: break;
  }
}

void FFSaveSetBitRate(QffSaveInfo& si, int32_t kbits) {
  switch (si.formatId) {
    // AVI keeps its rate in bytes and the division drops the remainder: 1200 gives 150, and 100
    // gives 12.
    case ffAVI: si.avi.dataRate = kbits / 8; break;
    case ffMPEG:
    case ffMPA:
      if (SoundSide(si))
        si.mpgAudioRate = kbits;
      else
        si.mpgVideoRate = kbits;
      break;
    default: break;
  }
}

void FFSaveSetByteRate(QffSaveInfo& si, int32_t kbytes) {
  // Multiplied in 64 bits and clamped, because a large rate times 8 would overflow an int32.
  FFSaveSetBitRate(si, int32_t(std::clamp<int64_t>(int64_t(kbytes) * 8, INT32_MIN, INT32_MAX)));
}

void FFSaveCodecName(const QffSaveInfo& si, std::string& text) {
  const bool sound = SoundSide(si);
  // The answer for formats without a case and for those whose compression is switched off.
  text = sound ? "Uncompressed, PCM" : "Uncompressed, full frames";
  const std::string rle = "Run Length Encoding (RLE)";
  auto n = [](int32_t v) { return std::to_string(v); };
  switch (si.formatId) {
    case ffTGA:
      if (si.tgaRle) text = rle;
      break;
    case ffSGI:
      if (si.sgiRle) text = rle;
      break;
    case ffRAS:
      if (si.rasRle) text = rle;
      break;
    case ffPCX: text = rle; break;
    case ffFLIC: text = "RLE + pixel difference from previous frame"; break;
    case ffAVI:
      if (!sound) {
        QAviCodec c;
        // Looks the codec up again by its code instead of using the name in the record. If the
        // lookup gives no name, the uncompressed text stays.
        AviCodecGet(c, si.avi.fourCC);
        if (!c.name.empty()) text = c.name;
      }
      break;
    case ffHAV:
      if (!sound) text = si.havCodec == 1 ? "HAV-FAST compression" : si.havCodec == 0 ? "HAV-BEST compression" : "N/A";
      break;
    case ffJPEG: text = "JPEG quality: " + n(si.jpgQuality) + "%"; break;
    case ffPNG: text = "PNG compression level: " + n(si.pngLevel) + " of 9"; break;
    case ffTIFF:
      // These are the values of TIFF's Compression tag. The default of 1 has no case, so it keeps
      // the uncompressed text.
      switch (si.tifCompression) {
        case 2: text = "CCITT modified Huffman RLE"; break;
        case 3: text = "CCITT Group 3 fax encoding"; break;
        case 4: text = "CCITT Group 4 fax encoding"; break;
        case 5: text = "Variable-Length-Code LZW"; break;
        case 7: text = "JPEG DCT compression"; break;
        case 32773: text = "PackBits (Macintosh RLE)"; break;
        case 32946: text = "Deflate compression (ZIP)"; break;
        default: break;
      }
      break;
    case ffPNM: text = si.pnmAscii ? "ASCII encoded" : "Binary encoded"; break;
    case ffMPEG:
    case ffMPA:
      if (sound) {
        text = "MPEG Layer-II, bitrate: " + n(si.mpgAudioRate) + " kilobit/s";
      } else {
        static const char* const kTypes[] = {"MPEG-1 format", "MPEG-VCD format", "MPEG-2 format", "MPEG-SVCD format",
                                             "MPEG-DVD format"};
        // A type outside the table gives "N/A", but the bit rate is still added after it.
        text = si.mpgType >= 0 && si.mpgType <= 4 ? kTypes[si.mpgType] : "N/A";
        text += ", bitrate: " + n(si.mpgVideoRate) + " kilobit/s";
      }
      break;
    case ffOGG: text = "Ogg Vorbis, quality: " + n(si.oggQuality) + " of 10"; break;
    default: break;
  }
}

// Rebuilds the slots from the list. With two entries of one id the later one wins, and ids without
// a slot stay in the list alone.
void FFSaveTextsToBlock(QffSaveInfo& si) {
  si.aviAuthor.fill(std::string());
  for (int32_t i = 0; i < TextCount(si); ++i) {
    const int slot = SlotOf(si.texts[size_t(i)].id);
    if (slot >= 0) si.aviAuthor[size_t(slot)] = si.texts[size_t(i)].text;
  }
}

void FFSaveBlockToTexts(QffSaveInfo& si) {
  for (int slot = 0; slot < kSaveAviIds; ++slot) {
    const std::string id = kSaveAviAuthorIds[size_t(slot)];
    // Looks for the last entry of the id, the same one FFSaveTextsToBlock takes, so a round trip
    // changes the entry that was used.
    int32_t last = -1;
    for (int32_t i = 0; i < TextCount(si); ++i)
      if (si.texts[size_t(i)].id == id) last = i;
    const std::string& content = si.aviAuthor[size_t(slot)];
    // An existing entry is overwritten even by an empty slot, while a missing one is added only if
    // the slot has content.
    if (last >= 0)
      si.texts[size_t(last)].text = Cut(content, 255);
    else if (!content.empty())
      FFSaveAddInfo(si, id, content);
  }
}

void FFSavePrepare(QffSaveInfo& si, int32_t width, int32_t height, int32_t srcDepth, const QffSaveInfo& soundSettings,
                   const WAVEFORMATEX& srcSound, WAVEFORMATEX& outSound) {
  // an output that holds only sound
  if (si.formatId == NOT_FOUND) si.formatId = soundSettings.formatId;
  si.prepWidth = width;
  si.prepHeight = height;
  // The depth the format will store for this source depth, which can differ from srcDepth.
  si.prepDepth = FFStoredBpp(si.formatId, srcDepth);
  // The source format is the starting point; the MPEG, MPA and Ogg cases replace it.
  outSound = srcSound;
  switch (si.formatId) {
    case ffTGA: si.curOption = si.tgaRle; break;
    case ffTIFF: si.curOption = si.tifCompression; break;
    case ffSGI: si.curOption = si.sgiRle; break;
    case ffRAS: si.curOption = si.rasRle; break;
    case ffPNM: si.curOption = si.pnmAscii; break;
    case ffPNG: si.curOption = si.pngLevel; break;
    case ffHAV:
      si.curOption = si.havCodec;
      si.curKeyFrames = si.havKeyFrames;
      break;
    case ffJPEG: si.curQuality = si.jpgQuality; break;
    case ffMPEG:
      si.curOption = si.mpgType;
      si.curVideoRate = si.mpgVideoRate;
      // a movie's layer II sound is always stereo
      MpgAudioFormat(srcSound, outSound, true);
      // The sound rate comes from the sound settings, as si holds the picture side's choices.
      si.curAudioRate = soundSettings.mpgAudioRate;
      si.prepWidth = Mpeg16(width);
      si.prepHeight = Mpeg16(height);
      break;
    case ffAVI: {
      AviSetCurrentVC(si.avi);
      // The texts must be in their slots before AviSetVC runs and are taken back into the list
      // afterwards, whether it worked or not.
      FFSaveTextsToBlock(si);
      bool ok = false;
      // A codec that refuses the size or depth doesn't raise an error to the caller; prepDepth is
      // set to NOT_FOUND instead.
      FrameCatch("ConForm.FFSavePrepare.Avi", [&] {
        AviSetVC(si.prepWidth, si.prepHeight, si.prepDepth, false, nullptr);
        ok = true;
      });
      // The error state has to be read before ErrClear wipes it.
      ok = ok && ErrNone();
      ErrClear();
      FFSaveBlockToTexts(si);
      if (!ok) {
        si.prepDepth = NOT_FOUND;
      } else {
        si.prepDepth = AviCodecBpp();
        // Reads the settings back after the setup, so the prepared size below is the codec's
        // output size and not simply the requested one.
        AviGetVC(si.avi);
        si.curOption = int32_t(si.avi.fourCC);
        si.prepWidth = si.avi.outWidth;
        si.prepHeight = si.avi.outHeight;
      }
      break;
    }
    default: break;
  }
  // Runs after the picture side, so a separate MPA or Ogg sound output replaces the sound format
  // set above. Other sound formats leave it as it is.
  switch (soundSettings.formatId) {
    case ffMPA:
      MpgAudioFormat(srcSound, outSound, false);
      si.curAudioRate = soundSettings.mpgAudioRate;
      break;
    case ffOGG:
      OggAudioFormat(srcSound, outSound);
      si.curOggQuality = soundSettings.oggQuality;
      break;
    default: break;
  }
}

}  // namespace ts
