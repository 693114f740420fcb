// The link to the sibling player: each post to its window is one 12-byte
// little-endian record (message, wParam, lParam) written in order on a
// local socket named after the player's window class. A failed connect
// means there is no such window. The player decodes the same records.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ts::platform {

inline constexpr uint32_t kIPCMessage = 0x0433;  // WM_USER + 51
inline constexpr uint32_t kIPCHeader = 0x100, kIPCData = 0x200;
inline constexpr size_t kIPCRecordSize = 12;
// Larger posts are refused: the player takes names and numbers only.
inline constexpr int32_t kIPCMaxSize = 64 * 1024;

// Window classes are letters, digits, "_", "-" and "."; anything else
// (a "/", an empty or over-long name) never names a socket.
bool IPC_ValidClass(std::string_view wndClass);
// InstanceFolder()/<class>.sock; empty for an invalid class or when the
// instance folder cannot be made.
std::string IPC_SocketPath(std::string_view wndClass);

// The records of one post series: a header (size) and the data in 4-byte
// pieces, the last one zero-padded.
std::vector<uint8_t> IPC_Encode(int32_t id, std::span<const uint8_t> data);

// True when a window of the class exists; a connection without posts asks
// the player to come to the front.
bool IPC_FindWindow(std::string_view wndClass);
// Posts the data with the id; false (nothing sent) when no window exists
// or the size is refused.
bool IPC_DataSend(std::string_view wndClass, int32_t id, const void* data, int32_t size);
bool IPC_IntSend(std::string_view wndClass, int32_t id, int32_t value);
// The text with its terminating zero byte.
bool IPC_StrSend(std::string_view wndClass, int32_t id, std::string_view text);

// One decoded post series.
struct QIPCMessage {
  int32_t id = 0;
  std::vector<uint8_t> data;
};

// Decodes a stream of records fed in any pieces. Records that do not fit a
// series (data before a header, another id, a refused size, a foreign
// message) are dropped and counted; a header starts a new series.
class QIPCDecoder {
 public:
  void Feed(std::span<const uint8_t> bytes);
  // The stream ended: a series still incomplete is dropped.
  void Finish();
  bool Next(QIPCMessage& message);
  int32_t Rejected() const { return rejected_; }

 private:
  void Record(uint32_t message, uint32_t wParam, int32_t lParam);
  std::vector<uint8_t> partial_;
  std::deque<QIPCMessage> ready_;
  bool open_ = false;
  QIPCMessage current_;
  size_t expected_ = 0;
  int32_t rejected_ = 0;
};

// The text of a message up to its zero byte; nullopt without one.
std::optional<std::string> IPC_DecodeStr(const QIPCMessage& message);
// A message of exactly 4 bytes.
std::optional<int32_t> IPC_DecodeInt(const QIPCMessage& message);

// The player's side: a listening socket for the class (non-blocking,
// close-on-exec). A socket nobody listens on any more is replaced; -1 with
// `error` set when another player listens there or the socket cannot be made.
int IPC_Listen(std::string_view wndClass, std::string& error);
// Removes the socket file of the class when it is ours to remove.
void IPC_Unlisten(std::string_view wndClass);

}  // namespace ts::platform
