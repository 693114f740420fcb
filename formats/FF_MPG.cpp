/*
 * Reads MPEG video and sound and writes MPEG-1 files through separate decoder, encoder and
 * multiplexer libraries. For reading, Describe scans the file and MpgOpen opens a decoder for each
 * usable stream. For writing, MpgCreate only notes the settings; the first picture and the first
 * sound each start their encoder, the second of them into a temporary file, and MpgClose flushes,
 * closes and multiplexes the two. The libraries report through plain callbacks, so messages and
 * the current writer lie in globals of this unit: clear the message before a library call and
 * check it after.
 */
#include "formats/FF_MPG.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Basic.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/FFBasic.h"
#include "core/FpuGuard.h"
#include "core/Helpers.h"
#include "formats/ConForm.h"
#include "platform/chimbrel/Chimbrel.h"
#include "platform/kinepress/Kinepress.h"
#include "platform/strandel/Strandel.h"

namespace ts {

namespace kp = platform::kinepress;
namespace ch = platform::chimbrel;

namespace {

// ---- unit-wide settings ----------------------------------------------------

int32_t gType = kMpgTypeMpeg1;
double gVideoBitRate = 1758.0 * 1024;  // bits per second
int32_t gAudioBitRate = 224;           // kbit/s
uint32_t gVideoCounter = 0, gSoundCounter = 0, gMplexCounter = 0;
QMPGFile* gWriter = nullptr;  // the writer whose queue the encoder's picture callback reads
QMpgRelay* gRelay = nullptr;
MpgMplexFunc gMplex = nullptr;

constexpr double kMaxVideoBitRate = 104857200.0;  // 18 bits of 400 bit/s
// The bit rate field with all its 18 bits set.
constexpr int32_t kVariableBitRate = 0x3FFFF;
constexpr int32_t kMaxCodedSize = 4095;  // 12-bit sizes of the sequence header

// Codes out of range are clamped: below 0 gives rate 0, above 8 gives 60.
double RateOfCode(int32_t code) {
  static const double kRates[9] = {0, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
  return kRates[std::clamp(code, 0, 8)];
}

// ---- the libraries' message hooks -------------------------------------------

// The first message since the last call; raised once the call has returned,
// so no exception ever passes through a library.
std::string gHookText;
bool gHookSet = false;

// Keeps the first message only, as later ones tend to be consequences of it. Nothing is raised
// here, because the library is still on the stack.
void ErrorHook(const char* text) {
  if (gHookSet) return;
  gHookSet = true;
  gHookText = text ? text : "";
}

void HookClear() {
  gHookSet = false;
  gHookText.clear();
}

// Raises (1, text) when a library reported a message.
void HookCheck(int32_t line) {
  if (!gHookSet) return;
  // The text is moved out and the flag cleared before raising, so the message cannot turn up again
  // at the next check.
  std::string text = std::move(gHookText);
  HookClear();
  ErrSetMsg(kErrLibrary, text, line);
}

// Drops a message whose error the caller catches.
bool HookTake() {
  const bool had = gHookSet;
  HookClear();
  return had;
}

// ---- temporary names ---------------------------------------------------------

// Creates folder + prefix + pid + counter + ".$$$" exclusively, the next
// counter while the name is taken; "" when no name could be created.
std::string ReserveName(const std::string& folder, const char* prefix, uint32_t& counter, mode_t mode) {
  for (int tries = 0; tries < 1000; ++tries) {
    const std::string name =
        folder + prefix + std::to_string(::getpid()) + std::to_string(counter++) + std::string(".$$$");
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) break;
  }
  return {};
}

std::string ReserveTemp(const char* prefix, uint32_t& counter) {
  const std::string dir = GetTempDir();
  if (dir.empty()) return {};
  return ReserveName(dir, prefix, counter, 0600);
}

// Keeps the slash: "movies/a.mpg" gives "movies/", and "a.mpg" gives an empty string.
std::string FolderOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// Copies src to a new file dst (never over an existing one).
bool CopyNew(const std::string& src, const std::string& dst) {
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    // A write may take fewer bytes than offered, so the rest is offered again until the block is
    // through.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  // Flushing and closing can report a write error late. They are checked because the caller
  // deletes the source once this returns true, and a failed copy is removed.
  if (::fsync(out) != 0) ok = false;
  if (::close(out) != 0) ok = false;
  ::close(in);
  if (!ok) ::unlink(dst.c_str());
  return ok;
}

// Moves a temporary stream beside the final file as "<final><ext>" (or
// "<final>-<n><ext>" when that is taken), never over an existing file.
// Returns false (and leaves the stream where it is) when that is impossible.
bool KeepBeside(const std::string& temp, const std::string& finalName, const char* ext) {
  // For "film.mpg" and ".m1v" the names tried are "film.mpg.m1v", "film.mpg-2.m1v" and so on up to
  // "-99".
  for (int n = 1; n < 100; ++n) {
    const std::string target = finalName + (n == 1 ? std::string() : "-" + std::to_string(n)) + ext;
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS) return false;
    // another file system, or one without the no-replace rename
    if (CopyNew(temp, target)) {
      ::unlink(temp.c_str());
      return true;
    }
    if (errno == EEXIST) continue;
    return false;
  }
  return false;
}

// The stream that did not go under the final name, with its extension.
void KeepTempStream(QMPGFile& f) {
  if (f.videoEncoderOpen || f.soundEncoderOpen) return;  // still being written
  if (!f.videoFile.empty() && f.videoFile != f.fileName) {
    KeepBeside(f.videoFile, f.fileName, ".m1v");
    f.videoFile.clear();
  }
  if (!f.soundFile.empty() && f.soundFile != f.fileName) {
    KeepBeside(f.soundFile, f.fileName, ".mp2");
    f.soundFile.clear();
  }
}

// ---- releasing ---------------------------------------------------------------

void CloseDecoders(QMPGFile& f) {
  if (f.videoDecoderOpen) CloseMPEG(&f.video);
  f.videoDecoderOpen = false;
  if (f.soundDecoderOpen && f.sound) mpg_audio_close(f.sound);
  f.sound = nullptr;
  f.soundDecoderOpen = false;
}

// Frame numbers start at 0, so -1 marks a slot that the picture callback can never match.
void FreeSlots(QMPGFile& f) {
  for (QMPGSlot& s : f.slots) {
    ImgFree(s.img);
    s.frame = -1;
  }
  f.queued = 0;
}

// Closes the encoders, completing what they wrote; true when both finished cleanly.
bool CloseEncoders(QMPGFile& f) {
  bool ok = true;
  if (f.videoEncoderOpen) {
    ok = kp::CloseMPEGEnc(f.videoEncoder) != 0;
    f.videoEncoder = nullptr;
    f.videoEncoderOpen = false;
    if (gWriter == &f) gWriter = nullptr;
  }
  if (f.soundEncoderOpen) {
    FpuGuard fpu;
    // The close call stands first in the expression so that it runs even when the video encoder
    // failed.
    ok = ch::MPAClose(f.soundEncoder) != 0 && ok;
    f.soundEncoder = nullptr;
    f.soundEncoderOpen = false;
  }
  return ok;
}

// Everything of the record back to its state after construction.
void Reset(QMPGFile& f) {
  CloseDecoders(f);
  FreeSlots(f);
  if (gWriter == &f) gWriter = nullptr;
  f.video = MPEGVideoHandle{};
  f.width = f.height = f.bytesPP = f.bitsPP = 0;
  f.frameCount = f.currentFrame = f.framesGiven = 0;
  f.frameRate = 0;
  f.frameRateCode = f.mpegType = 0;
  f.hasVideo = f.hasSound = f.writing = false;
  f.fileName.clear();
  f.videoFile.clear();
  f.soundFile.clear();
  f.soundInfo = MPEGAudioInfo{};
  f.currentSample = 0;
  f.pcm = WAVEFORMATEX{};
  f.lastSlot = 0;
  f.decoderNext = 0;
  f.frameBuf.clear();
  f.frameBuf.shrink_to_fit();
  f.missingFrame = false;
}

// ---- the picture callback of the video encoder ------------------------------

void GetImgPtr_(int32_t frame, const uint8_t** pixels) {
  *pixels = nullptr;
  QMPGFile* f = gWriter;
  if (!f) return;
  for (int32_t i = 0; i < 3; ++i) {
    if (f->slots[i].frame == frame && f->slots[i].img.data) {
      f->lastSlot = i;
      *pixels = f->slots[i].img.data;
      return;
    }
  }
  f->missingFrame = true;
}

// One PutMPEGFrame; (12,4) when the encoder asked for a frame not queued.
void PutFrame(QMPGFile& f) {
  // The callback receives no record, so the writer is named anew before each call; several writers
  // can then take turns.
  gWriter = &f;
  f.missingFrame = false;
  HookClear();
  const int32_t ok = kp::PutMPEGFrame(f.videoEncoder);
  HookCheck(__LINE__);
  if (f.missingFrame || !ok) ErrSet(kErrMovie, kMovieCompress, __LINE__);
}

// ---- information ---------------------------------------------------------------

// Everything the scans found, for MpgInfo and MpgOpen.
struct QMpgScan {
  int32_t width = 0, height = 0, frames = 0, rateCode = 0, mpeg2 = 0, programStream = 0;
  MPEGAudioInfo audio{};
};

// Makes a relay active for the length of one information call.
class RelayScope {
 public:
  explicit RelayScope(QMpgRelay* relay) : previous_(MpgRelaySet(relay)) {}
  ~RelayScope() { MpgRelaySet(previous_); }
  RelayScope(const RelayScope&) = delete;
  RelayScope& operator=(const RelayScope&) = delete;

