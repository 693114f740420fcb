// The audio file player on SDL's disk driver: what it plays lands in a raw
// file in real time, so the order, gaps and repeats of the sound can be read.
#include "app/GigaHertz.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "base/ByteIO.h"
#include "tests/common/CleanState.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

// The owner window: messages may come from the timer thread.
struct Owner {
  std::mutex m;
  std::condition_variable cv;
  std::deque<int32_t> queue;
  static void Post(void* self, int32_t message) {
    auto& o = *static_cast<Owner*>(self);
    std::lock_guard lock(o.m);
    o.queue.push_back(message);
    o.cv.notify_one();
  }
  // Runs the owner's handlers until the end message; `each` sees every
  // handled refill. False when nothing arrived for a long time (a hang).
  bool RunToEnd(int32_t& ends, const std::function<bool(int32_t refills)>& each = nullptr) {
    int32_t refills = 0;
    for (;;) {
      int32_t msg;
      {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(30), [&] { return !queue.empty(); })) return false;
        msg = queue.front();
        queue.pop_front();
      }
      if (msg == kGHzRefill) {
        GHzFiller();
        if (each && !each(++refills)) return true;
      } else if (msg == kGHzEnd) {
        ++ends;
        GHzStop();
        return true;
      }
    }
  }
  void Drop() {
    std::lock_guard lock(m);
    queue.clear();
  }
  size_t Pending() {
    std::lock_guard lock(m);
    return queue.size();
  }
};

