// Opening and closing AVI files, and the AVI 1.0 writer: stream data goes
// into 'movi' behind room left for the headers, which are written at the
// close together with idx1; lengths and the largest chunk are known then.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/vfw/VfwCodecs.h"
#include "platform/vfw/VfwEncode.h"
#include "platform/vfw/VfwInternal.h"

extern "C" {
#include <libavutil/rational.h>
}

namespace ts::platform {

namespace {

// Builds an AVI file front to back and settles its bookkeeping at the end. AVIFileOpen with
// OF_CREATE makes an AviFile, streams are added and given formats, and data passes through
// WriteChunk, which appends at f.pos and records an index entry; AVIFileRelease then runs Finish
// and frees the file with its streams. A compressed stream is a front: its encoder's packets are
// stored under the plain stream it targets, so the code that numbers or describes streams skips
// it. Formats belong before the first write, because chunk ids are derived from them and a
// compressed write is refused while its encoder has no context.
constexpr uint32_t kAVI = RiffId('A', 'V', 'I', ' '), kHdrl = RiffId('h', 'd', 'r', 'l'),
                   kAvih = RiffId('a', 'v', 'i', 'h'), kStrl = RiffId('s', 't', 'r', 'l'),
                   kStrh = RiffId('s', 't', 'r', 'h'), kStrf = RiffId('s', 't', 'r', 'f'),
                   kMovi = RiffId('m', 'o', 'v', 'i'), kIdx1 = RiffId('i', 'd', 'x', '1'),
                   kJunk = RiffId('J', 'U', 'N', 'K');
// Slack on top of the headers known at the first write, so that formats or extra chunks added
// later can still fit without moving the stream data.
constexpr uint64_t kHeaderRoom = 8192;

// Largest finished file a write may lead to, shared by all open files. RIFF sizes are 32-bit
// fields, so AviSetWriteLimit can lower this value but not raise it above 0xFFFFFFFF.
uint64_t gWriteLimit = 0xFFFFFFFFu;

void Put16(std::vector<uint8_t>& o, uint32_t v) {
  o.push_back(uint8_t(v));
  o.push_back(uint8_t(v >> 8));
}
void Put32(std::vector<uint8_t>& o, uint32_t v) {
  Put16(o, v & 0xFFFF);
  Put16(o, v >> 16);
}
// The size field holds the unpadded length, while the data is padded to an even one: 5 bytes of
// data give a size of 5 and take 8 + 5 + 1 = 14 bytes.
void PutChunk(std::vector<uint8_t>& o, uint32_t id, const std::vector<uint8_t>& data) {
  Put32(o, id);
  Put32(o, uint32_t(data.size()));
  o.insert(o.end(), data.begin(), data.end());
  if (data.size() & 1) o.push_back(0);
}
// The list size counts the four bytes of the type but not the LIST id and the size field, so 20
// bytes of data give 24. No padding is added; chunks built by PutChunk already have even lengths.
void PutList(std::vector<uint8_t>& o, uint32_t type, const std::vector<uint8_t>& data) {
  Put32(o, kRiffLIST);
  Put32(o, uint32_t(data.size() + 4));
  Put32(o, type);
  o.insert(o.end(), data.begin(), data.end());
}

// True for handlers that mean uncompressed frames. Letters are folded to upper case byte by byte,
// so 'dib ' matches 'DIB '; a zero handler counts as well.
bool FullFramesHandler(uint32_t h) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) {
    const int c = int((h >> (8 * i)) & 0xFF);
    u |= uint32_t(c >= 'a' && c <= 'z' ? c - 32 : c) << (8 * i);
  }
  return h == 0 || u == VfwFourCC('D', 'I', 'B', ' ') || u == VfwFourCC('R', 'A', 'W', ' ') ||
         u == VfwFourCC('R', 'G', 'B', ' ');
}

