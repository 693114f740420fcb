/*
 * Reads Ogg Vorbis files as 16-bit PCM blocks and writes PCM blocks to them through an encoder.
 * One QOggFile serves a single direction at a time: OggOpen fills the decoder state for OggSeek
 * and OggLoad, while OggCreate only marks the state for writing and OggSave creates the encoder.
 * Both directions share the fields for format and current frame, and both end in OggClose, which
 * resets the state. The encoding quality is one setting for all files.
 */
#include "formats/FF_OGG.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/Basic.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/FpuGuard.h"
#include "core/Memory.h"
#include "sonaril.h"

namespace ts {

namespace {

double gQuality = 0.4;  // quality 4 of 10

// Frees what the state holds without raising (also from the destructor).
void Release(QOggFile& f) {
  // The result of the close is dropped here; OggClose closes the encoder itself first when it has
  // to report a failure.
  if (f.encoder) ov_close(f.encoder);
  f.encoder = nullptr;
  if (f.vf) {
    ov_clear_2(&f.file, f.vf);
    MemFree(f.vf);
  }
  f.vf = nullptr;
  f.file = nullptr;
  f.totalFrames = f.currentFrame = 0;
  f.bitstream = 0;
  f.writing = f.encoderCreated = 0;
  f.pcm = WAVEFORMATEX{};
  f.fileName.clear();
}

}  // namespace

QOggFile::~QOggFile() { Release(*this); }

void OggOpen(QOggFile& f, const std::string& fileName) {
  Frame("FF_OGG.OggOpen", [&] {
    Release(f);
    _memalloc_(f.vf, int64_t(sizeof(OggVorbis_File)), __LINE__, "FF_OGG.OggOpen.oggF.vf", 0);
    if (ov_open_2(&f.file, fileName.c_str(), f.vf, nullptr, 0) < 0) {
      Release(f);  // the slot is cleared too, so nothing stays open
      return ErrSet(kErrMovie, kMovieOpen, __LINE__);
    }
    const vorbis_info* vi = ov_info(f.vf, -1);
    const ogg_int64_t total = ov_pcm_total(f.vf, -1);
    // A negative total is the library's error code, as for a stream that cannot seek. The upper
    // limit on the rate keeps it within a signed 32-bit integer.
    if (!vi || vi->channels < 1 || vi->channels > 255 || vi->rate < 1 || vi->rate > 0x7FFFFFFF || total < 0) {
      Release(f);
      return ErrSet(kErrMovie, kMovieOpen, __LINE__);
    }
    WaveFormatPCM(f.pcm, uint32_t(vi->rate), uint16_t(vi->channels), 16);
    // Frame positions are 32-bit, so a longer stream is cut to 2147483647 frames, about 13.5 hours
    // at 44100 Hz.
    f.totalFrames = int32_t(std::min<ogg_int64_t>(total, std::numeric_limits<int32_t>::max()));
    f.fileName = fileName;
  });
}

void OggSeek(QOggFile& f, int32_t p) {
  if (!f.vf || f.writing) return;
  p = std::max(p, 0);
  // a failed seek leaves the position as it was
  if (ov_pcm_seek(f.vf, ogg_int64_t(p)) >= 0) f.currentFrame = p;
}

void OggLoad(QOggFile& f, Qsnd& sound, int32_t first, int32_t flags, int32_t count) {
  Frame("FF_OGG.OggLoad", [&] {
    if (!f.vf || f.writing) ErrSet(kErrMovie, kMovieInvalid, __LINE__);
    // Sequential reading skips the seek, but only while first is exactly where the last read
    // ended; otherwise the decoder is repositioned.
    if (!((flags & 1) && first == f.currentFrame)) OggSeek(f, first);
    const int64_t ba = f.pcm.nBlockAlign;
    // never a block larger than the rest of the stream
    const int64_t frames = std::clamp<int64_t>(count, 0, std::max<int64_t>(int64_t(f.totalFrames) - f.currentFrame, 0));
    // With 1000 frames in total, position 900 and a count of 300, 100 frames remain; 16-bit stereo
    // has 4 bytes a frame, so 400 bytes are requested.
    const int64_t bytes = frames * ba;
    sound.frames = 0;
    if (bytes <= 0) {
      sound.format = f.pcm;
      return;
    }
    _sndalloc_(sound, bytes, __LINE__, "FF_OGG.OggLoad.snd");
    sound.format = f.pcm;
    sound.frames = 0;
    int64_t done = 0;
    while (done < bytes) {
      const int room = int(std::min<int64_t>(bytes - done, std::numeric_limits<int>::max()));
      // One call may return far less than the room offered, hence the loop. The arguments 0, 2, 1
      // ask for little-endian, 16-bit, signed samples, matching f.pcm.
      const long got = ov_read(f.vf, reinterpret_cast<char*>(sound.data + done), room, 0, 2, 1, &f.bitstream);
      if (got <= 0) break;  // the end (or damage): the block is simply shorter
      done += got;
      const int64_t frames = got / ba;
      // Advanced with every piece, so the position is right for a continuing read even when the
      // block ends early.
      f.currentFrame =
          int32_t(std::min<int64_t>(int64_t(f.currentFrame) + frames, std::numeric_limits<int32_t>::max()));
    }
    sound.frames = int32_t(done / ba);
  });
}

// Touches nothing on disk: the encoder needs a sample format, which is known only when the first
// block with frames arrives in OggSave.
void OggCreate(QOggFile& f, const std::string& fileName) {
  Frame("FF_OGG.OggCreate", [&] {
    Release(f);
    f.writing = 1;
    f.fileName = fileName;
  });
}

void OggSave(QOggFile& f, const Qsnd& sound) {
  Frame("FF_OGG.OggSave", [&] {
    if (!f.writing) ErrSet(kErrMovie, kMovieWrite, __LINE__);
    if (sound.frames <= 0 || !sound.data) return;
    if (!f.encoderCreated) {
      WAVEFORMATEX w;
      OggAudioFormat(sound.format, w);
      if (w.nChannels == 0 || w.nSamplesPerSec == 0) ErrSet(kErrMovie, kMovieCreate, __LINE__);
      {
        ErrLockGuard quiet;  // a file that stays is the encoder's failure below
        FDelete(f.fileName);
      }
      FpuGuard fpu;
      if (!ov_create(&f.encoder, f.fileName.c_str(), int32_t(w.nSamplesPerSec), w.nChannels, gQuality) || !f.encoder) {
        f.encoder = nullptr;
        ErrSet(kErrMovie, kMovieCreate, __LINE__);
      }
      f.encoderCreated = 1;
      // From here on this is the format of the whole file; later blocks that differ from it are
      // converted.
      f.pcm = w;
    }
    // the encoder takes only its own format
    Qsnd conv;
    ErrSetCleanup([&] { SndFree(conv); });
    const Qsnd* s = &sound;
    if (WaveFormatCompare(sound.format, f.pcm) != 0) {
      SndConvert(sound, conv, f.pcm);
      s = &conv;
    }
    const int64_t bytes = int64_t(std::max(s->frames, 0)) * f.pcm.nBlockAlign;
    if (bytes > 0) {
      // The encoder's byte count is 32-bit; for 16-bit stereo the limit is 536870911 frames a
      // block.
      if (bytes > std::numeric_limits<int32_t>::max()) ErrSet(kErrMovie, kMovieWrite, __LINE__);
      int32_t ok = 0;
      {
        FpuGuard fpu;
        ok = ov_write(f.encoder, s->data, int32_t(bytes));
      }
      if (!ok) ErrSet(kErrMovie, kMovieWrite, __LINE__);
    }
    // Counts frames after conversion, so the position is in the file's sample rate, not the
    // source's.
    f.currentFrame =
        int32_t(std::min<int64_t>(int64_t(f.currentFrame) + s->frames, std::numeric_limits<int32_t>::max()));
    SndFree(conv);
  });
}

void OggClose(QOggFile& f) {
  Frame("FF_OGG.OggClose", [&] {
    bool written = true;
    if (f.encoder) {
      FpuGuard fpu;
      written = ov_close(f.encoder) != 0;
      // Cleared so that Release does not close the same encoder a second time.
      f.encoder = nullptr;
    }
    Release(f);
    // the end of the stream or the close did not reach the disk
    if (!written) ErrSet(kErrMovie, kMovieWrite, __LINE__);
  });
}

void OggInfo(const std::string& fileName, QffInfo& info) {
  Frame("FF_OGG.OggInfo", [&] {
    info.fileSize = FSizeByName(fileName);
    QOggFile f;
    OggOpen(f, fileName);
    info.snd.fileFormat = f.pcm;
    info.snd.pcmFormat = f.pcm;
    info.snd.has = f.totalFrames > 0;
    info.snd.frames = f.totalFrames;
    info.snd.codec = "Ogg Vorbis audio codec";
    info.snd.usable = info.snd.has;
    OggClose(f);
  });
}

// Maps 0..10 to the encoder's 0.0..1.0, clamping values outside; NOT_FOUND only reads. A change
// affects encoders created afterwards, not one already running. Rounding on return gives back the
// whole number despite binary fractions.
int32_t OggQuality(int32_t quality) {
  if (quality != NOT_FOUND) gQuality = std::clamp(quality, 0, 10) * 0.1;
  return int32_t(std::nearbyint(gQuality * 10));
}

// The source is copied first, so both arguments may be the same object. For example, 6 channels at
// 96000 Hz become 2 channels at 48000 Hz.
void OggAudioFormat(const WAVEFORMATEX& source, WAVEFORMATEX& target) {
  const WAVEFORMATEX s = source;
  // the encoder takes one or two channels; the sound conversion mixes more down
  const uint16_t channels = uint16_t(std::clamp<int>(s.nChannels, 1, 2));
  WaveFormatPCM(target, std::clamp<uint32_t>(s.nSamplesPerSec, 8000, 48000), channels, 16);
}

}  // namespace ts
