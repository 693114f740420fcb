// The Windows and OS/2 bitmap. The file is read whole and decoded from memory;
// every count and offset from the header is checked against the data first.
#include "formats/ConFormBmp.h"

#include <cstring>
#include <span>
#include <vector>

#include "base/ByteIO.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "formats/ConForm.h"

namespace ts {
namespace {

constexpr size_t kFileHeaderBytes = 14, kInfoHeaderBytes = 40, kOs2InfoBytes = 12;
constexpr uint32_t kRgb = 0, kRle8 = 1, kBitFields = 3;

struct DibHeader {
  uint32_t dataPos = 0;
  uint32_t infoSize = 0;
  int64_t width = 0, height = 0;
  bool topDown = false;
  bool os2 = false;
  uint16_t bitCount = 0;
  uint32_t compression = kRgb;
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
  if (h.infoSize == kOs2InfoBytes) {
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
    h.height = height < 0 ? -int64_t(height) : height;
    if (h.compression == kBitFields) {  // three masks after the 40-byte header
      r.Seek(kFileHeaderBytes + kInfoHeaderBytes);
      for (uint32_t& m : h.masks) m = r.U32();
    }
  }
  return r.Ok();
}

// The picture depth a BMP's pixels decode to, or 0 with the image error code
// of what we cannot read.
int32_t DibTargetBits(const DibHeader& h, int32_t& errCode) {
  errCode = 0;
  if (!h.os2 && h.infoSize < kInfoHeaderBytes) return errCode = kImgInvalid, 0;
  switch (h.compression) {
    case kRgb: break;
    case kRle8:
      if (h.bitCount != 8) return errCode = kImgNotSupported, 0;
      if (h.topDown) return errCode = kImgInvalid, 0;  // RLE is always bottom-up
      break;
    case kBitFields:
      if (h.bitCount == 16) {
        if (h.masks[0] == 0xF800 && h.masks[1] == 0x07E0 && h.masks[2] == 0x001F) return 16;
        if (h.masks[0] == 0x7C00 && h.masks[1] == 0x03E0 && h.masks[2] == 0x001F) return 15;
      } else if (h.bitCount == 32) {
        if (h.masks[0] == 0xFF0000 && h.masks[1] == 0xFF00 && h.masks[2] == 0xFF) return 32;
      }
      return errCode = kImgNotSupported, 0;
    default:  // RLE4, JPEG, PNG and the rest
      return errCode = kImgNotSupported, 0;
  }
  switch (h.bitCount) {
    case 1:
    case 4:
    case 8: return 8;
    case 16: return 15;
    case 24: return 24;
    case 32: return 32;
  }
  return errCode = kImgNotSupported, 0;
}

// Between the info header and the pixels: 3-byte entries (OS/2) or 4-byte
// ones, at most 256.
void ReadPalette(const uint8_t* data, size_t size, const DibHeader& h, Qimg& pic) {
  const size_t palPos = kFileHeaderBytes + size_t(h.infoSize);
  const size_t entry = h.os2 ? 3 : 4;
  size_t palBytes = h.dataPos > palPos ? h.dataPos - palPos : 0;
  if (palBytes > 256 * entry) palBytes = 256 * entry;
  if (palPos + palBytes > size) ErrSet(kErrImage, kImgInvalid, __LINE__);
  ByteReader r(data, size);
  r.Seek(palPos);
  for (size_t i = 0; i < palBytes / entry; ++i) {
    r.Bytes(pic.palette + i * 3, 3);
    r.Skip(entry - 3);
  }
}

// RLE8 over bottom-up rows: (n, v) with n > 0 is a run of n bytes v; (0, 0)
// ends the line, (0, 1) the picture, (0, 2) moves by the next two bytes,
// (0, n) is n literal bytes padded to even. Output outside the picture is dropped.
void DecodeRle8(ByteReader& r, Qimg& pic) {
  const size_t width = size_t(pic.width), height = size_t(pic.height);
  size_t x = 0, y = 0;
  bool ended = false;
  auto put = [&](uint8_t v) {
    if (x < width && y < height) pic.data[(height - 1 - y) * width + x] = v;
    ++x;
  };
  while (!ended && r.Remaining() >= 2) {
    const uint8_t n = r.U8(), v = r.U8();
    if (n > 0) {
      for (int k = 0; k < n; ++k) put(v);
    } else if (v == 0) {
      x = 0;
      ++y;
    } else if (v == 1) {
      ended = true;
    } else if (v == 2) {
      if (r.Remaining() < 2) break;
      x += r.U8();
      y += r.U8();
    } else {
      std::span<const uint8_t> literal = r.View(v);
      if (literal.empty()) ErrSet(kErrImage, kImgDecompress, __LINE__);
      for (uint8_t b : literal) put(b);
      r.Skip(v & 1);
    }
    if (y >= height) ended = true;
  }
  if (!ended) ErrSet(kErrImage, kImgDecompress, __LINE__);
}

// Rows padded to 4 bytes, bottom-up unless the height was negative; 1- and
// 4-bit pixels become one byte each (most significant first).
void DecodeRows(ByteReader& r, const DibHeader& h, size_t storedRow, int32_t bits, Qimg& pic) {
  const size_t width = size_t(pic.width), height = size_t(pic.height);
  const size_t outRow = width * size_t(pic.bytesPP);
  for (size_t y = 0; y < height; ++y) {
    std::span<const uint8_t> row = r.View(storedRow);
    if (row.empty()) ErrSet(kErrImage, kImgCorrupted, __LINE__);
    const uint8_t* s = row.data();
    uint8_t* d = pic.data + (h.topDown ? y : height - 1 - y) * outRow;
    switch (h.bitCount) {
      case 1:
        for (size_t x = 0; x < width; ++x) d[x] = (s[x >> 3] >> (7 - (x & 7))) & 1;
        break;
      case 4:
        for (size_t x = 0; x < width; ++x) d[x] = (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4);
        break;
      case 16:
        for (size_t x = 0; x < width; ++x) {
          uint16_t w = LoadLE16(s + 2 * x);
          if (bits == 15) w &= 0x7FFF;
          StoreLE16(d + 2 * x, w);
        }
        break;
      default:  // 8, 24, 32: stored as the picture keeps them
        std::memcpy(d, s, outRow);
    }
  }
}

void BuildBmp(const Qimg& p, std::vector<uint8_t>& out) {
  const size_t row = size_t(p.width) * size_t(p.bytesPP);
  const size_t padded = (row + 3) & ~size_t(3);
  const uint32_t palBytes = p.bitsPP == 8 ? 1024 : 0;
  const uint32_t headers = uint32_t(kFileHeaderBytes + kInfoHeaderBytes);
  const uint64_t imageBytes = uint64_t(padded) * uint64_t(p.height);
  if (headers + palBytes + imageBytes > 0xFFFFFFFFull) ErrSet(kErrImage, kImgCompress, __LINE__);
  ByteWriter w(out);
  w.U8('B');
  w.U8('M');
  w.U32(uint32_t(headers + palBytes + imageBytes));
  w.U32(0);
  w.U32(headers + palBytes);
  w.U32(kInfoHeaderBytes);
  w.I32(p.width);
  w.I32(p.height);
  w.U16(1);
  w.U16(uint16_t(p.bytesPP * 8));
  w.U32(kRgb);
  w.U32(uint32_t(imageBytes));
  w.U32(0);
  w.U32(0);
  w.U32(palBytes / 4);
  w.U32(palBytes / 4);
  for (uint32_t i = 0; i < palBytes / 4; ++i) {
    w.Bytes(p.palette + i * 3, 3);
    w.U8(0);
  }
  for (int32_t y = p.height - 1; y >= 0; --y) {
    w.Bytes(p.data + size_t(y) * row, row);
    w.Zeros(padded - row);
  }
}

}  // namespace

void DIBHeader_(const std::string& fileName, QImgFile& f) {
  Frame("ConForm.DIBHeader_", [&] {
    f = QImgFile{};
    std::vector<uint8_t> head =
        ImgFileReadHead(fileName, kFileHeaderBytes + kInfoHeaderBytes + kOs2InfoBytes, f.fileSize);
    DibHeader h;
    if (!ReadDibHeader(head.data(), head.size(), h)) ErrSet(kErrImage, kImgInvalid, __LINE__);
    f.width = h.width > 0 && h.width <= INT32_MAX ? int32_t(h.width) : 0;
    f.height = h.height > 0 && h.height <= INT32_MAX ? int32_t(h.height) : 0;
    f.bitsPP = h.bitCount == 16 ? 15 : h.bitCount;
    f.bytesPP = (f.bitsPP + 7) / 8;
    f.compressed = h.compression == kRle8;
    f.bottomUp = !h.topDown;
    int32_t refused = 0;
    f.valid = DibTargetBits(h, refused) != 0;
  });
}

void DIBInfo(const std::string& fileName, QffInfo& info) {
  Frame("ConForm.DIBInfo", [&] {
    QImgFile f;
    DIBHeader_(fileName, f);
    ImgFileInfo(f, info, f.width > 0 && f.height > 0);
  });
}

void DIBDecode_(const uint8_t* data, size_t size, Qimg& img) {
  Frame("ConForm.DIBDecode_", [&] {
    DibHeader h;
    if (!ReadDibHeader(data, size, h)) ErrSet(kErrImage, kImgInvalid, __LINE__);
    int32_t refused = 0;
    const int32_t bits = DibTargetBits(h, refused);
    if (refused != 0) ErrSet(kErrImage, refused, __LINE__);
    if (h.width <= 0 || h.height <= 0) ErrSet(kErrImage, kImgInvalid, __LINE__);
    if (h.dataPos > size) ErrSet(kErrImage, kImgInvalid, __LINE__);
    const uint64_t storedRow = (uint64_t(h.width) * h.bitCount + 31) / 32 * 4;
    if (h.compression != kRle8 && (size - h.dataPos) / storedRow < uint64_t(h.height))
      ErrSet(kErrImage, kImgCorrupted, __LINE__);  // too short for its rows: refuse before allocating
    ByteReader r(data, size);
    r.Seek(h.dataPos);
    // rows checked above cannot fail half-way: a picture of the same shape
    // (the last member of a sequence) takes them without a new block
    if (h.compression != kRle8 && ImgIsAlloc(img) && img.width == h.width && img.height == h.height &&
        img.bitsPP == bits && int64_t(img.size) == ImgBytes(img.width, img.height, bits)) {
      std::memset(img.palette, 0, sizeof img.palette);
      img.reserved = 0;
      if (h.bitCount <= 8) ReadPalette(data, size, h, img);
      DecodeRows(r, h, size_t(storedRow), bits, img);
      return;
    }
    Qimg pic;
    ImgFileAlloc(pic, h.width, h.height, bits, "ConForm.DIBLoad_.img");
    if (h.bitCount <= 8) ReadPalette(data, size, h, pic);

    if (h.compression == kRle8) {
      DecodeRle8(r, pic);
    } else {
      DecodeRows(r, h, size_t(storedRow), bits, pic);
    }
    ImgFileDeliver(pic, img);
  });
}

void DIBLoad_(const std::string& fileName, Qimg& img) { ImgFileLoad("ConForm.DIBLoad_", fileName, img, DIBDecode_); }

void DIBSave_(const std::string& fileName, const Qimg& img) {
  ImgFileSave("ConForm.DIBSave_", ffBMP, fileName, img, BuildBmp);
}

}  // namespace ts
