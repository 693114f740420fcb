// The MPEG video encoder stand-in: streams ffprobe reads as written, pictures
// asked for in display order, and refusals with a message.
#include "platform/kinepress/Kinepress.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/common/ToolRun.h"

namespace kp = ts::platform::kinepress;
using ts::testing::RunTool;

namespace {

// The encoder's callbacks are plain functions with no user pointer, so what they record and what
// they serve lives in file-wide variables. SetUp resets the first three, and Encode refills the
// pixels.
std::vector<std::string> gMessages;
std::vector<int32_t> gAsked;
int32_t gHave = 1 << 30;  // frames the fake caller can give
std::vector<uint8_t> gPixels;

void Message(const char* text) { gMessages.emplace_back(text); }
// Logs the request even when it cannot be served, so gAsked shows what the encoder wanted. The
// pointer handed out stays good until the next Encode refills gPixels.
void Pixels(int32_t frame, const uint8_t** pixels) {
  gAsked.push_back(frame);
  *pixels = frame < gHave ? gPixels.data() : nullptr;
}

std::string Probe(const std::string& file, const std::string& entries) {
  return RunTool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries", entries, "-of",
                  "default=nw=1:nk=1", file})
      .out;
}

class KinepressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gMessages.clear();
    gAsked.clear();
    gHave = 1 << 30;
    kp::EncErrorFuncSet(&Message);
    kp::GetImgPtrFuncSet(&Pixels);
  }
  // Encodes n pictures of w x h, handing each in before asking for it.
  bool Encode(const std::string& file, int32_t w, int32_t h, int32_t n, int32_t code, int32_t mpeg1) {
    // Three bytes a pixel without row padding: 64 x 48 gives 9216 bytes. Every frame number gets
    // this same picture.
    gPixels.assign(size_t(w) * size_t(h) * 3, 0);
    for (size_t i = 0; i < gPixels.size(); ++i) gPixels[i] = uint8_t(i * 13 / 7);
    kp::MPEGEncParams p;
    p.mpeg1 = mpeg1;
    p.width = w;
    p.height = h;
    p.frameRateCode = code;
    p.bitRate = 1e6;
    kp::MPEGEncoder* e = nullptr;
    if (!kp::CreateMPEG(&e, file.c_str(), &p)) return false;
    bool ok = true;
    for (int32_t i = 0; i < n; ++i) {
      // The count is one more than the frame's index: frame 0 can be put once the count is 1.
      kp::SetNumFramesMPEG(e, i + 1);
      // The put stands left of && so that it still runs after an earlier failure, while ok stays
      // false once it is false.
      ok = kp::PutMPEGFrame(e) && ok;
    }
    // Closing comes first for the same reason: the encoder is closed even when a put failed.
    return kp::CloseMPEGEnc(e) && ok;
  }
  ts::testing::TempDir dir_;
};

TEST_F(KinepressTest, StreamsAsAskedFor) {
  const struct {
    int32_t mpeg1, code;
    const char* codec;
    const char* rate;
  } rows[] = {{1, 3, "mpeg1video", "25/1"}, {1, 4, "mpeg1video", "30000/1001"}, {0, 8, "mpeg2video", "60/1"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.rate);
    const std::string file = dir_.File("s.mpv");
    // Encode does not clear the log, so without this the second row would compare 40 requests with
    // 20.
    gAsked.clear();
    ASSERT_TRUE(Encode(file, 64, 48, 20, r.code, r.mpeg1));
    EXPECT_TRUE(gMessages.empty());
    EXPECT_EQ(Probe(file, "stream=codec_name"), std::string(r.codec) + "\n");
    EXPECT_EQ(Probe(file, "stream=nb_read_frames"), "20\n");
    EXPECT_EQ(Probe(file, "stream=r_frame_rate"), std::string(r.rate) + "\n");
    EXPECT_EQ(Probe(file, "stream=width,height"), "64\n48\n");
    std::vector<int32_t> order(20);
    for (int32_t i = 0; i < 20; ++i) order[size_t(i)] = i;
    EXPECT_EQ(gAsked, order);  // display order, each once
  }
}

TEST_F(KinepressTest, Refusals) {
  kp::MPEGEncParams p;
  p.width = 4096;
  p.height = 64;
  p.frameRateCode = 3;
  // A non-null start value, so the null check below proves that a refused create writes the
  // pointer.
  kp::MPEGEncoder* e = reinterpret_cast<kp::MPEGEncoder*>(1);
  EXPECT_EQ(kp::CreateMPEG(&e, dir_.File("a.m1v").c_str(), &p), 0);
  EXPECT_EQ(e, nullptr);
  p.width = 64;
  p.frameRateCode = 9;
  EXPECT_EQ(kp::CreateMPEG(&e, dir_.File("a.m1v").c_str(), &p), 0);
  p.frameRateCode = 3;
  EXPECT_EQ(kp::CreateMPEG(&e, dir_.File("no/such/folder.m1v").c_str(), &p), 0);
  // One message for each refusal: the width, the rate code and the absent folder.
  EXPECT_EQ(gMessages.size(), 3u);

  // a frame the caller does not have: no picture, no message
  gMessages.clear();
  // Frames 0 and 1 get pixels, 2 and 3 get null, so two of the four puts can succeed and Encode
  // returns false.
  gHave = 2;
  EXPECT_FALSE(Encode(dir_.File("b.m1v"), 64, 48, 4, 3, 1));
  EXPECT_TRUE(gMessages.empty());
  // nothing handed in yet
  ASSERT_TRUE(kp::CreateMPEG(&e, dir_.File("c.m1v").c_str(), &p));
  // No SetNumFramesMPEG call came before, so the put gives 0, yet closing the empty encoder still
  // succeeds.
  EXPECT_EQ(kp::PutMPEGFrame(e), 0);
  EXPECT_EQ(kp::CloseMPEGEnc(e), 1);
}

TEST_F(KinepressTest, FullDiskIsReported) {
  // On Linux a write to this device fails with "no space left", while opening it works, so the
  // error can only show after the create.
  if (!std::ifstream("/dev/full")) GTEST_SKIP() << "no /dev/full";
  EXPECT_FALSE(Encode("/dev/full", 64, 48, 30, 3, 1));
  EXPECT_FALSE(gMessages.empty());
}

}  // namespace