// The stream number becomes two decimal digits, 12 giving '1' and '2', which is why
// AVIFileCreateStream stops at 99 streams. Whatever is not audio is treated as video, and a format
// too short to read counts as uncompressed.
uint32_t ChunkId(const AviStream& st) {
  const char a = char('0' + st.index / 10), b = char('0' + st.index % 10);
  if (st.info.fccType == streamtypeAUDIO) return VfwFourCC(a, b, 'w', 'b');
  BITMAPINFOHEADER h;
  const bool raw = !BmihLoad(st.format, h) || h.biCompression == BI_RGB || h.biCompression == BI_BITFIELDS;
  return VfwFourCC(a, b, 'd', raw ? 'b' : 'c');
}

// hdrl and the chunks written ahead of the streams.
std::vector<uint8_t> Headers(const AviFile& f) {
  // Called for the size alone while writing and for the real contents at the close. The length
  // depends on the streams, their formats and the extra chunks, not on how much was written, so
  // the counters can grow without the headers growing.
  std::vector<uint8_t> hdrl, avih;
  const AviStream* video = nullptr;
  uint32_t largest = 0;
  for (auto& st : f.streams) {
    if (st->compressed) continue;
    if (!video && st->info.fccType == streamtypeVIDEO) video = st.get();
    largest = std::max(largest, st->largest);
  }
  double usPerFrame = 0;
  // Microseconds per frame: scale 1 and rate 25 give 40000, scale 1001 and rate 30000 give
  // 33366.7, rounded to 33367. A zero rate leaves 0 instead of dividing.
  if (video && video->info.dwRate) usPerFrame = 1e6 * video->info.dwScale / video->info.dwRate;
  uint32_t streams = 0;
  for (auto& st : f.streams) streams += st->compressed ? 0 : 1;
  Put32(avih, uint32_t(std::lround(usPerFrame)));
  Put32(avih, f.info.dwMaxBytesPerSec);
  Put32(avih, 0);
  Put32(avih, 0x10 | (streams > 1 ? 0x100 : 0));  // has index, interleaved
  Put32(avih, video ? uint32_t(video->written) : 0);
  Put32(avih, 0);
  Put32(avih, streams);
  Put32(avih, largest);
  BITMAPINFOHEADER vh;
  const bool hasFormat = video && BmihLoad(video->format, vh);
  Put32(avih, hasFormat ? uint32_t(vh.biWidth) : 0);
  // A top-down bitmap has a negative height; the main header takes the magnitude.
  Put32(avih, hasFormat ? uint32_t(std::abs(vh.biHeight)) : 0);
  // The four reserved fields bring avih to its fixed 56 bytes.
  for (int i = 0; i < 4; ++i) Put32(avih, 0);
  PutChunk(hdrl, kAvih, avih);
  for (auto& st : f.streams) {
    if (st->compressed) continue;
    const AVISTREAMINFO& i = st->info;
    std::vector<uint8_t> strh, strl;
    Put32(strh, i.fccType);
    Put32(strh, i.fccHandler);
    Put32(strh, i.dwFlags);
    Put16(strh, i.wPriority);
    Put16(strh, i.wLanguage);
    Put32(strh, i.dwInitialFrames);
    Put32(strh, i.dwScale);
    Put32(strh, i.dwRate);
    Put32(strh, i.dwStart);
    // The length comes from what was written, in samples of this stream, and not from the dwLength
    // the caller passed in.
    Put32(strh, uint32_t(st->written));
    Put32(strh, st->largest);
    Put32(strh, i.dwQuality);
    Put32(strh, i.dwSampleSize);
    for (int k = 0; k < 4; ++k) Put16(strh, uint16_t(int16_t(i.rcFrame[k])));
    PutChunk(strl, kStrh, strh);
    PutChunk(strl, kStrf, st->format);
    PutList(hdrl, kStrl, strl);
  }
  std::vector<uint8_t> out;
  PutList(out, kHdrl, hdrl);
  // These chunks were already given their header and padding by AVIFileWriteData, so they are
  // copied as they are.
  out.insert(out.end(), f.extraHeader.begin(), f.extraHeader.end());
  return out;
}

