// ZSoft PCX. The file is read whole and decoded from memory; every count and
// offset from the header is checked against the data first.
#include "formats/ConFormPcx.h"

#include <cstring>
#include <vector>

#include "base/ByteIO.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "formats/ConForm.h"

namespace ts {
namespace {

constexpr size_t kHeaderBytes = 128;
// an 8-bit file ends with the marker byte 12 and 256 palette entries of red, green, blue
constexpr size_t kPaletteBytes = 768, kPaletteTail = 1 + kPaletteBytes;

struct PcxHeader {
  uint8_t manufacturer, version, encoding, bitsPerPlane;
  uint16_t xmin, ymin, xmax, ymax;
  uint8_t planes;
  uint16_t bytesPerLine;
};

bool ReadPcxHeader(const uint8_t* data, size_t size, PcxHeader& h) {
  if (size < kHeaderBytes) return false;
  ByteReader r(data, size);
  h.manufacturer = r.U8();
  h.version = r.U8();
  h.encoding = r.U8();
  h.bitsPerPlane = r.U8();
  h.xmin = r.U16();
  h.ymin = r.U16();
  h.xmax = r.U16();
  h.ymax = r.U16();
  r.Seek(65);
  h.planes = r.U8();
  h.bytesPerLine = r.U16();
  return r.Ok();
}

int32_t PcxWidth(const PcxHeader& h) { return h.xmax >= h.xmin ? h.xmax - h.xmin + 1 : 0; }
int32_t PcxHeight(const PcxHeader& h) { return h.ymax >= h.ymin ? h.ymax - h.ymin + 1 : 0; }
bool Decodable(const PcxHeader& h) {
  return h.encoding == 1 && h.bitsPerPlane == 8 && (h.planes == 1 || h.planes == 3) && h.bytesPerLine >= PcxWidth(h);
}

void CheckPcx(const PcxHeader& h, size_t fileSize) {
  if (h.manufacturer != 10) ErrSet(kErrImage, kImgInvalid, __LINE__);
  if (h.encoding != 1 || h.bitsPerPlane != 8 || (h.planes != 1 && h.planes != 3))
    ErrSet(kErrImage, kImgNotSupported, __LINE__);
  if (h.xmax < h.xmin || h.ymax < h.ymin) ErrSet(kErrImage, kImgInvalid, __LINE__);
  // other writers pad planes to this; fewer bytes than pixels cannot be right
  if (h.bytesPerLine < PcxWidth(h)) ErrSet(kErrImage, kImgInvalid, __LINE__);
  if (h.planes == 1 && fileSize < kHeaderBytes + kPaletteTail) ErrSet(kErrImage, kImgInvalid, __LINE__);
}

// The last 768 bytes, whether or not the marker byte precedes them.
void ReadPalette(const uint8_t* data, size_t size, Qimg& pic) {
  ByteReader r(data, size);
  r.Seek(size - kPaletteBytes);
  for (int i = 0; i < 256; ++i) {
    pic.palette[i * 3 + 2] = r.U8();
    pic.palette[i * 3 + 1] = r.U8();
    pic.palette[i * 3 + 0] = r.U8();
  }
}

// A byte >= 0xC0 is a run header (count in the low six bits, the value
// follows), any other byte a literal. A run may continue into the next line.
class RunDecoder {
 public:
  explicit RunDecoder(ByteReader& r) : r_(r) {}
  void Line(uint8_t* out, size_t count) {
    size_t done = 0;
    while (done < count) {
      if (runLeft_ > 0) {
        const size_t n = runLeft_ < count - done ? runLeft_ : count - done;
        std::memset(out + done, runValue_, n);
        done += n;
        runLeft_ -= n;
        continue;
      }
      if (r_.Remaining() == 0) ErrSet(kErrImage, kImgDecompress, __LINE__);
      const uint8_t b = r_.U8();
      if (b >= 0xC0) {
        if (r_.Remaining() == 0) ErrSet(kErrImage, kImgDecompress, __LINE__);
        runLeft_ = b & 0x3F;
        runValue_ = r_.U8();
      } else {
        out[done++] = b;
      }
    }
  }

