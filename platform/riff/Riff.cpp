/*
 * Reads and writes chunk files over a positioned byte stream, either a POSIX descriptor or a
 * growing memory block. Reading goes through RiffReadHeader, which clips a chunk to its
 * surroundings; RiffFind steps from one header to the next, and RiffReadData fetches what the
 * found chunk covers. RiffWriter works forwards from its own position: Create puts down a header
 * with size 0, Write adds data, and Ascend goes back to fill in the size, so inner chunks must be
 * closed before outer ones.
 */
#include "platform/riff/Riff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ts::platform {

namespace {

// Low byte first on any host, the same order RiffId uses, so ids compare directly.
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace

RiffFileStream::~RiffFileStream() { Close(); }

bool RiffFileStream::Open(const std::string& name) {
  Close();
  fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return false;
  struct stat st {};
  // Only regular files pass: pread needs a position and Size relies on st_size.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    Close();
    return false;
  }
  return true;
}

bool RiffFileStream::Create(const std::string& name) {
  Close();
  fd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd_ >= 0;
}

bool RiffFileStream::Close() {
  if (fd_ < 0) return true;
  const bool ok = ::close(fd_) == 0;
  // Cleared even when close fails, so the descriptor is not closed twice.
  fd_ = -1;
  return ok;
}

bool RiffFileStream::ReadAt(uint64_t pos, void* buf, size_t n) {
  if (fd_ < 0 || pos > uint64_t(INT64_MAX) - n) return false;
  auto* p = static_cast<uint8_t*>(buf);
  while (n > 0) {
    const ssize_t got = ::pread(fd_, p, n, off_t(pos));
    if (got < 0 && errno == EINTR) continue;
    // 0 is the end of the file: a short read fails, though buf may be partly filled.
    if (got <= 0) return false;
    p += got;
    pos += uint64_t(got);
    n -= size_t(got);
  }
  return true;
}

bool RiffFileStream::WriteAt(uint64_t pos, const void* buf, size_t n) {
  if (fd_ < 0 || pos > uint64_t(INT64_MAX) - n) return false;
  auto* p = static_cast<const uint8_t*>(buf);
  while (n > 0) {
    const ssize_t put = ::pwrite(fd_, p, n, off_t(pos));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    pos += uint64_t(put);
    n -= size_t(put);
  }
  return true;
}

uint64_t RiffFileStream::Size() {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_size < 0) return 0;
  return uint64_t(st.st_size);
}

bool RiffMemStream::ReadAt(uint64_t pos, void* buf, size_t n) {
  // Subtracting avoids the overflow that pos + n could have.
  if (pos > data_.size() || n > data_.size() - pos) return false;
  if (n) std::memcpy(buf, data_.data() + pos, n);
  return true;
}

bool RiffMemStream::WriteAt(uint64_t pos, const void* buf, size_t n) {
  if (pos > (uint64_t(1) << 32) || n > (size_t(1) << 32)) return false;
  // A write past the end fills the gap with zeros.
  if (pos + n > data_.size()) data_.resize(size_t(pos + n));
  if (n) std::memcpy(data_.data() + pos, buf, n);
  return true;
}

bool RiffReadHeader(RiffStream& s, uint64_t pos, uint64_t limit, RiffChunk& ck) {
  limit = std::min(limit, s.Size());
  if (pos > limit || limit - pos < 8) return false;
  uint8_t h[12];
  if (!s.ReadAt(pos, h, 8)) return false;
  ck = RiffChunk{};
  ck.id = Le32(h);
  ck.start = pos;
  ck.data = pos + 8;
  const uint64_t stored = Le32(h + 4);
  const uint64_t room = limit - ck.data;
  // With limit 100 and a header at 20, room is 100 - 28 = 72; a stored size of 200 becomes 72 and
  // cut is set.
  ck.size = std::min(stored, room);
  ck.cut = stored > room;
  if (ck.IsList()) {
    if (ck.size < 4 || !s.ReadAt(ck.data, h + 8, 4)) return false;
    ck.type = Le32(h + 8);
  }
  return true;
}

bool RiffFind(RiffStream& s, uint64_t from, uint64_t limit, uint32_t id, uint32_t type, RiffChunk& ck) {
  RiffChunk c;
  for (uint64_t pos = from; RiffReadHeader(s, pos, limit, c); pos = c.Next()) {
    // For chunks that are not lists the type asked for is ignored.
    if (c.id == id && (type == 0 || !c.IsList() || c.type == type)) {
      ck = c;
      return true;
    }
    if (c.Next() <= pos) break;
  }
  return false;
}

bool RiffFindIn(RiffStream& s, const RiffChunk& parent, uint32_t id, uint32_t type, RiffChunk& ck) {
  if (!parent.IsList()) return false;
  return RiffFind(s, parent.First(), parent.End(), id, type, ck);
}

bool RiffReadData(RiffStream& s, const RiffChunk& ck, std::vector<uint8_t>& out, uint64_t maxBytes) {
  // A chunk that is too large is refused before memory is taken, and out keeps its content.
  if (ck.size > maxBytes) return false;
  out.resize(size_t(ck.size));
  return ck.size == 0 || s.ReadAt(ck.data, out.data(), size_t(ck.size));
}

bool RiffWriter::Write(const void* data, size_t n) {
  if (!s_.WriteAt(pos_, data, n)) return false;
  pos_ += n;
  return true;
}

bool RiffWriter::Create(RiffChunk& ck, uint32_t id, uint32_t type) {
  ck = RiffChunk{};
  ck.id = id;
  ck.type = type;
  ck.start = pos_;
  ck.data = pos_ + 8;
  uint8_t h[12];
  PutLe32(h, id);
  PutLe32(h + 4, 0);
  PutLe32(h + 8, type);
  return Write(h, type ? 12 : 8);
}

bool RiffWriter::Ascend(RiffChunk& ck) {
  if (pos_ < ck.data) return false;
  // Five data bytes after a header at 0 leave pos_ at 13: size is 5, and the pad byte moves pos_
  // to 14. The pad is not in this size but counts in the parent's.
  ck.size = pos_ - ck.data;
  if (ck.size > 0xFFFFFFFFu) return false;
  uint8_t b[4];
  PutLe32(b, uint32_t(ck.size));
  if (!s_.WriteAt(ck.start + 4, b, 4)) return false;
  if (ck.size & 1) {
    const uint8_t pad = 0;
    if (!Write(&pad, 1)) return false;
  }
  return true;
}

bool RiffWriter::WriteChunk(uint32_t id, const void* data, size_t n) {
  RiffChunk ck;
  return Create(ck, id) && Write(data, n) && Ascend(ck);
}

}  // namespace ts::platform