// Opens movi behind room for the headers known now and more.
bool StartMovi(AviFile& f) {
  // Safe to repeat: the place of movi is chosen once. Finish calls this too, so a file closed
  // without any stream data still gets its movi list.
  if (f.moviOpen) return true;
  const uint64_t need = 12 + Headers(f).size() + kHeaderRoom;
  // Places the list header so that the first chunk starts on a multiple of 2048. With 500 bytes of
  // headers, need is 12 + 500 + 8192 = 8704, rounded up to 10240, so moviStart is 10228 and pos
  // 10240. Nothing is written here; the 12 bytes between are filled in by Finish.
  f.moviStart = (need + 2047) / 2048 * 2048 - 12;
  f.pos = f.moviStart + 12;
  f.moviOpen = true;
  return true;
}

// Moves the movi list (its header at from, up to end) to a later place.
bool MoveMovi(AviFile& f, uint64_t from, uint64_t to) {
  const uint64_t shift = to - from;
  std::vector<uint8_t> buf(1 << 20);
  uint64_t end = f.pos;
  // The old and new ranges overlap and the new one lies higher, so blocks are copied from the end
  // backwards; going forwards would overwrite data not yet read. Index entries stay valid because
  // their offsets count from the list itself.
  while (end > from) {
    const uint64_t n = std::min<uint64_t>(buf.size(), end - from);
    end -= n;
    if (!f.out->ReadAt(end, buf.data(), size_t(n)) || !f.out->WriteAt(end + shift, buf.data(), size_t(n))) return false;
  }
  f.moviStart += shift;
  f.pos += shift;
  return true;
}

HRESULT Finish(AviFile& f) {
  if (!StartMovi(f)) return AVIERR_FILEWRITE;
  std::vector<uint8_t> head = Headers(f);
  // the headers plus a JUNK chunk must fit before movi
  if (12 + head.size() + 8 > f.moviStart && 12 + head.size() != f.moviStart) {
    const uint64_t to = (12 + head.size() + 8 + 2047) / 2048 * 2048 - 12;
    // The move changes both moviStart and pos, so the positions below must be taken after it.
    if (!MoveMovi(f, f.moviStart, to)) return AVIERR_FILEWRITE;
  }
  RiffWriter w(*f.out, f.moviStart);
  // movi list header
  std::vector<uint8_t> mh;
  Put32(mh, kRiffLIST);
  // Counts from behind the size field to the end of the last chunk. An empty list has pos at
  // moviStart + 12 and gets 4, the type alone.
  Put32(mh, uint32_t(f.pos - f.moviStart - 8));
  Put32(mh, kMovi);
  if (!w.Write(mh.data(), mh.size())) return AVIERR_FILEWRITE;
  // idx1
  std::vector<uint8_t> idx;
  idx.reserve(f.index.size() * 16);
  for (const AviIndexEntry& e : f.index) {
    Put32(idx, e.ckid);
    Put32(idx, e.flags);
    Put32(idx, e.offset);
    Put32(idx, e.size);
  }
  // The index goes directly behind the last complete chunk, over the remains of any chunk whose
  // write failed.
  w.SetPos(f.pos);
  if (!w.WriteChunk(kIdx1, idx.data(), idx.size())) return AVIERR_FILEWRITE;
  const uint64_t end = w.Pos();
  if (end - 8 > 0xFFFFFFFFu) return AVIERR_FILEWRITE;
  std::vector<uint8_t> top;
  Put32(top, kRiffRIFF);
  Put32(top, uint32_t(end - 8));
  Put32(top, kAVI);
  top.insert(top.end(), head.begin(), head.end());
  // The JUNK chunk fills the space up to movi, its own 8 header bytes included: with 512 bytes in
  // top and movi at 10228 the gap is 9716 and the chunk size 9708. An exact fit needs no filler.
  const uint64_t gap = f.moviStart - top.size();
  if (gap) {
    Put32(top, kJunk);
    Put32(top, uint32_t(gap - 8));
    top.resize(size_t(f.moviStart), 0);
  }
  // The start of the file is written last, so until this succeeds the file has no RIFF header.
  if (!f.out->WriteAt(0, top.data(), top.size())) return AVIERR_FILEWRITE;
  return AVIERR_OK;
}

