// The player program end to end, offscreen and with SDL's dummy sound
// driver: what it announces in win.ini and what it does with the posts.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "platform/ini/Ini.h"
#include "platform/player/PlayerLink.h"
#include "tests/common/DesktopHome.h"

extern char** environ;

namespace ts::testing {
namespace {

// drenmot as a child whose standard error is read line by line.
class Child {
 public:
  // Makes the pipe's write end the child's descriptor 2 and sends its standard output to
  // /dev/null. Both original ends close on exec because of O_CLOEXEC, but the copy made by dup2
  // does not carry that flag and stays open.
  explicit Child(const std::vector<std::string>& args) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 2);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> all = {TS_DRENMOT};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers reach into the strings of `all`, which must not change until the spawn has
    // returned. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, TS_DRENMOT, &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(p[1]);
    // The parent has given up its own write end by now. If it kept it, read would never report the
    // end of the stream after the child is gone.
    fd_ = p[0];
  }
  ~Child() {
    // A child already collected by Wait must not be signalled: its process number may belong to
    // another process by then.
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  // The next line that starts with "drenmot: " + `prefix`; empty when the
  // child ended or went quiet for long (a hang, not a speed check).
  std::string Expect(const std::string& prefix) {
    // Lines that do not match are used up, so calls must follow the order in which the player
    // prints. They are kept in `seen`, which the tests print on failure.
    for (;;) {
      std::string line;
      if (!NextLine(line)) return {};
      seen += line + "\n";
      // The 9 is the length of "drenmot: ", so "drenmot: play /x" comes back as "play /x".
      if (line.rfind("drenmot: " + prefix, 0) == 0) return line.substr(9);
    }
  }
  void Signal(int sig) { ::kill(pid_, sig); }
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    // A child killed by a signal gives -1, which keeps it apart from a normal exit with 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string seen;

 private:
  // Looks in the buffer before it reads, because one read may bring several lines: "a\nb" gives
  // "a" and leaves "b" for later. A last line without a newline is not returned. Thirty seconds of
  // silence, an error or the end of the stream give false.
  bool NextLine(std::string& line) {
    for (;;) {
      size_t nl = buf_.find('\n');
      if (nl != std::string::npos) {
        line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return true;
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 30000) != 1) return false;
      char b[512];
      ssize_t n = ::read(fd_, b, sizeof b);
      if (n <= 0) return false;
      buf_.append(b, size_t(n));
    }
  }
  pid_t pid_ = -1;
  int fd_ = -1;
  bool reaped_ = false;
  std::string buf_;
};

class DrenmotTest : public DesktopHome {
 protected:
  std::string clip;
  void SetUp() override {
    // The variables below must be set before a Child starts, since the child gets the environment
    // as it is at the spawn.
    DesktopHome::SetUp();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    clip = (dir / "clip.avi").string();
    // One second of ten frames with sound, so that a test can wait for the player's "end" line.
    ToolResult r = RunTool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1",
                            "-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=8000", "-c:v", "rawvideo",
                            "-pix_fmt", "bgr24", "-c:a", "pcm_s16le", clip},
                           nullptr, ToolStderr::kDiscard);
    ASSERT_EQ(r.status, 0) << "ffmpeg is needed";
  }
  std::string Key(const std::string& key) {
    // The file is parsed again on each call, so a key written by a player started in the meantime
    // is found.
    auto doc = platform::IniDocument::Parse(ReadAll((dir / "config/quorvik.ini").string()));
    return doc.Get("quorvik", key).value_or("<missing>");
  }
};

