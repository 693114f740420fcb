// libpng reports errors by calling a function that must not return. It jumps
// back to a setjmp in one of the small Png* functions below, which hold only
// plain data, so no destructor is skipped; the C++ caller then raises the text.
#include "formats/FF_PNG.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "formats/ConForm.h"
#include "formats/ConFormImgFile.h"
#include "formats/FF_Still.h"

namespace ts {
namespace {

// The level PngWrite hands to libpng. PNGCompression stores it already clamped to 0..9, and a
// change affects the saves that follow.
int32_t gPNGLevel = 6;

// Everything the libpng callbacks and the Png* steps share; plain data only.
struct PngJob {
  // png and info stay null until a Png* step creates them, which is how PngRelease knows what to
  // destroy. data and out are borrowed and must outlive the job.
  png_structp png = nullptr;
  png_infop info = nullptr;
  const uint8_t* data = nullptr;  // reading: the whole file
  size_t size = 0, pos = 0;
  std::vector<uint8_t>* out = nullptr;  // writing
  bool outOfMemory = false;
  char error[256] = {};
  char warning[256] = {};
  png_uint_32 width = 0, height = 0;
  // The file's own values, taken before any transformation: bitDepth stays 16 for a file whose
  // samples are delivered as 8 bits.
  int bitDepth = 0, colorType = 0, interlace = 0;
  // The delivered layout, known only after PngReadLayout: a 16-bit RGB file with alpha, 100 pixels
  // wide, gives 3 channels and 300 row bytes.
  int channels = 0;
  size_t rowBytes = 0;
};

// Both targets hold 256 bytes. strncpy adds no terminator when the text fills its limit, so the
// last byte is set separately; a null text becomes an empty one.
void CopyText(char* to, const char* text) {
  std::strncpy(to, text ? text : "", 255);
  to[255] = 0;
}

// Keeps the first error text, then jumps to the setjmp set last. That frame must still be active,
// so each Png* step that calls libpng sets its own.
void ErrorFn(png_structp png, png_const_charp text) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  if (!job->error[0]) CopyText(job->error, text);
  png_longjmp(png, 1);
}

// Returns normally, so libpng carries on; a later warning replaces an earlier one until Check
// reports it.
void WarningFn(png_structp png, png_const_charp text) {
  CopyText(static_cast<PngJob*>(png_get_error_ptr(png))->warning, text);
}

void ReadFn(png_structp png, png_bytep out, size_t n) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  // pos never exceeds size, so the subtraction cannot wrap, and a request for more than is left
  // fails before anything is copied.
  if (n > job->size - job->pos) png_error(png, "Read Error: file is truncated");
  std::memcpy(out, job->data + job->pos, n);
  job->pos += n;
}

void WriteFn(png_structp png, png_bytep data, size_t n) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  // A C++ exception must not travel through libpng's C frames, so it is caught here. The flag lets
  // png_error jump after the handler has ended rather than from inside it.
  try {
    job->out->insert(job->out->end(), data, data + n);
  } catch (...) {
    job->outOfMemory = true;
  }
  if (job->outOfMemory) png_error(png, "Write Error: out of memory");
}

void FlushFn(png_structp) {}

// Header and the transformations to 8-bit grey, palette or blue-green-red.
// False with job.error set when libpng failed.
bool PngReadHeader(PngJob& job) {
  job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, ErrorFn, WarningFn);
  if (!job.png) return false;
  if (setjmp(png_jmpbuf(job.png))) return false;
  job.info = png_create_info_struct(job.png);
  if (!job.info) return false;
  png_set_read_fn(job.png, &job, ReadFn);
  png_read_info(job.png, job.info);
  png_get_IHDR(job.png, job.info, &job.width, &job.height, &job.bitDepth, &job.colorType, &job.interlace, nullptr,
               nullptr);
  return true;
}

// Asks for one byte per sample without alpha, blue first. The channel and row sizes are valid only
// after png_read_update_info has applied these requests, so all of them must come before it.
bool PngReadLayout(PngJob& job) {
  if (setjmp(png_jmpbuf(job.png))) return false;
  png_set_strip_16(job.png);
  png_set_strip_alpha(job.png);
  png_set_packing(job.png);
  png_set_bgr(job.png);
  png_set_interlace_handling(job.png);
  png_read_update_info(job.png, job.info);
  job.channels = png_get_channels(job.png, job.info);
  job.rowBytes = png_get_rowbytes(job.png, job.info);
  return true;
}