HRESULT WriteChunk(AviStream& st, const void* data, int64_t size, uint32_t flags) {
  AviFile& f = *st.file;
  if (f.failed) return AVIERR_FILEWRITE;
  if (size < 0 || size > 0x7FFFFFFF || (size && !data)) return AVIERR_BADPARAM;
  if (!StartMovi(f)) return AVIERR_FILEWRITE;
  const uint64_t n = uint64_t(size);
  // refuse a chunk that would take the finished file past the limit
  const uint64_t after = f.pos + 8 + n + (n & 1);
  // Worst case for headers that have outgrown their room: Finish would move movi up, and rounding
  // can add up to one 2048-byte step.
  const uint64_t headGrowth = std::max<int64_t>(0, int64_t(12 + Headers(f).size() + 8 + 2048) - int64_t(f.moviStart));
  // Adds the index still to come, 8 bytes plus 16 for each entry including this one. A first chunk
  // of 1001 bytes at 10240 ends at 11250 and is checked as 11274. A refusal here leaves the file
  // usable, so a smaller chunk may still be accepted.
  if (after + 8 + (f.index.size() + 1) * 16 + headGrowth > gWriteLimit) return AVIERR_FILEWRITE;
  const uint32_t id = ChunkId(st);
  RiffWriter w(*f.out, f.pos);
  if (!w.WriteChunk(id, data, size_t(n))) {
    // Part of the chunk may be on disk, so later writes are refused. pos stays where it was, and
    // the close still indexes the chunks before it.
    f.failed = true;
    return AVIERR_FILEWRITE;
  }
  // Offsets count from the 'movi' type at moviStart + 8, so the first chunk has offset 4. pos must
  // still be the chunk's start here, so it is advanced afterwards. Of the caller's flags, the key
  // frame bit alone is kept.
  f.index.push_back({id, flags & AVIIF_KEYFRAME, uint32_t(f.pos - (f.moviStart + 8)), uint32_t(n)});
  f.pos = w.Pos();
  st.largest = std::max(st.largest, uint32_t(n));
  return AVIERR_OK;
}

}  // namespace

AviStream::AviStream() = default;
AviStream::~AviStream() = default;

// Reads the fields byte by byte as little-endian, so the buffer needs no alignment. Fewer than 40
// bytes return false with h untouched; a biSize below 40 also returns false, but h has been filled
// by then.
bool BmihLoad(std::span<const uint8_t> b, BITMAPINFOHEADER& h) {
  if (b.size() < 40) return false;
  auto u32 = [&](size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
  };
  h.biSize = u32(0);
  h.biWidth = int32_t(u32(4));
  h.biHeight = int32_t(u32(8));
  h.biPlanes = uint16_t(b[12] | b[13] << 8);
  h.biBitCount = uint16_t(b[14] | b[15] << 8);
  h.biCompression = u32(16);
  h.biSizeImage = u32(20);
  h.biXPelsPerMeter = int32_t(u32(24));
  h.biYPelsPerMeter = int32_t(u32(28));
  h.biClrUsed = u32(32);
  h.biClrImportant = u32(36);
  return h.biSize >= 40;
}

void BmihStore(const BITMAPINFOHEADER& h, std::vector<uint8_t>& o) {
  Put32(o, h.biSize);
  Put32(o, uint32_t(h.biWidth));
  Put32(o, uint32_t(h.biHeight));
  Put16(o, h.biPlanes);
  Put16(o, h.biBitCount);
  Put32(o, h.biCompression);
  Put32(o, h.biSizeImage);
  Put32(o, uint32_t(h.biXPelsPerMeter));
  Put32(o, uint32_t(h.biYPelsPerMeter));
  Put32(o, h.biClrUsed);
  Put32(o, h.biClrImportant);
}

// Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, rounded up to 16 bytes, so 3
// rows take 48. A negative height gives -1, so a top-down bitmap needs its magnitude passed. The
// bounds keep the product at or below 2^50.
int64_t DibImageBytes(int64_t width, int64_t height, int32_t bits) {
  if (width < 0 || height < 0 || bits <= 0 || bits > 32 || width > (int64_t(1) << 24) || height > (int64_t(1) << 24))
    return -1;
  return (width * bits + 31) / 32 * 4 * height;
}

