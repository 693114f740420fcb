/*
 * Reads and writes AVI files through one QAVIFile record, which carries the handles, formats and
 * positions from call to call. Opening probes two routes, the AVIFile layer and an alternative
 * decoder, and picks one for the pictures and one for the sound, so a file may use both. Loading a
 * picture or a block of sound then follows that choice and moves the position on, and a seek in
 * the sound discards the converter and its buffered data. When writing, the first picture and the
 * first sound block create their streams and fix the format that later ones are converted to.
 * Codec choice and compression options come from the catalogue's current codec, which the first
 * saved picture sets and reads back.
 */
#include "formats/FF_AVI.h"

#include <cfenv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/FFBasic.h"
#include "core/Memory.h"
#include "formats/ConForm.h"
#include "platform/clipvex/Clipvex.h"
#include "platform/vfw/VfwCodecs.h"

namespace ts {

using namespace platform;

namespace {

// Raised by AviOpen and AviCreate before the file itself is opened and lowered by AviClose, which
// does nothing while the count is zero.
int32_t gOpenCount = 0;

// Keeps a codec's floating-point settings from leaking into ours.
struct FpuGuard {
  std::fenv_t env;
  // feholdexcept saves the environment, clears the exception flags and turns trapping off, so an
  // inexact or invalid operation inside a codec does not stop the program. The destructor puts
  // back the whole saved state, flags included.
  FpuGuard() { std::feholdexcept(&env); }
  ~FpuGuard() { std::fesetenv(&env); }
};

// Runs one call under an FpuGuard. The result is taken before the guard is destroyed, and the
// environment is also restored if the call throws.
template <class F>
auto Vfw(F&& call) {
  FpuGuard g;
  return call();
}

void Check(HRESULT r, int32_t line) {
  if (r != AVIERR_OK) ErrSet(kErrAviFile, int32_t(r), line);
}

// Zeroing the handle makes a second call harmless, which matters because AviClose and the later
// destructor both come through here.
void ClipvexClose(QAVIFile& f) {
  if (f.clipvexHandle) avi_close_DD(f.clipvexHandle);
  f.clipvexHandle = 0;
  f.clipvexVideo = f.clipvexSound = f.clipvexHasVideo = f.clipvexHasSound = 0;
  f.clipvex = ClipvexInfo{};
}

// The frame getter is closed before the file it reads from is released. The stream pointers are
// just cleared, with no release call of their own, and the sound buffer is freed before the reset
// of sl would lose its address. The format vectors are left to the caller.
void ReleaseAll(QAVIFile& f) {
  ClipvexClose(f);
  if (f.frames) AVIStreamGetFrameClose(f.frames);
  f.frames = nullptr;
  if (f.conv.stream || f.conv.stream2) WaveConvertDone(f.conv);
  if (f.file) AVIFileRelease(f.file);
  f.file = nullptr;
  f.video = f.rawVideo = f.sound = nullptr;
  MemFree(f.sl.sndData);
  f.sl = QSndLoad{};
}

// The block reader of the streaming sound read: up to four seconds of the
// source from the stream position.
void ReadBlock(void* owner, uint8_t*& block, int32_t, int32_t& bytes, int32_t& frames) {
  // Reads at sl.streamPos but does not advance it; the caller learns from bytes and frames how
  // much arrived. Zero in both means the end of the stream or an unreadable format.
  QAVIFile& f = *static_cast<QAVIFile*>(owner);
  bytes = frames = 0;  // the block of the previous call is reused, never dropped
  WAVEFORMATEX src;
  std::span<const uint8_t> extra;
  if (!SndLoadFormat(f.sl, src, extra)) return;
  // Four seconds of source bytes, held between 4096 bytes and 64 MiB. At 176400 bytes per second
  // this gives 705600; at 500 it would give 2000, so 4096 is used.
  const int64_t size = std::clamp<int64_t>(int64_t(src.nAvgBytesPerSec) * 4, 4096, 64 << 20);
  const int64_t pos = f.sl.streamPos;
  if (pos >= f.sl.streamLength) return;
  if (f.clipvexSound) {
    _memalloc_(block, size, __LINE__, "FF_AVI.SndRead.buffer", 0);
    // The range test on pos comes first, so the narrowing cast is not reached with a position that
    // does not fit. The reported sizes are checked as well, because the caller will use them to
    // walk the block.
    if (pos > INT32_MAX || !avi_get_sample_DD(f.clipvexHandle, int32_t(pos), block, &bytes, &frames) ||
        int64_t(bytes) > size || bytes < 0 || frames < 0) {
      MemFree(block);
      bytes = frames = 0;
      ErrSet(kErrAviFile, 1, __LINE__);
    }
    return;
  }
  // PCM leaves the amount to the stream. A compressed source asks for as many samples as it has
  // bytes per second, at least 1 so that the request is not empty, and the buffer size limits the
  // result.
  const int64_t want =
      src.wFormatTag == WAVE_FORMAT_PCM ? AVISTREAMREAD_CONVENIENT : std::max<int64_t>(src.nAvgBytesPerSec, 1);
  _memalloc_(block, size, __LINE__, "FF_AVI.SndRead.buffer", 0);
  int64_t got = 0, samples = 0;
  const HRESULT r = Vfw([&] { return AVIStreamRead(f.sound, pos, want, block, size, &got, &samples); });
  if (r != AVIERR_OK) {
    // The block is freed before the error is raised, so no buffer with undefined contents stays
    // behind for the next call.
    MemFree(block);
    ErrSet(kErrAviFile, int32_t(r), __LINE__);
  }
  bytes = int32_t(got);
  frames = int32_t(samples);
}

// Sets up the sound of an open file; false leaves it without sound.
bool OpenSound(QAVIFile& f) {
  if (Vfw([&] { return AVIFileGetStream(f.file, &f.sound, streamtypeAUDIO, 0); }) != AVIERR_OK) return false;
  const int64_t length = AVIStreamLength(f.sound);
  if (AVIStreamInfo(f.sound, f.soundInfo) != AVIERR_OK) return false;
  if (AVIStreamReadFormat(f.sound, f.soundFormat) != AVIERR_OK) return false;
  WAVEFORMATEX src;
  std::span<const uint8_t> extra;
  if (!WaveFormatParse(f.soundFormat, src, extra)) return false;
  // A missing byte rate is computed and also written back into the raw format, little-endian at
  // offset 8, because sl.inFormat points at these bytes and later calls parse them again. 22050 Hz
  // with 4-byte blocks gives 88200, stored as 88 58 01 00 in hex.
  if (src.nAvgBytesPerSec < 1) {
    src.nAvgBytesPerSec = src.nSamplesPerSec * src.nBlockAlign;
    f.soundFormat[8] = uint8_t(src.nAvgBytesPerSec);
    f.soundFormat[9] = uint8_t(src.nAvgBytesPerSec >> 8);
    f.soundFormat[10] = uint8_t(src.nAvgBytesPerSec >> 16);
    f.soundFormat[11] = uint8_t(src.nAvgBytesPerSec >> 24);
  }
  WAVEFORMATEX pcm{};
  int64_t total = 0;
  if (src.wFormatTag == WAVE_FORMAT_PCM) {
    pcm = src;
    pcm.cbSize = 0;
    // Converts stream samples to PCM frames by way of bytes. With 1000 samples of size 1 and a
    // block of 4 bytes the total is 250; when the sample size equals the block, it is simply the
    // length. A zero block gives 0 instead of a division by zero.
    total = src.nBlockAlign ? length * int64_t(f.soundInfo.dwSampleSize ? f.soundInfo.dwSampleSize : src.nBlockAlign) /
                                  src.nBlockAlign
                            : 0;
  } else {
    // Just the tag is filled in; acmFormatSuggest chooses the rate, channels and depth that the
    // source can be decoded to.
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    if (acmFormatSuggest(src, extra, pcm, ACM_FORMATSUGGESTF_WFORMATTAG) != MMSYSERR_NOERROR) return false;
    // This converter is opened merely to ask how many PCM bytes the whole stream will give. It is
    // closed before the answer is tested, so both outcomes release it.
    HACMSTREAM s = nullptr;
    if (acmStreamOpen(&s, src, extra, pcm, ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR) return false;
    const int64_t ss = f.soundInfo.dwSampleSize ? f.soundInfo.dwSampleSize : src.nBlockAlign;
    const int64_t srcBytes = length * ss;
    uint32_t out = 0;
    // The ACM size call takes 32-bit byte counts. The limit is tested first, so a longer stream is
    // refused instead of being cut to its low 32 bits.
    const bool ok = srcBytes <= 0xFFFFFFFFll &&
                    acmStreamSize(s, uint32_t(srcBytes), &out, ACM_STREAMSIZEF_SOURCE) == MMSYSERR_NOERROR;
    acmStreamClose(s, 0);
    if (!ok || pcm.nBlockAlign == 0) return false;
    total = out / pcm.nBlockAlign;
  }
  if (pcm.nChannels == 0 || pcm.nSamplesPerSec == 0 || pcm.wBitsPerSample == 0) return false;
  // Positions and counts of PCM frames are passed around as int32_t, so a longer sound is turned
  // down here.
  if (total > std::numeric_limits<int32_t>::max()) return false;
  f.sl = QSndLoad{};
  // Points into the soundFormat vector and does not copy it. Changing that vector while sl is in
  // use would leave the pointer dangling.
  f.sl.inFormat = f.soundFormat.data();
  f.sl.inFormatSize = int32_t(f.soundFormat.size());
  f.sl.outFormat = pcm;
  f.sl.streamLength = length;
  f.sl.totalFrames = total;
  // PCM frames per stream sample, used by AviSndSeek in both directions. A stream of 1000 samples
  // decoding to 1152000 frames has a ratio of 1152. An empty stream gets 1.0, so the seek does not
  // divide by zero.
  f.sl.ratio = length > 0 ? double(total) / double(length) : 1.0;
  f.convPrepare = 1;
  f.hasSound = 1;
  return true;
}

// The sound from the alternative decoder: PCM already, counted by reading it
// once, so that the total is exact.
void ClipvexSound(QAVIFile& f) {
  const WAVEFORMATEX& w = f.clipvex.sound;
  // The 16 MiB limit on the byte rate keeps the four-second buffer within 64 MiB, the same ceiling
  // that ReadBlock applies to its reads.
  if (w.nBlockAlign == 0 || w.nAvgBytesPerSec == 0 || w.nAvgBytesPerSec > (16u << 20)) return;
  std::vector<uint8_t> buf(size_t(w.nAvgBytesPerSec) * 4);
  int64_t total = 0;
  // Each read starts at the frame where the previous one ended, and the first failed or empty read
  // marks the end. The loop bound keeps total within the 32-bit position that the decoder takes.
  while (total < INT32_MAX) {
    int32_t bytes = 0, frames = 0;
    if (!avi_get_sample_DD(f.clipvexHandle, int32_t(total), buf.data(), &bytes, &frames) || frames <= 0 || bytes <= 0)
      break;
    total += frames;
  }
  if (total <= 0 || total > INT32_MAX) return;
  f.soundFormat.clear();
  // Builds the 16 bytes of a plain PCM format, little-endian, with 32-bit fields written as a low
  // and a high half. SndLoadFormat parses sl.inFormat, so the decoder's format has to exist in
  // this raw form.
  auto put16 = [&](uint32_t v) {
    f.soundFormat.push_back(uint8_t(v));
    f.soundFormat.push_back(uint8_t(v >> 8));
  };
  put16(w.wFormatTag);
  put16(w.nChannels);
  put16(w.nSamplesPerSec & 0xFFFF);
  put16(w.nSamplesPerSec >> 16);
  put16(w.nAvgBytesPerSec & 0xFFFF);
  put16(w.nAvgBytesPerSec >> 16);
  put16(w.nBlockAlign);
  put16(w.wBitsPerSample);
  f.sl = QSndLoad{};
  f.sl.inFormat = f.soundFormat.data();
  f.sl.inFormatSize = int32_t(f.soundFormat.size());
  f.sl.outFormat = w;
  f.sl.outFormat.cbSize = 0;
  // The stream is counted in PCM frames already, so length and total agree and the ratio of 1.0
  // makes seeks exact, with no lead-in.
  f.sl.streamLength = total;
  f.sl.totalFrames = total;
  f.sl.ratio = 1.0;
  f.clipvexSound = 1;
  f.convPrepare = 1;
  f.hasSound = 1;
}

// Streams whose pictures only the alternative decoder gives.
bool ClipvexOnly(uint32_t handler) {
  for (const char* h : {"dvsd", "DVSD", "cvid", "CVID"})
    if (handler == VfwFourCC(h[0], h[1], h[2], h[3])) return true;
  return false;
}

// Raises a warning and not an error, so the pictures of the file stay usable. Clearing hasSound
// also lets AviOpen try the alternative decoder's sound next.
void DropSound(QAVIFile& f) {
  f.sound = nullptr;
  f.hasSound = 0;
  f.convPrepare = 0;
  f.sl = QSndLoad{};
  WarnSet(kErrAvi, kAviAudioInvalid, __LINE__);
}

}  // namespace

QAVIFile::~QAVIFile() { ReleaseAll(*this); }

// The order matters: the alternative decoder is probed first because its findings decide whether a
// failed AVIFileOpen is fatal and whether certain video streams are passed over. The picture size
// must be settled before bytesPP is derived, and the sound comes last.
void AviOpen(QAVIFile& f, const std::string& fileName) {
  Frame("FF_AVI.AviOpen", [&] {
    ++gOpenCount;
    ReleaseAll(f);
    f.videoFormat.clear();
    f.soundFormat.clear();
    std::error_code ec;
    // The overload with an error code does not throw for a missing file; the size then becomes 0
    // and the open calls below report the problem.
    const auto size = std::filesystem::file_size(fileName, ec);
    f.fileSize = ec ? 0 : double(size);
    uint32_t unused = 0;
    f.clipvexHandle = avi_open_DD(fileName.c_str(), &unused);
    if (f.clipvexHandle) {
      ClipvexInfo& c = f.clipvex;
      if (!avi_get_info_DD(f.clipvexHandle, &c.width, &c.height, &c.bitsPP, &c.frames, &c.frameRate, &c.sound))
        c = ClipvexInfo{};
      // Just 24-bit output counts as usable, since AviImgLoad hands this decoder a 24-bit image to
      // fill.
      f.clipvexHasVideo = c.width > 0 && c.height > 0 && c.bitsPP == 24 && c.frames > 0;
      f.clipvexHasSound = c.sound.nChannels && c.sound.nSamplesPerSec && c.sound.wBitsPerSample;
    }
    const HRESULT opened = Vfw([&] { return AVIFileOpen(&f.file, fileName, OF_READ); });
    if (opened != AVIERR_OK) {
      f.file = nullptr;
      // read through the alternative decoder alone
      if (!f.clipvexHandle) Check(opened, __LINE__);
      WarnSet(kErrAviFile, int32_t(opened), __LINE__);
    }
    AVIFILEINFO fi;
    if (f.file && AVIFileInfo(f.file, fi) == AVIERR_OK)
      f.maxDataRate = int32_t(std::min<uint32_t>(fi.dwMaxBytesPerSec, INT32_MAX));
    if (f.file && AVIFileGetStream(f.file, &f.video, streamtypeVIDEO, 0) == AVIERR_OK) {
      Check(AVIStreamInfo(f.video, f.videoInfo), __LINE__);
      Check(AVIStreamReadFormat(f.video, f.videoFormat), __LINE__);
      // Clearing the stream sends the pictures to the alternative decoder further down. videoInfo
      // and videoFormat stay filled, and AviInfo names the codec from them.
      if (ClipvexOnly(f.videoInfo.fccHandler) && f.clipvexHasVideo) f.video = nullptr;
    }
    if (f.video) {
      // Rate over scale gives frames per second: 30000 over 1001 is about 29.97. A zero scale
      // gives 0 instead of a division by zero.
      f.frameRate = f.videoInfo.dwScale ? double(f.videoInfo.dwRate) / f.videoInfo.dwScale : 0;
      const int64_t length = AVIStreamLength(f.video);
      if (length < 1) ErrSet(kErrAvi, kAviOpen, __LINE__);
      f.frameCount = int32_t(std::min<int64_t>(length, std::numeric_limits<int32_t>::max()));
      f.frames = Vfw([&] { return AVIStreamGetFrameOpen(f.video, nullptr); });
      size_t len = 0;
      // Decoding the first frame is the test of whether a codec can be found at all, and its
      // header gives the real output size and depth, which can differ from the stream format.
      const uint8_t* dib = f.frames ? Vfw([&] { return AVIStreamGetFrame(f.frames, 0, &len); }) : nullptr;
      BITMAPINFOHEADER h;
      if (dib && BmihLoad({dib, len}, h)) {
        f.width = h.biWidth;
        // A DIB with a negative height is stored top-down; the sign carries the row order and is
        // not part of the size.
        f.height = std::abs(h.biHeight);
        f.bitsPP = h.biBitCount;
      } else {
        // the pictures cannot be decoded: described from the stream format only
        if (f.frames) AVIStreamGetFrameClose(f.frames);
        f.frames = nullptr;
        // A null video stream with a size and frame count set describes a file whose pictures
        // cannot be shown. AviInfo then reports it as present but not usable, unless the
        // alternative decoder takes over below.
        f.video = nullptr;
        if (BmihLoad(f.videoFormat, h)) {
          f.width = h.biWidth;
          f.height = std::abs(h.biHeight);
          f.bitsPP = h.biBitCount;
        }
      }
    }
    if (!f.video && f.clipvexHasVideo) {
      f.width = f.clipvex.width;
      f.height = f.clipvex.height;
      f.bitsPP = f.clipvex.bitsPP;
      f.frameCount = f.clipvex.frames;
      f.frameRate = f.clipvex.frameRate;
      f.clipvexVideo = 1;
    }
    // 16-bit pictures are known as depth 15 in the rest of the program. The byte count comes out
    // the same: (15 + 7) / 8 is 2.
    if (f.bitsPP == 16) f.bitsPP = 15;
    f.bytesPP = (f.bitsPP + 7) / 8;
    if (!f.file || !OpenSound(f)) {
      if (f.sound) DropSound(f);
      f.sound = nullptr;
    } else {
      // the first four seconds must come out, else the sound is not usable
      FrameCatch("FF_AVI.AviOpen.SoundCheck", [&] {
        WAVEFORMATEX src;
        std::span<const uint8_t> extra;
        SndLoadFormat(f.sl, src, extra);
        const int64_t size = std::clamp<int64_t>(int64_t(src.nAvgBytesPerSec) * 4, 4096, 64 << 20);
        std::vector<uint8_t> buf(static_cast<size_t>(size));
        int64_t got = 0, n = 0;
        // Reads from position 0 into a scratch buffer and leaves sl.streamPos alone, so the first
        // real read still starts at the beginning.
        if (AVIStreamRead(f.sound, 0, AVISTREAMREAD_CONVENIENT, buf.data(), size, &got, &n) != AVIERR_OK)
          ErrSet(kErrAvi, kAviReadAudio, __LINE__);
      });
      if (!ErrNone()) {
        // The error of the trial read is cleared and turned into the warning of DropSound, so that
        // AviOpen itself succeeds.
        ErrClear();
        DropSound(f);
      }
    }
    // Reached both when the file layer had no sound and when its sound was dropped just above, as
    // either leaves hasSound at 0.
    if (!f.hasSound && f.clipvexHasSound) ClipvexSound(f);
  });
}

// The frame number is 1-based and current is 0-based, so frame 5 stores 4. A number outside the
// file is ignored and the position stays.
void AviImgSetPos(QAVIFile& f, int32_t frame) {
  if (frame >= 1 && frame <= f.frameCount) f.current = frame - 1;
}

void AviImgLoad(QAVIFile& f, Qimg& img, int32_t frame, int32_t flags) {
  Frame("FF_AVI.AviImgLoad", [&] {
    if (frame < 0 || frame > f.frameCount) ErrSet(kErrAvi, kAviRead, __LINE__);
    // After a delivery, current equals the 1-based number of the frame just given out. Asking for
    // that number again with bit 0 set therefore means the image still holds it, and nothing is
    // decoded.
    if ((flags & 1) && frame != 0 && frame == f.current && ImgIsAlloc(img)) return;
    // Frame 0 and the frame that follows the last one leave the position as it is; other numbers
    // move it. Asking for frame 10 sets current to 9.
    if (frame != 0 && frame != f.current + 1) f.current = frame - 1;
    // reading on past the last frame
    if (f.current >= f.frameCount) ErrSet(kErrAvi, kAviRead, __LINE__);
    if (f.clipvexVideo) {
      // The image is allocated anew just when its size or depth differs, so reading a run of
      // frames reuses one buffer.
      if (!ImgIsAlloc(img) || img.width != f.width || img.height != f.height || img.bitsPP != 24) {
        ImgFree(img);
        _imgalloc_(img, f.width, f.height, 24, __LINE__, "FF_AVI.AviImgLoad.img");
      }
      // a frame that does not decode is an error, not a stale picture
      if (!avi_get_frame_DD(f.clipvexHandle, img.data, f.current)) ErrSet(kErrAvi, kAviRead, __LINE__);
      ++f.current;
      return;
    }
    if (!f.frames) {
      if (!f.video) ErrSet(kErrAvi, kAviRead, __LINE__);
      f.frames = Vfw([&] { return AVIStreamGetFrameOpen(f.video, nullptr); });
      if (!f.frames) ErrSet(kErrAvi, kAviRead, __LINE__);
    }
    size_t len = 0;
    const uint8_t* dib = Vfw([&] { return AVIStreamGetFrame(f.frames, f.current, &len); });
    if (!dib) ErrSet(kErrAvi, kAviRead, __LINE__);
    DibToQimg(img, dib, len);
    // Moved on after the picture has been converted, so a failed read leaves the position on the
    // same frame.
    ++f.current;
  });
}

void AviSndSeek(QAVIFile& f, int32_t p) {
  if (!f.hasSound || p >= f.sl.totalFrames) return;
  if (p < 0) p = 0;
  // Sound can be entered just at a stream sample, so p is mapped to the sample that contains it
  // and back to that sample's first PCM frame. With a ratio of 1152, p = 3000 gives sample 2,
  // which starts at 2304, and leaves a lead-in of 696 frames to drop.
  int64_t pos = int64_t(double(p) / f.sl.ratio);
  if (pos >= f.sl.streamLength) pos = std::max<int64_t>(f.sl.streamLength - 1, 0);
  const int64_t blockStart = int64_t(double(pos) * f.sl.ratio);
  f.sl.streamPos = pos;
  f.sl.curFrame = p;
  // the sound of a block starts at its beginning: what lies before p is dropped
  f.soundLeadIn = int32_t(std::max<int64_t>(p - blockStart, 0));
  // Decoded sound still waiting in the buffer belongs to the old position and would otherwise be
  // delivered first.
  MemFree(f.sl.sndData);
  f.sl.sndData = nullptr;
  f.sl.sndAlloc = f.sl.sndBytes = f.sl.sndTaken = 0;
  f.sl.streamEnd = false;
  // The converter may hold state from the data before the seek. It is closed here, and convPrepare
  // makes the next AviSndLoad open a new one.
  if (f.conv.stream || f.conv.stream2) WaveConvertDone(f.conv);
  f.conv = QWaveConv{};
  f.convPrepare = 1;
  f.samplePos = p;
}

void AviSndLoad(QAVIFile& f, Qsnd& sound, int32_t first, int32_t flags, int32_t count) {
  Frame("FF_AVI.AviSndLoad", [&] {
    if (!f.hasSound) ErrSet(kErrAvi, kAviReadAudio, __LINE__);
    // Bit 0 together with a matching position continues the stream with the converter as it
    // stands. Any other combination goes through a seek, which restarts it.
    if (!((flags & 1) && first == f.sl.curFrame)) AviSndSeek(f, first);
    // The end is reached when the promised total has been delivered, or earlier when the source
    // has run out and its decoded data is used up.
    if (f.sl.curFrame >= f.sl.totalFrames || (f.sl.streamEnd && f.sl.sndBytes == f.sl.sndTaken))
      ErrSet(kErrAvi, kAviReadAudio, __LINE__);
    WAVEFORMATEX src;
    std::span<const uint8_t> extra;
    if (!SndLoadFormat(f.sl, src, extra)) ErrSet(kErrAvi, kAviReadAudio, __LINE__);
    if (f.convPrepare) {
      WaveConvertInit(f.conv, src, f.sl.outFormat, extra);
      f.convPrepare = 0;
    }
    // Decodes and throws away the frames between the start of the block and the requested one.
    // This must follow WaveConvertInit and precede the real read; curFrame is not moved, since the
    // seek has already set it to the requested frame.
    if (f.soundLeadIn > 0) {
      Qsnd skip;
      SndLoad(&f, f.conv, f.sl, skip, f.soundLeadIn, &ReadBlock);
      SndFree(skip);
      f.soundLeadIn = 0;
    }
    count = int32_t(std::min<int64_t>(count, f.sl.totalFrames - f.sl.curFrame));
    SndLoad(&f, f.conv, f.sl, sound, count, &ReadBlock);
    // Advances by what was delivered, which can be less than count.
    f.sl.curFrame += sound.frames;
    f.samplePos = int32_t(f.sl.curFrame);
  });
}

void AviCreate(QAVIFile& f, const std::string& fileName, double frameRate) {
  Frame("FF_AVI.AviCreate", [&] {
    ReleaseAll(f);
    std::error_code ec;
    // An existing file is deleted first; the error code overload keeps a missing one from
    // throwing.
    std::filesystem::remove(fileName, ec);
    ++gOpenCount;
    Check(Vfw([&] { return AVIFileOpen(&f.file, fileName, OF_WRITE | OF_CREATE); }), __LINE__);
    f.frameRate = frameRate;
    f.writing = 1;
    // Takes a copy of the current codec, so changes made to the current codec afterwards do not
    // affect this file.
    AviGetVC(f.codec);
  });
}

// Has to be called before the first picture is saved, because AviImgSave writes the collected list
// at that point. An empty text or an id shorter than four characters is skipped.
void AviSetCustomInfo(QAVIFile& f, const std::string& id, const std::string& text) {
  if (text.empty() || id.size() < 4) return;
  // id, size 256, then the text zero-filled; the list type goes ahead of all
  uint8_t entry[264] = {};
  std::memcpy(entry, id.data(), 4);
  // The size field is bytes 4 to 7, little-endian, so a 1 in the second byte means 256.
  entry[5] = 1;
  // At most 255 bytes are copied, which leaves the last byte of the 256 as a terminating zero.
  std::memcpy(entry + 8, text.data(), std::min<size_t>(text.size(), 255));
  if (f.customInfo.empty()) f.customInfo.assign(4, uint8_t(0));
  f.customInfo.insert(f.customInfo.end(), entry, entry + sizeof entry);
}

void AviImgSave(QAVIFile& f, const Qimg& img) {
  Frame("FF_AVI.AviImgSave", [&] {
    QFFInit prep;
    // FFDone runs on each way out, including an error raised halfway through the save.
    struct Done {
      QFFInit& p;
      ~Done() { FFDone(p); }
    } done{prep};
    FFInit(ffAVI, prep, img, 1);
    if (!prep.img) ErrSet(kErrAvi, kAviWrite, __LINE__);
    if (f.current == 0) {
      if (f.customInfo.size() > 4) {
        std::memcpy(f.customInfo.data(), "INFO", 4);
        Check(
            AVIFileWriteData(f.file, VfwFourCC('L', 'I', 'S', 'T'), f.customInfo.data(), int64_t(f.customInfo.size())),
            __LINE__);
      }
      // AviSetVC works on the catalogue's current codec and may fall back to a different one when
      // this codec refuses the picture. The result is read back, so the stream header below names
      // the codec really in use.
      AviSetCurrentVC(f.codec);
      AviSetVC(prep.img->width, prep.img->height, prep.img->bitsPP, false, nullptr);
      AviGetVC(f.codec);
      f.width = prep.img->width;
      f.height = prep.img->height;
      f.bitsPP = f.codec.outDepth;
      f.bytesPP = (f.bitsPP + 7) / 8;
      // Depth 15 is stored in a DIB as 16 bits per pixel.
      const int32_t vfwBits = f.bitsPP == 15 ? 16 : f.bitsPP;
      AVISTREAMINFO si;
      si.fccType = streamtypeVIDEO;
      si.fccHandler = f.codec.fourCC;
      si.dwScale = 10000;
      // The rate is kept in ten-thousandths: 29.97 frames per second becomes 299700 over 10000.
      si.dwRate = uint32_t(std::nearbyint(f.frameRate * 10000));
      si.dwSuggestedBufferSize = uint32_t(DibImageBytes(f.width, f.height, vfwBits));
      si.dwQuality = uint32_t(std::max(f.codec.quality, 0) * 100);
      si.rcFrame[2] = f.width;
      si.rcFrame[3] = f.height;
      f.videoInfo = si;
      // The plain stream in the file comes first; the compressed one wraps it, and the frames are
      // written to the wrapper.
      Check(AVIFileCreateStream(f.file, &f.rawVideo, si), __LINE__);
      Check(Vfw([&] { return AVIMakeCompressedStream(&f.video, f.rawVideo, AviCompressOptions()); }), __LINE__);
      // a compressor takes the picture's own rows when they need no padding;
      // the file's rows stay bottom-up
      f.topDownFrames = f.video != f.rawVideo && DibImageBytes(f.width, 1, vfwBits) == int64_t(f.width) * f.bytesPP;
      f.frameDib.clear();
      BITMAPINFOHEADER h;
      h.biWidth = f.width;
      // A negative height tells the compressor that the rows run from the top down, matching how
      // the frame is passed below.
      h.biHeight = f.topDownFrames ? -f.height : f.height;
      h.biBitCount = uint16_t(vfwBits);
      h.biSizeImage = uint32_t(DibImageBytes(f.width, f.height, vfwBits));
      h.biClrUsed = vfwBits == 8 ? 256 : 0;
      std::vector<uint8_t> fmt;
      BmihStore(h, fmt);
      if (vfwBits == 8)
        for (int i = 0; i < 256; ++i) {
          // An 8-bit format carries 256 palette entries of four bytes behind the header, the
          // fourth being a zero filler after the picture's three.
          fmt.push_back(prep.img->palette[3 * i]);
          fmt.push_back(prep.img->palette[3 * i + 1]);
          fmt.push_back(prep.img->palette[3 * i + 2]);
          fmt.push_back(0);
        }
      Check(Vfw([&] { return AVIStreamSetFormat(f.video, 0, fmt.data(), int64_t(fmt.size())); }), __LINE__);
    }
    // the codec's depth rules the frame
    const Qimg* pic = prep.img;
    Qimg conv;
    struct Free {
      Qimg& i;
      ~Free() { ImgFree(i); }
    } freeConv{conv};
    // The stream format was fixed by the first picture. A different depth is converted, but a
    // different size is an error, as nothing here scales.
    if (pic->bitsPP != f.bitsPP || pic->width != f.width || pic->height != f.height) {
      if (pic->width != f.width || pic->height != f.height) ErrSet(kErrAvi, kAviWrite, __LINE__);
      ImgConvBpp(*pic, conv, f.bitsPP);
      pic = &conv;
    }
    const int32_t vfwBits = f.bitsPP == 15 ? 16 : f.bitsPP;
    // DIB rows are padded to four bytes: 101 pixels at 24 bits take 303 bytes in the picture and
    // 304 in the frame.
    const int64_t stride = DibImageBytes(f.width, 1, vfwBits);
    const int64_t row = int64_t(f.width) * pic->bytesPP;
    const uint8_t* frame = pic->data;
    if (!f.topDownFrames) {
      // kept between frames: the rows are all rewritten and the padding stays zero
      if (f.frameDib.size() != size_t(stride * f.height)) f.frameDib.assign(size_t(stride * f.height), 0);
      // The picture's first row goes to the end of the buffer, giving the bottom-up order of a
      // DIB.
      for (int32_t y = 0; y < f.height; ++y)
        std::memcpy(&f.frameDib[size_t(stride * (f.height - 1 - y))], pic->data + row * y, size_t(row));
      frame = f.frameDib.data();
    }
    // Uncompressed frames stand alone, so each is marked as a key frame; with a compressor the
    // flag is not forced.
    const bool full = AviIsFullFrames(f.codec.fourCC);
    const HRESULT r = Vfw([&] {
      return AVIStreamWrite(f.video, f.current, 1, frame, stride * f.height, full ? AVIIF_KEYFRAME : 0, nullptr,
                            nullptr);
    });
    // A failed write to the file gets the module's own write error; other failures keep their
    // original code through Check.
    if (r == AVIERR_FILEWRITE) ErrSet(kErrAvi, kAviWrite, __LINE__);
    Check(r, __LINE__);
    ++f.current;
    f.frameCount = f.current;
  });
}

void AviSndSave(QAVIFile& f, const Qsnd& sound) {
  Frame("FF_AVI.AviSndSave", [&] {
    // An empty block returns before the stream is created, so the format is fixed by the first
    // block that holds data.
    if (sound.frames <= 0 || !sound.data) return;
    if (!f.sound) {
      const WAVEFORMATEX& w = sound.format;
      AVISTREAMINFO si;
      si.fccType = streamtypeAUDIO;
      // Rate over scale is the number of blocks per second: 176400 over 4 is 44100.
      si.dwScale = w.nBlockAlign;
      si.dwRate = w.nAvgBytesPerSec;
      si.dwSampleSize = w.nBlockAlign;
      f.soundInfo = si;
      Check(AVIFileCreateStream(f.file, &f.sound, si), __LINE__);
      std::vector<uint8_t> fmt;
      auto put16 = [&](uint32_t v) {
        fmt.push_back(uint8_t(v));
        fmt.push_back(uint8_t(v >> 8));
      };
      put16(w.wFormatTag);
      put16(w.nChannels);
      put16(w.nSamplesPerSec & 0xFFFF);
      put16(w.nSamplesPerSec >> 16);
      put16(w.nAvgBytesPerSec & 0xFFFF);
      put16(w.nAvgBytesPerSec >> 16);
      put16(w.nBlockAlign);
      put16(w.wBitsPerSample);
      // Formats other than PCM carry an extra-size field, here zero, which makes the header 18
      // bytes long instead of 16.
      if (w.wFormatTag != WAVE_FORMAT_PCM) put16(0);
      Check(AVIStreamSetFormat(f.sound, 0, fmt.data(), int64_t(fmt.size())), __LINE__);
      f.soundWriteFormat = w;
      f.hasSound = 1;
    }
    const Qsnd* s = &sound;
    Qsnd conv;
    struct Free {
      Qsnd& s;
      ~Free() { SndFree(s); }
    } freeConv{conv};
    // A stream has one format, so a later block that differs is converted to that of the first.
    if (WaveFormatCompare(sound.format, f.soundWriteFormat) != 0) {
      SndConvert(sound, conv, f.soundWriteFormat);
      s = &conv;
    }
    const int64_t bytes = int64_t(s->frames) * f.soundWriteFormat.nBlockAlign;
    const HRESULT r = Vfw([&] {
      return AVIStreamWrite(f.sound, f.soundWritten, s->frames, s->data, bytes, AVIIF_KEYFRAME, nullptr, nullptr);
    });
    if (r == AVIERR_FILEWRITE) ErrSet(kErrAvi, kAviWrite, __LINE__);
    Check(r, __LINE__);
    // Also the start position of the next write, so it counts in 64 bits, while samplePos stops at
    // the largest 32-bit value.
    f.soundWritten += s->frames;
    f.samplePos = int32_t(std::min<int64_t>(f.soundWritten, INT32_MAX));
  });
}

void AviClose(QAVIFile& f) {
  Frame("FF_AVI.AviClose", [&] {
    if (gOpenCount == 0) return;
    --gOpenCount;
    HRESULT r = AVIERR_OK;
    ClipvexClose(f);
    if (f.frames) AVIStreamGetFrameClose(f.frames);
    f.frames = nullptr;
    if (f.conv.stream || f.conv.stream2) WaveConvertDone(f.conv);
    // The result of the release is kept and raised at the very end. Finishing a written file can
    // fail here, and by then the record is fully reset.
    if (f.file) r = Vfw([&] { return AVIFileRelease(f.file); });
    f.file = nullptr;
    // Remembered before the flag is cleared below; for a file that was read, a failing release is
    // not reported.
    const bool wrote = f.writing != 0;
    MemFree(f.sl.sndData);
    f.sl = QSndLoad{};
    f.video = f.rawVideo = f.sound = nullptr;
    f.videoFormat.clear();
    f.soundFormat.clear();
    f.customInfo.clear();
    f.writing = f.current = f.frameCount = f.hasSound = f.samplePos = 0;
    f.conv = QWaveConv{};
    if (wrote && r != AVIERR_OK) ErrSet(kErrAvi, kAviWrite, __LINE__);
  });
}

void AviInfo(const std::string& fileName, QffInfo& info) {
  Frame("FF_AVI.AviInfo", [&] {
    // If opening fails and AviClose is not reached, the destructor of this local record releases
    // what was acquired.
    QAVIFile f;
    AviOpen(f, fileName);
    info.fileSize = f.fileSize;
    info.dataRate = f.maxDataRate;
    if (f.bitsPP > 0) {
      info.pic.width = f.width;
      info.pic.height = f.height;
      info.pic.bitsPP = f.bitsPP;
      info.pic.bytesPP = (f.bitsPP + 7) / 8;
      info.pic.frames = f.frameCount;
      info.pic.frameRate = f.frameRate;
    }
    BITMAPINFOHEADER h;
    // The stream's handler is preferred, then the compression field of its format. All bits set
    // remains when neither is known.
    uint32_t code = uint32_t(-1);
    if (f.videoInfo.fccHandler)
      code = f.videoInfo.fccHandler;
    else if (BmihLoad(f.videoFormat, h))
      code = h.biCompression;
    AVIGetVideoName(code, info.pic.codec);
    info.pic.has = info.pic.frames > 0;
    // Present and usable differ for a file whose frames are counted but cannot be decoded by
    // either route.
    info.pic.usable = info.pic.has && (f.video || f.clipvexVideo);
    WAVEFORMATEX src;
    std::span<const uint8_t> extra;
    if (f.hasSound && SndLoadFormat(f.sl, src, extra)) {
      info.snd.fileFormat = src;
      info.snd.pcmFormat = f.sl.outFormat;
      info.snd.frames = int32_t(f.sl.totalFrames);
      AVIGetAudioName(src.wFormatTag, info.snd.codec);
      info.snd.has = info.snd.frames > 0;
      info.snd.usable = info.snd.has && (f.sound || f.clipvexSound);
    }
    AviClose(f);
  });
}

void AviSetOptions(const QffSaveInfo& settings) {
  QAviCodec c = settings.avi;
  // Without a stored codec the chosen option is taken as the code to look up. With no option
  // either, code 0 is used, which counts as uncompressed full frames.
  if (c.fourCC == 0) AviCodecGet(c, settings.curOption != NOT_FOUND ? uint32_t(settings.curOption) : 0);
  AviSetCurrentVC(c);
}

void AVIGetVideoName(uint32_t fourCC, std::string& text) {
  const std::string prefix = fourCC == 0 ? "" : "(" + FourCCToStr(fourCC) + ") ";
  // Tested before the codec lookup, since uncompressed pictures need no codec. After that an
  // installed codec's description is preferred to a decoder's name.
  if (AviIsFullFrames(fourCC)) {
    text = prefix + "Full frames, uncompressed";
    return;
  }
  ICINFO ic;
  if (ICGetInfo(fourCC, ic)) {
    text = prefix + ic.szDescription;
    return;
  }
  const std::string decoder = AVIDecoderName(fourCC);
  text = prefix + (decoder.empty() ? "Unknown codec" : decoder);
}

void AVIGetAudioName(uint32_t tag, std::string& text) {
  const std::string prefix = "(#" + std::to_string(tag) + ") ";
  std::string name;
  if (tag == WAVE_FORMAT_PCM)
    text = prefix + "PCM, uncompressed";
  else if (acmFormatTagName(tag, name) == MMSYSERR_NOERROR && !name.empty())
    text = prefix + name;
  else
    text = prefix + "Unknown codec";
}

}  // namespace ts
