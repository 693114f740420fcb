// Whole-file JPEG calls over libjpeg(-turbo), exchanging blue-green-red pixels.
#include "pictoll.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "PictLimits.h"
#include "PictMessages.h"

namespace ts::pictoll {
namespace {

// A corrupt progressive file can carry thousands of scans, each a pass over the
// whole picture; real files have a few dozen at most.
constexpr int kMaxScans = 1000;

struct JpegError {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

// The codec's reason goes to the error hook when one is set, so the format
// module can show it; else libjpeg prints it as usual.
[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  if (!ReportError(text)) (*cinfo->err->output_message)(cinfo);
  longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// Warnings (premature end, corrupt bytes) do not fail a call and are not shown.
void IgnoreMessage(j_common_ptr, int) {}

void LimitScans(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    ReportError("JPEG file has too many scans");
    longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
  }
}

// What a read delivers per pixel: grey, or blue-green-red (four-component
// files are converted); 0 for colour spaces we cannot turn into either.
int DeliveredComponents(const jpeg_decompress_struct& cinfo) {
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE: return 1;
    case JCS_RGB:
    case JCS_YCbCr: return cinfo.num_components == 3 ? 3 : 0;
    case JCS_CMYK:
    case JCS_YCCK: return cinfo.num_components == 4 ? 3 : 0;
    default: return 0;
  }
}

// Inverted CMYK (as Adobe writes it and libjpeg delivers it, also from YCCK)
// to blue-green-red: R = C x K / 255, rounded.
void CmykToBgr(const uint8_t* cmyk, uint8_t* bgr, JDIMENSION width) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
    const unsigned k = cmyk[3];
    bgr[0] = uint8_t((cmyk[2] * k + 127) / 255);
    bgr[1] = uint8_t((cmyk[1] * k + 127) / 255);
    bgr[2] = uint8_t((cmyk[0] * k + 127) / 255);
  }
}

// Ends a call with a reason of our own.
int32_t Refuse(jpeg_decompress_struct& cinfo, FILE* file, const char* reason) {
  ReportError(reason);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(file);
  return 1;
}

void SetUpErrors(jpeg_common_struct& cinfo, JpegError& jerr) {
  cinfo.err = jpeg_std_error(&jerr.pub);
  jerr.pub.error_exit = ErrorExit;
  jerr.pub.emit_message = IgnoreMessage;
}

// Reads the header and, with a buffer, the whole picture. Only plain locals live
// across the setjmp, so the jump back skips no destructor.
int32_t DecodeFile(FILE* file, uint8_t* buffer, size_t capacity, int32_t* width, int32_t* height, int32_t* components) {
  jpeg_decompress_struct cinfo{};
  JpegError jerr;
  jpeg_progress_mgr progress{};
  SetUpErrors(*reinterpret_cast<jpeg_common_struct*>(&cinfo), jerr);
  if (setjmp(jerr.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return 1;
  }
  jpeg_create_decompress(&cinfo);
  progress.progress_monitor = LimitScans;
  cinfo.progress = &progress;
  jpeg_stdio_src(&cinfo, file);
  jpeg_read_header(&cinfo, TRUE);

  const int delivered = DeliveredComponents(cinfo);
  if (delivered == 0) return Refuse(cinfo, file, "JPEG colour space not supported");
  if (!buffer) {
    if (width) *width = static_cast<int32_t>(cinfo.image_width);
    if (height) *height = static_cast<int32_t>(cinfo.image_height);
    if (components) *components = delivered;
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    return 0;
  }

  // libjpeg-turbo converts straight to blue-green-red; no byte swapping needed.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  if (cmyk)
    cinfo.out_color_space = JCS_CMYK;
  else if (delivered == 3)
    cinfo.out_color_space = JCS_EXT_BGR;
  jpeg_calc_output_dimensions(&cinfo);
  const uint64_t rowBytes = uint64_t{cinfo.output_width} * uint64_t(delivered);
  const uint64_t total = rowBytes * cinfo.output_height;
  if (total == 0 || total > kMaxPictureBytes) return Refuse(cinfo, file, "JPEG picture too large");
  if (total > capacity) return Refuse(cinfo, file, "JPEG picture larger than the buffer");

  jpeg_start_decompress(&cinfo);
  // a CMYK row comes through a row of libjpeg's own pool, freed with the decompressor
  JSAMPARRAY cmykRow =
      cmyk ? (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, cinfo.output_width * 4, 1)
           : nullptr;
  while (cinfo.output_scanline < cinfo.output_height) {
    uint8_t* out = buffer + cinfo.output_scanline * rowBytes;
    if (cmyk) {
      if (jpeg_read_scanlines(&cinfo, cmykRow, 1) == 1) CmykToBgr(cmykRow[0], out, cinfo.output_width);
    } else {
      JSAMPROW row = out;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
  }
  if (width) *width = static_cast<int32_t>(cinfo.output_width);
  if (height) *height = static_cast<int32_t>(cinfo.output_height);
  if (components) *components = delivered;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(file);
  return 0;
}

int32_t Decode(const char* fileName, uint8_t* buffer, size_t capacity, int32_t* width, int32_t* height,
               int32_t* components) {
  FILE* file = fileName ? std::fopen(fileName, "rb") : nullptr;
  if (!file) {
    ReportError("JPEG file cannot be opened");
    return 1;
  }
  return DecodeFile(file, buffer, capacity, width, height, components);
}

}  // namespace
}  // namespace ts::pictoll

extern "C" {

int32_t read_JPEG_file(const char* fileName, uint8_t* buffer, size_t capacity, int32_t* width, int32_t* height,
                       int32_t* components) {
  if (!buffer) {
    ts::pictoll::ReportError("no picture buffer");
    return 1;
  }
  return ts::pictoll::Decode(fileName, buffer, capacity, width, height, components);
}

int32_t info_JPEG_file(const char* fileName, int32_t* width, int32_t* height, int32_t* components) {
  return ts::pictoll::Decode(fileName, nullptr, 0, width, height, components);
}

int32_t write_JPEG_file(const char* fileName, const uint8_t* buffer, int32_t width, int32_t height, int32_t quality) {
  using namespace ts::pictoll;
  if (!fileName || !buffer || width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
    return 1;
  FILE* file = std::fopen(fileName, "wb");
  if (!file) return 1;

  jpeg_compress_struct cinfo{};
  JpegError jerr;
  SetUpErrors(*reinterpret_cast<jpeg_common_struct*>(&cinfo), jerr);
  // A full disk ends here too: the stdio destination fails on a short write.
  if (setjmp(jerr.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
    return 1;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t rowBytes = size_t(width) * 3;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(buffer) + cinfo.next_scanline * rowBytes;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return std::fclose(file) == 0 ? 0 : 1;
}

}  // extern "C"