std::vector<int16_t> Samples(const std::vector<uint8_t>& raw) {
  std::vector<int16_t> s(raw.size() / 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(LoadLE16(raw.data() + 2 * i));
  return s;
}

// The tone from `from` on must come out whole and in order; silence may lie
// before, between (`gap` counts it) and after, never other sound.
::testing::AssertionResult PlayedInOrder(const std::vector<int16_t>& out, const std::vector<int16_t>& tone, size_t from,
                                         size_t& gap) {
  size_t j = 0;
  gap = 0;
  for (size_t i = from; i < tone.size(); ++i) {
    while (j < out.size() && out[j] != tone[i] && out[j] == 0) ++j, gap += i > from;
    if (j >= out.size()) return ::testing::AssertionFailure() << "tone cut at sample " << i;
    if (out[j] != tone[i])
      return ::testing::AssertionFailure() << "sample " << i << " of the tone is " << out[j] << ", not " << tone[i];
    ++j;
  }
  for (; j < out.size(); ++j)
    if (out[j] != 0)
      return ::testing::AssertionFailure() << "sound after the end at " << j << " of " << out.size() << ": " << out[j];
  return ::testing::AssertionSuccess();
}

class GigaHertzTest : public CleanState {
 protected:
  Owner owner;
  std::string tone, raw, disk;
  std::vector<int16_t> toneSamples;
  void SetUp() override {
    CleanState::SetUp();
    disk = Path("played.raw");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", disk.c_str(), 1);
    tone = Path("tone.wav");
    raw = Path("tone.raw");
    // 8 kHz keeps the buffer of a 1 s file at 0.5 s: room for a busy machine
    RunOk("sox -D -n -r 8000 -c 1 -b 16 -e signed-integer " + Quote(tone) + " synth 1 sine 440 gain -3");
    RunOk("sox " + Quote(tone) + " -t raw " + Quote(raw));
    toneSamples = Samples(ReadBytes(raw));
    ASSERT_EQ(toneSamples.size(), 8000u);
    GHzInit(&Owner::Post, &owner);
  }
  void TearDown() override {
    GHzDone();
    ::unsetenv("SDL_DISKAUDIOFILE");
    CleanState::TearDown();
  }
  std::vector<int16_t> Played() {
    GHzClose();  // closes the device and its file
    return Samples(ReadBytes(disk));
  }
};

TEST_F(GigaHertzTest, PlaysToTheEndThenSilenceAndEndsOnce) {
  ASSERT_TRUE(GHzOpen(tone, nullptr, 0));
  EXPECT_EQ(GHzFrames(), 8000);
  GHzPlay();
  ASSERT_TRUE(GHzIsPlaying());
  int32_t ends = 0;
  ASSERT_TRUE(owner.RunToEnd(ends));
  EXPECT_EQ(ends, 1);
  EXPECT_FALSE(GHzIsPlaying());
  EXPECT_EQ(GHzGetPosition(), 8000);
  // once stopped, the timer posts nothing more
  owner.Drop();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(owner.Pending(), 0u);
  size_t gap = 0;
  EXPECT_TRUE(PlayedInOrder(Played(), toneSamples, 0, gap));
  EXPECT_EQ(gap, 0u);
}

TEST_F(GigaHertzTest, AStalledOwnerAddsSilenceNeverOldSound) {
  ASSERT_TRUE(GHzOpen(tone, nullptr, 0));
  GHzPlay();
  int32_t ends = 0;
  ASSERT_TRUE(owner.RunToEnd(ends, [](int32_t refills) {
    if (refills == 2) std::this_thread::sleep_for(std::chrono::seconds(1));  // twice the buffer
    return true;
  }));
  EXPECT_EQ(ends, 1);
  size_t gap = 0;
  EXPECT_TRUE(PlayedInOrder(Played(), toneSamples, 0, gap));
  EXPECT_GT(gap, 0u);
}

TEST_F(GigaHertzTest, StartsFromASetPosition) {
  ASSERT_TRUE(GHzOpen(tone, nullptr, 0));
  GHzSetPosition(0.5);
  EXPECT_EQ(GHzGetPosition(), 4000);
  GHzPlay();
  int32_t ends = 0;
  ASSERT_TRUE(owner.RunToEnd(ends));
  size_t gap = 0;
  std::vector<int16_t> out = Played();
  EXPECT_TRUE(PlayedInOrder(out, toneSamples, 4000, gap));
  size_t sound = 0;
  for (int16_t s : out) sound += s != 0;
  EXPECT_LE(sound, 4000u);
}

TEST_F(GigaHertzTest, StopThenPlayResumesWhereItStopped) {
  ASSERT_TRUE(GHzOpen(tone, nullptr, 0));
  GHzPlay();
  int32_t ends = 0;
  ASSERT_TRUE(owner.RunToEnd(ends, [](int32_t refills) { return refills < 3; }));
  GHzStop();
  int32_t at = GHzGetPosition();
  EXPECT_GT(at, 0);
  EXPECT_LT(at, 8000);
  GHzStop();  // a second stop keeps the position
  EXPECT_EQ(GHzGetPosition(), at);
  owner.Drop();
  GHzPlay();
  ASSERT_TRUE(owner.RunToEnd(ends));
  EXPECT_EQ(ends, 1);
  size_t gap = 0;
  // nothing lost, nothing played twice across the pause
  EXPECT_TRUE(PlayedInOrder(Played(), toneSamples, 0, gap));
}

TEST_F(GigaHertzTest, BufferAndTimerFollowTheFileLength) {
  struct Case {
    const char* seconds;
    double buffer;
    int32_t period;
  } cases[] = {{"0.05", 0.1, 25}, {"10", 0.5, 125}, {"0.3", 0.3, 75}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    std::string f = Path(std::string("t") + c.seconds + ".wav");
    RunOk("sox -D -n -r 8000 -c 1 -b 16 " + Quote(f) + " synth " + c.seconds + " sine 440");
    ASSERT_TRUE(GHzOpen(f, nullptr, 0));
    EXPECT_DOUBLE_EQ(GHzBufferSeconds(), c.buffer);
    EXPECT_EQ(GHzTimerPeriod(), c.period);
    GHzClose();
  }
}

TEST_F(GigaHertzTest, OtherDepthsPlayAsSixteenBitsAndBadFilesDoNotOpen) {
  // a 24-bit file plays through the 16-bit converter: its end still comes
  std::string deep = Path("deep.wav");
  RunOk("sox -D -n -r 8000 -c 2 -b 24 " + Quote(deep) + " synth 0.2 sine 300");
  ASSERT_TRUE(GHzOpen(deep, nullptr, 0));
  GHzPlay();
  int32_t ends = 0;
  ASSERT_TRUE(owner.RunToEnd(ends));
  EXPECT_EQ(ends, 1);
  GHzClose();

  std::string junk = Path("junk.wav");
  WriteAll(junk, std::string("RIFF\x10\0\0\0WAVEfmt ", 16));
  // the reason stays pending for the caller
  EXPECT_FALSE(GHzOpen(junk, nullptr, 0));
  EXPECT_FALSE(ErrNone());
  ErrClear();
  EXPECT_FALSE(GHzOpen(Path("missing.wav"), nullptr, 0));
  EXPECT_FALSE(ErrNone());
  GHzPlay();  // not open: nothing happens
  EXPECT_FALSE(GHzIsPlaying());
  ErrClear();
  WarnClear();
}

}  // namespace
}  // namespace ts::testing