 private:
  QMpgRelay* previous_;
};

// Scans for video first and then for sound, leaving has or usable false for a stream that is
// missing or not supported. Library messages are dropped here, since failing as video is normal
// for a sound file. Cancelling returns early with info.cancelled set and raises nothing.
void Describe(const std::string& fileName, QffInfo& info, OpenProgressProc progress, int32_t userValue,
              QMpgScan& scan) {
  info = QffInfo{};
  scan = QMpgScan{};
  PLVXErrorFuncSet(&ErrorHook);
  // a file we cannot open is the file table's error, as for every reader
  int32_t id = NOT_FOUND;
  FOpen(id, fileName, F_READONLY);
  info.fileSize = double(std::max<int64_t>(FSize(id), 0));
  FClose(id);

  QMpgRelay relay;
  RelayScope scope(progress ? &relay : nullptr);
  OpenProgressProc libProgress = nullptr;
  if (progress) {
    // A system stream shares out the scale: 0 to 40 for the first pass, 40 to 80 for the second
    // and from 80 for the sound. Halfway through the second pass the caller sees 50 * 0.4 + 40 =
    // 60; halfway through the sound scan, 50 * 0.1 + 80 = 85.
    relay.weight = mpg_get_type(fileName.c_str()) == MPEG_TYPE_SYSTEM ? 0.4 : 1.0;
    relay.callback = progress;
    relay.userValue = userValue;
    libProgress = &MpgProgressRelay_;
  }

  int32_t bitRateValue = 0;
  HookClear();
  const int32_t videoOk = GetMPEGInfo(fileName.c_str(), &scan.width, &scan.height, &scan.frames, &scan.rateCode,
                                      &bitRateValue, &scan.mpeg2, &scan.programStream, libProgress, 0);
  const bool videoMessage = HookTake();
  if (relay.cancel) {
    info.cancelled = true;
    return;
  }
  QffPicInfo& pic = info.pic;
  pic.has = videoOk && !videoMessage && scan.width > 0 && scan.height > 0 && scan.frames > 0;
  if (pic.has) {
    // the header counts 400 bit/s; all ones means a variable rate
    const int64_t bits = bitRateValue == kVariableBitRate ? 0 : int64_t(bitRateValue) * 400;
    // Converted to bytes per second: a header value of 2875 is 1150000 bits, so 143750. A variable
    // rate leaves 0, meaning unknown.
    if (bits > 8192) info.dataRate = int32_t(std::min<int64_t>(bits / 8, INT32_MAX));
    pic.width = scan.width;
    pic.height = scan.height;
    pic.bitsPP = 24;
    pic.bytesPP = 3;
    pic.frames = scan.frames;
    pic.frameRate = RateOfCode(scan.rateCode);
    pic.usable = true;
    pic.codec = scan.mpeg2 ? "MPEG-2" : "MPEG-1";
  }

  // A plain video stream has no sound to look for. A file without usable video still goes on, as
  // it may be sound only.
  if (pic.has && !scan.programStream) return;
  if (progress && scan.programStream) {
    relay.offset = 80;
    relay.weight = 0.1;
    relay.phase = 2;  // a new total must not move the offset back
  }
  MPEGAudioInfo& a = scan.audio;
  HookClear();
  int32_t audioOk;
  {
    FpuGuard fpu;
    audioOk = mpg_audio_info(fileName.c_str(), &a, libProgress, 0);
  }
  const bool audioMessage = HookTake();
  if (relay.cancel) {
    info.cancelled = true;
    return;
  }
  QffSndInfo& snd = info.snd;
  snd.has = audioOk && !audioMessage;
  if (!snd.has) return;
  // The total is given only when both parts are known. Sound at 224 kbit adds 224 * 1024 / 8 =
  // 28672 bytes per second to a known video rate; a sound stream without a fixed rate sets the
  // total back to 0.
  if (a.bit_rate == 0)
    info.dataRate = 0;
  else if (info.dataRate > 0)
    info.dataRate += int32_t(int64_t(a.bit_rate) * 1024 / 8);
  const bool formatOk = a.rate > 0 && (a.channels == 1 || a.channels == 2) && a.bits == 16;
  if (formatOk) WaveFormatPCM(snd.pcmFormat, uint32_t(a.rate), uint16_t(a.channels), uint16_t(a.bits));
  snd.fileFormat = snd.pcmFormat;
  snd.frames = std::max(a.samples, 0);
  static const char* const kLayers[4] = {"", "-I", "-II", "-III (MP3)"};
  snd.codec = std::string(a.mpeg2 ? "MPEG-2 LSF, " : "MPEG-1, ") + "Layer" + kLayers[std::clamp(a.layer, 0, 3)];
  snd.usable = formatOk && snd.frames > 0 && (a.layer == 2 || a.layer == 3);
}

}  // namespace

