/*
 * Reads GIF pictures and composes the frames of an animation onto one picture that the caller
 * keeps between calls. GIFOpen checks the header, takes the global colour table and, unless the
 * open is quick, gets the file offset of each frame from a one-entry cache or a scan. GIFLoadNext
 * goes to the offset at `current`, undoes what the previous frame wants undone, then decodes and
 * draws the next one. As a frame may let earlier ones show through, GIFLoad either continues from
 * `current` or starts again at the first frame. The state between calls lies in QGIFFile, so a
 * record and its picture belong together.
 */
#include "formats/FF_GIF.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "base/ByteIO.h"
#include "core/Basic.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/Memory.h"

namespace ts {
namespace {

constexpr int32_t kScanBuffer = 65536;
constexpr int32_t kLoadBuffer = 4096;

// Buffered byte reading over a file-table id. A read past the end fails
// without an error: the callers decide what a short structure means.
class GifIn {
 public:
  GifIn(int32_t id, int64_t size, int32_t bufferSize) : id_(id), size_(size), buf_(size_t(bufferSize)) {}

  int64_t Pos() const { return start_ + int64_t(off_); }
  // Moves without touching the file. A target inside the window, its end included, keeps the
  // buffered bytes, so stepping back one byte after a peek costs nothing; another target empties
  // the window and the next read refills it there.
  void Seek(int64_t p) {
    if (p >= start_ && p <= start_ + int64_t(len_)) {
      off_ = size_t(p - start_);
    } else {
      start_ = p;
      len_ = off_ = 0;
    }
  }
  bool Byte(uint8_t& b) {
    if (off_ == len_ && !Fill()) return false;
    b = buf_[off_++];
    return true;
  }
  bool Bytes(uint8_t* out, size_t n) {
    while (n > 0) {
      if (off_ == len_ && !Fill()) return false;
      const size_t take = std::min(n, len_ - off_);
      std::memcpy(out, buf_.data() + off_, take);
      off_ += take;
      out += take;
      n -= take;
    }
    return true;
  }
  // Fails without moving when the target lies past the end of the file. Landing exactly on the end
  // is allowed; the next read fails then.
  bool Skip(int64_t n) {
    const int64_t p = Pos() + n;
    if (p > size_) return false;
    Seek(p);
    return true;
  }
  // Steps over data sub-blocks up to and including the zero-length one.
  bool SkipSubBlocks() {
    for (;;) {
      uint8_t len = 0;
      if (!Byte(len)) return false;
      if (len == 0) return true;
      if (!Skip(len)) return false;
    }
  }

 private:
  // Slides the window to the current position and refills it.
  bool Fill() {
    start_ = Pos();
    off_ = len_ = 0;
    if (start_ >= size_) return false;
    const int64_t want = std::min<int64_t>(int64_t(buf_.size()), size_ - start_);
    // The file position is set before each refill, because GIFLoadNext moves it on the same id
    // with reads of its own.
    if (FSeek(id_, start_) != 0) return false;
    int64_t done = 0;
    FReadPart(id_, buf_.data(), want, done);
    len_ = size_t(std::max<int64_t>(done, 0));
    return len_ > 0;
  }

