/*
 * Reads FLIC animations frame by frame and writes them as FLC. Reading goes from FLCOpen through
 * FLCLoad or FLCLoadNext, which find the next frame chunk at pos and let FLCunCmps apply its
 * sub-chunks to the caller's picture, so that picture must still hold the preceding frame. Writing
 * goes from FLCCreate through FLCSave, where WriteFrame codes each picture against previmg, to
 * FLCClose, which adds the closing frame and rewrites the header. Both directions keep their place
 * in QFLCFile, with current counting the frames done.
 */
#include "formats/FF_FLC.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "base/ByteIO.h"
#include "core/Basic.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/FFBasic.h"
#include "core/Memory.h"
#include "formats/ConForm.h"

namespace ts {
namespace {

constexpr int32_t kColor256 = 4, kDeltaFlc = 7, kColor64 = 11, kDeltaFli = 12, kBlack = 13, kByteRun = 15, kCopy = 16;
// The largest size the header's 32-bit size field can hold; WriteFrame refuses a frame that would
// pass it.
constexpr int64_t kMaxFileBytes = int64_t(0xFFFFFFFF);
// The header stores the frame count in 16 bits. The ring frame may take the count in memory one
// higher, but FLCClose takes it off again before writing.
constexpr int32_t kMaxFrames = 65535;

void ReadHeader(ByteReader& r, QFLCHeader& h) {
  h.size = r.U32();
  h.type = r.U16();
  h.frames = r.U16();
  h.width = r.U16();
  h.height = r.U16();
  h.depth = r.U16();
  h.flags = r.U16();
  h.speed = r.U32();
  // The fields so far end at byte 20; the aspect values sit at 38 and the frame offsets at 80, and
  // WriteHeader fills the same gaps with zeros.
  r.Seek(38);
  h.aspectX = r.U16();
  h.aspectY = r.U16();
  r.Seek(80);
  h.offset1 = r.U32();
  h.offset2 = r.U32();
}

std::vector<uint8_t> WriteHeader(const QFLCHeader& h) {
  ByteWriter w;
  w.U32(uint32_t(h.size));
  w.U16(uint16_t(h.type));
  w.U16(uint16_t(h.frames));
  w.U16(uint16_t(h.width));
  w.U16(uint16_t(h.height));
  w.U16(uint16_t(h.depth));
  w.U16(uint16_t(h.flags));
  w.U32(uint32_t(h.speed));
  w.Zeros(38 - w.Size());
  w.U16(uint16_t(h.aspectX));
  w.U16(uint16_t(h.aspectY));
  w.Zeros(80 - w.Size());
  w.U32(uint32_t(h.offset1));
  w.U32(uint32_t(h.offset2));
  w.Zeros(FLC_HEADER_BYTES - w.Size());
  return w.Take();
}

// Frees the owned blocks while their pointers are still known, then rebuilds the object in place
// because QFLCFile cannot be assigned. It forgets fileId without closing it, so whoever still
// needs the file must keep the id, as FLCClose does.
void ResetState(QFLCFile& f) {
  MemFree(f.previmg);
  if (ImgIsAlloc(f.firstFrame)) ImgFree(f.firstFrame);
  f.~QFLCFile();
  ::new (&f) QFLCFile();
}

// ---- decoding --------------------------------------------------------------

// The picture being decoded: w x h bytes, rows top-down.
struct Pix {
  uint8_t* data;
  int32_t w, h;
  uint8_t* Row(int64_t y) const { return data + y * w; }
};

// Colour-map packets into the palette (blue, green, red); 6-bit components
// are widened by 4. Entries past 255 are dropped.
void FLCGetPal(std::span<const uint8_t> d, uint8_t* palette, bool sixBit) {
  ByteReader r(d);
  const int32_t packets = r.U16();
  int32_t index = 0;
  for (int32_t p = 0; p < packets && r.Ok(); ++p) {
    // The skip counts from the end of the previous packet: skip 2, count 3 sets entries 2 to 4,
    // and a following skip of 1 starts at entry 6.
    index += r.U8();
    int32_t count = r.U8();
    // A count byte cannot hold 256, so 0 stands for it.
    if (count == 0) count = 256;
    for (int32_t i = 0; i < count; ++i, ++index) {
      const auto rgb = r.View(3);
      if (rgb.empty() || index > 255) return;
      const int shift = sixBit ? 2 : 0;
      palette[index * 3 + 0] = uint8_t(rgb[2] << shift);
      palette[index * 3 + 1] = uint8_t(rgb[1] << shift);
      palette[index * 3 + 2] = uint8_t(rgb[0] << shift);
    }
  }
}

// Runs and literals are cut at the row's end; a decoder stops where its data does.
void PutRun(const Pix& p, int64_t y, int64_t x, int64_t n, uint8_t v) {
  // Only the right edge is checked here; callers must pass a y inside the picture and an x that is
  // not negative.
  if (x >= p.w || n <= 0) return;
  std::memset(p.Row(y) + x, v, size_t(std::min<int64_t>(n, p.w - x)));
}
void PutBytes(const Pix& p, int64_t y, int64_t x, std::span<const uint8_t> s) {
  if (x >= p.w || s.empty()) return;
  std::memcpy(p.Row(y) + x, s.data(), size_t(std::min<int64_t>(int64_t(s.size()), p.w - x)));
}

// A positive count repeats one byte and a negative one copies literals: 3, 9, -2, 4, 5 gives 9 9 9
// 4 5. DeltaFli uses the opposite signs.
void ByteRun(ByteReader& r, const Pix& p) {
  for (int64_t y = 0; y < p.h; ++y) {
    r.U8();  // packet count: rows are read until they are full
    int64_t x = 0;
    while (x < p.w) {
      const int32_t c = r.I8();
      // A count of 0 moves x nowhere, so this check is also what ends the loop when the data runs
      // out.
      if (!r.Ok()) return;
      if (c > 0) {
        const uint8_t v = r.U8();
        if (!r.Ok()) return;
        PutRun(p, y, x, c, v);
        x += c;
      } else if (c < 0) {
        const auto s = r.View(size_t(-c));
        if (!r.Ok()) return;
        PutBytes(p, y, x, s);
        x -= c;
      }
    }
  }
}

void DeltaFli(ByteReader& r, const Pix& p) {
  const int64_t skip = r.U16();
  const int64_t lines = r.U16();
  for (int64_t y = skip; y < skip + lines && y < p.h && r.Ok(); ++y) {
    const int32_t packets = r.U8();
    int64_t x = 0;
    for (int32_t k = 0; k < packets; ++k) {
      // The skip is relative to the end of the previous packet. A packet with count 0 only moves
      // x, which is how gaps wider than 255 pixels are crossed.
      x += r.U8();
      const int32_t c = r.I8();
      if (!r.Ok()) return;
      if (c > 0) {
        const auto s = r.View(size_t(c));
        if (!r.Ok()) return;
        PutBytes(p, y, x, s);
        // x advances by the full count even when the write was cut, so later packets of the row
        // fall past the edge and are dropped.
        x += c;
      } else if (c < 0) {
        const uint8_t v = r.U8();
        if (!r.Ok()) return;
        PutRun(p, y, x, -c, v);
        x -= c;
      }
    }
  }
}

void DeltaFlc(ByteReader& r, const Pix& p) {
  // Counts only rows that carry packets; the skip and last-pixel words below leave it unchanged.
  int64_t lines = r.U16();
  int64_t y = 0;
  while (lines > 0 && y < p.h && r.Ok()) {
    const uint16_t word = r.U16();
    if (!r.Ok()) return;
    if ((word & 0xC000) == 0xC000) {
      // The word is a negative row count: 0xFFFE is -2 and moves down two rows. A skip of the
      // picture's height or more leaves y as it is. The loop condition tests y again before a row
      // is touched.
      const int64_t skip = -int64_t(int16_t(word));
      if (skip < p.h) y += skip;
      continue;
    }
    if ((word & 0xC000) == 0x8000) {
      p.Row(y)[p.w - 1] = uint8_t(word);  // the row's last pixel; the packet count follows
      continue;
    }
    // Here the word is the packet count. Packet counts are in byte pairs, while the skip is in
    // single pixels: 3 copies six bytes, and -3 writes one pair three times.
    int64_t x = 0;
    for (int32_t k = 0; k < word; ++k) {
      x += r.U8();
      const int32_t c = r.I8();
      if (!r.Ok()) return;
      if (c > 0) {
        const auto s = r.View(size_t(c) * 2);
        if (!r.Ok()) return;
        PutBytes(p, y, x, s);
        x += 2 * c;
      } else if (c < 0) {
        const auto v = r.View(2);
        if (!r.Ok()) return;
        for (int32_t i = 0; i < -c; ++i, x += 2) PutBytes(p, y, x, v);
      }
    }
    ++y;
    --lines;
  }
}

// The sub-chunks of one frame chunk's body.
void FLCunCmps(std::span<const uint8_t> body, int32_t count, Qimg& img) {
  const Pix p{img.data, img.width, img.height};
  ByteReader r(body);
  for (int32_t i = 0; i < count; ++i) {
    const size_t start = r.Pos();
    if (r.Remaining() < 6) ErrSet(kErrImage, kImgInvalid, __LINE__);
    const uint32_t size = r.U32();
    const int32_t type = r.U16();
    // The size includes these six header bytes. A smaller value would make size - 6 wrap around,
    // and a larger one would reach past the frame.
    if (size < 6 || size > body.size() - start) ErrSet(kErrImage, kImgInvalid, __LINE__);
    const auto data = body.subspan(start + 6, size - 6);
    ByteReader d(data);
    switch (type) {
      case kColor256:
      case kColor64: FLCGetPal(data, img.palette, type == kColor64); break;
      case kDeltaFlc: DeltaFlc(d, p); break;
      case kDeltaFli: DeltaFli(d, p); break;
      case kByteRun: ByteRun(d, p); break;
      case kBlack: std::memset(img.data, 0, size_t(img.size)); break;
      case kCopy: {
        // Raw rows may be packed or padded to a multiple of 4, and the data length tells which: at
        // width 10 a row takes 10 or 12 bytes. Other lengths are refused.
        const int64_t padded = (int64_t(p.w) + 3) / 4 * 4;
        if (int64_t(data.size()) == int64_t(p.w) * p.h) {
          std::memcpy(img.data, data.data(), data.size());
        } else if (int64_t(data.size()) == padded * p.h) {
          for (int64_t y = 0; y < p.h; ++y) std::memcpy(p.Row(y), data.data() + y * padded, size_t(p.w));
        } else {
          ErrSet(kErrMovie, kMovieDecompress, __LINE__);
        }
        break;
      }
      default: break;
    }
    // The next sub-chunk is found from the declared size, not from where the decoder stopped, so
    // unknown types and unread bytes are passed over.
    r.Seek(start + size);
  }
}

// ---- encoding --------------------------------------------------------------

// One row as byte runs (c > 0: a repeated byte) and literals (c < 0).
void FLCCmpsRLE(const uint8_t* row, int32_t w, std::vector<uint8_t>& out) {
  // Reserves the packet count's place, since it is known only after the row is coded. The row 5 5
  // 5 7 8 becomes 2, 3, 5, -2, 7, 8.
  const size_t countAt = out.size();
  out.push_back(0);
  int32_t packets = 0;
  for (int32_t x = 0; x < w; ++packets) {
    int32_t run = 1;
    while (x + run < w && run < 127 && row[x + run] == row[x]) ++run;
    if (run >= 2) {
      out.push_back(uint8_t(run));
      out.push_back(row[x]);
      x += run;
      continue;
    }
    // The literal ends before the next pair of equal bytes, so that the pair can start a run. The
    // limit of 127 keeps the count within a signed byte.
    int32_t n = 1;
    while (x + n < w && n < 127 && !(x + n + 1 < w && row[x + n] == row[x + n + 1])) ++n;
    out.push_back(uint8_t(-n));
    out.insert(out.end(), row + x, row + x + n);
    x += n;
  }
  out[countAt] = uint8_t(packets);  // readers fill rows by width, not by this count
}

// A whole frame as byte runs; false as soon as it passes `limit` bytes.
bool ByteRunFrame(const uint8_t* px, int32_t w, int32_t h, int64_t limit, std::vector<uint8_t>& out) {
  const size_t start = out.size();
  for (int32_t y = 0; y < h; ++y) {
    FLCCmpsRLE(px + int64_t(y) * w, w, out);
    // The test comes after each row, so out can be past the limit on return; WriteFrame cuts the
    // partial result off.
    if (int64_t(out.size() - start) > limit) return false;
  }
  return true;
}

// The changed rows against the previous frame as line-delta packets; false
// when the result passes `limit` bytes or a row needs more packets than its
// count byte can hold.
bool FLICmpsDiff(const uint8_t* cur, const uint8_t* prev, int32_t w, int32_t h, int64_t limit,
                 std::vector<uint8_t>& out) {
  const size_t start = out.size();
  auto same = [&](int32_t y) { return std::memcmp(cur + int64_t(y) * w, prev + int64_t(y) * w, size_t(w)) == 0; };
  int32_t first = 0, last = h - 1;
  while (first < h && same(first)) ++first;
  if (first == h) {
    // an unchanged frame: no lines (a top skip of h is refused by other readers)
    out.insert(out.end(), 4, 0);
    return true;
  }
  while (same(last)) --last;
  // Searching upwards for last needed no lower bound, because row first is known to differ.
  out.push_back(uint8_t(first));
  out.push_back(uint8_t(first >> 8));
  const int32_t lines = last - first + 1;
  out.push_back(uint8_t(lines));
  out.push_back(uint8_t(lines >> 8));
  for (int32_t y = first; y <= last; ++y) {
    const uint8_t* c = cur + int64_t(y) * w;
    const uint8_t* o = prev + int64_t(y) * w;
    const size_t countAt = out.size();
    out.push_back(0);
    int32_t packets = 0;
    int32_t x = 0;
    for (;;) {
      int32_t skip = 0;
      while (x < w && c[x] == o[x]) ++x, ++skip;
      // Unchanged pixels at the end of a row need no packet; a row that did not change at all gets
      // a count of 0.
      if (x == w) break;
      // A skip of 600 becomes 255, 0, 255, 0 and then 90 in the packet that carries pixels. The
      // empty packets count towards the row's 255.
      for (; skip > 255; skip -= 255, ++packets) {  // an empty packet carries a long skip on
        out.push_back(255);
        out.push_back(0);
      }
      out.push_back(uint8_t(skip));
      ++packets;
      int32_t run = 1;
      while (x + run < w && run < 127 && c[x + run] == c[x]) ++run;
      if (run >= 3) {
        out.push_back(uint8_t(-run));
        out.push_back(c[x]);
        x += run;
        continue;
      }
      // literal up to a run of three or two unchanged pixels
      int32_t n = 1;
      while (x + n < w && n < 127) {
        const int32_t k = x + n;
        if (k + 2 < w && c[k] == c[k + 1] && c[k] == c[k + 2]) break;
        // A single unchanged pixel inside the row stays in the literal, as a new packet would cost
        // two bytes to save one.
        if (c[k] == o[k] && (k + 1 == w || c[k + 1] == o[k + 1])) break;
        ++n;
      }
      out.push_back(uint8_t(n));
      out.insert(out.end(), c + x, c + x + n);
      x += n;
    }
    if (packets > 255) return false;
    out[countAt] = uint8_t(packets);
    if (int64_t(out.size() - start) > limit) return false;
  }
  return true;
}

// Fills the six bytes the caller reserved at `at`; size must include them.
void PutChunkHeader(std::vector<uint8_t>& out, size_t at, size_t size, int32_t type) {
  StoreLE32(out.data() + at, uint32_t(size));
  StoreLE16(out.data() + at + 4, uint16_t(type));
}

// Appends one frame: a colour map when the palette is new, then the picture
// coded against the previous frame.
void WriteFrame(QFLCFile& f, const uint8_t* px, const uint8_t* palette) {
  const int32_t w = f.header.width, h = f.header.height;
  const int64_t pixels = int64_t(w) * h;
  // Room for the frame header, filled in at the end when size and sub-chunk count are known. Its
  // last eight bytes stay zero.
  std::vector<uint8_t> out(16, 0);
  int32_t chunks = 0;
  if (f.current == 0 || std::memcmp(palette, f.lastPal, 768) != 0) {
    const size_t at = out.size();
    out.resize(at + 6);
    out.push_back(1);  // one packet: skip 0, all 256 colours
    out.push_back(0);
    out.push_back(0);
    out.push_back(0);
    for (int32_t i = 0; i < 256; ++i) {
      out.push_back(palette[i * 3 + 2]);
      out.push_back(palette[i * 3 + 1]);
      out.push_back(palette[i * 3 + 0]);
    }
    PutChunkHeader(out, at, out.size() - at, kColor256);
    ++chunks;
  }
  const size_t at = out.size();
  out.resize(at + 6);
  // Coded data must stay within 95% of the raw size, 60800 bytes for 320 x 200; beyond that the
  // fallback below is used.
  const int64_t limit = std::llround(std::nearbyint(0.95 * double(pixels)));
  int32_t type = 0;
  bool fits = false;
  // The first frame has no predecessor, so it is coded on its own.
  if (f.current == 0) {
    type = kByteRun;
    fits = ByteRunFrame(px, w, h, limit, out);
  } else {
    type = kDeltaFli;
    fits = FLICmpsDiff(px, f.previmg, w, h, limit, out);
  }
  if (!fits) {
    // Drops the partial attempt but keeps the room for the sub-chunk header.
    out.resize(at + 6);
    // other readers take raw frames only as rows of a multiple of 4 bytes
    if (w % 4 == 0) {
      type = kCopy;
      out.insert(out.end(), px, px + pixels);
    } else {
      type = kByteRun;
      ByteRunFrame(px, w, h, std::numeric_limits<int64_t>::max(), out);
    }
  }
  PutChunkHeader(out, at, out.size() - at, type);
  ++chunks;
  StoreLE32(out.data(), uint32_t(out.size()));
  StoreLE16(out.data() + 4, uint16_t(FLC_FRAME_CHUNK));
  StoreLE16(out.data() + 6, uint16_t(chunks));
  const int64_t at0 = FPos(f.fileId);
  // Checked before writing, so a frame that is too large leaves the file as it was.
  if (at0 < 0 || at0 + int64_t(out.size()) > kMaxFileBytes) ErrSet(kErrMovie, kMovieCompress, __LINE__);
  FWrite(f.fileId, out.data(), int64_t(out.size()));
  if (f.current == 0) f.header.offset2 = at0 + int64_t(out.size());
  // Only now may the previous picture and palette be replaced, since the coding above compared
  // against them.
  std::memcpy(f.previmg, px, size_t(pixels));
  std::memcpy(f.lastPal, palette, 768);
  ++f.header.frames;
  ++f.current;
}

}  // namespace

void FLCOpen(QFLCFile& f, const std::string& name) {
  Frame("FF_FLC.FLCOpen", [&] {
    ResetState(f);
    int32_t id = NOT_FOUND;
    FOpen(id, name, F_READONLY);
    f.fileId = id;
    ErrSetCleanup([&f] { ResetState(f); });
    f.fileSize = FSize(id);
    uint8_t raw[FLC_HEADER_BYTES];
    FRead(id, raw, sizeof raw);
    ByteReader r(raw, sizeof raw);
    ReadHeader(r, f.header);
    const QFLCHeader& h = f.header;
    if (h.type != FLI_TYPE && h.type != FLC_TYPE) ErrSet(kErrImage, kImgInvalid, __LINE__);
    if (h.width == 0 || h.height == 0) ErrSet(kErrImage, kImgInvalid, __LINE__);
    // the header type, not the name, says the unit of the speed
    if (h.speed > 0) f.frameRate = std::nearbyint((h.type == FLI_TYPE ? 700.0 : 10000.0) / double(h.speed)) * 0.1;
    // Reading starts right behind the header; the stored offset1 and offset2 are not used.
    f.pos = FLC_HEADER_BYTES;
  });
}

// Resets the position only. The caller's picture is not cleared, and frame 1 is decoded over
// whatever it shows.
void FLCRewind(QFLCFile& f) {
  f.pos = FLC_HEADER_BYTES;
  f.current = 0;
}

void FLCLoadNext(QFLCFile& f, Qimg& img, bool skipOnly) {
  Frame("FF_FLC.FLCLoadNext", [&] {
    // header.frames leaves out the ring frame, so reading ends before it.
    if (f.current + 1 > f.header.frames) ErrSet(kErrFlic, kFlicEnd, __LINE__);
    uint8_t head[16];
    uint32_t size = 0;
    for (;;) {
      if (f.pos + 16 > f.fileSize) ErrSet(kErrImage, kImgInvalid, __LINE__);
      FSeek(f.fileId, f.pos);
      FRead(f.fileId, head, sizeof head);
      size = LoadLE32(head);
      // A size of at least 16 also makes pos advance when a chunk of another type is skipped.
      if (size < 16 || int64_t(size) > f.fileSize - f.pos) ErrSet(kErrImage, kImgInvalid, __LINE__);
      if (LoadLE16(head + 4) == FLC_FRAME_CHUNK) break;
      f.pos += size;
    }
    if (!skipOnly) {
      const int32_t w = f.header.width, h = f.header.height;
      // A picture of the right shape is kept, because deltas write only what changed. A new one
      // starts out black in pixels and palette, so pixels the frame does not set are defined.
      if (!ImgIsAlloc(img) || img.width != w || img.height != h || img.bitsPP != 8) {
        _imgalloc_(img, w, h, 8, __LINE__, "FF_FLC.FLCLoadNext.img");
        std::memset(img.data, 0, size_t(img.size));
        std::memset(img.palette, 0, sizeof img.palette);
      }
      std::vector<uint8_t> body(size - 16);
      // No seek is needed: the loop has just read this chunk's 16-byte header, so the file stands
      // at its body.
      if (!body.empty()) FRead(f.fileId, body.data(), int64_t(body.size()));
      FLCunCmps(body, LoadLE16(head + 6), img);
    }
    // Moves on only once the frame is decoded. With skipOnly the picture falls a frame behind, and
    // later deltas then apply to an older base.
    f.pos += size;
    ++f.current;
  });
}

void FLCLoad(QFLCFile& f, Qimg& img, int32_t frame, int32_t flags) {
  Frame("FF_FLC.FLCLoad", [&] {
    if (frame < 0 || frame > f.header.frames) ErrSet(kErrMovie, kMovieInvalid, __LINE__);
    if (frame == 0 || frame == f.current + 1) return FLCLoadNext(f, img, false);
    const bool shows = (flags & 1) != 0 && ImgIsAlloc(img);
    if (shows && frame == f.current) return;
    // Deltas cannot be undone, so going back, or lacking a valid picture, means decoding from
    // frame 1. With current at 5 and flags bit 0 set, frame 8 decodes 6 to 8, while frame 3
    // decodes 1 to 3.
    if (!shows || frame <= f.current) FLCRewind(f);
    while (f.current < frame) FLCLoadNext(f, img, false);
  });
}

void FLCCreate(QFLCFile& f, const std::string& name, double frameRate) {
  Frame("FF_FLC.FLCCreate", [&] {
    ResetState(f);
    FDelete(name);
    f.fileName = name;
    f.header.depth = 8;
    f.header.flags = 3;
    f.header.offset1 = FLC_HEADER_BYTES;
    f.header.aspectX = f.header.aspectY = 1;
    f.writing = 1;
    f.frameRate = frameRate;
  });
}

void FLCSave(QFLCFile& f, const Qimg& img) {
  Frame("FF_FLC.FLCSave", [&] {
    if (!f.writing) ErrSet(kErrMovie, kMovieWrite, __LINE__);
    QFFInit prep;
    FFInit(ffFLIC, prep, img, 1);
    const Qimg& p = *prep.img;
    if (!f.created) {
      // The header keeps width and height in 16 bits each.
      if (p.width > 65535 || p.height > 65535) ErrSet(kErrMovie, kMovieCompress, __LINE__);
      f.header.width = p.width;
      f.header.height = p.height;
      f.header.type = FLC_TYPE;
      // FLC speed is the time per frame in whole milliseconds: 30 frames per second becomes 33.
      // Rates above 1000 end at 1, and a rate that is not positive and finite leaves 0, which
      // FLCOpen takes as no rate.
      const double rate = f.frameRate;
      if (rate > 0 && std::isfinite(rate))
        f.header.speed = int64_t(std::clamp(std::nearbyint(1000.0 / rate), 1.0, double(kMaxFileBytes)));
      int32_t id = NOT_FOUND;
      FOpen(id, f.fileName, F_CREATE);
      f.fileId = id;
      // A provisional header that holds the space; size, frames and offset2 are still 0 until
      // FLCClose writes it again.
      const auto head = WriteHeader(f.header);
      FWrite(id, head.data(), int64_t(head.size()));
      f.created = 1;
    }
    // The first picture fixes the size for the whole file, as each delta needs a predecessor of
    // the same shape.
    if (p.width != f.header.width || p.height != f.header.height || p.bytesPP != 1)
      ErrSet(kErrImage, kImgInvalid, __LINE__);
    if (f.current >= kMaxFrames) ErrSet(kErrMovie, kMovieCompress, __LINE__);
    // The first picture is copied because FLCClose needs it again for the ring frame.
    if (f.current == 0) {
      _memalloc_(f.previmg, int64_t(p.width) * p.height, __LINE__, "FF_FLC.FLCSave.previmg", 2);
      ImgCopy(p, f.firstFrame);
    }
    WriteFrame(f, p.data, p.palette);
    FFDone(prep);
  });
}

void FLCClose(QFLCFile& f) {
  Frame("FF_FLC.FLCClose", [&] {
    // Copied because ResetState clears f.fileId before the file is closed.
    const int32_t id = f.fileId;
    // the state goes and the file closes even when the last writes fail
    struct Release {
      QFLCFile& f;
      int32_t id;
      ~Release() {
        ResetState(f);
        if (id > 0 && id != NOT_FOUND && FFind(id) != NOT_FOUND) FClose(id);
      }
    } release{f, id};
    // A reader, or a writer that never saved a frame, has nothing to complete and goes straight to
    // the release.
    if (f.writing && f.created) {
      // the ring frame leads from the last frame back to the first
      WriteFrame(f, f.firstFrame.data, f.firstFrame.palette);
      // WriteFrame counted the ring frame as well, but the header must not. After a single
      // picture, the ring frame is a delta without lines.
      f.header.frames -= 1;
      // The position is the file's full size only while it stands behind the ring frame, so it is
      // taken before seeking back to the header.
      f.header.size = FPos(id);
      const auto head = WriteHeader(f.header);
      FSeek(id, 0);
      FWrite(id, head.data(), int64_t(head.size()));
    }
  });
}

void FLCInfo(const std::string& name, QffInfo& info) {
  QFLCFile f;  // outlives the frame: its roll-back clears it
  Frame("FF_FLC.FLCInfo", [&] {
    ErrSetCleanup([&f] { ResetState(f); });
    FLCOpen(f, name);
    info.fileSize = double(f.fileSize);
    info.pic.width = f.header.width;
    info.pic.height = f.header.height;
    info.pic.bytesPP = 1;
    info.pic.bitsPP = 8;
    info.pic.frames = f.header.frames;
    info.pic.frameRate = f.frameRate;
    info.pic.codec = "RLE + pixel difference from previous frame";
    // A file whose header counts no frames is still described, but not marked as usable.
    info.pic.has = info.pic.usable = f.header.frames > 0;
    FLCClose(f);
  });
}

}  // namespace ts
