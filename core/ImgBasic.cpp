/*
 * Allocates, copies, converts, imports and reshapes pictures held as packed top-down rows with
 * blue stored first, plus a 256-entry palette for 8-bit ones. The geometry functions share one
 * path: ImgInfo looks up a descriptor by id, ImgInitEx picks the working depth and decides whether
 * source, destination or a temporary is used, the function loops over the pixels, and ImgDone
 * delivers the result and frees the temporary. ImgInitEx and ImgDone must therefore be paired on
 * the same context. Depth changes go through ImgConvBppEx, and blocks are obtained through
 * _imgalloc_. The colour counter is the one piece of state kept between calls: ImgColorsCount adds
 * to it and ImgColorsDone reads and releases it.
 */
#include "core/ImgBasic.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "base/ByteIO.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/FF_HAV.h"
#include "core/Memory.h"

// The quantiser provides the optimised-palette conversion to 8 bits.
#if __has_include("core/PalOpt.h")
#include "core/PalOpt.h"
// Without the quantiser ImgConvTo8 still handles its grey mode 3; the other modes then report
// kImgNotSupported.
#define TS_HAVE_PALOPT 1
#endif

namespace ts {

namespace {

// Rounds up to whole bytes, so a 15-bit pixel takes (15 + 7) / 8 = 2 bytes, the same as a 16-bit
// one.
constexpr int32_t BytesOf(int32_t bits) { return (bits + 7) / 8; }

// These are the five depths with conversion rules; ImgConvBppEx turns a source of another depth
// into a black picture.
inline bool KnownDepth(int32_t bits) { return bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32; }

// Encoders from 8-bit channels (low bits dropped).
inline uint16_t To15(uint32_t b, uint32_t g, uint32_t r) {
  // Red lands in bits 10..14, green in 5..9 and blue in 0..4; bit 15 stays 0. For example b = 8, g
  // = 0, r = 255 gives 0x7C01.
  return uint16_t(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}
inline uint16_t To16(uint32_t b, uint32_t g, uint32_t r) {
  // Green keeps six bits here against five in To15, hence the shift by 2 and red starting at bit
  // 11.
  return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}
// Decoders to 8-bit channels (new low bits zero).
inline void From15(uint16_t w, uint8_t* bgr) {
  // The lost low bits are not restored: a full 5-bit field of 31 becomes 248, not 255, so white
  // does not survive a round trip through 15 bits.
  bgr[0] = uint8_t((w & 0x1F) << 3);
  bgr[1] = uint8_t(((w >> 5) & 0x1F) << 3);
  bgr[2] = uint8_t(((w >> 10) & 0x1F) << 3);
}
inline void From16(uint16_t w, uint8_t* bgr) {
  bgr[0] = uint8_t((w & 0x1F) << 3);
  // The 6-bit green field tops out at 63 << 2 = 252, while red and blue reach 248.
  bgr[1] = uint8_t(((w >> 5) & 0x3F) << 2);
  bgr[2] = uint8_t(((w >> 11) & 0x1F) << 3);
}

// True when the record describes a pixel block it really has: a live tracked
// block (a record whose block a roll-back released is refused, not read).
bool ImgHolds(const Qimg& img) {
  // the loops step by the depth, so the two depth fields must agree
  if (img.width < 0 || img.height < 0 || img.bitsPP < 0 || img.bytesPP != BytesOf(img.bitsPP)) return false;
  // The product is formed in 64 bits and then held to the 32-bit range, because ImgInitEx later
  // keeps pixel counts in 32-bit fields.
  const int64_t pixels = int64_t(img.width) * img.height;
  if (pixels > INT32_MAX) return false;
  const int64_t need = pixels * img.bytesPP;
  // A picture without pixels needs no block, so an empty record passes even with a null pointer.
  // ImgInitEx tests for a width and height of at least 1 separately.
  if (need == 0) return true;
  // The recorded size must cover the pixels and the address must still be found among the tracked
  // blocks; a non-null pointer alone proves neither.
  return img.data != nullptr && need <= img.size && MemFindHandle(img.data, 1) != NOT_FOUND;
}

// Callers go straight on to the pixels without testing a result, so they depend on ErrSet not
// returning here. The caller's own line number is passed so that the report points to it.
void RequireHolds(const Qimg& img, int32_t line) {
  if (!ImgHolds(img)) ErrSet(kErrImage, kImgInvalid, line);
}

// Per-pixel conversion between the four direct-colour depths.
template <int From, int To>
void ConvLoop(const uint8_t* s, uint8_t* d, int64_t n) {
  // Both depths are template arguments, so the branch is chosen at compile time and the loop
  // carries no depth test for each pixel.
  constexpr int sb = BytesOf(From), db = BytesOf(To);
  for (int64_t i = 0; i < n; ++i, s += sb, d += db) {
    if constexpr (From == 15 && To == 16) {
      uint16_t w = LoadLE16(s);
      // Red and green move up one bit and blue stays. The new lowest green bit is 0, so 15-bit
      // white 0x7FFF becomes 0xFFDF, the same value the route through 8-bit channels would give.
      StoreLE16(d, uint16_t(((w & 0x7C00) << 1) | ((w & 0x03E0) << 1) | (w & 0x1F)));
    } else if constexpr (From == 16 && To == 15) {
      uint16_t w = LoadLE16(s);
      // After the shift the green mask 0x03E0 cuts off the lowest of the six green bits, so 0xFFFF
      // becomes 0x7FFF.
      StoreLE16(d, uint16_t(((w >> 1) & 0x7C00) | ((w >> 1) & 0x03E0) | (w & 0x1F)));
    } else {
      uint8_t bgr[3];
      if constexpr (From == 15) {
        From15(LoadLE16(s), bgr);
      } else if constexpr (From == 16) {
        From16(LoadLE16(s), bgr);
      } else {
        bgr[0] = s[0];
        bgr[1] = s[1];
        bgr[2] = s[2];
      }
      if constexpr (To == 15) {
        StoreLE16(d, To15(bgr[0], bgr[1], bgr[2]));
      } else if constexpr (To == 16) {
        StoreLE16(d, To16(bgr[0], bgr[1], bgr[2]));
      } else {
        d[0] = bgr[0];
        d[1] = bgr[1];
        d[2] = bgr[2];
        // The fourth byte is set to 0, so the result does not carry leftovers from the block and
        // 32-bit pixels compare predictably.
        if constexpr (To == 32) d[3] = 0;
      }
    }
  }
}

template <int From>
bool ConvFrom(int32_t to, const uint8_t* s, uint8_t* d, int64_t n) {
  // Turns the run-time target depth into one of the compiled loops. False means that nothing was
  // written, which includes a target of 8 bits; ImgConvBppEx then tries ImgConvTo8 or the black
  // fill.
  switch (to) {
    case 15: ConvLoop<From, 15>(s, d, n); return true;
    case 16: ConvLoop<From, 16>(s, d, n); return true;
    case 24: ConvLoop<From, 24>(s, d, n); return true;
    case 32: ConvLoop<From, 32>(s, d, n); return true;
  }
  return false;
}

// 8-bit source: the 256 palette entries are converted once, then looked up.
bool ConvFrom8(const Qimg& src, int32_t to, uint8_t* d, int64_t n) {
  const uint8_t* s = src.data;
  const uint8_t* pal = src.palette;
  if (to == 15 || to == 16) {
    // Encoding 256 entries beforehand leaves one table read per pixel, whatever the size of the
    // picture.
    uint16_t lut[256];
    for (int i = 0; i < 256; ++i) {
      const uint8_t* e = pal + 3 * i;
      lut[i] = to == 15 ? To15(e[0], e[1], e[2]) : To16(e[0], e[1], e[2]);
    }
    for (int64_t i = 0; i < n; ++i) StoreLE16(d + 2 * i, lut[s[i]]);
    return true;
  }
  if (to == 24) {
    // Palette entries have the same blue, green, red byte order as 24-bit pixels, so three bytes
    // can be copied as they are.
    for (int64_t i = 0; i < n; ++i) std::memcpy(d + 3 * i, pal + 3 * s[i], 3);
    return true;
  }
  if (to == 32) {
    for (int64_t i = 0; i < n; ++i) {
      std::memcpy(d + 4 * i, pal + 3 * s[i], 3);
      d[4 * i + 3] = 0;
    }
    return true;
  }
  return false;
}

// Grey bytes for the grey conversion to 8 bits.
void GreyLoop(const Qimg& src, uint8_t* d, int64_t n) {
  // The results are brightness values that double as palette indexes, which is why ImgConvTo8
  // pairs them with the ramp from PalMakeGrey.
  const uint8_t* s = src.data;
  switch (src.bitsPP) {
    case 8:
      for (int64_t i = 0; i < n; ++i) {
        // The three channels weigh the same and the division cuts off: 10, 20 and 31 give 61 / 3 =
        // 20. The largest sum, 765, gives 255 and still fits the byte.
        const uint8_t* e = src.palette + 3 * s[i];
        d[i] = uint8_t((e[0] + e[1] + e[2]) / 3);
      }
      break;
    case 15:
      for (int64_t i = 0; i < n; ++i) {
        uint32_t w = LoadLE16(s + 2 * i);
        // The low bits are filled before averaging, which lifts the scale: black gives (7 + 14 +
        // 7) / 3 = 9 and white (255 + 254 + 255) / 3 = 254.
        uint32_t r = (((w >> 10) & 0x1F) << 3) | 7, g = (((w >> 5) & 0x1F) << 3) | 14, b = ((w & 0x1F) << 3) | 7;
        d[i] = uint8_t((r + g + b) / 3);
      }
      break;
    case 16:
      for (int64_t i = 0; i < n; ++i) {
        uint32_t w = LoadLE16(s + 2 * i);
        // Same idea as for 15 bits with the wider green field: black gives (7 + 6 + 7) / 3 = 6 and
        // white 254.
        uint32_t r = (((w >> 11) & 0x1F) << 3) | 7, g = (((w >> 5) & 0x3F) << 2) | 6, b = ((w & 0x1F) << 3) | 7;
        d[i] = uint8_t((r + g + b) / 3);
      }
      break;
    case 24:
    case 32: {
      // A step of 3 or 4 bytes; the fourth byte of a 32-bit pixel does not count towards the grey
      // value.
      int step = src.bitsPP / 8;
      for (int64_t i = 0; i < n; ++i, s += step) d[i] = uint8_t((s[0] + s[1] + s[2]) / 3);
      break;
    }
    default: std::memset(d, 0, size_t(n)); break;
  }
}

// Distinct-colour counter: one bit per 24-bit colour, set = not yet seen.
struct ColorsRecT {
  // The bit set stays allocated from the first ImgColorsCount until ImgColorsDone, so several
  // pictures can be counted together.
  uint8_t* buffer = nullptr;
  uint32_t count = 0;
  bool exists = false;
} ColorsRec;

// 2^24 colours at eight per byte make 2,097,152 bytes.
constexpr int64_t COLORS_BITS_BYTES = (int64_t(1) << 24) / 8;

// The upper bits of the colour choose the byte and the lowest three the bit: colour 10 is bit 2 of
// byte 1. Clearing the bit on first sight makes later sightings of that colour leave the count
// alone. The value must be below 2^24 to stay inside the buffer.
inline void CountColour(uint32_t c) {
  uint8_t& byte = ColorsRec.buffer[c >> 3];
  uint8_t bit = uint8_t(1u << (c & 7));
  if (byte & bit) {
    byte = uint8_t(byte & ~bit);
    ++ColorsRec.count;
  }
}

}  // namespace

// ===================== stored form =====================

void QimgStore(ByteWriter& w, const Qimg& img) {
  w.U32(0);  // pixel pointer: never stored
  // The order and widths of these fields form the stored format; QimgLoad reads them back in the
  // same sequence, so a change here needs the same change there.
  w.I32(img.size);
  w.I32(img.width);
  w.I32(img.height);
  w.I32(img.bytesPP);
  w.I32(img.bitsPP);
  w.Bytes(img.palette, sizeof img.palette);
  w.I32(img.reserved);
}

// Reads into a local record first, so img keeps its old contents when the data runs out. The
// loaded record has sizes but a null pixel pointer, so ImgHolds refuses it, unless it is empty,
// until a block has been provided.
bool QimgLoad(ByteReader& r, Qimg& img) {
  Qimg t;
  // Steps over the slot that QimgStore fills with 0 in place of the pointer.
  r.U32();
  t.size = r.I32();
  t.width = r.I32();
  t.height = r.I32();
  t.bytesPP = r.I32();
  t.bitsPP = r.I32();
  r.Bytes(t.palette, sizeof t.palette);
  t.reserved = r.I32();
  // One test after the last read covers the whole sequence.
  if (!r.Ok()) return false;
  t.data = nullptr;
  img = t;
  return true;
}

// ===================== record =====================

int64_t ImgBytes(int64_t width, int64_t height, int32_t bits) {
  // Returns the packed byte count without row padding, or -1 for a negative or too large request.
  // For example 100 x 50 at 15 bits is 5000 * 2 = 10000.
  if (width < 0 || height < 0 || bits < 0) return -1;
  int64_t bpp = BytesOf(bits);
  if (width > IMG_MAX_BYTES || height > IMG_MAX_BYTES) return -1;
  int64_t pixels = width * height;  // both below 2^30: no overflow
  // Dividing the limit avoids multiplying first. The bpp > 0 test guards the division when bits is
  // 0, in which case the result is 0 bytes.
  if (bpp > 0 && pixels > IMG_MAX_BYTES / bpp) return -1;
  return pixels * bpp;
}

// Gives the record a block for the requested picture and fills in its size fields. The palette is
// left as it was, so a caller making an 8-bit picture must set it itself. The result is 0 on
// success, otherwise the error status.
int32_t _imgalloc_(Qimg& img, int32_t width, int32_t height, int32_t bits, int32_t line, const std::string& name) {
  // A pointer that is no longer a live block is dropped together with its sizes, so that a stale
  // address is not passed on to _memalloc_.
  if (!MemIsAlloc(img.data)) {
    img.data = nullptr;
    img.size = img.width = img.height = img.bytesPP = img.bitsPP = 0;
  }
  int64_t size = ImgBytes(width, height, bits);
  if (size < 0) {
    // A size that would wrap or exceed the limit is never handed to the allocator.
    ErrSet(kErrMemory, kMemInvalidRequest, line);
    return kMemInvalidRequest;
  }
  int32_t status = _memalloc_(img.data, size, line, "(ImgAlloc):" + name, 0);
  // The size fields are written only after success, so a failed request does not leave the record
  // claiming the new dimensions.
  if (status != 0) return status;
  img.size = int32_t(size);
  img.width = width;
  img.height = height;
  img.bytesPP = BytesOf(bits);
  img.bitsPP = bits;
  img.reserved = 0;
  return 0;
}

// Forgets the block without releasing it; ImgFree is the one that releases.
void ImgClear(Qimg& img) { img = Qimg{}; }

void ImgFree(Qimg& img) {
  MonScope mon("ImgBasic.ImgFree");
  // The block must go back before the record is reset, since the reset wipes the only pointer to
  // it held here.
  MemFree(img.data);
  img = Qimg{};
}

// Tells whether the block is live, not whether it is large enough for the recorded width, height
// and depth; ImgHolds tests that as well.
bool ImgIsAlloc(const Qimg& img) { return MemIsAlloc(img.data); }

// Changes the description without touching the block or its recorded size, so the caller must know
// that the pixels for the new dimensions fit.
void ImgSetSize(Qimg& img, int32_t width, int32_t height, int32_t bits) {
  img.width = width;
  img.height = height;
  img.bitsPP = bits;
  img.bytesPP = BytesOf(bits);
}

// Leaves pointer, block size and palette of dest alone; ImgCopyData and ImgCopyPalette deal with
// those.
void ImgCopyHeader(const Qimg& src, Qimg& dest) {
  if (&src == &dest) return;
  dest.width = src.width;
  dest.height = src.height;
  dest.bytesPP = src.bytesPP;
  dest.bitsPP = src.bitsPP;
}

void ImgCopyData(const Qimg& src, Qimg& dest) {
  Frame("ImgBasic.ImgCopyData", [&] {
    if (&src == &dest) return;
    // The source is tested before dest is reallocated, so an invalid source does not cost the
    // caller the old destination picture.
    RequireHolds(src, __LINE__);
    _imgalloc_(dest, src.width, src.height, src.bitsPP, __LINE__, "ImgBasic.ImgCopyData.dest");
    size_t n = size_t(int64_t(src.width) * src.height * BytesOf(src.bitsPP));
    // A picture without pixels passes the test above, possibly with a null pointer, so the copy is
    // skipped for it.
    if (n) std::memcpy(dest.data, src.data, n);
  });
}

void ImgCopyPalette(const Qimg& src, Qimg& dest) {
  // For sources of other depths the destination keeps its palette, as the source's one has no
  // meaning there.
  if (&src == &dest || src.bitsPP != 8) return;
  std::memcpy(dest.palette, src.palette, sizeof dest.palette);
}

void ImgCopy(const Qimg& src, Qimg& dest) {
  Frame("ImgBasic.ImgCopy", [&] {
    if (&src == &dest) return;
    ImgCopyHeader(src, dest);
    ImgCopyData(src, dest);
    ImgCopyPalette(src, dest);
  });
}

// Exchanges the complete records, palettes and sizes included. The conversions and ImgDone use it
// to hand a picture built in a temporary to the caller's record before the temporary is freed.
void ImgXchg(Qimg& a, Qimg& b) {
  Frame("ImgBasic.ImgXchg", [&] {
    if (&a == &b) return;
    MemXchg(a.data, b.data);
    std::swap(a, b);
  });
}

// ===================== depth conversions =====================

void ImgConvTo8(const Qimg& src, Qimg& dest, int32_t mode) {
  Frame("ImgBasic.ImgConvTo8", [&] {
    // Mode 3 makes a grey picture here without the quantiser.
    if (mode == 3) {
      RequireHolds(src, __LINE__);
      // Allocating dest would replace the block still to be read when both are the same record, so
      // the grey bytes are built in a temporary and exchanged afterwards.
      if (&src == &dest) {
        Qimg temp;
        _imgalloc_(temp, src.width, src.height, 8, __LINE__, "ImgBasic.ImgConvTo8.temp");
        GreyLoop(src, temp.data, int64_t(src.width) * src.height);
        PalMakeGrey(temp.palette);
        ImgXchg(temp, dest);
        ImgFree(temp);
        return;
      }
      // A destination that already is an 8-bit picture of this size keeps its block. ImgConvBppEx
      // arrives here with such a target, which it has just allocated.
      if (!(ImgIsAlloc(dest) && dest.width == src.width && dest.height == src.height && dest.bitsPP == 8 &&
            dest.size >= int64_t(src.width) * src.height))
        _imgalloc_(dest, src.width, src.height, 8, __LINE__, "ImgBasic.ImgConvTo8.dest");
      GreyLoop(src, dest.data, int64_t(src.width) * src.height);
      PalMakeGrey(dest.palette);
      return;
    }
    // The caller's modes 1 and 2 are numbered the other way round in ConvTo8bit; other values
    // become 0.
    int32_t palMode = mode == 1 ? 2 : mode == 2 ? 1 : 0;
#ifdef TS_HAVE_PALOPT
    ConvTo8bit(src, dest, palMode);
#else
    (void)palMode;
    ErrSet(kErrImage, kImgNotSupported, __LINE__);
#endif
  });
}

void ImgConvBppEx(const Qimg& src, Qimg& dest, int32_t bits, int32_t mode) {
  Frame("ImgBasic.ImgConvBppEx", [&] {
    const bool same = &src == &dest;
    // Equal depths need no conversion: a separate destination gets a full copy with palette, and
    // an in-place call does nothing. This also holds for depths outside the five known ones.
    if (src.bitsPP == bits) {
      if (!same) ImgCopy(src, dest);
      return;
    }
    RequireHolds(src, __LINE__);
    Qimg temp;
    Qimg* target = &dest;
    // In place, the result needs a block of its own because source and target pixels generally
    // differ in size.
    if (same) {
      _imgalloc_(temp, src.width, src.height, bits, __LINE__, "ImgBasic.ImgConvBppEx.ih_temp");
      target = &temp;
    } else {
      _imgalloc_(dest, src.width, src.height, bits, __LINE__, "ImgBasic.ImgConvBppEx.dest");
    }
    ImgSetSize(*target, src.width, src.height, bits);
    const int64_t n = int64_t(src.width) * src.height;
    // Stays false when no loop accepts the pair of depths; the two fallbacks below depend on it.
    bool done = false;
    if (KnownDepth(src.bitsPP)) {
      switch (src.bitsPP) {
        case 8: done = ConvFrom8(src, bits, target->data, n); break;
        case 15: done = ConvFrom<15>(bits, src.data, target->data, n); break;
        case 16: done = ConvFrom<16>(bits, src.data, target->data, n); break;
        case 24: done = ConvFrom<24>(bits, src.data, target->data, n); break;
        case 32: done = ConvFrom<32>(bits, src.data, target->data, n); break;
      }
      // Reached for sources of 15, 16, 24 or 32 bits, since an 8-bit source going to 8 bits has
      // returned above. The mode argument matters in this branch alone.
      if (!done && bits == 8) {
        ImgConvTo8(src, *target, mode);
        done = true;
      }
    }
    // A depth outside the five has no rule: the target is black rather than undefined.
    if (!done && n > 0) std::memset(target->data, 0, size_t(n * BytesOf(bits)));
    // After the exchange temp holds the caller's former picture, which is what gets freed.
    if (same) {
      ImgXchg(temp, dest);
      ImgFree(temp);
    }
  });
}

void ImgConvBpp(const Qimg& src, Qimg& dest, int32_t bits) { ImgConvBppEx(src, dest, bits, 0); }

// ===================== colour counter =====================

void ImgColorsCount(const Qimg& img) {
  Frame("ImgBasic.ImgColorsCount", [&] {
    // Counts add up over successive calls until ImgColorsDone, and a colour present in two
    // pictures counts once.
    RequireHolds(img, __LINE__);
    // The bit set may have been released by a scope roll-back: then start again.
    if (!ColorsRec.exists || !MemIsAlloc(ColorsRec.buffer)) {
      // The old address may be stale at this point, so it is cleared before a new block is
      // requested.
      ColorsRec.buffer = nullptr;
      _memalloc_(ColorsRec.buffer, COLORS_BITS_BYTES, __LINE__, "ImgBasic.ImgColorsCount.ColorsRec.buffer", 0);
      // A set bit means not yet seen, so the table starts with every bit set.
      std::memset(ColorsRec.buffer, 0xFF, size_t(COLORS_BITS_BYTES));
      ColorsRec.count = 0;
      ColorsRec.exists = true;
    }
    const int64_t n = int64_t(img.width) * img.height;
    const uint8_t* s = img.data;
    switch (img.bitsPP) {
      case 24:
      case 32: {
        int step = img.bitsPP / 8;
        for (int64_t i = 0; i < n; ++i, s += step) CountColour(LoadLE24(s));
        break;
      }
      case 8: {
        // Marks the palette entries that pixels really use, so unused entries are not counted. Two
        // used entries holding the same colour still count as one, because CountColour goes by the
        // colour and not by the index.
        uint8_t* used = nullptr;
        _memalloc_(used, 256, __LINE__, "ImgBasic.ImgColorsCount.cnt_buf", 0);
        std::memset(used, 0, 256);
        for (int64_t i = 0; i < n; ++i) used[s[i]] = 1;
        for (int i = 0; i < 256; ++i)
          if (used[i]) {
            const uint8_t* e = img.palette + 3 * i;
            CountColour(LoadLE24(e));
          }
        MemFree(used);
        break;
      }
      case 15:
      case 16: {
        // One flag for each possible 16-bit word limits the decoding to at most 65536 colours,
        // however large the picture is.
        uint8_t* used = nullptr;
        _memalloc_(used, 65536, __LINE__, "ImgBasic.ImgColorsCount.cnt_buf", 0);
        std::memset(used, 0, 65536);
        for (int64_t i = 0; i < n; ++i) used[LoadLE16(s + 2 * i)] = 1;
        for (uint32_t w = 0; w < 65536; ++w)
          if (used[w]) {
            uint8_t bgr[3];
            // Words are counted by their decoded colour, which makes them comparable with 24-bit
            // pictures. In 15 bits, 0x7FFF and 0xFFFF both decode to 248, 248, 248 and count once.
            if (img.bitsPP == 15)
              From15(uint16_t(w), bgr);
            else
              From16(uint16_t(w), bgr);
            CountColour(LoadLE24(bgr));
          }
        MemFree(used);
        break;
      }
      default: break;
    }
  });
}

// Ends a counting run: returns the total, or 0 when none was started, and resets the record so
// that the next ImgColorsCount begins with a fresh bit set.
uint32_t ImgColorsDone() {
  MonScope mon("ImgBasic.ImgColorsDone");
  uint32_t count = ColorsRec.exists ? ColorsRec.count : 0;
  MemFree(ColorsRec.buffer);
  ColorsRec = ColorsRecT{};
  return count;
}

// ===================== pixel helpers =====================

void PixTo24(const uint8_t* src, uint8_t* dst, int32_t count, int32_t step, bool exchange) {
  // Two-byte pixels are read as 15-bit words. In this branch exchange selects blue first in the
  // output, and without it red comes first.
  if (step == 2) {
    for (int32_t i = 0; i < count; ++i, src += 2, dst += 3) {
      uint8_t bgr[3];
      From15(LoadLE16(src), bgr);
      if (exchange) {
        dst[0] = bgr[0], dst[1] = bgr[1], dst[2] = bgr[2];
      } else {
        dst[0] = bgr[2], dst[1] = bgr[1], dst[2] = bgr[0];
      }
    }
    return;
  }
  // Steps of 0 and 1 have no rule and write nothing.
  if (step < 3) return;
  for (int32_t i = 0; i < count; ++i, src += step, dst += 3) {
    uint8_t a = src[0], b = src[1], c = src[2];
    // For 3- and 4-byte pixels exchange swaps the outer bytes of whatever order the source has.
    // Since the pixel is read before it is written and dst advances no faster than src, both may
    // be the same buffer.
    if (exchange) std::swap(a, c);
    dst[0] = a, dst[1] = b, dst[2] = c;
  }
}

// The three 256-byte tables lie red, green, blue, while the pixel bytes run blue, green, red. With
// a step of 4 the fourth destination byte is not written.
void LutApply24(const uint8_t* src, uint8_t* dst, const uint8_t* tables, int32_t count, int32_t step) {
  const uint8_t* red = tables;
  const uint8_t* green = tables + 256;
  const uint8_t* blue = tables + 512;
  for (int32_t i = 0; i < count; ++i, src += step, dst += step) {
    uint8_t b = src[0], g = src[1], r = src[2];
    dst[2] = red[r];
    dst[1] = green[g];
    dst[0] = blue[b];
  }
}

// A bytesPP other than 3 is handled as 4. The whole pixel is read before the first write, so src
// and dst may be the same buffer; ImgSwapRB uses this for pixels and palettes alike.
void PixSwapRB(const uint8_t* src, uint8_t* dst, int32_t count, int32_t bytesPP) {
  if (bytesPP == 3) {
    for (int32_t i = 0; i < count; ++i, src += 3, dst += 3) {
      uint8_t b = src[0], g = src[1], r = src[2];
      dst[0] = r, dst[1] = g, dst[2] = b;
    }
  } else {
    for (int32_t i = 0; i < count; ++i, src += 4, dst += 4) {
      uint8_t b = src[0], g = src[1], r = src[2], x = src[3];
      dst[0] = r, dst[1] = g, dst[2] = b, dst[3] = x;
    }
  }
}

// ===================== palettes =====================

void PalMakeGrey(uint8_t* palette) {
  // Entry i has brightness i, so a grey value can serve directly as its own index.
  for (int i = 0; i < 256; ++i) palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = uint8_t(i);
}

void PalMakeGreyInv(uint8_t* palette) {
  // The ramp runs downwards: index 0 is white and 255 black.
  for (int i = 0; i < 256; ++i) palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = uint8_t(255 - i);
}

void PalMakeGreyFn(uint8_t* palette) { PalMakeGrey(palette); }

// Red sits in the lowest byte, unlike a pixel read with LoadLE24, where blue does: 0x0000FF splits
// into red 255, green 0, blue 0. The top byte is ignored.
void ColorToRGB(int32_t& red, int32_t& green, int32_t& blue, uint32_t colour) {
  red = int32_t(colour & 0xFF);
  green = int32_t((colour >> 8) & 0xFF);
  blue = int32_t((colour >> 16) & 0xFF);
}

// ===================== DIB rows and import =====================

int64_t DibRowBytes(int32_t width, int32_t bits, int32_t alignment) {
  if (alignment < 1) alignment = 1;
  // The sign is dropped in 64 bits, because the lowest 32-bit value has no positive 32-bit
  // counterpart.
  int64_t w = width < 0 ? -int64_t(width) : int64_t(width);
  int64_t row = w * BytesOf(bits) + alignment - 1;
  // Rounds up to the next multiple: width 5 at 24 bits with alignment 4 gives 15 + 3 = 18, minus
  // 18 % 4 = 2, so 16.
  return row - row % alignment;
}

// Writes packed top-down rows as bottom-up rows padded to 4 bytes. The destination must have room
// for rows times the padded length.
void RowsToDib(const uint8_t* src, uint8_t* dst, int32_t width, int32_t bits, int32_t rows) {
  if (width <= 0 || rows <= 0) return;
  const int64_t rowBytes = int64_t(width) * BytesOf(bits);
  const int64_t padded = DibRowBytes(width, bits, 4);
  for (int32_t i = 0; i < rows; ++i) {
    // With three rows, source row 0 goes to position 2, row 1 to 1 and row 2 to 0.
    uint8_t* d = dst + (rows - 1 - i) * padded;
    std::memcpy(d, src + i * rowBytes, size_t(rowBytes));
    // Padding is cleared so that the output does not contain stray memory.
    std::memset(d + rowBytes, 0, size_t(padded - rowBytes));
  }
}

// Builds a packed picture from rows lying stride bytes apart, reversing their order when the
// source is bottom-up. It does not know the length of src, so the caller must have checked it, as
// DibToQimg does. The palette is left to the caller.
void MakeQimg(Qimg& img, const uint8_t* src, int32_t width, int32_t height, int32_t bits, int64_t stride,
              bool topDown) {
  Frame("ImgBasic.MakeQimg", [&] {
    _imgalloc_(img, width, height, bits, __LINE__, "ImgBasic.MakeQimg.img");
    const int64_t rowBytes = int64_t(width) * BytesOf(bits);
    if (rowBytes == 0 || height == 0) return;
    // With no padding and the same row order the whole block is moved in one copy.
    if (rowBytes == stride && topDown) {
      std::memcpy(img.data, src, size_t(rowBytes * height));
      return;
    }
    for (int32_t i = 0; i < height; ++i) {
      int32_t row = topDown ? i : height - 1 - i;
      std::memcpy(img.data + row * rowBytes, src + i * stride, size_t(rowBytes));
    }
  });
}

void DibToQimg(Qimg& img, const uint8_t* dib, size_t len) {
  Frame("ImgBasic.DibToQimg", [&] {
    // The data must begin with the info header itself, as the first field read is the header's own
    // size.
    ByteReader r(dib, len);
    const uint32_t biSize = r.U32();
    const int32_t biWidth = r.I32();
    const int32_t biHeight = r.I32();
    r.U16();  // planes
    const uint16_t biBitCount = r.U16();
    const uint32_t biCompression = r.U32();
    r.Skip(12);  // image size, resolution
    const uint32_t biClrUsed = r.U32();
    if (!r.Ok() || biSize < 40 || biSize > len) ErrSet(kErrImage, kImgHeader, __LINE__);
    // A negative height is valid and marks top-down rows, but INT32_MIN must be refused because
    // the negation below would overflow.
    if (biWidth <= 0 || biHeight == 0 || biHeight == INT32_MIN) ErrSet(kErrImage, kImgHeader, __LINE__);
    constexpr uint32_t BI_RGB = 0, BI_BITFIELDS = 3;
    const bool topDown = biHeight < 0;
    const int32_t width = biWidth;
    const int32_t height = topDown ? -biHeight : biHeight;

    // Where the colour table (or the masks) starts and how many entries it has.
    int64_t tableAt = biSize;
    int32_t bits = 0;
    const bool indexed = biBitCount == 1 || biBitCount == 4 || biBitCount == 8;
    if (indexed) {
      if (biCompression != BI_RGB) ErrSet(kErrImage, kImgNotSupported, __LINE__);
      bits = 8;
    } else if (biBitCount == 16 || biBitCount == 32) {
      if (biCompression == BI_RGB) {
        // Uncompressed 16-bit DIB pixels have five bits per channel, which is depth 15 here.
        bits = biBitCount == 16 ? 15 : 32;
      } else if (biCompression == BI_BITFIELDS) {
        // Masks follow a 40-byte header; larger headers carry them inside.
        ByteReader m(dib, len);
        m.Seek(40);
        uint32_t red = m.U32(), green = m.U32(), blue = m.U32();
        if (!m.Ok()) ErrSet(kErrImage, kImgHeader, __LINE__);
        // With the 40-byte header the masks lie between header and colour table, so the table
        // starts 12 bytes later.
        if (biSize == 40) tableAt += 12;
        // Three mask layouts match the depths of the record; others would need a conversion for
        // each pixel and are refused.
        if (biBitCount == 16 && red == 0xF800 && green == 0x07E0 && blue == 0x001F)
          bits = 16;
        else if (biBitCount == 16 && red == 0x7C00 && green == 0x03E0 && blue == 0x001F)
          bits = 15;
        else if (biBitCount == 32 && red == 0xFF0000 && green == 0xFF00 && blue == 0xFF)
          bits = 32;
        else
          ErrSet(kErrImage, kImgNotSupported, __LINE__);
      } else {
        ErrSet(kErrImage, kImgNotSupported, __LINE__);
      }
    } else if (biBitCount == 24) {
      if (biCompression != BI_RGB) ErrSet(kErrImage, kImgNotSupported, __LINE__);
      bits = 24;
    } else {
      ErrSet(kErrImage, kImgNotSupported, __LINE__);
    }

    int64_t colours = biClrUsed;
    if (indexed) {
      const int64_t maxColours = int64_t(1) << biBitCount;
      // A count of 0 stands for the full table: 2, 16 or 256 entries for 1, 4 or 8 bits.
      if (colours == 0) colours = maxColours;
      if (colours > maxColours) ErrSet(kErrImage, kImgHeader, __LINE__);
    } else if (colours > 256) {
      // An optional table ahead of direct-colour pixels; more than 256 entries is no DIB.
      ErrSet(kErrImage, kImgHeader, __LINE__);
    }
    // Table entries take four bytes in the DIB, against three in the palette of the record.
    const int64_t pixelsAt = tableAt + 4 * colours;
    // Rows are padded to 32 bits: width 5 at 24 bits is 120 bits, so (120 + 31) / 32 = 4 words or
    // 16 bytes.
    const int64_t stride = ((int64_t(width) * biBitCount + 31) / 32) * 4;
    // The last row is measured without its padding, so data ending right after the last pixel is
    // accepted.
    const int64_t lastRow = (int64_t(width) * biBitCount + 7) / 8;
    // Dividing avoids the product of stride and height, which can exceed 64 bits. With 3 rows of
    // stride 16 and a last row of 15, 47 bytes give (47 - 15) / 16 = 2 and pass, while 46 give 1
    // and fail. The final test is needed for a single row, where a small negative remainder
    // divides to 0.
    if (pixelsAt > int64_t(len) || (int64_t(len) - pixelsAt - lastRow) / stride < height - 1 ||
        int64_t(len) - pixelsAt < lastRow)
      ErrSet(kErrImage, kImgCorrupted, __LINE__);
    const uint8_t* pixels = dib + pixelsAt;

    // Packed 1- and 4-bit indexes are spread to one byte per pixel, since the record has no depth
    // below 8 with conversion rules.
    if (biBitCount == 1 || biBitCount == 4) {
      _imgalloc_(img, width, height, 8, __LINE__, "ImgBasic.DibToQimg.img");
      const int perByte = 8 / biBitCount;
      const uint8_t mask = uint8_t((1 << biBitCount) - 1);
      for (int32_t i = 0; i < height; ++i) {
        const uint8_t* s = pixels + i * stride;
        uint8_t* d = img.data + int64_t(topDown ? i : height - 1 - i) * width;
        for (int32_t x = 0; x < width; ++x) {
          // The leftmost pixel sits in the highest bits: with 4 bits x = 0 shifts by 4 and x = 1
          // by 0, with 1 bit x = 0 shifts by 7.
          int shift = 8 - biBitCount * (x % perByte + 1);
          d[x] = uint8_t((s[x / perByte] >> shift) & mask);
        }
      }
    } else {
      MakeQimg(img, pixels, width, height, bits, stride, topDown);
    }
    if (bits == 8) {
      // Entries the table does not supply become black instead of keeping those of an earlier
      // picture.
      std::memset(img.palette, 0, sizeof img.palette);
      // Copies blue, green and red and leaves out the fourth byte. The table lies inside the data
      // because pixelsAt, which follows it, was checked against len.
      for (int64_t i = 0; i < colours && i < 256; ++i) std::memcpy(img.palette + 3 * i, dib + tableAt + 4 * i, 3);
    }
  });
}

// ===================== built-in pictures =====================

namespace {
// Four 32-bit values: width, height, bytes per pixel and packed length, where 0 means
// uncompressed.
constexpr size_t BLOB_HEADER = 16;
}

// Reads the first 12 bytes and reports what they say without range tests; those are made in
// ImgFromFn. The outputs keep their values when the result is false.
bool ImgFromFnSize(const uint8_t* blob, size_t len, int32_t& width, int32_t& height, int32_t& bits) {
  if (blob == nullptr) return false;
  ByteReader head(blob, len);
  const int32_t w = head.I32(), h = head.I32();
  const uint32_t bytes = head.U32();
  if (!head.Ok()) return false;
  width = w;
  height = h;
  bits = int32_t(bytes * 8u);  // a wild value wraps instead of overflowing
  return true;
}

void ImgFromFn(const uint8_t* blob, size_t len, Qimg& img) {
  Frame("ImgBasic.ImgFromFn", [&] {
    if (blob == nullptr || len < BLOB_HEADER) ErrSet(kErrImage, kImgHeader, __LINE__);
    ByteReader head(blob, BLOB_HEADER);
    const int32_t width = head.I32();
    const int32_t height = head.I32();
    const int32_t bytes = head.I32();
    const uint32_t packed = head.U32();
    if (bytes < 1 || bytes > 4) ErrSet(kErrImage, kImgHeader, __LINE__);
    size_t at = BLOB_HEADER;
    // An 8-bit picture carries its 768-byte palette between header and pixel data, so the pixels
    // start at 784.
    if (bytes == 1) {
      if (len < at + 768) ErrSet(kErrImage, kImgHeader, __LINE__);
      at += 768;
    }
    const int64_t need = ImgBytes(width, height, bytes * 8);
    // The size is tested ahead of the allocation so that the memory error is reported from here.
    if (need < 0) ErrSet(kErrMemory, kMemInvalidRequest, __LINE__);
    if (packed != 0) {
      // one BEST key-frame stripe of all rows (3 bytes per pixel at most)
      if (bytes > 3 || width < 1 || height < 1) ErrSet(kErrImage, kImgHeader, __LINE__);
      _imgalloc_(img, width, height, bytes * 8, __LINE__, "ImgBasic.ImgFromFn.img");
      // Registered after the allocation, so the cleanup covers the decoding that follows.
      ErrSetCleanup([&img] { ImgFree(img); });  // no half-decoded picture is left behind
      if (bytes == 1) std::memcpy(img.palette, blob + BLOB_HEADER, 768);
      // Pixels that the decoder leaves alone are then 0 rather than undefined.
      std::memset(img.data, 0, size_t(need));
      // The stated packed length is cut to the bytes the blob really has, so the decoder is not
      // told to read past its end.
      const size_t avail = std::min<size_t>(len - at, packed);
      if (!HVDecodeBest(blob + at, avail, img.data, width, height, bytes)) ErrSet(kErrImage, kImgDecompress, __LINE__);
      return;
    }
    // Tested before the allocation, so a blob that is too short leaves img as it was. Surplus
    // bytes are ignored.
    if (int64_t(len - at) < need) ErrSet(kErrImage, kImgCorrupted, __LINE__);
    _imgalloc_(img, width, height, bytes * 8, __LINE__, "ImgBasic.ImgFromFn.img");
    if (bytes == 1) std::memcpy(img.palette, blob + BLOB_HEADER, 768);
    if (need) std::memcpy(img.data, blob + at, size_t(need));
  });
}

// ===================== image-function descriptors =====================

namespace {

// Short names for the sets of working depths. ImgInfo expands them on top of the defaults from
// ImgInitInfo, so a depth that a kind does not mention is worked on at 24 bits.
enum DepthKind : uint8_t {
  D24,     // every source at 24
  E8,      // an 8-bit source at 8, the rest at 24
  OWN,     // every known depth at its own, others at 24
  PAL,     // palette mode, an 8-bit source at 8
  PAL32,   // palette mode, a 32-bit source at 32
  PAL16,   // palette mode, a 16-bit source at 16
  PALOWN,  // palette mode, the other known depths at their own
  S32,     // a 32-bit source at 32
};

struct InfoRow {
  int32_t id;
  DepthKind depth;
  // False means that the function needs a destination apart from its source; ImgInitEx then
  // supplies a temporary when both are the same record.
  bool inPlace;
  // An existing destination is converted to the working depth that the source leads to.
  bool destToDepth;
  // Source and destination meet at the greater depth: a shallower destination is converted up, a
  // deeper one raises the working depth instead.
  bool destJoinDepth;
  // The range and default that follow apply alike to each of these parameters.
  int32_t params;
  double minimum, maximum, deflt;
};

// ImgInfo searches by id, so the order of rows is free but an id must not repeat: the first match
// wins. The functions below rely on rows 12, 13, 30, 38, 39 and 41 to 43, and ImgResample on row
// 40.
constexpr InfoRow kInfoRows[] = {
    {1, PAL32, true, false, false, 3, -100, 100, 0},  // Adjust RGB
    {2, D24, false, false, false, 0, 0, 0, 0},        // Blur
    {3, PAL32, true, false, false, 3, -100, 100, 0},  // Brightness
    {4, E8, false, false, false, 1, 1, 10, 1},        // Chaos
    {5, PAL32, true, false, false, 3, -100, 100, 0},  // Contrast
    {6, D24, true, false, false, 0, 0, 0, 0},         // Deinterlace
    {7, D24, false, false, false, 1, 1, 254, 1},      // Despeckle
    {8, D24, false, false, false, 0, 0, 0, 0},        // Edge Enhance
    {9, D24, false, false, false, 0, 0, 0, 0},        // Emboss
    {10, PAL, true, false, false, 0, 0, 0, 0},        // Equalize
    {11, D24, false, false, false, 0, 0, 0, 0},       // Find Edges
    {12, E8, true, false, false, 0, 0, 0, 0},         // Flip - Horizontal
    {13, OWN, true, false, false, 0, 0, 0, 0},        // Flip - Vertical
    {14, PAL, true, false, false, 3, 0.01, 5, 1},     // Gamma Correction
    {15, PAL, true, false, false, 0, 0, 0, 0},        // Grayscale
    {16, PAL, true, false, false, 1, -180, 180, 0},   // Hue
    {17, E8, true, false, false, 0, 0, 0, 0},         // Mirror - Horizontal
    {18, OWN, true, false, false, 0, 0, 0, 0},        // Mirror - Vertical
    {19, PAL16, true, false, false, 0, 0, 0, 0},      // Negative
    {20, D24, true, false, false, 3, 1, 100, 1},      // Noise - Gaussian
    {21, D24, true, false, false, 3, 1, 100, 1},      // Noise - Interference
    {22, D24, true, false, false, 3, 1, 100, 1},      // Noise - Uniform
    {23, D24, false, false, false, 1, 1, 7, 1},       // Oil Painting
    {24, D24, true, false, false, 2, 2, 64, 2},       // Pixelize
    {25, PAL, true, false, false, 3, 1, 255, 1},      // Posterize
    {26, PAL, true, false, false, 1, -100, 100, 0},   // Saturation
    {27, D24, false, false, false, 0, 0, 0, 0},       // Sharpen
    {28, D24, false, false, false, 0, 0, 0, 0},       // Soften
    {29, PAL, true, false, false, 3, 1, 255, 128},    // Solarize
    {30, PALOWN, true, false, false, 0, 0, 0, 0},     // Swap Red and Blue
    {31, D24, false, false, false, 0, 0, 0, 0},       // Trace Contour
    {32, PAL, true, false, false, 3, 0, 255, 255},    // White Balance
    {33, S32, false, false, true, 1, 1, 100, 50},     // Motion Blur
    {34, S32, true, true, false, 0, 0, 0, 0},         // Add Text
    {35, D24, true, false, false, 0, 0, 0, 0},       {36, D24, true, false, false, 0, 0, 0, 0},
    {37, D24, true, false, false, 0, 0, 0, 0},       {38, OWN, false, true, false, 0, 0, 0, 0},  // sprite placing
    {39, E8, false, false, false, 0, 0, 0, 0},                                                   // resize
    {40, D24, false, false, false, 0, 0, 0, 0},                                                  // resample
    {41, E8, true, false, false, 0, 0, 0, 0},                                                    // crop
    {42, E8, false, false, false, 0, 0, 0, 0},                                                   // rotate
    {43, OWN, false, false, true, 0, 0, 0, 0},                                                   // insert
    {44, PAL, true, false, false, 0, 0, 0, 0},
};

}  // namespace

// These defaults, 24 bits for any source and in-place working, are also what an id missing from
// the table ends up with.
void ImgInitInfo(QImgInfo& info) {
  info = QImgInfo{};
  info.depth8 = info.depth15 = info.depth16 = info.depth24 = info.depth32 = info.depthOther = 24;
  info.inPlace = true;
  info.palMode = false;
}

void ImgInfo(QImgInfo& info, int32_t id) {
  ImgInitInfo(info);
  info.id = id;
  for (const InfoRow& row : kInfoRows) {
    if (row.id != id) continue;
    switch (row.depth) {
      case D24: break;
      case E8: info.depth8 = 8; break;
      case OWN: info.depth8 = 8, info.depth15 = 15, info.depth16 = 16, info.depth32 = 32; break;
      case PAL: info.palMode = true, info.depth8 = 8; break;
      case PAL32: info.palMode = true, info.depth8 = 8, info.depth32 = 32; break;
      case PAL16: info.palMode = true, info.depth8 = 8, info.depth16 = 16; break;
      case PALOWN: info.palMode = true, info.depth8 = 8, info.depth15 = 15, info.depth16 = 16, info.depth32 = 32; break;
      case S32: info.depth32 = 32; break;
    }
    info.inPlace = row.inPlace;
    info.destToDepth = row.destToDepth;
    info.destJoinDepth = row.destJoinDepth;
    // Fills the first row.params slots; the largest count in the table is 3.
    for (int32_t i = 0; i < row.params; ++i) info.params[i] = {row.minimum, row.maximum, row.deflt};
    info.paramCount = row.params;
    info.hasParams = row.params > 0;
    break;
  }
}

int32_t ImgInfoDepth(const QImgInfo& info, int32_t bits) {
  switch (bits) {
    case 8: return info.depth8;
    case 15: return info.depth15;
    case 16: return info.depth16;
    case 24: return info.depth24;
    case 32: return info.depth32;
  }
  // An unusual depth is directed to depthOther, by default 24. ImgConvBppEx has no rule for such a
  // source, so the function then works on a black picture.
  return info.depthOther;
}

namespace {
void ClearContext(QImgFunc& ctx) {
  ctx.tempUsed = ctx.palActive = ctx.srcIs8 = ctx.resultInTemp = false;
  ctx.srcRowBytes = ctx.destRowBytes = ctx.srcBytes = ctx.destBytes = 0;
  ctx.srcCount = ctx.destCount = ctx.srcPixels = ctx.destPixels = 0;
  ctx.srcDataBytes = ctx.destDataBytes = ctx.width = ctx.height = ctx.bytesPP = 0;
  ctx.src = nullptr;
  ctx.dest = nullptr;
  // The temporary is forgotten, not freed, so a context that still owns one has to pass through
  // ImgDone before it is initialised again.
  ctx.temp = Qimg{};
  ctx.srcData = nullptr;
  ctx.destData = nullptr;
  ctx.callerRec = nullptr;
}
}  // namespace

void ImgInitEx(const QImgInfo& info, QImgFunc& ctx, const Qimg* src, Qimg* dest, int32_t width, int32_t height) {
  Frame("ImgBasic.ImgInitEx", [&] {
    ClearContext(ctx);
    if (!info.inPlace && dest == nullptr) ErrSet(kErrImage, kImgFuncInit, __LINE__);
    // Without a source the cleared context is the result; ImgDone recognises it by its null
    // pointers and does nothing.
    if (src == nullptr) return;
    // Every function indexes the source's pixels: it must have some and hold them.
    if (src->width < 1 || src->height < 1 || !ImgHolds(*src)) ErrSet(kErrImage, kImgFuncInit, __LINE__);
    // An in-place function called without a destination writes into its source.
    if (dest == nullptr) dest = const_cast<Qimg*>(src);
    const bool same = dest == src;
    int32_t w = ImgInfoDepth(info, src->bitsPP);
    // Only a separate, live destination has pixels whose depth could matter.
    if (!same && ImgIsAlloc(*dest)) {
      // For example a 24-bit source inserted into a 32-bit destination raises w to 32, while an
      // 8-bit destination is itself converted to 24.
      if (info.destJoinDepth && dest->bitsPP != w) {
        if (dest->bitsPP < w)
          ImgConvBpp(*dest, *dest, w);
        else
          w = dest->bitsPP;
      }
      if (info.destToDepth && dest->bitsPP != w) ImgConvBpp(*dest, *dest, w);
    }
    // The source is converted into the temporary, which is then the picture read from. That frees
    // the original for writing, so this case also works when dest is the source record.
    if (src->bitsPP != w) {
      ImgConvBpp(*src, ctx.temp, w);
      ctx.tempUsed = true;
      ctx.src = &ctx.temp;
      ctx.dest = dest;
    } else if (!info.inPlace && same) {
      _imgalloc_(ctx.temp, width, height, w, __LINE__, "ImgBasic.ImgInitEx.temp_ih");
      ctx.tempUsed = ctx.resultInTemp = true;
      ctx.src = src;
      ctx.dest = &ctx.temp;
      ctx.callerRec = dest;
    } else {
      ctx.src = src;
      ctx.dest = dest;
    }
    // The destination gets the requested size. AutoPut_ asks for the size and depth dest already
    // has and counts on its pixels surviving this call.
    if (ctx.src != ctx.dest) {
      _imgalloc_(*ctx.dest, width, height, w, __LINE__, "ImgBasic.ImgInitEx.pdest^");
      ImgSetSize(*ctx.dest, width, height, w);
    } else {
      // working in place: the requested picture must fit the block it reuses
      const int64_t need = ImgBytes(width, height, w);
      if (need < 0 || need > ctx.dest->size) ErrSet(kErrImage, kImgFuncInit, __LINE__);
    }
    const Qimg& s = *ctx.src;
    Qimg& d = *ctx.dest;
    ctx.width = width;
    ctx.height = height;
    // In place, s and d are the same record and its header still shows the old size, so the source
    // measures stay right. The new width and height are written to the record in ImgDone.
    ctx.srcRowBytes = s.width * s.bytesPP;
    ctx.destRowBytes = d.bytesPP * width;
    ctx.srcBytes = ctx.srcRowBytes * s.height;
    ctx.destBytes = ctx.destRowBytes * height;
    ctx.srcPixels = s.width * s.height;
    ctx.destPixels = width * height;
    ctx.srcIs8 = s.bitsPP == 8;
    // A pure colour change on an 8-bit picture can be made on its palette, leaving the indexes as
    // they are.
    ctx.palActive = info.palMode && ctx.srcIs8;
    if (ctx.palActive) {
      // The palette is presented as 256 pixels of 3 bytes, so a function can run the same loop
      // over srcData and destData as for a 24-bit picture.
      ctx.srcCount = ctx.destCount = 256;
      ctx.bytesPP = 3;
      ctx.srcDataBytes = ctx.destDataBytes = 768;
      ctx.srcData = s.palette;
      ctx.destData = d.palette;
    } else {
      ctx.srcCount = ctx.srcPixels;
      ctx.destCount = ctx.destPixels;
      ctx.bytesPP = s.bytesPP;
      ctx.srcDataBytes = ctx.srcBytes;
      ctx.destDataBytes = ctx.destBytes;
      ctx.srcData = s.data;
      ctx.destData = d.data;
    }
  });
}

void ImgInit(const QImgInfo& info, QImgFunc& ctx, const Qimg* src, Qimg* dest) {
  // The result has the size of the source; a null source gives 0 x 0 and ends early in ImgInitEx.
  int32_t w = src ? src->width : 0, h = src ? src->height : 0;
  ImgInitEx(info, ctx, src, dest, w, h);
}

void ImgInitId(int32_t id, QImgFunc& ctx, const Qimg* src, Qimg* dest) {
  QImgInfo info;
  ImgInfo(info, id);
  ImgInit(info, ctx, src, dest);
}

void ImgDone(QImgFunc& ctx) {
  Frame("ImgBasic.ImgDone", [&] {
    if (ctx.src == nullptr || ctx.dest == nullptr) return;
    if (ctx.palActive) {
      // The function has changed the palette alone, so a separate destination still lacks the
      // pixel indexes.
      if (ctx.src != ctx.dest) {
        // keep the new palette: ImgCopyData copies pixels only
        ImgCopyData(*ctx.src, *ctx.dest);
      }
    } else if (ctx.srcIs8) {
      // Here the function has moved 8-bit pixels, and the indexes mean nothing without the palette
      // they belong to.
      ImgCopyPalette(*ctx.src, *ctx.dest);
    }
    Qimg* result = ctx.dest;
    if (ctx.resultInTemp) {
      // The palette was copied into the temporary above and moves along with it. Afterwards the
      // temporary holds the caller's old picture, which is freed below.
      ImgXchg(*ctx.callerRec, ctx.temp);
      result = ctx.callerRec;
    }
    if (ctx.tempUsed) {
      if (result == &ctx.temp) result = nullptr;
      ImgFree(ctx.temp);
    }
    if (result) {
      // An in-place crop gets its smaller size here, after the last use of the old row length.
      result->width = ctx.width;
      result->height = ctx.height;
    }
    ctx.tempUsed = ctx.resultInTemp = false;
  });
}

// ===================== geometry =====================

namespace {
// Ratios are integers in steps of 1/100000, so 250000 stands for 2.5 source pixels per destination
// pixel.
constexpr int64_t UNIT = 100000;

// ceil(a / UNIT) for a >= 0
inline int64_t CeilUnit(int64_t a) { return (a + UNIT - 1) / UNIT; }

// Source column of every destination column of the nearest-pixel resize.
std::vector<int32_t> ResizeColumns(int32_t srcW, int32_t w) {
  std::vector<int32_t> idx(static_cast<size_t>(w));
  const int64_t ratio = int64_t(srcW) * UNIT / w;
  if (ratio <= UNIT) {
    // Enlarging rounds down and so repeats columns: 2 to 4 gives ratio 50000 and the columns 0, 0,
    // 1, 1.
    for (int32_t j = 0; j < w; ++j) idx[size_t(j)] = int32_t(j * ratio / UNIT);
  } else {
    idx[0] = 0;
    for (int32_t j = 1; j < w; ++j) {
      // Shrinking moves on by at least one column, and by two or more once the exact position has
      // reached the next one. For 10 to 4 the ratio is 250000 and the columns are 0, 3, 5, 8.
      int64_t b = idx[size_t(j) - 1] + 1;
      if (j * ratio >= UNIT * b) b = std::max(b + 1, CeilUnit(j * ratio));
      idx[size_t(j)] = int32_t(std::min<int64_t>(b, srcW - 1));
    }
  }
  return idx;
}

std::vector<int32_t> ResizeRows(int32_t srcH, int32_t h) {
  std::vector<int32_t> idx(static_cast<size_t>(h));
  const int64_t ratio = int64_t(srcH) * UNIT / h;
  for (int32_t i = 0; i < h; ++i) {
    // Rounds down when enlarging and up when shrinking: 5 rows to 2 gives 0 and ceil(2.5) = 3.
    // Unlike the columns there is no minimum advance.
    int64_t v = ratio <= UNIT ? i * ratio / UNIT : CeilUnit(i * ratio);
    idx[size_t(i)] = int32_t(std::min<int64_t>(v, srcH - 1));
  }
  return idx;
}

inline void Avg3(const uint8_t* a, const uint8_t* b, uint8_t* d) {
  d[0] = uint8_t((a[0] + b[0]) / 2);
  d[1] = uint8_t((a[1] + b[1]) / 2);
  d[2] = uint8_t((a[2] + b[2]) / 2);
}

inline void AvgRow(const uint8_t* a, const uint8_t* b, uint8_t* d, int64_t bytes) {
  for (int64_t i = 0; i < bytes; ++i) d[i] = uint8_t((a[i] + b[i]) / 2);
}

// One row of the filtered resample's horizontal pass (24-bit pixels).
// rowA/rowB are work rows of at least max(srcW, w) pixels.
void ResampleRow(const uint8_t* src, int32_t srcW, uint8_t* dst, int32_t w, uint8_t* rowA, uint8_t* rowB,
                 uint32_t* sums) {
  const int64_t hratio = int64_t(srcW) * UNIT / w;
  if (hratio > UNIT) {
    // Shrinking averages runs of neighbouring pixels. acc is where the output should have got to
    // in the source and pos how much has been taken. For 5 pixels to 2, acc is 250000 after the
    // first output, so pixels 0 to 2 are averaged, and 500000 after the second, which takes pixels
    // 3 and 4.
    int64_t acc = 0, pos = 0;
    int32_t k = 0;
    for (int32_t o = 0; o < w; ++o) {
      int32_t first = std::min(k, srcW - 1);
      sums[0] = src[3 * first], sums[1] = src[3 * first + 1], sums[2] = src[3 * first + 2];
      uint32_t count = 1;
      ++k;
      acc += hratio;
      pos += UNIT;
      if (acc >= pos) {
        do {
          // Rounding may ask for one pixel too many at the right edge; the run then ends with
          // those already summed.
          if (k >= srcW) break;
          sums[0] += src[3 * k], sums[1] += src[3 * k + 1], sums[2] += src[3 * k + 2];
          ++count;
          ++k;
          pos += UNIT;
        } while (pos < acc);
      }
      dst[3 * o] = uint8_t(sums[0] / count);
      dst[3 * o + 1] = uint8_t(sums[1] / count);
      dst[3 * o + 2] = uint8_t(sums[2] / count);
    }
    return;
  }
  // as wide or wider: double while the factor allows, then spread the rest
  std::memcpy(rowA, src, size_t(srcW) * 3);
  int32_t n = srcW;
  int32_t factor = w / srcW;
  int64_t ratio = hratio;
  uint8_t* cur = rowA;
  uint8_t* other = rowB;
  bool doubled = false;
  // Doubling halves the remaining factor, so n stays at or below w and the work rows suffice. From
  // 10 to 50 pixels the factor is 5: the row grows to 20 and 40, and the last 10 pixels come from
  // the spreading below.
  while (factor > 1) {
    for (int32_t k = 0; k < n; ++k) {
      const uint8_t* p = cur + 3 * k;
      // The last pixel has no right neighbour and is averaged with itself, so the row a, b becomes
      // a, (a + b) / 2, b, b.
      const uint8_t* q = k + 1 < n ? p + 3 : p;
      std::memcpy(other + 6 * k, p, 3);
      Avg3(p, q, other + 6 * k + 3);
    }
    std::swap(cur, other);
    n *= 2;
    factor /= 2;
    doubled = true;
  }
  if (doubled) ratio = int64_t(n) * 3 * UNIT / (int64_t(w) * 3);
  // The doubling, or an unchanged width, has already given the exact length.
  if (ratio >= UNIT && n >= w) {
    std::memcpy(dst, cur, size_t(w) * 3);
    return;
  }
  int64_t acc = 0, pos = 0;
  int32_t out = 0;
  for (int32_t k = 0; k < n && out < w; ++k) {
    std::memcpy(dst + 3 * out++, cur + 3 * k, 3);
    if (out >= w) break;
    pos += UNIT;
    acc += ratio;
    // An averaged pixel is slipped in whenever the output lags behind. For 40 pixels to 50 the
    // ratio is 80000, which adds one after the first of every four source pixels, ten in total.
    if (pos > acc) {
      acc += ratio;
      const uint8_t* p = cur + 3 * k;
      Avg3(p, k + 1 < n ? p + 3 : p, dst + 3 * out++);
    }
  }
  // the spreading always fills the row; keep the edge pixel should it ever fall short
  for (; out < w; ++out) std::memcpy(dst + 3 * out, dst + 3 * (out - 1), 3);
}

}  // namespace

void ImgCrop(const Qimg& src, Qimg& dest, int32_t x, int32_t y, int32_t width, int32_t height) {
  Frame("ImgBasic.ImgCrop", [&] {
    // A corner left of or above the picture keeps only the part inside it.
    if (x < 0) {
      // Compared in 64 bits, since the lowest 32-bit x cannot be negated. With x = -10 and width
      // 30 the cut becomes x = 0 and width 20; a width of 10 or less leaves nothing and dest stays
      // unchanged.
      if (width <= -int64_t(x)) return;
      width += x;
      x = 0;
    }
    if (y < 0) {
      if (height <= -int64_t(y)) return;
      height += y;
      y = 0;
    }
    if (x >= src.width || y >= src.height) return;
    if (int64_t(x) + width > src.width) width = src.width - x;
    if (int64_t(y) + height > src.height) height = src.height - y;
    if (width < 1 || height < 1) return;  // nothing to cut out
    QImgInfo info;
    ImgInfo(info, 41);
    QImgFunc ctx;
    ImgInitEx(info, ctx, &src, &dest, width, height);
    const int32_t bpp = ctx.src->bytesPP;
    const int64_t rowBytes = int64_t(width) * bpp;
    // In place, a row moves to an address at or before its origin, so working from the top down
    // does not overwrite rows still to be read. memmove covers the overlap within a row.
    for (int32_t k = 0; k < height; ++k)
      std::memmove(ctx.dest->data + k * rowBytes, ctx.src->data + int64_t(y + k) * ctx.srcRowBytes + int64_t(x) * bpp,
                   size_t(rowBytes));
    ImgDone(ctx);
  });
}

void ImgResize(const Qimg& src, Qimg& dest, int32_t width, int32_t height) {
  Frame("ImgBasic.ImgResize", [&] {
    QImgInfo info;
    ImgInfo(info, 39);
    QImgFunc ctx;
    // Descriptor 39 gives 8-bit sources their own depth and the others 24 bits, so the pixel loops
    // below have just 1 and 3 bytes to deal with.
    ImgInitEx(info, ctx, &src, &dest, width, height);
    const Qimg& s = *ctx.src;
    uint8_t* d = ctx.dest->data;
    const int32_t bpp = s.bytesPP;
    const std::vector<int32_t> cols = ResizeColumns(s.width, width);
    const std::vector<int32_t> rows = ResizeRows(s.height, height);
    const int64_t destRow = int64_t(width) * bpp;
    for (int32_t i = 0; i < height; ++i) {
      uint8_t* out = d + i * destRow;
      // Enlarging repeats source rows; the finished row above is copied instead of being looked up
      // again.
      if (i > 0 && rows[size_t(i)] == rows[size_t(i) - 1]) {
        std::memcpy(out, out - destRow, size_t(destRow));
        continue;
      }
      const uint8_t* in = s.data + int64_t(rows[size_t(i)]) * ctx.srcRowBytes;
      if (bpp == 1) {
        for (int32_t j = 0; j < width; ++j) out[j] = in[cols[size_t(j)]];
      } else {
        for (int32_t j = 0; j < width; ++j) std::memcpy(out + 3 * j, in + 3 * cols[size_t(j)], 3);
      }
    }
    ImgDone(ctx);
  });
}

void ImgResample(const Qimg& src, Qimg& dest, int32_t width, int32_t height) {
  Frame("ImgBasic.ImgResample", [&] {
    QImgInfo info;
    ImgInfo(info, 40);
    QImgFunc ctx;
    // Descriptor 40 brings the source to 24 bits, because averages of palette indexes would not be
    // colours.
    ImgInitEx(info, ctx, &src, &dest, width, height);
    const Qimg& s = *ctx.src;
    Qimg& d = *ctx.dest;
    const int32_t srcW = s.width, srcH = s.height;
    // The work rows serve both the source width and the new width, so they are sized for the
    // larger one.
    const int64_t maxPix = std::max(srcW, width);
    // Two work rows, then the per-channel sums (32-bit, so long runs cannot overflow).
    uint8_t* tmpbuf1 = nullptr;
    _memalloc_(tmpbuf1, maxPix * 6 + maxPix * 3 * 4 + 16, __LINE__, "ImgBasic.ImgResample.tmpbuf1", 0);
    uint8_t* rowA = tmpbuf1;
    uint8_t* rowB = tmpbuf1 + maxPix * 3;
    std::vector<uint32_t> sums(size_t(maxPix) * 3);
    const int64_t srcRow = int64_t(srcW) * 3, destRow = int64_t(width) * 3;

    // 1. vertical reduction into an intermediate picture of srcW x height
    Qimg ih3;
    const Qimg* rowsFrom = &s;
    int32_t nRows = srcH;
    // Reducing the rows first is necessary: the destination block has room for height rows, and
    // the horizontal pass writes one for each row it is given.
    if (height < srcH) {
      _imgalloc_(ih3, srcW, height, 24, __LINE__, "ImgBasic.ImgResample.ih3");
      const int64_t vratio = int64_t(srcH) * UNIT / height;
      int64_t acc = 0, pos = 0;
      int32_t sr = 0;
      for (int32_t r = 0; r < height; ++r) {
        const uint8_t* first = s.data + std::min(sr, srcH - 1) * srcRow;
        for (int64_t b = 0; b < srcRow; ++b) sums[size_t(b)] = first[b];
        uint32_t count = 1;
        acc += vratio;
        pos += UNIT;
        // The same run averaging as in ResampleRow, over whole rows: 5 rows to 2 averages rows 0
        // to 2 and then 3 and 4.
        if (acc > pos) {
          do {
            ++sr;
            // Past the last row nothing is added, and count stays in step with the rows really
            // summed.
            if (sr < srcH) {
              const uint8_t* row = s.data + sr * srcRow;
              for (int64_t b = 0; b < srcRow; ++b) sums[size_t(b)] += row[b];
              ++count;
            }
            pos += UNIT;
          } while (pos < acc);
        }
        uint8_t* out = ih3.data + r * srcRow;
        for (int64_t b = 0; b < srcRow; ++b) out[b] = uint8_t(sums[size_t(b)] / count);
        ++sr;
      }
      rowsFrom = &ih3;
      nRows = height;
    }

    // 2. horizontal pass, results at the top of the destination block
    for (int32_t r = 0; r < nRows; ++r)
      ResampleRow(rowsFrom->data + r * srcRow, srcW, d.data + r * destRow, width, rowA, rowB, sums.data());

    // 3. vertical enlargement inside the destination block
    if (height >= srcH) {
      uint8_t* blk = d.data;
      auto row = [&](int64_t p) { return blk + p * destRow; };
      // The n valid rows start at row base of the destination block; at first they are the srcH
      // rows at its top.
      int64_t n = srcH, base = 0;
      int32_t vfactor = height / srcH;
      bool back = true;
      // The passes alternate in direction, as there is no second block. From 10 rows to 50, rows 0
      // to 9 are doubled into 30 to 49, filled from the bottom up, and those into 0 to 39, filled
      // from the top down. Writing thus stays clear of rows not yet read.
      while (vfactor > 1) {
        if (back) {
          int64_t p = height - 1;
          for (int64_t r = n - 1; r >= 0; --r, p -= 2) {
            uint8_t* cur = row(base + r);
            const uint8_t* above = r > 0 ? row(base + r - 1) : cur;
            if (p != base + r) std::memcpy(row(p), cur, size_t(destRow));
            // Uses the copy at p, since row p - 1 may be the place the current row was read from.
            AvgRow(row(p), above, row(p - 1), destRow);
          }
          // The doubled rows now lie against the bottom edge; n is still the old count here.
          base = height - 2 * n;
        } else {
          int64_t p = 0;
          for (int64_t r = 0; r < n; ++r, p += 2) {
            uint8_t* cur = row(base + r);
            const uint8_t* below = r + 1 < n ? row(base + r + 1) : cur;
            // below is read before position p + 1 can reach it
            AvgRow(cur, below, rowA, destRow);
            if (p != base + r) std::memcpy(row(p), cur, size_t(destRow));
            std::memcpy(row(p + 1), rowA, size_t(destRow));
          }
          base = 0;
        }
        n *= 2;
        vfactor /= 2;
        back = !back;
      }
      const int64_t ratio = n * UNIT / height;
      // A ratio below 1.0 means rows are still missing. Otherwise n equals height, base is 0 and
      // the picture is complete.
      if (ratio < UNIT) {
        int64_t acc = 0, pos = 0;
        // back is true when the rows lie at the top, so the spreading fills from the bottom; in
        // the other case it fills from the top.
        if (back) {
          int64_t p = height - 1;
          for (int64_t r = n - 1; r >= 0 && p >= 0; --r) {
            const uint8_t* cur = row(base + r);
            const uint8_t* next = r > 0 ? row(base + r - 1) : cur;
            // The average is taken before the row is moved, because the move and the inserted row
            // can overwrite the neighbour it needs.
            AvgRow(cur, next, rowA, destRow);
            if (p != base + r) std::memmove(row(p), cur, size_t(destRow));
            pos += UNIT;
            acc += ratio;
            // As in ResampleRow, an averaged row is added when the output lags behind, and ratio
            // is added once more to account for it.
            if (acc < pos) {
              if (p - 1 >= 0) std::memcpy(row(p - 1), rowA, size_t(destRow));
              --p;
              acc += ratio;
            }
            --p;
          }
        } else {
          int64_t p = 0;
          for (int64_t r = 0; r < n && p < height; ++r) {
            const uint8_t* cur = row(base + r);
            const uint8_t* next = r + 1 < n ? row(base + r + 1) : cur;
            AvgRow(cur, next, rowA, destRow);
            if (p != base + r) std::memmove(row(p), cur, size_t(destRow));
            pos += UNIT;
            acc += ratio;
            if (acc < pos) {
              if (p + 1 < height) std::memcpy(row(p + 1), rowA, size_t(destRow));
              ++p;
              acc += ratio;
            }
            ++p;
          }
        }
      }
    }
    ImgFree(ih3);
    MemFree(tmpbuf1);
    ImgDone(ctx);
  });
}

void ImgRotateSize(int32_t width, int32_t height, int32_t& newWidth, int32_t& newHeight, int32_t mode) {
  // Modes 1 and 3 are quarter turns and swap the sides; other modes keep the size.
  if (mode == 1 || mode == 3) {
    newWidth = height;
    newHeight = width;
  } else {
    newWidth = width;
    newHeight = height;
  }
}

void ImgRotate(const Qimg& src, Qimg& dest, int32_t mode) {
  Frame("ImgBasic.ImgRotate", [&] {
    QImgInfo info;
    ImgInfo(info, 42);
    // A half turn consists of two flips that can work within one block. Quarter turns read columns
    // while writing rows and need a separate destination.
    if (mode == 2) info.inPlace = true;
    int32_t nw = 0, nh = 0;
    ImgRotateSize(src.width, src.height, nw, nh, mode);
    QImgFunc ctx;
    ImgInitEx(info, ctx, &src, &dest, nw, nh);
    const Qimg& s = *ctx.src;
    Qimg& d = *ctx.dest;
    const int32_t bpp = s.bytesPP;
    const int32_t sw = s.width, sh = s.height;
    if (mode == 1 || mode == 3) {
      for (int32_t r = 0; r < nh; ++r) {
        uint8_t* out = d.data + int64_t(r) * nw * bpp;
        // Mode 1 turns clockwise: the first output pixel is the bottom left one of the source.
        // Mode 3 turns the other way and starts with the top right pixel.
        for (int32_t c = 0; c < nw; ++c) {
          // mode 1: source column r read upwards; mode 3: column sw-1-r read downwards
          const int64_t sx = mode == 1 ? r : sw - 1 - r;
          const int64_t sy = mode == 1 ? sh - 1 - c : c;
          std::memcpy(out + int64_t(c) * bpp, s.data + (sy * sw + sx) * bpp, size_t(bpp));
        }
      }
    } else if (mode == 2) {
      // Mirroring left to right and then top to bottom makes a half turn. The second flip works in
      // place on the result of the first.
      ImgFlipH(s, d);
      ImgFlipV(d, d);
    } else {
      // A mode other than 1, 2 and 3 gives an unrotated copy.
      ImgCopy(s, d);
    }
    ImgDone(ctx);
  });
}

void ImgFlipV(const Qimg& src, Qimg& dest) {
  Frame("ImgBasic.ImgFlipV", [&] {
    QImgInfo info;
    ImgInfo(info, 13);
    QImgFunc ctx;
    ImgInitEx(info, ctx, &src, &dest, src.width, src.height);
    const int32_t h = ctx.height;
    const int64_t rb = ctx.srcRowBytes;
    if (ctx.src == ctx.dest) {
      uint8_t* d = ctx.dest->data;
      std::vector<uint8_t> tmp(static_cast<size_t>(rb));
      // Rows are exchanged in pairs up to the middle: with five rows 0 and 4, then 1 and 3, while
      // row 2 stays.
      for (int32_t k = 0; k < h - 1 - k; ++k) {
        uint8_t* a = d + k * rb;
        uint8_t* b = d + (h - 1 - k) * rb;
        std::memcpy(tmp.data(), a, size_t(rb));
        std::memcpy(a, b, size_t(rb));
        std::memcpy(b, tmp.data(), size_t(rb));
      }
    } else {
      for (int32_t k = 0; k < h; ++k)
        std::memcpy(ctx.dest->data + k * rb, ctx.src->data + (h - 1 - k) * rb, size_t(rb));
    }
    ImgDone(ctx);
  });
}

void ImgFlipH(const Qimg& src, Qimg& dest) {
  Frame("ImgBasic.ImgFlipH", [&] {
    QImgInfo info;
    ImgInfo(info, 12);
    QImgFunc ctx;
    ImgInitEx(info, ctx, &src, &dest, src.width, src.height);
    const int32_t w = ctx.width, h = ctx.height, bpp = ctx.src->bytesPP;
    const int64_t rb = ctx.srcRowBytes;
    const bool same = ctx.src == ctx.dest;
    for (int32_t r = 0; r < h; ++r) {
      const uint8_t* in = ctx.src->data + r * rb;
      uint8_t* out = ctx.dest->data + r * rb;
      if (same) {
        // Stops at the middle, because going on would swap the pixels back. The bytes within a
        // pixel keep their order.
        for (int32_t k = 0; k < w - 1 - k; ++k)
          for (int32_t b = 0; b < bpp; ++b) std::swap(out[k * bpp + b], out[(w - 1 - k) * bpp + b]);
      } else {
        for (int32_t k = 0; k < w; ++k) std::memcpy(out + int64_t(k) * bpp, in + int64_t(w - 1 - k) * bpp, size_t(bpp));
      }
    }
    ImgDone(ctx);
  });
}

void ImgSwapRB(const Qimg& src, Qimg& dest) {
  Frame("ImgBasic.ImgSwapRB", [&] {
    QImgInfo info;
    ImgInfo(info, 30);
    QImgFunc ctx;
    ImgInitEx(info, ctx, &src, &dest, src.width, src.height);
    // For 8-bit pictures it is enough to swap the palette entries; ImgDone copies the indexes when
    // dest is a separate picture.
    if (ctx.palActive) {
      PixSwapRB(ctx.srcData, ctx.destData, 256, 3);
    } else {
      const int32_t n = ctx.srcCount;
      const uint8_t* s = ctx.srcData;
      uint8_t* d = ctx.destData;
      switch (ctx.src->bitsPP) {
        case 15:
          // the 5-bit red and blue fields trade places; bit 15 is written 0
          for (int32_t i = 0; i < n; ++i) {
            uint16_t v = LoadLE16(s + 2 * i);
            StoreLE16(d + 2 * i, uint16_t((v & 0x03E0) | ((v >> 10) & 0x1F) | ((v & 0x1F) << 10)));
          }
          break;
        case 16:
          for (int32_t i = 0; i < n; ++i) {
            uint16_t v = LoadLE16(s + 2 * i);
            // v is 16 bits wide, so shifting by 11 leaves just the red field and needs no mask.
            // Pure red 0xF800 becomes pure blue 0x001F.
            StoreLE16(d + 2 * i, uint16_t((v & 0x07E0) | (v >> 11) | ((v & 0x1F) << 11)));
          }
          break;
        case 24: PixSwapRB(s, d, n, 3); break;
        case 32: PixSwapRB(s, d, n, 4); break;
        default: break;
      }
    }
    ImgDone(ctx);
  });
}

void AutoPut_(int32_t id, const Qimg& src, Qimg& dest, int32_t x, int32_t y, uint32_t transparent) {
  Frame("ImgBasic.AutoPut_", [&] {
    // A position beyond the right or bottom edge, or a picture put onto itself, leaves dest
    // unchanged.
    if (x >= dest.width || y >= dest.height || &src == &dest) return;
    // A corner left of or above the destination drops the source part outside it.
    const int64_t sx = x < 0 ? -int64_t(x) : 0;
    const int64_t sy = y < 0 ? -int64_t(y) : 0;
    if (sx >= src.width || sy >= src.height) return;
    x = std::max(x, 0);
    y = std::max(y, 0);
    QImgInfo info;
    ImgInfo(info, id);
    QImgFunc ctx;
    // The size passed is that of dest, since the result is dest with a part replaced. Afterwards
    // source and destination have the same depth, so one bpp serves both.
    ImgInitEx(info, ctx, &src, &dest, dest.width, dest.height);
    const Qimg& s = *ctx.src;
    Qimg& d = *ctx.dest;
    const int32_t bpp = s.bytesPP;
    // The copied part ends at whichever comes first, the edge of the source or that of the
    // destination.
    const int64_t cw = std::min<int64_t>(s.width - sx, int64_t(d.width) - x);
    const int64_t ch = std::min<int64_t>(s.height - sy, int64_t(d.height) - y);
    const int64_t srb = int64_t(s.width) * bpp, drb = int64_t(d.width) * bpp;
    for (int64_t k = 0; k < ch; ++k) {
      const uint8_t* in = s.data + (sy + k) * srb + sx * bpp;
      uint8_t* out = d.data + (y + k) * drb + int64_t(x) * bpp;
      // Inserting overwrites the rectangle, so whole rows are copied without looking at the
      // transparent colour.
      if (id != 38) {
        std::memcpy(out, in, size_t(cw * bpp));
        continue;
      }
      for (int64_t j = 0; j < cw; ++j, in += bpp, out += bpp) {
        // The pixel is compared in its raw form at the working depth: a palette index for 8 bits,
        // a packed word for 15 and 16, and blue in the lowest byte for 24 and 32.
        uint32_t v = 0;
        for (int32_t b = 0; b < bpp; ++b) v |= uint32_t(in[b]) << (8 * b);
        // Limits the comparison to the bytes a pixel has, for example 0xFFFF for two. Four bytes
        // are handled apart because shifting a 32-bit value by 32 is undefined.
        const uint32_t mask = bpp >= 4 ? 0xFFFFFFFFu : (1u << (8 * bpp)) - 1;
        if ((v & mask) != (transparent & mask)) std::memcpy(out, in, size_t(bpp));
      }
    }
    ImgDone(ctx);
  });
}

void ImgInsert(const Qimg& src, Qimg& dest, int32_t x, int32_t y) {
  // The final 0 has no effect, as AutoPut_ looks at the transparent colour for id 38 alone.
  Frame("ImgBasic.ImgInsert", [&] { AutoPut_(43, src, dest, x, y, 0); });
}

void ImgSprite(const Qimg& src, Qimg& dest, int32_t x, int32_t y, uint32_t transparent) {
  Frame("ImgBasic.ImgSprite", [&] { AutoPut_(38, src, dest, x, y, transparent); });
}

}  // namespace ts
