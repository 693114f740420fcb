/*
 * Reads and writes Sun raster pictures, plain or byte-encoded. Loading checks the header, takes
 * the colour map or grey levels, fills packed rows from the file's rows, which are padded to an
 * even length, and then reorders the pixel bytes. Saving takes the same path backwards in Build,
 * which fills in the header last because the data length is known only then. RASHeader_ serves
 * both the decoder and RASInfo, which needs no pixels. The one shared setting is gRASCompression,
 * which RASCompression stores and Build reads.
 */
#include "formats/FF_RAS.h"

#include <cstring>
#include <vector>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "formats/ConForm.h"
#include "formats/ConFormImgFile.h"
#include "formats/FF_Still.h"

namespace ts {
namespace {

// Any non-zero value selects byte encoding, so the initial -1 does too.
int32_t gRASCompression = -1;

constexpr uint32_t kMagic = 0x59A66A95;
constexpr uint8_t kEscape = 0x80;

// Output of the byte-encoded stream: padded rows, of which the padding is dropped.
class RowSink {
 public:
  // pixels is borrowed and must hold rowBytes * height bytes. padded must be at least rowBytes and
  // not zero, or Put would make no progress.
  RowSink(uint8_t* pixels, size_t rowBytes, size_t padded, size_t height)
      : pixels_(pixels), rowBytes_(rowBytes), padded_(padded), height_(height) {}
  bool Full() const { return y_ >= height_; }
  // count copies of v; a run is cut at the picture's end
  void Put(uint8_t v, size_t count) {
    // Works row by row, with col_ below padded_ at the start of each turn. With rowBytes 3 and
    // padded 4, six copies from column 0 store 3 bytes, skip one of padding, and store 2 in the
    // next row.
    while (count > 0 && !Full()) {
      const size_t take = count < padded_ - col_ ? count : padded_ - col_;
      // Past rowBytes_ the column lies in the padding: it is counted but not stored.
      if (col_ < rowBytes_) {
        const size_t n = take < rowBytes_ - col_ ? take : rowBytes_ - col_;
        std::memset(pixels_ + y_ * rowBytes_ + col_, v, n);
      }
      col_ += take;
      count -= take;
      if (col_ == padded_) {
        col_ = 0;
        ++y_;
      }
    }
  }

 private:
  uint8_t* pixels_;
  size_t rowBytes_, padded_, height_;
  size_t y_ = 0, col_ = 0;
};

// 0x80 0 is one 0x80, 0x80 n v is n + 1 copies of v, any other byte itself;
// the row padding may sit inside runs.
void DecodeStream(const uint8_t* p, size_t n, RowSink& out) {
  // 80 03 07 yields four 07 bytes. A packet cut off by the end of the data is dropped, and the
  // pixels not reached keep what the picture held.
  size_t in = 0;
  while (in < n && !out.Full()) {
    const uint8_t b = p[in++];
    if (b != kEscape) {
      out.Put(b, 1);
      continue;
    }
    if (in >= n) break;
    const size_t count = p[in++];
    if (count == 0) {
      out.Put(kEscape, 1);
      continue;
    }
    if (in >= n) break;
    out.Put(p[in++], count + 1);
  }
}

// Runs of 2..256 equal bytes as 0x80, count - 1, byte; a single 0x80 as 0x80, 0.
void EncodeRow(const uint8_t* row, size_t n, std::vector<uint8_t>& out) {
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 256 && row[i + run] == row[i]) ++run;
    // The count is stored less one, so a run of 256 fits a byte as 255. Two 0x80 bytes become 80
    // 01 80; the count 0 stays free to mean a single 0x80.
    if (run >= 2) {
      out.push_back(kEscape);
      out.push_back(uint8_t(run - 1));
      out.push_back(row[i]);
    } else if (row[i] == kEscape) {
      out.push_back(kEscape);
      out.push_back(0);
    } else {
      out.push_back(row[i]);
    }
    i += run;
  }
}