TEST_F(DrenmotTest, AnnouncesItselfAndActsOnEveryPost) {
  Child player({});
  // Waiting for this line puts the keys and the posts below after the player's start; a post sent
  // earlier could find no listener.
  ASSERT_NE(player.Expect("listening on "), "") << player.seen;
  EXPECT_EQ(Key("Drenmot-Path"), std::filesystem::canonical(TS_DRENMOT).string());
  EXPECT_EQ(Key("Drenmot-WndClass"), "Drenmot");
  EXPECT_EQ(Key("Drenmot-CmdPlay"), "--play %s");
  for (const char* k : {"Drenmot-Ver", "Drenmot-CmdOpen", "Drenmot-CmdPlayClose"}) EXPECT_NE(Key(k), "<missing>") << k;

  const std::string cls = Key("Drenmot-WndClass");
  ASSERT_TRUE(platform::IPC_StrSend(cls, 1, clip));
  EXPECT_EQ(player.Expect("play "), "play " + clip) << player.seen;
  EXPECT_EQ(player.Expect("end"), "end") << player.seen;
  ASSERT_TRUE(platform::IPC_IntSend(cls, 2, -1));
  EXPECT_EQ(player.Expect("release"), "release") << player.seen;
  ASSERT_TRUE(platform::IPC_FindWindow(cls));
  EXPECT_EQ(player.Expect("raise"), "raise") << player.seen;

  // hostile records are dropped; the player goes on
  {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = platform::IPC_SocketPath(cls);
    // The address was zeroed above, so the copied path ends with a zero byte.
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Fifteen bytes: one whole 12-byte record and three bytes of a second. The first is a data
    // piece (0x201) with no header before it, the second is cut short, which makes the two dropped
    // records expected below.
    uint8_t junk[] = {0x33, 0x04, 0, 0, 0x01, 0x02, 0, 0, 'x', 'y', 'z', 'w', 1, 2, 3};
    ASSERT_EQ(::write(fd, junk, sizeof junk), ssize_t(sizeof junk));
    ::close(fd);
  }
  EXPECT_EQ(player.Expect("dropped "), "dropped 2 records") << player.seen;
  ASSERT_TRUE(platform::IPC_StrSend(cls, 1, (dir / "missing.avi").string()));
  EXPECT_NE(player.Expect("cannot open "), "") << player.seen;
  ASSERT_TRUE(platform::IPC_StrSend(cls, 1, clip));
  EXPECT_EQ(player.Expect("play "), "play " + clip) << player.seen;
}

TEST_F(DrenmotTest, ASecondStartHandsItsFileToTheFirst) {
  // a socket left behind by a player that died is replaced
  {
    std::string error;
    // Closing the descriptor without IPC_Unlisten leaves the socket file on disk, as a killed
    // player would.
    int stale = platform::IPC_Listen("Drenmot", error);
    ASSERT_GE(stale, 0) << error;
    ::close(stale);
  }
  Child first({});
  ASSERT_NE(first.Expect("listening on "), "") << first.seen;
  // the name reaches the player as one argument, as the CmdPlay key makes it
  std::string odd = (dir / "a b \"q\" $(x).avi").string();
  std::filesystem::copy_file(clip, odd);
  std::vector<std::string> args;
  // The command is split before the name goes in, so the spaces and quotes in the name cannot
  // break it up: "--play %s" becomes two arguments, the second being the whole path.
  for (std::string word : SplitArgs(Key("Drenmot-CmdPlay"))) {
    if (auto at = word.find("%s"); at != std::string::npos) word.replace(at, 2, odd);
    args.push_back(word);
  }
  Child second(args);
  // The second player exits with 0 by itself, and the "play" line turns up in the first one's
  // output.
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_EQ(first.Expect("play "), "play " + odd) << first.seen;
}

TEST_F(DrenmotTest, EndsOnASignalAndTakesItsSocketAlong) {
  Child player({"--open", clip});
  EXPECT_EQ(player.Expect("open "), "open " + clip) << player.seen;
  player.Signal(SIGTERM);
  EXPECT_EQ(player.Wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "run/tessaloom/Drenmot.sock"));
}

TEST_F(DrenmotTest, PlayCloseEndsWithTheFile) {
  Child player({"--play-close", clip});
  EXPECT_EQ(player.Expect("play "), "play " + clip) << player.seen;
  EXPECT_EQ(player.Expect("end"), "end") << player.seen;
  // No signal is sent here, so Wait returns only because the player ends by itself after the file.
  EXPECT_EQ(player.Wait(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "run/tessaloom/Drenmot.sock"));
}

}  // namespace
}  // namespace ts::testing