// The order matters: the encoders must have finished their files before these are moved, and Reset
// then forgets the names.
QMPGFile::~QMPGFile() {
  // a writer that was never closed: its streams are completed and kept
  CloseEncoders(*this);
  KeepTempStream(*this);
  Reset(*this);
}

// ---- settings ------------------------------------------------------------------

int32_t MpgFrameRateCode(double frameRate) {
  int32_t code = 0;
  for (int32_t c = 0; c <= 7; ++c)
    if (RateOfCode(c) < frameRate) ++code;
  return code;
}

double MpgValidFrameRate(double frameRate) { return RateOfCode(MpgFrameRateCode(frameRate)); }

// The limit is kept in bits, and the result is rounded to kbit: 102400 is stored as 104857200
// bits, 400 less than asked, and still returned as 102400. An encoder already running keeps its
// rate, as StartVideo reads the value once.
int32_t MpgBitRate(int32_t kbits) {
  if (kbits != NOT_FOUND) gVideoBitRate = std::clamp(double(kbits) * 1024.0, 0.0, kMaxVideoBitRate);
  return int32_t(std::nearbyint(gVideoBitRate / 1024.0));
}

int32_t MpgAudioBitRate(int32_t kbits) {
  if (kbits != NOT_FOUND) gAudioBitRate = std::clamp(kbits, 32, 384);
  return gAudioBitRate;
}