  int32_t id_;
  int64_t size_;
  // The window: buf_ holds len_ bytes from file offset start_, and off_ <= len_ is the next one to
  // hand out. off_ == len_ means that a refill is due.
  std::vector<uint8_t> buf_;
  int64_t start_ = 0;
  size_t len_ = 0, off_ = 0;
};

struct GifControl {  // graphic control extension
  int32_t disposal = 0;
  bool transparentFlag = false;
  int32_t delay = 0;  // hundredths of a second
  int32_t transparent = 0;
};

struct GifDesc {  // image descriptor
  int32_t left = 0, top = 0, width = 0, height = 0;
  bool localTable = false;
  bool interlaced = false;
  int32_t tableEntries = 0;  // of the local table
};

// Finds the next image from the reader's position. strict: the image must
// follow its control extension (or the previous data) directly.
bool GIFGetImgHdr(GifIn& in, GifControl& gce, GifDesc& desc, bool strict, int64_t& framePos) {
  gce = GifControl{};
  framePos = -1;
  for (;;) {
    const int64_t p0 = in.Pos();
    uint8_t b = 0;
    if (!in.Byte(b)) return false;
    if (b != 0x21) {
      in.Seek(p0);
      break;
    }
    uint8_t label = 0;
    if (!in.Byte(label)) return false;
    if (label == 0xF9) {
      uint8_t blockSize = 0;
      if (!in.Byte(blockSize)) return false;
      // Zeroed and large enough for the longest sub-block: a control block shorter than four bytes
      // reads as zeros for its missing fields, and a longer one cannot overrun the array.
      uint8_t g[256] = {};
      if (!in.Bytes(g, blockSize)) return false;
      // A packed byte of 0x09, for example, gives disposal 2 and a transparent colour.
      gce.disposal = (g[0] >> 2) & 7;
      gce.transparentFlag = (g[0] & 1) != 0;
      gce.delay = LoadLE16(g + 1);
      gce.transparent = g[3];
      if (!in.SkipSubBlocks()) return false;
      framePos = p0;
      break;
    }
    if (label == 0xFE || label == 0x01 || label == 0xFF) {
      if (!in.SkipSubBlocks()) return false;
      continue;
    }
    break;  // another label: the image must come now
  }
  // the descriptor
  int64_t descPos = -1;
  for (bool first = true;; first = false) {
    uint8_t b = 0;
    const int64_t p = in.Pos();
    if (!in.Byte(b)) return false;
    if (b == 0x2C) {
      descPos = p;
      break;
    }
    if (strict && first) return false;
  }
  if (framePos < 0) framePos = descPos;
  uint8_t d[9];
  if (!in.Bytes(d, sizeof d)) return false;
  desc.left = LoadLE16(d);
  desc.top = LoadLE16(d + 2);
  desc.width = LoadLE16(d + 4);
  desc.height = LoadLE16(d + 6);
  desc.localTable = (d[8] & 0x80) != 0;
  desc.interlaced = (d[8] & 0x40) != 0;
  // The low three bits count powers of two: 0x80 means a table of 2 entries, 0x87 one of 2 << 7 =
  // 256.
  desc.tableEntries = desc.localTable ? 2 << (d[8] & 7) : 0;
  return true;
}

// A table of `entries` red, green, blue triples into 256 blue, green, red ones.
bool ReadTable(GifIn& in, int32_t entries, uint8_t* pal) {
  uint8_t raw[768];
  if (!in.Bytes(raw, size_t(entries) * 3)) return false;
  for (int32_t i = 0; i < entries; ++i) {
    pal[i * 3 + 0] = raw[i * 3 + 2];
    pal[i * 3 + 1] = raw[i * 3 + 1];
    pal[i * 3 + 2] = raw[i * 3 + 0];
  }
  return true;
}

// A frame covers the screen when it alone decides every pixel.
bool Covers(const QGIFFile& f, const GifDesc& d, const GifControl& g) {
  return d.left == 0 && d.top == 0 && d.width >= f.width && d.height >= f.height && !g.transparentFlag;
}

// ---- frame-position cache ------------------------------------------------

struct GifKey {
  std::string name;
  uint64_t dev = 0, ino = 0;
  int64_t size = -1, mtimeNs = 0;
  bool operator==(const GifKey&) const = default;
};

// The result of the last full scan. The offsets are shared, not copied: a reader that is still
// open keeps its list alive when another file takes over the entry.
struct GifCache {
  bool valid = false;
  GifKey key;
  int32_t frames = 0;
  double frameRate = 0;
  int32_t partial = 0;
  int32_t bitsPP = 8;
  std::shared_ptr<const std::vector<int64_t>> positions;
};

GifCache& GIFCached() {
  static GifCache c;
  return c;
}

bool KeyOf(const std::string& name, GifKey& key) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) return false;
  key.name = name;
  key.dev = uint64_t(st.st_dev);
  key.ino = uint64_t(st.st_ino);
  key.size = int64_t(st.st_size);
  key.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

// ---- scan ------------------------------------------------------------------

// Counts the frames without decoding them, noting where each one starts,
// whether later frames leave earlier pixels visible and whether they bring
// colour tables other than the first frame's.
void GIFScan(QGIFFile& f, GifIn& in) {
  auto positions = std::make_shared<std::vector<int64_t>>();
  int64_t delaySum = 0;
  bool partial = false, otherTables = false;
  uint8_t firstTable[768] = {}, table[768];
  int32_t firstEntries = 0;
  GifControl gce;
  GifDesc desc;
  int64_t pos = 0;
  while (GIFGetImgHdr(in, gce, desc, !positions->empty(), pos)) {
    // The colour table in force for this frame. A global table counts as 256 entries whatever its
    // real size, so a frame with a local table of 16 entries differs from a first frame that used
    // the global one.
    int32_t entries = f.background >= 0 ? 256 : 0;
    std::memcpy(table, f.globalPal, sizeof table);
    if (desc.localTable) {
      std::memset(table, 0, sizeof table);
      if (!ReadTable(in, desc.tableEntries, table)) break;
      entries = desc.tableEntries;
    }
    uint8_t codeSize = 0;
    if (!in.Byte(codeSize)) break;
    const bool complete = in.SkipSubBlocks();
    // a frame whose data is cut short still shows what it holds
    positions->push_back(pos);
    delaySum += gce.delay;
    if (positions->size() == 1) {
      std::memcpy(firstTable, table, sizeof table);
      firstEntries = entries;
    } else {
      // The first frame is exempt, since GIFLoadNext fills the whole screen with the background
      // before drawing it.
      partial = partial || !Covers(f, desc, gce);
      otherTables = otherTables || entries != firstEntries || std::memcmp(table, firstTable, sizeof table) != 0;
    }
    if (!complete) break;
    const int64_t next = in.Pos();
    uint8_t b = 0;
    // Looks one byte ahead for the trailer 0x3B or the end of the file; another byte is given back
    // for the next header search.
    if (!in.Byte(b) || b == 0x3B) break;
    in.Seek(next);
  }
  f.frames = int32_t(std::min<size_t>(positions->size(), size_t(INT32_MAX)));
  positions->resize(size_t(f.frames));
  f.positions = std::move(positions);
  // The average over the whole animation: 20 frames of 10 hundredths each give 20 * 100 / 200 = 10
  // frames per second. When no frame has a delay the rate is 0.
  f.frameRate = delaySum > 0 ? double(f.frames) * 100.0 / double(delaySum) : 0.0;
  f.partial = partial ? -1 : 0;
  // Pixels left from earlier frames keep their own colours only in 24 bits.
  if (partial && otherTables) {
    f.bitsPP = 24;
    f.bytesPP = 3;
  }
}

// Frees the saved pixels first, because the record is then destroyed and built anew in place,
// which forgets the pointer. The file id is forgotten too, not closed.
void ResetState(QGIFFile& f) {
  MemFree(f.prevImg);
  f.~QGIFFile();
  ::new (&f) QGIFFile();
}

// ---- LZW -------------------------------------------------------------------

struct LzwTable {
  uint16_t prefix[4096];
  uint8_t suffix[4096];
  uint8_t first[4096];
  uint16_t length[4096];
};

// Decodes the code stream (code size byte, then sub-blocks) into rows of
// `width` pixels, handing each finished row (and a last unfinished one) to
// onRow(index, pixels, count). Stops after `rows` rows. False for a code the
// stream cannot hold.
template <class OnRow>
bool GIFLZWDecode(const uint8_t* buf, size_t n, int32_t width, int64_t rows, OnRow&& onRow) {
  if (n < 1 || rows <= 0 || width <= 0) return true;
  const int32_t minSize = buf[0];
  if (minSize < 1 || minSize > 8) return false;
  auto t = std::make_unique<LzwTable>();
  // Pixel values take the codes below clear, then come clear and endCode, and new strings start at
  // clear + 2. With a code size of 2 these are 4, 5 and 6, read 3 bits at a time.
  const int32_t clear = 1 << minSize, endCode = clear + 1;
  for (int32_t c = 0; c < clear; ++c) {
    t->suffix[c] = t->first[c] = uint8_t(c);
    t->length[c] = 1;
  }
  int32_t codeWidth = minSize + 1, next = clear + 2, mask = (1 << codeWidth) - 1, old = -1;
  size_t pos = 1, blockLeft = 0;
  uint32_t acc = 0;
  int32_t bits = 0;
  bool ended = false;
  std::vector<uint8_t> row(static_cast<size_t>(width));
  int32_t x = 0;
  int64_t k = 0;
  uint8_t str[4096];

  // Adds one byte above the bits still waiting, as codes are packed from the low bit upwards. At
  // most 11 bits wait when it is called, so 19 are in use at the peak and acc cannot overflow. A
  // zero-length sub-block or the end of the buffer ends the stream without an error, and the rows
  // decoded so far stand.
  auto fetch = [&]() -> bool {
    if (blockLeft == 0) {
      if (pos >= n) return false;
      blockLeft = buf[pos++];
      if (blockLeft == 0) return false;
    }
    if (pos >= n) return false;
    acc |= uint32_t(buf[pos++]) << bits;
    bits += 8;
    --blockLeft;
    return true;
  };
  // Spreads a string over as many rows as it spans, since a string may run across a row's end.
  // What goes beyond the last wanted row is dropped.
  auto put = [&](const uint8_t* s, int32_t len) {
    while (len > 0 && k < rows) {
      const int32_t take = std::min(len, width - x);
      std::memcpy(row.data() + x, s, size_t(take));
      x += take;
      s += take;
      len -= take;
      if (x == width) {
        onRow(k++, row.data(), width);
        x = 0;
      }
    }
  };
  // Following the prefixes yields the string from its last pixel to its first, so str is filled
  // from the back; the known length says where to start.
  auto emit = [&](int32_t code) {
    const int32_t len = t->length[code];
    int32_t p = len, c = code;
    while (c >= clear && p > 1) {
      str[--p] = t->suffix[c];
      c = t->prefix[c];
    }
    str[0] = uint8_t(c);
    put(str, len);
  };

  while (k < rows && !ended) {
    while (bits < codeWidth)
      if (!fetch()) {
        ended = true;
        break;
      }
    if (ended) break;
    const int32_t code = int32_t(acc & uint32_t(mask));
    acc >>= codeWidth;
    bits -= codeWidth;
    if (code == clear) {
      codeWidth = minSize + 1;
      next = clear + 2;
      mask = (1 << codeWidth) - 1;
      old = -1;
      continue;
    }
    if (code == endCode) break;
    if (old < 0) {
      if (code >= clear) return false;  // the first code after a clear is a pixel
      const uint8_t v = uint8_t(code);
      put(&v, 1);
      old = code;
      continue;
    }
    // A code may be at most the one about to be defined. With a full table none is about to be
    // defined, so even next itself is refused.
    if (code > next || (code == next && next >= 4096)) return false;
    const bool known = code < next;
    if (known) emit(code);
    // Each code after the first following a clear defines one string: the previous string plus one
    // pixel. When the code is the very one being defined, that pixel is the previous string's own
    // first, and the entry must exist before it can be emitted. With code size 2, the codes 1 and
    // 6 after a clear give pixel 1, then entry 6 = 1 1, so three pixels of 1. A full table stays
    // as it is until the next clear.
    if (next < 4096) {
      t->prefix[next] = uint16_t(old);
      t->suffix[next] = known ? t->first[code] : t->first[old];
      t->first[next] = t->first[old];
      t->length[next] = uint16_t(t->length[old] + 1);
      ++next;
      // The width grows as soon as the next free code no longer fits. With code size 2, three
      // codes follow a clear in 3 bits, filling entries 6 and 7; next is then 8 and the fourth
      // code has 4 bits.
      if (next > mask && codeWidth < 12) {
        ++codeWidth;
        mask = (1 << codeWidth) - 1;
      }
    }
    if (!known) emit(code);
    old = code;
  }
  if (x > 0 && k < rows) onRow(k, row.data(), x);
  return true;
}

// Row of the frame that the k-th stored row of an interlaced frame belongs to.
int64_t InterlacedRow(int64_t k, int64_t h) {
  const int64_t p1 = (h + 7) / 8, p2 = (h + 3) / 8, p3 = (h + 1) / 4;
  if (k < p1) return k * 8;
  k -= p1;
  if (k < p2) return k * 8 + 4;
  k -= p2;
  if (k < p3) return k * 4 + 2;
  return (k - p3) * 2 + 1;
}

// ---- rectangles of the picture -------------------------------------------

struct Rect {
  int32_t left = 0, top = 0, width = 0, height = 0;
};

// The part of the frame on the screen. On a screen 100 wide, a frame at 90 with width 30 keeps 10
// columns; one starting at 120 gets left 100 and width 0, so sizes never turn negative.
Rect Clip(const QGIFFile& f, const GifDesc& d) {
  Rect r;
  r.left = std::min(d.left, f.width);
  r.top = std::min(d.top, f.height);
  r.width = std::min(d.width, f.width - r.left);
  r.height = std::min(d.height, f.height - r.top);
  return r;
}

// Fills a rectangle with one pixel value of bpp bytes.
void FillWin(Qimg& img, const Rect& r, const uint8_t* value, int32_t bpp) {
  for (int32_t y = 0; y < r.height; ++y) {
    uint8_t* row = img.data + (int64_t(r.top + y) * img.width + r.left) * bpp;
    if (bpp == 1) {
      std::memset(row, value[0], size_t(r.width));
    } else {
      for (int32_t x = 0; x < r.width; ++x) std::memcpy(row + int64_t(x) * bpp, value, size_t(bpp));
    }
  }
}

// Copies the saved pixels back into the rectangle.
void InsertWin(Qimg& img, const Rect& r, const uint8_t* src, int32_t bpp) {
  const size_t rowBytes = size_t(r.width) * size_t(bpp);
  for (int32_t y = 0; y < r.height; ++y)
    std::memcpy(img.data + (int64_t(r.top + y) * img.width + r.left) * bpp, src + rowBytes * size_t(y), rowBytes);
}

// Saves the pixels of the rectangle.
void ExtractWin(const Qimg& img, const Rect& r, uint8_t* dst, int32_t bpp) {
  const size_t rowBytes = size_t(r.width) * size_t(bpp);
  for (int32_t y = 0; y < r.height; ++y)
    std::memcpy(dst + rowBytes * size_t(y), img.data + (int64_t(r.top + y) * img.width + r.left) * bpp, rowBytes);
}

Rect DispRect(const QGIFFile& f) { return Rect{f.dispRect[0], f.dispRect[1], f.dispRect[2], f.dispRect[3]}; }

// Writes one byte at 8 bits and three otherwise, so value needs room for three. Without a global
// table the background is index 255 or black.
void BackgroundValue(const QGIFFile& f, uint8_t* value) {
  if (f.bitsPP == 8) {
    value[0] = f.background >= 0 ? uint8_t(f.background) : 255;
  } else if (f.background >= 0) {
    std::memcpy(value, f.globalPal + f.background * 3, 3);
  } else {
    std::memset(value, 0, 3);
  }
}

// Reads the header of frame `index` at its stored position.
void FrameHeader(QGIFFile& f, GifIn& in, int32_t index, GifControl& gce, GifDesc& desc) {
  in.Seek((*f.positions)[size_t(index)]);
  int64_t pos = 0;
  if (!GIFGetImgHdr(in, gce, desc, false, pos)) ErrSet(kErrImage, kImgCorrupted, __LINE__);
}

}  // namespace

