// The output settings record: defaults, automatic values, preparation and
// its stored form.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/CommonProcs.h"
#include "app/MainUnit.h"
#include "base/ByteIO.h"
#include "core/Basic.h"
#include "core/BuiltinPictures.h"
#include "core/ErrText.h"
#include "core/Helpers.h"
#include "formats/ConForm.h"
#include "formats/FF_MPG.h"

namespace ts {
namespace {

// True is stored as -1, not 1. Flag maps any nonzero value onto it, so the flags that pass through
// Normalise end up as 0 or -1.
constexpr int32_t kTrue = -1;
constexpr size_t kNameBytes = 255;

int32_t Flag(int32_t v) { return v ? kTrue : 0; }

// Frame rates and other doubles become counts only through a checked cut.
int32_t TruncChecked(double v) {
  // Casting NaN or an out-of-range double to an integer is undefined, so both are handled before
  // the cast. 29.97 gives 29, 1e12 gives INT32_MAX, and NaN or infinity gives 0.
  if (!std::isfinite(v)) return 0;
  return int32_t(std::clamp(std::trunc(v), double(INT32_MIN), double(INT32_MAX)));
}

void LogoSize(int32_t& width, int32_t& height) {
  const auto logo = BuiltinLogo();
  int32_t bits = 0;
  // A failed read zeroes both sizes, so the caller does not get one valid and one stale value.
  if (!ImgFromFnSize(logo.data(), logo.size(), width, height, bits)) width = height = 0;
}

bool HasCapability(int32_t id, int32_t capability) {
  if (id == NOT_FOUND) return false;
  // ffNone is ruled out before the mask test, so a format without flags on the output side cannot
  // pass as capable.
  const int32_t flags = FFGetFlags(id, ffSideOutput);
  return flags != ffNone && (flags & capability) != 0;
}

bool ValidDepth(int32_t d) { return d == 8 || d == 15 || d == 16 || d == 24 || d == 32; }

// ---- stored form ----

void StoreWave(ByteWriter& w, const WAVEFORMATEX& f) {
  // The fields are written one by one so that struct padding stays out of the file. They take
  // 2+2+4+4+2+2+2 = 18 bytes, and LoadWave must read them in this same order and width.
  w.U16(f.wFormatTag);
  w.U16(f.nChannels);
  w.U32(f.nSamplesPerSec);
  w.U32(f.nAvgBytesPerSec);
  w.U16(f.nBlockAlign);
  w.U16(f.wBitsPerSample);
  w.U16(f.cbSize);
}

WAVEFORMATEX LoadWave(ByteReader& r) {
  WAVEFORMATEX f;
  f.wFormatTag = r.U16();
  f.nChannels = r.U16();
  f.nSamplesPerSec = r.U32();
  f.nAvgBytesPerSec = r.U32();
  f.nBlockAlign = r.U16();
  f.wBitsPerSample = r.U16();
  f.cbSize = r.U16();
  return f;
}

void StorePrepared(ByteWriter& w, const QoutPrepared& p) {
  // Four 32-bit values followed by the 18-byte wave format make 34 bytes. LoadPrepared walks the
  // same list, so a change here needs the same change there.
  for (int32_t v : {p.formatId, p.width, p.height, p.depth}) w.I32(v);
  StoreWave(w, p.sound);
}

QoutPrepared LoadPrepared(ByteReader& r) {
  QoutPrepared p;
  for (int32_t* v : {&p.formatId, &p.width, &p.height, &p.depth}) *v = r.I32();
  p.sound = LoadWave(r);
  return p;
}

// A name whose text does not fit back into its field is no name we could keep.
std::string LoadName(ByteReader& r) {
  std::string s = r.ShortString(kNameBytes);
  return s.size() <= kNameBytes ? s : std::string();
}

WAVEFORMATEX DefaultSound() {
  WAVEFORMATEX f;
  WaveFormatPCM(f, 8000, 1, 8);
  return f;
}

// Plain PCM whose derived fields agree with its rate, channels and bits.
bool ConsistentPcm(const WAVEFORMATEX& f) {
  if (f.wFormatTag != platform::WAVE_FORMAT_PCM || f.nChannels < 1 || f.nChannels > 8) return false;
  if (f.nSamplesPerSec < 1 || f.nSamplesPerSec > 384000) return false;
  if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16 && f.wBitsPerSample != 24 && f.wBitsPerSample != 32) return false;
  // For 16-bit stereo at 44100 Hz the alignment must be 2 * 2 = 4 and the byte rate 4 * 44100 =
  // 176400. The limits tested above keep this product well inside 32 bits.
  const uint32_t align = uint32_t(f.wBitsPerSample / 8) * f.nChannels;
  return f.nBlockAlign == align && f.nAvgBytesPerSec == align * f.nSamplesPerSec && f.cbSize == 0;
}

double ValidRate(double rate) {
  // NaN fails both comparisons, so it needs its own test. A bad rate becomes the DefaultFPS option
  // and is not moved to the nearest limit; ReadLocal keeps that option inside the same limits.
  if (!std::isfinite(rate) || rate < kDefaultFPSMin || rate > kDefaultFPSMax) return DefaultFPS;
  return rate;
}

double ValidDuration(double d) { return std::isfinite(d) && d >= 0 ? d : 0.0; }

// Returns v if it is one of the allowed values, otherwise def. It suits fields where clamping
// would make no sense, such as a frame order of 1 or -1.
int32_t InSet(int32_t v, std::initializer_list<int32_t> allowed, int32_t def) {
  return std::find(allowed.begin(), allowed.end(), v) != allowed.end() ? v : def;
}

// A settings block from a file: its side is the slot it sits in, and a format
// id that no writer knows is none.
void NormaliseSettings(QffSaveInfo& si, int32_t capability) {
  si.valid = kTrue;
  si.capabilityMask = capability;
  if (si.formatId != NOT_FOUND && !FFCanSave(si.formatId)) si.formatId = NOT_FOUND;
}

void Normalise(QoutputData& o) {
  // From here on each field is forced into its legal range, whatever the file held. The order
  // matters for the crops, which are checked against sizes that must already be clamped.
  o.outputMode = InSet(o.outputMode, {0, 1, 2, 3}, 0);
  NormaliseSettings(o.videoSettings, ffPictures);
  NormaliseSettings(o.audioSettings, ffSound);
  for (int32_t* f :
       {&o.autoSize, &o.autoFrameRate, &o.autoDepth, &o.videoOn, &o.keepDuration, &o.resizeBack, &o.singlePalette,
        &o.grayscale, &o.autoSampleRate, &o.autoChannels, &o.autoBits, &o.autoInterleave, &o.audioOn})
    *f = Flag(*f);
  o.videoFrames = std::max(o.videoFrames, 0);
  o.audioSamples = std::max(o.audioSamples, 0);
  o.frameRate = ValidRate(o.frameRate);
  o.videoDuration = ValidDuration(o.videoDuration);
  o.audioDuration = ValidDuration(o.audioDuration);
  if (!ValidDepth(o.depth)) o.depth = 24;
  // The format must exist on the output side and have the right capability; a sound-only format in
  // the video slot becomes NOT_FOUND.
  if (!HasCapability(o.videoFormat, ffPictures)) o.videoFormat = NOT_FOUND;
  if (!HasCapability(o.audioFormat, ffSound)) o.audioFormat = NOT_FOUND;
  for (int32_t* s : {&o.srcWidth, &o.srcHeight, &o.resizedWidth, &o.resizedHeight, &o.finalWidth, &o.finalHeight})
    *s = std::clamp(*s, 1, kOutputMaxSize);
  o.scaleMethod = InSet(o.scaleMethod, {0, 1}, 1);
  o.smallMode = InSet(o.smallMode, {0, 1, 2, 3}, 0);
  o.largeMode = InSet(o.largeMode, {0, 1, 2, 3}, 0);
  // Keeps the low 24 bits and drops the top byte.
  o.borderColor &= 0xFFFFFF;
  o.divisor = std::clamp(o.divisor, 1, 256);
  for (int32_t* c : {&o.cropLeft, &o.cropRight, &o.cropTop, &o.cropBottom}) *c = std::max(*c, 0);
  // At least one pixel must remain in each direction. Width 100 with crops 60 and 40 leaves 0, so
  // all four crops are dropped, the vertical ones too. The 64-bit sum keeps huge crops from a file
  // from overflowing.
  if (int64_t(o.resizedWidth) - o.cropLeft - o.cropRight < 1 || int64_t(o.resizedHeight) - o.cropTop - o.cropBottom < 1)
    o.cropLeft = o.cropRight = o.cropTop = o.cropBottom = 0;
  o.rotation = InSet(o.rotation, {0, 1, 2, 3}, 0);
  o.frameOrder = InSet(o.frameOrder, {1, -1}, 1);
  o.dithering = InSet(o.dithering, {0, 1, 2}, 2);
  if (!ConsistentPcm(o.soundFormat)) o.soundFormat = DefaultSound();
  o.interleave = std::clamp(o.interleave, 0, 1000000);
  // loaded settings are prepared again before use
  OutputInvalidatePrepared(o.videoPrepared);
  OutputInvalidatePrepared(o.audioPrepared);
  // This flag is not part of the stored form. Zero keeps CalcOptimalOutput from replacing the byte
  // rate that came with the loaded settings.
  o.autoDataRate = 0;
}

// Full path of a name; false (name emptied) when it would not fit the record.
bool MakeAbsolute(std::string& name) {
  // An empty name means that no file is chosen and has to stay empty, not turn into a folder path.
  if (name.empty()) return true;
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(name, ec);
  // If absolute() fails, the name stays as given and only its length is checked. The normal form
  // is worked out from the text alone, so "/a/../b" becomes "/b" without looking at the disk.
  if (!ec) name = p.lexically_normal().string();
  if (name.size() <= kNameBytes) return true;
  return false;
}

void AskFrameRate(QoutputData& out) {
  // Asks only in interactive use, with the warning switched on and a rate that was set
  // automatically. Exactly 60 does not trigger the question, and the negated comparison also lets
  // NaN through without asking.
  if (!gInteractive || !WarningFPS || !out.autoFrameRate || !(out.frameRate > 60.0)) return;
  const std::string text = "The output frame rate is set to " + FloatToStrEx(0, 2, out.frameRate) +
                           ", probably because " + "it was automatically copied from the input files. " +
                           "That's unusually high value and may cause problems with some media players. " + "\r\n\r\n" +
                           "Would you like to set it to more standard 30 fps and turn off \"Keep Duration\"?";
  // Without a yesNo handler the answer counts as no and the rate stays.
  const char answer = AppUi().yesNo ? AppUi().yesNo(text, 1) : 'N';
  if (answer != 'Y') return;
  // The automatic rate must go off as well, or the next CalcOptimalOutput would fetch the high
  // rate from the input files again.
  out.autoFrameRate = 0;
  out.frameRate = 30.0;
  out.keepDuration = 0;
}

}  // namespace

