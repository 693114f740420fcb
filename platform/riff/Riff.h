// RIFF chunk layer: find a chunk by id inside its parent, step over it, and
// create chunks whose size is patched when they are closed. Positions and
// sizes are 64-bit; a chunk never reaches past its parent or the file. The
// byte access is the caller's (a file, a memory block).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ts::platform {

constexpr uint32_t RiffId(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}
inline constexpr uint32_t kRiffRIFF = RiffId('R', 'I', 'F', 'F');
inline constexpr uint32_t kRiffLIST = RiffId('L', 'I', 'S', 'T');

// Positioned byte access supplied by the caller.
class RiffStream {
 public:
  virtual ~RiffStream() = default;
  // Exactly n bytes at pos, else false.
  virtual bool ReadAt(uint64_t pos, void* buf, size_t n) = 0;
  virtual bool WriteAt(uint64_t pos, const void* buf, size_t n) = 0;
  virtual uint64_t Size() = 0;
};

// A POSIX file; closed with the object.
class RiffFileStream : public RiffStream {
 public:
  RiffFileStream() = default;
  ~RiffFileStream() override;
  RiffFileStream(const RiffFileStream&) = delete;
  RiffFileStream& operator=(const RiffFileStream&) = delete;
  bool Open(const std::string& name);    // read-only
  bool Create(const std::string& name);  // truncates; read and write
  bool IsOpen() const { return fd_ >= 0; }
  bool Close();  // false when the last writes did not reach the disk
  bool ReadAt(uint64_t pos, void* buf, size_t n) override;
  bool WriteAt(uint64_t pos, const void* buf, size_t n) override;
  uint64_t Size() override;

 private:
  int fd_ = -1;
};

// A block in memory (fuzzing, tests); writes grow it.
class RiffMemStream : public RiffStream {
 public:
  RiffMemStream() = default;
  RiffMemStream(const uint8_t* data, size_t n) : data_(data, data + n) {}
  bool ReadAt(uint64_t pos, void* buf, size_t n) override;
  bool WriteAt(uint64_t pos, const void* buf, size_t n) override;
  uint64_t Size() override { return data_.size(); }
  const std::vector<uint8_t>& Data() const { return data_; }

 private:
  std::vector<uint8_t> data_;
};

struct RiffChunk {
  uint32_t id = 0;
  uint32_t type = 0;   // RIFF and LIST: the form or list type
  uint64_t start = 0;  // position of the 8-byte header
  uint64_t data = 0;   // position of the data (for lists: of the type)
  uint64_t size = 0;   // data bytes, cut to what the parent and the file hold
  bool cut = false;    // the stored size reached past the parent or the file
  bool IsList() const { return id == kRiffRIFF || id == kRiffLIST; }
  uint64_t End() const { return data + size; }
  // Where the next sibling starts: after the data and its pad byte.
  uint64_t Next() const { return data + size + (size & 1); }
  // First child of a list.
  uint64_t First() const { return data + 4; }
};

// Reads the chunk header at pos, which must lie inside [pos, limit). False when
// not even the header (and a list's type) fits.
bool RiffReadHeader(RiffStream& s, uint64_t pos, uint64_t limit, RiffChunk& ck);

// Looks among the chunks from `from` to `limit` for the first with this id
// (and, for RIFF and LIST, this type; 0 = any). Cut chunks are found too.
bool RiffFind(RiffStream& s, uint64_t from, uint64_t limit, uint32_t id, uint32_t type, RiffChunk& ck);
// The same inside a parent list.
bool RiffFindIn(RiffStream& s, const RiffChunk& parent, uint32_t id, uint32_t type, RiffChunk& ck);

// Reads a chunk's whole data (at most maxBytes) into out.
bool RiffReadData(RiffStream& s, const RiffChunk& ck, std::vector<uint8_t>& out, uint64_t maxBytes);

// Sequential writer: chunks open at the write position and are closed in
// reverse order, the size patched then and a pad byte added after odd data.
class RiffWriter {
 public:
  explicit RiffWriter(RiffStream& s, uint64_t pos = 0) : s_(s), pos_(pos) {}
  // Opens a chunk (type != 0 writes a list type after the header).
  bool Create(RiffChunk& ck, uint32_t id, uint32_t type = 0);
  // Closes it: size := bytes written since its data began. False when that
  // exceeds 32 bits or the patch cannot be written.
  bool Ascend(RiffChunk& ck);
  bool Write(const void* data, size_t n);
  // A whole chunk with its data (and pad byte).
  bool WriteChunk(uint32_t id, const void* data, size_t n);
  uint64_t Pos() const { return pos_; }
  void SetPos(uint64_t pos) { pos_ = pos; }
  RiffStream& Stream() { return s_; }

 private:
  RiffStream& s_;
  uint64_t pos_;
};

}  // namespace ts::platform
