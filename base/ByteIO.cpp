/*
 * Reads and writes little-endian records one field at a time. Reads go through ByteReader::Take,
 * which alone checks the bounds and advances the position; after one failure, later reads fail
 * too. ByteWriter appends to its own vector or to one the caller supplied, and PatchU32 fills in
 * bytes already written. Text fields have a fixed size, are cut at character boundaries, and are
 * decoded as UTF-8 or, failing that, as Windows-1252.
 */
#include "base/ByteIO.h"

#include <bit>
#include <cstring>

namespace ts {
namespace {

// Windows-1252 0x80..0x9F; the five unassigned bytes map to the C1 control of the same value.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Three bytes are the most needed here, as the callers pass nothing above 0xFFFF. The euro sign
// 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of the valid UTF-8 sequence at s[i], 0 when it is not one.
size_t SeqLen(std::string_view s, size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  size_t n;
  uint32_t cp;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Rejects overlong forms, UTF-16 surrogates and values above 0x10FFFF, which the lead byte
  // ranges alone let through.
  if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return n;
}

}  // namespace

bool ByteReader::Take(size_t count, const uint8_t*& at) {
  // Compares with the bytes left instead of adding to pos_, so a huge count cannot wrap around.
  // This relies on pos_ never passing the size.
  if (failed_ || count > data_.size() - pos_) {
    failed_ = true;
    return false;
  }
  at = data_.data() + pos_;
  pos_ += count;
  return true;
}

uint8_t ByteReader::U8() {
  const uint8_t* p;
  return Take(1, p) ? p[0] : 0;
}
uint16_t ByteReader::U16() {
  const uint8_t* p;
  return Take(2, p) ? LoadLE16(p) : 0;
}
uint32_t ByteReader::U32() {
  const uint8_t* p;
  return Take(4, p) ? LoadLE32(p) : 0;
}
uint64_t ByteReader::U64() {
  const uint8_t* p;
  if (!Take(8, p)) return 0;
  return LoadLE32(p) | (uint64_t(LoadLE32(p + 4)) << 32);
}
float ByteReader::F32() { return std::bit_cast<float>(U32()); }
double ByteReader::F64() { return std::bit_cast<double>(U64()); }

bool ByteReader::Bytes(void* out, size_t count) {
  const uint8_t* p;
  if (!Take(count, p)) {
    if (count) std::memset(out, 0, count);
    return false;
  }
  if (count) std::memcpy(out, p, count);
  return true;
}

std::span<const uint8_t> ByteReader::View(size_t count) {
  const uint8_t* p;
  // The span points into the reader's data and is valid only as long as that data is.
  if (!Take(count, p)) return {};
  return {p, count};
}

bool ByteReader::Skip(size_t count) {
  const uint8_t* p;
  return Take(count, p);
}

bool ByteReader::Seek(size_t position) {
  // Seeking back does not clear an earlier failure.
  if (failed_ || position > data_.size()) {
    failed_ = true;
    return false;
  }
  pos_ = position;
  return true;
}

std::string ByteReader::ShortString(size_t n) {
  const uint8_t* p;
  // Takes the whole field whatever the stored length says, so the next read starts at the next
  // field.
  if (!Take(n + 1, p)) return std::string();
  size_t len = p[0] < n ? p[0] : n;
  return DecodeStoredText(std::string_view(reinterpret_cast<const char*>(p + 1), len));
}

void ByteWriter::U8(uint8_t v) { buf().push_back(v); }
void ByteWriter::U16(uint16_t v) {
  U8(static_cast<uint8_t>(v));
  U8(static_cast<uint8_t>(v >> 8));
}
void ByteWriter::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
}
void ByteWriter::U64(uint64_t v) {
  for (int i = 0; i < 8; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
}
void ByteWriter::F32(float v) { U32(std::bit_cast<uint32_t>(v)); }
void ByteWriter::F64(double v) { U64(std::bit_cast<uint64_t>(v)); }
void ByteWriter::Bytes(const void* data, size_t count) {
  const auto* p = static_cast<const uint8_t*>(data);
  if (count) buf().insert(buf().end(), p, p + count);
}
void ByteWriter::Zeros(size_t count) { buf().insert(buf().end(), count, 0); }

bool ByteWriter::PatchU32(size_t offset, uint32_t v) {
  auto& b = buf();
  // Subtracting only after the first test keeps the unsigned difference from wrapping.
  if (offset > b.size() || b.size() - offset < 4) return false;
  StoreLE32(b.data() + offset, v);
  return true;
}

bool ByteWriter::ShortString(std::string_view text, size_t n, ShortFit fit) {
  // The length byte cannot express more than 255.
  if (n > 255) n = 255;
  bool ok = true;
  size_t len = text.size();
  if (len > n) {
    if (fit == ShortFit::Refuse) {
      // The empty field still fills n + 1 bytes, which keeps later fields at their offsets.
      len = 0;
      ok = false;
    } else {
      len = Utf8CutLength(text, n);
    }
  }
  U8(static_cast<uint8_t>(len));
  Bytes(text.data(), len);
  Zeros(n - len);
  return ok;
}

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t n = SeqLen(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

size_t Utf8CutLength(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  // text[n] is the first byte left out. If it is a continuation byte, the cut would split a
  // character, so it moves back: "aé" cut to 2 bytes keeps only "a".
  size_t n = maxBytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

std::string DecodeStoredText(std::string_view bytes) {
  // The choice covers the whole text: one invalid byte makes valid UTF-8 sequences elsewhere
  // decode byte by byte too.
  if (IsValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80)
      out += ch;
    else if (c < 0xA0)
      AppendUtf8(out, kCp1252High[c - 0x80]);
    else
      AppendUtf8(out, c);
  }
  return out;
}

}  // namespace ts