bool QoutputDataStore(ByteWriter& w, const QoutputData& o) {
  bool ok = true;
  // The order of the writes is the file layout. QoutputDataLoad reads the same fields in the same
  // order, so a field added or moved here must be added or moved there, and kOutputDataStoredBytes
  // must match the new size.
  w.I32(o.outputMode);
  QffSaveInfoStore(w, o.videoSettings);
  StorePrepared(w, o.videoPrepared);
  for (int32_t v : {o.autoSize, o.autoFrameRate, o.autoDepth, o.videoOn}) w.I32(v);
  // The call stands before "&& ok" so that short-circuiting cannot skip a name after an earlier
  // one was refused. One refused name makes the whole result false, though the remaining fields
  // are still written.
  ok = w.ShortString(o.videoFile, kNameBytes, ShortFit::Refuse) && ok;
  ok = w.ShortString(o.videoFileRun, kNameBytes, ShortFit::Refuse) && ok;
  w.I32(o.videoFrames);
  w.F64(o.frameRate);
  w.I32(o.keepDuration);
  w.F64(o.videoDuration);
  for (int32_t v : {o.depth, o.videoFormat, o.srcWidth, o.srcHeight, o.scaleMethod, o.smallMode, o.largeMode}) w.I32(v);
  w.U32(o.borderColor);
  for (int32_t v :
       {o.divisor, o.resizedWidth, o.resizedHeight, o.cropLeft, o.cropRight, o.cropTop, o.cropBottom, o.resizeBack,
        o.rotation, o.finalWidth, o.finalHeight, o.frameOrder, o.singlePalette, o.dithering, o.grayscale})
    w.I32(v);
  QffSaveInfoStore(w, o.audioSettings);
  StorePrepared(w, o.audioPrepared);
  for (int32_t v : {o.autoSampleRate, o.autoChannels, o.autoBits, o.autoInterleave, o.audioOn}) w.I32(v);
  ok = w.ShortString(o.audioFile, kNameBytes, ShortFit::Refuse) && ok;
  ok = w.ShortString(o.audioFileRun, kNameBytes, ShortFit::Refuse) && ok;
  w.I32(o.audioFormat);
  w.I32(o.audioSamples);
  w.F64(o.audioDuration);
  StoreWave(w, o.soundFormat);
  w.I32(o.interleave);
  return ok;
}