// Read by MpgCreate, so a change affects only movies created later.
void MpgSetType(int32_t type) { gType = type; }

void MpgAudioFormat(const WAVEFORMATEX& source, WAVEFORMATEX& target, bool forceStereo) {
  // Goes up to the next rate the encoder takes, with 48000 as the ceiling: 22050 becomes 32000,
  // and 96000 becomes 48000.
  const uint32_t rate = source.nSamplesPerSec <= 32000 ? 32000 : source.nSamplesPerSec <= 44100 ? 44100 : 48000;
  // the layer II encoder takes one or two channels
  uint16_t channels = forceStereo ? 2 : std::clamp<uint16_t>(source.nChannels, 1, 2);
  target = source;
  WaveFormatPCM(target, rate, channels, 16);
}

QMpgRelay* MpgRelaySet(QMpgRelay* relay) {
  QMpgRelay* previous = gRelay;
  gRelay = relay;
  return previous;
}

// Stands between a library and the caller's progress procedure and maps each pass onto its share
// of the scale. A change of the total is the sign that the second pass has begun, so the offset
// moves to 40.
void MpgProgressRelay_(OpenProgressInfo* info) {
  QMpgRelay* r = gRelay;
  if (!r || !info || !r->callback) return;
  if (r->phase == 1 && info->total != r->firstTotal) {
    r->phase = 2;
    r->offset = 40;
  }
  if (info->total > 0 && r->phase == 0) {
    r->phase = 1;
    r->firstTotal = info->total;
  }
  OpenProgressInfo copy = *info;
  // A negative percentage is passed on unscaled.
  if (info->percent >= 0) copy.percent = std::clamp(info->percent * r->weight + r->offset, 0.0, 100.0);
  copy.userValue = r->userValue;
  // called from inside the library: nothing may escape
  try {
    r->callback(&copy);
  } catch (...) {
    copy.cancel = 1;
  }
  // Remembered in the relay too, because the scan's own result does not tell Describe that the
  // caller cancelled.
  if (copy.cancel) r->cancel = 1;
  // The callback's changes, such as cancel, go back to the library, but the scaled percentage and
  // the caller's userValue must not, as the library's own values belong there.
  const double percent = info->percent;
  const int32_t userValue = info->userValue;
  *info = copy;
  info->percent = percent;
  info->userValue = userValue;
}

MpgMplexFunc MpgSetMplexFunc(MpgMplexFunc func) {
  MpgMplexFunc previous = gMplex;
  gMplex = func;
  return previous;
}

// ---- information and reading -----------------------------------------------------

void MpgInfo(const std::string& fileName, QffInfo& info, OpenProgressProc progress, int32_t userValue) {
  Frame("FF_MPG.MpgInfo", [&] {
    QMpgScan scan;
    Describe(fileName, info, progress, userValue, scan);
  });
}

