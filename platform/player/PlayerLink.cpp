/*
 * Carries small messages between programs over a local socket named after a window class. A sender
 * checks the size, connects, encodes the message as fixed-size records, sends them and closes, so
 * each message has its own connection. The receiving side listens on the same path and feeds the
 * bytes it reads to a decoder, which rebuilds whole messages and queues them for Next. Both
 * directions share the record layout, so a change to the encoding needs the matching change in the
 * decoder.
 */
#include "platform/player/PlayerLink.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/ByteIO.h"
#include "platform/shell/Shell.h"

namespace ts::platform {

namespace {

constexpr size_t kMaxClassLength = 64;

bool FillAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The strict limit leaves at least one byte of the zeroed array behind the path as its
  // terminator.
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.data(), path.size());
  return true;
}

// A connected socket to the class, or -1 (no window).
int Connect(std::string_view wndClass) {
  sockaddr_un addr;
  if (!FillAddress(IPC_SocketPath(wndClass), addr)) return -1;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // a player that hangs must not hang the sender with it
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could end
    // the process. One call may take only part of the bytes, hence the loop; a send that times out
    // ends it with false.
    ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

}  // namespace

bool IPC_ValidClass(std::string_view wndClass) {
  if (wndClass.empty() || wndClass.size() > kMaxClassLength) return false;
  // Both names would pass the character test below.
  if (wndClass == "." || wndClass == "..") return false;
  for (char c : wndClass) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

std::string IPC_SocketPath(std::string_view wndClass) {
  if (!IPC_ValidClass(wndClass)) return {};
  std::string folder = InstanceFolder();
  if (folder.empty()) return {};
  std::string path = folder + "/" + std::string(wndClass) + ".sock";
  // A path too long for a socket address becomes empty, which FillAddress refuses, so senders and
  // listeners fail alike.
  return path.size() < sizeof(sockaddr_un::sun_path) ? path : std::string();
}

std::vector<uint8_t> IPC_Encode(int32_t id, std::span<const uint8_t> data) {
  ByteWriter w;
  auto record = [&](uint32_t kind, uint32_t lParam) {
    w.U32(kIPCMessage);
    // The low byte holds the id and the bits above it the kind, so only ids 0 to 255 survive: 300
    // would arrive as 44.
    w.U32((uint32_t(id) & 0xFF) | kind);
    w.U32(lParam);
  };
  // Five bytes 1 to 5 with id 7 give three records: wParam 0x107 with size 5, then 0x207 with
  // 0x04030201 and 0x207 with 0x00000005. The size in the header tells the receiver which bytes
  // are padding.
  record(kIPCHeader, uint32_t(data.size()));
  size_t whole = data.size() / 4 * 4;
  for (size_t i = 0; i < whole; i += 4) record(kIPCData, LoadLE32(data.data() + i));
  if (size_t rest = data.size() % 4) {
    uint8_t last[4] = {0, 0, 0, 0};
    std::memcpy(last, data.data() + whole, rest);
    record(kIPCData, LoadLE32(last));
  }
  return w.Take();
}

bool IPC_FindWindow(std::string_view wndClass) {
  int fd = Connect(wndClass);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool IPC_DataSend(std::string_view wndClass, int32_t id, const void* data, int32_t size) {
  if (size < 0 || size > kIPCMaxSize || (size > 0 && data == nullptr)) return false;
  int fd = Connect(wndClass);
  if (fd < 0) return false;
  std::span<const uint8_t> bytes(static_cast<const uint8_t*>(data), size_t(size));
  bool ok = SendAll(fd, IPC_Encode(id, bytes));
  ::close(fd);
  return ok;
}

bool IPC_IntSend(std::string_view wndClass, int32_t id, int32_t value) {
  uint8_t bytes[4];
  StoreLE32(bytes, uint32_t(value));
  return IPC_DataSend(wndClass, id, bytes, 4);
}

bool IPC_StrSend(std::string_view wndClass, int32_t id, std::string_view text) {
  // At most 65535 characters pass, so that with the zero byte the data just reaches the limit of
  // 65536.
  if (text.size() >= size_t(kIPCMaxSize)) return false;
  std::string withZero(text);
  withZero.push_back('\0');
  return IPC_DataSend(wndClass, id, withZero.data(), int32_t(withZero.size()));
}

// --- decoding ---

void QIPCDecoder::Feed(std::span<const uint8_t> bytes) {
  // Input may be cut anywhere, so an unfinished record waits here for the next call. After 30
  // bytes two records are handled and 6 bytes stay.
  partial_.insert(partial_.end(), bytes.begin(), bytes.end());
  size_t at = 0;
  while (partial_.size() - at >= kIPCRecordSize) {
    ByteReader r(partial_.data() + at, kIPCRecordSize);
    uint32_t message = r.U32();
    uint32_t wParam = r.U32();
    int32_t lParam = r.I32();
    Record(message, wParam, lParam);
    at += kIPCRecordSize;
  }
  partial_.erase(partial_.begin(), partial_.begin() + ptrdiff_t(at));
}

void QIPCDecoder::Finish() {
  // A broken end counts once, even if both a series and a record were cut short.
  if (open_ || !partial_.empty()) ++rejected_;
  open_ = false;
  partial_.clear();
}

void QIPCDecoder::Record(uint32_t message, uint32_t wParam, int32_t lParam) {
  uint32_t kind = wParam & ~0xFFu;
  int32_t id = int32_t(wParam & 0xFF);
  if (message != kIPCMessage || (kind != kIPCHeader && kind != kIPCData)) {
    ++rejected_;
    return;
  }
  if (kind == kIPCHeader) {
    // This counts the abandoned series; the new header is still judged on its own, so a refused
    // size adds a second count.
    if (open_) ++rejected_;  // the series before it never completed
    open_ = false;
    if (lParam < 0 || lParam > kIPCMaxSize) {
      ++rejected_;
      return;
    }
    current_ = QIPCMessage{id, {}};
    expected_ = size_t(lParam);
    current_.data.reserve(expected_);
    open_ = true;
  } else {
    // A record with a different id is dropped without closing the open series, which can still be
    // completed by its own records.
    if (!open_ || id != current_.id) {
      ++rejected_;
      return;
    }
    uint8_t piece[4];
    StoreLE32(piece, uint32_t(lParam));
    // Leaves out the padding: for a size of 5 the second piece contributes min(4, 5 - 4) = 1 byte.
    size_t take = std::min<size_t>(4, expected_ - current_.data.size());
    current_.data.insert(current_.data.end(), piece, piece + take);
  }
  // Tested after headers too, because a series of size 0 is complete without a data record.
  if (open_ && current_.data.size() == expected_) {
    ready_.push_back(std::move(current_));
    current_ = {};
    open_ = false;
  }
}

bool QIPCDecoder::Next(QIPCMessage& message) {
  if (ready_.empty()) return false;
  message = std::move(ready_.front());
  ready_.pop_front();
  return true;
}

std::optional<std::string> IPC_DecodeStr(const QIPCMessage& message) {
  const auto& d = message.data;
  auto zero = std::find(d.begin(), d.end(), uint8_t(0));
  // A text without its zero byte is refused rather than returned as if it were whole; bytes after
  // the first zero are ignored.
  if (zero == d.end()) return std::nullopt;
  return std::string(d.begin(), zero);
}

std::optional<int32_t> IPC_DecodeInt(const QIPCMessage& message) {
  if (message.data.size() != 4) return std::nullopt;
  return int32_t(LoadLE32(message.data.data()));
}

// --- listening ---

int IPC_Listen(std::string_view wndClass, std::string& error) {
  std::string path = IPC_SocketPath(wndClass);
  sockaddr_un addr;
  if (!FillAddress(path, addr)) {
    error = "No socket for window class \"" + std::string(wndClass) + "\".";
    return -1;
  }
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link fails the socket test instead of being
  // followed.
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) {
      error = path + " is not a socket of this user.";
      return -1;
    }
    // A successful connect proves a live listener. Only when it fails is the file removed, which
    // bind needs because it does not reuse an existing path.
    if (IPC_FindWindow(wndClass)) {
      error = "Another player listens on " + path + ".";
      return -1;
    }
    ::unlink(path.c_str());  // stale: its player is gone
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return -1;
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
    error = path + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

void IPC_Unlisten(std::string_view wndClass) {
  std::string path = IPC_SocketPath(wndClass);
  struct stat st {};
  // Applies the same type and owner test as IPC_Listen, so a plain file or another user's socket
  // at that path stays.
  if (!path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid())
    ::unlink(path.c_str());
}

}  // namespace ts::platform