bool QoutputDataLoad(std::span<const uint8_t> bytes, QoutputData& out) {
  // The stored form has one exact size, so a shorter or longer block is turned away before
  // anything is read.
  if (bytes.size() != kOutputDataStoredBytes) return false;
  ByteReader r(bytes);
  // Everything is read into a local record. The caller's record is assigned only at the end, so it
  // is unchanged whenever this returns false.
  QoutputData o;
  o.outputMode = r.I32();
  if (!QffSaveInfoLoad(r, o.videoSettings)) return false;
  o.videoPrepared = LoadPrepared(r);
  for (int32_t* v : {&o.autoSize, &o.autoFrameRate, &o.autoDepth, &o.videoOn}) *v = r.I32();
  o.videoFile = LoadName(r);
  o.videoFileRun = LoadName(r);
  o.videoFrames = r.I32();
  o.frameRate = r.F64();
  o.keepDuration = r.I32();
  o.videoDuration = r.F64();
  for (int32_t* v : {&o.depth, &o.videoFormat, &o.srcWidth, &o.srcHeight, &o.scaleMethod, &o.smallMode, &o.largeMode})
    *v = r.I32();
  o.borderColor = r.U32();
  for (int32_t* v : {&o.divisor, &o.resizedWidth, &o.resizedHeight, &o.cropLeft, &o.cropRight, &o.cropTop,
                     &o.cropBottom, &o.resizeBack, &o.rotation, &o.finalWidth, &o.finalHeight, &o.frameOrder,
                     &o.singlePalette, &o.dithering, &o.grayscale})
    *v = r.I32();
  if (!QffSaveInfoLoad(r, o.audioSettings)) return false;
  o.audioPrepared = LoadPrepared(r);
  for (int32_t* v : {&o.autoSampleRate, &o.autoChannels, &o.autoBits, &o.autoInterleave, &o.audioOn}) *v = r.I32();
  o.audioFile = LoadName(r);
  o.audioFileRun = LoadName(r);
  o.audioFormat = r.I32();
  o.audioSamples = r.I32();
  o.audioDuration = r.F64();
  o.soundFormat = LoadWave(r);
  o.interleave = r.I32();
  // The plain reads above are not checked one by one; this single test covers them, and also
  // requires that no bytes are left over.
  if (!r.Ok() || r.Remaining() != 0) return false;
  Normalise(o);
  out = std::move(o);
  return true;
}

