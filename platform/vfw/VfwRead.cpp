// The AVI reader: headers, the sample index of every stream, sample reads.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/vfw/VfwInternal.h"

namespace ts::platform {

namespace {

// Turns an AVI behind a RiffStream into AviFile and AviStream tables and answers stream queries
// and sample reads from them. AviParse takes the headers first, then looks for the samples in up
// to three ways, in order: the indx indexes, idx1, a walk through the movi lists. All three feed
// AddChunk, which fills the chunks of a stream; FinishStream then settles key flags, lengths and,
// for sound with a sample size, byteStart. AVIStreamRead relies on those tables and goes back to
// the file only for sample bytes, so parsing must be complete before it is called.
constexpr uint32_t kAVI = RiffId('A', 'V', 'I', ' '), kAVIX = RiffId('A', 'V', 'I', 'X'),
                   kHdrl = RiffId('h', 'd', 'r', 'l'), kAvih = RiffId('a', 'v', 'i', 'h'),
                   kStrl = RiffId('s', 't', 'r', 'l'), kStrh = RiffId('s', 't', 'r', 'h'),
                   kStrf = RiffId('s', 't', 'r', 'f'), kStrn = RiffId('s', 't', 'r', 'n'),
                   kIndx = RiffId('i', 'n', 'd', 'x'), kMovi = RiffId('m', 'o', 'v', 'i'),
                   kIdx1 = RiffId('i', 'd', 'x', '1'), kRec = RiffId('r', 'e', 'c', ' ');
// Header chunks are small; anything larger is no AVI header.
constexpr uint64_t kMaxHeaderChunk = 1 << 20;
// Indexes get a far higher limit than headers because they hold an entry per chunk: 2^31 bytes are
// 134,217,728 idx1 entries of 16 bytes.
constexpr uint64_t kMaxIndexBytes = uint64_t(1) << 31;
// Chunk ids carry the stream number as two decimal digits, so 00 to 99 is all that StreamOf can
// return.
constexpr size_t kMaxStreams = 100;

// Each byte is widened before its shift; p[3] << 24 as a plain int would run into the sign bit
// from 0x80 up. Building the value by shifts also makes it independent of host byte order and
// alignment.
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint64_t Le64(const uint8_t* p) { return uint64_t(Le32(p)) | uint64_t(Le32(p + 4)) << 32; }

// Stream number of a chunk id ("01wb" -> 1), -1 when it has none.
int StreamOf(uint32_t ckid) {
  const int a = int(ckid & 0xFF) - '0', b = int((ckid >> 8) & 0xFF) - '0';
  if (a < 0 || a > 9 || b < 0 || b > 9) return -1;
  return a * 10 + b;
}

// Palette changes ("##pc") are no samples.
bool IsSample(uint32_t ckid) { return ((ckid >> 16) & 0xFFFF) != ('p' | 'c' << 8); }

// Adds one stream from its strl list. Only strh is required, with 48 bytes to reach the end of
// dwSampleSize; a missing or unreadable strf or strn leaves that field empty. The stream is
// appended last, so a false return leaves f.streams as it was.
bool ReadStrl(AviFile& f, const RiffChunk& strl) {
  RiffStream& s = *f.io;
  RiffChunk ck;
  if (!RiffFindIn(s, strl, kStrh, 0, ck) || ck.size < 48) return false;
  std::vector<uint8_t> h;
  if (!RiffReadData(s, ck, h, kMaxHeaderChunk)) return false;
  auto st = std::make_unique<AviStream>();
  st->file = &f;
  // The position in f.streams doubles as the number in the chunk ids. That is why AviParse stops
  // at the first strl that fails: skipping it would shift the number of each later stream.
  st->index = int(f.streams.size());
  AVISTREAMINFO& i = st->info;
  i.fccType = Le32(&h[0]);
  i.fccHandler = Le32(&h[4]);
  i.dwFlags = Le32(&h[8]);
  i.wPriority = Le16(&h[12]);
  i.wLanguage = Le16(&h[14]);
  i.dwInitialFrames = Le32(&h[16]);
  i.dwScale = Le32(&h[20]);
  i.dwRate = Le32(&h[24]);
  i.dwStart = Le32(&h[28]);
  i.dwLength = Le32(&h[32]);
  i.dwSuggestedBufferSize = Le32(&h[36]);
  i.dwQuality = Le32(&h[40]);
  i.dwSampleSize = Le32(&h[44]);
  // The frame rectangle is optional: four signed 16-bit values in bytes 48 to 55, so a stored
  // 0xFFFF becomes -1.
  if (h.size() >= 56)
    for (int k = 0; k < 4; ++k) i.rcFrame[k] = int16_t(Le16(&h[48 + 2 * k]));
  if (RiffFindIn(s, strl, kStrf, 0, ck) && !RiffReadData(s, ck, st->format, kMaxHeaderChunk)) st->format.clear();
  if (RiffFindIn(s, strl, kStrn, 0, ck)) {
    std::vector<uint8_t> n;
    if (RiffReadData(s, ck, n, 4096)) i.szName.assign(n.begin(), std::find(n.begin(), n.end(), uint8_t(0)));
  }
  // Only the position is kept here; ReadOdml reads the index once all streams are known. Zero can
  // mean "none" because the RIFF header itself sits there.
  if (RiffFindIn(s, strl, kIndx, 0, ck)) st->superIndex = ck.start;
  // The working copy may be replaced by the PCM block size below (4 for 16-bit stereo), while info
  // keeps what the header said.
  st->sampleSize = i.dwSampleSize;
  // PCM without a sample size still comes in blocks
  if (i.fccType == streamtypeAUDIO && st->sampleSize == 0 && st->format.size() >= 14 && Le16(&st->format[0]) == 1)
    st->sampleSize = Le16(&st->format[12]);
  f.streams.push_back(std::move(st));
  return true;
}

// Common gate for all index sources: entries with an unknown stream or reaching past the file are
// dropped and the callers carry on.
bool AddChunk(AviFile& f, int stream, uint64_t pos, uint64_t size, bool key) {
  if (stream < 0 || size_t(stream) >= f.streams.size()) return false;
  // Subtracting instead of adding pos + size avoids wraparound. In a file of 1000 bytes, pos 900
  // takes a size of 100 but not 101.
  if (pos > f.fileSize || size > f.fileSize - pos || size > 0xFFFFFFFFu) return false;
  f.streams[size_t(stream)]->chunks.push_back({pos, uint32_t(size), key});
  return true;
}

// One ix## standard index (or an indx that is one).
void ReadStdIndex(AviFile& f, int stream, const RiffChunk& ck) {
  std::vector<uint8_t> d;
  if (ck.size < 24 || !RiffReadData(*f.io, ck, d, kMaxIndexBytes)) return;
  const uint32_t longs = Le16(&d[0]);
  const uint8_t type = d[3];
  const uint64_t entries = Le32(&d[4]);
  const uint64_t base = Le64(&d[12]);
  if (type != 1 || longs < 2) return;
  const uint64_t stride = uint64_t(longs) * 4;
  // The entry count is capped by the bytes present: 40 bytes of data with longs = 2 give (40 - 24)
  // / 8 = 2 entries, whatever the header claims.
  const uint64_t n = std::min<uint64_t>(entries, (d.size() - 24) / stride);
  for (uint64_t e = 0; e < n; ++e) {
    const uint8_t* p = &d[size_t(24 + e * stride)];
    const uint32_t off = Le32(p), sz = Le32(p + 4);
    if (base > std::numeric_limits<uint64_t>::max() - off) continue;
    // Offsets here point straight at the data, unlike idx1, so no 8 is added. The top bit of the
    // size marks a chunk that is not a key frame: 0x80000400 is 1024 bytes, no key.
    AddChunk(f, stream, base + off, sz & 0x7FFFFFFFu, (sz & 0x80000000u) == 0);
  }
}

// Works for all streams or not at all: one stream without a usable indx returns false. Chunks
// added up to then stay behind, and AviParse clears them before trying the next source.
bool ReadOdml(AviFile& f) {
  for (auto& st : f.streams) {
    if (!st->superIndex) return false;
    RiffChunk indx;
    std::vector<uint8_t> d;
    if (!RiffReadHeader(*f.io, st->superIndex, f.fileSize, indx) || indx.size < 24 ||
        !RiffReadData(*f.io, indx, d, kMaxIndexBytes))
      return false;
    const uint32_t longs = Le16(&d[0]);
    const uint8_t type = d[3];
    if (type == 1) {
      ReadStdIndex(f, st->index, indx);
    } else if (type == 0 && longs == 4) {
      // Type 0 is an index of indexes: 16 bytes per entry, the first 8 being the file position of
      // an ix## chunk.
      const uint64_t n = std::min<uint64_t>(Le32(&d[4]), (d.size() - 24) / 16);
      for (uint64_t e = 0; e < n; ++e) {
        RiffChunk ix;
        if (RiffReadHeader(*f.io, Le64(&d[size_t(24 + e * 16)]), f.fileSize, ix)) ReadStdIndex(f, st->index, ix);
      }
    } else {
      return false;
    }
  }
  return true;
}

void ReadIdx1(AviFile& f, const RiffChunk& movi, const RiffChunk& idx1) {
  std::vector<uint8_t> d;
  if (!RiffReadData(*f.io, idx1, d, kMaxIndexBytes)) return;
  const size_t n = d.size() / 16;
  // Offsets count from the movi list's type or from the file start: the
  // first stream entry tells which, by the chunk id found there.
  uint64_t base = movi.data;
  for (size_t e = 0; e < n; ++e) {
    const uint32_t ckid = Le32(&d[e * 16]), flags = Le32(&d[e * 16 + 4]), off = Le32(&d[e * 16 + 8]);
    if ((flags & AVIIF_LIST) || ckid == kRec || StreamOf(ckid) < 0) continue;
    uint8_t id[4];
    const bool rel = f.io->ReadAt(movi.data + off, id, 4) && Le32(id) == ckid;
    const bool abs = f.io->ReadAt(off, id, 4) && Le32(id) == ckid;
    // The movi base wins when both places match and also when neither does; the file start is used
    // only if it alone matches.
    base = rel || !abs ? movi.data : 0;
    break;
  }
  for (size_t e = 0; e < n; ++e) {
    const uint8_t* p = &d[e * 16];
    const uint32_t ckid = Le32(p), flags = Le32(p + 4), off = Le32(p + 8), size = Le32(p + 12);
    if ((flags & AVIIF_LIST) || ckid == kRec || !IsSample(ckid)) continue;
    // idx1 offsets point at the chunk header, so 8 bytes of id and size are skipped to reach the
    // data.
    AddChunk(f, StreamOf(ckid), base + off + 8, size, (flags & AVIIF_KEYFRAME) != 0);
  }
}

// No index: every data chunk of the movi lists, in file order.
void WalkMovi(AviFile& f, const RiffChunk& list) {
  RiffChunk ck;
  for (uint64_t pos = list.First(); RiffReadHeader(*f.io, pos, list.End(), ck); pos = ck.Next()) {
    if (ck.id == kRiffLIST && ck.type == kRec) {
      WalkMovi(f, ck);
    } else if (!ck.cut && !ck.IsList() && StreamOf(ck.id) >= 0 && IsSample(ck.id)) {
      // The chunks themselves carry no key flag, so they are added as non-key; FinishStream then
      // marks the first one, or all of them for sound.
      AddChunk(f, StreamOf(ck.id), ck.data, ck.size, false);
    }
    if (ck.cut) break;
  }
}

void FinishStream(AviStream& st) {
  const bool sound = st.info.fccType == streamtypeAUDIO;
  if (!sound) {
    // the first picture is always one to start decoding from
    if (!st.chunks.empty()) st.chunks[0].key = true;
    st.info.dwLength = int64_t(st.chunks.size());
    return;
  }
  for (auto& c : st.chunks) c.key = true;
  if (st.sampleSize == 0) {
    st.info.dwLength = int64_t(st.chunks.size());
    return;
  }
  // Running byte totals with one extra at the end. Chunks of 100 and 60 bytes with a sample size
  // of 4 give 0, 100, 160 and a length of 40 samples; a partial last sample is not counted.
  st.byteStart.resize(st.chunks.size() + 1);
  uint64_t total = 0;
  for (size_t i = 0; i < st.chunks.size(); ++i) {
    st.byteStart[i] = total;
    total += st.chunks[i].size;
  }
  st.byteStart.back() = total;
  st.info.dwLength = int64_t(total / st.sampleSize);
}

}  // namespace

HRESULT AviParse(AviFile& f) {
  RiffStream& s = *f.io;
  f.fileSize = s.Size();
  RiffChunk riff, hdrl, avih;
  if (!RiffReadHeader(s, 0, f.fileSize, riff) || riff.id != kRiffRIFF || riff.type != kAVI) return AVIERR_BADFORMAT;
  if (!RiffFindIn(s, riff, kRiffLIST, kHdrl, hdrl)) return AVIERR_BADFORMAT;
  std::vector<uint8_t> h;
  if (!RiffFindIn(s, hdrl, kAvih, 0, avih) || avih.size < 40 || !RiffReadData(s, avih, h, kMaxHeaderChunk))
    return AVIERR_BADFORMAT;
  const uint32_t usPerFrame = Le32(&h[0]);
  f.info.dwMaxBytesPerSec = Le32(&h[4]);
  f.info.dwFlags = Le32(&h[12]);
  f.info.dwSuggestedBufferSize = Le32(&h[28]);
  f.info.dwWidth = Le32(&h[32]);
  f.info.dwHeight = Le32(&h[36]);
  // Microseconds per frame over a million gives the rate: 40000 means 1000000 / 40000 = 25 frames
  // a second.
  f.info.dwScale = usPerFrame;
  f.info.dwRate = 1000000;
  RiffChunk strl;
  for (uint64_t pos = hdrl.First(); RiffFind(s, pos, hdrl.End(), kRiffLIST, kStrl, strl); pos = strl.Next()) {
    if (f.streams.size() >= kMaxStreams || !ReadStrl(f, strl)) break;
  }
  if (f.streams.empty()) return AVIERR_NODATA;

  // movi lists: the first in RIFF AVI, one per following RIFF AVIX
  std::vector<RiffChunk> movis;
  RiffChunk movi, idx1;
  if (RiffFindIn(s, riff, kRiffLIST, kMovi, movi)) movis.push_back(movi);
  RiffChunk part = riff;
  // The next position must lie beyond the current part, or a size that wraps around could keep
  // this loop going forever.
  while (part.Next() > part.start && RiffReadHeader(s, part.Next(), f.fileSize, part)) {
    RiffChunk m;
    if (part.id == kRiffRIFF && part.type == kAVIX && RiffFindIn(s, part, kRiffLIST, kMovi, m)) movis.push_back(m);
    if (part.cut) break;
  }
  if (movis.empty()) return AVIERR_NODATA;

  auto clear = [&] {
    for (auto& st : f.streams) st->chunks.clear();
  };
  bool indexed = ReadOdml(f);
  if (indexed) {
    // dwLength still holds the header's count here, as FinishStream runs later. A stream that
    // promises samples but got none makes the whole index count as unusable.
    for (auto& st : f.streams)
      if (st->chunks.empty() && st->info.dwLength > 0) indexed = false;
  }
  if (!indexed) {
    clear();
    if (RiffFindIn(s, riff, kIdx1, 0, idx1)) {
      ReadIdx1(f, movis[0], idx1);
      indexed = false;
      for (auto& st : f.streams)
        if (!st->chunks.empty()) indexed = true;
    }
  }
  if (!indexed) {
    clear();
    for (const RiffChunk& m : movis) WalkMovi(f, m);
  }
  for (auto& st : f.streams) FinishStream(*st);
  f.info.dwStreams = uint32_t(f.streams.size());
  for (auto& st : f.streams)
    if (st->info.fccType == streamtypeVIDEO) {
      f.info.dwLength = st->info.dwLength;
      break;
    }
  return AVIERR_OK;
}

// On success the caller owns the file. On failure *file stays null, the partly built file is
// freed, and exceptions become error codes.
HRESULT AVIFileOpenMemory(PAVIFILE* file, const uint8_t* data, size_t size) {
  if (!file) return AVIERR_BADPARAM;
  *file = nullptr;
  try {
    auto f = std::make_unique<AviFile>();
    f->io = std::make_unique<RiffMemStream>(data, size);
    const HRESULT r = AviParse(*f);
    if (r != AVIERR_OK) return r;
    *file = f.release();
    return AVIERR_OK;
  } catch (const std::bad_alloc&) {
    return AVIERR_MEMORY;
  } catch (...) {
    return AVIERR_INTERNAL;
  }
}

HRESULT AVIFileInfo(PAVIFILE file, AVIFILEINFO& info) {
  if (!file) return AVIERR_BADHANDLE;
  info = file->info;
  return AVIERR_OK;
}

// n counts only streams of the wanted type, from 0; fccType 0 matches any type. The pointer
// returned belongs to the file and must not outlive it.
HRESULT AVIFileGetStream(PAVIFILE file, PAVISTREAM* stream, uint32_t fccType, int32_t n) {
  if (!file || !stream) return AVIERR_BADHANDLE;
  *stream = nullptr;
  for (auto& st : file->streams) {
    if (st->compressed || (fccType && st->info.fccType != fccType)) continue;
    if (n-- == 0) {
      *stream = st.get();
      return AVIERR_OK;
    }
  }
  return AVIERR_NODATA;
}

HRESULT AVIStreamInfo(PAVISTREAM stream, AVISTREAMINFO& info) {
  if (!stream) return AVIERR_BADHANDLE;
  info = stream->info;
  return AVIERR_OK;
}

HRESULT AVIStreamReadFormat(PAVISTREAM stream, std::vector<uint8_t>& format) {
  if (!stream) return AVIERR_BADHANDLE;
  if (stream->format.empty()) return AVIERR_NODATA;
  try {
    format = stream->format;
  } catch (...) {
    return AVIERR_MEMORY;
  }
  return AVIERR_OK;
}

int64_t AVIStreamLength(PAVISTREAM stream) { return stream ? stream->info.dwLength : -1; }

int64_t AVIStreamPrevKeyFrame(PAVISTREAM stream, int64_t pos) {
  if (!stream || stream->chunks.empty() || pos < 0) return -1;
  pos = std::min<int64_t>(pos, int64_t(stream->chunks.size()) - 1);
  for (int64_t i = pos; i >= 0; --i)
    if (stream->chunks[size_t(i)].key) return i;
  return 0;
}

// Reads whole samples only. With a null buf nothing is copied, and the byte and sample counts tell
// how much the request would take.
HRESULT AVIStreamRead(PAVISTREAM stream, int64_t start, int64_t samples, void* buf, int64_t bufSize, int64_t* bytes,
                      int64_t* samplesRead) {
  if (bytes) *bytes = 0;
  if (samplesRead) *samplesRead = 0;
  if (!stream || !stream->file || stream->file->writing) return AVIERR_BADHANDLE;
  AviStream& st = *stream;
  const int64_t length = st.info.dwLength;
  if (start < 0 || start > length || bufSize < 0) return AVIERR_BADPARAM;
  // A start equal to the length is allowed and leaves nothing to read, which succeeds with zero
  // samples.
  int64_t want = samples == AVISTREAMREAD_CONVENIENT ? length - start : std::min(samples, length - start);
  if (want < 0) return AVIERR_BADPARAM;
  RiffStream& io = *st.file->io;
  auto* out = static_cast<uint8_t*>(buf);
  if (st.sampleSize == 0) {
    int64_t used = 0, n = 0;
    for (; n < want; ++n) {
      const AviChunk& c = st.chunks[size_t(start + n)];
      if (buf) {
        // A chunk that does not fit ends the read without an error if others came before it:
        // chunks of 400, 500 and 300 bytes into 1000 return two samples and 900 bytes.
        if (int64_t(c.size) > bufSize - used) break;
        if (c.size && !io.ReadAt(c.pos, out + used, c.size)) return AVIERR_FILEREAD;
      }
      used += c.size;
    }
    if (buf && n == 0 && want > 0) return AVIERR_BUFFERTOOSMALL;
    if (bytes) *bytes = used;
    if (samplesRead) *samplesRead = n;
    return AVIERR_OK;
  }
  const uint64_t ss = st.sampleSize;
  // Rounds down to whole samples: 1000 bytes at 12 per sample give 83 samples, 996 bytes.
  if (buf) want = std::min<int64_t>(want, bufSize / int64_t(ss));
  if (buf && want == 0 && length > start && samples != 0) return AVIERR_BUFFERTOOSMALL;
  uint64_t from = uint64_t(start) * ss;
  const uint64_t total = uint64_t(want) * ss;
  // upper_bound minus one passes over empty chunks: with byteStart 0, 100, 100, 250 and from = 100
  // it picks chunk 2, not the empty chunk 1.
  if (buf) {
    // the chunk holding byte `from`
    size_t c = size_t(std::upper_bound(st.byteStart.begin(), st.byteStart.end(), from) - st.byteStart.begin()) - 1;
    uint64_t done = 0;
    while (done < total && c < st.chunks.size()) {
      // Only the first chunk can be entered midway; from then stands at the start of the next one,
      // so in is 0 after that.
      const uint64_t in = from - st.byteStart[c];
      const uint64_t take = std::min<uint64_t>(st.chunks[c].size - in, total - done);
      if (take && !io.ReadAt(st.chunks[c].pos + in, out + done, size_t(take))) return AVIERR_FILEREAD;
      done += take;
      from += take;
      ++c;
    }
    if (done != total) return AVIERR_FILEREAD;
  }
  if (bytes) *bytes = int64_t(total);
  if (samplesRead) *samplesRead = want;
  return AVIERR_OK;
}

}  // namespace ts::platform
