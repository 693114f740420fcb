/*
 * Reads and writes SGI pictures, whose channels lie in separate planes with the bottom row first.
 * Decoding checks the header and the space the tables or planes need, then collects the planes of
 * one file row and interleaves them into a picture row. Build does the reverse, taking one plane
 * of one row at a time through GatherPlane and, when encoding, EncodeRow. In encoded files two
 * tables give the offset and length of each row, and both directions index them by plane, then
 * file row. SGICompression sets the one shared setting, which Build reads.
 */
#include "formats/FF_SGI.h"

#include <cstring>
#include <vector>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "formats/ConForm.h"
#include "formats/ConFormImgFile.h"
#include "formats/FF_Still.h"

namespace ts {
namespace {

// Any non-zero value selects run-length coding, so the initial -1 does too.
int32_t gSGICompression = -1;

// Rows or tables begin here; the header is padded with zeros up to this offset.
constexpr size_t kDataStart = 512;

// One run-length coded row into a plane of xsize bytes; a packet that would pass
// the plane's end is cut there, the row's data ending early leaves the rest as it is.
void DecodeRow(const uint8_t* p, size_t length, uint8_t* plane, size_t xsize) {
  size_t in = 0, out = 0;
  while (in < length && out < xsize) {
    const uint8_t control = p[in++];
    // The low seven bits are the count and the high bit marks literals: 83 01 02 03 gives three
    // different bytes, 04 09 gives four 09 bytes. A zero count ends the row.
    size_t count = control & 0x7F;
    if (count == 0) break;
    if (count > xsize - out) count = xsize - out;
    if (control & 0x80) {
      // count is already limited by the plane; this limits it by the input as well, so the copy
      // stays inside both.
      if (count > length - in) count = length - in;
      std::memcpy(plane + out, p + in, count);
      in += count;
    } else {
      if (in >= length) break;
      std::memset(plane + out, p[in++], count);
    }
    out += count;
  }
}

// Runs of 2..126 equal bytes as (count, byte); other bytes in literal packets
// of at most 125, ended where a run begins; the row ends with a 0 byte.
void EncodeRow(const uint8_t* row, size_t n, std::vector<uint8_t>& out) {
  // The row 7 7 7 1 2 becomes 03 07 82 01 02 00: a run, a literal packet of two, and the end byte.
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 126 && row[i + run] == row[i]) ++run;
    if (run >= 2) {
      out.push_back(uint8_t(run));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    // No run starts at i, so the scan takes at least one byte. The packet's count is therefore
    // never 0, which would end the row.
    const size_t start = i;
    while (i < n && i - start < 125 && !(i + 1 < n && row[i + 1] == row[i])) ++i;
    out.push_back(uint8_t(0x80 + (i - start)));
    out.insert(out.end(), row + start, row + i);
  }
  out.push_back(0);
}

// Bytes of plane z of a picture row: the red plane first.
void GatherPlane(const Qimg& img, int32_t y, uint32_t z, uint8_t* plane) {
  const int32_t bpp = img.bytesPP;
  // Pixels are stored blue, green, red, alpha, while the file wants the red plane first: plane 0
  // comes from byte 2, plane 2 from byte 0.
  static constexpr int kByteOf[4] = {2, 1, 0, 3};
  const uint8_t* src = img.data + size_t(y) * size_t(img.width) * size_t(bpp) + kByteOf[z];
  for (int32_t x = 0; x < img.width; ++x) plane[x] = src[size_t(x) * size_t(bpp)];
}

void Build(const Qimg& img, std::vector<uint8_t>& out) {
  const bool rle = gSGICompression != 0;
  const uint32_t zsize = uint32_t(img.bytesPP);
  const size_t w = size_t(img.width), h = size_t(img.height);
  // the format's sizes are 16-bit
  if (w > 65535 || h > 65535) ErrSet(kErrImage, kImgCompress, __LINE__);
  // The Put calls append, so their order is the header's layout, and out must be empty on entry
  // for the row offsets to count from the start of the file.
  PutBE16(out, 474);
  out.push_back(rle ? 1 : 0);
  out.push_back(1);
  PutBE16(out, 3);
  PutBE16(out, uint16_t(w));
  PutBE16(out, uint16_t(h));
  PutBE16(out, uint16_t(zsize));
  PutBE32(out, 0);
  PutBE32(out, 255);
  out.resize(kDataStart, 0);  // dummy, name, colour-map id 0, padding
  std::vector<uint8_t> plane(w);
  if (!rle) {
    for (uint32_t z = 0; z < zsize; ++z)
      for (size_t y = h; y-- > 0;) {
        GatherPlane(img, int32_t(y), z, plane.data());
        out.insert(out.end(), plane.begin(), plane.end());
      }
    return;
  }
  // Two tables of 4-byte entries, one entry per row and plane: with 100 rows and 3 planes they
  // take 2400 bytes, and the first row starts at 2912.
  const size_t tables = kDataStart + 2 * 4 * h * zsize;
  out.resize(tables, 0);
  std::vector<uint32_t> starts(h * zsize), lengths(h * zsize);
  for (uint32_t z = 0; z < zsize; ++z)
    for (size_t y = h; y-- > 0;) {
      GatherPlane(img, int32_t(y), z, plane.data());
      const size_t at = out.size();
      // the format's offsets are 32-bit
      if (at > UINT32_MAX) ErrSet(kErrImage, kImgCompress, __LINE__);
      EncodeRow(plane.data(), w, out);
      // Picture rows are visited from the last to the first: with h = 3, y = 2 is file row 0.
      const size_t fileRow = h - 1 - y;
      starts[z * h + fileRow] = uint32_t(at);
      lengths[z * h + fileRow] = uint32_t(out.size() - at);
    }
  std::vector<uint8_t> table;
  table.reserve(tables - kDataStart);
  for (uint32_t v : starts) PutBE32(table, v);
  for (uint32_t v : lengths) PutBE32(table, v);
  // Patched in last, when all lengths are known. The address is taken only now because appending
  // rows may have moved the buffer.
  std::memcpy(out.data() + kDataStart, table.data(), table.size());
}

}  // namespace

