#include "formats/FF_PNM.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "formats/ConForm.h"
#include "formats/ConFormImgFile.h"
#include "formats/FF_Still.h"

namespace ts {
namespace {

int32_t gPNMText = 0;

constexpr size_t kMaxToken = 512;

bool IsSpace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Bytes of the header and of text samples; a comment reads as whitespace.
class TokenReader {
 public:
  TokenReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // Next token of at most limit characters; (7, 9) when the bytes run out first.
  std::string Token(size_t limit) {
    uint8_t c;
    do c = Take();
    while (IsSpace(c));
    std::string t(1, char(c));
    while (t.size() < limit && pos_ < size_) {
      c = Take();
      if (IsSpace(c)) break;
      t += char(c);
    }
    return t;
  }
  // A token as a number; (7, 2) for anything but digits or a value above max.
  int64_t Number(int64_t max) {
    const std::string t = Token(kMaxToken);
    int64_t v = 0;
    for (char ch : t) {
      if (ch < '0' || ch > '9') ErrSet(kErrImage, kImgInvalid, __LINE__);
      v = v * 10 + (ch - '0');
      if (v > max) ErrSet(kErrImage, kImgInvalid, __LINE__);
    }
    return v;
  }
  size_t Pos() const { return pos_; }
  size_t Remaining() const { return size_ - pos_; }

