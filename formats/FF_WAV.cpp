#include "formats/FF_WAV.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/ByteIO.h"
#include "core/Basic.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/Memory.h"
#include "formats/FF_AVI.h"
#include "platform/acm/AcmPcm.h"
#include "platform/riff/Riff.h"

namespace ts {

using namespace platform;

namespace {

constexpr uint32_t kIdWave = RiffId('W', 'A', 'V', 'E');
constexpr uint32_t kIdFmt = RiffId('f', 'm', 't', ' ');
constexpr uint32_t kIdData = RiffId('d', 'a', 't', 'a');

// Result numbers of the chunk layer, shown after "Fatal error in Win-MM: ".
constexpr int32_t kMmioCannotClose = 260;
constexpr int32_t kMmioCannotWrite = 262;
constexpr int32_t kMmioCannotSeek = 263;

constexpr uint64_t kDataAt = 46;  // "RIFF" size "WAVE", 'fmt ' of 18 bytes, 'data' header
constexpr int64_t kMaxRead = 4 << 20;
constexpr int32_t kSkipPiece = 1 << 18;

// The chunk layer's byte access over a file-table entry. The file table's own
// errors stay quiet: the WAV module reports failures in its own terms.
class TableStream : public RiffStream {
 public:
  explicit TableStream(int32_t id) : id_(id) {}
  bool ReadAt(uint64_t pos, void* buf, size_t n) override {
    int64_t done = 0;
    return ReadPart(pos, buf, n, done);
  }
  bool ReadPart(uint64_t pos, void* buf, size_t n, int64_t& done) {
    done = 0;
    if (n == 0) return true;
    if (pos > uint64_t(std::numeric_limits<int64_t>::max())) return false;
    ErrLockGuard quiet;
    if (FSeek(id_, int64_t(pos)) != 0) return false;
    return FReadPart(id_, buf, int64_t(n), done);
  }
  bool WriteAt(uint64_t pos, const void* buf, size_t n) override {
    if (n == 0) return true;
    if (pos > uint64_t(std::numeric_limits<int64_t>::max())) return false;
    ErrLockGuard quiet;
    return FSeek(id_, int64_t(pos)) == 0 && FWrite(id_, buf, int64_t(n)) == 0;
  }
  uint64_t Size() override {
    const int64_t s = FSize(id_);
    return s < 0 ? 0 : uint64_t(s);
  }