void GIFOpen(QGIFFile& f, const std::string& name, bool quick) {
  Frame("FF_GIF.GIFOpen", [&] {
    ResetState(f);
    int32_t id = NOT_FOUND;
    FOpen(id, name, F_READONLY);
    f.fileId = id;
    ErrSetCleanup([&f] { ResetState(f); });
    f.fileSize = FSize(id);
    uint8_t h[13];
    FRead(id, h, sizeof h);
    if (std::memcmp(h, "GIF", 3) != 0 || (std::memcmp(h + 3, "87a", 3) != 0 && std::memcmp(h + 3, "89a", 3) != 0))
      ErrSet(kErrImage, kImgInvalid, __LINE__);
    f.width = LoadLE16(h + 6);
    f.height = LoadLE16(h + 8);
    if (f.width == 0 || f.height == 0) ErrSet(kErrImage, kImgInvalid, __LINE__);
    f.bytesPP = 1;
    f.bitsPP = 8;
    GifIn in(id, f.fileSize, quick ? kLoadBuffer : kScanBuffer);
    in.Seek(13);
    // The table and the background are taken from the file before the cache is consulted, which is
    // why the cache holds neither.
    if (h[10] & 0x80) {
      const int32_t entries = 2 << (h[10] & 7);
      if (!ReadTable(in, entries, f.globalPal)) ErrSet(kErrFile, kFileRead, __LINE__);
      f.background = h[11];
    }
    if (quick) {
      GifControl gce;
      GifDesc desc;
      int64_t pos = 0;
      // frames stays 0 here, so a later GIFLoadNext raises the end-of-movie error.
      if (!GIFGetImgHdr(in, gce, desc, false, pos)) return;  // no image: nothing to show
      f.positions = std::make_shared<const std::vector<int64_t>>(1, pos);
      f.frames = 1;
      f.frameRate = gce.delay > 0 ? double(100 / gce.delay) : 0.0;
      return;
    }
    GifKey key;
    const bool keyed = KeyOf(name, key);
    GifCache& cache = GIFCached();
    if (keyed && cache.valid && cache.key == key) {
      f.frames = cache.frames;
      f.frameRate = cache.frameRate;
      f.partial = cache.partial;
      f.bitsPP = cache.bitsPP;
      f.bytesPP = cache.bitsPP / 8;
      f.positions = cache.positions;
      return;
    }
    // Emptied before the scan and marked valid last, so a scan that is broken off leaves no
    // half-filled entry behind.
    cache = GifCache{};
    GIFScan(f, in);
    if (keyed) {
      cache.key = key;
      cache.frames = f.frames;
      cache.frameRate = f.frameRate;
      cache.partial = f.partial;
      cache.bitsPP = f.bitsPP;
      cache.positions = f.positions;
      cache.valid = true;
    }
  });
}

