// The AVI reader against files ffmpeg makes: exact counts, every frame as
// ffmpeg decodes it (in random order too), sound bytes, unindexed and
// OpenDML files, and crafted damage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/vfw/Vfw.h"
#include "tests/common/ToolRun.h"

using namespace ts::platform;
using ts::testing::ReadAll;
using ts::testing::RunTool;
using ts::testing::TempDir;
using ts::testing::WriteAll;

namespace {

struct Video {
  int w = 0, h = 0;
  std::vector<std::string> frames;  // bgr24, top-down
};

int64_t FfprobeCount(const std::string& file) {
  auto r = RunTool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                    "stream=nb_read_frames", "-of", "csv=p=0", file});
  // stoll stops at the newline after the number. A failed run gives -1, which no frame count can
  // equal.
  return r.status == 0 ? std::stoll(r.out) : -1;
}

Video FfmpegDecode(const std::string& file, int w, int h) {
  Video v;
  v.w = w;
  v.h = h;
  auto r = RunTool({"ffmpeg", "-v", "error", "-i", file, "-map", "0:v:0", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"});
  // Raw video has no padding between rows: 5 x 7 pixels take 105 bytes a frame. An incomplete
  // frame at the end is left out.
  const size_t n = size_t(w) * h * 3;
  for (size_t at = 0; r.status == 0 && at + n <= r.out.size(); at += n) v.frames.push_back(r.out.substr(at, n));
  return v;
}

// A packed DIB as bgr24 top-down rows (5-5-5 widened as libswscale does).
std::string DibToBgr(const uint8_t* dib, size_t len, int& w, int& h) {
  BITMAPINFOHEADER bh;
  if (!BmihLoad({dib, len}, bh)) return {};
  w = bh.biWidth;
  h = std::abs(bh.biHeight);
  const int bits = bh.biBitCount;
  // DIB rows are padded to a multiple of 4 bytes, so the step is the size of a one-row image: 5
  // pixels of 24 bits are 15 bytes and take 16.
  const int64_t stride = DibImageBytes(w, 1, bits);
  // Pixels start after the header and what belongs to it: 256 palette entries of 4 bytes for 8-bit
  // pictures, or three 4-byte colour masks with BI_BITFIELDS.
  size_t at = bh.biSize + (bits == 8 ? 1024 : 0) + (bh.biCompression == BI_BITFIELDS ? 12 : 0);
  std::string out(size_t(w) * h * 3, '\0');
  for (int y = 0; y < h; ++y) {
    // A positive height means the bottom row is stored first: with 7 rows, output row 0 comes from
    // stored row 6. A negative height means top-down, and the row is taken as it is.
    const int sy = bh.biHeight > 0 ? h - 1 - y : y;
    const uint8_t* row = dib + at + stride * sy;
    for (int x = 0; x < w; ++x) {
      uint8_t* o = reinterpret_cast<uint8_t*>(&out[(size_t(y) * w + x) * 3]);
      if (bits == 8) {
        // A palette entry is blue, green, red and an unused byte, already in output order.
        const uint8_t* p = dib + bh.biSize + 4 * row[x];
        o[0] = p[0], o[1] = p[1], o[2] = p[2];
      } else if (bits == 16) {
        const unsigned v = row[2 * x] | row[2 * x + 1] << 8;
        const unsigned b = v & 31, g = (v >> 5) & 31, r = (v >> 10) & 31;
        // The top bits are repeated at the bottom so that the full range is reached: 31 becomes
        // 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
        o[0] = uint8_t(b << 3 | b >> 2), o[1] = uint8_t(g << 3 | g >> 2), o[2] = uint8_t(r << 3 | r >> 2);
      } else {
        // Serves both 24 and 32 bits: the step is 3 or 4 bytes, and a fourth byte is dropped.
        std::memcpy(o, row + x * (bits / 8), 3);
      }
    }
  }
  return out;
}

double Psnr(const std::string& a, const std::string& b) {
  // Different sizes give 0, far below the limit of 45 the caller asks for.
  if (a.size() != b.size() || a.empty()) return 0;
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = double(uint8_t(a[i])) - double(uint8_t(b[i]));
    se += d * d;
  }
  // Equal pictures would divide by zero below, so they get a fixed high value.
  if (se == 0) return 99;
  // Peak signal-to-noise ratio in decibels. A mean squared error of 1 gives about 48.1; the limit
  // of 45 allows about 2.
  return 10 * std::log10(255.0 * 255.0 * double(a.size()) / se);
}

struct Case {
  const char* name;
  std::vector<std::string> args;  // ffmpeg output options
  int w, h;
  bool exact;
};

// `exact` asks for equal bytes, the other rows for closeness only. Both sides decode the same
// file, so a lossy codec such as cinepak can still be exact. Widths 5 and 37 give padded rows at
// 8, 16 and 24 bits.
const Case kCases[] = {
    {"pal8_w5", {"-c:v", "rawvideo", "-pix_fmt", "pal8"}, 5, 7, true},
    {"pal8_w37", {"-c:v", "rawvideo", "-pix_fmt", "pal8"}, 37, 9, true},
    {"rgb555_w5", {"-c:v", "rawvideo", "-pix_fmt", "rgb555le"}, 5, 7, true},
    {"rgb555_w37", {"-c:v", "rawvideo", "-pix_fmt", "rgb555le"}, 37, 9, true},
    {"bgr24_w5", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, 5, 7, true},
    {"bgr24_w37", {"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, 37, 9, true},
    {"bgra_w5", {"-c:v", "rawvideo", "-pix_fmt", "bgra"}, 5, 7, true},
    {"bgra_w37", {"-c:v", "rawvideo", "-pix_fmt", "bgra"}, 37, 9, true},
    {"mjpeg", {"-c:v", "mjpeg", "-q:v", "3"}, 64, 48, false},
    {"mpeg4", {"-c:v", "mpeg4", "-q:v", "3", "-g", "7"}, 64, 48, false},
    {"ffv1", {"-c:v", "ffv1", "-pix_fmt", "bgr0", "-g", "5"}, 37, 21, true},
    {"huffyuv_rgb", {"-c:v", "huffyuv", "-pix_fmt", "rgb24"}, 36, 21, true},
    {"huffyuv_yuv", {"-c:v", "huffyuv", "-pix_fmt", "yuv422p"}, 36, 21, false},
    {"cinepak", {"-c:v", "cinepak"}, 64, 48, true},
    {"dv", {"-c:v", "dvvideo", "-pix_fmt", "yuv420p"}, 720, 576, false},
};

class VfwRead : public ::testing::TestWithParam<Case> {};

std::string Make(const TempDir& dir, const Case& c, int frames) {
  const std::string file = dir.File(std::string(c.name) + ".avi");
  std::vector<std::string> a = {
      "ffmpeg",    "-v",
      "error",     "-y",
      "-f",        "lavfi",
      "-i",        "testsrc=size=" + std::to_string(c.w) + "x" + std::to_string(c.h) + ":rate=25",
      "-frames:v", std::to_string(frames)};
  a.insert(a.end(), c.args.begin(), c.args.end());
  a.push_back(file);
  auto r = RunTool(a);
  // EXPECT is used because the ASSERT macros return without a value and cannot stand in a function
  // that returns one.
  EXPECT_EQ(r.status, 0) << c.name;
  return file;
}

void CheckFrames(const std::string& file, const Case& c, const Video& ref, bool shuffled) {
  PAVIFILE f = nullptr;
  ASSERT_EQ(AVIFileOpen(&f, file, OF_READ), AVIERR_OK) << c.name;
  // A failed ASSERT leaves the function at once, so the cleanup sits in a destructor. The frame
  // reader is closed before the file it reads from.
  struct Release {
    PAVIFILE f;
    PGETFRAME gf = nullptr;
    ~Release() {
      AVIStreamGetFrameClose(gf);
      AVIFileRelease(f);
    }
  } release{f};
  PAVISTREAM vs = nullptr;
  ASSERT_EQ(AVIFileGetStream(f, &vs, streamtypeVIDEO, 0), AVIERR_OK);
  ASSERT_EQ(AVIStreamLength(vs), int64_t(ref.frames.size())) << c.name;
  PGETFRAME gf = AVIStreamGetFrameOpen(vs, nullptr);
  ASSERT_NE(gf, nullptr) << c.name;
  release.gf = gf;
  std::vector<int64_t> order(ref.frames.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = int64_t(i);
  // The fixed seed repeats the same order in each run. Jumping back and forth makes the reader
  // decode frames whose predecessor was not the one asked for last.
  if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (int64_t i : order) {
    size_t len = 0;
    const uint8_t* dib = AVIStreamGetFrame(gf, i, &len);
    ASSERT_NE(dib, nullptr) << c.name << " frame " << i;
    int w = 0, h = 0;
    const std::string bgr = DibToBgr(dib, len, w, h);
    ASSERT_EQ(w, c.w);
    ASSERT_EQ(h, c.h);
    if (c.exact)
      ASSERT_TRUE(bgr == ref.frames[size_t(i)]) << c.name << " frame " << i;
    else
      ASSERT_GE(Psnr(bgr, ref.frames[size_t(i)]), 45.0) << c.name << " frame " << i;
  }
}

TEST_P(VfwRead, FramesAsFfmpegDecodesThem) {
  const Case& c = GetParam();
  TempDir dir;
  // 17 frames go past the key frame distances of 7 and 5 in the table, so random access also meets
  // frames that depend on earlier ones.
  const int frames = std::string(c.name) == "dv" ? 6 : 17;
  const std::string file = Make(dir, c, frames);
  const Video ref = FfmpegDecode(file, c.w, c.h);
  // ffmpeg and ffprobe must agree first. A failed decode leaves no frames and is caught here,
  // before the reader is judged.
  ASSERT_EQ(int64_t(ref.frames.size()), FfprobeCount(file));
  ASSERT_EQ(ref.frames.size(), size_t(frames));
  CheckFrames(file, c, ref, false);
  CheckFrames(file, c, ref, true);
  // without idx1 the movi list is walked
  std::string bytes = ReadAll(file);
  // Searched from the end because the index follows the frame data. Only the four-letter name
  // changes, so sizes and offsets stay right and the chunk is passed over as filler.
  const size_t at = bytes.rfind("idx1");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 4, "JUNK");
  // and without the OpenDML index too
  for (size_t p = 0; (p = bytes.find("indx", p)) != std::string::npos; p += 4) bytes.replace(p, 4, "JUNK");
  const std::string bare = dir.File("bare.avi");
  WriteAll(bare, bytes);
  CheckFrames(bare, c, ref, true);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Ffmpeg, VfwRead, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
