// libtiff calls the pictoll hooks with its messages (see LibHooksArm).
#include "formats/FF_TIF.h"

#include <algorithm>
#include <climits>

#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/Basic.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/FFBasic.h"
#include "formats/ConForm.h"
#include "formats/ConFormImgFile.h"
#include "formats/FF_Still.h"
#include "formats/SafeSave.h"
#include "pictoll.h"

namespace ts {
namespace {

// A libtiff compression code, 1 being uncompressed. It may hold any number, since
// WrittenCompression narrows it at save time.
int32_t gTIFCompression = 1;

void ArmHooks() { LibHooksArm(); }

void Check(bool ok, int32_t category, int32_t code, int32_t line) { LibHooksCheck(ok, category, code, line); }

// Hostile files must not make libtiff allocate without bound.
constexpr tmsize_t kMaxSingleAlloc = tmsize_t(256) << 20;

// One open TIFF with the header fields the loader works from. It owns the libtiff handle, so
// copying is forbidden: two owners would close the same handle twice.
struct QTIFFile {
  TIFF* tiff = nullptr;
  uint32_t height = 0, width = 0;
  int64_t scanlineSize = 0;
  uint16_t bitsPerSample = 0, samplesPerPixel = 0, compression = 0, photometric = 0, planar = 1;
  bool tiled = false;
  bool supported = false;

