/*
 * Holds, edits and converts sampled sound in memory, and converts sound block by block while it is
 * read from a source. Edits work on a Qsnd in whole frames, with byte offsets got from the block
 * alignment. Conversion runs WaveConvertInit, one or more WaveConvert calls, then WaveConvertDone,
 * with WaveConvertEnd before the last block so that the codec gives up what it still holds. It
 * uses one ACM stream, or two with a PCM format between them. SndConvert does this for a complete
 * sound; SndLoad needs a converter already set up and keeps surplus output for its next call.
 */
#include "core/SndBasic.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/Memory.h"

namespace ts {

using namespace ts::platform;

namespace {

constexpr uint32_t FLAGS_START = ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START;  // 20
constexpr uint32_t FLAGS_NEXT = ACM_STREAMCONVERTF_BLOCKALIGN;                              // 4

void AcmCheck(MMRESULT r, int32_t line) {
  if (r != MMSYSERR_NOERROR) ErrSet(kErrAcm, int32_t(r), line);
}

// Delphi's Round: to nearest, ties to even; clamped to what an int32 holds.
int64_t RoundBytes(double v) {
  const double r = std::nearbyint(v);
  // Written as a negation so that NaN gives 0 as well.
  if (!(r > 0)) return 0;
  if (r > double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return int64_t(r);
}

// WaveFormatComplete changes its argument, so a copy is tested and the caller's format stays as it
// is.
bool Complete(const WAVEFORMATEX& f) {
  WAVEFORMATEX c = f;
  return WaveFormatComplete(c);
}

// Puts the contents of `from` into `to` and frees `from`.
void SndTake(Qsnd& from, Qsnd& to) {
  if (MemIsAlloc(from.data) && MemIsAlloc(to.data)) {
    MemXchg(from.data, to.data);
    std::swap(from, to);
  } else {
    // At least one byte is requested, so an empty sound still gets a block. Frames and format are
    // set afterwards because the allocation clears a record that had no block.
    _sndalloc_(to, std::max(from.allocated, 1), __LINE__, "SndBasic.SndConvert.dest");
    if (from.allocated > 0) std::memcpy(to.data, from.data, size_t(from.allocated));
    to.allocated = from.allocated > 0 ? from.allocated : to.allocated;
    to.frames = from.frames;
    to.format = from.format;
  }
  SndFree(from);
}

// One conversion step through one stream.
void WaveConvert_(HACMSTREAM stream, ACMSTREAMHEADER& hdr, uint32_t& flags, const uint8_t* src, uint8_t* dst,
                  int32_t srcBytes, int32_t dstSize, int32_t& dstBytes) {
  uint32_t predicted = 0;
  AcmCheck(acmStreamSize(stream, uint32_t(srcBytes), &predicted, ACM_STREAMSIZEF_SOURCE), __LINE__);
  // A destination smaller than the converter's own estimate would lose sound.
  if (int64_t(predicted) > dstSize) ErrSet(kErrSound, kSndConvertWave, __LINE__);
  hdr = ACMSTREAMHEADER{};
  hdr.pbSrc = src;
  hdr.cbSrcLength = uint32_t(srcBytes);
  hdr.pbDst = dst;
  hdr.cbDstLength = uint32_t(dstSize);
  AcmCheck(acmStreamPrepareHeader(stream, &hdr, 0), __LINE__);
  // The result is checked only after the header has been unprepared, so a failed conversion does
  // not leave it prepared.
  const MMRESULT r = acmStreamConvert(stream, &hdr, flags);
  dstBytes = r == MMSYSERR_NOERROR ? int32_t(hdr.cbDstLengthUsed) : 0;
  acmStreamUnprepareHeader(stream, &hdr, 0);
  AcmCheck(r, __LINE__);
  // The start and end flags hold for one step only; WaveConvertEnd must set the end flag again for
  // another final block.
  flags = FLAGS_NEXT;
  // Source the converter left over would be lost between blocks.
  if (hdr.cbSrcLengthUsed < hdr.cbSrcLength) ErrSet(kErrSound, kSndConvertWave, __LINE__);
}

uint32_t StepSize(HACMSTREAM stream, int64_t srcBytes) {
  uint32_t n = 0;
  const uint32_t in = uint32_t(std::min<int64_t>(srcBytes, std::numeric_limits<uint32_t>::max()));
  AcmCheck(acmStreamSize(stream, in, &n, ACM_STREAMSIZEF_SOURCE), __LINE__);
  return n;
}

bool SameAsOpened(const QWaveConv& conv, const WAVEFORMATEX& s, const WAVEFORMATEX& d) {
  return conv.stream && WaveFormatCompare(conv.src, s) == 0 && WaveFormatCompare(conv.dst, d) == 0;
}

bool TwoSteps(const QWaveConv& conv) { return conv.stream2 != nullptr; }

// The first stream's flag stands for both, since WaveConvertEnd sets them together.
bool Ending(const QWaveConv& conv) { return conv.flags & ACM_STREAMCONVERTF_END; }

}  // namespace

// ===================== format helpers =====================

WAVEFORMATEX SndDefaultFormat() {
  WAVEFORMATEX f;
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = 1;
  f.nSamplesPerSec = 22050;
  f.nAvgBytesPerSec = 22050;
  f.nBlockAlign = 1;
  f.wBitsPerSample = 8;
  f.cbSize = 0;
  return f;
}

void WaveFormatPCM(WAVEFORMATEX& format, uint32_t samplesPerSec, uint16_t channels, uint16_t bits) {
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = channels;
  format.nSamplesPerSec = samplesPerSec;
  format.wBitsPerSample = bits;
  // 16 bits and 2 channels give 4 bytes per frame, and at 44100 frames 176400 bytes per second.
  // The alignment must come first because the rate is computed from it.
  format.nBlockAlign = uint16_t((bits / 8) * channels);
  format.nAvgBytesPerSec = format.nBlockAlign * samplesPerSec;
  format.cbSize = 0;
}

// Only bits, rate and channels are taken from the input; alignment and byte rate are overwritten.
// On false the format is unchanged.
bool WaveFormatComplete(WAVEFORMATEX& format) {
  if (format.wBitsPerSample == 0 || format.nSamplesPerSec == 0 || format.nChannels == 0) return false;
  format.nBlockAlign = uint16_t(format.nChannels * (format.wBitsPerSample / 8));
  format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  return true;
}

// Gives 0 for equal and 1 for different, with no ordering. cbSize is not compared, so formats that
// differ only in the size of their extra data count as equal.
int WaveFormatCompare(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
  const bool same = a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels &&
                    a.nSamplesPerSec == b.nSamplesPerSec && a.nAvgBytesPerSec == b.nAvgBytesPerSec &&
                    a.nBlockAlign == b.nBlockAlign && a.wBitsPerSample == b.wBitsPerSample;
  return same ? 0 : 1;
}

// ===================== record =====================

int32_t _sndalloc_(Qsnd& sound, int64_t bytes, int32_t line, const char* name) {
  // A record without a live block is reset as a whole, format and frame count included. Callers
  // therefore set or restore both after this call.
  if (!MemIsAlloc(sound.data)) sound = Qsnd{};
  // The record counts its bytes in 32 bits.
  if (bytes > std::numeric_limits<int32_t>::max()) {
    ErrSet(kErrMemory, kMemInvalidRequest, line);
    return kMemInvalidRequest;
  }
  const int32_t status = _memalloc_(sound.data, bytes, line, std::string("(SndAlloc):") + name, 0);
  if (status == 0) sound.allocated = int32_t(bytes);
  return status;
}

void SndFree(Qsnd& sound) {
  MemFree(sound.data);
  sound = Qsnd{};
}

// frames is the length wanted in total, not the amount to add; a sound already that long is left
// alone.
void SndAddSilence(Qsnd& sound, int32_t frames) {
  Frame("SndBasic.SndAddSilence", [&] {
    if (!WaveFormatComplete(sound.format)) ErrSet(kErrSound, kSndInvalid, __LINE__);
    const int64_t ba = sound.format.nBlockAlign;
    const int64_t newBytes = int64_t(frames) * ba;
    const int64_t oldBytes = int64_t(std::max(sound.frames, 0)) * ba;
    if (newBytes <= oldBytes) return;
    if (sound.format.wFormatTag == 0) sound.format = SndDefaultFormat();
    if (sound.allocated < newBytes || !MemIsAlloc(sound.data)) {
      // A record without a block would be cleared by the allocation: keep what it said.
      const WAVEFORMATEX format = sound.format;
      // A frame count without a block describes no samples, so filling starts at 0 then.
      const int32_t held = MemIsAlloc(sound.data) ? sound.frames : 0;
      _sndalloc_(sound, newBytes, __LINE__, "SndBasic.SndAddSilence.snd.SndData");
      sound.format = format;
      sound.frames = held;
    }
    const int64_t from = int64_t(sound.frames) * ba;
    // 8-bit samples are unsigned with their midpoint at 0x80, wider ones are signed around 0.
    // Going from 100 to 150 frames of 4 bytes fills bytes 400 to 599.
    std::memset(sound.data + from, sound.format.wBitsPerSample == 8 ? 0x80 : 0, size_t(newBytes - from));
    sound.frames = frames;
  });
}

void SndMakeSilence(Qsnd& sound, int32_t frames, uint32_t samplesPerSec, uint16_t channels, uint16_t bits) {
  Frame("SndBasic.SndMakeSilence", [&] {
    WaveFormatPCM(sound.format, samplesPerSec, channels, bits);
    sound.frames = 0;
    SndAddSilence(sound, frames);
  });
}

void SndJoin(Qsnd& joinTo, const Qsnd& source) {
  Frame("SndBasic.SndJoin", [&] {
    if (source.frames <= 0 || !source.data || !Complete(source.format)) return;
    // Growing the block could move the samples being read, so the copy comes first. The nested
    // call gets two different records and does not come back here.
    if (&joinTo == &source) {
      // Joining a sound to itself: append a copy.
      Qsnd copy;
      SndMove(source, copy, 0, source.frames);
      SndJoin(joinTo, copy);
      SndFree(copy);
      return;
    }
    Qsnd temp;
    const Qsnd* part = &source;
    if (WaveFormatCompare(joinTo.format, source.format) != 0) {
      // An empty target takes over the source's format, so the samples are copied without
      // conversion.
      if (joinTo.frames <= 0) joinTo.format = source.format;
      if (WaveFormatCompare(joinTo.format, source.format) != 0) {
        SndConvert(source, temp, joinTo.format);
        part = &temp;
      }
    }
    ErrSetCleanup([&] { SndFree(temp); });
    const int64_t ba = joinTo.format.nBlockAlign;
    const int32_t held = std::max(joinTo.frames, 0);
    // Computed in 64 bits; a total beyond int32_t is then refused by _sndalloc_ instead of
    // wrapping.
    const int64_t need = (int64_t(held) + part->frames) * ba;
    if (need > 0 && (joinTo.allocated < need || !MemIsAlloc(joinTo.data))) {
      const WAVEFORMATEX format = joinTo.format;
      const int32_t keep = MemIsAlloc(joinTo.data) ? held : 0;
      _sndalloc_(joinTo, need, __LINE__, "SndBasic.SndJoin.join_to.sndData");
      joinTo.format = format;
      joinTo.frames = keep;
    }
    const int64_t at = int64_t(joinTo.frames) * ba;
    const int64_t n = int64_t(part->frames) * ba;
    if (n > 0) std::memcpy(joinTo.data + at, part->data, size_t(n));
    joinTo.frames += part->frames;
    SndFree(temp);
  });
}

// A start outside the sound, an empty count or an incomplete format leaves dest as it was.
void SndMove(const Qsnd& source, Qsnd& dest, int32_t first, int32_t count) {
  Frame("SndBasic.SndMove", [&] {
    if (first < 0 || first >= source.frames || count <= 0 || !source.data || !Complete(source.format)) return;
    WAVEFORMATEX format = source.format;
    WaveFormatComplete(format);
    if (int64_t(first) + count > source.frames) count = source.frames - first;
    const int64_t ba = format.nBlockAlign;
    const int64_t bytes = int64_t(count) * ba;
    if (&source == &dest) {
      // Cutting a sound down to a range of itself.
      std::memmove(dest.data, dest.data + int64_t(first) * ba, size_t(bytes));
      // Shrinking has to wait until the range is at the front, or its samples could be cut off.
      _sndalloc_(dest, bytes, __LINE__, "SndBasic.SndMove.dest");
      dest.format = format;
      dest.frames = count;
      return;
    }
    _sndalloc_(dest, bytes, __LINE__, "SndBasic.SndMove.dest");
    dest.format = format;
    std::memcpy(dest.data, source.data + int64_t(first) * ba, size_t(bytes));
    dest.frames = count;
  });
}

void SndDelete(Qsnd& sound, int32_t first, int32_t count) {
  Frame("SndBasic.SndDelete", [&] {
    if (first < 0 || first >= sound.frames || count <= 0 || !sound.data || !WaveFormatComplete(sound.format)) return;
    // A range running past the end only lowers the frame count: 20 frames from 90 of 100 leave 90,
    // and the block keeps its size.
    if (int64_t(first) + count > sound.frames) {
      sound.frames = first;
      return;
    }
    const int64_t ba = sound.format.nBlockAlign;
    const int64_t tail = int64_t(sound.frames - first - count) * ba;
    if (tail > 0)
      std::memmove(sound.data + int64_t(first) * ba, sound.data + (int64_t(first) + count) * ba, size_t(tail));
    sound.frames -= count;
    const int64_t bytes = int64_t(sound.frames) * ba;
    // Nothing left: keep the block rather than ask for an empty one.
    if (bytes > 0) {
      const WAVEFORMATEX format = sound.format;
      const int32_t frames = sound.frames;
      _sndalloc_(sound, bytes, __LINE__, "SndBasic.SndDelete.snd.sndData");
      sound.format = format;
      sound.frames = frames;
    }
  });
}

void SndConvert(const Qsnd& source, Qsnd& dest, const WAVEFORMATEX& format) {
  Frame("SndBasic.SndConvert", [&] {
    if (source.frames <= 0 || !source.data) return;
    WAVEFORMATEX target = format;
    if (!WaveFormatComplete(target)) ErrSet(kErrSound, kSndConvert, __LINE__);
    // The converter reads the source while it writes the destination, so converting in place goes
    // through a temporary sound.
    if (&source == &dest) {
      Qsnd temp;
      ErrSetCleanup([&] { SndFree(temp); });
      SndConvert(source, temp, target);
      SndTake(temp, dest);
      return;
    }
    const int64_t srcBytes64 = int64_t(source.frames) * source.format.nBlockAlign;
    if (srcBytes64 > std::numeric_limits<int32_t>::max() || srcBytes64 <= 0) ErrSet(kErrSound, kSndConvert, __LINE__);
    const int32_t srcBytes = int32_t(srcBytes64);
    QWaveConv conv;
    const bool hadDest = MemIsAlloc(dest.data);
    ErrSetCleanup([&] {
      WaveConvertDone(conv);
      if (!hadDest) dest = Qsnd{};  // its new block goes with this scope
    });
    WaveConvertInit(conv, source.format, target);
    // The whole sound is one block and thus the last. This follows WaveConvertInit, which resets
    // the flags.
    WaveConvertEnd(conv);
    const double bps = source.format.nAvgBytesPerSec ? double(source.format.nAvgBytesPerSec) : 1.0;
    // 22050 bytes at 22050 bytes per second, turned into 176400 per second, give 176400 and with
    // the 5 percent margin 185220. The converter's own estimate wins if it is larger, because
    // WaveConvert_ rejects a smaller buffer.
    const int64_t byRate = RoundBytes(double(target.nAvgBytesPerSec) / bps * srcBytes * 1.05);
    const int64_t size = std::max<int64_t>({byRate, WaveConvertSize(conv, srcBytes, source.format, target), 1});
    _sndalloc_(dest, size, __LINE__, "SndBasic.SndConvert.dest");
    int32_t done = 0;
    WaveConvert(conv, source.data, dest.data, srcBytes, dest.allocated, done, source.format, target);
    WaveConvertDone(conv);
    dest.format = target;
    // Whole division drops an incomplete last frame.
    dest.frames = target.nBlockAlign ? done / target.nBlockAlign : 0;
  });
}

// ===================== block conversion =====================

void WaveConvertInit(QWaveConv& conv, const WAVEFORMATEX& srcFormat, const WAVEFORMATEX& dstFormat,
                     std::span<const uint8_t> srcExtra) {
  Frame("SndBasic.WaveConvertInit", [&] {
    // The record is overwritten without closing anything, so a converter in use must go through
    // WaveConvertDone first.
    conv = QWaveConv{};
    conv.src = srcFormat;
    conv.dst = dstFormat;
    // The PCM form of the source: itself, or what the converter suggests.
    if (srcFormat.wFormatTag == WAVE_FORMAT_PCM) {
      conv.mid = srcFormat;
      conv.midValid = true;
    } else {
      WAVEFORMATEX p;
      p.wFormatTag = WAVE_FORMAT_PCM;
      conv.midValid =
          acmFormatSuggest(srcFormat, srcExtra, p, ACM_FORMATSUGGESTF_WFORMATTAG) == MMSYSERR_NOERROR && Complete(p);
      if (conv.midValid) conv.mid = p;
    }
    // Two steps are needed when a source that is not PCM must end in a format other than the
    // suggested PCM one. A PCM source equals mid and so gets one stream.
    const bool two =
        conv.midValid && WaveFormatCompare(conv.mid, srcFormat) != 0 && WaveFormatCompare(conv.mid, dstFormat) != 0;
    HACMSTREAM h = nullptr;
    AcmCheck(acmStreamOpen(&h, srcFormat, srcExtra, two ? conv.mid : dstFormat, ACM_STREAMOPENF_NONREALTIME), __LINE__);
    // Stored before the second stream is opened, so that WaveConvertDone can close it if that
    // fails.
    conv.stream = h;
    conv.flags = FLAGS_START;
    if (two) {
      HACMSTREAM h2 = nullptr;
      AcmCheck(acmStreamOpen(&h2, conv.mid, {}, dstFormat, ACM_STREAMOPENF_NONREALTIME), __LINE__);
      conv.stream2 = h2;
      conv.flags2 = FLAGS_START;
    }
  });
}

void WaveConvertDone(QWaveConv& conv) {
  Frame("SndBasic.WaveConvertDone", [&] {
    HACMSTREAM a = conv.stream, b = conv.stream2;
    // The record is cleared before the streams are closed, so a cleanup that runs after a failed
    // close does not close them a second time.
    conv = QWaveConv{};
    MMRESULT r = MMSYSERR_NOERROR;
    // Both closes are tried even if one fails, and the first error is reported.
    if (b) r = acmStreamClose(b, 0);
    if (a) {
      const MMRESULT r1 = acmStreamClose(a, 0);
      if (r == MMSYSERR_NOERROR) r = r1;
    }
    AcmCheck(r, __LINE__);
  });
}

int64_t WaveConvertSize(QWaveConv& conv, int32_t srcBytes, const WAVEFORMATEX& srcFormat,
                        const WAVEFORMATEX& dstFormat) {
  return Frame("SndBasic.WaveConvertSize", [&]() -> int64_t {
    // No input still needs room when the converter is ending, as it may release held sound.
    if (srcBytes < 1 && !Ending(conv)) return 0;
    if (WaveFormatCompare(srcFormat, dstFormat) == 0) return std::max(srcBytes, 0);
    if (!SameAsOpened(conv, srcFormat, dstFormat)) ErrSet(kErrSound, kSndConvertWave, __LINE__);
    const uint32_t one = StepSize(conv.stream, srcBytes);
    return TwoSteps(conv) ? int64_t(StepSize(conv.stream2, one)) : int64_t(one);
  });
}

void WaveConvert(QWaveConv& conv, const uint8_t* src, uint8_t* dst, int32_t srcBytes, int32_t dstSize,
                 int32_t& dstBytes, const WAVEFORMATEX& srcFormat, const WAVEFORMATEX& dstFormat) {
  Frame("SndBasic.WaveConvert", [&] {
    dstBytes = 0;
    const bool ending = Ending(conv);
    if (dstSize < 1 || (srcBytes < 1 && !ending)) return;
    srcBytes = std::max(srcBytes, 0);
    if (WaveFormatCompare(srcFormat, dstFormat) == 0) {
      // A copy holds nothing back.
      conv.flags &= ~ACM_STREAMCONVERTF_END;
      conv.flags2 &= ~ACM_STREAMCONVERTF_END;
      if (srcBytes == 0) return;
      if (dstSize < srcBytes) ErrSet(kErrSound, kSndConvertWave, __LINE__);
      std::memcpy(dst, src, size_t(srcBytes));
      dstBytes = srcBytes;
      return;
    }
    // The streams were opened for one pair of formats; no usable PCM form
    // of the source means no conversion.
    if (!SameAsOpened(conv, srcFormat, dstFormat) || !conv.midValid) ErrSet(kErrSound, kSndConvertWave, __LINE__);
    if (!TwoSteps(conv)) {
      WaveConvert_(conv.stream, conv.header, conv.flags, src, dst, srcBytes, dstSize, dstBytes);
      return;
    }
    const double bps = srcFormat.nAvgBytesPerSec ? double(srcFormat.nAvgBytesPerSec) : 1.0;
    const int64_t byRate = RoundBytes(double(srcBytes) * conv.mid.nAvgBytesPerSec / bps * 1.05);
    // temp has to meet the first converter's estimate too, as WaveConvert_ checks it.
    const int64_t size = std::max<int64_t>({byRate, StepSize(conv.stream, srcBytes), 1});
    if (size > std::numeric_limits<int32_t>::max()) ErrSet(kErrSound, kSndConvertWave, __LINE__);
    uint8_t* temp = nullptr;
    ErrSetCleanup([&] { MemFree(temp); });
    _memalloc_(temp, size, __LINE__, "SndBasic.WaveConvert.temp_buf", 0);
    int32_t mid = 0;
    WaveConvert_(conv.stream, conv.header, conv.flags, src, temp, srcBytes, int32_t(size), mid);
    // The second step ends too, even when the first had nothing more for it.
    if (mid > 0 || ending) WaveConvert_(conv.stream2, conv.header2, conv.flags2, temp, dst, mid, dstSize, dstBytes);
    MemFree(temp);
  });
}

void WaveConvertEnd(QWaveConv& conv) {
  // Must come before the WaveConvertSize and WaveConvert calls for the last block, since both read
  // the flag and each conversion step clears it.
  conv.flags |= ACM_STREAMCONVERTF_END;
  if (TwoSteps(conv)) conv.flags2 |= ACM_STREAMCONVERTF_END;
}

// ===================== streaming read =====================

bool SndLoadFormat(const QSndLoad& sl, WAVEFORMATEX& format, std::span<const uint8_t>& extra) {
  // 16 bytes hold the fields up to the bits per sample; a format without cbSize is that long.
  if (!sl.inFormat || sl.inFormatSize < 16) return false;
  return WaveFormatParse({sl.inFormat, size_t(sl.inFormatSize)}, format, extra);
}

// Fills sound with up to frames output frames, first from bytes left in sl, then by reading and
// converting. Fewer frames come back when the stream ends; conv must have been opened for the two
// formats in sl.
void SndLoad(void* owner, QWaveConv& conv, QSndLoad& sl, Qsnd& sound, int32_t frames, QSndReader reader) {
  Frame("SndBasic.SndLoad", [&] {
    // On failure the blocks this call allocated go with its scope: the
    // records that held them must not keep pointing there.
    uint8_t* block = nullptr;
    const bool hadSound = MemIsAlloc(sound.data), hadBuffer = MemIsAlloc(sl.sndData);
    ErrSetCleanup([&] {
      MemFree(block);
      if (!hadSound) sound = Qsnd{};
      if (!hadBuffer) {
        sl.sndData = nullptr;
        sl.sndAlloc = sl.sndBytes = sl.sndTaken = 0;
      }
    });
    const int64_t ba = sl.outFormat.nBlockAlign;
    const int64_t w = int64_t(std::max(frames, 0)) * ba;
    if (w <= 0) {
      if (!MemIsAlloc(sound.data)) sound = Qsnd{};
      sound.format = sl.outFormat;
      sound.frames = 0;
      return;
    }
    _sndalloc_(sound, w, __LINE__, "SndBasic.SndLoad.sh");
    sound.format = sl.outFormat;
    sound.frames = 0;
    const int64_t untaken = int64_t(sl.sndBytes) - sl.sndTaken;
    // With 5000 bytes converted, 1000 taken and 4000 wanted, the rest serves the request without a
    // read.
    if (untaken >= w) {
      std::memcpy(sound.data, sl.sndData + sl.sndTaken, size_t(w));
      sl.sndTaken += int32_t(w);
      sound.frames = int32_t(w / ba);
    } else {
      int64_t copied = 0;
      if (untaken > 0) {
        std::memcpy(sound.data, sl.sndData + sl.sndTaken, size_t(untaken));
        copied = untaken;
      }
      sl.sndBytes = sl.sndTaken = 0;
      if (!sl.streamEnd) {
        WAVEFORMATEX inFormat;
        std::span<const uint8_t> extra;
        if (!SndLoadFormat(sl, inFormat, extra)) ErrSet(kErrSound, kSndConvertWave, __LINE__);
        // Another round runs only if all output of the last one was copied, so overwriting the
        // buffer loses nothing.
        do {
          int32_t bytes = 0, got = 0;
          // The same block goes into each round and is freed after the loop. bytes is the size to
          // convert, got the progress in the units of streamLength.
          reader(owner, block, int32_t(w), bytes, got);
          // The source may end before its stated length; either way its last
          // conversion hands out what the converter still holds back.
          const bool exhausted = !block || bytes <= 0;
          if (exhausted) bytes = got = 0;
          sl.streamPos += got;
          const bool last = exhausted || sl.streamPos >= sl.streamLength;
          // Without the end flag a last block of 0 bytes would not be converted at all.
          if (last) WaveConvertEnd(conv);
          // 1000 units at ratio 0.5 and 4 bytes per frame give 2000, doubled to 4000 as reserve.
          const int64_t byRatio = RoundBytes(double(got) * sl.ratio * double(ba) * 2.0);
          const int64_t need = std::max<int64_t>({byRatio, WaveConvertSize(conv, bytes, inFormat, sl.outFormat), 4});
          if (need > std::numeric_limits<int32_t>::max()) ErrSet(kErrSound, kSndConvertWave, __LINE__);
          if (sl.sndAlloc < need || !MemIsAlloc(sl.sndData)) {
            _memalloc_(sl.sndData, need, __LINE__, "SndBasic.SndLoad.sl.SndData", 0);
            sl.sndAlloc = int32_t(need);
          }
          int32_t converted = 0;
          WaveConvert(conv, block, sl.sndData, bytes, sl.sndAlloc, converted, inFormat, sl.outFormat);
          sl.sndBytes = converted;
          // With 4000 bytes wanted, 3000 copied and 2500 converted, 1000 are used and 1500 stay in
          // sl for the next call.
          const int64_t n = std::min<int64_t>(converted, w - copied);
          if (n > 0) std::memcpy(sound.data + copied, sl.sndData, size_t(n));
          copied += n;
          sl.sndTaken = int32_t(n);
          sl.streamEnd = last;
        } while (copied < w && !sl.streamEnd);
        MemFree(block);
      }
      sound.frames = int32_t(copied / ba);
    }
    if (sl.sndTaken == sl.sndBytes) sl.sndTaken = sl.sndBytes = 0;
  });
}

}  // namespace ts