void GIFLoadNext(QGIFFile& f, Qimg& img) {
  Frame("FF_GIF.GIFLoadNext", [&] {
    if (f.frames <= 0 || !f.positions || f.current >= f.frames) ErrSet(kErrMovie, kMovieEnd, __LINE__);
    const int32_t bpp = f.bytesPP;
    if (!ImgIsAlloc(img) || img.width != f.width || img.height != f.height || img.bitsPP != f.bitsPP) {
      _imgalloc_(img, f.width, f.height, f.bitsPP, __LINE__, "FF_GIF.GIFLoadNext.img");
      std::memset(img.data, 0, size_t(img.size));
    }
    // what the previous frame leaves behind
    uint8_t bg[3];
    BackgroundValue(f, bg);
    if (f.current > 0) {
      // The disposal of the previous frame is carried out only now, when the next frame is wanted,
      // so the picture handed out after each call still shows the complete frame.
      if (f.disposal == 2) FillWin(img, DispRect(f), bg, bpp);
      // (a failed frame's roll-back may have taken the block)
      if (f.disposal == 3 && MemIsAlloc(f.prevImg)) InsertWin(img, DispRect(f), f.prevImg, bpp);
    }
    GifIn in(f.fileId, f.fileSize, kLoadBuffer);
    GifControl gce;
    GifDesc desc;
    FrameHeader(f, in, f.current, gce, desc);
    uint8_t pal[768] = {};
    if (desc.localTable) {
      if (!ReadTable(in, desc.tableEntries, pal)) ErrSet(kErrImage, kImgCorrupted, __LINE__);
    } else {
      std::memcpy(pal, f.globalPal, sizeof pal);
    }
    if (bpp == 1) {
      // A local table replaces just its own entries. Pixels of earlier frames may then change
      // colour, which is why a scan that finds both partial frames and differing tables selects 24
      // bits.
      if (desc.localTable)
        std::memcpy(img.palette, pal, size_t(desc.tableEntries) * 3);
      else
        std::memcpy(img.palette, pal, sizeof pal);
    }
    if (f.current == 0) FillWin(img, Rect{0, 0, f.width, f.height}, bg, bpp);
    const Rect r = Clip(f, desc);
    // The rectangle and the pixels under it must be recorded before anything is drawn, or disposal
    // 3 would bring back the frame itself.
    f.disposal = gce.disposal;
    if (gce.disposal == 2 || gce.disposal == 3) {
      f.dispRect[0] = r.left, f.dispRect[1] = r.top, f.dispRect[2] = r.width, f.dispRect[3] = r.height;
      if (gce.disposal == 3) {
        _memalloc_(f.prevImg, std::max<int64_t>(int64_t(r.width) * r.height * bpp, 1), __LINE__,
                   "FF_GIF.GIFLoadNext.PrevImg", 0);
        ExtractWin(img, r, f.prevImg, bpp);
      }
    }
    // Nothing of a frame outside the screen shows: its data is not even read.
    if (r.width > 0 && r.height > 0) {
      const int64_t dataPos = in.Pos();
      int64_t end = f.current + 1 < f.frames ? (*f.positions)[size_t(f.current) + 1] : f.fileSize;
      // 12-bit codes for every pixel, with sub-block lengths and clear codes, stay below this
      const int64_t most = int64_t(desc.width) * desc.height * 2 + 65536;
      // Bounds the buffer by the next frame's start, the file's end and the worst case for the
      // frame's size; a 100 x 100 frame never takes more than 20000 + 65536 bytes.
      end = std::min({end, f.fileSize, dataPos + most});
      if (end <= dataPos) ErrSet(kErrImage, kImgCorrupted, __LINE__);
      std::vector<uint8_t> data(size_t(end - dataPos));
      FSeek(f.fileId, dataPos);
      int64_t got = 0;
      FReadPart(f.fileId, data.data(), int64_t(data.size()), got);
      if (got <= 0) ErrSet(kErrImage, kImgCorrupted, __LINE__);
      // Without transparency t is -1, which no pixel byte can equal, so the comparison below lets
      // each pixel through.
      const int32_t t = gce.transparentFlag ? gce.transparent : -1;
      const int64_t fh = desc.height;
      // rows below the screen never show; interlaced ones come in any order
      const int64_t rows = desc.interlaced ? fh : std::min<int64_t>(fh, f.height - desc.top);
      auto onRow = [&](int64_t k, const uint8_t* px, int32_t count) {
        const int64_t y = desc.interlaced ? InterlacedRow(k, fh) : k;
        // Rows are clipped here as well, since the later passes of an interlaced frame return to
        // rows above the screen's lower edge.
        if (y >= r.height) return;
        const int32_t n = std::min(count, r.width);
        uint8_t* out = img.data + (int64_t(r.top + y) * f.width + r.left) * bpp;
        if (bpp == 1) {
          if (t < 0) {
            std::memcpy(out, px, size_t(n));
          } else {
            for (int32_t i = 0; i < n; ++i)
              if (px[i] != t) out[i] = px[i];
          }
        } else {
          for (int32_t i = 0; i < n; ++i, out += 3)
            if (px[i] != t) std::memcpy(out, pal + px[i] * 3, 3);
        }
      };
      if (!GIFLZWDecode(data.data(), size_t(got), desc.width, rows, onRow)) ErrSet(kErrImage, kImgDecompress, __LINE__);
    }
    ++f.current;
  });
}