// rows needs one pointer per picture row, each with rowBytes of room. png_read_image runs all
// passes of an interlaced file itself; png_read_end then reads on to the end chunk, so a file cut
// off after its pixels still fails.
bool PngReadRows(PngJob& job, png_bytepp rows) {
  if (setjmp(png_jmpbuf(job.png))) return false;
  png_read_image(job.png, rows);
  png_read_end(job.png, nullptr);
  return true;
}

bool PngWrite(PngJob& job, const Qimg& img, int colorType, const png_color* palette, png_bytepp rows) {
  job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, ErrorFn, WarningFn);
  if (!job.png) return false;
  if (setjmp(png_jmpbuf(job.png))) return false;
  job.info = png_create_info_struct(job.png);
  if (!job.info) return false;
  png_set_compression_level(job.png, gPNGLevel);
  png_set_write_fn(job.png, &job, WriteFn, FlushFn);
  png_set_IHDR(job.png, job.info, png_uint_32(img.width), png_uint_32(img.height), 8, colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  if (palette) png_set_PLTE(job.png, job.info, palette, 256);
  png_write_info(job.png, job.info);
  // Affects pixel samples only. The palette has to arrive with its red, green and blue already in
  // place, which PNGSave sees to.
  png_set_bgr(job.png);
  png_write_image(job.png, rows);
  png_write_end(job.png, nullptr);
  return true;
}

// Destroys libpng's structures on every path, errors included.
struct PngRelease {
  PngJob& job;
  bool reading;
  ~PngRelease() {
    if (reading && job.png)
      png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr);
    else if (job.png)
      png_destroy_write_struct(&job.png, job.info ? &job.info : nullptr);
  }
};

// After a Png* step: libpng's warning, and its error raised as (1, text).
void Check(PngJob& job, bool ok, int32_t line) {
  // The warning goes first because raising the error leaves this function; clearing it keeps the
  // next Check from reporting it again.
  if (job.warning[0]) {
    WarnSetMsg(kErrLibrary, job.warning, line);
    job.warning[0] = 0;
  }
  if (ok) return;
  if (job.error[0]) ErrSetMsg(kErrLibrary, job.error, line);
  ErrSet(kErrImage, kImgCompressInit, line);  // the structures could not be made
}

// The length test comes first so that an empty or tiny file is not read past its end. Nothing is
// consumed: libpng still reads the signature from position 0.
void CheckSignature(const uint8_t* data, size_t size) {
  if (size < 4 || png_sig_cmp(data, 0, 4) != 0) ErrSet(kErrImage, kImgInvalid, __LINE__);
}

// Grey levels of the delivered samples: 2, 4, 16 or 256 entries from 0 to 255.
void GreyPalette(uint8_t* palette, int bitDepth) {
  // A 16-bit file arrives as 8-bit samples while bitDepth still says 16; the loop below would then
  // run to 65536 entries.
  if (bitDepth > 8) return PalMakeGrey(palette);
  const int n = 1 << bitDepth;
  // Packed samples are unpacked but not scaled, so the palette does the scaling: 2 bits give n = 4
  // and the levels 0, 85, 170 and 255.
  for (int i = 0; i < n; ++i) palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = uint8_t(i * 255 / (n - 1));
}

}  // namespace

