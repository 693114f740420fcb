// Bounds-checked little-endian reading and writing of stored records, field by field.
// A ByteReader never reads past its span: a read that does not fit sets a sticky fail flag and
// yields zeros, so a record decoder checks Ok() once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ts {

// Little-endian loads and stores on raw bytes, for pixel and sample loops whose
// bounds the caller has already checked (records go through ByteReader).
constexpr uint16_t LoadLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
constexpr uint32_t LoadLE24(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
}
constexpr uint32_t LoadLE32(const uint8_t* p) { return LoadLE24(p) | (uint32_t(p[3]) << 24); }
constexpr void StoreLE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
constexpr void StoreLE24(uint8_t* p, uint32_t v) {
  StoreLE16(p, uint16_t(v));
  p[2] = uint8_t(v >> 16);
}
constexpr void StoreLE32(uint8_t* p, uint32_t v) {
  StoreLE24(p, v);
  p[3] = uint8_t(v >> 24);
}

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}
  ByteReader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data), size) {}

  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  uint64_t U64();
  int8_t I8() { return static_cast<int8_t>(U8()); }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  int64_t I64() { return static_cast<int64_t>(U64()); }
  float F32();
  double F64();
  bool Bytes(void* out, size_t count);          // copy count bytes (zeros and fail when short)
  std::span<const uint8_t> View(size_t count);  // the next count bytes without copying (empty and fail when short)
  bool Skip(size_t count);                      // move forward (fail when past the end)
  bool Seek(size_t position);                   // move to an absolute position (fail when past the end)
  // ShortString[n]: a length byte (cut to n) and n bytes; UTF-8 kept, other bytes read as Windows-1252.
  std::string ShortString(size_t n);

  size_t Pos() const { return pos_; }
  size_t Size() const { return data_.size(); }
  size_t Remaining() const { return data_.size() - pos_; }
  bool Ok() const { return !failed_; }
  bool Failed() const { return failed_; }
  void Fail() { failed_ = true; }

 private:
  bool Take(size_t count, const uint8_t*& at);
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// How ShortString fields treat a text longer than their capacity.
enum class ShortFit { Cut, Refuse };

class ByteWriter {
 public:
  ByteWriter() = default;
  explicit ByteWriter(std::vector<uint8_t>& out) : out_(&out) {}

  void U8(uint8_t v);
  void U16(uint16_t v);
  void U32(uint32_t v);
  void U64(uint64_t v);
  void I8(int8_t v) { U8(static_cast<uint8_t>(v)); }
  void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void I64(int64_t v) { U64(static_cast<uint64_t>(v)); }
  void F32(float v);
  void F64(double v);
  void Bytes(const void* data, size_t count);
  void Zeros(size_t count);
  // Overwrite 4 bytes at an earlier offset (sizes known only later); false when out of range.
  bool PatchU32(size_t offset, uint32_t v);
  // ShortString[n]: length byte + n bytes, tail zero. Cut: at a UTF-8 character boundary within n.
  // Refuse: a text longer than n writes an empty field and returns false.
  bool ShortString(std::string_view text, size_t n, ShortFit fit = ShortFit::Cut);

  size_t Size() const { return buf().size(); }
  const std::vector<uint8_t>& Data() const { return buf(); }
  std::vector<uint8_t> Take() { return std::move(buf()); }

 private:
  std::vector<uint8_t>& buf() { return out_ ? *out_ : own_; }
  const std::vector<uint8_t>& buf() const { return out_ ? *out_ : own_; }
  std::vector<uint8_t>* out_ = nullptr;
  std::vector<uint8_t> own_;
};

bool IsValidUtf8(std::string_view text);
// Longest prefix of a UTF-8 text of at most maxBytes bytes that ends on a character boundary.
size_t Utf8CutLength(std::string_view text, size_t maxBytes);
// Bytes as text: valid UTF-8 unchanged, otherwise each byte decoded as Windows-1252.
std::string DecodeStoredText(std::string_view bytes);

}  // namespace ts