// OutputPrepareSave compares format ids first, so once a real format is chosen this mark makes it
// prepare again, even if the sizes or the sound format have not changed.
void OutputInvalidatePrepared(QoutPrepared& prepared) { prepared.formatId = NOT_FOUND; }

void OutputSaveInfoInit(QffSaveInfo& settings, QoutPrepared& prepared, int32_t capability) {
  FFSaveInit(settings, capability);
  OutputInvalidatePrepared(prepared);
}

void SetOutputDefaults(QoutputData& o, bool resetVideo, bool resetAudio) {
  // The mode describes video and audio together, so resetting just one side leaves it alone.
  if (resetVideo && resetAudio) o.outputMode = 0;
  if (resetVideo) {
    OutputSaveInfoInit(o.videoSettings, o.videoPrepared, ffPictures);
    o.autoSize = o.autoFrameRate = o.autoDepth = kTrue;
    o.videoOn = 0;
    o.videoFile.clear();
    o.videoFileRun.clear();
    o.videoFrames = 0;
    o.frameRate = DefaultFPS;
    o.keepDuration = kTrue;
    o.videoDuration = 0.0;
    o.depth = 32;
    o.videoFormat = NOT_FOUND;
    LogoSize(o.srcWidth, o.srcHeight);
    o.scaleMethod = 1;
    o.smallMode = o.largeMode = 0;
    o.borderColor = 0;
    o.divisor = 1;
    // With no crop, no rotation and a divisor of 1, the resized and final sizes equal the source
    // size, here that of the built-in logo.
    o.resizedWidth = o.finalWidth = o.srcWidth;
    o.resizedHeight = o.finalHeight = o.srcHeight;
    o.cropLeft = o.cropRight = o.cropTop = o.cropBottom = 0;
    o.resizeBack = 0;
    o.rotation = 0;
    o.frameOrder = 1;
    o.singlePalette = kTrue;
    o.dithering = 2;
    o.grayscale = 0;
    o.autoDataRate = kTrue;
  }
  if (resetAudio) {
    OutputSaveInfoInit(o.audioSettings, o.audioPrepared, ffSound);
    o.autoSampleRate = o.autoChannels = o.autoBits = o.autoInterleave = kTrue;
    o.audioOn = 0;
    o.audioFile.clear();
    o.audioFileRun.clear();
    o.audioFormat = NOT_FOUND;
    o.audioDuration = 0.0;
    o.soundFormat = DefaultSound();
    // Derived from the frame rate, so the video reset has to come first. When both are reset, a
    // DefaultFPS of 30.0 gives 30; when only audio is reset, the current rate is used.
    o.interleave = TruncChecked(o.frameRate);
  }
}