void PNGDecode_(const uint8_t* data, size_t size, Qimg& img) {
  Frame("FF_PNG.PNGDecode_", [&] {
    CheckSignature(data, size);
    PngJob job;
    job.data = data;
    job.size = size;
    // Declared after job, so it is destroyed first and its reference is still valid when an error
    // unwinds.
    PngRelease release{job, true};
    Check(job, PngReadHeader(job), __LINE__);
    Check(job, PngReadLayout(job), __LINE__);
    if (job.channels != 1 && job.channels != 3) ErrSet(kErrImage, kImgNotSupported, __LINE__);
    // The row pointers below step by rowBytes through a picture allocated from width and channels,
    // so the two must agree exactly.
    if (job.rowBytes != size_t(job.width) * size_t(job.channels)) ErrSet(kErrImage, kImgNotSupported, __LINE__);
    Qimg pic;
    ImgFileAlloc(pic, job.width, job.height, job.channels * 8, "FF_PNG.PNGLoad.img");
    std::vector<png_bytep> rows(job.height);
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = pic.data + y * job.rowBytes;
    Check(job, PngReadRows(job, rows.data()), __LINE__);
    if (job.colorType == PNG_COLOR_TYPE_GRAY || job.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
      GreyPalette(pic.palette, job.bitDepth);
    } else if (job.colorType == PNG_COLOR_TYPE_PALETTE) {
      png_colorp plte = nullptr;
      int count = 0;
      if (png_get_PLTE(job.png, job.info, &plte, &count) && plte) {
        // plte belongs to libpng and goes away with release, so the entries are copied, turned to
        // blue first.
        for (int i = 0; i < count && i < 256; ++i) {
          pic.palette[3 * i] = plte[i].blue;
          pic.palette[3 * i + 1] = plte[i].green;
          pic.palette[3 * i + 2] = plte[i].red;
        }
      }
    }
    // img is not touched before this point, so a failed decode leaves the caller's picture as it
    // was.
    ImgFileDeliver(pic, img);
  });
}

void PNGLoad(const std::string& fileName, Qimg& img) {
  Frame("FF_PNG.PNGLoad", [&] {
    const std::vector<uint8_t> data = ImgFileReadWhole(fileName);
    PNGDecode_(data.data(), data.size(), img);
  });
}

void PNGSave(const std::string& fileName, const Qimg& img) {
  ImgFileSave("FF_PNG.PNGSave", ffPNG, fileName, img, [](const Qimg& pic, std::vector<uint8_t>& out) {
    const int colorType = pic.bytesPP == 1   ? PNG_COLOR_TYPE_PALETTE
                          : pic.bytesPP == 4 ? PNG_COLOR_TYPE_RGB_ALPHA
                                             : PNG_COLOR_TYPE_RGB;
    png_color palette[256];
    for (int i = 0; i < 256; ++i) {
      palette[i].red = pic.palette[3 * i + 2];
      palette[i].green = pic.palette[3 * i + 1];
      palette[i].blue = pic.palette[3 * i];
    }
    std::vector<png_bytep> rows(size_t(pic.height));
    const size_t row = size_t(pic.width) * size_t(pic.bytesPP);
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = pic.data + y * row;
    PngJob job;
    job.out = &out;
    PngRelease release{job, false};
    Check(job, PngWrite(job, pic, colorType, colorType == PNG_COLOR_TYPE_PALETTE ? palette : nullptr, rows.data()),
          __LINE__);
  });
}

void PNGInfo(const std::string& fileName, QffInfo& info) {
  Frame("FF_PNG.PNGInfo", [&] {
    const std::vector<uint8_t> data = ImgFileReadWhole(fileName);
    CheckSignature(data.data(), data.size());
    PngJob job;
    job.data = data.data();
    job.size = data.size();
    PngRelease release{job, true};
    Check(job, PngReadHeader(job), __LINE__);
    int32_t bytes = 0, bits = 0;
    // Describes the file, not the decoded picture: 16-bit RGB counts as 48 bits here although
    // PNGDecode_ delivers 24.
    switch (job.colorType) {
      case PNG_COLOR_TYPE_PALETTE: bytes = 1, bits = job.bitDepth; break;
      case PNG_COLOR_TYPE_RGB: bytes = 3, bits = 3 * job.bitDepth; break;
      case PNG_COLOR_TYPE_RGB_ALPHA: bytes = 4, bits = 4 * job.bitDepth; break;
      // grey (and grey with alpha) arrives as one byte per pixel
      default: bytes = 1, bits = job.bitDepth == 1 ? 1 : 8;
    }
    bytes = (bits + 7) / 8;
    StillInfo(info, int64_t(data.size()), int32_t(job.width), int32_t(job.height), bits, bytes,
              "Deflate compression (modified LZ77)", job.width > 0);
  });
}

int32_t PNGCompression(int32_t value) {
  // NOT_FOUND is tested before clamping, so a mere query never changes the level.
  if (value != NOT_FOUND) gPNGLevel = value < 0 ? 0 : value > 9 ? 9 : value;
  return gPNGLevel;
}

}  // namespace ts