  QTIFFile() = default;
  QTIFFile(const QTIFFile&) = delete;
  QTIFFile& operator=(const QTIFFile&) = delete;
  ~QTIFFile() { TIFClose_(); }
  // closes on every path; what libtiff says while closing is only noted
  void TIFClose_() {
    if (tiff) TIFFClose(tiff);
    // Cleared so that a second call does nothing; TIFLoad and TIFSave close by hand and the
    // destructor runs afterwards.
    tiff = nullptr;
  }
};

bool ReadableCompression(uint16_t c) {
  return c == COMPRESSION_NONE || c == COMPRESSION_LZW || c == COMPRESSION_JPEG || c == COMPRESSION_PACKBITS ||
         c == COMPRESSION_DEFLATE || c == COMPRESSION_ADOBE_DEFLATE;
}

bool Ccitt(uint16_t c) { return c == COMPRESSION_CCITTRLE || c == COMPRESSION_CCITTFAX3 || c == COMPRESSION_CCITTFAX4; }

// What the loader can decode: grey and palette of 2, 4, 8 (grey also 16) bits,
// RGB of 8 or 16 bits with 3 or 4 samples, YCbCr only as JPEG, bilevel CCITT.
bool Supported(const QTIFFile& f) {
  // Tiles are refused because LoadPixels reads by scanline. A zero size also stands for a missing
  // width or length tag, see TIFOpen_.
  if (f.tiled || f.width == 0 || f.height == 0) return false;
  const uint16_t bits = f.bitsPerSample, spp = f.samplesPerPixel;
  // One-bit pictures pass only with a CCITT compression. The comparison admits photometric 0 and
  // 1, the two grey kinds.
  if (bits == 1) return Ccitt(f.compression) && spp == 1 && f.photometric <= PHOTOMETRIC_MINISBLACK;
  if (!ReadableCompression(f.compression)) return false;
  switch (f.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK: return (spp == 1 || spp == 2) && (bits == 2 || bits == 4 || bits == 8 || bits == 16);
    case PHOTOMETRIC_PALETTE: return spp == 1 && (bits == 2 || bits == 4 || bits == 8);
    case PHOTOMETRIC_RGB: return (spp == 3 || spp == 4) && (bits == 8 || bits == 16);
    case PHOTOMETRIC_YCBCR: return f.compression == COMPRESSION_JPEG && spp == 3 && bits == 8;
    default: return false;
  }
}

// Opens the file, copies its tags into f and judges them. An unsupported picture raises nothing
// here, it only leaves f.supported false, so that TIFInfo can still describe it.
void TIFOpen_(QTIFFile& f, const std::string& fileName) {
  f.TIFClose_();
  ArmHooks();
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  // Caps one libtiff allocation at 256 MiB. The options are needed only during the open call and
  // are freed right after it.
  if (options) TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAlloc);
  f.tiff = TIFFOpenExt(fileName.c_str(), "r", options);
  if (options) TIFFOpenOptionsFree(options);
  Check(f.tiff != nullptr, kErrImage, kImgOpen, __LINE__);
  bool ok = TIFFGetField(f.tiff, TIFFTAG_IMAGEWIDTH, &f.width) == 1;
  // The call stands before "&& ok" so that the height is read even when the width was missing.
  ok = TIFFGetField(f.tiff, TIFFTAG_IMAGELENGTH, &f.height) == 1 && ok;
  TIFFGetFieldDefaulted(f.tiff, TIFFTAG_COMPRESSION, &f.compression);
  TIFFGetFieldDefaulted(f.tiff, TIFFTAG_PHOTOMETRIC, &f.photometric);
  TIFFGetFieldDefaulted(f.tiff, TIFFTAG_BITSPERSAMPLE, &f.bitsPerSample);
  TIFFGetFieldDefaulted(f.tiff, TIFFTAG_SAMPLESPERPIXEL, &f.samplesPerPixel);
  TIFFGetFieldDefaulted(f.tiff, TIFFTAG_PLANARCONFIG, &f.planar);
  f.tiled = TIFFIsTiled(f.tiff) != 0;
  // If either size is missing both become 0, which makes Supported refuse the picture.
  if (!ok) f.width = f.height = 0;
  f.supported = Supported(f);
  if (f.supported && f.photometric == PHOTOMETRIC_YCBCR) {
    // libtiff reads subsampled JPEG by scanline only when it converts to RGB
    TIFFSetField(f.tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    // From here on the picture counts as RGB: Palette leaves the colour table alone and TIFLoad
    // asks for three samples.
    f.photometric = PHOTOMETRIC_RGB;
  }
  // Asked after the colour mode is set, because the conversion to RGB changes the row size of a
  // subsampled JPEG.
  f.scanlineSize = int64_t(TIFFScanlineSize(f.tiff));
  // With ok true this raises only if libtiff noted an error while the tags were read.
  Check(true, 0, 0, __LINE__);
}

// 16 when any colour table entry needs its high byte, else 8.
int checkpal_(size_t n, const uint16_t* r, const uint16_t* g, const uint16_t* b) {
  for (size_t i = 0; i < n; ++i)
    if (r[i] >= 256 || g[i] >= 256 || b[i] >= 256) return 16;
  return 8;
}

// Fills the colour table for one-sample pictures and does nothing for RGB. White-is-zero files are
// handled here by an inverted table, so LoadPixels never flips sample values.
void Palette(QTIFFile& f, Qimg& pic) {
  const bool packed = f.bitsPerSample < 8;
  switch (f.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK: {
      const bool white = f.photometric == PHOTOMETRIC_MINISWHITE;
      if (!packed) return white ? PalMakeGreyInv(pic.palette) : PalMakeGrey(pic.palette);
      // levels of the packed samples, spread from 0 to 255
      const int n = 1 << f.bitsPerSample;
      for (int i = 0; i < n; ++i) {
        // With 2 bits n is 4 and the levels are 0, 85, 170 and 255; for white-is-zero, index 0
        // gives 3 * 255 / 3 = 255. Supported guarantees at least one bit, so the divisor is not 0.
        const uint8_t v = uint8_t((white ? n - 1 - i : i) * 255 / (n - 1));
        pic.palette[3 * i] = pic.palette[3 * i + 1] = pic.palette[3 * i + 2] = v;
      }
      return;
    }
    case PHOTOMETRIC_PALETTE: {
      // These will point into libtiff's own memory: they are not freed here and are valid only
      // while the file is open.
      uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
      const bool ok = TIFFGetField(f.tiff, TIFFTAG_COLORMAP, &r, &g, &b) == 1 && r && g && b;
      Check(ok, kErrImage, kImgPalette, __LINE__);
      const size_t n = size_t(1) << f.bitsPerSample;
      // Colour maps are 16 bits wide, but some hold 8-bit values. An entry of 65280 shifts down to
      // 255; in a table that never exceeds 255 the shift would turn every colour black.
      const int shift = checkpal_(n, r, g, b) == 16 ? 8 : 0;
      for (size_t i = 0; i < n; ++i) {
        // The picture's table runs blue, green, red.
        pic.palette[3 * i] = uint8_t(b[i] >> shift);
        pic.palette[3 * i + 1] = uint8_t(g[i] >> shift);
        pic.palette[3 * i + 2] = uint8_t(r[i] >> shift);
      }
      return;
    }
    default: return;
  }
}

// Reads row y of one sample plane into the row buffer.
void ReadRow(QTIFFile& f, std::vector<uint8_t>& line, uint32_t y, uint16_t plane) {
  const bool ok = TIFFReadScanline(f.tiff, line.data(), y, plane) >= 0;
  // A text noted by libtiff raises even if the row was returned; the decompress code serves only
  // for a failure without a text.
  Check(ok, kErrImage, kImgDecompress, __LINE__);
}

// Turns file rows into one byte per kept sample. Samples below 8 bits become table indices, 8-bit
// ones are copied, 16-bit colours keep their high byte, and 16-bit grey is collected whole and
// stretched at the end.
void LoadPixels(QTIFFile& f, Qimg& pic) {
  const size_t w = f.width, h = f.height;
  const size_t spp = f.samplesPerPixel;
  // With a single sample both layouts are the same, so the interleaved path serves.
  const bool planar = f.planar == PLANARCONFIG_SEPARATE && spp > 1;
  const size_t bits = f.bitsPerSample;
  // bytes of one row (of one plane) as the file holds it
  const size_t fileSamples = planar ? 1 : spp;
  const size_t rowBits = w * fileSamples * bits;
  // Rounded up to whole bytes: 5 grey pixels of 4 bits are 20 bits, so 3 bytes.
  const size_t need = (rowBits + 7) / 8;
  // The loops below index up to need bytes of the row buffer, which is sized by libtiff's figure;
  // a smaller figure would let them read past its end.
  if (f.scanlineSize <= 0 || size_t(f.scanlineSize) < need || f.scanlineSize > kMaxSingleAlloc)
    ErrSet(kErrImage, kImgDecompress, __LINE__);
  std::vector<uint8_t> line(size_t(f.scanlineSize));
  const size_t outSamples = size_t(pic.bytesPP);  // samples the picture keeps
  const bool grey16 = bits == 16 && outSamples == 1;
  std::vector<uint16_t> wide;
  // The stretch needs the lowest and highest value of the whole picture, so every sample is kept
  // until the last row is in.
  if (grey16) wide.resize(w * h);

  for (size_t y = 0; y < h; ++y) {
    uint8_t* dst = pic.data + y * w * outSamples;
    // Separate planes take one read for each sample the picture keeps, so the alpha plane of a
    // grey picture is not read. Interleaved rows bring all samples in one read.
    for (size_t s = 0; s < (planar ? outSamples : 1); ++s) {
      ReadRow(f, line, uint32_t(y), uint16_t(s));
      const uint8_t* src = line.data();
      if (bits < 8) {
        const size_t mask = (1u << bits) - 1;
        for (size_t x = 0; x < w; ++x) {
          const size_t bit = x * fileSamples * bits;
          // The leftmost pixel sits in the highest bits. With 2 bits, one sample and x = 5, bit is
          // 10, so byte 1 is shifted right by 8 - 2 - 2 = 4.
          dst[x] = uint8_t((src[bit / 8] >> (8 - bits - bit % 8)) & mask);
        }
      } else if (bits == 16) {
        // libtiff delivers 16-bit samples in host order; the picture keeps the high byte
        const size_t take = planar ? 1 : outSamples;
        for (size_t x = 0; x < w; ++x)
          for (size_t c = 0; c < take; ++c) {
            uint16_t v;
            std::memcpy(&v, src + 2 * (x * fileSamples + c), 2);
            if (grey16)
              wide[y * w + x] = v;
            else
              dst[x * outSamples + (planar ? s : c)] = uint8_t(v >> 8);
          }
      } else {
        // Samples beyond take, such as the alpha of grey, are stepped over because x advances by
        // fileSamples.
        const size_t take = planar ? 1 : outSamples;
        for (size_t x = 0; x < w; ++x)
          for (size_t c = 0; c < take; ++c) dst[x * outSamples + (planar ? s : c)] = src[x * fileSamples + c];
      }
    }
  }
  if (!grey16) return;
  uint16_t lo = 65535, hi = 0;
  for (uint16_t v : wide) lo = v < lo ? v : lo, hi = v > hi ? v : hi;
  for (size_t i = 0; i < wide.size(); ++i) {
    // Equal limits would make the divisor below 0.
    if (hi == lo) {
      pic.data[i] = uint8_t(wide[i] >> 8);  // no range to stretch
      continue;
    }
    // Maps lo to 0 and hi to 255. With lo 1000 and hi 5000 one step is about 15.69, so 2000 gives
    // 63.75 and is stored as 64.
    const double v = std::nearbyint((wide[i] - lo) / (double(hi - lo) / 255.0));
    pic.data[i] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
  }
}

void TIFCreate_(QTIFFile& f, const std::string& fileName) {
  f.TIFClose_();
  ArmHooks();
  f.tiff = TIFFOpen(fileName.c_str(), "w");
  Check(f.tiff != nullptr, kErrImage, kImgCreate, __LINE__);
}

uint16_t WrittenCompression(int32_t option) {
  // Only the low 16 bits count: 65543 is 0x10007 and selects 7, JPEG.
  const uint16_t c = uint16_t(uint32_t(option) & 0xFFFF);
  switch (c) {
    case COMPRESSION_NONE:
    case COMPRESSION_JPEG:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4: return c;
    default: return COMPRESSION_NONE;  // LZW is read, never written
  }
}

// Sets every tag before the first scanline, as libtiff fixes the file's layout when writing
// starts, then converts and writes row by row from the top.
void Write(QTIFFile& f, const Qimg& prepared, uint16_t compression) {
  const bool bilevel = Ccitt(compression);
  Qimg converted;
  const Qimg* pic = &prepared;
  // libtiff writes no palette JPEG; a bilevel file comes from 24 bits
  if ((compression == COMPRESSION_JPEG || bilevel) && prepared.bitsPP != 24) {
    ImgConvBpp(prepared, converted, 24);
    pic = &converted;
  }
  const size_t w = size_t(pic->width), h = size_t(pic->height);
  const size_t bpp = size_t(pic->bytesPP);
  const uint16_t bits = bilevel ? 1 : 8;
  bool ok = TIFFSetField(f.tiff, TIFFTAG_IMAGELENGTH, uint32_t(h)) == 1;
  ok = TIFFSetField(f.tiff, TIFFTAG_IMAGEWIDTH, uint32_t(w)) == 1 && ok;
  ok = TIFFSetField(f.tiff, TIFFTAG_BITSPERSAMPLE, bits) == 1 && ok;
  ok = TIFFSetField(f.tiff, TIFFTAG_COMPRESSION, compression) == 1 && ok;
  ok = TIFFSetField(f.tiff, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT)) == 1 && ok;
  if (!bilevel) ok = TIFFSetField(f.tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(bpp)) == 1 && ok;
  const size_t rowBytes = bilevel ? (w + 7) / 8 : w * bpp;
  // Aims at strips of about 8 KiB: a row of 300 bytes gives 27 rows. JPEG strips must be a
  // multiple of 8 rows, and rows above 8192 bytes, for which the division would give 0, take 8 as
  // well.
  const uint32_t rowsPerStrip = (compression == COMPRESSION_JPEG || rowBytes > 8192) ? 8 : uint32_t(8192 / rowBytes);
  ok = TIFFSetField(f.tiff, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) == 1 && ok;
  ok = TIFFSetField(f.tiff, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG)) == 1 && ok;
  if (bilevel) {
    ok = TIFFSetField(f.tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK)) == 1 && ok;
  } else if (bpp == 1) {
    std::vector<uint16_t> r(256), g(256), b(256);
    for (size_t i = 0; i < 256; ++i) {
      // Widens to the 16 bits of a colour map. 255 becomes 65280, which Palette shifts back to 255
      // on loading.
      r[i] = uint16_t(pic->palette[3 * i + 2] * 256);
      g[i] = uint16_t(pic->palette[3 * i + 1] * 256);
      b[i] = uint16_t(pic->palette[3 * i] * 256);
    }
    ok = TIFFSetField(f.tiff, TIFFTAG_COLORMAP, r.data(), g.data(), b.data()) == 1 && ok;
    ok = TIFFSetField(f.tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_PALETTE)) == 1 && ok;
  } else {
    ok = TIFFSetField(f.tiff, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB)) == 1 && ok;
  }
  Check(ok, kErrImage, kImgCompressInit, __LINE__);

  std::vector<uint8_t> line(rowBytes);
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* src = pic->data + y * w * bpp;
    if (bilevel) {
      // The loop only sets bits, so those of the previous row must go first.
      std::memset(line.data(), 0, rowBytes);
      for (size_t x = 0; x < w; ++x) {
        const uint8_t* p = src + 3 * x;
        // The weights for red, green and blue add up to 32768, so the shift by 15 brings the
        // brightness back to 0 to 255. Grey 128 sets the bit for white, 127 leaves it black. Pixel
        // 10 lands in byte 1 as 0x20.
        if (((p[2] * 9798 + p[1] * 19235 + p[0] * 3735) >> 15) > 127) line[x / 8] |= uint8_t(0x80 >> (x % 8));
      }
    } else if (bpp >= 3) {
      // Swaps into the row buffer, which leaves the caller's picture in its own order.
      PixSwapRB(src, line.data(), int32_t(w), int32_t(bpp));
    } else {
      std::memcpy(line.data(), src, rowBytes);
    }
    Check(TIFFWriteScanline(f.tiff, line.data(), uint32_t(y), 0) >= 0, kErrImage, kImgCompress, __LINE__);
  }
  // a full disk shows when the last strip and the directory go out
  Check(TIFFFlush(f.tiff) == 1, kErrImage, kImgCompress, __LINE__);
  // Only the local conversion is freed; the prepared picture belongs to the caller.
  if (pic == &converted) ImgFree(converted);
}