void OutputFinalSize(QoutputData& o) {
  // Same rule as in Normalise, needed again because the sizes may have changed since then, for
  // example when CalcOptimalOutput takes them from a new input file.
  if (int64_t(o.resizedWidth) - o.cropLeft - o.cropRight < 1 || int64_t(o.resizedHeight) - o.cropTop - o.cropBottom < 1)
    o.cropLeft = o.cropRight = o.cropTop = o.cropBottom = 0;
  int64_t w = o.resizedWidth, h = o.resizedHeight;
  // With resizeBack set, cropping does not shrink the output. A 640x480 picture cropped by 20 on
  // the left and right ends as 600x480 without it and stays 640x480 with it.
  if (!o.resizeBack) {
    w -= int64_t(o.cropLeft) + o.cropRight;
    h -= int64_t(o.cropTop) + o.cropBottom;
  }
  int32_t fw = int32_t(std::clamp<int64_t>(w, INT32_MIN, INT32_MAX));
  int32_t fh = int32_t(std::clamp<int64_t>(h, INT32_MIN, INT32_MAX));
  ImgRotateSize(fw, fh, fw, fh, o.rotation);
  if (o.divisor > 1) {
    fw = DivNearest(fw, o.divisor);
    fh = DivNearest(fh, o.divisor);
  }
  // any divisor: no picture is larger than the engine takes
  o.finalWidth = std::clamp(fw, 1, kOutputMaxSize);
  o.finalHeight = std::clamp(fh, 1, kOutputMaxSize);
}

