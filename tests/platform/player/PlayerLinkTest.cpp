/*
 * Checks the link to the player at three levels: the bytes a post is encoded to, the decoder that
 * turns a byte stream back into messages, and real sockets in a private runtime folder. Records
 * and Split convert between raw bytes and triples of 32-bit words, so good and broken streams can
 * be written as tables. The decoder is used in a fixed order: Feed as often as needed, Finish when
 * the stream is over, then Next until it gives false. The socket tests send first and accept
 * afterwards, all in one thread.
 */
#include "platform/player/PlayerLink.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <thread>

#include "base/ByteIO.h"
#include "tests/common/DesktopHome.h"

namespace ts::platform {
namespace {

using Rec = std::array<uint32_t, 3>;

// Writes the words as given and checks nothing, which lets the tables below hold streams that
// break the format.
std::vector<uint8_t> Records(std::initializer_list<Rec> recs) {
  ByteWriter w;
  for (const Rec& r : recs)
    for (uint32_t v : r) w.U32(v);
  return w.Take();
}

// The reads stand in a braced list, which C++ evaluates from left to right, so the words keep
// their order. Bytes left over after the last whole record fail the test.
std::vector<Rec> Split(const std::vector<uint8_t>& bytes) {
  std::vector<Rec> out;
  ByteReader r(bytes.data(), bytes.size());
  while (r.Remaining() >= 12) out.push_back({r.U32(), r.U32(), r.U32()});
  EXPECT_EQ(r.Remaining(), 0u);
  return out;
}

std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(PlayerLinkEncode, HeaderThenFourBytePiecesLittleEndian) {
  // "abcde" and its zero: size 6, "abcd" then "e\0" padded with zeros
  auto recs = Split(IPC_Encode(1, Bytes(std::string_view("abcde\0", 6))));
  ASSERT_EQ(recs.size(), 3u);
  // In the second word 0x100 marks a header and 0x200 a data piece, with the id in the low byte.
  // The third word is the byte count in a header and the bytes themselves in a piece.
  EXPECT_EQ(recs[0], (Rec{0x0433, 0x101, 6}));
  EXPECT_EQ(recs[1], (Rec{0x0433, 0x201, 0x64636261}));
  EXPECT_EQ(recs[2], (Rec{0x0433, 0x201, 0x00000065}));

  // Four bytes fill one piece exactly, so neither padding nor a further record follows.
  uint8_t minusOne[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(Split(IPC_Encode(2, minusOne)), (std::vector<Rec>{{0x0433, 0x102, 4}, {0x0433, 0x202, 0xFFFFFFFF}}));
  // only the low byte of the id travels
  EXPECT_EQ(Split(IPC_Encode(0x1FF, {})), (std::vector<Rec>{{0x0433, 0x1FF, 0}}));
}

TEST(PlayerLinkClass, OnlyPlainNamesMakeASocketPath) {
  for (const char* bad : {"", "a/b", "../x", "..", ".", "a b", "$(x)", "x;y", "a\nb"})
    EXPECT_FALSE(IPC_ValidClass(bad)) << bad;
  // Length alone is enough to refuse a name: all 65 letters are plain ones.
  EXPECT_FALSE(IPC_ValidClass(std::string(65, 'a')));
  for (const char* good : {"Drenmot", "T_Player-2.x"}) EXPECT_TRUE(IPC_ValidClass(good)) << good;
}

struct Case {
  const char* name;
  std::vector<uint8_t> stream;
  std::vector<std::pair<int32_t, std::string>> messages;  // id, data
  int32_t rejected;
};

TEST(PlayerLinkDecode, HostileStreamsLoseOnlyTheBadSeries) {
  const uint32_t M = 0x0433;
  // The count follows broken series and stray records. A header with a bad size counts once and
  // its orphaned data piece once more, which makes 2. A series cut off by a new header counts
  // once, although two records are lost. A piece with another id is dropped without ending the
  // open series, so "ABCD" still arrives.
  std::vector<Case> cases = {
      {"good text", IPC_Encode(1, Bytes(std::string_view("ab\0", 3))), {{1, std::string("ab\0", 3)}}, 0},
      {"empty post", Records({{M, 0x103, 0}}), {{3, ""}}, 0},
      {"data before a header", Records({{M, 0x201, 0x41414141}, {M, 0x101, 1}, {M, 0x201, 0x42}}), {{1, "B"}}, 1},
      {"size 2^31", Records({{M, 0x101, 0x80000000u}, {M, 0x201, 0x41414141}}), {}, 2},
      {"size past the limit", Records({{M, 0x101, uint32_t(kIPCMaxSize) + 1}, {M, 0x201, 1}}), {}, 2},
      {"data of another id",
       Records({{M, 0x101, 4}, {M, 0x202, 0x41414141}, {M, 0x201, 0x44434241}}),
       {{1, "ABCD"}},
       1},
      {"foreign message",
       Records({{0x0010, 0x101, 4}, {M, 0x301, 4}, {M, 0x102, 4}, {M, 0x202, 0x64636261}}),
       {{2, "abcd"}},
       2},
      {"new header cuts a series",
       Records({{M, 0x101, 8}, {M, 0x201, 1}, {M, 0x101, 1}, {M, 0x201, 0x7A}}),
       {{1, "z"}},
       1},
      {"too many data records", Records({{M, 0x101, 1}, {M, 0x201, 0x61}, {M, 0x201, 0x62}}), {{1, "a"}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // the same result whether the bytes come at once or one by one
    for (bool byteWise : {false, true}) {
      QIPCDecoder d;
      if (byteWise)
        for (uint8_t b : c.stream) d.Feed({&b, 1});
      else
        d.Feed(c.stream);
      // Finish tells the decoder that no more bytes will come, so a series or record still open
      // can be counted as rejected.
      d.Finish();
      std::vector<std::pair<int32_t, std::string>> got;
      QIPCMessage m;
      while (d.Next(m)) got.emplace_back(m.id, std::string(m.data.begin(), m.data.end()));
      EXPECT_EQ(got, c.messages);
      EXPECT_EQ(d.Rejected(), c.rejected);
    }
  }
}

TEST(PlayerLinkDecode, TruncatedStreamAndPayloadChecks) {
  auto full = IPC_Encode(1, Bytes(std::string_view("name\0", 5)));
  QIPCDecoder d;
  // Five bytes of data make a header and two pieces, 36 bytes. Without the last 5, 31 remain: two
  // whole records and 7 bytes of the third. The broken series counts as one rejection.
  d.Feed({full.data(), full.size() - 5});  // the stream breaks inside the last record
  d.Finish();
  QIPCMessage m;
  EXPECT_FALSE(d.Next(m));
  EXPECT_EQ(d.Rejected(), 1);

  // Text ends at the first zero and what follows is ignored, but there must be a zero.
  EXPECT_EQ(IPC_DecodeStr({1, Bytes(std::string_view("a\0b", 3))}), "a");
  EXPECT_EQ(IPC_DecodeStr({1, Bytes("abc")}), std::nullopt);  // no zero
  EXPECT_EQ(IPC_DecodeInt({2, {0xFF, 0xFF, 0xFF, 0xFF}}), -1);
  EXPECT_EQ(IPC_DecodeInt({2, {1, 2, 3}}), std::nullopt);
}

// A player's socket in a private runtime folder.
class PlayerLinkSocket : public testing::DesktopHome {
 protected:
  // Everything one connection to the listener brought.
  static std::vector<uint8_t> AcceptAll(int listener) {
    pollfd p{listener, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 20000), 1);
    int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    EXPECT_GE(c, 0);
    // Reads until the sender closes its end, so this returns only for a connection whose sender is
    // done.
    std::vector<uint8_t> all;
    uint8_t buf[256];
    ssize_t n;
    while ((n = ::read(c, buf, sizeof buf)) > 0) all.insert(all.end(), buf, buf + n);
    ::close(c);
    return all;
  }
};

TEST_F(PlayerLinkSocket, SendsReachTheListenerInOrder) {
  std::string error;
  int fd = IPC_Listen("Drenmot", error);
  ASSERT_GE(fd, 0) << error;
  EXPECT_EQ(IPC_SocketPath("Drenmot"), (dir / "run/tessaloom/Drenmot.sock").string());

  // Each send opens its own connection, which waits in the listener's queue with its bytes until
  // AcceptAll takes it. That is why both can finish before anything is accepted, and why two
  // AcceptAll calls follow.
  ASSERT_TRUE(IPC_StrSend("Drenmot", 1, "/tmp/a b $(x).hav"));
  ASSERT_TRUE(IPC_IntSend("Drenmot", 2, -1));
  QIPCDecoder d;
  d.Feed(AcceptAll(fd));
  d.Feed(AcceptAll(fd));
  QIPCMessage m;
  ASSERT_TRUE(d.Next(m));
  EXPECT_EQ(m.id, 1);
  EXPECT_EQ(IPC_DecodeStr(m), "/tmp/a b $(x).hav");
  ASSERT_TRUE(d.Next(m));
  EXPECT_EQ(m.id, 2);
  EXPECT_EQ(IPC_DecodeInt(m), -1);
  EXPECT_EQ(d.Rejected(), 0);

  ASSERT_TRUE(IPC_FindWindow("Drenmot"));  // a connection without posts
  // The probe's connection has to be taken as well, and it brings no bytes.
  EXPECT_TRUE(AcceptAll(fd).empty());
  ::close(fd);
  IPC_Unlisten("Drenmot");
}

TEST_F(PlayerLinkSocket, NoListenerMeansNoWindowAndNothingSent) {
  EXPECT_FALSE(IPC_FindWindow("Drenmot"));
  EXPECT_FALSE(IPC_StrSend("Drenmot", 1, "x"));
  EXPECT_FALSE(IPC_StrSend("../Drenmot", 1, "x"));
  // a socket left by a player that died: still no window, and the next
  // player replaces it
  std::string error;
  int fd = IPC_Listen("Drenmot", error);
  ASSERT_GE(fd, 0) << error;
  ::close(fd);
  // The socket file is still there, but nobody listens on it, so connecting fails.
  EXPECT_FALSE(IPC_IntSend("Drenmot", 2, -1));
  fd = IPC_Listen("Drenmot", error);
  ASSERT_GE(fd, 0) << error;
  // while it listens, a second one is refused
  EXPECT_EQ(IPC_Listen("Drenmot", error), -1);
  EXPECT_NE(error.find("Another player"), std::string::npos);
  ::close(fd);
  IPC_Unlisten("Drenmot");
  // Closing the descriptor does not delete the socket file; IPC_Unlisten does.
  EXPECT_FALSE(std::filesystem::exists(dir / "run/tessaloom/Drenmot.sock"));
}

TEST_F(PlayerLinkSocket, RefusesToReplaceWhatIsNotASocket) {
  std::filesystem::create_directories(dir / "run/tessaloom");
  ::chmod((dir / "run/tessaloom").c_str(), 0700);
  testing::WriteAll((dir / "run/tessaloom/Drenmot.sock").string(), std::string("keep"));
  std::string error;
  EXPECT_EQ(IPC_Listen("Drenmot", error), -1);
  // The content is read back to show that the refused call neither deleted nor overwrote the file.
  EXPECT_EQ(testing::ReadAll((dir / "run/tessaloom/Drenmot.sock").string()), "keep");
}

}  // namespace
}  // namespace ts::platform