void MpgOpen(QMPGFile& f, const std::string& fileName, int32_t flags, int32_t userValue, OpenProgressProc progress) {
  (void)flags;
  Frame("FF_MPG.MpgOpen", [&] {
    CloseEncoders(f);
    Reset(f);
    PLVXErrorFuncSet(&ErrorHook);
    QffInfo info;
    QMpgScan scan;
    Describe(fileName, info, progress, userValue, scan);
    if (info.cancelled) return ErrSet(kErrMovie, kMovieOpen, __LINE__);
    // One usable stream is enough; hasVideo and hasSound tell which decoders were opened.
    if (!info.pic.usable && !info.snd.usable) return ErrSet(kErrMovie, kMovieOpen, __LINE__);
    if (info.pic.usable) {
      HookClear();
      const int32_t ok = OpenMPEG(&f.video, fileName.c_str(), 0, progress, userValue);
      // Marked open before the message check, which may raise: the decoder is then still closed by
      // Reset or the destructor.
      if (ok) f.videoDecoderOpen = true;
      HookCheck(__LINE__);
      if (!ok) return ErrSet(kErrMovie, kMovieOpen, __LINE__);
      // the decoder's own size decides the buffer it writes into
      if (f.video.width <= 0 || f.video.height <= 0 || ImgBytes(f.video.width, f.video.height, 24) < 0)
        return ErrSet(kErrMovie, kMovieOpen, __LINE__);
      f.width = f.video.width;
      f.height = f.video.height;
      f.bitsPP = 24;
      f.bytesPP = 3;
      f.frameCount = scan.frames;
      f.frameRate = RateOfCode(scan.rateCode);
      f.mpegType = scan.mpeg2 ? kMpgTypeMpeg2 : kMpgTypeMpeg1;
      f.videoFile = fileName;
      f.hasVideo = true;
    }
    if (info.snd.usable) {
      MPEGAudioInfo a{};
      HookClear();
      int32_t ok;
      {
        FpuGuard fpu;
        ok = mpg_audio_info(fileName.c_str(), &a, progress, userValue);
      }
      HookCheck(__LINE__);
      if (!ok) return ErrSet(kErrMovie, kMovieOpen, __LINE__);
      HookClear();
      {
        FpuGuard fpu;
        f.sound = mpg_audio_open(fileName.c_str(), progress, userValue);
      }
      if (f.sound) f.soundDecoderOpen = true;
      HookCheck(__LINE__);
      if (!f.sound) return ErrSet(kErrMovie, kMovieOpen, __LINE__);
      if (a.rate <= 0 || (a.channels != 1 && a.channels != 2) || a.bits != 16)
        return ErrSet(kErrMovie, kMovieOpen, __LINE__);
      f.soundInfo = a;
      WaveFormatPCM(f.pcm, uint32_t(a.rate), uint16_t(a.channels), uint16_t(a.bits));
      f.soundFile = fileName;
      f.hasSound = true;
    }
    f.fileName = fileName;
  });
}

// Frame numbers count from 1 here, while the decoder counts from 0 and decoderNext is the one it
// would deliver next. Asking for frame 10 right after 9 finds decoderNext at 9 and needs no seek;
// other jumps seek first. After a failed seek or decode decoderNext is -1, which matches no frame
// and so forces a seek the next time.
void MpgImgLoad(QMPGFile& f, Qimg& img, int32_t frame, int32_t flags) {
  Frame("FF_MPG.MpgImgLoad", [&] {
    if (!f.videoDecoderOpen || f.writing) return ErrSet(kErrMovie, kMovieInvalid, __LINE__);
    if (frame < 0 || frame > f.frameCount) return ErrSet(kErrMovie, kMovieInvalid, __LINE__);
    if (frame == 0) frame = f.currentFrame + 1;
    if (frame > f.frameCount) return ErrSet(kErrMovie, kMovieEnd, __LINE__);
    const bool holdsFrame =
        ImgIsAlloc(img) && img.width == f.width && img.height == f.height && img.bitsPP == 24 && img.data;
    // The caller's picture already shows this frame, so nothing is decoded. Bit 0 of flags is the
    // caller's word for it, and the size is still checked.
    if ((flags & 1) && frame == f.currentFrame && holdsFrame) return;
    const size_t bytes = size_t(f.width) * size_t(f.height) * 3;
    if (f.frameBuf.size() != bytes) f.frameBuf.assign(bytes, 0);
    HookClear();
    if (f.decoderNext != frame - 1) {
      if (!SeekMPEG(&f.video, uint32_t(frame - 1))) {
        f.decoderNext = -1;
        HookCheck(__LINE__);
        return ErrSet(kErrMovie, kMovieDecompress, __LINE__);
      }
      f.decoderNext = frame - 1;
    }
    // decoded aside: a failed decode leaves the caller's picture as it was
    if (!GetMPEGFrame(&f.video, f.frameBuf.data())) {
      f.decoderNext = -1;
      HookCheck(__LINE__);
      return ErrSet(kErrMovie, kMovieDecompress, __LINE__);
    }
    HookCheck(__LINE__);
    f.decoderNext = frame;
    if (!holdsFrame) _imgalloc_(img, f.width, f.height, 24, __LINE__, "FF_MPG.MpgImgLoad.img");
    std::memcpy(img.data, f.frameBuf.data(), bytes);
    f.currentFrame = frame;
  });
}