void Build(const Qimg& img, std::vector<uint8_t>& out) {
  const bool rle = gRASCompression != 0;
  const size_t rowBytes = size_t(img.width) * size_t(img.bytesPP);
  const size_t padded = (rowBytes + 1) & ~size_t(1);
  const bool map = img.bitsPP == 8;  // always: readers take a picture without a map as grey
  // Holds the header's place; the fields are copied in at the end.
  out.resize(kRASHeaderBytes);
  if (map) {
    // The file keeps the map as three planes of 256, red first, while the palette is interleaved
    // blue first, hence the count down from 2.
    for (int c = 2; c >= 0; --c)
      for (int i = 0; i < 256; ++i) out.push_back(img.palette[3 * i + c]);
  }
  const size_t dataStart = out.size();
  std::vector<uint8_t> line(rowBytes);
  for (int32_t y = 0; y < img.height; ++y) {
    const uint8_t* row = img.data + size_t(y) * rowBytes;
    // Four-byte pixels carry their last byte first in the file: blue, green, red, alpha is written
    // as alpha, blue, green, red.
    if (img.bytesPP == 4) {
      for (int32_t x = 0; x < img.width; ++x) {
        const uint8_t* s = row + 4 * size_t(x);
        uint8_t* d = line.data() + 4 * size_t(x);
        d[0] = s[3], d[1] = s[0], d[2] = s[1], d[3] = s[2];
      }
      row = line.data();
    }
    // Each row is encoded on its own, so no run reaches into the padding or the next row. The zero
    // padding added below is not the escape byte and decodes as itself.
    if (rle)
      EncodeRow(row, rowBytes, out);
    else
      out.insert(out.end(), row, row + rowBytes);
    out.resize(out.size() + (padded - rowBytes), 0);  // outside the encoding
  }
  // byte-encoded files give the encoded size, as their readers expect
  const uint64_t length = rle ? out.size() - dataStart : uint64_t(padded) * size_t(img.height);
  // RASHeader_ reads the length back as a signed 32-bit number.
  if (length > INT32_MAX) ErrSet(kErrImage, kImgCompress, __LINE__);
  const uint32_t head[8] = {kMagic,           uint32_t(img.width), uint32_t(img.height), uint32_t(img.bitsPP),
                            uint32_t(length), rle ? 2u : 1u,       map ? 1u : 0u,        map ? 768u : 0u};
  std::vector<uint8_t> h;
  for (uint32_t v : head) PutBE32(h, v);
  std::memcpy(out.data(), h.data(), h.size());
}

}  // namespace

// size is what data holds, fileSize the length of the whole file. They differ for RASInfo, which
// passes only the header but still needs the map length checked against the file.
void RASHeader_(const uint8_t* data, size_t size, int64_t fileSize, QRASFile& f) {
  f = QRASFile{};
  if (size < kRASHeaderBytes) ErrSet(kErrFile, kFileRead, __LINE__);
  f.fileSize = fileSize;
  int32_t* fields[8] = {&f.magic, &f.width, &f.height, &f.depth, &f.length, &f.type, &f.mapType, &f.mapLength};
  // Values of 2^31 and above turn negative here, so the sign tests below also reject oversized
  // dimensions and map lengths.
  for (int i = 0; i < 8; ++i) *fields[i] = int32_t(LoadBE32(data + 4 * i));
  if (uint32_t(f.magic) != kMagic) ErrSet(kErrImage, kImgInvalid, __LINE__);
  if (f.width <= 0 || f.height <= 0 || f.mapLength < 0 || f.mapLength > fileSize - int64_t(kRASHeaderBytes))
    ErrSet(kErrImage, kImgInvalid, __LINE__);
  // Kept apart from the errors above, so RASInfo can still report the size of a picture that
  // RASDecode_ refuses.
  f.supported = f.type >= 0 && f.type <= 3 && (f.depth == 8 || f.depth == 24 || f.depth == 32);
}

