// Truevision TGA. The file is read whole and decoded from memory; every count
// and offset from the header is checked against the data first.
#include "formats/ConFormTga.h"

#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "base/ByteIO.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "formats/ConForm.h"

namespace ts {
namespace {

int32_t gTGACompression = -1;

struct TgaHeader {
  uint8_t idLength, mapType, imageType;
  uint16_t mapFirst, mapLength;
  uint8_t mapEntryBits;
  uint16_t width, height;
  uint8_t depth, descriptor;
};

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

bool KnownType(const TgaHeader& h) {
  return h.imageType == 1 || h.imageType == 2 || h.imageType == 9 || h.imageType == 10;
}
bool Compressed(const TgaHeader& h) { return h.imageType == 9 || h.imageType == 10; }
int32_t TgaBits(const TgaHeader& h) { return h.depth == 16 ? 15 : h.depth; }
bool KnownBits(int32_t bits) { return bits == 8 || bits == 15 || bits == 24 || bits == 32; }

// Refuses what the decoder cannot take; the error raises in the caller's scope.
void CheckTga(const TgaHeader& h) {
  if (!KnownType(h)) ErrSet(kErrImage, kImgInvalid, __LINE__);
  if (!KnownBits(TgaBits(h))) ErrSet(kErrImage, kImgNotSupported, __LINE__);
  if ((h.imageType == 1 || h.imageType == 9) && TgaBits(h) != 8) ErrSet(kErrImage, kImgNotSupported, __LINE__);
}

void TgaPixel(const uint8_t* src, uint8_t* dst, int32_t bytesPP) {
  if (bytesPP == 2) {
    StoreLE16(dst, LoadLE16(src) & 0x7FFF);  // attribute bit ignored
  } else {
    std::memcpy(dst, src, size_t(bytesPP));
  }
}

// The colour map into the palette from its first index on; only what fits 256 entries.
void ReadColourMap(ByteReader& r, const TgaHeader& h, size_t entryBytes, Qimg& pic) {
  if (entryBytes < 2 || entryBytes > 4) ErrSet(kErrImage, kImgNotSupported, __LINE__);
  for (size_t i = 0; i < h.mapLength; ++i) {
    const size_t index = size_t(h.mapFirst) + i;
    if (index >= 256) break;
    std::span<const uint8_t> e = r.View(entryBytes);
    if (e.empty()) break;
    uint8_t* p = pic.palette + index * 3;
    if (entryBytes == 2) {
      const uint16_t w = LoadLE16(e.data());
      p[0] = uint8_t((w & 0x1F) << 3);
      p[1] = uint8_t(((w >> 5) & 0x1F) << 3);
      p[2] = uint8_t(((w >> 10) & 0x1F) << 3);
    } else {
      std::memcpy(p, e.data(), 3);
    }
  }
}

// Packets of header byte h: h >= 128 is a run of h - 127 copies of the next
// pixel, else h + 1 literal pixels. A packet past the picture is cut there;
// data that ends before the picture is full gives (7, 3).
void DecodeRle(ByteReader& r, Qimg& pic) {
  const size_t bpp = size_t(pic.bytesPP);
  const size_t total = size_t(pic.width) * bpp * size_t(pic.height);
  size_t out = 0;
  while (out < total && r.Remaining() > 0) {
    const uint8_t hdr = r.U8();
    size_t count = (hdr & 0x7F) + 1;
    const size_t room = (total - out) / bpp;
    if (count > room) count = room;
    if (hdr & 0x80) {
      std::span<const uint8_t> px = r.View(bpp);
      if (px.empty()) break;
      for (size_t k = 0; k < count; ++k, out += bpp) TgaPixel(px.data(), pic.data + out, int32_t(bpp));
    } else {
      const size_t take = count < r.Remaining() / bpp ? count : r.Remaining() / bpp;
      std::span<const uint8_t> px = r.View(take * bpp);
      for (size_t k = 0; k < take; ++k, out += bpp) TgaPixel(px.data() + k * bpp, pic.data + out, int32_t(bpp));
      if (take < count) break;
    }
  }
  if (out < total) ErrSet(kErrImage, kImgDecompress, __LINE__);
}

void DecodeRaw(ByteReader& r, bool bottomUp, Qimg& pic) {
  const size_t bpp = size_t(pic.bytesPP);
  const size_t row = size_t(pic.width) * bpp;
  for (int32_t y = 0; y < pic.height; ++y) {
    std::span<const uint8_t> s = r.View(row);
    if (s.empty()) ErrSet(kErrImage, kImgCorrupted, __LINE__);
    const int32_t dy = bottomUp ? pic.height - 1 - y : y;
    uint8_t* d = pic.data + size_t(dy) * row;
    for (size_t x = 0; x < size_t(pic.width); ++x) TgaPixel(s.data() + x * bpp, d + x * bpp, int32_t(bpp));
  }
}

void MirrorRows(Qimg& pic) {
  const size_t bpp = size_t(pic.bytesPP), w = size_t(pic.width);
  if (w < 2) return;
  for (int32_t y = 0; y < pic.height; ++y) {
    uint8_t* row = pic.data + size_t(y) * w * bpp;
    for (size_t a = 0, b = w - 1; a < b; ++a, --b)
      for (size_t k = 0; k < bpp; ++k) std::swap(row[a * bpp + k], row[b * bpp + k]);
  }
}

// One row into packets (packets never span rows): equal neighbours make a run
// (at most 128 pixels), the rest literal packets that end where a run begins.
void EncodeRow(const uint8_t* row, int32_t width, int32_t bpp, ByteWriter& w) {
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
      int32_t n = 1;
      while (x + n < width && n < 128 && !(x + n + 1 < width && same(x + n, x + n + 1))) ++n;
      w.U8(uint8_t(n - 1));
      w.Bytes(row + size_t(x) * bpp, size_t(n) * bpp);
      x += n;
    }
  }
}

