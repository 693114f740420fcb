/*
 * Carries the steps shared by the built-in still formats, with the format's own work passed in as
 * a function pointer. Loading reads the file into memory and hands the bytes to a decode function;
 * saving lets a build function fill a byte vector, which is then written out. The remaining
 * helpers allocate, flip and hand over pictures and turn header facts into an information record.
 */
#include "formats/ConFormImgFile.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/Basic.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/FFBasic.h"
#include "formats/SafeSave.h"

namespace ts {
namespace {

// Files larger than this are not pictures we can hold.
constexpr int64_t kMaxFileBytes = IMG_MAX_BYTES + (int64_t(64) << 20);

}  // namespace

std::vector<uint8_t> ImgFileReadWhole(const std::string& fileName) {
  std::vector<uint8_t> buf;
  int32_t id = NOT_FOUND;
  FOpen(id, fileName, F_READONLY);
  int64_t size = FSize(id);
  // The size is checked before the buffer is allocated, so an absurd file size never becomes a
  // memory request.
  if (size < 0 || size > kMaxFileBytes) ErrSet(kErrImage, kImgInvalid, __LINE__);
  buf.resize(size_t(size));
  if (size > 0) FRead(id, buf.data(), size);
  FClose(id);
  return buf;
}

std::vector<uint8_t> ImgFileReadHead(const std::string& fileName, size_t count, int64_t& fileSize) {
  int32_t id = NOT_FOUND;
  FOpen(id, fileName, F_READONLY);
  fileSize = FSize(id);
  std::vector<uint8_t> buf(count);
  int64_t done = 0;
  FReadPart(id, buf.data(), int64_t(count), done);
  // Cut to what was really read, so a short file gives a short buffer. Callers must check its size
  // before reading header fields.
  buf.resize(size_t(done));
  FClose(id);
  return buf;
}

void ImgFileAlloc(Qimg& img, int64_t width, int64_t height, int32_t bits, const char* name) {
  // The sizes arrive as 64-bit values and are checked here, before the casts to int32_t below.
  if (width <= 0 || height <= 0 || ImgBytes(width, height, bits) < 0) ErrSet(kErrMemory, kMemInvalidRequest, __LINE__);
  _imgalloc_(img, int32_t(width), int32_t(height), bits, __LINE__, name);
  std::memset(img.data, 0, size_t(img.size));
  std::memset(img.palette, 0, sizeof img.palette);
}

// Swaps rows from both ends towards the middle, which turns bottom-up storage into top-down or
// back. Rows are taken as width * bytesPP bytes without padding. With height 5, rows 0 and 4 and
// rows 1 and 3 change places, and row 2 stays.
void ImgFileFlipRows(Qimg& img) {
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

void ImgFileDeliver(Qimg& decoded, Qimg& img) {
  // An unallocated target gets a 1x1 placeholder, so the exchange below has an allocated picture
  // on both sides.
  if (!ImgIsAlloc(img)) _imgalloc_(img, 1, 1, 8, __LINE__, "ConForm.Deliver.img");
  ImgXchg(decoded, img);
  // After the exchange, decoded holds the caller's former picture or the placeholder, and that is
  // what is freed.
  ImgFree(decoded);
}

void ImgFileInfo(const QImgFile& f, QffInfo& info, bool hasPictures) {
  info.fileSize = double(f.fileSize);
  info.pic.width = f.width;
  info.pic.height = f.height;
  info.pic.bytesPP = f.bytesPP;
  info.pic.bitsPP = f.bitsPP;
  info.pic.frames = 1;
  // Written only for compressed files; otherwise codec keeps whatever info already held.
  if (f.compressed) info.pic.codec = "Run Length Encoding (RLE)";
  info.pic.has = hasPictures;
  info.pic.usable = f.valid;
}

void ImgFileLoad(const char* routine, const std::string& fileName, Qimg& img, ImgFileDecode decode) {
  Frame(routine, [&] {
    // read over at once: no need to clear it first
    int32_t id = NOT_FOUND;
    FOpen(id, fileName, F_READONLY);
    const int64_t size = FSize(id);
    if (size < 0 || size > kMaxFileBytes) ErrSet(kErrImage, kImgInvalid, __LINE__);
    // At least one byte is allocated, so decode gets a real pointer even for an empty file. It is
    // then called with size 0 and must test the size before reading.
    const auto file = std::make_unique_for_overwrite<uint8_t[]>(size_t(std::max<int64_t>(size, 1)));
    if (size > 0) FRead(id, file.get(), size);
    FClose(id);
    decode(file.get(), size_t(size), img);
  });
}

void ImgFileSave(const char* routine, int32_t formatId, const std::string& fileName, const Qimg& img,
                 ImgFileBuild build) {
  Frame(routine, [&] {
    QFFInit prep;
    FFInit(formatId, prep, img, 1);
    std::vector<uint8_t> out;
    // The build reads the prepared picture, so FFDone has to come after it. The target is written
    // last, once all the bytes are ready in out.
    build(*prep.img, out);
    FFDone(prep);
    SafeSaveBytes(fileName, out.data(), out.size());
  });
}

}  // namespace ts