void SGIHeader_(const uint8_t* data, size_t size, QSGIFile& f) {
  f = QSGIFile{};
  if (size < kSGIHeaderBytes) ErrSet(kErrFile, kFileRead, __LINE__);
  f.fileSize = int64_t(size);
  f.magic = LoadBE16(data);
  if (f.magic != 474) ErrSet(kErrImage, kImgInvalid, __LINE__);
  f.storage = data[2];
  f.bytesPerChannel = data[3];
  f.dimension = LoadBE16(data + 4);
  f.xsize = LoadBE16(data + 6);
  f.ysize = LoadBE16(data + 8);
  f.zsize = LoadBE16(data + 10);
  f.colorMap = LoadBE32(data + 104);
  // With fewer dimensions the unused size fields are overridden by 1. An unknown dimension sets
  // zsize to 0, which makes the file unsupported rather than invalid.
  switch (f.dimension) {
    case 1: f.ysize = f.zsize = 1; break;
    case 2: f.zsize = 1; break;
    case 3: break;
    default: f.zsize = 0;
  }
  f.supported = f.bytesPerChannel == 1 && f.storage <= 1 && f.zsize >= 1 && f.zsize <= 4 && f.colorMap == 0 &&
                f.xsize > 0 && f.ysize > 0;
}