// An unknown code gives null, which StillInfo stores as an empty name.
const char* CodecName(uint16_t c) {
  switch (c) {
    case 1: return "Uncompressed";
    case 2: return "CCITT modified Huffman RLE";
    case 3: return "CCITT Group 3 fax encoding";
    case 4: return "CCITT Group 4 fax encoding";
    case 5: return "Variable-Length-Code LZW (Lempel-Ziv & Welch)";
    case 6: return "JPEG 6.0";
    case 7: return "JPEG DCT compression";
    case 32766: return "NeXT 2-bit RLE";
    case 32771: return "#1 w/ word alignment";
    case 32773: return "Macintosh RLE (PackBits)";
    case 32809: return "ThunderScan RLE";
    case 32895: return "IT8 CT w/padding";
    case 32896: return "IT8 Linework RLE";
    case 32897: return "IT8 Monochrome picture";
    case 32898: return "IT8 Binary line art";
    case 32908: return "Pixar companded 10bit LZW";
    case 32909: return "Pixar companded 11bit ZIP";
    case 32946: return "Deflate compression (modified LZ77)";
    case 32947: return "Kodak DCS encoding";
    case 34661: return "ISO JBIG";
    case 34676: return "SGI Log Luminance RLE";
    case 34677: return "SGI Log 24-bit packed";
    default: return nullptr;
  }
}

}  // namespace

