// The output settings record: its stored form against an independent
// writer, hostile records, and the automatic values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "app/CommonProcs.h"
#include "app/MainUnit.h"
#include "base/ByteIO.h"
#include "core/FFBasic.h"
#include "formats/ConForm.h"
#include "tests/app/AppTestUtil.h"
#include "tests/common/ToolRun.h"

namespace ts {
namespace {

using testing::AppState;
using testing::CodecJson;

// Turns output records into bytes and back and checks both directions. Encode stores a record
// through QoutputDataStore; the result is compared with a Python script's bytes, loaded again and
// stored once more, cut to wrong lengths, or patched at fixed offsets with PatchI32 and PatchF64
// before QoutputDataLoad reads it. Together the tests pin one contract: a wrong length is refused
// without touching the target, while bad values inside a record of the right length are replaced
// and the result can be stored again.
std::vector<uint8_t> Encode(const QoutputData& o) {
  ByteWriter w;
  EXPECT_TRUE(QoutputDataStore(w, o));
  return w.Take();
}

// The default record as the independent script builds it.
std::vector<uint8_t> GoldenDefault(const std::string& folder) {
  // The codec record is taken from FFSaveInit and handed over as JSON, so the script needs no
  // codec knowledge of its own. The other arguments are the default rate, width and height, which
  // must agree with what the calling test sets and expects.
  QffSaveInfo cvid;
  FFSaveInit(cvid, ffPictures);
  const std::string out = folder + "golden.bin";
  const auto r = ts::testing::RunTool({"python3", std::string(TS_SOURCE_DIR) + "/tests/app/output_record.py", out, "30",
                                       "297", "94", CodecJson(cvid.avi)});
  EXPECT_EQ(r.status, 0);
  return ts::testing::ReadBytes(out);
}

// The offset counts from the start of the stored record, and the value is written as little-endian
// whatever the host uses.
void PatchI32(std::vector<uint8_t>& b, size_t at, int32_t v) { StoreLE32(b.data() + at, uint32_t(v)); }
void PatchF64(std::vector<uint8_t>& b, size_t at, double v) {
  // Copies the bits of the double, so NaN and other special values arrive unchanged, then stores
  // the low half first.
  uint64_t u;
  std::memcpy(&u, &v, 8);
  StoreLE32(b.data() + at, uint32_t(u));
  StoreLE32(b.data() + at + 4, uint32_t(u >> 32));
}

class OutputRecordTest : public AppState {};

TEST_F(OutputRecordTest, DefaultRecordMatchesTheIndependentWriterByteForByte) {
  // Has to equal the "30" passed to the script, because the default record takes its frame rate
  // from here.
  DefaultFPS = 30.0;
  QffSaveInfo cvid;
  FFSaveInit(cvid, ffPictures);
  EXPECT_EQ(cvid.avi.fourCC, MakeFourCC('c', 'v', 'i', 'd'));
  QoutputData o;
  SetOutputDefaults(o, true, true);
  const auto ours = Encode(o);
  const auto golden = GoldenDefault(dir_);
  // Both lengths are asserted before the loop, which indexes the two buffers together.
  ASSERT_EQ(ours.size(), kOutputDataStoredBytes);
  ASSERT_EQ(golden.size(), kOutputDataStoredBytes);
  for (size_t i = 0; i < ours.size(); ++i) ASSERT_EQ(ours[i], golden[i]) << "first difference at offset " << i;

  QoutputData back;
  ASSERT_TRUE(QoutputDataLoad(golden, back));
  EXPECT_EQ(back.frameRate, 30.0);
  EXPECT_EQ(back.interleave, 30);
  EXPECT_EQ(back.srcWidth, 297);
  EXPECT_EQ(back.finalHeight, 94);
  EXPECT_EQ(back.depth, 32);
  EXPECT_EQ(back.soundFormat.nSamplesPerSec, 8000u);
  EXPECT_EQ(back.videoSettings.jpgQuality, 85);
  EXPECT_EQ(back.audioSettings.oggQuality, 4);
  EXPECT_EQ(back.autoDataRate, 0);  // a loaded record measures no data rate
  // Storing the loaded record must give back the same bytes, which also covers the fields not
  // checked one by one above.
  EXPECT_EQ(Encode(back), golden);
}

TEST_F(OutputRecordTest, RandomValidRecordsSurviveTheRoundTrip) {
  // A fixed seed repeats the same sequence on every run, and a failure names its round.
  std::mt19937 rng(22);
  auto pick = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
  // Flags are stored as -1 or 0. A 1 would be normalised to -1 on loading and break the comparison
  // of bytes.
  auto flag = [&] { return pick(0, 1) ? -1 : 0; };
  for (int round = 0; round < 20; ++round) {
    QoutputData o;
    SetOutputDefaults(o, true, true);
    // The values that follow stay within the ranges the loader accepts, since anything it corrects
    // would come back different from what was stored.
    o.outputMode = pick(0, 3);
    o.videoSettings.jpgQuality = pick(0, 100);
    o.videoSettings.avi.name = "codec" + std::to_string(round);
    FFSaveAddInfo(o.audioSettings, "INAM", "title " + std::to_string(round));
    o.autoSize = flag();
    o.autoFrameRate = flag();
    o.videoFile = "/tmp/out" + std::to_string(round) + ".avi";
    o.videoFileRun = "/tmp/run.avi";
    o.videoFrames = pick(0, 1 << 30);
    o.frameRate = pick(1, 1000000) / 7.0;
    o.videoDuration = pick(0, 100000) / 3.0;
    const int32_t depths[] = {8, 15, 16, 24, 32};
    o.depth = depths[pick(0, 4)];
    o.videoFormat = pick(0, 1) ? ffAVI : NOT_FOUND;
    o.srcWidth = pick(1, 16000);
    o.srcHeight = pick(1, 16000);
    o.scaleMethod = pick(0, 1);
    o.smallMode = pick(0, 3);
    o.largeMode = pick(0, 3);
    o.borderColor = uint32_t(pick(0, 0xFFFFFF));
    o.divisor = pick(1, 256);
    // At least 100 pixels against crops of at most 40 on one side each way, so the crops can never
    // use up the picture and be reset.
    o.resizedWidth = pick(100, 16000);
    o.resizedHeight = pick(100, 16000);
    o.cropLeft = pick(0, 40);
    o.cropBottom = pick(0, 40);
    o.rotation = pick(0, 3);
    o.finalWidth = pick(1, 16000);
    o.finalHeight = pick(1, 16000);
    o.frameOrder = pick(0, 1) ? 1 : -1;
    o.dithering = pick(0, 2);
    o.grayscale = flag();
    o.audioFile = "/tmp/a.wav";
    o.audioFormat = pick(0, 1) ? ffWAV : NOT_FOUND;
    o.audioSamples = pick(0, 1 << 30);
    WaveFormatPCM(o.soundFormat, uint32_t(pick(1, 384000)), uint16_t(pick(1, 8)), uint16_t(8 * pick(1, 2)));
    o.interleave = pick(0, 1000);
    o.videoPrepared.width = pick(1, 500);  // kept, only the id marks it invalid
    const auto bytes = Encode(o);
    QoutputData back;
    ASSERT_TRUE(QoutputDataLoad(bytes, back));
    // Comparing the stored bytes covers the whole record at once and needs no list of fields to
    // keep up to date.
    EXPECT_EQ(Encode(back), bytes) << "round " << round;
    EXPECT_EQ(back.videoFile, o.videoFile);
  }
}

TEST_F(OutputRecordTest, OtherLengthsLeaveTheRecordUnchanged) {
  QoutputData o;
  SetOutputDefaults(o, true, true);
  o.videoFile = "/keep.avi";
  const auto bytes = Encode(o);
  for (size_t len : {size_t(0), size_t(4), kOutputDataStoredBytes - 1, kOutputDataStoredBytes + 1}) {
    // Copies no more than there is; for the length one past the end, the resize below adds a zero
    // byte.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::min(len, bytes.size()));
    cut.resize(len, 0);
    QoutputData target;
    // A name of its own, different from the one in the bytes, so that even a partial load would
    // show.
    target.videoFile = "/mine.avi";
    EXPECT_FALSE(QoutputDataLoad(cut, target)) << len;
    EXPECT_EQ(target.videoFile, "/mine.avi");
  }
}

// patch damages a copy of the valid default record, and check looks at the record loaded from it.
// The two have to agree on which field lies at which offset.
struct HostileCase {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> patch;
  std::function<void(const QoutputData&)> check;
};

TEST_F(OutputRecordTest, HostileFieldsDecodeNormalised) {
  // Unlike the 30 of the default test, so a rejected rate has to be replaced by the current
  // DefaultFPS and not by a fixed number.
  DefaultFPS = 25.0;
  QoutputData def;
  SetOutputDefaults(def, true, true);
  const auto base = Encode(def);
  // Start of a settings block plus the place of the codec record within it, giving 0x4C for video
  // and 0x1B88 for audio.
  constexpr size_t kVideoCodec = 0x0004 + 0x48, kAudioCodec = 0x1B40 + 0x48;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<HostileCase> cases = {
      {"codec handles and state references",
       [](auto& b) {
         // Handles and pointers mean nothing outside the process that stored them, so both codec
         // records must come back with them cleared whatever the bytes say.
         for (size_t at : {kVideoCodec, kAudioCodec}) {
           PatchI32(b, at + 8, 0x12345678);
           PatchI32(b, at + 210, 4096);
           PatchI32(b, at + 214, 0x7FFF0000);
         }
       },
       [](const QoutputData& o) {
         EXPECT_EQ(o.videoSettings.avi.handle, 0u);
         EXPECT_EQ(o.videoSettings.avi.state, nullptr);
         EXPECT_EQ(o.audioSettings.avi.stateSize, 0);
       }},
      {"NaN rate", [&](auto& b) { PatchF64(b, 0x1AD0, nan); },
       [](const QoutputData& o) { EXPECT_EQ(o.frameRate, 25.0); }},
      {"zero rate", [](auto& b) { PatchF64(b, 0x1AD0, 0.0); },
       [](const QoutputData& o) { EXPECT_EQ(o.frameRate, 25.0); }},
      {"negative rate", [](auto& b) { PatchF64(b, 0x1AD0, -30.0); },
       [](const QoutputData& o) { EXPECT_EQ(o.frameRate, 25.0); }},
      {"huge rate", [](auto& b) { PatchF64(b, 0x1AD0, 1e300); },
       [](const QoutputData& o) { EXPECT_EQ(o.frameRate, 25.0); }},
      {"NaN and negative durations",
       [&](auto& b) {
         // One bad value in each duration, NaN for the video and a negative number for the audio;
         // both are expected to become 0.
         PatchF64(b, 0x1ADC, nan);
         PatchF64(b, 0x3614, -5);
       },
       [](const QoutputData& o) {
         EXPECT_EQ(o.videoDuration, 0.0);
         EXPECT_EQ(o.audioDuration, 0.0);
       }},
      {"depth 7", [](auto& b) { PatchI32(b, 0x1AE4, 7); }, [](const QoutputData& o) { EXPECT_EQ(o.depth, 24); }},
      {"crops past the width",
       [](auto& b) {
         // 200 + 200 is more than the default width of 297. The top crop of 3 would fit by itself
         // but is expected to go with the others.
         PatchI32(b, 0x1B10, 200);
         PatchI32(b, 0x1B14, 200);
         PatchI32(b, 0x1B18, 3);
       },
       [](const QoutputData& o) {
         EXPECT_EQ(o.cropLeft, 0);
         EXPECT_EQ(o.cropRight, 0);
         EXPECT_EQ(o.cropTop, 0);
       }},
      {"negative crop", [](auto& b) { PatchI32(b, 0x1B1C, -50); },
       [](const QoutputData& o) { EXPECT_EQ(o.cropBottom, 0); }},
      {"10^9 sizes",
       [](auto& b) {
         // Width and height of the source, the resized and the final picture, in that order; each
         // is held to kOutputMaxSize.
         for (size_t at : {0x1AEC, 0x1AF0, 0x1B08, 0x1B0C, 0x1B28, 0x1B2C}) PatchI32(b, at, 1000000000);
       },
       [](const QoutputData& o) {
         EXPECT_EQ(o.srcWidth, kOutputMaxSize);
         EXPECT_EQ(o.resizedHeight, kOutputMaxSize);
         EXPECT_EQ(o.finalWidth, kOutputMaxSize);
       }},
      {"zero and negative sizes",
       [](auto& b) {
         // The lower bound of a size is 1, for zero and for negative values alike.
         PatchI32(b, 0x1B28, 0);
         PatchI32(b, 0x1B2C, -7);
       },
       [](const QoutputData& o) {
         EXPECT_EQ(o.finalWidth, 1);
         EXPECT_EQ(o.finalHeight, 1);
       }},
      {"format id 99",
       [](auto& b) {
         // An id no format has, put into the video format, the audio format and the settings
         // block. Each place is normalised separately.
         PatchI32(b, 0x1AE8, 99);
         PatchI32(b, 0x360C, 99);
         PatchI32(b, 0x0004 + 0x0C, 99);
       },
       [](const QoutputData& o) {
         EXPECT_EQ(o.videoFormat, NOT_FOUND);
         EXPECT_EQ(o.audioFormat, NOT_FOUND);
         EXPECT_EQ(o.videoSettings.formatId, NOT_FOUND);
       }},
      {"an id without the capability",
       [](auto& b) {
         // Both ids exist but are in the wrong place, a sound format for video and a picture
         // format for audio, so a check for known ids alone would let them through.
         PatchI32(b, 0x1AE8, ffWAV);
         PatchI32(b, 0x360C, ffBMP);
       },
       [](const QoutputData& o) {
         EXPECT_EQ(o.videoFormat, NOT_FOUND);
         EXPECT_EQ(o.audioFormat, NOT_FOUND);
       }},
      {"0 Hz sound", [](auto& b) { PatchI32(b, 0x361C + 4, 0); },
       [](const QoutputData& o) {
         // A rate of 0 falls back to 8000 Hz, and the byte rate must agree with it: 8000 samples
         // of one byte each.
         EXPECT_EQ(o.soundFormat.nSamplesPerSec, 8000u);
         EXPECT_EQ(o.soundFormat.nAvgBytesPerSec, 8000u);
       }},
      {"inconsistent block align", [](auto& b) { b[0x361C + 12] = 9; },
       [](const QoutputData& o) { EXPECT_EQ(o.soundFormat.nBlockAlign, 1); }},
      {"a compressed tag", [](auto& b) { b[0x361C] = 0x55; },
       [](const QoutputData& o) { EXPECT_EQ(o.soundFormat.wFormatTag, 1); }},
      {"modes out of range",
       [](auto& b) {
         // Written in the same order as the checks below: output mode, rotation, frame order,
         // dithering, divisor and small mode.
         PatchI32(b, 0, 9);
         PatchI32(b, 0x1B24, 4);
         PatchI32(b, 0x1B30, 0);
         PatchI32(b, 0x1B38, -1);
         PatchI32(b, 0x1B04, 0);
         PatchI32(b, 0x1AF8, 17);
       },
       [](const QoutputData& o) {
         EXPECT_EQ(o.outputMode, 0);
         EXPECT_EQ(o.rotation, 0);
         // The fallback is not zero everywhere: frame order and divisor become 1 and dithering
         // becomes 2.
         EXPECT_EQ(o.frameOrder, 1);
         EXPECT_EQ(o.dithering, 2);
         EXPECT_EQ(o.divisor, 1);
         EXPECT_EQ(o.smallMode, 0);
       }},
      {"flags other than -1", [](auto& b) { PatchI32(b, 0x18BC, 5); },
       [](const QoutputData& o) { EXPECT_EQ(o.autoSize, -1); }},
      {"prepared blocks", [](auto& b) { PatchI32(b, 0x189A, ffBMP); },
       [](const QoutputData& o) { EXPECT_EQ(o.videoPrepared.formatId, NOT_FOUND); }},
      {"names in Windows-1252",
       [](auto& b) {
         // The first byte holds the length and the text follows it. Once converted, the name is
         // too long and is dropped whole; a shortened one would point to a different file.
         b[0x18CC] = 250;  // 250 bytes of 0xE9 grow to 500 in UTF-8
         std::memset(b.data() + 0x18CD, 0xE9, 250);
       },
       [](const QoutputData& o) { EXPECT_TRUE(o.videoFile.empty()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy of the default record, so one case's damage does not reach the next.
    auto bytes = base;
    c.patch(bytes);
    QoutputData o;
    // The length is right in every case, so loading must succeed however bad the fields are.
    ASSERT_TRUE(QoutputDataLoad(bytes, o));
    c.check(o);
    // what was read can be written again
    ByteWriter w;
    EXPECT_TRUE(QoutputDataStore(w, o));
    EXPECT_EQ(w.Size(), kOutputDataStoredBytes);
  }
}

}  // namespace
}  // namespace ts