bool OutputVideoFormatFromName(QoutputData& o) {
  int32_t id = FFGetFormat(o.videoFile, ffSideOutput);
  // A known format that cannot hold pictures counts as none. The id goes into both the record and
  // its settings block so that the two agree, and the result tells the caller whether the format
  // changed.
  if (!HasCapability(id, ffPictures)) id = NOT_FOUND;
  const bool changed = id != o.videoFormat;
  o.videoFormat = id;
  FFSaveSetFormat(o.videoSettings, id);
  return changed;
}

bool OutputAudioFormatFromName(QoutputData& o) {
  int32_t id = FFGetFormat(o.audioFile, ffSideOutput);
  // Audio counterpart of OutputVideoFormatFromName, with ffSound as the required capability.
  if (!HasCapability(id, ffSound)) id = NOT_FOUND;
  const bool changed = id != o.audioFormat;
  o.audioFormat = id;
  FFSaveSetFormat(o.audioSettings, id);
  return changed;
}

// Prepares the save settings only if something differs from the last preparation, and returns
// false without changing anything if nothing does. soundFormat works both ways: it brings in the
// wanted format and takes back the one that FFSavePrepare produced.
bool OutputPrepareSave(QffSaveInfo& picture, QoutPrepared& picturePrepared, int32_t width, int32_t height,
                       WAVEFORMATEX& soundFormat, QffSaveInfo& sound, QoutPrepared& soundPrepared, int32_t depth) {
  const bool needPicture = picture.formatId != picturePrepared.formatId || width != picturePrepared.width ||
                           height != picturePrepared.height || depth != picturePrepared.depth;
  const bool needSound =
      sound.formatId != soundPrepared.formatId || WaveFormatCompare(soundFormat, soundPrepared.sound) != 0;
  if (!needPicture && !needSound) return false;
  WAVEFORMATEX prepared{};
  // Picture and sound are passed together even if only one of them changed; the two tests below
  // decide which prepared record is renewed.
  FFSavePrepare(picture, width, height, depth, sound, soundFormat, prepared);
  if (needPicture)
    picturePrepared = QoutPrepared{picture.formatId, picture.prepWidth, picture.prepHeight, picture.prepDepth, {}};
  if (needSound) {
    soundPrepared.formatId = sound.formatId;
    soundPrepared.sound = prepared;
  }
  // Writing the result back lets a later call compare equal to soundPrepared, so an unchanged
  // sound format does not cause another preparation.
  soundFormat = prepared;
  return true;
}

