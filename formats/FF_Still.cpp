#include "formats/FF_Still.h"

#include <cstring>

#include "core/Basic.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "formats/SafeSave.h"

namespace ts {
namespace {

// Files larger than this are not pictures we can hold.
constexpr int64_t kMaxFileBytes = IMG_MAX_BYTES + (int64_t(64) << 20);

}  // namespace

std::vector<uint8_t> StillReadWhole(const std::string& fileName) {
  std::vector<uint8_t> buf;
  int32_t id = NOT_FOUND;
  FOpen(id, fileName, F_READONLY);
  const int64_t size = FSize(id);
  if (size < 0 || size > kMaxFileBytes) ErrSet(kErrImage, kImgInvalid, __LINE__);
  buf.resize(size_t(size));
  if (size > 0) FRead(id, buf.data(), size);
  FClose(id);
  return buf;
}

std::vector<uint8_t> StillReadHead(const std::string& fileName, size_t count, int64_t& fileSize) {
  std::vector<uint8_t> buf(count);
  int32_t id = NOT_FOUND;
  FOpen(id, fileName, F_READONLY);
  fileSize = FSize(id);
  int64_t done = 0;
  FReadPart(id, buf.data(), int64_t(count), done);
  buf.resize(size_t(done));
  FClose(id);
  return buf;
}

void StillAlloc(Qimg& img, int64_t width, int64_t height, int32_t bits, const char* name) {
  if (width <= 0 || height <= 0 || ImgBytes(width, height, bits) < 0) ErrSet(kErrMemory, kMemInvalidRequest, __LINE__);
  _imgalloc_(img, int32_t(width), int32_t(height), bits, __LINE__, name);
  std::memset(img.data, 0, size_t(img.size));
  std::memset(img.palette, 0, sizeof img.palette);
}

void StillDeliver(Qimg& decoded, Qimg& img) {
  if (!ImgIsAlloc(img)) _imgalloc_(img, 1, 1, 8, __LINE__, "FF_Still.StillDeliver.img");
  ImgXchg(decoded, img);
  ImgFree(decoded);
}

void StillInfo(QffInfo& info, int64_t fileSize, int32_t width, int32_t height, int32_t bitsPP, int32_t bytesPP,
               const char* codec, bool usable) {
  info.fileSize = double(fileSize);
  info.pic.width = width;
  info.pic.height = height;
  info.pic.bitsPP = bitsPP;
  info.pic.bytesPP = bytesPP;
  info.pic.frames = 1;
  info.pic.codec = codec ? codec : "";
  info.pic.has = width > 0;
  info.pic.usable = usable;
}

void StillSave(int32_t formatId, const std::string& fileName, const Qimg& img, StillBuild build) {
  QFFInit prep;
  FFInit(formatId, prep, img, 1);
  std::vector<uint8_t> out;
  build(*prep.img, out);
  SafeSaveBytes(fileName, out.data(), out.size());
  // after a failure the error scope's roll-back frees the prepared copy
  FFDone(prep);
}

void PutBE16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
  PutBE16(out, uint16_t(v >> 16));
  PutBE16(out, uint16_t(v));
}

}  // namespace ts