void GIFLoad(QGIFFile& f, Qimg& img, int32_t frame, int32_t flags) {
  Frame("FF_GIF.GIFLoad", [&] {
    if (frame < 0 || frame > f.frames) ErrSet(kErrMovie, kMovieInvalid, __LINE__);
    if (frame == 0 || frame == f.current + 1) return GIFLoadNext(f, img);
    const bool shows = (flags & 1) != 0 && ImgIsAlloc(img);
    if (shows && frame == f.current) return;
    // A jump is possible because the target overwrites the whole screen. The old disposal still
    // runs in GIFLoadNext, but its pixels are covered; for frame 1 the picture is filled with the
    // background.
    if (!f.partial) {
      // every later frame decides every pixel
      f.current = frame - 1;
      return GIFLoadNext(f, img);
    }
    // Earlier frames cannot be recovered from the picture. After frame 5, asking for 8 with a
    // valid picture decodes 6, 7 and 8; asking for 3 decodes 1, 2 and 3.
    if (!shows || frame <= f.current) {
      f.current = 0;
      f.disposal = 0;
    }
    while (f.current < frame) GIFLoadNext(f, img);
  });
}

// Sets up the state GIFLoadNext would have left after decoding this frame, from the header alone.
// Frame numbers out of range, and the current one, change nothing.
void GIFSetPos(QGIFFile& f, int32_t frame) {
  Frame("FF_GIF.GIFSetPos", [&] {
    if (frame < 1 || frame > f.frames || frame == f.current) return;
    GifIn in(f.fileId, f.fileSize, kLoadBuffer);
    GifControl gce;
    GifDesc desc;
    FrameHeader(f, in, frame - 1, gce, desc);
    if (gce.disposal == 3) {
      // what lay under that frame is not in the picture: start again
      f.current = 0;
      f.disposal = 0;
      return;
    }
    const Rect r = Clip(f, desc);
    f.dispRect[0] = r.left, f.dispRect[1] = r.top, f.dispRect[2] = r.width, f.dispRect[3] = r.height;
    f.disposal = gce.disposal;
    f.current = frame;
  });
}