void CalcOptimalOutput(QoutputData& o) {
  Frame("CommonProcs.CalcOptimalOutput", [&] {
    // Only fields whose auto flag is set are derived from the project; the others keep the user's
    // values. The steps build on each other: size, rate and depth come before the preparation, and
    // the frame rate before the interleave.
    const bool hasVideo = !gProject.video.blocks.empty();
    const bool hasAudio = !gProject.audio.blocks.empty();
    if (hasVideo) {
      if (o.autoSize) {
        // The file behind the first video block sets the size for the whole output. If it cannot
        // be found, the present size stays.
        const QMMFileInfo* f = MMFile_GetPtrByIndex(gProject, gProject.video.blocks.front()->fileIndex);
        if (f) {
          o.srcWidth = f->info.pic.width;
          o.srcHeight = f->info.pic.height;
          o.scaleMethod = 1;
          o.resizedWidth = o.srcWidth;
          o.resizedHeight = o.srcHeight;
          // The user's crop, rotation and divisor are kept and applied to the new size.
          OutputFinalSize(o);
        }
      }
      if (o.autoFrameRate) {
        double rate = 0;
        for (const auto& f : gProject.files)
          if (std::isfinite(f->info.pic.frameRate)) rate = std::max(rate, f->info.pic.frameRate);
        // Here the highest rate among the project's files has been found. If no file has a usable
        // one, the DefaultFPS option steps in.
        if (rate < 0.001) rate = DefaultFPS;
        o.frameRate = rate;
        o.videoFrames = gProject.video.totalQuants;
        // 300 frames at 25 fps give 12 seconds. The zero test guards the division.
        o.videoDuration = o.frameRate == 0 ? 0.0 : o.videoFrames / o.frameRate;
        o.keepDuration = kTrue;
      }
      if (o.autoDepth) {
        int32_t bits = 0;
        for (const auto& f : gProject.files) bits = std::max(bits, f->info.pic.bitsPP);
        // The deepest input decides, kept between 8 and 32, so a 1-bit picture asks for 8. If no
        // file reports a depth, the old one stays.
        if (bits > 0) o.depth = std::clamp(bits, 8, 32);
        o.singlePalette = HasCapability(o.videoFormat, ffMovie) ? kTrue : 0;
      }
      if (o.autoDataRate) {
        // -1 means that no file has given a rate yet. The loop looks for the lowest data rate
        // among the inputs, not the highest.
        int64_t best = -1;
        for (const auto& f : gProject.files) {
          const QUniInfo& i = f->info;
          const bool v = i.pic.has && i.pic.usable && i.pic.duration > 0.1;
          const bool s = i.snd.has && i.snd.usable && i.snd.duration > 0.1;
          // With both streams usable the mean of their durations is taken, otherwise the one that
          // is usable. Zero makes the next line skip the file.
          const double d = v && s ? (i.pic.duration + i.snd.duration) / 2 : v ? i.pic.duration : s ? i.snd.duration : 0;
          if (!(i.fileSize > 0) || !(d > 0.1) || !std::isfinite(i.fileSize / d)) continue;
          // In units of 1024 bytes per second: 6144000 bytes over 60 seconds are 6000 / 60 = 100.
          // The limit keeps the later cast to 32 bits valid.
          const int64_t rate = int64_t(std::min(std::nearbyint(i.fileSize / 1024 / d), double(INT32_MAX)));
          if (best < 0 || rate < best) best = rate;
        }
        if (best >= 0) FFSaveSetByteRate(o.videoSettings, int32_t(best));
      }
    }
    if (hasAudio && (o.autoSampleRate || o.autoChannels || o.autoBits)) {
      int64_t rate = 0, channels = 0, bits = 0;
      for (const auto& b : gProject.audio.blocks) {
        // A block that does not come from a file counts with these minimum values, so it cannot
        // raise the result above what the real files need.
        int64_t r = 8000, c = 1, n = 8;
        if (MMBlockP_IsFile(b.get())) {
          const QMMFileInfo* f = MMFile_GetPtrByIndex(gProject, b->fileIndex);
          if (!f) continue;
          r = TruncChecked(f->info.snd.sampleRate);
          c = f->info.snd.channels;
          n = f->info.snd.bits;
        }
        // Each property takes its own maximum. 44100 Hz mono 16-bit together with 22050 Hz stereo
        // 8-bit gives 44100 Hz stereo 16-bit, a format that neither input has.
        rate = std::max(rate, r);
        channels = std::max(channels, c);
        bits = std::max(bits, n);
      }
      // Properties that are not automatic go back to the user's values before the format is
      // rebuilt, because WaveFormatPCM sets all three at once.
      if (!o.autoSampleRate) rate = o.soundFormat.nSamplesPerSec;
      if (!o.autoChannels) channels = o.soundFormat.nChannels;
      if (!o.autoBits) bits = o.soundFormat.wBitsPerSample;
      // The ranges are tested in 64 bits before the narrowing casts. If one fails, the previous
      // sound format stays.
      if (rate > 0 && channels > 0 && bits > 0 && rate <= UINT32_MAX && channels <= UINT16_MAX && bits <= UINT16_MAX)
        WaveFormatPCM(o.soundFormat, uint32_t(rate), uint16_t(channels), uint16_t(bits));
      OutputPrepareSave(o.videoSettings, o.videoPrepared, o.finalWidth, o.finalHeight, o.soundFormat, o.audioSettings,
                        o.audioPrepared, o.depth);
      o.audioSamples = gProject.audio.totalQuants;
      o.audioDuration = gProject.audio.totalTime;
    }
    // Runs after the frame rate is settled, and also for projects without audio. A rate of 29.97
    // gives 29.
    if (o.autoInterleave) o.interleave = TruncChecked(o.frameRate);
    // a size or depth change with video only would otherwise stay prepared for the old values
    if (o.videoOn || o.audioOn)
      OutputPrepareSave(o.videoSettings, o.videoPrepared, o.finalWidth, o.finalHeight, o.soundFormat, o.audioSettings,
                        o.audioPrepared, o.depth);
  });
}