void AviSetWriteLimit(uint64_t bytes) { gWriteLimit = std::min<uint64_t>(bytes, 0xFFFFFFFFu); }

HRESULT AVIFileOpen(PAVIFILE* file, const std::string& name, uint32_t mode) {
  if (!file) return AVIERR_BADPARAM;
  *file = nullptr;
  try {
    auto f = std::make_unique<AviFile>();
    if (mode & OF_CREATE) {
      auto s = std::make_unique<RiffFileStream>();
      if (!s->Create(name)) return AVIERR_FILEOPEN;
      // out borrows the stream that io owns, so the pointer must be taken before the move.
      f->out = s.get();
      f->io = std::move(s);
      f->writing = true;
    } else {
      if (mode & OF_WRITE) return AVIERR_READONLY;
      auto s = std::make_unique<RiffFileStream>();
      if (!s->Open(name)) return AVIERR_FILEOPEN;
      f->io = std::move(s);
      const HRESULT r = AviParse(*f);
      if (r != AVIERR_OK) return r;
    }
    *file = f.release();
    return AVIERR_OK;
  } catch (const std::bad_alloc&) {
    return AVIERR_MEMORY;
  } catch (...) {
    return AVIERR_INTERNAL;
  }
}

HRESULT AVIFileRelease(PAVIFILE file) {
  if (!file) return AVIERR_BADHANDLE;
  HRESULT r = AVIERR_OK;
  try {
    if (file->writing) {
      r = Finish(*file);
      // The stream is closed even if Finish failed, and the earlier error is the one reported.
      if (!file->out->Close() && r == AVIERR_OK) r = AVIERR_FILEWRITE;
    }
  } catch (...) {
    r = AVIERR_INTERNAL;
  }
  // The file goes away on failure too, and with it the stream handles it gave out; none of them
  // may be used after this call.
  delete file;
  return r;
}

HRESULT AVIFileCreateStream(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFO& info) {
  if (!file || !stream) return AVIERR_BADHANDLE;
  *stream = nullptr;
  if (!file->writing) return AVIERR_READONLY;
  try {
    int n = 0;
    for (auto& st : file->streams) n += st->compressed ? 0 : 1;
    if (n >= 99) return AVIERR_UNSUPPORTED;
    auto st = std::make_unique<AviStream>();
    st->file = file;
    st->index = n;
    st->info = info;
    st->info.dwLength = 0;
    *stream = st.get();
    file->streams.push_back(std::move(st));
    return AVIERR_OK;
  } catch (...) {
    return AVIERR_MEMORY;
  }
}