void MpgImgRewind(QMPGFile& f) { (void)f; }

void MpgSndSeek(QMPGFile& f, int32_t sample) {
  Frame("FF_MPG.MpgSndSeek", [&] {
    if (!f.soundDecoderOpen || sample < 0) return ErrSet(kErrMovie, kMovieEnd, __LINE__);
    HookClear();
    if (!mpg_audio_seek(f.sound, uint32_t(sample))) {
      HookCheck(__LINE__);
      return ErrSet(kErrMovie, kMovieEnd, __LINE__);
    }
    f.currentSample = sample;
  });
}

void MpgSndLoad(QMPGFile& f, Qsnd& sound, int32_t first, int32_t flags, int32_t frames) {
  Frame("FF_MPG.MpgSndLoad", [&] {
    if (!f.soundDecoderOpen) return ErrSet(kErrMovie, kMovieInvalid, __LINE__);
    // With bit 0 set and first at the current position the decoder simply reads on; otherwise it
    // seeks, which also sets currentSample.
    if (!((flags & 1) && first == f.currentSample)) MpgSndSeek(f, first);
    const int32_t align = f.pcm.nBlockAlign;
    const int64_t want = std::max(frames, 0);
    // At least one byte is asked for, so a request for no frames still yields a valid empty sound.
    if (_sndalloc_(sound, std::max<int64_t>(want * align, 1), __LINE__, "FF_MPG.MpgSndLoad.sound") != 0) return;
    sound.format = f.pcm;
    sound.frames = 0;
    HookClear();
    int32_t got;
    {
      FpuGuard fpu;
      got = want > 0 ? mpg_audio_read(f.sound, sound.data, int32_t(want)) : 0;
    }
    HookCheck(__LINE__);
    // Fewer frames than wanted may come at the end of the stream, and a negative result counts as
    // none, so currentSample advances by what was really delivered.
    sound.frames = std::clamp<int32_t>(got, 0, int32_t(want));
    f.currentSample += sound.frames;
  });
}

// ---- writing -----------------------------------------------------------------------

void MpgCreate(QMPGFile& f, const std::string& fileName, double& frameRate, int32_t frameCount) {
  Frame("FF_MPG.MpgCreate", [&] {
    CloseEncoders(f);
    Reset(f);
    f.writing = true;
    f.fileName = fileName;
    // MPEG-2 and DVD are written as MPEG-1, SVCD as VCD
    f.mpegType = gType == kMpgTypeVcd || gType == kMpgTypeSvcd ? kMpgTypeVcd : kMpgTypeMpeg1;
    f.frameRateCode = MpgFrameRateCode(frameRate);
    if (frameCount > 0) {
      f.frameCount = frameCount;
      frameRate = RateOfCode(f.frameRateCode);
    }
    f.frameRate = RateOfCode(f.frameRateCode);
  });
}

namespace {

void StartVideo(QMPGFile& f, int32_t width, int32_t height) {
  if (f.frameRateCode < 1 || width > kMaxCodedSize || height > kMaxCodedSize)
    return ErrSet(kErrMovie, kMovieCreate, __LINE__);
  kp::EncErrorFuncSet(&ErrorHook);
  kp::GetImgPtrFuncSet(&GetImgPtr_);
  gWriter = &f;
  kp::MPEGEncParams params;
  params.mpeg1 = 1;
  params.width = width;
  params.height = height;
  params.frameRateCode = f.frameRateCode;
  params.bitRate = gVideoBitRate;
  std::string file = f.fileName;
  // Sound that came first already writes under the final name, so the video goes to a temporary
  // file until MpgClose joins them. MpgSndSave does the same the other way round.
  if (f.soundEncoderOpen) {
    file = ReserveTemp("mpv-", gVideoCounter);
    if (file.empty()) return ErrSet(kErrMovie, kMovieCreate, __LINE__);
  }
  HookClear();
  if (!kp::CreateMPEG(&f.videoEncoder, file.c_str(), &params)) {
    // The reserved name is an existing empty file and has to be removed when the encoder does not
    // start.
    if (file != f.fileName) ::unlink(file.c_str());
    HookCheck(__LINE__);
    return ErrSet(kErrMovie, kMovieCreate, __LINE__);
  }
  HookClear();
  f.videoFile = file;
  f.width = width;
  f.height = height;
  f.bytesPP = 3;
  f.bitsPP = 24;
  f.videoEncoderOpen = true;
}

}  // namespace

