/*
 * Routes movie and sound calls to format modules through a table of function pointers, one row per
 * format id. Opening or creating picks a row, allocates that module's state block under the
 * record's matching pointer field, runs the module and then binds the record's views to fields
 * inside the block. Later calls find the row again from the record's format id, check that the
 * block still exists and whether the file is being read or written, and forward to the module.
 * Closing destroys the state and clears the record, so a record must be opened or created before
 * other calls do anything useful with it.
 */
#include "formats/ConFormMvi.h"

#include <algorithm>
#include <limits>
#include <new>
#include <type_traits>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/FF_HAV.h"
#include "core/Memory.h"
#include "formats/ConForm.h"
#include "formats/FF_AVI.h"
#include "formats/FF_FLC.h"
#include "formats/FF_GIF.h"
#include "formats/FF_MPG.h"
#include "formats/FF_OGG.h"
#include "formats/FF_WAV.h"

namespace ts {

namespace {

// What a movie or sound module offers the layer. A format whose module is not
// built yet has only its id, tag and state field; its open and create answer
// "Movie format not supported.", and so does its information. A null
// operation does nothing for that format.
struct QMviModule {
  int32_t id = 0;
  const char* tag = "";              // state block names: "ConForm.MviOpen.mf." + tag
  void* QMviFile::*state = nullptr;  // the record's pointer to the module state
  // Must be the size of the same type that construct and destroy are instantiated for, since
  // StartModule allocates this many raw bytes and builds the object in them.
  size_t stateSize = 0;
  void (*construct)(void* state) = nullptr;
  // Ends the object's life only. The bytes are released separately, by MemFree in MviClose or by
  // the failed scope.
  void (*destroy)(void* state) = nullptr;
  void (*info)(const std::string& name, QffInfo& info, OpenProgressProc progress, int32_t user) = nullptr;
  void (*setOptions)(const QffSaveInfo& settings) = nullptr;  // the current option values of an output
  void (*open)(QMviFile& mv, const std::string& name, OpenProgressProc progress, int32_t user) = nullptr;
  // frameRate goes in and out: the module gets the caller's own variable and may change it.
  void (*create)(QMviFile& mv, const std::string& name, double& frameRate, int32_t frames) = nullptr;
  // Runs once, after open or create has returned, because it also copies plain values such as
  // hasSound out of the filled state.
  void (*bind)(QMviFile& mv) = nullptr;
  void (*setPos)(QMviFile& mv, int32_t frame) = nullptr;
  void (*imgLoad)(QMviFile& mv, Qimg& img, int32_t frame, int32_t mode) = nullptr;
  void (*sndLoad)(QMviFile& mv, Qsnd& sound, int32_t first, int32_t mode, int32_t count) = nullptr;
  void (*imgSave)(QMviFile& mv, const Qimg& img) = nullptr;
  void (*sndSave)(QMviFile& mv, const Qsnd& sound) = nullptr;
  void (*close)(QMviFile& mv) = nullptr;
  void (*setCustomInfo)(QMviFile& mv, const std::string& textId, const std::string& text) = nullptr;
};

// Builds the state inside a block that is already allocated. The empty parentheses
// value-initialize it, so for a type without a constructor of its own, members lacking an
// initializer start at zero.
template <class S>
void Construct(void* p) {
  ::new (p) S();
}
template <class S>
void Destroy(void* p) {
  // No memory is freed here, so the caller still has to release the block, and only after this
  // call.
  static_cast<S*>(p)->~S();
}

// Field conversions for the views: 64-bit counters are clamped, flags read 1.
template <class T, class U>
T ReadAs(const void* p) {
  // The cast holds only when U is the exact type of the field behind p. Bind ensures this by
  // taking the address and U from the same argument.
  const U& v = *static_cast<const U*>(p);
  if constexpr (std::is_same_v<U, bool>) {
    return v ? T(1) : T(0);
  } else if constexpr (std::is_integral_v<U> && std::is_integral_v<T> && sizeof(U) > sizeof(T)) {
    // A signed 64-bit count of 5,000,000,000 read as int32_t gives 2,147,483,647 instead of a
    // wrapped number.
    return T(std::clamp<U>(v, U(std::numeric_limits<T>::min()), U(std::numeric_limits<T>::max())));
  } else {
    // Integers of equal or smaller size, floating-point values and whole structs such as
    // WAVEFORMATEX are converted or copied here without a range check.
    return T(v);
  }
}

// Stores the field's address and a reader made for its type, not its value. The field must
// therefore stay in place for as long as the view is used, which holds while the state block is
// allocated. Passing a temporary would leave the view pointing at nothing.
template <class T, class U>
void Bind(QMviRef<T>& ref, const U& field) {
  ref.src = &field;
  ref.read = &ReadAs<T, U>;
}

// ---- HAV -------------------------------------------------------------------

QHAVFile& Hav(QMviFile& mv) { return *static_cast<QHAVFile*>(mv.hav); }

void HavInfo(const std::string& name, QffInfo& info, OpenProgressProc, int32_t) { HAVInfo(name, info); }
void HavSetOptions(const QffSaveInfo& s) {
  // These setters take no file record, so the values go to the module as a whole rather than to
  // one open movie.
  HAVCodec(s.curOption);
  HAVKeyFrameRate(s.curKeyFrames);
}

void HavOpen(QMviFile& mv, const std::string& name, OpenProgressProc, int32_t) { HAVOpen(Hav(mv), name); }
void HavCreate(QMviFile& mv, const std::string& name, double& frameRate, int32_t) {
  HAVCreate(Hav(mv), name, frameRate);
}
void HavBind(QMviFile& mv) {
  const QHAVFile& f = Hav(mv);
  Bind(mv.width, f.header.width);
  Bind(mv.height, f.header.height);
  Bind(mv.bytesPP, f.header.bytesPP);
  mv.bitsPP.src = &f;
  // The header is read for bytes per pixel only, so the bits are worked out at each read: 3 bytes
  // give 24 bits.
  mv.bitsPP.read = [](const void* p) -> int32_t { return static_cast<const QHAVFile*>(p)->header.bytesPP * 8; };
  Bind(mv.frameRate, f.header.frameRate);
  Bind(mv.frameCount, f.header.frames);
  Bind(mv.currentFrame, f.nextFrame);  // next 0-based frame = last 1-based one done
  Bind(mv.samplePos, f.audioNextFrame);
  Bind(mv.writing, f.writing);
  // This is the one format that binds frameStatus; for the others the view reads 0.
  Bind(mv.frameStatus, f.palChanged);
  // A plain value taken at bind time, unlike the views around it. Both header fields must be
  // non-zero for the file to count as having sound.
  mv.hasSound = f.header.sndFormat != 0 && f.header.sndFirst != 0 ? 1 : 0;
  Bind(mv.soundFormat, f.sound);
  // With a key rate of 1 no frame needs its predecessor. Any other rate, 0 included, is reported
  // as dependent.
  mv.buildsOnPrevious = f.header.keyRate != 1 ? 1 : 0;
}
void HavSetPos(QMviFile& mv, int32_t frame) { HAVImgSetPos(Hav(mv), frame); }
void HavImgLoad(QMviFile& mv, Qimg& img, int32_t frame, int32_t mode) { HAVImgLoad(Hav(mv), img, frame, mode); }
void HavSndLoad(QMviFile& mv, Qsnd& sound, int32_t first, int32_t mode, int32_t count) {
  HAVSndLoad(Hav(mv), sound, first, mode, count);
}
void HavImgSave(QMviFile& mv, const Qimg& img) { HAVImgSave(Hav(mv), img); }
void HavSndSave(QMviFile& mv, const Qsnd& sound) { HAVSndSave(Hav(mv), sound); }
void HavClose(QMviFile& mv) { HAVClose(Hav(mv)); }

// ---- MPEG and MPEG audio ----------------------------------------------------

QMPGFile& Mpg(QMviFile& mv) { return *static_cast<QMPGFile*>(mv.mpg); }

void MpgMviInfo(const std::string& name, QffInfo& info, OpenProgressProc progress, int32_t user) {
  MpgInfo(name, info, progress, user);
}
void MpgSetOptions(const QffSaveInfo& s) {
  MpgSetType(s.curOption);
  MpgBitRate(s.curVideoRate);
  MpgAudioBitRate(s.curAudioRate);
}
// Sets the audio rate alone, so the module's type and video rate stay as they were last set.
void MpaSetOptions(const QffSaveInfo& s) { MpgAudioBitRate(s.curAudioRate); }

void MpgMviOpen(QMviFile& mv, const std::string& name, OpenProgressProc progress, int32_t user) {
  // The module takes the user value before the progress callback, the reverse of this layer's
  // order.
  MpgOpen(Mpg(mv), name, 0, user, progress);
}
void MpgMviCreate(QMviFile& mv, const std::string& name, double& frameRate, int32_t frames) {
  MpgCreate(Mpg(mv), name, frameRate, frames);
}
// Serves both the MPEG and the MPEG audio rows, which share one state type and one record field.
// buildsOnPrevious is left at 0.
void MpgMviBind(QMviFile& mv) {
  const QMPGFile& f = Mpg(mv);
  Bind(mv.width, f.width);
  Bind(mv.height, f.height);
  Bind(mv.bytesPP, f.bytesPP);
  Bind(mv.bitsPP, f.bitsPP);
  Bind(mv.frameRate, f.frameRate);
  Bind(mv.frameCount, f.frameCount);
  Bind(mv.currentFrame, f.currentFrame);
  Bind(mv.samplePos, f.currentSample);
  Bind(mv.writing, f.writing);
  mv.hasSound = f.hasSound ? 1 : 0;
  Bind(mv.soundFormat, f.pcm);
}
void MpgMviImgLoad(QMviFile& mv, Qimg& img, int32_t frame, int32_t mode) { MpgImgLoad(Mpg(mv), img, frame, mode); }
void MpgMviSndLoad(QMviFile& mv, Qsnd& sound, int32_t first, int32_t mode, int32_t count) {
  MpgSndLoad(Mpg(mv), sound, first, mode, count);
}
void MpgMviImgSave(QMviFile& mv, const Qimg& img) { MpgImgSave(Mpg(mv), img); }
void MpgMviSndSave(QMviFile& mv, const Qsnd& sound) { MpgSndSave(Mpg(mv), sound); }
void MpgMviClose(QMviFile& mv) { MpgClose(Mpg(mv)); }

// ---- GIF -------------------------------------------------------------------

QGIFFile& Gif(QMviFile& mv) { return *static_cast<QGIFFile*>(mv.gif); }

void GifOpen(QMviFile& mv, const std::string& name, OpenProgressProc, int32_t) { GIFOpen(Gif(mv), name, false); }
// The writing view stays unbound and reads 0, so the layer treats an open GIF as being read.
void GifBind(QMviFile& mv) {
  const QGIFFile& f = Gif(mv);
  Bind(mv.width, f.width);
  Bind(mv.height, f.height);
  Bind(mv.bytesPP, f.bytesPP);
  Bind(mv.bitsPP, f.bitsPP);
  Bind(mv.frameRate, f.frameRate);
  Bind(mv.frameCount, f.frames);
  Bind(mv.currentFrame, f.current);
  // Taken once, after the open has filled the state. Any non-zero partial value marks the frames
  // as dependent.
  mv.buildsOnPrevious = f.partial != 0 ? 1 : 0;
}
void GifSetPos(QMviFile& mv, int32_t frame) { GIFSetPos(Gif(mv), frame); }
void GifImgLoad(QMviFile& mv, Qimg& img, int32_t frame, int32_t mode) { GIFLoad(Gif(mv), img, frame, mode); }
void GifClose(QMviFile& mv) { GIFClose(Gif(mv)); }

// ---- FLIC ------------------------------------------------------------------

QFLCFile& Flc(QMviFile& mv) { return *static_cast<QFLCFile*>(mv.flc); }

void FlcInfo(const std::string& name, QffInfo& info, OpenProgressProc, int32_t) { FLCInfo(name, info); }
void FlcOpen(QMviFile& mv, const std::string& name, OpenProgressProc, int32_t) { FLCOpen(Flc(mv), name); }
void FlcCreate(QMviFile& mv, const std::string& name, double& frameRate, int32_t) {
  FLCCreate(Flc(mv), name, frameRate);
}
void FlcBind(QMviFile& mv) {
  const QFLCFile& f = Flc(mv);
  Bind(mv.width, f.header.width);
  Bind(mv.height, f.header.height);
  Bind(mv.bytesPP, f.bytesPP);
  Bind(mv.bitsPP, f.bitsPP);
  Bind(mv.frameRate, f.frameRate);
  Bind(mv.frameCount, f.header.frames);
  Bind(mv.currentFrame, f.current);
  Bind(mv.writing, f.writing);
  // Set for every FLIC, including one being created; MviCreate puts it back to 0 afterwards.
  mv.buildsOnPrevious = 1;
}
// The picture shows `frame` afterwards only through the caller: the reader
// just moves past the frames before the next one.
void FlcSetPos(QMviFile& mv, int32_t frame) {
  QFLCFile& f = Flc(mv);
  // Going back is done by starting over, so even a step to the frame just before the present one
  // reads all the earlier frames again.
  FLCRewind(f);
  // Stands in for the picture argument the loader requires; it is dropped when the function
  // returns.
  Qimg none;
  while (f.current < frame) FLCLoadNext(f, none, true);
}
void FlcImgLoad(QMviFile& mv, Qimg& img, int32_t frame, int32_t mode) { FLCLoad(Flc(mv), img, frame, mode); }
void FlcImgSave(QMviFile& mv, const Qimg& img) { FLCSave(Flc(mv), img); }
void FlcClose(QMviFile& mv) { FLCClose(Flc(mv)); }

// ---- AVI -------------------------------------------------------------------

QAVIFile& Avi(QMviFile& mv) { return *static_cast<QAVIFile*>(mv.avi); }

void AviInfoRow(const std::string& name, QffInfo& info, OpenProgressProc, int32_t) { AviInfo(name, info); }
void AviOpenRow(QMviFile& mv, const std::string& name, OpenProgressProc, int32_t) { AviOpen(Avi(mv), name); }
void AviCreateRow(QMviFile& mv, const std::string& name, double& frameRate, int32_t) {
  AviCreate(Avi(mv), name, frameRate);
}
void AviBind(QMviFile& mv) {
  const QAVIFile& f = Avi(mv);
  Bind(mv.width, f.width);
  Bind(mv.height, f.height);
  Bind(mv.bytesPP, f.bytesPP);
  Bind(mv.bitsPP, f.bitsPP);
  Bind(mv.frameRate, f.frameRate);
  Bind(mv.frameCount, f.frameCount);
  Bind(mv.currentFrame, f.current);  // next 0-based frame = last 1-based one done
  Bind(mv.samplePos, f.samplePos);
  Bind(mv.writing, f.writing);
  mv.hasSound = f.hasSound;
  mv.soundFormat.src = &f;
  // The format sits in a different member for reading and for writing, so the choice is made at
  // each read of the view.
  mv.soundFormat.read = [](const void* p) -> WAVEFORMATEX {
    const QAVIFile& a = *static_cast<const QAVIFile*>(p);
    return a.writing ? a.soundWriteFormat : a.sl.outFormat;
  };
}
void AviSetPosRow(QMviFile& mv, int32_t frame) { AviImgSetPos(Avi(mv), frame); }
void AviImgLoadRow(QMviFile& mv, Qimg& img, int32_t frame, int32_t mode) { AviImgLoad(Avi(mv), img, frame, mode); }
void AviSndLoadRow(QMviFile& mv, Qsnd& sound, int32_t first, int32_t mode, int32_t count) {
  AviSndLoad(Avi(mv), sound, first, mode, count);
}
void AviImgSaveRow(QMviFile& mv, const Qimg& img) { AviImgSave(Avi(mv), img); }
void AviSndSaveRow(QMviFile& mv, const Qsnd& sound) {
  AviSndSave(Avi(mv), sound);
  // hasSound is a copy, not a view, so it has to be fetched again after a save that may have
  // changed it.
  mv.hasSound = Avi(mv).hasSound;
}
void AviCloseRow(QMviFile& mv) { AviClose(Avi(mv)); }
void AviCustomInfoRow(QMviFile& mv, const std::string& id, const std::string& text) {
  AviSetCustomInfo(Avi(mv), id, text);
}

// ---- WAV -------------------------------------------------------------------

QWAVFile& Wav(QMviFile& mv) { return *static_cast<QWAVFile*>(mv.wav); }

void WavInfoRow(const std::string& name, QffInfo& info, OpenProgressProc, int32_t) { WAVInfo(name, info); }
void WavOpenRow(QMviFile& mv, const std::string& name, OpenProgressProc, int32_t) { WAVOpen(Wav(mv), name); }
void WavCreateRow(QMviFile& mv, const std::string& name, double&, int32_t) { WAVCreate(Wav(mv), name); }
// No picture views are bound, so width, height and frameCount read 0. As a result, MviImgLoad and
// MviImgSetPos answer any frame from 1 up with the end-of-movie error.
void WavBind(QMviFile& mv) {
  const QWAVFile& f = Wav(mv);
  Bind(mv.writing, f.writing);
  mv.samplePos.src = &f;
  mv.samplePos.read = [](const void* p) -> int32_t {
    const QWAVFile& w = *static_cast<const QWAVFile*>(p);
    // The counter depends on the direction and is capped before narrowing: 3,000,000,000 sample
    // frames read as 2,147,483,647.
    return int32_t(std::min<int64_t>(w.writing ? w.framesWritten : w.sl.curFrame, INT32_MAX));
  };
  // Needs both a usable stream and a length above zero, so a file with an empty sound track
  // reports none.
  mv.hasSound = f.usable && f.sl.streamLength > 0 ? 1 : 0;
  mv.soundFormat.src = &f;
  mv.soundFormat.read = [](const void* p) -> WAVEFORMATEX {
    const QWAVFile& w = *static_cast<const QWAVFile*>(p);
    return w.writing ? w.writeFormat : w.sl.outFormat;
  };
}
void WavSndLoadRow(QMviFile& mv, Qsnd& sound, int32_t first, int32_t mode, int32_t count) {
  WAVLoad(Wav(mv), sound, first, mode, count);
}
void WavSndSaveRow(QMviFile& mv, const Qsnd& sound) {
  WAVSave(Wav(mv), sound);
  // Refreshes the copy made at bind time, so a file being written reports sound once the module
  // has started its data.
  mv.hasSound = Wav(mv).dataStarted;
}
void WavCloseRow(QMviFile& mv) { WAVClose(Wav(mv)); }

// ---- Ogg Vorbis ----------------------------------------------------------

QOggFile& Ogg(QMviFile& mv) { return *static_cast<QOggFile*>(mv.ogg); }

void OggInfoRow(const std::string& name, QffInfo& info, OpenProgressProc, int32_t) { OggInfo(name, info); }
void OggSetOptions(const QffSaveInfo& s) { OggQuality(s.curOggQuality); }
void OggOpenRow(QMviFile& mv, const std::string& name, OpenProgressProc, int32_t) { OggOpen(Ogg(mv), name); }
void OggCreateRow(QMviFile& mv, const std::string& name, double&, int32_t) { OggCreate(Ogg(mv), name); }
void OggBind(QMviFile& mv) {
  const QOggFile& f = Ogg(mv);
  Bind(mv.writing, f.writing);
  Bind(mv.samplePos, f.currentFrame);
  // Computed once at bind time from the total then known; OggSndSaveRow replaces it while writing.
  mv.hasSound = f.totalFrames > 0 ? 1 : 0;
  Bind(mv.soundFormat, f.pcm);
}
void OggSndLoadRow(QMviFile& mv, Qsnd& sound, int32_t first, int32_t mode, int32_t count) {
  OggLoad(Ogg(mv), sound, first, mode, count);
}
void OggSndSaveRow(QMviFile& mv, const Qsnd& sound) {
  OggSave(Ogg(mv), sound);
  mv.hasSound = Ogg(mv).encoderCreated;
}
void OggCloseRow(QMviFile& mv) { OggClose(Ogg(mv)); }

// ---- the table -------------------------------------------------------------

const QMviModule kModules[] = {
    {.id = ffGIF,
     .tag = "GIF",
     .state = &QMviFile::gif,
     .stateSize = sizeof(QGIFFile),
     .construct = &Construct<QGIFFile>,
     .destroy = &Destroy<QGIFFile>,
     .open = &GifOpen,
     .bind = &GifBind,
     .setPos = &GifSetPos,
     .imgLoad = &GifImgLoad,
     .close = &GifClose},
    {.id = ffFLIC,
     .tag = "FLC",
     .state = &QMviFile::flc,
     .stateSize = sizeof(QFLCFile),
     .construct = &Construct<QFLCFile>,
     .destroy = &Destroy<QFLCFile>,
     .info = &FlcInfo,
     .open = &FlcOpen,
     .create = &FlcCreate,
     .bind = &FlcBind,
     .setPos = &FlcSetPos,
     .imgLoad = &FlcImgLoad,
     .imgSave = &FlcImgSave,
     .close = &FlcClose},
    {.id = ffAVI,
     .tag = "AVI",
     .state = &QMviFile::avi,
     .stateSize = sizeof(QAVIFile),
     .construct = &Construct<QAVIFile>,
     .destroy = &Destroy<QAVIFile>,
     .info = &AviInfoRow,
     .setOptions = &AviSetOptions,
     .open = &AviOpenRow,
     .create = &AviCreateRow,
     .bind = &AviBind,
     .setPos = &AviSetPosRow,
     .imgLoad = &AviImgLoadRow,
     .sndLoad = &AviSndLoadRow,
     .imgSave = &AviImgSaveRow,
     .sndSave = &AviSndSaveRow,
     .close = &AviCloseRow,
     .setCustomInfo = &AviCustomInfoRow},
    {.id = ffHAV,
     .tag = "HAV",
     .state = &QMviFile::hav,
     .stateSize = sizeof(QHAVFile),
     .construct = &Construct<QHAVFile>,
     .destroy = &Destroy<QHAVFile>,
     .info = &HavInfo,
     .setOptions = &HavSetOptions,
     .open = &HavOpen,
     .create = &HavCreate,
     .bind = &HavBind,
     .setPos = &HavSetPos,
     .imgLoad = &HavImgLoad,
     .sndLoad = &HavSndLoad,
     .imgSave = &HavImgSave,
     .sndSave = &HavSndSave,
     .close = &HavClose},
    {.id = ffMPEG,
     .tag = "MPG",
     .state = &QMviFile::mpg,
     .stateSize = sizeof(QMPGFile),
     .construct = &Construct<QMPGFile>,
     .destroy = &Destroy<QMPGFile>,
     .info = &MpgMviInfo,
     .setOptions = &MpgSetOptions,
     .open = &MpgMviOpen,
     .create = &MpgMviCreate,
     .bind = &MpgMviBind,
     .imgLoad = &MpgMviImgLoad,
     .sndLoad = &MpgMviSndLoad,
     .imgSave = &MpgMviImgSave,
     .sndSave = &MpgMviSndSave,
     .close = &MpgMviClose},
    // MPEG audio files: the same module without pictures
    {.id = ffMPA,
     .tag = "MPG",
     .state = &QMviFile::mpg,
     .stateSize = sizeof(QMPGFile),
     .construct = &Construct<QMPGFile>,
     .destroy = &Destroy<QMPGFile>,
     .info = &MpgMviInfo,
     .setOptions = &MpaSetOptions,
     .open = &MpgMviOpen,
     .create = &MpgMviCreate,
     .bind = &MpgMviBind,
     .sndLoad = &MpgMviSndLoad,
     .sndSave = &MpgMviSndSave,
     .close = &MpgMviClose},
    {.id = ffWAV,
     .tag = "WAV",
     .state = &QMviFile::wav,
     .stateSize = sizeof(QWAVFile),
     .construct = &Construct<QWAVFile>,
     .destroy = &Destroy<QWAVFile>,
     .info = &WavInfoRow,
     .open = &WavOpenRow,
     .create = &WavCreateRow,
     .bind = &WavBind,
     .sndLoad = &WavSndLoadRow,
     .sndSave = &WavSndSaveRow,
     .close = &WavCloseRow},
    {.id = ffOGG,
     .tag = "OGG",
     .state = &QMviFile::ogg,
     .stateSize = sizeof(QOggFile),
     .construct = &Construct<QOggFile>,
     .destroy = &Destroy<QOggFile>,
     .info = &OggInfoRow,
     .setOptions = &OggSetOptions,
     .open = &OggOpenRow,
     .create = &OggCreateRow,
     .bind = &OggBind,
     .sndLoad = &OggSndLoadRow,
     .sndSave = &OggSndSaveRow,
     .close = &OggCloseRow},
};

// Walks the table and returns the first row with this id, so ids must stay unique. Rows may share
// a tag and state field, as the two MPEG ones do. The returned pointer refers to static data and
// can be kept.
const QMviModule* FindModule(int32_t id) {
  for (const QMviModule& m : kModules)
    if (m.id == id) return &m;
  return nullptr;
}

// True when the record's state block is no longer registered to it: the
// failed scope of a caller that opened or created the movie rolled it back
// (with the module's buffers and file). The record then reads as closed.
bool StateLost(QMviFile& mv) {
  // The format id tells which of the record's pointers to examine; the others are not looked at.
  const QMviModule* m = FindModule(mv.formatId);
  if (!m) return false;
  void*& slot = mv.*(m->state);
  // A null pointer means an ordinary closed record, not a lost one. A non-null pointer proves
  // nothing by itself, so the memory tracker is asked whether the block still exists.
  if (!slot || MemIsAlloc(slot)) return false;
  // Drops the stale pointer together with all views into the freed block. No destructor is run,
  // because the object is already gone.
  mv = QMviFile{};
  return true;
}

// The module of an open record, or null when the record holds no state. A
// record whose state was rolled back is cleared and gives "Invalid movie format.".
const QMviModule* OpenModule(QMviFile& mv) {
  // Must come before any view is read: after a rollback the views still hold addresses inside the
  // freed block, and the state pointer still looks valid.
  if (StateLost(mv)) {
    ErrSet(kErrMovie, kMovieInvalid, __LINE__);
    return nullptr;
  }
  const QMviModule* m = FindModule(mv.formatId);
  // A closed record gives null without raising an error. Each caller decides what that means:
  // loads do nothing, while MviImgSave raises an error.
  return m && mv.*(m->state) ? m : nullptr;
}

// Allocates the module state under the record's field, runs the module's open
// or create and binds the views. A failure leaves the record all zero.
template <class Call>
void StartModule(QMviFile& mv, const QMviModule& m, const char* blockPrefix, Call call) {
  // A reference to the record's own field, since the block is registered under that field and not
  // under a local copy of the pointer.
  void*& slot = mv.*(m.state);
  // For an AVI being opened this gives "ConForm.MviOpen.mf.AVI".
  const std::string blockName = std::string(blockPrefix) + m.tag;
  if (_memalloc_(slot, int64_t(m.stateSize), __LINE__, blockName, 2) != 0) return;
  // Comes before the cleanup is registered, so the cleanup can count on a live object whenever the
  // pointer is set.
  m.construct(slot);
  // Holds the record and the row by reference, so the record must outlive the scope the cleanup
  // belongs to.
  ErrSetCleanup([&mv, &m] {
    // the scope frees the block itself right after this
    void*& s = mv.*(m.state);
    // The destructor needs both the block and the pointer, so it runs before the record is
    // cleared.
    if (s) m.destroy(s);
    mv = QMviFile{};
  });
  mv.formatId = m.id;
  call();
  // Has to be last: hasSound and buildsOnPrevious are computed from values that the open or create
  // has just stored, and would otherwise reflect an empty state.
  m.bind(mv);
}

// An unbound view reads 0, so a closed record also counts as not writing.
bool OpenForWriting(const QMviFile& mv) { return mv.writing() != 0; }

}  // namespace

// A row is enough for true, even if it lacks some operations: GIF has one but cannot be created.
bool MviHasModule(int32_t formatId) { return FindModule(formatId) != nullptr; }

void MviInfo(const std::string& fileName, int32_t formatId, QffInfo& info, OpenProgressProc progress,
             int32_t userValue) {
  const QMviModule* m = FindModule(formatId);
  // The row is chosen by the given id alone; the file name is not used to detect the format. GIF
  // has no info routine here and so ends in the error.
  if (m && m->info)
    m->info(fileName, info, progress, userValue);
  else
    ErrSet(kErrInfo, kMovieNotSupported, __LINE__);  // no reader in this build yet
}

void MviSetOptions(const QffSaveInfo& settings) {
  const QMviModule* m = FindModule(settings.formatId);
  // Formats without options, and ids without a row, are skipped silently. MviCreate receives no
  // settings, so options meant for a new file have to be handed over before it is called.
  if (m && m->setOptions) m->setOptions(settings);
}

void MviOpen(QMviFile& movie, const std::string& fileName, int32_t formatId, OpenProgressProc progress,
             int32_t userValue) {
  Frame("ConForm.MviOpen", [&] {
    // Overwrites the record without closing it, so a movie it still holds must be closed by the
    // caller first.
    movie = QMviFile{};
    const int32_t id = formatId == NOT_FOUND ? FFGetFormat(fileName, ffSideInput) : formatId;
    const QMviModule* m = FindModule(id);
    // (the returns matter only where a held error lock keeps ErrSet from raising)
    if (!m) return ErrSet(kErrMovie, kMovieInvalid, __LINE__);
    // Every row in the table has an open at present; this covers a row added without one.
    if (!m->open) return ErrSet(kErrMovie, kMovieNotSupported, __LINE__);
    StartModule(movie, *m, "ConForm.MviOpen.mf.", [&] { m->open(movie, fileName, progress, userValue); });
  });
}

void MviImgSetPos(QMviFile& movie, int32_t frame) {
  Frame("ConForm.MviImgSetPos", [&] {
    const QMviModule* m = OpenModule(movie);
    // A request on a closed record or on a file being written is ignored without an error.
    if (!m || OpenForWriting(movie)) return;
    // The last frame itself is allowed: with 10 frames, 10 passes and 11 raises the end error.
    if (frame > movie.frameCount()) return ErrSet(kErrMovie, kMovieEnd, __LINE__);
    // frames count from 1; a position before the first would leave the reader lost
    if (frame < 1) return;
    // MPEG has no positioning operation, so for it a valid request changes nothing.
    if (m->setPos) m->setPos(movie, frame);
  });
}

void MviImgLoad(QMviFile& movie, Qimg& img, int32_t frame, int32_t loadMode) {
  Frame("ConForm.MviImgLoad", [&] {
    const QMviModule* m = OpenModule(movie);
    if (!m || OpenForWriting(movie)) return;
    // Only the upper end is checked here. A frame of 0 or below reaches the module as given.
    if (frame > movie.frameCount()) return ErrSet(kErrMovie, kMovieEnd, __LINE__);
    // For a format without pictures the caller's img stays as it was.
    if (m->imgLoad) m->imgLoad(movie, img, frame, loadMode);
  });
}

void MviSndLoad(QMviFile& movie, Qsnd& sound, int32_t first, int32_t mode, int32_t count) {
  Frame("ConForm.MviSndLoad", [&] {
    const QMviModule* m = OpenModule(movie);
    if (!m || !m->sndLoad || OpenForWriting(movie)) {
      // Tells the caller that nothing was loaded. Only the count is reset; the other fields of the
      // sound keep their values.
      sound.frames = 0;
      return;
    }
    m->sndLoad(movie, sound, first, mode, count);
  });
}

void MviCreate(QMviFile& movie, const std::string& fileName, double& frameRate, int32_t frameCount) {
  Frame("ConForm.MviCreate", [&] {
    movie = QMviFile{};
    const int32_t id = FFGetFormat(fileName, ffSideOutput);
    const QMviModule* m = FindModule(id);
    // GIF has a row for reading, so it is named explicitly to get the invalid-format error instead
    // of the not-supported one below.
    if (!m || id == ffGIF) return ErrSet(kErrMovie, kMovieInvalid, __LINE__);
    if (!m->create) return ErrSet(kErrMovie, kMovieNotSupported, __LINE__);
    // frameRate is passed on by reference all the way to the module. Only the MPEG rows make use
    // of frameCount.
    StartModule(movie, *m, "ConForm.MviCreate.mf.", [&] { m->create(movie, fileName, frameRate, frameCount); });
    // Must follow StartModule, whose bind step may have set it to 1, as it does for every FLIC.
    movie.buildsOnPrevious = 0;
  });
}

void MviSetAviCustomInfo(QMviFile& movie, const std::string& textId, const std::string& text) {
  Frame("ConForm.MviSetAviCustomInfo", [&] {
    const QMviModule* m = OpenModule(movie);
    // Other formats and files open for reading are ignored, so a caller can send its texts without
    // testing the format first.
    if (!m || m->id != ffAVI || !OpenForWriting(movie) || !m->setCustomInfo) return;
    m->setCustomInfo(movie, textId, text);
  });
}

void MviImgSave(QMviFile& movie, const Qimg& img) {
  Frame("ConForm.MviImgSave", [&] {
    const QMviModule* m = OpenModule(movie);
    // Stricter than the load calls: a closed record or one open for reading raises the write
    // error, so a lost picture does not pass unnoticed.
    if (!m || !OpenForWriting(movie)) return ErrSet(kErrMovie, kMovieWrite, __LINE__);
    if (m->id == ffGIF) return ErrSet(kErrMovie, kMovieInvalid, __LINE__);
    // Sound formats such as WAV have no picture writer and drop the image silently.
    if (m->imgSave) m->imgSave(movie, img);
  });
}

void MviSndSave(QMviFile& movie, const Qsnd& sound) {
  Frame("ConForm.MviSndSave", [&] {
    const QMviModule* m = OpenModule(movie);
    // Unlike MviImgSave this raises nothing of its own when it cannot write, so sound sent to a
    // FLIC is simply discarded.
    if (m && m->sndSave && OpenForWriting(movie)) m->sndSave(movie, sound);
  });
}

void MviClose(QMviFile& movie) {
  Frame("ConForm.MviClose", [&] {
    // StateLost is asked first so that closing a rolled-back record stays quiet; OpenModule on its
    // own would raise the invalid-format error.
    const QMviModule* m = StateLost(movie) ? nullptr : OpenModule(movie);
    // The state goes and the record is cleared even when the module's close fails.
    struct Release {
      QMviFile& mv;
      const QMviModule* m;
      ~Release() {
        // With no module there is nothing to destroy, so closing an already closed record only
        // clears it again.
        if (m) {
          void*& s = mv.*(m->state);
          // The destructor comes before MemFree because it works on the block's contents. The slot
          // is passed by reference so that the registered field itself is released.
          m->destroy(s);
          MemFree(s);
        }
        // Comes last, since s refers to a field inside this record and clearing earlier would lose
        // the pointer.
        mv = QMviFile{};
      }
    } release{movie, m};
    // Runs while the state is still alive: release is destroyed only when this scope is left,
    // after the module has finished with its file.
    if (m && m->close) m->close(movie);
  });
}

}  // namespace ts