 private:
  int32_t id_;
};

bool CloseQuiet(int32_t id) {
  if (id == 0 || FFind(id) == NOT_FOUND) return true;
  const bool warned = WarnCategory() == kErrFile && WarnCode() == kFileClose;
  FClose(id);
  return warned || !(WarnCategory() == kErrFile && WarnCode() == kFileClose);
}

// Frees what the state holds without raising (also from the destructor).
void Release(QWAVFile& f) {
  CloseQuiet(f.file);
  f.file = 0;
  if (f.conv.stream2) acmStreamClose(f.conv.stream2, 0);
  if (f.conv.stream) acmStreamClose(f.conv.stream, 0);
  f.conv = QWaveConv{};
  MemFree(f.sl.sndData);
  f.sl = QSndLoad{};
  f.format.clear();
  f.dataOffset = f.dataSize = 0;
  f.writing = f.dataStarted = f.usable = f.convPrepare = f.leadIn = 0;
  f.writeFormat = WAVEFORMATEX{};
  f.framesWritten = 0;
}

// Codecs whose decoder state runs on from block to block (GSM's filters,
// MPEG audio's overlap): no block start but the first gives the full decode.
bool Stateful(const QWAVFile& f) {
  WAVEFORMATEX src;
  std::span<const uint8_t> extra;
  if (!SndLoadFormat(f.sl, src, extra)) return false;
  switch (src.wFormatTag) {
    case WAVE_FORMAT_PCM:
    case WAVE_FORMAT_IEEE_FLOAT:
    case WAVE_FORMAT_EXTENSIBLE:
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
    case WAVE_FORMAT_ADPCM:
    case WAVE_FORMAT_IMA_ADPCM: return false;
    default: return true;
  }
}

void EndConversion(QWAVFile& f) {
  if (f.conv.stream || f.conv.stream2) WaveConvertDone(f.conv);
  f.conv = QWaveConv{};
}

void WAVAbort_(QWAVFile& f, int32_t line) {
  Release(f);
  ErrSet(kErrWav, kWavOpen, line);
}

// Steps over the chunks of the parent until one with the wanted id.
bool FindChunkAndKeepExtras_(RiffStream& s, const RiffChunk& parent, uint32_t id, RiffChunk& ck) {
  return RiffFindIn(s, parent, id, 0, ck);
}

// A chunk's data, at most maxBytes of it.
bool ReadIntoExtra_(RiffStream& s, const RiffChunk& ck, std::vector<uint8_t>& out, uint64_t maxBytes) {
  out.resize(size_t(std::min(ck.size, maxBytes)));
  return out.empty() || s.ReadAt(ck.data, out.data(), out.size());
}

// The block reader of the streaming read: about one second of whole blocks
// from the stream position, never past the end of the data.
void WAVLoad_(void* owner, uint8_t*& block, int32_t, int32_t& bytes, int32_t& frames) {
  QWAVFile& f = *static_cast<QWAVFile*>(owner);
  bytes = frames = 0;  // the block of the previous call is reused
  WAVEFORMATEX src;
  std::span<const uint8_t> extra;
  if (!SndLoadFormat(f.sl, src, extra) || src.nBlockAlign == 0) return;
  const int64_t ba = src.nBlockAlign;
  const int64_t left = f.sl.streamLength - f.sl.streamPos;
  if (left <= 0) return;
  int64_t blocks = std::max<int64_t>(1, src.nAvgBytesPerSec / ba);
  blocks = std::min({blocks, std::max<int64_t>(1, kMaxRead / ba), left});
  const int64_t n = blocks * ba;
  _memalloc_(block, n, __LINE__, "FF_WAV.WAVLoad_.buffer", 0);
  TableStream s(f.file);
  int64_t done = 0;
  s.ReadPart(f.dataOffset + uint64_t(f.sl.streamPos * ba), block, size_t(n), done);
  // a file cut after it was opened still gives its whole blocks
  if (done < ba) {
    MemFree(block);
    ErrSet(kErrWav, kWavRead, __LINE__);
  }
  frames = int32_t(done / ba);
  bytes = int32_t(int64_t(frames) * ba);
}

// PCM bytes the whole data decodes to, asked in pieces of whole blocks so
// that no piece exceeds what one size query can answer.
int64_t DecodedBytes(HACMSTREAM h, int64_t srcBytes, int64_t ba) {
  const int64_t piece = std::max<int64_t>(1, (int64_t(1) << 28) / ba) * ba;
  int64_t total = 0;
  for (int64_t left = srcBytes; left > 0;) {
    const int64_t n = std::min(left, piece);
    uint32_t out = 0;
    const MMRESULT r = acmStreamSize(h, uint32_t(n), &out, ACM_STREAMSIZEF_SOURCE);
    if (r != MMSYSERR_NOERROR) {
      acmStreamClose(h, 0);
      ErrSet(kErrAcm, int32_t(r), __LINE__);
    }
    total += out;
    left -= n;
  }
  return total;
}

void WriteHeader(QWAVFile& f) {
  TableStream s(f.file);
  RiffWriter w(s, 0);
  std::vector<uint8_t> fmt;
  ByteWriter b(fmt);
  const WAVEFORMATEX& x = f.writeFormat;
  b.U16(x.wFormatTag);
  b.U16(x.nChannels);
  b.U32(x.nSamplesPerSec);
  b.U32(x.nAvgBytesPerSec);
  b.U16(x.nBlockAlign);
  b.U16(x.wBitsPerSample);
  b.U16(0);  // a sound block carries no extra format bytes
  RiffChunk riff, data;
  if (!w.Create(riff, kRiffRIFF, kIdWave)) ErrSet(kErrWinMM, kMmioCannotWrite, __LINE__);
  if (!w.WriteChunk(kIdFmt, fmt.data(), fmt.size())) ErrSet(kErrWinMM, kMmioCannotWrite, __LINE__);
  if (!w.Create(data, kIdData)) ErrSet(kErrWinMM, kMmioCannotWrite, __LINE__);
  if (w.Pos() != kDataAt) ErrSet(kErrWinMM, kMmioCannotSeek, __LINE__);
  w.SetPos(kDataAt + f.dataSize);
  if (!w.Ascend(data)) ErrSet(kErrWinMM, kMmioCannotWrite, __LINE__);
  if (!w.Ascend(riff)) ErrSet(kErrWinMM, kMmioCannotWrite, __LINE__);
}

}  // namespace

QWAVFile::~QWAVFile() { Release(*this); }

void WAVOpen(QWAVFile& f, const std::string& fileName) {
  Frame("FF_WAV.WAVOpen", [&] {
    Release(f);
    int32_t id = 0;
    {
      ErrLockGuard quiet;
      if (FOpen(id, fileName, F_READONLY) != 0) id = 0;
    }
    if (id == 0) return ErrSet(kErrWav, kWavOpen, __LINE__);
    f.file = id;
    TableStream s(id);
    RiffChunk riff, fmt, data;
    if (!RiffReadHeader(s, 0, std::numeric_limits<uint64_t>::max(), riff) || riff.id != kRiffRIFF ||
        riff.type != kIdWave)
      return WAVAbort_(f, __LINE__);
    if (!FindChunkAndKeepExtras_(s, riff, kIdFmt, fmt) || fmt.size < 16) return WAVAbort_(f, __LINE__);
    // the header and as many extra bytes as its 16-bit count can name
    if (!ReadIntoExtra_(s, fmt, f.format, 18 + 0xFFFF)) return WAVAbort_(f, __LINE__);
    WAVEFORMATEX src;
    std::span<const uint8_t> extra;
    // every size below divides by the block align
    if (!WaveFormatParse(f.format, src, extra) || src.nChannels == 0 || src.nSamplesPerSec == 0 || src.nBlockAlign == 0)
      return WAVAbort_(f, __LINE__);
    if (!FindChunkAndKeepExtras_(s, riff, kIdData, data)) return WAVAbort_(f, __LINE__);
    f.dataOffset = data.data;
    f.dataSize = data.size;  // cut to what the file holds
    if (src.nAvgBytesPerSec < 1) {
      src.nAvgBytesPerSec = src.nSamplesPerSec * src.nBlockAlign;
      StoreLE32(f.format.data() + 8, src.nAvgBytesPerSec);
    }
    const int64_t length = int64_t(f.dataSize / src.nBlockAlign);
    f.sl = QSndLoad{};
    f.sl.inFormat = f.format.data();
    f.sl.inFormatSize = int32_t(f.format.size());
    f.sl.streamLength = length;
    f.sl.totalFrames = length;
    WAVEFORMATEX pcm{};
    if (src.wFormatTag == WAVE_FORMAT_PCM) {
      acm::PcmLayout layout;
      if (!acm::PcmLayoutOf(src, {}, layout)) return;  // a sample size nothing here converts
      pcm = src;
      pcm.cbSize = 0;
    } else {
      pcm.wFormatTag = WAVE_FORMAT_PCM;
      if (acmFormatSuggest(src, extra, pcm, ACM_FORMATSUGGESTF_WFORMATTAG) != MMSYSERR_NOERROR) return;
      HACMSTREAM h = nullptr;
      const MMRESULT r = acmStreamOpen(&h, src, extra, pcm, ACM_STREAMOPENF_NONREALTIME);
      if (r != MMSYSERR_NOERROR) ErrSet(kErrAcm, int32_t(r), __LINE__);
      const int64_t bytes = DecodedBytes(h, length * src.nBlockAlign, src.nBlockAlign);
      const MMRESULT c = acmStreamClose(h, 0);
      if (c != MMSYSERR_NOERROR) ErrSet(kErrAcm, int32_t(c), __LINE__);
      f.sl.totalFrames = pcm.nBlockAlign ? bytes / pcm.nBlockAlign : 0;
    }
    f.sl.outFormat = pcm;
    f.sl.ratio = length > 0 ? double(f.sl.totalFrames) / double(length) : 1.0;
    if (f.sl.ratio <= 0) f.sl.ratio = 1.0;
    if (pcm.nChannels == 0 || pcm.nSamplesPerSec == 0 || pcm.wBitsPerSample == 0) return;
    f.convPrepare = 1;
    f.usable = 1;
  });
}

void WAVSeek(QWAVFile& f, int64_t p) {
  if (!f.file || f.writing || !f.usable) return;
  if (p < 0) p = 0;
  int64_t pos = int64_t(double(p) / f.sl.ratio);
  int64_t cur = p;
  if (pos >= f.sl.streamLength) {
    pos = std::max<int64_t>(f.sl.streamLength - 1, 0);
    cur = int64_t(double(pos) * f.sl.ratio);
  }
  if (Stateful(f)) {
    // going on decodes forward and drops what lies between; going back starts over
    if (cur >= f.sl.curFrame && !f.convPrepare) {
      f.leadIn = int32_t(std::min<int64_t>(f.leadIn + (cur - f.sl.curFrame), std::numeric_limits<int32_t>::max()));
      f.sl.curFrame = cur;
      return;
    }
    pos = 0;
  }
  // a block decodes from its start: what lies before the wanted frame is dropped
  const int64_t blockStart = int64_t(double(pos) * f.sl.ratio);
  f.leadIn = int32_t(std::clamp<int64_t>(cur - blockStart, 0, std::numeric_limits<int32_t>::max()));
  f.sl.streamPos = pos;
  f.sl.curFrame = cur;
  MemFree(f.sl.sndData);
  f.sl.sndData = nullptr;
  f.sl.sndAlloc = f.sl.sndBytes = f.sl.sndTaken = 0;
  f.sl.streamEnd = false;
  EndConversion(f);
  f.convPrepare = 1;
}

void WAVLoad(QWAVFile& f, Qsnd& sound, int32_t first, int32_t flags, int32_t count) {
  Frame("FF_WAV.WAVLoad", [&] {
    if (!f.file) ErrSet(kErrWav, kWavRead, __LINE__);
    sound.frames = 0;
    if (f.writing) return;
    if (!f.usable) ErrSet(kErrWav, kWavRead, __LINE__);
    sound.format = f.sl.outFormat;
    if (!((flags & 1) && first == f.sl.curFrame)) WAVSeek(f, first);
    if (f.sl.curFrame >= f.sl.totalFrames || (f.sl.streamEnd && f.sl.sndBytes == f.sl.sndTaken)) return;
    WAVEFORMATEX src;
    std::span<const uint8_t> extra;
    if (!SndLoadFormat(f.sl, src, extra)) ErrSet(kErrWav, kWavRead, __LINE__);
    if (f.convPrepare) {
      WaveConvertInit(f.conv, src, f.sl.outFormat, extra);
      f.convPrepare = 0;
    }
    // dropped in pieces: a lead-in may reach back to the start of a long file
    Qsnd skip;
    ErrSetCleanup([&] { SndFree(skip); });
    while (f.leadIn > 0) {
      SndLoad(&f, f.conv, f.sl, skip, std::min(f.leadIn, kSkipPiece), &WAVLoad_);
      if (skip.frames <= 0) break;
      f.leadIn -= skip.frames;
    }
    f.leadIn = 0;
    SndFree(skip);
    count = int32_t(std::clamp<int64_t>(count, 0, f.sl.totalFrames - f.sl.curFrame));
    SndLoad(&f, f.conv, f.sl, sound, count, &WAVLoad_);
    f.sl.curFrame += sound.frames;
  });
}

void WAVCreate(QWAVFile& f, const std::string& fileName) {
  Frame("FF_WAV.WAVCreate", [&] {
    Release(f);
    int32_t id = 0;
    {
      ErrLockGuard quiet;
      FDelete(fileName);
      if (FOpen(id, fileName, F_CREATE) != 0) id = 0;
    }
    if (id == 0) return ErrSet(kErrWav, kWavCreate, __LINE__);
    f.file = id;
    f.writing = 1;
  });
}

void WAVSave(QWAVFile& f, const Qsnd& sound) {
  Frame("FF_WAV.WAVSave", [&] {
    if (!f.file || !f.writing) ErrSet(kErrWav, kWavWrite, __LINE__);
    if (sound.frames <= 0 || !sound.data) return;
    if (!f.dataStarted) {
      WAVEFORMATEX w = sound.format;
      w.cbSize = 0;
      if (w.nBlockAlign == 0 || w.nChannels == 0 || w.nSamplesPerSec == 0) ErrSet(kErrSound, kSndInvalid, __LINE__);
      f.writeFormat = w;
      f.dataOffset = kDataAt;
      f.dataSize = 0;
      f.dataStarted = 1;
    }
    // blocks normally come in the file's format; any other is converted to it
    Qsnd conv;
    ErrSetCleanup([&] { SndFree(conv); });
    const Qsnd* s = &sound;
    if (WaveFormatCompare(sound.format, f.writeFormat) != 0) {
      SndConvert(sound, conv, f.writeFormat);
      s = &conv;
    }
    const uint64_t bytes = uint64_t(std::max(s->frames, 0)) * f.writeFormat.nBlockAlign;
    // the chunk sizes are 32-bit: the block is refused before it would wrap them
    if (bytes > kWavMaxData - f.dataSize) ErrSet(kErrWav, kWavWrite, __LINE__);
    TableStream out(f.file);
    if (bytes > 0 && !out.WriteAt(kDataAt + f.dataSize, s->data, size_t(bytes))) ErrSet(kErrWav, kWavWrite, __LINE__);
    f.dataSize += bytes;
    f.framesWritten += s->frames;
    SndFree(conv);
  });
}

void WAVClose(QWAVFile& f) {
  Frame("FF_WAV.WAVClose", [&] {
    if (!f.file) return;
    // the state is cleared whatever fails below
    struct Done {
      QWAVFile& f;
      ~Done() { Release(f); }
    } done{f};
    const bool wrote = f.writing != 0;
    if (wrote) WriteHeader(f);
    EndConversion(f);
    const int32_t id = f.file;
    f.file = 0;
    if (!CloseQuiet(id) && wrote) ErrSet(kErrWinMM, kMmioCannotClose, __LINE__);
  });
}

void WAVInfo(const std::string& fileName, QffInfo& info) {
  Frame("FF_WAV.WAVInfo", [&] {
    info.fileSize = FSizeByName(fileName);
    QWAVFile f;
    WAVOpen(f, fileName);
    WAVEFORMATEX src;
    std::span<const uint8_t> extra;
    if (SndLoadFormat(f.sl, src, extra)) {
      info.snd.fileFormat = src;
      info.snd.pcmFormat = f.sl.outFormat;
      info.snd.frames = int32_t(std::min<int64_t>(f.sl.totalFrames, std::numeric_limits<int32_t>::max()));
      AVIGetAudioName(src.wFormatTag, info.snd.codec);
    }
    info.snd.has = f.sl.streamLength > 0;
    info.snd.usable = f.usable != 0;
    info.dataRate = int32_t(std::min<uint32_t>(src.nAvgBytesPerSec, std::numeric_limits<int32_t>::max()));
    WAVClose(f);
  });
}

}  // namespace ts