void MpgImgSave(QMPGFile& f, const Qimg& img) {
  Frame("FF_MPG.MpgImgSave", [&] {
    if (!f.writing) return ErrSet(kErrMovie, kMovieWrite, __LINE__);
    QFFInit prep;
    // Releases the prepared picture on every way out, including a raised error.
    struct Done {
      QFFInit& p;
      ~Done() { FFDone(p); }
    } done{prep};
    FFInit(ffMPEG, prep, img, 16);
    if (!prep.img) return ErrSet(kErrMovie, kMovieCompress, __LINE__);
    const Qimg& pic = *prep.img;
    if (!f.videoEncoderOpen) StartVideo(f, pic.width, pic.height);
    // the encoder reads width x height x 3 bytes of every queued picture
    if (pic.width != f.width || pic.height != f.height || pic.bitsPP != 24)
      return ErrSet(kErrMovie, kMovieCompress, __LINE__);
    // The encoder may want pictures in another order than they arrive, so three are held back.
    // Pictures 0, 1 and 2 only fill the slots; with picture 3 the encoder runs once, and if it
    // took picture 0 from slot 0, picture 3 goes there. The frame count is announced before the
    // encoder runs, so it knows that more is to come.
    if (f.queued < 3) {
      QMPGSlot& slot = f.slots[f.queued];
      ImgCopy(pic, slot.img);
      slot.frame = f.currentFrame;
      ++f.queued;
      ++f.framesGiven;
      kp::SetNumFramesMPEG(f.videoEncoder, f.framesGiven);
    } else {
      ++f.framesGiven;
      kp::SetNumFramesMPEG(f.videoEncoder, f.framesGiven);
      PutFrame(f);
      QMPGSlot& slot = f.slots[f.lastSlot];
      ImgCopy(pic, slot.img);
      slot.frame = f.currentFrame;
    }
    ++f.currentFrame;
    f.frameCount = std::max(f.frameCount, f.currentFrame);
  });
}

void MpgSndSave(QMPGFile& f, const Qsnd& sound) {
  Frame("FF_MPG.MpgSndSave", [&] {
    if (!f.writing) return ErrSet(kErrMovie, kMovieWrite, __LINE__);
    // Empty sound is ignored before an encoder is started, so it does not fix the format either.
    if (sound.frames <= 0) return;
    const WAVEFORMATEX& fmt = sound.format;
    if (!f.soundEncoderOpen) {
      const bool legal = fmt.wFormatTag == platform::WAVE_FORMAT_PCM && fmt.wBitsPerSample == 16 &&
                         (fmt.nChannels == 1 || fmt.nChannels == 2) && fmt.nBlockAlign == fmt.nChannels * 2 &&
                         (fmt.nSamplesPerSec == 32000 || fmt.nSamplesPerSec == 44100 || fmt.nSamplesPerSec == 48000);
      if (!legal) return ErrSet(kErrMovie, kMovieCreate, __LINE__);
      ch::PLVXErrorFuncSet(&ErrorHook);
      std::string file = f.fileName;
      if (f.videoEncoderOpen) {
        file = ReserveTemp("mpa-", gSoundCounter);
        if (file.empty()) return ErrSet(kErrMovie, kMovieCreate, __LINE__);
      }
      ch::MPAEncParams params;
      params.sampleRate = int32_t(fmt.nSamplesPerSec);
      params.mode = fmt.nChannels == 1 ? 3 : 0;
      params.layer = 2;
      params.bitRate = gAudioBitRate;
      HookClear();
      int32_t ok;
      {
        FpuGuard fpu;
        ok = ch::MPACreate(&f.soundEncoder, file.c_str(), &params);
      }
      if (!ok) {
        if (file != f.fileName) ::unlink(file.c_str());
        HookCheck(__LINE__);
        return ErrSet(kErrMovie, kMovieCreate, __LINE__);
      }
      HookClear();
      f.soundFile = file;
      f.pcm = fmt;
      f.soundEncoderOpen = true;
    } else if (WaveFormatCompare(fmt, f.pcm) != 0) {
      return ErrSet(kErrMovie, kMovieCreate, __LINE__);
    }
    // The encoder reads frames * nBlockAlign bytes, computed in 64 bits, and the buffer must hold
    // them all.
    if (!sound.data || int64_t(sound.frames) * fmt.nBlockAlign > sound.allocated)
      return ErrSet(kErrMovie, kMovieWrite, __LINE__);
    HookClear();
    int32_t ok;
    {
      FpuGuard fpu;
      ok = ch::MPASave(f.soundEncoder, reinterpret_cast<const int16_t*>(sound.data), sound.frames);
    }
    HookCheck(__LINE__);
    if (!ok) return ErrSet(kErrMovie, kMovieWrite, __LINE__);
    f.currentSample += sound.frames;
  });
}