void RASDecode_(const uint8_t* data, size_t size, Qimg& img) {
  Frame("FF_RAS.RASDecode_", [&] {
    QRASFile f;
    RASHeader_(data, size, int64_t(size), f);
    if (!f.supported) ErrSet(kErrImage, kImgNotSupported, __LINE__);
    const size_t bpp = size_t(f.depth / 8);
    const size_t rowBytes = size_t(f.width) * bpp;
    const size_t padded = (rowBytes + 1) & ~size_t(1);
    const size_t height = size_t(f.height);
    const size_t mapAt = kRASHeaderBytes;
    const size_t dataAt = mapAt + size_t(f.mapLength);
    // Cannot wrap: RASHeader_ has checked that the map ends within the file.
    const size_t remaining = size - dataAt;
    // an uncoded file must hold its rows before the picture is made
    if (f.type != 2 && remaining / height < rowBytes) ErrSet(kErrFile, kFileRead, __LINE__);

    Qimg pic;
    ImgFileAlloc(pic, f.width, f.height, f.depth, "FF_RAS.RASLoad.img");
    if (f.depth == 8) {
      if (f.mapType == 1 && f.mapLength >= 3) {
        // The planes are n entries long even when n exceeds the 256 that are kept: a map of 768
        // bytes has green at 256 and blue at 512.
        const size_t n = size_t(f.mapLength) / 3;
        const uint8_t* m = data + mapAt;
        for (size_t i = 0; i < n && i < 256; ++i) {
          pic.palette[3 * i] = m[2 * n + i];
          pic.palette[3 * i + 1] = m[n + i];
          pic.palette[3 * i + 2] = m[i];
        }
      } else {
        PalMakeGrey(pic.palette);  // no map: grey levels, as other readers take them
      }
    }
    if (f.type == 2) {
      RowSink sink(pic.data, rowBytes, padded, height);
      DecodeStream(data + dataAt, remaining, sink);
    } else {
      // rows without their padding still load
      const size_t step = remaining / height >= padded ? padded : rowBytes;
      // With rowBytes 3 and padded 4, ten rows in 35 bytes leave 3 per row, so step is 3; with 40
      // bytes it is 4.
      for (size_t y = 0; y < height; ++y) std::memcpy(pic.data + y * rowBytes, data + dataAt + y * step, rowBytes);
    }
    const size_t pixels = size_t(f.width) * height;
    // Undoes the order Build writes, moving the leading byte to the end of the pixel.
    if (bpp == 4) {
      for (size_t i = 0; i < pixels; ++i) {
        uint8_t* p = pic.data + 4 * i;
        const uint8_t b0 = p[0];
        p[0] = p[1], p[1] = p[2], p[2] = p[3], p[3] = b0;
      }
    }
    // Type 3 stores red before blue. The swap has to follow the rotation above, which puts the
    // colours in the first three bytes.
    if (f.type == 3 && bpp >= 3) PixSwapRB(pic.data, pic.data, int32_t(pixels), int32_t(bpp));
    ImgFileDeliver(pic, img);
  });
}

void RASLoad(const std::string& fileName, Qimg& img) {
  Frame("FF_RAS.RASLoad", [&] {
    const std::vector<uint8_t> data = ImgFileReadWhole(fileName);
    RASDecode_(data.data(), data.size(), img);
  });
}

void RASSave(const std::string& fileName, const Qimg& img) {
  ImgFileSave("FF_RAS.RASSave", ffRAS, fileName, img, Build);
}

void RASInfo(const std::string& fileName, QffInfo& info) {
  Frame("FF_RAS.RASInfo", [&] {
    int64_t fileSize = 0;
    const std::vector<uint8_t> head = ImgFileReadHead(fileName, kRASHeaderBytes, fileSize);
    QRASFile f;
    RASHeader_(head.data(), head.size(), fileSize, f);
    StillInfo(info, fileSize, f.width, f.height, f.depth, (f.depth + 7) / 8,
              f.type == 2 ? "Run Length Encoding (RLE)" : nullptr, f.supported);
  });
}

void RASCompression(int32_t value) { gRASCompression = value; }

}  // namespace ts