// The chunk is kept in memory and placed between hdrl and movi at the close, so it may be added at
// any time before that.
HRESULT AVIFileWriteData(PAVIFILE file, uint32_t ckid, const void* data, int64_t size) {
  if (!file) return AVIERR_BADHANDLE;
  if (!file->writing) return AVIERR_READONLY;
  if (size < 0 || size > (1 << 24) || (size && !data)) return AVIERR_BADPARAM;
  try {
    std::vector<uint8_t> d(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    PutChunk(file->extraHeader, ckid, d);
  } catch (...) {
    return AVIERR_MEMORY;
  }
  return AVIERR_OK;
}

HRESULT AVIStreamRelease(PAVISTREAM stream) {
  if (!stream) return AVIERR_BADHANDLE;
  // The stream object stays in the file's list until the file is released. Dropping the encoder
  // makes later writes to a compressed stream fail with AVIERR_BADFORMAT.
  if (stream->compressed) stream->encoder.reset();
  return AVIERR_OK;
}

HRESULT AVIStreamSetFormat(PAVISTREAM stream, int64_t, const void* format, int64_t size) {
  if (!stream || !stream->file) return AVIERR_BADHANDLE;
  if (!stream->file->writing) return AVIERR_READONLY;
  if (!format || size < 0 || size > (1 << 24)) return AVIERR_BADPARAM;
  try {
    const auto* p = static_cast<const uint8_t*>(format);
    if (!stream->compressed) {
      stream->format.assign(p, p + size);
      return AVIERR_OK;
    }
    BITMAPINFOHEADER in;
    if (!BmihLoad({p, size_t(size)}, in)) return AVIERR_BADFORMAT;
    AviStream& raw = *stream->target;
    const HRESULT r = stream->encoder->Open(in, raw.info.dwScale, raw.info.dwRate);
    if (r != AVIERR_OK) return r;
    stream->format.assign(p, p + size);
    // From here the target describes the compressed data: its format, handler and frame size come
    // from the encoder, and ChunkId and Headers read them from the target.
    raw.format = stream->encoder->outFormat;
    raw.info.fccHandler = stream->encoder->options.fccHandler;
    BITMAPINFOHEADER o;
    BmihLoad(raw.format, o);
    raw.info.rcFrame[2] = o.biWidth;
    raw.info.rcFrame[3] = std::abs(o.biHeight);
    return AVIERR_OK;
  } catch (...) {
    return AVIERR_MEMORY;
  }
}

HRESULT AVIStreamWrite(PAVISTREAM stream, int64_t, int64_t samples, const void* buf, int64_t size, uint32_t flags,
                       int64_t* samplesWritten, int64_t* bytesWritten) {
  if (samplesWritten) *samplesWritten = 0;
  if (bytesWritten) *bytesWritten = 0;
  if (!stream || !stream->file) return AVIERR_BADHANDLE;
  if (!stream->file->writing) return AVIERR_READONLY;
  if (samples < 0) return AVIERR_BADPARAM;
  try {
    if (stream->compressed) {
      if (!stream->encoder || !stream->encoder->ctx) return AVIERR_BADFORMAT;
      std::span<const uint8_t> packet;
      bool key = false;
      HRESULT r = stream->encoder->Encode(static_cast<const uint8_t*>(buf), size, packet, key);
      if (r != AVIERR_OK) return r;
      // The encoder decides what is a key frame; the caller's flags are not used on this path.
      r = WriteChunk(*stream->target, packet.data(), int64_t(packet.size()), key ? AVIIF_KEYFRAME : 0);
      if (r != AVIERR_OK) return r;
      stream->target->written += 1;
      stream->written += 1;
      if (samplesWritten) *samplesWritten = 1;
      if (bytesWritten) *bytesWritten = int64_t(packet.size());
      return AVIERR_OK;
    }
    const HRESULT r = WriteChunk(*stream, buf, size, flags);
    if (r != AVIERR_OK) return r;
    const uint32_t ss = stream->info.dwSampleSize;
    // With a sample size of 4, 4000 bytes count as 1000 samples. A sample size of 0 makes the
    // whole buffer one sample, as for a video frame. The caller's own sample count is only checked
    // for being negative.
    const int64_t n = ss ? size / ss : 1;
    stream->written += n;
    if (samplesWritten) *samplesWritten = n;
    if (bytesWritten) *bytesWritten = size;
    return AVIERR_OK;
  } catch (...) {
    return AVIERR_MEMORY;
  }
}

HRESULT AVIMakeCompressedStream(PAVISTREAM* compressed, PAVISTREAM source, const AVICOMPRESSOPTIONS& options) {
  if (!compressed || !source || !source->file) return AVIERR_BADHANDLE;
  *compressed = nullptr;
  // No second stream is needed for uncompressed output: the caller gets the source itself back, so
  // both handles are then the same object.
  if (FullFramesHandler(options.fccHandler)) {
    *compressed = source;
    return AVIERR_OK;
  }
  ICINFO info;
  if (!ICGetInfo(options.fccHandler, info)) return AVIERR_NOCOMPRESSOR;
  try {
    auto st = std::make_unique<AviStream>();
    st->file = source->file;
    st->compressed = true;
    st->target = source;
    st->info = source->info;
    st->encoder = std::make_unique<AviEncoder>();
    st->encoder->options = options;
    st->encoder->options.fccHandler = info.fccHandler;
    *compressed = st.get();
    // The file owns the new stream. It takes no stream number, and its encoder is not opened until
    // AVIStreamSetFormat supplies the input format.
    source->file->streams.push_back(std::move(st));
    return AVIERR_OK;
  } catch (...) {
    return AVIERR_MEMORY;
  }
}

}  // namespace ts::platform