void SGIDecode_(const uint8_t* data, size_t size, Qimg& img) {
  Frame("FF_SGI.SGIDecode_", [&] {
    QSGIFile f;
    SGIHeader_(data, size, f);
    if (!f.supported) ErrSet(kErrImage, kImgNotSupported, __LINE__);
    const size_t x = f.xsize, y = f.ysize, z = f.zsize;
    // grey with alpha: the grey plane only
    const size_t planes = z == 2 ? 1 : z;
    const int32_t bits = planes == 1 ? 8 : int32_t(planes * 8);
    // the tables or planes must be there before the picture is made
    const size_t need = f.storage == 1 ? kDataStart + 2 * 4 * y * z : kDataStart + x * y * z;
    if (need > size)
      ErrSet(f.storage == 1 ? kErrImage : kErrFile, f.storage == 1 ? kImgDecompress : kFileRead, __LINE__);

    Qimg pic;
    ImgFileAlloc(pic, int64_t(x), int64_t(y), bits, "FF_SGI.SGILoad.img");
    // One file row with its planes one after another: red at 0, green at x, blue at 2x and alpha
    // at 3x.
    std::vector<uint8_t> row(x * planes);
    const uint8_t* starts = data + kDataStart;
    const uint8_t* lengths = starts + 4 * y * z;
    // the largest row a coder can write: a literal packet per 125 bytes and the end byte
    const uint64_t maxLength = 2 * uint64_t(x) * z + 2;
    for (size_t fy = 0; fy < y; ++fy) {
      for (size_t c = 0; c < planes; ++c) {
        uint8_t* plane = row.data() + c * x;
        if (f.storage == 1) {
          // Entry c * y + fy matches the order in which Build fills the tables.
          const uint64_t start = LoadBE32(starts + 4 * (c * y + fy));
          const uint64_t length = LoadBE32(lengths + 4 * (c * y + fy));
          // start is tested before size - start is formed, so the subtraction cannot wrap.
          if (length > maxLength || start > size || length > size - start) ErrSet(kErrImage, kImgDecompress, __LINE__);
          DecodeRow(data + start, size_t(length), plane, x);
        } else {
          // For 10 by 4 pixels, row 2 of plane 1 lies at 512 + 40 + 20 = 572.
          std::memcpy(plane, data + kDataStart + c * x * y + fy * x, x);
        }
      }
      // rows run bottom-up in the file
      uint8_t* dst = pic.data + (y - 1 - fy) * x * size_t(pic.bytesPP);
      if (planes == 1) {
        std::memcpy(dst, row.data(), x);
        continue;
      }
      // Only 3 or 4 planes get here, so the blue plane at 2x exists and dst moves on by one whole
      // pixel.
      for (size_t i = 0; i < x; ++i) {
        dst[0] = row[2 * x + i];
        dst[1] = row[x + i];
        dst[2] = row[i];
        if (planes == 4) dst[3] = row[3 * x + i];
        dst += planes;
      }
    }
    if (planes == 1) PalMakeGrey(pic.palette);
    ImgFileDeliver(pic, img);
  });
}

void SGILoad(const std::string& fileName, Qimg& img) {
  Frame("FF_SGI.SGILoad", [&] {
    const std::vector<uint8_t> data = ImgFileReadWhole(fileName);
    SGIDecode_(data.data(), data.size(), img);
  });
}

void SGISave(const std::string& fileName, const Qimg& img) {
  ImgFileSave("FF_SGI.SGISave", ffSGI, fileName, img, Build);
}

void SGIInfo(const std::string& fileName, QffInfo& info) {
  Frame("FF_SGI.SGIInfo", [&] {
    int64_t fileSize = 0;
    const std::vector<uint8_t> head = ImgFileReadHead(fileName, kSGIHeaderBytes, fileSize);
    QSGIFile f;
    SGIHeader_(head.data(), head.size(), f);
    // grey with alpha is read as grey
    const uint32_t z = f.zsize == 2 ? 1 : f.zsize;
    // Three channels of one byte give 24 bits; two channels count as one and give 8, matching what
    // SGIDecode_ delivers.
    const int32_t bits = int32_t(z * f.bytesPerChannel * 8);
    StillInfo(info, fileSize, int32_t(f.xsize), int32_t(f.ysize), bits, int32_t(z),
              f.storage != 0 ? "Run Length Encoding (RLE)" : nullptr, f.supported);
  });
}

void SGICompression(int32_t value) { gSGICompression = value; }

}  // namespace ts