 private:
  uint8_t Take() {
    if (pos_ >= size_) ErrSet(kErrImage, kImgCorrupted, __LINE__);
    const uint8_t c = data_[pos_++];
    if (c != '#') return c;
    while (pos_ < size_ && data_[pos_] != '\n' && data_[pos_] != '\r') ++pos_;
    if (pos_ < size_) ++pos_;  // the line end counts as whitespace
    return ' ';
  }
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A sample of a file whose maximum is above 255 (two bytes, or a whole number).
uint8_t Scale(int64_t v, int32_t maxValue) {
  if (v > maxValue) v = maxValue;
  return uint8_t(std::lround(double(v) * 255.0 / maxValue));
}

void ReadHeader(TokenReader& r, QPNMFile& f) {
  f = QPNMFile{};
  const std::string magic = r.Token(2);
  if (magic[0] != 'P') ErrSet(kErrImage, kImgInvalid, __LINE__);
  const char kind = magic.size() > 1 ? magic[1] : 0;
  f.text = kind == '2' || kind == '3';
  f.bitsPP = (kind == '2' || kind == '5') ? 8 : (kind == '3' || kind == '6') ? 24 : 0;
  f.width = int32_t(r.Number(INT32_MAX));
  f.height = int32_t(r.Number(INT32_MAX));
  // the bitmap forms have no maximum: told apart as not supported
  if (kind == '1' || kind == '4') return;
  f.maxValue = int32_t(r.Number(INT32_MAX));
  if (f.width <= 0 || f.height <= 0 || f.maxValue <= 0 || f.maxValue > 65535) ErrSet(kErrImage, kImgInvalid, __LINE__);
  // every picture this reader can be asked for must fit the picture limit
  if (ImgBytes(f.width, f.height, f.bitsPP == 0 ? 24 : f.bitsPP) < 0) ErrSet(kErrImage, kImgInvalid, __LINE__);
  int32_t c = 7;
  while (c >= 1 && f.maxValue < (1 << c)) --c;
  f.shift = (f.maxValue < 2 || f.maxValue > 255) ? 0 : 7 - c;
  f.bytesPP = (f.bitsPP + 7) / 8;
  f.supported = f.bytesPP > 0;
  f.dataStart = r.Pos();
}

// Picture samples from the file's samples, for the text and the binary forms.
void ReadSamples(const QPNMFile& f, TokenReader& r, const uint8_t* data, size_t size, uint8_t* out, size_t count) {
  const bool wide = f.maxValue > 255;
  if (f.text) {
    // a sample takes at least one digit and one separator, so a short file fails before the picture is filled
    if (count > r.Remaining() / 2 + 1) ErrSet(kErrImage, kImgCorrupted, __LINE__);
    for (size_t i = 0; i < count; ++i) {
      const int64_t v = r.Number(INT64_MAX / 16);
      out[i] = wide ? Scale(v, f.maxValue) : uint8_t(uint8_t(v) << f.shift);
    }
    return;
  }
  const size_t need = wide ? count * 2 : count;
  if (f.dataStart > size || size - f.dataStart < need) ErrSet(kErrFile, kFileRead, __LINE__);
  const uint8_t* p = data + f.dataStart;
  if (wide) {
    for (size_t i = 0; i < count; ++i) out[i] = Scale((p[2 * i] << 8) | p[2 * i + 1], f.maxValue);
  } else {
    for (size_t i = 0; i < count; ++i) out[i] = uint8_t(p[i] << f.shift);
  }
}

void Build(const Qimg& img, std::vector<uint8_t>& out) {
  const bool text = gPNMText != 0;
  const std::string head = std::string("P") + (text ? "3" : "6") + "\n" + std::to_string(img.width) + " " +
                           std::to_string(img.height) + "\n255\n";
  out.assign(head.begin(), head.end());
  const size_t row = size_t(img.width) * 3;
  std::vector<uint8_t> line(row);
  for (int32_t y = 0; y < img.height; ++y) {
    PixSwapRB(img.data + size_t(y) * row, line.data(), img.width, 3);
    if (!text) {
      out.insert(out.end(), line.begin(), line.end());
      continue;
    }
    for (uint8_t v : line) {
      const std::string s = std::to_string(v) + "\n";
      out.insert(out.end(), s.begin(), s.end());
    }
  }
}

}  // namespace

void PNMHeader_(const uint8_t* data, size_t size, QPNMFile& f) {
  TokenReader r(data, size);
  ReadHeader(r, f);
}

void PNMDecode_(const uint8_t* data, size_t size, Qimg& img) {
  Frame("FF_PNM.PNMDecode_", [&] {
    TokenReader r(data, size);
    QPNMFile f;
    ReadHeader(r, f);
    if (!f.supported) ErrSet(kErrImage, kImgNotSupported, __LINE__);
    Qimg pic;
    ImgFileAlloc(pic, f.width, f.height, f.bitsPP, "FF_PNM.PNMLoad.img");
    ReadSamples(f, r, data, size, pic.data, size_t(pic.size));
    if (f.bitsPP == 8)
      PalMakeGrey(pic.palette);
    else
      PixSwapRB(pic.data, pic.data, int32_t(int64_t(f.width) * f.height), 3);
    ImgFileDeliver(pic, img);
  });
}

void PNMLoad(const std::string& fileName, Qimg& img) {
  Frame("FF_PNM.PNMLoad", [&] {
    const std::vector<uint8_t> data = ImgFileReadWhole(fileName);
    PNMDecode_(data.data(), data.size(), img);
  });
}

void PNMSave(const std::string& fileName, const Qimg& img) {
  ImgFileSave("FF_PNM.PNMSave", ffPNM, fileName, img, Build);
}

void PNMInfo(const std::string& fileName, QffInfo& info) {
  Frame("FF_PNM.PNMInfo", [&] {
    int64_t fileSize = 0;
    // the header is a few tokens; comments longer than this are not pictures
    const std::vector<uint8_t> head = ImgFileReadHead(fileName, size_t(1) << 20, fileSize);
    QPNMFile f;
    PNMHeader_(head.data(), head.size(), f);
    StillInfo(info, fileSize, f.width, f.height, f.bytesPP * 8, f.bytesPP, f.text ? "Ascii encoded" : "Binary encoded",
              f.supported);
  });
}

void PNMEncoding(int32_t value) { gPNMText = value; }

}  // namespace ts