void GIFClose(QGIFFile& f) {
  Frame("FF_GIF.GIFClose", [&] {
    // The id has to be saved because ResetState clears it. Afterwards fileId is 0, so closing a
    // second time closes no file.
    const int32_t id = f.fileId;
    ResetState(f);
    if (id > 0 && id != NOT_FOUND) FClose(id);
  });
}

void GIFInfo(const std::string& name, QffInfo& info, bool countFrames) {
  QGIFFile f;  // outlives the frame: its roll-back clears it
  Frame("FF_GIF.GIFInfo", [&] {
    ErrSetCleanup([&f] { ResetState(f); });
    GIFOpen(f, name, !countFrames);
    info.fileSize = double(f.fileSize);
    info.pic.width = f.width;
    info.pic.height = f.height;
    info.pic.bytesPP = f.bytesPP;
    info.pic.bitsPP = f.bitsPP;
    info.pic.frames = f.frames;
    info.pic.frameRate = f.frameRate;
    info.pic.codec = "Variable-Length-Code LZW (Lempel-Ziv & Welch)";
    info.pic.has = info.pic.usable = f.frames > 0;
    GIFClose(f);
  });
}

// A quick open never leaves 8 bits per pixel, so img receives an indexed picture with its palette.
// A file without an image ends in GIFLoadNext's error.
void GIFLoadFirst(const std::string& name, Qimg& img) {
  QGIFFile f;  // outlives the frame: its roll-back clears it
  Frame("FF_GIF.GIFLoadFirst", [&] {
    ErrSetCleanup([&f] { ResetState(f); });
    GIFOpen(f, name, true);
    GIFLoadNext(f, img);
    GIFClose(f);
  });
}

}  // namespace ts
