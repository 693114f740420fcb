/*
 * Tells which kind of MPEG stream a file holds and turns a program stream into separate video and
 * audio byte streams without copying them out. Opening checks the type, then fills the index from
 * the cache or from a scan that walks start codes and appends one entry per payload. Each view's
 * seek only computes a place in that index; its read moves the file reader there and copies across
 * packet borders. Both views share this one reader, so two threads must not read them at the same
 * time. The views get their lists only at the end of a successful open.
 */
#include "ProgramStream.h"

#include <sys/stat.h>

#include <algorithm>
#include <new>

namespace ts {

namespace {

constexpr uint32_t kProgramEnd = 0x1B9;
constexpr int64_t kTypeScanLimit = 0x17FFF;  // bytes shifted before giving up
constexpr size_t kTypeChunk = 16384;

IndexCache<ProgramIndex>& PacketCache() {
  static IndexCache<ProgramIndex> cache(16);
  return cache;
}

// A failed fstat gives 0, and ClipToFile then drops every entry.
int64_t FileSize(FILE* f) {
  struct stat st {};
  if (::fstat(::fileno(f), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_size);
}

// Parses one PES packet header after its start code; indexes the payload of
// streams 0xE0 and 0xC0 and skips the payload.
void ParsePacket(BitReader* r, uint32_t code, bool mpeg2, ProgramIndex& out) {
  const int64_t length = bits_get(r, 16);
  // All early returns leave the reader where it stands, and ps_scan_reader looks for the next
  // start code from there.
  if (r->end) return;
  const int64_t start = bits_tell_bytes(r);  // first byte after the length field
  int64_t headerBytes = 0;
  if (mpeg2) {
    bits_skip(r, 8);  // marker, scrambling, priority, alignment, copyright, original
    const uint32_t ptsDts = bits_get(r, 2);
    const uint32_t escr = bits_get(r, 1);
    const uint32_t esRate = bits_get(r, 1);
    const uint32_t trick = bits_get(r, 1);
    const uint32_t copyInfo = bits_get(r, 1);
    const uint32_t crc = bits_get(r, 1);
    const uint32_t extension = bits_get(r, 1);
    const int64_t dataLength = bits_get(r, 8);
    if (r->end) return;
    // Counts the optional header bytes consumed so far, so that the rest of dataLength can be
    // skipped as stuffing. A ptsDts of 2 means one 5-byte time stamp, 3 means two.
    int64_t used = 0;
    if (ptsDts == 2 || ptsDts == 3) used += 5;
    if (ptsDts == 3) used += 5;
    if (escr) used += 6;
    if (esRate) used += 3;
    if (trick) used += 1;
    if (copyInfo) used += 1;
    if (crc) used += 2;
    bits_skip_bytes(r, used);
    if (extension) {
      const uint32_t privateData = bits_get(r, 1);
      const uint32_t packHeader = bits_get(r, 1);
      const uint32_t sequenceCounter = bits_get(r, 1);
      const uint32_t pstd = bits_get(r, 1);
      bits_skip(r, 3);
      const uint32_t extension2 = bits_get(r, 1);
      if (r->end) return;
      used += 1;
      if (privateData) {
        bits_skip_bytes(r, 16);
        used += 16;
      }
      if (packHeader) return;  // not indexed; the search resumes here
      if (sequenceCounter) {
        bits_skip_bytes(r, 2);
        used += 2;
      }
      if (pstd) {
        bits_skip_bytes(r, 2);
        used += 2;
      }
      if (extension2) {
        bits_skip(r, 1);
        const int64_t n = bits_get(r, 7);
        bits_skip_bytes(r, n);
        used += 1 + n;
      }
    }
    if (used > dataLength) return;  // fields overrun the declared header: corrupt
    bits_skip_bytes(r, dataLength - used);
    // The 3 covers two flag bytes and the byte holding dataLength. With dataLength 10 and a packet
    // length of 2028, headerBytes is 13 and the payload 2015 bytes.
    headerBytes = 3 + dataLength;
  } else {
    while (bits_show(r, 8) == 0xFF) {  // stuffing
      bits_skip(r, 8);
      ++headerBytes;
    }
    if (bits_show(r, 2) == 1) {  // STD buffer
      bits_skip_bytes(r, 2);
      headerBytes += 2;
    }
    // MPEG-1 layout: 2 announces a PTS alone (5 bytes), 3 a PTS and a DTS (10 bytes). Without time
    // stamps a single 0x0F byte must stand here.
    const uint32_t marker = bits_show(r, 4);
    if (marker == 2) {
      bits_skip_bytes(r, 5);
      headerBytes += 5;
    } else if (marker == 3) {
      bits_skip_bytes(r, 10);
      headerBytes += 10;
    } else {
      if (bits_get(r, 8) != 0x0F) return;
      headerBytes += 1;
    }
  }
  if (r->end) return;
  const int64_t payload = length - headerBytes;
  if (payload < 0) return;  // the header claims more than the packet holds
  const uint64_t offset = static_cast<uint64_t>(start + headerBytes);
  // Empty payloads get no entry, so the start values in a list strictly increase, which the search
  // in ViewSeek builds on.
  if (payload > 0) {
    if (code == 0x1E0)
      out.video.append(offset, static_cast<uint64_t>(payload));
    else if (code == 0x1C0)
      out.audio.append(offset, static_cast<uint64_t>(payload));
  }
  // Skipping the payload keeps start codes inside the video or audio data from being taken for
  // packets.
  bits_skip_bytes(r, payload);
}

// Clips the payloads to the file: a packet cut short by the end of the file
// keeps only the bytes that exist.
void ClipToFile(PacketList& list, int64_t fileSize) {
  const uint64_t size = static_cast<uint64_t>(std::max<int64_t>(fileSize, 0));
  while (!list.entries.empty() && list.entries.back().offset >= size) {
    // An entry's length comes from its successor or from total, so total must shrink with each
    // entry removed.
    list.total = list.entries.back().start;
    list.entries.pop_back();
  }
  if (list.entries.empty()) {
    list.total = 0;
    return;
  }
  const PacketEntry& last = list.entries.back();
  const uint64_t len = list.total - last.start;
  // Example: in a 1000-byte file a last payload at offset 900 with start 500 and total 700 claims
  // 200 bytes; total becomes 600, leaving it 100.
  if (last.offset + len > size) list.total = last.start + (size - last.offset);
}

// Moves only the view, not the file reader. A whence of 1 is relative to the position, any other
// value absolute. A target outside 0..total sets end and leaves the position as it was.
int ViewSeek(ProgramStream* ps, PacketView& v, int64_t offset, int whence) {
  int64_t target = whence == 1 ? static_cast<int64_t>(v.position) + offset : offset;
  const PacketList& list = *v.list;
  if (target < 0 || static_cast<uint64_t>(target) > list.total) {
    v.end = true;
    return 0;
  }
  const uint64_t t = static_cast<uint64_t>(target);
  if (list.entries.empty()) {
    v.current = 0;
    v.within = 0;
    v.position = 0;
    v.end = false;
    return 1;
  }
  // first entry whose end reaches the target (an entry's end selects that entry)
  auto it = std::upper_bound(list.entries.begin(), list.entries.end(), t,
                             [](uint64_t value, const PacketEntry& e) { return value < e.start; });
  // With starts 0 and 100 and a total of 250, target 150 gives entry 1, within 50. Target 100
  // first gives entry 1, then steps back to entry 0 with within 100, and ViewRead moves on from
  // there.
  size_t i = static_cast<size_t>(it - list.entries.begin());
  i = i == 0 ? 0 : i - 1;
  while (i > 0 && list.entries[i].start == t) --i;  // at the end of the previous entry
  v.current = i;
  v.within = t - list.entries[i].start;
  v.position = t;
  v.end = false;
  (void)ps;
  return 1;
}

size_t ViewRead(ProgramStream* ps, PacketView& v, void* dst, size_t size) {
  if (v.end || size == 0) return 0;
  const PacketList& list = *v.list;
  auto* out = static_cast<uint8_t*>(dst);
  size_t done = 0;
  while (done < size && v.current < list.entries.size()) {
    const uint64_t len = list.length(v.current);
    if (v.within >= len) {
      ++v.current;
      v.within = 0;
      continue;
    }
    const uint64_t take = std::min<uint64_t>(len - v.within, size - done);
    const int64_t at = static_cast<int64_t>(list.entries[v.current].offset + v.within);
    // Seek before each piece, because the other view may have moved the shared reader since.
    if (!bits_seek(ps->reader, at, 0)) break;
    const size_t got = bits_read_bytes(ps->reader, out + done, static_cast<size_t>(take));
    done += got;
    v.within += got;
    v.position += got;
    if (got < take) break;
  }
  // A partial read still returns its bytes; end is set only when nothing was delivered, and from
  // then on reads give 0 until a seek succeeds.
  if (done == 0) v.end = true;
  return done;
}

}  // namespace

MPEGStreamType StreamTypeOf(const char* fileName) {
  FILE* f = bits_file_open(fileName);
  if (!f) return MPEG_TYPE_NONE;
  MPEGStreamType type = MPEG_TYPE_NONE;
  uint8_t first[4];
  if (std::fread(first, 1, 4, f) == 4) {
    uint32_t window = (uint32_t{first[0]} << 24) | (uint32_t{first[1]} << 16) | (uint32_t{first[2]} << 8) | first[3];
    // Counts non-zero windows, so leading zero bytes don't use up the four places where audio may
    // begin. After four zero bytes, FF FB 90 00 fills the window at the fourth non-zero one and
    // still matches.
    int64_t nonZero = 0;
    int64_t shifted = 0;
    auto examine = [&](uint32_t w) {
      if (w != 0) ++nonZero;
      if (w == 0x1BA) return MPEG_TYPE_SYSTEM;
      if (w == 0x1B3) return MPEG_TYPE_VIDEO;
      if (nonZero >= 1 && nonZero <= 4 && ((w & 0xFFF00000u) == 0xFFF00000u || (w >> 8) == 0x494433u))
        return MPEG_TYPE_AUDIO;
      return MPEG_TYPE_NONE;
    };
    type = examine(window);
    uint8_t chunk[kTypeChunk];
    // The limit is tested between chunks only: six full chunks make 98304, just above 98303, and
    // end the search.
    while (type == MPEG_TYPE_NONE && shifted <= kTypeScanLimit) {
      const size_t n = std::fread(chunk, 1, kTypeChunk, f);
      if (n == 0) break;
      for (size_t i = 0; i < n && type == MPEG_TYPE_NONE; ++i) {
        window = (window << 8) | chunk[i];
        type = examine(window);
      }
      shifted += static_cast<int64_t>(n);
    }
  }
  std::fclose(f);
  return type;
}

bool ps_scan_reader(BitReader* r, ProgramIndex& out, ScanProgress* progress) {
  // Set by each pack header and used for the packets after it, as the two PES header layouts
  // differ.
  bool mpeg2 = false;
  while (bits_find(r, 1, 3)) {
    const uint32_t code = bits_get(r, 32);
    if (r->end || code == kProgramEnd) break;
    switch (code) {
      case 0x1BA:  // pack header
        if (bits_show(r, 2) == 1) {
          mpeg2 = true;
          // 77 bits and the 3-bit stuffing length make up the 10 bytes behind an MPEG-2 pack start
          // code; MPEG-1 has 8 bytes and no stuffing.
          bits_skip(r, 77);
          bits_skip_bytes(r, bits_get(r, 3));
        } else {
          mpeg2 = false;
          bits_skip(r, 64);
        }
        break;
      case 0x1BB:  // system header
        // Passes the length and the fixed fields; the 3-byte stream entries that follow each begin
        // with a set bit, while a start code begins with a clear one.
        bits_skip(r, 64);
        while (bits_show(r, 1) == 1) bits_skip(r, 24);
        break;
      case 0x1BC:
      case 0x1BE:
      case 0x1BF:
      case 0x1F0:
      case 0x1F1:
      case 0x1F2:
      case 0x1F8:
      case 0x1FF: bits_skip_bytes(r, bits_get(r, 16)); break;
      default:
        ParsePacket(r, code, mpeg2, out);
        if (progress && !progress->step(bits_tell_bytes(r))) return false;
        break;
    }
  }
  return true;
}

ProgramStream* ps_open(const char* fileName, OpenProgressProc progress, int32_t userValue) {
  // Declared outside the try so that the handler can release a half-opened stream.
  ProgramStream* ps = nullptr;
  try {
    if (!fileName || StreamTypeOf(fileName) != MPEG_TYPE_SYSTEM) return nullptr;
    ps = new ProgramStream;
    ps->file = bits_file_open(fileName);
    if (ps->file) ps->reader = bits_open(ps->file, bits_file_read, bits_file_seek, kProgramEnd);
    if (!ps->reader) {
      ps_close(ps);
      return nullptr;
    }
    ps->fileSize = FileSize(ps->file);
    ScanProgress report(progress, fileName, userValue);
    report.setTotal(ps->fileSize);

    const bool ok = CachedOrScanned(
        PacketCache(), fileName, ps->index,
        [&](ProgramIndex& built) {
          if (!report.start() || !ps_scan_reader(ps->reader, built, report.active() ? &report : nullptr)) return false;
          // Clipping belongs to the build step, so the record is complete before it is handed on.
          ClipToFile(built.video, ps->fileSize);
          ClipToFile(built.audio, ps->fileSize);
          return true;
        },
        [&] { report.finish(std::min(bits_tell_bytes(ps->reader), ps->fileSize)); });
    if (!ok) {
      ps_close(ps);
      return nullptr;
    }
    // These point into ps itself, so the object must stay where it is while in use.
    ps->video.list = &ps->index.video;
    ps->audio.list = &ps->index.audio;
    return ps;
  } catch (const std::bad_alloc&) {
    ps_close(ps);  // a scan that ran out of memory keeps neither the file nor the record
    return nullptr;
  }
}

void ps_close(ProgramStream* ps) {
  if (!ps) return;
  // The reader works on the file, so it is closed first.
  bits_close(ps->reader);
  if (ps->file) std::fclose(ps->file);
  delete ps;
}

size_t ps_video_read(void* ps, void* dst, size_t size) {
  auto* p = static_cast<ProgramStream*>(ps);
  return ViewRead(p, p->video, dst, size);
}
int ps_video_seek(void* ps, int64_t offset, int whence) {
  auto* p = static_cast<ProgramStream*>(ps);
  return ViewSeek(p, p->video, offset, whence);
}
size_t ps_audio_read(void* ps, void* dst, size_t size) {
  auto* p = static_cast<ProgramStream*>(ps);
  return ViewRead(p, p->audio, dst, size);
}
int ps_audio_seek(void* ps, int64_t offset, int whence) {
  auto* p = static_cast<ProgramStream*>(ps);
  return ViewSeek(p, p->audio, offset, whence);
}
int64_t ps_video_size(const ProgramStream* ps) { return static_cast<int64_t>(ps->index.video.total); }
int64_t ps_audio_size(const ProgramStream* ps) { return static_cast<int64_t>(ps->index.audio.total); }

// Streams already open hold their own ProgramIndex and keep working.
void ps_cache_clear() { PacketCache().clear(); }

}  // namespace ts

extern "C" VANTREL_API MPEGStreamType mpg_get_type(const char* fileName) { return ts::StreamTypeOf(fileName); }
