// Built-in TGA, PCX and BMP. Every file is read whole and decoded from memory;
// every count and offset from a header is checked against the data first.
#include "formats/ConFormBuiltin.h"

#include <cstring>
#include <vector>

#include "core/Basic.h"
#include "core/ByteIO.h"
#include "core/ErrMon.h"
#include "core/FFBasic.h"
#include "formats/ConForm.h"
#include "formats/SafeSave.h"

namespace ts {
namespace {

// TGASave_ tests this for nonzero, so the starting value of -1 means run-length packing is on.
int32_t gTGACompression = -1;

// Files larger than this are not pictures we can hold.
constexpr int64_t kMaxFileBytes = IMG_MAX_BYTES + (int64_t(64) << 20);

// The size is checked before the buffer is made, so a huge file costs no memory. An empty file
// skips the read and gives an empty buffer.
std::vector<uint8_t> ReadWhole(const std::string& name) {
  std::vector<uint8_t> buf;
  int32_t id = NOT_FOUND;
  FOpen(id, name, F_READONLY);
  int64_t size = FSize(id);
  if (size < 0 || size > kMaxFileBytes) ErrSet(7, 2, __LINE__);
  buf.resize(size_t(size));
  if (size > 0) FRead(id, buf.data(), size);
  FClose(id);
  return buf;
}

// Allocates a zeroed picture; ImgBytes refuses sizes that overflow or exceed the limit.
void AllocPicture(Qimg& img, int64_t width, int64_t height, int32_t bits, const char* name) {
  if (width <= 0 || height <= 0 || ImgBytes(width, height, bits) < 0) ErrSet(5, 5, __LINE__);
  _imgalloc_(img, int32_t(width), int32_t(height), bits, __LINE__, name);
  // Decoders rely on the zeros: pixels an RLE8 stream jumps over and palette entries absent from
  // the file keep the value 0.
  std::memset(img.data, 0, size_t(img.size));
  std::memset(img.palette, 0, sizeof img.palette);
}

// Swaps rows from both ends towards the middle. With height 5, rows 0 and 4 and rows 1 and 3
// change places and row 2 stays.
void FlipRows(Qimg& img) {
  const size_t row = size_t(img.width) * size_t(img.bytesPP);
  std::vector<uint8_t> tmp(row);
  for (int32_t y = 0; y < img.height / 2; ++y) {
    uint8_t* a = img.data + size_t(y) * row;
    uint8_t* b = img.data + size_t(img.height - 1 - y) * row;
    std::memcpy(tmp.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, tmp.data(), row);
  }
}

// Hands a decoded picture to the caller only when decoding succeeded.
void Deliver(Qimg& decoded, Qimg& img) {
  // An empty target first gets a 1x1 picture, so that the exchange works on two allocated ones.
  // Afterwards decoded holds the target's former picture, which is freed.
  if (!ImgIsAlloc(img)) _imgalloc_(img, 1, 1, 8, __LINE__, "ConForm.Deliver.img");
  ImgXchg(decoded, img);
  ImgFree(decoded);
}

// ---------------------------------------------------------------- TGA

struct TgaHeader {
  uint8_t idLength, mapType, imageType;
  uint16_t mapFirst, mapLength;
  uint8_t mapEntryBits;
  uint16_t width, height;
  uint8_t depth, descriptor;
};

// The fields are read in file order without a test after each one; a file shorter than the 18
// header bytes shows up in the reader's final Ok.
bool ReadTgaHeader(const uint8_t* data, size_t size, TgaHeader& h) {
  ByteReader r(data, size);
  h.idLength = r.U8();
  h.mapType = r.U8();
  h.imageType = r.U8();
  h.mapFirst = r.U16();
  h.mapLength = r.U16();
  h.mapEntryBits = r.U8();
  r.Skip(4);  // origin
  h.width = r.U16();
  h.height = r.U16();
  h.depth = r.U8();
  h.descriptor = r.U8();
  return r.Ok();
}

// 16-bit pixels carry 5 bits per colour and an attribute bit, hence depth 15. The byte size is
// unaffected: (15 + 7) / 8 = 2.
int32_t TgaBits(const TgaHeader& h) { return h.depth == 16 ? 15 : h.depth; }

// Refuses what the decoder cannot take; the error raises in the caller's scope.
void CheckTga(const TgaHeader& h) {
  // Types 1 and 2 are raw colour-mapped and true-colour pictures, 9 and 10 their run-length forms.
  if (h.imageType != 1 && h.imageType != 2 && h.imageType != 9 && h.imageType != 10) ErrSet(7, 2, __LINE__);
  int32_t bits = TgaBits(h);
  if (bits != 8 && bits != 15 && bits != 24 && bits != 32) ErrSet(7, 1, __LINE__);
  // Colour-mapped pixels are palette indexes, and the picture keeps an index in one byte.
  if ((h.imageType == 1 || h.imageType == 9) && bits != 8) ErrSet(7, 1, __LINE__);
}

void TgaPixel(const uint8_t* src, uint8_t* dst, int32_t bytesPP) {
  if (bytesPP == 2) {
    uint16_t w = uint16_t((src[0] | (src[1] << 8)) & 0x7FFF);  // attribute bit ignored
    dst[0] = uint8_t(w);
    dst[1] = uint8_t(w >> 8);
  } else {
    std::memcpy(dst, src, size_t(bytesPP));
  }
}

// ---------------------------------------------------------------- PCX

struct PcxHeader {
  // The corners are inclusive, so a size is max - min + 1. bytesPerLine is the length of one plane
  // of a line, padding included.
  uint8_t manufacturer, version, encoding, bitsPerPlane;
  uint16_t xmin, ymin, xmax, ymax;
  uint8_t planes;
  uint16_t bytesPerLine;
};

bool ReadPcxHeader(const uint8_t* data, size_t size, PcxHeader& h) {
  if (size < 128) return false;
  ByteReader r(data, size);
  h.manufacturer = r.U8();
  h.version = r.U8();
  h.encoding = r.U8();
  h.bitsPerPlane = r.U8();
  h.xmin = r.U16();
  h.ymin = r.U16();
  h.xmax = r.U16();
  h.ymax = r.U16();
  // Jumps over the resolution, the 16-colour header palette and a reserved byte, none of which the
  // decoder uses.
  r.Seek(65);
  h.planes = r.U8();
  h.bytesPerLine = r.U16();
  return r.Ok();
}

// PCXDecode_ depends on these checks: they keep the sizes positive, each plane at least as long as
// the picture is wide, and the trailing palette inside the file.
void CheckPcx(const PcxHeader& h, size_t fileSize) {
  if (h.manufacturer != 10) ErrSet(7, 2, __LINE__);
  if (h.encoding != 1 || h.bitsPerPlane != 8 || (h.planes != 1 && h.planes != 3)) ErrSet(7, 1, __LINE__);
  if (h.xmax < h.xmin || h.ymax < h.ymin) ErrSet(7, 2, __LINE__);
  int32_t width = h.xmax - h.xmin + 1;
  // other writers pad planes to this; fewer bytes than pixels cannot be right
  if (h.bytesPerLine < width) ErrSet(7, 2, __LINE__);
  // The 256-colour palette is a marker byte and 768 colour bytes at the end of the file, behind
  // the 128-byte header and the packed data.
  if (h.planes == 1 && fileSize < 128 + 769) ErrSet(7, 2, __LINE__);
}

// ---------------------------------------------------------------- BMP

struct DibHeader {
  // The defaults matter for the 12-byte header, which has no compression field and so counts as
  // uncompressed and bottom-up. Width and height are 64 bits wide to hold every header value and
  // its negation.
  uint32_t dataPos = 0;
  uint32_t infoSize = 0;
  int64_t width = 0, height = 0;
  bool topDown = false;
  bool os2 = false;
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t masks[3] = {0, 0, 0};
};

bool ReadDibHeader(const uint8_t* data, size_t size, DibHeader& h) {
  ByteReader r(data, size);
  if (r.U8() != 'B' || r.U8() != 'M') {
    r.Fail();
    return false;
  }
  r.Skip(8);
  h.dataPos = r.U32();
  h.infoSize = r.U32();
  // The header's own size tells the layouts apart: 12 bytes means the OS/2 form with 16-bit
  // dimensions, other sizes are read as the 32-bit form.
  if (h.infoSize == 12) {
    h.os2 = true;
    h.width = r.U16();
    h.height = r.I16();
    r.U16();  // planes
    h.bitCount = r.U16();
  } else {
    h.width = r.I32();
    int32_t height = r.I32();
    r.U16();  // planes
    h.bitCount = r.U16();
    h.compression = r.U32();
    h.topDown = height < 0;
    // Negated in 64 bits because -2147483648 has no positive 32-bit counterpart.
    h.height = height < 0 ? -int64_t(height) : height;
    if (h.compression == 3) {  // BI_BITFIELDS: three masks after the 40-byte header
      // Reading stands at byte 34 here. Larger info headers keep their masks at byte 54 too, so
      // one position serves both.
      r.Seek(14 + 40);
      for (uint32_t& m : h.masks) m = r.U32();
    }
  }
  return r.Ok();
}

// The picture depth a BMP's pixels decode to, or 0 with the image error code
// of what we cannot read.
int32_t DibTargetBits(const DibHeader& h, int32_t& errCode) {
  errCode = 0;
  // Shorter headers would lack fields that were just read from those positions. The comma form
  // stores the code and returns 0.
  if (!h.os2 && h.infoSize < 40) return errCode = 2, 0;
  switch (h.compression) {
    case 0: break;
    case 1:
      if (h.bitCount != 8) return errCode = 1, 0;
      if (h.topDown) return errCode = 2, 0;  // RLE is always bottom-up
      break;
    case 3:
      if (h.bitCount == 16) {
        // The masks must match exactly, as the row decoder copies the words without rearranging
        // colour bits. Six green bits give depth 16, five give 15.
        if (h.masks[0] == 0xF800 && h.masks[1] == 0x07E0 && h.masks[2] == 0x001F) return 16;
        if (h.masks[0] == 0x7C00 && h.masks[1] == 0x03E0 && h.masks[2] == 0x001F) return 15;
      } else if (h.bitCount == 32) {
        if (h.masks[0] == 0xFF0000 && h.masks[1] == 0xFF00 && h.masks[2] == 0xFF) return 32;
      }
      return errCode = 1, 0;
    default:  // RLE4, JPEG, PNG and the rest
      return errCode = 1, 0;
  }
  switch (h.bitCount) {
    case 1:
    case 4:
    case 8: return 8;
    // Without masks a 16-bit bitmap is 5-5-5 with an unused top bit.
    case 16: return 15;
    case 24: return 24;
    case 32: return 32;
  }
  return errCode = 1, 0;
}

}  // namespace

// The setting is shared by the whole process and stays in force for later TGASave_ calls; 0 writes
// raw pixels.
int32_t TGACompression(int32_t value) {
  gTGACompression = value;
  return gTGACompression;
}

// ================================================================ decoders

void TGADecode_(const uint8_t* data, size_t size, Qimg& img) {
  Frame("ConForm.TGADecode_", [&] {
    TgaHeader h;
    if (!ReadTgaHeader(data, size, h)) ErrSet(7, 2, __LINE__);
    CheckTga(h);
    const int32_t bits = TgaBits(h);
    const int32_t bpp = (bits + 7) / 8;
    // Rounded up to whole bytes, so a 15-bit map entry takes 2.
    const size_t entryBytes = (size_t(h.mapEntryBits) + 7) / 8;
    const size_t mapPos = 18 + size_t(h.idLength);
    const size_t mapBytes = size_t(h.mapLength) * entryBytes;
    // A true-colour file may carry a colour map as well; its bytes lie before the pixels and have
    // to be skipped.
    const size_t dataPos = h.mapType != 0 ? mapPos + mapBytes : mapPos;
    if (dataPos > size) ErrSet(7, 2, __LINE__);
    const bool raw = h.imageType == 1 || h.imageType == 2;
    if (raw && uint64_t(size - dataPos) < uint64_t(h.width) * h.height * uint64_t((bits + 7) / 8))
      ErrSet(7, 9, __LINE__);  // too short for its pixels: refuse before allocating
    // a packet of 1 + bpp bytes gives at most 128 pixels: more than that cannot be in the data
    if (!raw && (uint64_t(size - dataPos) / uint64_t(1 + bpp) + 1) * 128 < uint64_t(h.width) * h.height)
      ErrSet(7, 3, __LINE__);

    // Decoding goes into a local picture. An error on the way raises before Deliver, so the
    // caller's img keeps its old content.
    Qimg pic;
    AllocPicture(pic, h.width, h.height, bits, "ConForm.TGALoad_.img");
    if (h.mapType != 0 && h.mapEntryBits != 0) {
      if (entryBytes < 2 || entryBytes > 4) ErrSet(7, 1, __LINE__);
      for (size_t i = 0; i < h.mapLength; ++i) {
        size_t index = size_t(h.mapFirst) + i;
        // Entries are placed from mapFirst on. With first index 250 and 10 entries, indexes 250 to
        // 255 are filled and the other four are dropped.
        if (index >= 256) break;  // only what fits the palette
        const uint8_t* e = data + mapPos + i * entryBytes;
        uint8_t* p = pic.palette + index * 3;
        if (entryBytes == 2) {
          // Each 5-bit colour moves to the top of its byte, so 31 becomes 248. The order is blue,
          // green, red, as the palette keeps it.
          uint16_t w = uint16_t(e[0] | (e[1] << 8));
          p[0] = uint8_t((w & 0x1F) << 3);
          p[1] = uint8_t(((w >> 5) & 0x1F) << 3);
          p[2] = uint8_t(((w >> 10) & 0x1F) << 3);
        } else {
          std::memcpy(p, e, 3);
        }
      }
    }

    const size_t row = size_t(pic.width) * size_t(bpp);
    const size_t total = row * size_t(pic.height);
    // Bit 0x20 of the descriptor marks a top-down picture; when it is clear, the first stored row
    // is the bottom one.
    const bool bottomUp = (h.descriptor & 0x20) == 0;
    const uint8_t* src = data + dataPos;
    const size_t avail = size - dataPos;
    if (raw) {
      for (int32_t y = 0; y < pic.height; ++y) {
        int32_t dy = bottomUp ? pic.height - 1 - y : y;
        const uint8_t* s = src + size_t(y) * row;
        uint8_t* d = pic.data + size_t(dy) * row;
        for (int32_t x = 0; x < pic.width; ++x) TgaPixel(s + size_t(x) * bpp, d + size_t(x) * bpp, bpp);
      }
    } else {
      // Packets are unpacked as one stream over the whole picture, since a packet may run across a
      // row end. That is why bottom-up rows are flipped afterwards instead of being placed
      // directly.
      size_t in = 0, out = 0;
      while (out < total && in < avail) {
        uint8_t hdr = src[in++];
        // The low 7 bits hold the count less one. 0x83 repeats the next pixel 4 times, 0x03 is
        // followed by 4 separate pixels.
        size_t count = (hdr & 0x7F) + 1;
        size_t room = (total - out) / size_t(bpp);
        if (count > room) count = room;  // a packet past the picture is cut there
        if (hdr & 0x80) {
          if (avail - in < size_t(bpp)) break;
          for (size_t k = 0; k < count; ++k, out += size_t(bpp)) TgaPixel(src + in, pic.data + out, bpp);
          in += size_t(bpp);
        } else {
          size_t take = count;
          // A packet cut off by the end of the data gives its whole pixels, then the loop stops
          // and the total check below raises the error.
          if ((avail - in) / size_t(bpp) < take) take = (avail - in) / size_t(bpp);
          for (size_t k = 0; k < take; ++k, in += size_t(bpp), out += size_t(bpp))
            TgaPixel(src + in, pic.data + out, bpp);
          if (take < count) break;
        }
      }
      if (out < total) ErrSet(7, 3, __LINE__);
      if (bottomUp) FlipRows(pic);
    }
    Deliver(pic, img);
  });
}

void PCXDecode_(const uint8_t* data, size_t size, Qimg& img) {
  Frame("ConForm.PCXDecode_", [&] {
    PcxHeader h;
    if (!ReadPcxHeader(data, size, h)) ErrSet(7, 2, __LINE__);
    CheckPcx(h, size);
    const int32_t width = h.xmax - h.xmin + 1;
    const int32_t height = h.ymax - h.ymin + 1;
    const size_t planes = h.planes;
    const size_t bpl = h.bytesPerLine;
    // a run of two bytes gives at most 63: refuse what the data cannot fill before allocating
    const uint64_t packed = size - 128 - (planes == 1 ? 769 : 0);
    if ((packed + 1) / 2 * 63 < uint64_t(planes) * bpl * uint64_t(height)) ErrSet(7, 3, __LINE__);
    Qimg pic;
    AllocPicture(pic, width, height, planes == 1 ? 8 : 24, "ConForm.PCXLoad_.img");

    size_t compressed = size - 128;
    if (planes == 1) {
      compressed -= 769;
      // The file stores red first and the picture blue first, so the outer two bytes of each entry
      // change places.
      const uint8_t* pal = data + size - 768;
      for (int i = 0; i < 256; ++i) {
        pic.palette[i * 3 + 0] = pal[i * 3 + 2];
        pic.palette[i * 3 + 1] = pal[i * 3 + 1];
        pic.palette[i * 3 + 2] = pal[i * 3 + 0];
      }
    }
    // One decoded line holds every plane, each bytes-per-line long.
    const size_t lineBytes = planes * bpl;
    std::vector<uint8_t> line(lineBytes);
    const uint8_t* src = data + 128;
    size_t in = 0;
    uint8_t runValue = 0;
    size_t runLeft = 0;  // a run may continue into the next line
    for (int32_t y = 0; y < height; ++y) {
      size_t out = 0;
      while (out < lineBytes) {
        // A run is cut at the end of the line and the rest kept. With 10 bytes left in the line, a
        // run of 15 fills them and leaves 5 for the next.
        if (runLeft > 0) {
          size_t n = runLeft < lineBytes - out ? runLeft : lineBytes - out;
          std::memset(line.data() + out, runValue, n);
          out += n;
          runLeft -= n;
          continue;
        }
        if (in >= compressed) ErrSet(7, 3, __LINE__);
        uint8_t b = src[in++];
        // Two top bits set mark a run, with its length in the low 6 bits: 0xC5 0x07 stands for
        // five bytes of 7. A length of 0 uses up both bytes and writes nothing.
        if (b >= 0xC0) {
          if (in >= compressed) ErrSet(7, 3, __LINE__);
          runLeft = b & 0x3F;
          runValue = src[in++];
        } else {
          line[out++] = b;
        }
      }
      uint8_t* d = pic.data + size_t(y) * size_t(pic.width) * size_t(pic.bytesPP);
      if (planes == 1) {
        // Takes only the visible pixels; the padding up to bytesPerLine stays behind.
        std::memcpy(d, line.data(), size_t(width));
      } else {
        for (int32_t x = 0; x < width; ++x) {
          // The planes follow each other as red, green, blue, so the third one supplies the first
          // byte of a pixel.
          d[x * 3 + 0] = line[2 * bpl + size_t(x)];
          d[x * 3 + 1] = line[1 * bpl + size_t(x)];
          d[x * 3 + 2] = line[size_t(x)];
        }
      }
    }
    Deliver(pic, img);
  });
}

void DIBDecode_(const uint8_t* data, size_t size, Qimg& img) {
  Frame("ConForm.DIBDecode_", [&] {
    DibHeader h;
    if (!ReadDibHeader(data, size, h)) ErrSet(7, 2, __LINE__);
    int32_t refused = 0;
    const int32_t bits = DibTargetBits(h, refused);
    if (refused != 0) ErrSet(7, refused, __LINE__);
    if (h.width <= 0 || h.height <= 0) ErrSet(7, 2, __LINE__);
    if (h.dataPos > size) ErrSet(7, 2, __LINE__);
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, 16
    // bytes. The result is at least 4 here, so the division below is defined.
    const uint64_t storedRow = (uint64_t(h.width) * h.bitCount + 31) / 32 * 4;
    // Dividing the available bytes avoids a product that could overflow. RLE8 is left out because
    // its rows have no fixed stored length.
    if (h.compression != 1 && (size - h.dataPos) / storedRow < uint64_t(h.height))
      ErrSet(7, 9, __LINE__);  // too short for its rows: refuse before allocating
    Qimg pic;
    AllocPicture(pic, h.width, h.height, bits, "ConForm.DIBLoad_.img");

    if (h.bitCount <= 8) {
      const size_t palPos = 14 + size_t(h.infoSize);
      const size_t entry = h.os2 ? 3 : 4;
      // The number of colours comes from the gap before the pixels, not from a header count.
      // Pixels at 118 behind a 40-byte header leave 118 - 54 = 64 bytes, which is 16 entries of 4.
      size_t palBytes = h.dataPos > palPos ? h.dataPos - palPos : 0;
      if (palBytes > 256 * entry) palBytes = 256 * entry;
      if (palPos + palBytes > size) ErrSet(7, 2, __LINE__);
      // Entries are blue, green, red like the palette, so three bytes are copied and a fourth, if
      // present, is ignored.
      for (size_t i = 0; i < palBytes / entry; ++i) std::memcpy(pic.palette + i * 3, data + palPos + i * entry, 3);
    }

    const uint8_t* src = data + h.dataPos;
    const size_t avail = size - h.dataPos;
    const size_t width = size_t(pic.width), height = size_t(pic.height);
    if (h.compression == 1) {
      // RLE8, bottom-up rows; output outside the picture is dropped
      size_t in = 0, x = 0, y = 0;
      bool ended = false;
      // x advances even when the pixel is dropped, so an overlong row does not spill into the next
      // one.
      auto put = [&](uint8_t v) {
        if (x < width && y < height) pic.data[(height - 1 - y) * width + x] = v;
        ++x;
      };
      // Codes are byte pairs (n, v). A nonzero n repeats v n times; with n = 0, v is 0 for end of
      // line, 1 for end of picture, 2 for a move, or a count of literal bytes.
      while (!ended && in + 2 <= avail) {
        uint8_t n = src[in], v = src[in + 1];
        in += 2;
        if (n > 0) {
          for (int k = 0; k < n; ++k) put(v);
        } else if (v == 0) {
          x = 0;
          ++y;
        } else if (v == 1) {
          ended = true;
        } else if (v == 2) {
          if (in + 2 > avail) break;
          // The move is relative, right and up by the next two bytes.
          x += src[in];
          y += src[in + 1];
          in += 2;
        } else {
          // Literals are padded to an even count, so v = 3 takes up 4 bytes of input.
          if (in + v > avail) ErrSet(7, 3, __LINE__);
          for (int k = 0; k < v; ++k) put(src[in + size_t(k)]);
          in += size_t(v) + (v & 1);
        }
        // Passing the top row counts as the end, so a stream without the end code is accepted once
        // all rows are closed.
        if (y >= height) ended = true;
      }
      if (!ended) ErrSet(7, 3, __LINE__);
    } else {
      const size_t stored = size_t(storedRow);
      const size_t outRow = width * size_t(pic.bytesPP);
      for (size_t y = 0; y < height; ++y) {
        const uint8_t* s = src + y * stored;
        // Stored row 0 is the bottom row unless the header height was negative.
        size_t dy = h.topDown ? y : height - 1 - y;
        uint8_t* d = pic.data + dy * outRow;
        switch (h.bitCount) {
          case 1:
            // The leftmost pixel is the highest bit: x = 10 reads byte 1 and shifts it by 5.
            for (size_t x = 0; x < width; ++x) d[x] = (s[x >> 3] >> (7 - (x & 7))) & 1;
            break;
          case 4:
            // Even pixels sit in the high half of the byte, odd ones in the low half.
            for (size_t x = 0; x < width; ++x) d[x] = (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4);
            break;
          case 16:
            for (size_t x = 0; x < width; ++x) {
              uint16_t w = uint16_t(s[2 * x] | (s[2 * x + 1] << 8));
              // Clears the unused bit for 5-5-5; in 5-6-5 that bit belongs to a colour and stays.
              if (bits == 15) w &= 0x7FFF;
              d[2 * x] = uint8_t(w);
              d[2 * x + 1] = uint8_t(w >> 8);
            }
            break;
          default:  // 8, 24, 32: stored as the picture keeps them
            // outRow has no padding, so the filler at the end of the stored row is not copied.
            std::memcpy(d, s, outRow);
        }
      }
    }
    Deliver(pic, img);
  });
}

// ================================================================ file readers

void TGALoad_(const std::string& fileName, Qimg& img) {
  Frame("ConForm.TGALoad_", [&] {
    std::vector<uint8_t> file = ReadWhole(fileName);
    TGADecode_(file.data(), file.size(), img);
  });
}

void PCXLoad_(const std::string& fileName, Qimg& img) {
  Frame("ConForm.PCXLoad_", [&] {
    std::vector<uint8_t> file = ReadWhole(fileName);
    PCXDecode_(file.data(), file.size(), img);
  });
}

void DIBLoad_(const std::string& fileName, Qimg& img) {
  Frame("ConForm.DIBLoad_", [&] {
    std::vector<uint8_t> file = ReadWhole(fileName);
    DIBDecode_(file.data(), file.size(), img);
  });
}

// Header checks read only the first bytes of the file.
namespace {
// fileSize receives the size of the whole file, not of the part read. A file shorter than count is
// no error here: the buffer shrinks to the bytes obtained and the header reader notices the lack.
std::vector<uint8_t> ReadHead(const std::string& name, size_t count, int64_t& fileSize) {
  int32_t id = NOT_FOUND;
  FOpen(id, name, F_READONLY);
  fileSize = FSize(id);
  std::vector<uint8_t> buf(count);
  int64_t done = 0;
  FReadPart(id, buf.data(), int64_t(count), done);
  buf.resize(size_t(done));
  FClose(id);
  return buf;
}
}  // namespace

void TGAHeader_(const std::string& fileName, QImgFile& f) {
  Frame("ConForm.TGAHeader_", [&] {
    f = QImgFile{};
    std::vector<uint8_t> head = ReadHead(fileName, 18, f.fileSize);
    TgaHeader h;
    if (!ReadTgaHeader(head.data(), head.size(), h)) ErrSet(7, 2, __LINE__);
    f.width = h.width;
    f.height = h.height;
    f.bitsPP = TgaBits(h);
    f.bytesPP = (f.bitsPP + 7) / 8;
    f.compressed = h.imageType == 9 || h.imageType == 10;
    f.bottomUp = (h.descriptor & 0x20) == 0;
    // An unsupported type or depth raises nothing here; the fields stay filled in for display and
    // valid turns false.
    f.valid = (f.bitsPP == 8 || f.bitsPP == 15 || f.bitsPP == 24 || f.bitsPP == 32) &&
              (h.imageType == 1 || h.imageType == 2 || h.imageType == 9 || h.imageType == 10);
  });
}

void PCXHeader_(const std::string& fileName, QImgFile& f) {
  Frame("ConForm.PCXHeader_", [&] {
    f = QImgFile{};
    std::vector<uint8_t> head = ReadHead(fileName, 128, f.fileSize);
    PcxHeader h;
    // A short file or a wrong first byte raises; other unsupported layouts only clear valid below.
    if (!ReadPcxHeader(head.data(), head.size(), h) || h.manufacturer != 10) ErrSet(7, 2, __LINE__);
    // Reversed corners give 0 instead of a negative size.
    f.width = h.xmax >= h.xmin ? h.xmax - h.xmin + 1 : 0;
    f.height = h.ymax >= h.ymin ? h.ymax - h.ymin + 1 : 0;
    f.bitsPP = h.planes * 8;
    f.bytesPP = h.planes;
    f.compressed = true;
    f.valid = h.encoding == 1 && h.bitsPerPlane == 8 && (h.planes == 1 || h.planes == 3) && h.bytesPerLine >= f.width;
  });
}

void DIBHeader_(const std::string& fileName, QImgFile& f) {
  Frame("ConForm.DIBHeader_", [&] {
    f = QImgFile{};
    // The extra 12 bytes hold the three colour masks behind the 40-byte header.
    std::vector<uint8_t> head = ReadHead(fileName, 14 + 40 + 12, f.fileSize);
    DibHeader h;
    if (!ReadDibHeader(head.data(), head.size(), h)) ErrSet(7, 2, __LINE__);
    // Sizes that are not positive or do not fit 32 bits are reported as 0; a stored height of
    // -2147483648 is such a case.
    f.width = h.width > 0 && h.width <= INT32_MAX ? int32_t(h.width) : 0;
    f.height = h.height > 0 && h.height <= INT32_MAX ? int32_t(h.height) : 0;
    f.bitsPP = h.bitCount == 16 ? 15 : h.bitCount;
    f.bytesPP = (f.bitsPP + 7) / 8;
    f.compressed = h.compression == 1;
    f.bottomUp = !h.topDown;
    int32_t refused = 0;
    // valid speaks of the pixel layout alone, so the caller has to look at width and height as
    // well.
    f.valid = DibTargetBits(h, refused) != 0;
  });
}

// ================================================================ writers

namespace {

// Prepares the picture in a depth the format stores, builds the file in memory
// and writes it through a temp file beside the target.
template <class Build>
void SaveWith(const char* routine, int32_t formatId, const std::string& fileName, const Qimg& img, Build build) {
  Frame(routine, [&] {
    QFFInit prep;
    // build works on prep.img, not on img, and must finish before FFDone ends the preparation. The
    // finished bytes in out do not depend on it.
    FFInit(formatId, prep, img, 1);
    std::vector<uint8_t> out;
    build(*prep.img, out);
    FFDone(prep);
    SafeSaveBytes(fileName, out.data(), out.size());
  });
}

// Called row by row, so no packet crosses a row end. The pixels A B C C C become 0x01 A B and 0x82
// C: two literals, then a run of three.
void TgaEncodeRow(const uint8_t* row, int32_t width, int32_t bpp, ByteWriter& w) {
  auto same = [&](int32_t a, int32_t b) {
    return std::memcmp(row + size_t(a) * bpp, row + size_t(b) * bpp, size_t(bpp)) == 0;
  };
  int32_t x = 0;
  while (x < width) {
    if (x + 1 < width && same(x, x + 1)) {
      int32_t n = 1;
      while (x + n < width && n < 128 && same(x, x + n)) ++n;
      w.U8(uint8_t(0x80 + n - 1));
      w.Bytes(row + size_t(x) * bpp, size_t(bpp));
      x += n;
    } else {
      // Literals stop before the next pair of equal pixels, which then starts a run. 128 is the
      // most the 7-bit count can express.
      int32_t n = 1;
      while (x + n < width && n < 128 && !(x + n + 1 < width && same(x + n, x + n + 1))) ++n;
      w.U8(uint8_t(n - 1));
      w.Bytes(row + size_t(x) * bpp, size_t(n) * bpp);
      x += n;
    }
  }
}

// A run length has 6 bits, so 100 equal bytes are split into 63 and 37.
void PcxEncode(const uint8_t* src, size_t count, ByteWriter& w) {
  size_t i = 0;
  while (i < count) {
    size_t n = 1;
    while (i + n < count && n < 63 && src[i + n] == src[i]) ++n;
    // A single byte from 0xC0 up would be read as a run mark, so it is written as a run of one:
    // 0xC8 becomes 0xC1 0xC8.
    if (n > 1 || src[i] >= 0xC0) {
      w.U8(uint8_t(0xC0 + n));
      w.U8(src[i]);
    } else {
      w.U8(src[i]);
    }
    i += n;
  }
}

}  // namespace

void TGASave_(const std::string& fileName, const Qimg& img) {
  SaveWith("ConForm.TGASave_", ffTGA, fileName, img, [](const Qimg& p, std::vector<uint8_t>& out) {
    // the header's 16-bit fields cannot hold larger pictures
    if (p.width > 0xFFFF || p.height > 0xFFFF) ErrSet(7, 5, __LINE__);
    ByteWriter w(out);
    const bool pal = p.bitsPP == 8;
    const bool rle = gTGACompression != 0;
    w.U8(0);
    w.U8(pal ? 1 : 0);
    // Adding 8 turns the raw types 1 and 2 into their run-length forms 9 and 10.
    w.U8(uint8_t((pal ? 1 : 2) + (rle ? 8 : 0)));
    w.U16(0);
    w.U16(pal ? 256 : 0);
    w.U8(pal ? 24 : 0);
    w.U16(0);
    w.U16(0);
    w.U16(uint16_t(p.width));
    w.U16(uint16_t(p.height));
    // Computed from the byte size, so a 15-bit picture is recorded as 16 bits, which TgaBits turns
    // back into 15.
    w.U8(uint8_t(p.bytesPP * 8));
    // A descriptor of 0 announces bottom-up rows, which the loop below has to match by starting
    // with the last row.
    w.U8(0);
    if (pal) w.Bytes(p.palette, 768);
    const size_t row = size_t(p.width) * size_t(p.bytesPP);
    for (int32_t y = p.height - 1; y >= 0; --y) {
      const uint8_t* r = p.data + size_t(y) * row;
      if (rle)
        TgaEncodeRow(r, p.width, p.bytesPP, w);
      else
        w.Bytes(r, row);
    }
  });
}

void PCXSave_(const std::string& fileName, const Qimg& img) {
  SaveWith("ConForm.PCXSave_", ffPCX, fileName, img, [](const Qimg& p, std::vector<uint8_t>& out) {
    // the header's 16-bit fields hold the width rounded up to even and the height
    if (p.width > 0xFFFE || p.height > 0xFFFF) ErrSet(7, 5, __LINE__);
    ByteWriter w(out);
    const int32_t planes = p.bytesPP;  // 1 or 3
    // Rounded up to even: a width of 5 gives 6 bytes per plane.
    const size_t bpl = (size_t(p.width) + 1) & ~size_t(1);
    w.U8(10);
    w.U8(5);
    w.U8(1);
    w.U8(8);
    w.U16(0);
    w.U16(0);
    // The corners are inclusive and start at 0, hence size less one.
    w.U16(uint16_t(p.width - 1));
    w.U16(uint16_t(p.height - 1));
    w.U16(uint16_t(p.width));
    w.U16(uint16_t(p.height));
    w.Zeros(48);  // header palette
    w.U8(0);
    w.U8(uint8_t(planes));
    w.U16(uint16_t(bpl));
    // 68 bytes are written so far; the pixel data has to begin at 128.
    w.Zeros(128 - 68);
    // every plane padded to bytes-per-line, as readers expect
    std::vector<uint8_t> line(bpl * size_t(planes), 0);
    for (int32_t y = 0; y < p.height; ++y) {
      const uint8_t* r = p.data + size_t(y) * size_t(p.width) * size_t(planes);
      if (planes == 1) {
        // Copies width bytes only, so the padding byte of an odd width keeps its initial 0.
        std::memcpy(line.data(), r, size_t(p.width));
      } else {
        for (int32_t x = 0; x < p.width; ++x) {
          line[size_t(x)] = r[x * 3 + 2];
          line[bpl + size_t(x)] = r[x * 3 + 1];
          line[2 * bpl + size_t(x)] = r[x * 3 + 0];
        }
      }
      // All planes of a line are packed together, so a run may pass from one plane to the next but
      // not into another line.
      PcxEncode(line.data(), line.size(), w);
    }
    if (planes == 1) {
      // This marker and the 768 colour bytes form the 769-byte trailer that PCXDecode_ takes off
      // the end.
      w.U8(12);
      for (int i = 0; i < 256; ++i) {
        w.U8(p.palette[i * 3 + 2]);
        w.U8(p.palette[i * 3 + 1]);
        w.U8(p.palette[i * 3 + 0]);
      }
    }
  });
}

void DIBSave_(const std::string& fileName, const Qimg& img) {
  SaveWith("ConForm.DIBSave_", ffBMP, fileName, img, [](const Qimg& p, std::vector<uint8_t>& out) {
    const size_t row = size_t(p.width) * size_t(p.bytesPP);
    // Rounds up to a multiple of 4, so a 15-byte row takes 16.
    const size_t padded = (row + 3) & ~size_t(3);
    const uint32_t palBytes = p.bitsPP == 8 ? 1024 : 0;
    const uint64_t imageBytes = uint64_t(padded) * uint64_t(p.height);
    // File size and image size are 32-bit header fields; the sum is formed in 64 bits so that the
    // comparison sees its true value.
    if (54 + palBytes + imageBytes > 0xFFFFFFFFull) ErrSet(7, 5, __LINE__);
    ByteWriter w(out);
    w.U8('B');
    w.U8('M');
    w.U32(uint32_t(54 + palBytes + imageBytes));
    w.U32(0);
    w.U32(54 + palBytes);
    w.U32(40);
    w.I32(p.width);
    w.I32(p.height);
    w.U16(1);
    // A 15-bit picture is stored with 16 bits and no masks, which DibTargetBits reads back as
    // depth 15.
    w.U16(uint16_t(p.bytesPP * 8));
    w.U32(0);
    w.U32(uint32_t(imageBytes));
    w.U32(0);
    w.U32(0);
    w.U32(palBytes / 4);
    w.U32(palBytes / 4);
    for (uint32_t i = 0; i < palBytes / 4; ++i) {
      w.Bytes(p.palette + i * 3, 3);
      w.U8(0);
    }
    // The positive height written above means bottom-up, so the last picture row goes first.
    for (int32_t y = p.height - 1; y >= 0; --y) {
      w.Bytes(p.data + size_t(y) * row, row);
      w.Zeros(padded - row);
    }
  });
}

}  // namespace ts