void BuildTga(const Qimg& p, std::vector<uint8_t>& out) {
  // the header's 16-bit fields cannot hold larger pictures
  if (p.width > 0xFFFF || p.height > 0xFFFF) ErrSet(kErrImage, kImgCompress, __LINE__);
  ByteWriter w(out);
  const bool pal = p.bitsPP == 8;
  const bool rle = gTGACompression != 0;
  w.U8(0);
  w.U8(pal ? 1 : 0);
  w.U8(uint8_t((pal ? 1 : 2) + (rle ? 8 : 0)));
  w.U16(0);
  w.U16(pal ? 256 : 0);
  w.U8(pal ? 24 : 0);
  w.U16(0);
  w.U16(0);
  w.U16(uint16_t(p.width));
  w.U16(uint16_t(p.height));
  w.U8(uint8_t(p.bytesPP * 8));
  w.U8(0);  // bottom-up
  if (pal) w.Bytes(p.palette, 768);
  const size_t row = size_t(p.width) * size_t(p.bytesPP);
  for (int32_t y = p.height - 1; y >= 0; --y) {
    const uint8_t* r = p.data + size_t(y) * row;
    if (rle)
      EncodeRow(r, p.width, p.bytesPP, w);
    else
      w.Bytes(r, row);
  }
}

}  // namespace

void TGAHeader_(const std::string& fileName, QImgFile& f) {
  Frame("ConForm.TGAHeader_", [&] {
    f = QImgFile{};
    std::vector<uint8_t> head = ImgFileReadHead(fileName, 18, f.fileSize);
    TgaHeader h;
    if (!ReadTgaHeader(head.data(), head.size(), h)) ErrSet(kErrImage, kImgInvalid, __LINE__);
    f.width = h.width;
    f.height = h.height;
    f.bitsPP = TgaBits(h);
    f.bytesPP = (f.bitsPP + 7) / 8;
    f.compressed = Compressed(h);
    f.bottomUp = (h.descriptor & 0x20) == 0;
    f.valid = KnownBits(f.bitsPP) && KnownType(h);
  });
}

void TGAInfo(const std::string& fileName, QffInfo& info) {
  Frame("ConForm.TGAInfo", [&] {
    QImgFile f;
    TGAHeader_(fileName, f);
    ImgFileInfo(f, info, f.bitsPP >= 1 && f.bitsPP <= 32);
  });
}

void TGADecode_(const uint8_t* data, size_t size, Qimg& img) {
  Frame("ConForm.TGADecode_", [&] {
    TgaHeader h;
    if (!ReadTgaHeader(data, size, h)) ErrSet(kErrImage, kImgInvalid, __LINE__);
    CheckTga(h);
    const int32_t bits = TgaBits(h);
    const int32_t bpp = (bits + 7) / 8;
    const size_t entryBytes = (size_t(h.mapEntryBits) + 7) / 8;
    // the colour map follows the image ID field, the pixels follow the map when there is one
    const size_t mapPos = 18 + size_t(h.idLength);
    const size_t mapBytes = size_t(h.mapLength) * entryBytes;
    const size_t dataPos = h.mapType != 0 ? mapPos + mapBytes : mapPos;
    if (dataPos > size) ErrSet(kErrImage, kImgInvalid, __LINE__);
    const uint64_t pixels = uint64_t(h.width) * h.height;
    if (!Compressed(h) && uint64_t(size - dataPos) < pixels * uint64_t(bpp))
      ErrSet(kErrImage, kImgCorrupted, __LINE__);  // too short for its pixels: refuse before allocating
    // a packet of 1 + bpp bytes gives at most 128 pixels: more than that cannot be in the data
    if (Compressed(h) && (uint64_t(size - dataPos) / uint64_t(1 + bpp) + 1) * 128 < pixels)
      ErrSet(kErrImage, kImgDecompress, __LINE__);

    Qimg pic;
    ImgFileAlloc(pic, h.width, h.height, bits, "ConForm.TGALoad_.img");
    ByteReader r(data, size);
    if (h.mapType != 0 && h.mapEntryBits != 0) {
      r.Seek(mapPos);
      ReadColourMap(r, h, entryBytes, pic);
    }
    r.Seek(dataPos);
    const bool bottomUp = (h.descriptor & 0x20) == 0;
    if (Compressed(h)) {
      DecodeRle(r, pic);
      if (bottomUp) ImgFileFlipRows(pic);
    } else {
      DecodeRaw(r, bottomUp, pic);
    }
    // bit 4: the first stored pixel of a row is its rightmost one
    if (h.descriptor & 0x10) MirrorRows(pic);
    ImgFileDeliver(pic, img);
  });
}

void TGALoad_(const std::string& fileName, Qimg& img) { ImgFileLoad("ConForm.TGALoad_", fileName, img, TGADecode_); }

void TGASave_(const std::string& fileName, const Qimg& img) {
  ImgFileSave("ConForm.TGASave_", ffTGA, fileName, img, BuildTga);
}

int32_t TGACompression(int32_t value) {
  gTGACompression = value;
  return gTGACompression;
}

}  // namespace ts
