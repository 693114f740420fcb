/*
 * Checks the caches behind mpg_audio_info, mpg_audio_open and ps_open by counting progress calls:
 * a scan reports progress, a cached answer does not. One global record collects what the progress
 * procedure is told and also steers it, making it cancel a scan or try another open from inside.
 * The fixture encodes one short MP2 stream for the whole suite and resets the record and both
 * caches before each test. The tests cover changed files, eviction, long names, cancelling, nested
 * opens and the two scans of a program stream's sound.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "MPEGAudio.h"
#include "ProgramStream.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// What the progress procedure saw; it may cancel or open another file.
struct Seen {
  int calls = 0;
  int cancelAtCall = 0;  // 1-based; 0 never
  std::vector<OpenProgressInfo> infos;
  // A non-empty name makes each progress call try to open that file.
  std::string nestedAudio, nestedProgram;
  int nestedTried = 0;
  // Stays set once any nested open has succeeded, whatever later ones do.
  bool nestedOpened = false;
};
// Progress is a plain function without access to the fixture, so its record has to be global.
Seen g;

void Progress(OpenProgressInfo* info) {
  // Counted before the cancel test, which is why cancelAtCall is 1-based.
  ++g.calls;
  g.infos.push_back(*info);
  // Cancel is set in the caller's struct; the copy stored above keeps the value it arrived with.
  if (g.cancelAtCall && g.calls == g.cancelAtCall) info->cancel = 1;
  if (!g.nestedAudio.empty()) {
    ++g.nestedTried;
    // Progress is passed on as well, so calls made by a nested scan would be counted in g.calls
    // too.
    MPEGAudioHandle* h = mpg_audio_open(g.nestedAudio.c_str(), Progress, 0);
    g.nestedOpened |= h != nullptr;
    mpg_audio_close(h);
  }
  if (!g.nestedProgram.empty()) {
    ++g.nestedTried;
    ProgramStream* ps = ps_open(g.nestedProgram.c_str(), Progress, 0);
    g.nestedOpened |= ps != nullptr;
    ps_close(ps);
  }
}

// Opens through the cache; returns the samples (0 = failed) and counts progress calls.
int32_t OpenAudio(const std::string& f, int* calls = nullptr) {
  // Only the count and the infos restart; cancelAtCall and the nested names stay in force until a
  // test resets them.
  g.calls = 0;
  g.infos.clear();
  MPEGAudioInfo info{};
  const int32_t ok = mpg_audio_info(f.c_str(), &info, Progress, 77);
  if (calls) *calls = g.calls;
  return ok ? info.samples : 0;
}

class Caches : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    const std::string wav = dir_->File("s.wav");
    // A tone of 0.3 seconds keeps the stream short, as tests write it dozens of times.
    RunOk("ffmpeg -y -f lavfi -i sine=frequency=500:sample_rate=48000:duration=0.3 -ac 2 " + Quote(wav));
    RunOk("twolame -b 128 " + Quote(wav) + " " + Quote(dir_->File("a.mp2")));
    mp2_ = new Bytes(ReadBytes(dir_->File("a.mp2")));
  }
  static void TearDownTestSuite() {
    delete mp2_;
    delete dir_;
  }
  void SetUp() override {
    // Both caches outlive a single test, so without clearing them a result could depend on which
    // test ran before.
    g = Seen{};
    audio_cache_clear();
    ps_cache_clear();
  }
  // The stream repeated n times: still one valid stream.
  static Bytes Repeat(int n) {
    Bytes b;
    // The sample count grows in step with n, which the tests use to tell one content from another.
    for (int i = 0; i < n; ++i) b.insert(b.end(), mp2_->begin(), mp2_->end());
    return b;
  }
  static TempDir* dir_;
  static Bytes* mp2_;
};
TempDir* Caches::dir_ = nullptr;
Bytes* Caches::mp2_ = nullptr;

// A complete program stream of 31 bytes, for which the tests expect ps_video_size to return 4.
const Bytes kPs = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x83, 0x00, 0x00, 0x01, 0xE0,
                   0x00, 0x09, 0x21, 0x00, 0x01, 0x00, 0x01, 0xAA, 0xBB, 0xCC, 0xDD, 0x00, 0x00, 0x01, 0xB9};

TEST_F(Caches, RepeatedOpenMakesNoProgressCalls) {
  TempDir dir;
  const std::string f = dir.File("a.mp2");
  WriteAll(f, *mp2_);
  int calls = 0;
  const int32_t samples = OpenAudio(f, &calls);
  ASSERT_GT(samples, 0);
  // At least one call at the start and one at the end; the first and last infos are checked below.
  ASSERT_GE(calls, 2);
  // what the procedure is told
  const OpenProgressInfo& last = g.infos.back();
  // last refers into g.infos, which the next OpenAudio clears, so these checks have to come before
  // it.
  EXPECT_EQ(std::string(last.fileName), f);
  EXPECT_EQ(last.kind, OPEN_PROGRESS_BYTES);
  EXPECT_EQ(last.userValue, 77);
  EXPECT_EQ(last.total, static_cast<int64_t>(mp2_->size()));
  EXPECT_EQ(last.done, 1);
  EXPECT_EQ(last.position, last.total);
  EXPECT_DOUBLE_EQ(last.percent, 100.0);
  EXPECT_EQ(g.infos.front().done, 0);
  EXPECT_EQ(g.infos.front().position, 0);

  // The same count without any progress call shows that the answer came from the cache.
  EXPECT_EQ(OpenAudio(f, &calls), samples);
  EXPECT_EQ(calls, 0);

  const std::string p = dir.File("p.mpg");
  WriteAll(p, kPs);
  // ps_open does not go through OpenAudio, so the count is reset by hand.
  g.calls = 0;
  ProgramStream* ps = ps_open(p.c_str(), Progress, 0);
  ASSERT_NE(ps, nullptr);
  EXPECT_GE(g.calls, 2);
  EXPECT_EQ(ps_video_size(ps), 4);
  ps_close(ps);
  g.calls = 0;
  ps = ps_open(p.c_str(), Progress, 0);
  ASSERT_NE(ps, nullptr);
  EXPECT_EQ(g.calls, 0);
  EXPECT_EQ(ps_video_size(ps), 4);
  ps_close(ps);
}

// Any change of the file makes the next open scan again and see the new content.
TEST_F(Caches, ChangedFileIsScannedAgain) {
  struct Case {
    const char* what;
    // These count repeats of the whole stream, as passed to Repeat, not single MPEG frames.
    int framesBefore, framesAfter;
    bool restoreTime;   // give the new file the old modification time
    bool replaceInode;  // a new file renamed over the old
    bool nanoseconds;   // times that differ only below one second
  };
  // Each row leaves a different trace of the change: size, time or file identity. The last keeps
  // both size and time, so only the identity of the file can give it away.
  const std::vector<Case> cases = {
      {"new size", 1, 2, false, false, false},
      {"old time restored, other size", 2, 1, true, false, false},
      {"same size, time differs by a nanosecond", 1, 1, false, false, true},
      {"replaced by another file with the old size and time", 1, 1, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string f = dir.File("a.mp2");
    WriteAll(f, Repeat(c.framesBefore));
    // The pair is access time and modification time, both one nanosecond past the full second.
    struct timespec times[2] = {{1700000000, 1}, {1700000000, 1}};
    ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
    struct stat before {};
    ::stat(f.c_str(), &before);
    int calls = 0;
    const int32_t first = OpenAudio(f, &calls);
    ASSERT_GT(first, 0);
    ASSERT_GT(calls, 0);
    // The second open must be a cache hit, or the new scan expected further down would prove
    // nothing.
    ASSERT_EQ(OpenAudio(f, &calls), first);
    ASSERT_EQ(calls, 0);

    Bytes now = Repeat(c.framesAfter);
    // The changed byte is the last one, inside the data of the last frame, so the sample count
    // stays as it was.
    if (c.framesAfter == c.framesBefore) now.back() ^= 0x55;  // other bytes, same size
    if (c.replaceInode) {
      // Both files exist side by side before the rename, so the new one is sure to have another
      // inode.
      const std::string tmp = dir.File("b.mp2");
      WriteAll(tmp, now);
      std::filesystem::rename(tmp, f);
    } else {
      WriteAll(f, now);
    }
    if (c.restoreTime) {
      // Writing has set a new time; putting the old one back leaves only size or inode to show the
      // change.
      ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
    }
    if (c.nanoseconds) {
      // One nanosecond later within the same second: a comparison of whole seconds would miss it.
      struct timespec later[2] = {{1700000000, 2}, {1700000000, 2}};
      ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), later, 0), 0);
    }
    // Going from 2 repeats to 1 halves the count. Dividing first is exact, since first is a
    // multiple of framesBefore.
    EXPECT_EQ(OpenAudio(f, &calls), first / c.framesBefore * c.framesAfter);
    EXPECT_GT(calls, 0);
  }
}

TEST_F(Caches, FirstInFirstOut) {
  TempDir dir;
  struct Case {
    int files;
    bool firstStillCached;
  };
  // audio: 24 slots
  for (const Case c : {Case{24, true}, Case{25, false}}) {
    // The second round writes the same names again, so entries of the first must be gone.
    audio_cache_clear();
    for (int i = 0; i < c.files; ++i) {
      const std::string f = dir.File("f" + std::to_string(i) + ".mp2");
      WriteAll(f, *mp2_);
      ASSERT_GT(OpenAudio(f), 0);
    }
    int calls = 0;
    // Each file was opened once and in order, which makes f0 the oldest entry.
    ASSERT_GT(OpenAudio(dir.File("f0.mp2"), &calls), 0);
    EXPECT_EQ(calls == 0, c.firstStillCached) << c.files << " audio files";
  }
  // program streams: 16 slots
  for (const Case c : {Case{16, true}, Case{17, false}}) {
    ps_cache_clear();
    for (int i = 0; i < c.files; ++i) {
      const std::string f = dir.File("p" + std::to_string(i) + ".mpg");
      WriteAll(f, kPs);
      // The progress procedure may be null; filling the cache needs no count.
      ProgramStream* ps = ps_open(f.c_str(), nullptr, 0);
      ASSERT_NE(ps, nullptr);
      ps_close(ps);
    }
    g.calls = 0;
    ProgramStream* ps = ps_open(dir.File("p0.mpg").c_str(), Progress, 0);
    ASSERT_NE(ps, nullptr);
    ps_close(ps);
    EXPECT_EQ(g.calls == 0, c.firstStillCached) << c.files << " program streams";
  }
}

// Names longer than 259 bytes are compared whole.
TEST_F(Caches, LongPaths) {
  TempDir dir;
  std::string folder = dir.File("");
  while (folder.size() < 300) folder += std::string(60, 'x') + "/";
  std::filesystem::create_directories(folder);
  // The two names differ only behind byte 300, so a comparison of a shortened name would answer
  // for b with the entry of a.
  const std::string a = folder + "a.mp2", b = folder + "b.mp2";
  ASSERT_GT(a.size(), 300u);
  WriteAll(a, Repeat(1));
  WriteAll(b, Repeat(2));
  const int32_t sa = OpenAudio(a);
  int calls = 0;
  const int32_t sb = OpenAudio(b, &calls);
  EXPECT_GT(calls, 0);
  // Twice the samples shows that b was answered from its own content.
  EXPECT_EQ(sb, 2 * sa);
  EXPECT_EQ(OpenAudio(a, &calls), sa);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(OpenAudio(b, &calls), sb);
  EXPECT_EQ(calls, 0);
}

// A cancelled scan fails the open and leaves nothing behind.
TEST_F(Caches, CancelledScanFails) {
  TempDir dir;
  const std::string small = dir.File("small.mp2"), big = dir.File("big.mp2");
  WriteAll(small, *mp2_);
  // The division rounds down and the 1 added carries the size past 3 MiB: a stream of 5000 bytes
  // would be repeated 629 + 1 times, giving 3150000 bytes.
  WriteAll(big, Repeat(static_cast<int>(3 * 1048576 / mp2_->size()) + 1));  // several progress steps
  for (const auto& [file, at] : {std::pair{small, 1}, std::pair{big, 2}, std::pair{big, 3}}) {
    SCOPED_TRACE(file + " cancelled at call " + std::to_string(at));
    audio_cache_clear();
    g.cancelAtCall = at;
    EXPECT_EQ(OpenAudio(file), 0);
    EXPECT_EQ(g.calls, at);  // stops right there
    // OpenAudio restarts the count, so a value left here would cancel the second open as well.
    g.cancelAtCall = 0;
    int calls = 0;
    EXPECT_GT(OpenAudio(file, &calls), 0);
    // Progress calls show a fresh scan: the cancelled one stored no result.
    EXPECT_GT(calls, 0);
  }
  const std::string p = dir.File("p.mpg");
  WriteAll(p, kPs);
  g.calls = 0;
  g.cancelAtCall = 1;
  EXPECT_EQ(ps_open(p.c_str(), Progress, 0), nullptr);
  g.cancelAtCall = 0;
  g.calls = 0;
  ProgramStream* ps = ps_open(p.c_str(), Progress, 0);
  ASSERT_NE(ps, nullptr);
  EXPECT_GT(g.calls, 0);
  ps_close(ps);
}

// Opening another file of the same kind from inside a progress procedure
// fails at once instead of waiting for the scan that called it.
TEST_F(Caches, NestedOpenFromProgressFails) {
  TempDir dir;
  const std::string a = dir.File("a.mp2"), b = dir.File("b.mp2");
  WriteAll(a, *mp2_);
  WriteAll(b, *mp2_);
  // From now on each progress call of the scan of a tries to open b.
  g.nestedAudio = b;
  EXPECT_GT(OpenAudio(a), 0);
  // Makes sure the nested open was really tried; otherwise the next check would pass for nothing.
  EXPECT_GT(g.nestedTried, 0);
  EXPECT_FALSE(g.nestedOpened);
  // Also clears nestedAudio, so the open of b runs without nesting.
  g = Seen{};
  EXPECT_GT(OpenAudio(b), 0);  // b itself was never scanned or cached by the refused open
  EXPECT_GT(g.calls, 0);

  const std::string p = dir.File("p.mpg"), q = dir.File("q.mpg");
  WriteAll(p, kPs);
  WriteAll(q, kPs);
  g = Seen{};
  g.nestedProgram = q;
  ProgramStream* ps = ps_open(p.c_str(), Progress, 0);
  EXPECT_NE(ps, nullptr);
  ps_close(ps);
  EXPECT_GT(g.nestedTried, 0);
  EXPECT_FALSE(g.nestedOpened);
}

// The audio of a program stream reports two scans: packets over the file, then frames over the sound.
TEST_F(Caches, ProgramStreamAudioReportsBothScans) {
  TempDir dir;
  const std::string p = dir.File("in.mpg");
  RunOk(
      "ffmpeg -y -f lavfi -i testsrc=size=64x64:rate=25 -f lavfi -i sine=sample_rate=48000 -t 1 -c:v mpeg1video "
      "-c:a mp2 -f mpeg " +
      Quote(p));
  g = Seen{};
  MPEGAudioHandle* h = mpg_audio_open(p.c_str(), Progress, 5);
  ASSERT_NE(h, nullptr);
  mpg_audio_close(h);
  // Runs of equal totals collapse to one entry, so 9, 9, 4, 4 becomes 9, 4: one entry for each
  // scan.
  std::vector<int64_t> totals;
  for (const auto& i : g.infos)
    if (totals.empty() || totals.back() != i.total) totals.push_back(i.total);
  ASSERT_EQ(totals.size(), 2u);
  EXPECT_EQ(totals[0], static_cast<int64_t>(std::filesystem::file_size(p)));
  // The second total covers the sound alone, without video and packet headers, and so is smaller
  // than the file.
  EXPECT_LT(totals[1], totals[0]);
  EXPECT_GT(totals[1], 0);
}

}  // namespace
}  // namespace ts::testing