void OutputFiles_OnChange(QoutputData& o, bool refresh) {
  Frame("CommonProcs.OutputFiles_OnChange", [&] {
    for (std::string* name : {&o.videoFile, &o.audioFile}) {
      if (MakeAbsolute(*name)) continue;
      // Copied before the name is cleared, because the error report still needs the full path.
      const std::string refused = *name;
      name->clear();
      FSetLastName(refused);  // the message names the last file handed to the file table
      ErrSetEx(kErrFile, kFileCreate, refused, __LINE__);
    }
    // Modes 0, 1 and 2 write video, while the audio test further down accepts 0, 1 and 3. So 2 is
    // video alone and 3 is audio alone.
    o.videoOn = Flag(HasCapability(o.videoFormat, ffPictures) && o.outputMode >= 0 && o.outputMode <= 2);
    if (o.videoOn) {
      // MPEG video permits only a fixed list of frame rates, so the rate is adjusted before
      // AskFrameRate looks at it.
      if (o.videoFormat == ffMPEG) o.frameRate = MpgValidFrameRate(o.frameRate);
      OutputPrepareSave(o.videoSettings, o.videoPrepared, o.finalWidth, o.finalHeight, o.soundFormat, o.audioSettings,
                        o.audioPrepared, o.depth);
      // The format may have settled on another size or depth than was asked for. The record takes
      // these over so that it describes what will be written.
      o.finalWidth = o.videoSettings.prepWidth;
      o.finalHeight = o.videoSettings.prepHeight;
      o.depth = o.videoSettings.prepDepth;
      if (!ValidDepth(o.depth)) o.depth = 24;
    } else {
      o.videoFile.clear();
      if (o.depth == NOT_FOUND || o.depth == 0) o.depth = 24;
    }
    AskFrameRate(o);
    if (o.outputMode == 0) {
      // In mode 0 both streams share one file, so audio follows the video name. If video was
      // switched off above, that name is empty by now and the audio format is looked up from an
      // empty name.
      o.audioFile = o.videoFile;
      o.audioFormat = FFGetFormat(o.audioFile, ffSideOutput);
      FFSaveSetFormat(o.audioSettings, o.audioFormat);
    }
    o.audioOn = Flag(o.audioFormat != NOT_FOUND && FFCanSave(o.audioFormat) && HasCapability(o.audioFormat, ffSound) &&
                     (o.outputMode == 0 || o.outputMode == 1 || o.outputMode == 3));
    if (o.audioOn)
      OutputPrepareSave(o.videoSettings, o.videoPrepared, o.finalWidth, o.finalHeight, o.soundFormat, o.audioSettings,
                        o.audioPrepared, o.depth);
    else
      o.audioFile.clear();
    if (refresh && AppUi().refreshOutput) AppUi().refreshOutput();
  });
}

}  // namespace ts
