#include "formats/FF_Still.h"
#include "formats/ConFormImgFile.h"

namespace ts {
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

void PutBE16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v >> 8));
  out.push_back(uint8_t(v));
}

void PutBE32(std::vector<uint8_t>& out, uint32_t v) {
  PutBE16(out, uint16_t(v >> 16));
  PutBE16(out, uint16_t(v));
}

}  // namespace ts