void MpgMultiPlex(const std::string& finalName, const std::string& videoFile, const std::string& soundFile,
                  int32_t type, bool deleteStreams) {
  Frame("FF_MPG.MpgMultiPlex", [&] {
    // Written to a new file in the final file's folder, because one of the two input streams
    // usually lies under the final name and is still being read. Being in the same folder, the
    // result can take that name by a plain rename.
    const std::string out = ReserveName(FolderOf(finalName), "mplex-", gMplexCounter, 0666);
    if (out.empty()) return ErrSet(kErrMovie, kMovieCreate, __LINE__);
    int32_t ok;
    {
      FpuGuard fpu;
      ok = (gMplex ? gMplex : &platform::strandel::mpg_mplex)(out.c_str(), videoFile.c_str(), soundFile.c_str(), 0,
                                                              type);
    }
    if (ok && ::rename(out.c_str(), finalName.c_str()) != 0) ok = 0;
    if (!ok) {
      ::unlink(out.c_str());
      return ErrSet(kErrMovie, kMovieCreate, __LINE__);
    }
    // the stream under the final name has just been replaced
    if (deleteStreams) {
      if (videoFile != finalName) ::unlink(videoFile.c_str());
      if (soundFile != finalName) ::unlink(soundFile.c_str());
    }
  });
}

void MpgClose(QMPGFile& f) {
  Frame("FF_MPG.MpgClose", [&] {
    // every step runs; the first error is raised once everything is released
    int32_t cat = 0, code = 0;
    std::string text;
    // Runs one stage, keeps the first error it sees and clears the error state, so that later
    // stages start fresh and a failed flush still leads to a closed encoder.
    auto step = [&](const char* name, auto&& body) {
      FrameCatch(name, body);
      if (!ErrNone() && cat == 0) {
        cat = ErrCategory();
        code = ErrCode();
        text = ErrStoredText();
      }
      ErrClear();
    };
    // Taken now, because the steps below clear both flags.
    const bool both = f.videoEncoderOpen && f.soundEncoderOpen;
    if (f.videoEncoderOpen) {
      step("FF_MPG.MpgClose.flush", [&] {
        // Encodes the pictures still held back: three for most movies, fewer when fewer were
        // given.
        for (int32_t n = f.queued; n > 0; --n) PutFrame(f);
      });
      step("FF_MPG.MpgClose.video", [&] {
        HookClear();
        const bool ok = kp::CloseMPEGEnc(f.videoEncoder) != 0;
        f.videoEncoder = nullptr;
        f.videoEncoderOpen = false;
        if (gWriter == &f) gWriter = nullptr;
        HookCheck(__LINE__);
        if (!ok) ErrSet(kErrMovie, kMovieWrite, __LINE__);
      });
      FreeSlots(f);
    }
    if (f.soundEncoderOpen) {
      step("FF_MPG.MpgClose.sound", [&] {
        HookClear();
        bool ok;
        {
          FpuGuard fpu;
          ok = ch::MPAClose(f.soundEncoder) != 0;
        }
        f.soundEncoder = nullptr;
        f.soundEncoderOpen = false;
        HookCheck(__LINE__);
        if (!ok) ErrSet(kErrMovie, kMovieWrite, __LINE__);
      });
    }
    CloseDecoders(f);
    if (both && cat == 0) {
      // Streams are joined only when each stage before this succeeded. After success both names
      // are set to the final one, so KeepTempStream finds nothing to move; after a failure it
      // keeps the temporary stream beside the final file.
      step("FF_MPG.MpgClose.mplex", [&] { MpgMultiPlex(f.fileName, f.videoFile, f.soundFile, f.mpegType, true); });
      if (cat == 0) f.videoFile = f.soundFile = f.fileName;
    }
    KeepTempStream(f);
    Reset(f);
    if (cat == 0) return;
    // These categories carry a text of their own, which has to be raised again with them; the
    // others are described by category and code.
    if (cat >= kErrLibrary && cat <= kErrException)
      ErrSetMsg(cat, text, __LINE__);
    else
      ErrSet(cat, code, __LINE__);
  });
}

}  // namespace ts