 private:
  ByteReader& r_;
  uint8_t runValue_ = 0;
  size_t runLeft_ = 0;
};

// A run of 2 to 63 equal bytes becomes 0xC0 + count and the byte; a single
// byte of 0xC0 or above is written as a run of one.
void EncodeLine(const uint8_t* src, size_t count, ByteWriter& w) {
  size_t i = 0;
  while (i < count) {
    size_t n = 1;
    while (i + n < count && n < 63 && src[i + n] == src[i]) ++n;
    if (n > 1 || src[i] >= 0xC0) {
      w.U8(uint8_t(0xC0 + n));
      w.U8(src[i]);
    } else {
      w.U8(src[i]);
    }
    i += n;
  }
}

void BuildPcx(const Qimg& p, std::vector<uint8_t>& out) {
  // the header's 16-bit fields hold the width rounded up to even and the height
  if (p.width > 0xFFFE || p.height > 0xFFFF) ErrSet(kErrImage, kImgCompress, __LINE__);
  ByteWriter w(out);
  const int32_t planes = p.bytesPP;  // 1 or 3
  const size_t bpl = (size_t(p.width) + 1) & ~size_t(1);
  w.U8(10);
  w.U8(5);
  w.U8(1);
  w.U8(8);
  w.U16(0);
  w.U16(0);
  w.U16(uint16_t(p.width - 1));
  w.U16(uint16_t(p.height - 1));
  w.U16(uint16_t(p.width));
  w.U16(uint16_t(p.height));
  w.Zeros(48);  // header palette
  w.U8(0);
  w.U8(uint8_t(planes));
  w.U16(uint16_t(bpl));
  w.Zeros(kHeaderBytes - 68);
  // every plane padded to bytes-per-line, as readers expect
  std::vector<uint8_t> line(bpl * size_t(planes), 0);
  for (int32_t y = 0; y < p.height; ++y) {
    const uint8_t* r = p.data + size_t(y) * size_t(p.width) * size_t(planes);
    if (planes == 1) {
      std::memcpy(line.data(), r, size_t(p.width));
    } else {
      for (int32_t x = 0; x < p.width; ++x) {
        line[size_t(x)] = r[x * 3 + 2];
        line[bpl + size_t(x)] = r[x * 3 + 1];
        line[2 * bpl + size_t(x)] = r[x * 3 + 0];
      }
    }
    EncodeLine(line.data(), line.size(), w);
  }
  if (planes == 1) {
    w.U8(12);
    for (int i = 0; i < 256; ++i) {
      w.U8(p.palette[i * 3 + 2]);
      w.U8(p.palette[i * 3 + 1]);
      w.U8(p.palette[i * 3 + 0]);
    }
  }
}

}  // namespace

void PCXHeader_(const std::string& fileName, QImgFile& f) {
  Frame("ConForm.PCXHeader_", [&] {
    f = QImgFile{};
    std::vector<uint8_t> head = ImgFileReadHead(fileName, kHeaderBytes, f.fileSize);
    PcxHeader h;
    if (!ReadPcxHeader(head.data(), head.size(), h) || h.manufacturer != 10) ErrSet(kErrImage, kImgInvalid, __LINE__);
    f.width = PcxWidth(h);
    f.height = PcxHeight(h);
    f.bitsPP = h.planes * 8;
    f.bytesPP = h.planes;
    f.compressed = true;
    f.valid = Decodable(h);
  });
}

void PCXInfo(const std::string& fileName, QffInfo& info) {
  Frame("ConForm.PCXInfo", [&] {
    QImgFile f;
    PCXHeader_(fileName, f);
    ImgFileInfo(f, info, f.width > 0 && f.height > 0);
  });
}

void PCXDecode_(const uint8_t* data, size_t size, Qimg& img) {
  Frame("ConForm.PCXDecode_", [&] {
    PcxHeader h;
    if (!ReadPcxHeader(data, size, h)) ErrSet(kErrImage, kImgInvalid, __LINE__);
    CheckPcx(h, size);
    const int32_t width = PcxWidth(h), height = PcxHeight(h);
    const size_t planes = h.planes;
    const size_t bpl = h.bytesPerLine;
    const size_t packed = size - kHeaderBytes - (planes == 1 ? kPaletteTail : 0);
    // a run of two bytes gives at most 63: refuse what the data cannot fill before allocating
    if ((uint64_t(packed) + 1) / 2 * 63 < uint64_t(planes) * bpl * uint64_t(height))
      ErrSet(kErrImage, kImgDecompress, __LINE__);
    Qimg pic;
    ImgFileAlloc(pic, width, height, planes == 1 ? 8 : 24, "ConForm.PCXLoad_.img");
    if (planes == 1) ReadPalette(data, size, pic);

    // one decoded line holds every plane, each bytes-per-line long
    ByteReader r(data + kHeaderBytes, packed);
    RunDecoder runs(r);
    std::vector<uint8_t> line(planes * bpl);
    for (int32_t y = 0; y < height; ++y) {
      runs.Line(line.data(), line.size());
      uint8_t* d = pic.data + size_t(y) * size_t(pic.width) * size_t(pic.bytesPP);
      if (planes == 1) {
        std::memcpy(d, line.data(), size_t(width));
      } else {
        for (int32_t x = 0; x < width; ++x) {
          d[x * 3 + 0] = line[2 * bpl + size_t(x)];
          d[x * 3 + 1] = line[1 * bpl + size_t(x)];
          d[x * 3 + 2] = line[size_t(x)];
        }
      }
    }
    ImgFileDeliver(pic, img);
  });
}

void PCXLoad_(const std::string& fileName, Qimg& img) { ImgFileLoad("ConForm.PCXLoad_", fileName, img, PCXDecode_); }

void PCXSave_(const std::string& fileName, const Qimg& img) {
  ImgFileSave("ConForm.PCXSave_", ffPCX, fileName, img, BuildPcx);
}

}  // namespace ts