// Decodes into a local picture and hands it over as the last step, so a file that fails on the way
// does not touch img.
void TIFLoad(const std::string& fileName, Qimg& img) {
  Frame("FF_TIF.TIFLoad", [&] {
    QTIFFile f;
    TIFOpen_(f, fileName);
    if (!f.supported) ErrSet(kErrImage, kImgNotSupported, __LINE__);
    // grey with alpha keeps the grey; RGB keeps its fourth sample
    const int32_t samples = f.photometric == PHOTOMETRIC_RGB ? f.samplesPerPixel : 1;
    Qimg pic;
    // Always 8 bits per sample, whatever the file holds: 8 for grey and palette, 24 or 32 for RGB.
    ImgFileAlloc(pic, f.width, f.height, samples * 8, "FF_TIF.TIFLoad.img");
    Palette(f, pic);
    LoadPixels(f, pic);
    if (pic.bytesPP >= 3) PixSwapRB(pic.data, pic.data, int32_t(int64_t(pic.width) * pic.height), pic.bytesPP);
    // Closed here and not left to the destructor, so that the check below can still raise what
    // libtiff reports while closing.
    f.TIFClose_();
    Check(true, 0, 0, __LINE__);
    ImgFileDeliver(pic, img);
  });
}

// Writes the picture under the temporary name. Commit stands after the close and its check, so it
// is not reached when a step before it raised an error.
void TIFSave(const std::string& fileName, const Qimg& img) {
  Frame("FF_TIF.TIFSave", [&] {
    QFFInit prep;
    FFInit(ffTIFF, prep, img, 1);
    SafeSaveTemp temp(fileName);
    QTIFFile f;
    TIFCreate_(f, temp.Name());
    Write(f, *prep.img, WrittenCompression(gTIFCompression));
    f.TIFClose_();
    Check(true, 0, 0, __LINE__);
    temp.Commit();
    FFDone(prep);
  });
}

// Also describes pictures TIFLoad would refuse; they come out with usable false instead of an
// error.
void TIFInfo(const std::string& fileName, QffInfo& info) {
  Frame("FF_TIF.TIFInfo", [&] {
    QTIFFile f;
    TIFOpen_(f, fileName);
    // a hostile header's product does not fit an int
    const int64_t product =
        f.bitsPerSample == 16 ? int64_t(f.samplesPerPixel) * 8 : int64_t(f.bitsPerSample) * f.samplesPerPixel;
    // 16-bit samples count as 8, the depth TIFLoad delivers, so RGB of 16 bits reports 24. The
    // limit leaves room for the + 7 in the byte count below.
    const int32_t bits = int32_t(std::min<int64_t>(product, INT32_MAX - 7));
    int32_t id = NOT_FOUND;
    FOpen(id, fileName, F_READONLY);
    const int64_t size = FSize(id);
    FClose(id);
    StillInfo(info, size, int32_t(f.width), int32_t(f.height), bits, (bits + 7) / 8, CodecName(f.compression),
              f.supported);
  });
}

void TIFCompression(int32_t value) { gTIFCompression = value; }

}  // namespace ts
