// Field pictures: no encoder at hand writes them, so the test writes a small
// stream of field pairs itself (intra fields, then P and B fields whose
// macroblocks predict from either field by field or 16 x 8 prediction, a P
// second field also from the first field of its own frame, with skipped
// macroblocks) and compares the pictures with FFmpeg's. The same writer makes
// intra pictures in 4:2:2 and 4:4:4 with field DCT, which FFmpeg cannot encode,
// and frame pictures with runs of skipped macroblocks where we want them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/common/ToolRun.h"
#include "vantrel.h"
#include "video/VideoState.h"

using namespace ts::testing;

namespace {

struct Bits {
  std::vector<uint8_t> bytes;
  int used = 8;  // bits used in the last byte
  void put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      if ((v >> i) & 1) bytes.back() |= uint8_t(0x80 >> used);
      ++used;
    }
  }
  void code(const char* s) {
    for (; *s; ++s)
      if (*s == '0' || *s == '1') put(uint32_t(*s - '0'), 1);
  }
  void startCode(uint8_t c) {
    used = 8;  // byte aligned: the rest of the last byte stays zero
    for (uint8_t b : {uint8_t(0), uint8_t(0), uint8_t(1), c}) bytes.push_back(b);
  }
};

const int kW = 64, kH = 64;  // 4 x 4 macroblocks, two rows per field

void SequenceHeader(Bits& b, int chroma = 1) {
  b.startCode(0xB3);
  b.put(kW, 12);
  b.put(kH, 12);
  b.put(1, 4);      // square samples
  b.put(3, 4);      // 25 pictures per second
  b.put(2000, 18);  // bit rate
  b.put(1, 1);
  b.put(112, 10);  // vbv buffer
  b.put(0, 1);
  b.put(0, 2);  // default matrices
  b.startCode(0xB5);
  b.put(1, 4);     // sequence extension
  b.put(0x48, 8);  // main profile, main level
  b.put(0, 1);     // interlaced sequence
  b.put(uint32_t(chroma), 2);
  b.put(0, 4);
  b.put(0, 12);
  b.put(1, 1);
  b.put(0, 8);
  b.put(0, 1);
  b.put(0, 7);
  b.startCode(0xB8);
  b.put(0, 25 - 7);
  b.put(1, 1);
  b.put(0, 6);  // time code
  b.put(1, 1);  // closed
  b.put(0, 1);
}

// structureCode: what picture_structure says (-1: structure itself; 0 is a damaged one).
void PictureHeader(Bits& b, int tref, int type, int structure, bool fieldDct = false, int structureCode = -1) {
  b.startCode(0x00);
  b.put(uint32_t(tref), 10);
  b.put(uint32_t(type), 3);
  b.put(0xFFFF, 16);
  if (type >= 2) {
    b.put(0, 1);
    b.put(7, 3);
  }
  if (type == 3) {
    b.put(0, 1);
    b.put(7, 3);
  }
  b.put(0, 1);
  b.startCode(0xB5);
  b.put(8, 4);  // picture coding extension
  int f = type >= 2 ? 1 : 15, g = type == 3 ? 1 : 15;
  b.put(uint32_t(f), 4);
  b.put(uint32_t(f), 4);
  b.put(uint32_t(g), 4);
  b.put(uint32_t(g), 4);
  b.put(0, 2);  // 8-bit DC
  b.put(uint32_t(structureCode >= 0 ? structureCode : structure), 2);
  b.put(structure == 3 ? 1 : 0, 1);               // top_field_first
  b.put(structure == 3 && !fieldDct ? 1 : 0, 1);  // frame_pred_frame_dct
  b.put(0, 6);  // concealment, q_scale_type, intra_vlc, alternate scan, repeat, chroma_420_type
  b.put(0, 1);  // progressive_frame
  b.put(0, 1);
}

// dct_dc_size and differential of one intra DC.
void Dc(Bits& b, bool luma, int diff) {
  static const char* const kLuma[] = {"100", "00", "01", "101", "110", "1110", "11110"};
  static const char* const kChroma[] = {"00", "01", "10", "110", "1110", "11110", "111110"};
  int mag = std::abs(diff), size = 0;
  while ((1 << size) <= mag) ++size;
  b.code(luma ? kLuma[size] : kChroma[size]);
  if (size) b.put(uint32_t(diff > 0 ? diff : diff + (1 << size) - 1), size);
}

void MotionCode(Bits& b, int code) {
  static const char* const kMag[] = {"1", "01", "001", "0001", "0000 11", "0000 101", "0000 100", "0000 011"};
  b.code(kMag[std::abs(code)]);
  if (code) b.put(code < 0 ? 1 : 0, 1);
}

// Motion vectors of one direction of a macroblock at (c, r), field or 16 x 8.
void Vectors(Bits& b, std::mt19937& rng, int c, int r, bool halves, int pmv[2][2]) {
  for (int part = 0; part < (halves ? 2 : 1); ++part) {
    b.put(rng() & 1, 1);  // motion_vertical_field_select
    // vectors that keep the whole macroblock inside the 64 x 32 field
    for (int t = 0; t < 2; ++t) {
      int pos = t == 0 ? 16 * c : 16 * r, limit = t == 0 ? kW - 16 : kH / 2 - 16;
      int lo = std::max(-3, -2 * pos), hi = std::min(3, 2 * (limit - pos) - 1);
      int v = lo + int(rng() % uint32_t(hi - lo + 1));
      MotionCode(b, v - pmv[part][t]);
      pmv[part][t] = v;
      if (!halves) pmv[1][t] = v;
    }
  }
}

// The slices of one field of type `type` (1 I, 2 P, 3 B): intra
// macroblocks of DC values, or predictions by field or 16 x 8 vectors
// without residual, a macroblock skipped now and then.
void FieldSlices(Bits& b, std::mt19937& rng, int type) {
  const int rows = kH / 32, cols = kW / 16;
  for (int r = 0; r < rows; ++r) {
    b.startCode(uint8_t(r + 1));
    b.put(8, 5);  // quantiser_scale_code
    b.put(0, 1);
    int pmv[2][2][2] = {};  // [direction][r][t]
    for (int c = 0; c < cols; ++c) {
      // skip a macroblock now and then (never the first or the last of a slice)
      if (type != 1 && c > 0 && c + 1 < cols && rng() % 3 == 0) {
        b.code("011");  // address increment 2
        if (type == 2) std::memset(pmv, 0, sizeof pmv);
        ++c;
      } else {
        b.code("1");
      }
      if (type == 1) {
        b.code("1");  // intra
        for (int k = 0; k < 6; ++k) {
          Dc(b, k < 4, int(rng() % 41) - 20);
          b.code("10");
        }
        continue;
      }
      bool fwd = true, bwd = false;
      if (type == 2) {
        b.code("001");  // forward prediction, no residual
      } else {
        switch (rng() % 3) {
          case 0:
            b.code("10");
            bwd = true;
            break;  // both directions
          case 1:
            b.code("010");
            fwd = false;
            bwd = true;
            break;
          default: b.code("0010"); break;  // forward only
        }
      }
      const bool halves = rng() & 1;  // 16 x 8 prediction, else field prediction
      b.put(halves ? 2 : 1, 2);
      if (fwd) Vectors(b, rng, c, r, halves, pmv[0]);
      if (bwd) Vectors(b, rng, c, r, halves, pmv[1]);
    }
  }
}

// A frame picture of intra macroblocks of DC values, an I picture or
// (type 2) a P picture.
void IntraFramePicture(Bits& b, std::mt19937& rng, int tref, int type = 1) {
  PictureHeader(b, tref, type, 3);
  for (int r = 0; r < kH / 16; ++r) {
    b.startCode(uint8_t(r + 1));
    b.put(8, 5);
    b.put(0, 1);
    for (int col = 0; col < kW / 16; ++col) {
      b.code(type == 1 ? "1 1" : "1 00011");  // address increment, intra
      for (int k = 0; k < 6; ++k) {
        Dc(b, k < 4, int(rng() % 61) - 30);
        b.code("10");
      }
    }
  }
}

// Frames in coded order I P B P B (display order I B P B P), each a field pair.
const int kFrames = 5;

// Field `damaged` (coded order) gets picture_structure 0, which leaves its
// partner without a pair.
std::vector<uint8_t> FieldStream(std::mt19937& rng, int damaged = -1) {
  Bits b;
  SequenceHeader(b);
  const int types[kFrames] = {1, 2, 3, 2, 3};
  const int trefs[kFrames] = {0, 2, 1, 4, 3};
  for (int frame = 0; frame < kFrames; ++frame) {
    const int type = types[frame];
    for (int structure : {1, 2}) {
      PictureHeader(b, trefs[frame], type, structure, false, 2 * frame + structure - 1 == damaged ? 0 : -1);
      FieldSlices(b, rng, type);
    }
  }
  b.startCode(0xB7);
  return b.bytes;
}

// Intra frame pictures of another chroma format, each block a DC value and
// one vertical coefficient, in frame or field DCT order per macroblock.
std::vector<uint8_t> IntraFrames(std::mt19937& rng, int chroma) {
  Bits b;
  SequenceHeader(b, chroma);
  const int blocks = chroma == 1 ? 6 : (chroma == 2 ? 8 : 12);
  for (int frame = 0; frame < 2; ++frame) {
    PictureHeader(b, frame, 1, 3, true);
    for (int r = 0; r < kH / 16; ++r) {
      b.startCode(uint8_t(r + 1));
      b.put(8, 5);
      b.put(0, 1);
      for (int c = 0; c < kW / 16; ++c) {
        b.code("1");          // address increment
        b.code("1");          // intra
        b.put(rng() & 1, 1);  // dct_type
        for (int k = 0; k < blocks; ++k) {
          Dc(b, k < 4, int(rng() % 41) - 20);
          b.code("011");  // run 1, level 1: the first vertical frequency
          b.put(rng() & 1, 1);
          b.code("10");
        }
      }
    }
  }
  b.startCode(0xB7);
  return b.bytes;
}

// The planes of every picture of a 4:2:0 stream of kW x kH, in order.
std::vector<std::vector<uint8_t>> DecodedPlanes(const std::string& file) {
  std::vector<std::vector<uint8_t>> pictures;
  MPEGVideoHandle h{};
  if (!OpenMPEG(&h, file.c_str(), 0, nullptr, 0)) return pictures;
  std::vector<uint8_t> buf(kW * kH * 3);
  auto* s = static_cast<ts::video::MPEGVideoState*>(h.state);
  while (GetMPEGFrame(&h, buf.data())) {
    const auto* f = s->lastOutput;
    std::vector<uint8_t> planes(f->plane[0], f->plane[0] + kW * kH);
    for (int p = 1; p < 3; ++p) planes.insert(planes.end(), f->plane[p], f->plane[p] + kW * kH / 4);
    pictures.push_back(planes);
  }
  CloseMPEG(&h);
  return pictures;
}

double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double e = 0;
  for (size_t i = 0; i < n; ++i) e += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  e /= double(n);
  return e == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / e);
}

}  // namespace

TEST(VideoFields, FieldPairsMatchFfmpeg) {
  TempDir dir;
  std::mt19937 rng(2);
  for (int round = 0; round < 3; ++round) {
    std::string file = dir.File("f.m2v"), ref = dir.File("f.yuv");
    WriteAll(file, FieldStream(rng));
    RunOk("ffmpeg -y -threads 1 -i " + Quote(file) + " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " +
          Quote(ref));
    std::vector<uint8_t> want = ReadBytes(ref);
    const size_t frameBytes = kW * kH * 3 / 2;
    ASSERT_EQ(want.size(), kFrames * frameBytes);

    MPEGVideoHandle h{};
    ASSERT_TRUE(OpenMPEG(&h, file.c_str(), 0, nullptr, 0));
    int32_t w, ht, n, fr, br, m2, ps;
    ASSERT_TRUE(GetMPEGInfo(file.c_str(), &w, &ht, &n, &fr, &br, &m2, &ps, nullptr, 0));
    EXPECT_EQ(n, kFrames);  // one picture per field pair
    std::vector<uint8_t> buf(kW * kH * 3);
    auto* s = static_cast<ts::video::MPEGVideoState*>(h.state);
    int got = 0;
    while (GetMPEGFrame(&h, buf.data())) {
      ASSERT_LT(got, kFrames);
      std::vector<uint8_t> planes;
      const auto* f = s->lastOutput;
      planes.insert(planes.end(), f->plane[0], f->plane[0] + kW * kH);
      planes.insert(planes.end(), f->plane[1], f->plane[1] + kW * kH / 4);
      planes.insert(planes.end(), f->plane[2], f->plane[2] + kW * kH / 4);
      EXPECT_GE(Psnr(planes.data(), want.data() + got * frameBytes, frameBytes), 50.0)
          << "round " << round << " picture " << got;
      ++got;
    }
    EXPECT_EQ(got, kFrames);
    CloseMPEG(&h);
  }
}

// A field whose partner is lost stands for a frame of its own, in the
// picture count as in the decoder, so every seek still lands on its picture.
TEST(VideoFields, LoneFieldCountsAlikeInIndexAndDecoder) {
  TempDir dir;
  struct Case {
    const char* name;
    int damaged;  // field in coded order
    int pictures;
  } cases[] = {
      {"second field of the I frame", 1, kFrames + 1},
      {"first field of a P frame", 2, kFrames + 1},
      {"second field of a B frame", 5, kFrames + 1},
      {"second field of the last frame", 9, kFrames + 1},
      {"no damage", -1, kFrames},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(4);
    const std::string file = dir.File(std::string("lone") + std::to_string(c.damaged) + ".m2v");
    WriteAll(file, FieldStream(rng, c.damaged));
    int32_t w, ht, n, fr, br, m2, ps;
    ASSERT_TRUE(GetMPEGInfo(file.c_str(), &w, &ht, &n, &fr, &br, &m2, &ps, nullptr, 0));
    EXPECT_EQ(n, c.pictures);
    MPEGVideoHandle h{};
    ASSERT_TRUE(OpenMPEG(&h, file.c_str(), 0, nullptr, 0));
    std::vector<std::vector<uint8_t>> seq;
    std::vector<uint8_t> buf(kW * kH * 3);
    while (GetMPEGFrame(&h, buf.data())) seq.push_back(buf);
    ASSERT_EQ(int(seq.size()), n);
    for (int k = n - 1; k >= 0; --k) {
      ASSERT_EQ(SeekMPEG(&h, uint32_t(k)), 1) << k;
      ASSERT_EQ(GetMPEGFrame(&h, buf.data()), 1) << k;
      EXPECT_TRUE(buf == seq[size_t(k)]) << "picture " << k;
    }
    EXPECT_EQ(SeekMPEG(&h, uint32_t(n)), 0);
    CloseMPEG(&h);
  }
}

TEST(VideoFields, ChromaFormatsAndFieldDctMatchFfmpeg) {
  TempDir dir;
  std::mt19937 rng(8);
  struct Case {
    int chroma;
    const char* fmt;
    int cw, ch;
  } cases[] = {{1, "yuv420p", kW / 2, kH / 2}, {2, "yuv422p", kW / 2, kH}, {3, "yuv444p", kW, kH}};
  for (const Case& c : cases) {
    std::string file = dir.File("c.m2v"), ref = dir.File("c.yuv");
    WriteAll(file, IntraFrames(rng, c.chroma));
    RunOk("ffmpeg -y -threads 1 -i " + Quote(file) + " -fps_mode passthrough -f rawvideo -pix_fmt " + c.fmt + " " +
          Quote(ref));
    std::vector<uint8_t> want = ReadBytes(ref);
    const size_t frameBytes = size_t(kW) * kH + 2 * size_t(c.cw) * c.ch;
    ASSERT_EQ(want.size(), 2 * frameBytes) << c.fmt;
    MPEGVideoHandle h{};
    ASSERT_TRUE(OpenMPEG(&h, file.c_str(), 0, nullptr, 0));
    std::vector<uint8_t> buf(kW * kH * 3);
    auto* s = static_cast<ts::video::MPEGVideoState*>(h.state);
    int got = 0;
    while (GetMPEGFrame(&h, buf.data())) {
      ASSERT_LT(got, 2);
      const auto* f = s->lastOutput;
      std::vector<uint8_t> planes(f->plane[0], f->plane[0] + kW * kH);
      for (int k = 1; k < 3; ++k) planes.insert(planes.end(), f->plane[k], f->plane[k] + c.cw * c.ch);
      EXPECT_GE(Psnr(planes.data(), want.data() + got * frameBytes, frameBytes), 50.0) << c.fmt << " picture " << got;
      ++got;
    }
    EXPECT_EQ(got, 2);
    CloseMPEG(&h);
  }
}

namespace {
std::vector<std::string> gMessages;
void Collect(const char* text) { gMessages.emplace_back(text); }
}  // namespace

// The decoder's messages reach the installed handler; the default handler
// only reports, so the caller's process goes on.
TEST(VideoMessages, ReachTheHandlerAndNeverEndTheProcess) {
  TempDir dir;
  std::mt19937 rng(4);
  std::vector<uint8_t> data = FieldStream(rng);
  // a sequence scalable extension with temporal scalability behind the sequence extension
  Bits ext;
  ext.startCode(0xB5);
  ext.put(5, 4);
  ext.put(3, 2);  // temporal scalability
  ext.put(0, 4);  // layer id
  ext.put(0, 2);
  size_t gop = 0;
  for (size_t i = 0; i + 3 < data.size(); ++i)
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB8) {
      gop = i;
      break;
    }
  ASSERT_GT(gop, 0u);
  data.insert(data.begin() + ptrdiff_t(gop), ext.bytes.begin(), ext.bytes.end());
  std::string file = dir.File("t.m2v");
  WriteAll(file, data);
  for (bool own : {true, false}) {
    gMessages.clear();
    PLVXErrorFuncSet(own ? Collect : nullptr);
    MPEGVideoHandle h{};
    ASSERT_TRUE(OpenMPEG(&h, file.c_str(), 0, nullptr, 0));
    std::vector<uint8_t> buf(kW * kH * 3);
    int got = 0;
    while (GetMPEGFrame(&h, buf.data())) ++got;
    EXPECT_EQ(got, kFrames);  // the base layer decodes on
    CloseMPEG(&h);
    if (own) {
      ASSERT_FALSE(gMessages.empty());
      EXPECT_EQ(gMessages[0], "temporal scalability not implemented\n");
    } else {
      EXPECT_TRUE(gMessages.empty());
    }
  }
}

// MPEG-1 D pictures carry only DC values and an end-of-macroblock bit; they
// decode as intra pictures into flat blocks.
TEST(VideoFields, DcPicturesDecodeAsIntra) {
  TempDir dir;
  Bits b;
  b.startCode(0xB3);
  b.put(32, 12);
  b.put(16, 12);
  b.put(1, 4);
  b.put(3, 4);
  b.put(1000, 18);
  b.put(1, 1);
  b.put(20, 10);
  b.put(0, 1);
  b.put(0, 2);
  b.startCode(0xB8);
  b.put(0, 25);
  b.put(1, 1);
  b.put(0, 1);
  const int diffs[2][6] = {{10, -3, 0, 5, 7, -7}, {-20, 1, 2, -1, 0, 3}};
  for (int pic = 0; pic < 2; ++pic) {
    b.startCode(0x00);
    b.put(uint32_t(pic), 10);
    b.put(4, 3);  // D picture
    b.put(0xFFFF, 16);
    b.put(0, 1);
    b.startCode(0x01);
    b.put(4, 5);
    b.put(0, 1);
    for (int mb = 0; mb < 2; ++mb) {
      b.code("1");  // address increment
      b.code("1");  // macroblock type
      for (int k = 0; k < 6; ++k) Dc(b, k < 4, diffs[mb][k]);
      b.code("1");  // end of macroblock
    }
  }
  b.startCode(0xB7);
  std::string file = dir.File("d.m1v");
  WriteAll(file, b.bytes);
  MPEGVideoHandle h{};
  ASSERT_TRUE(OpenMPEG(&h, file.c_str(), 0, nullptr, 0));
  std::vector<uint8_t> buf(32 * 16 * 3);
  auto* s = static_cast<ts::video::MPEGVideoState*>(h.state);
  int got = 0;
  while (GetMPEGFrame(&h, buf.data())) {
    const auto* f = s->lastOutput;
    // the luma predictor runs on through the four blocks and into the next macroblock
    int pred = 0;
    for (int mb = 0; mb < 2; ++mb)
      for (int k = 0; k < 4; ++k) {
        pred += diffs[mb][k];
        int x = mb * 16 + (k & 1) * 8, y = (k >> 1) * 8;
        EXPECT_EQ(f->plane[0][y * 32 + x], 128 + pred) << "picture " << got << " block " << k;
      }
    EXPECT_EQ(f->plane[1][0], 128 + diffs[0][4]);
    EXPECT_EQ(f->plane[2][8], 128 + diffs[0][5] + diffs[1][5]);
    ++got;
  }
  EXPECT_EQ(got, 2);
  CloseMPEG(&h);
}

// Runs of skipped macroblocks in P and B frame pictures: runs across rows,
// ending at a row's end or at the picture's, and a run whose increment goes
// past the picture, which stops at its end. Each case's P picture (zero
// vectors, no residual) copies the intra picture before it, and the B
// picture between them (both directions, zero vectors) gives it too.
TEST(VideoSkips, RunsInFramePicturesGiveTheReference) {
  TempDir dir;
  static const char* const kIncrement[] = {"",          "1",         "011",       "010",      "0011",      "0010",
                                           "0001 1",    "0001 0",    "0000 111",  "0000 110", "0000 1011", "0000 1010",
                                           "0000 1001", "0000 1000", "0000 0111", "0000 0110"};
  struct Slice {
    int row;
    std::vector<int> increments;  // the first places the slice's first macroblock
  };
  struct Case {
    const char* name;
    std::vector<Slice> slices;
  } cases[] = {
      {"one run across every row", {{0, {1, 15}}}},
      {"runs ending at row ends", {{0, {1, 4, 5, 2, 2, 1, 1}}}},
      {"a run past the picture's end", {{0, {1, 1, 15}}}},
      {"a slice per row, runs before its last", {{0, {1, 3}}, {1, {1, 3}}, {2, {1, 3}}, {3, {1, 3}}}},
      {"a slice starting inside a row", {{0, {1, 2}}, {0, {4, 6, 2, 1, 1, 2}}}},
      {"runs of one at both edges", {{0, {1, 1, 1, 2, 2, 1, 2, 2, 1, 2, 2, 1}}}},
  };
  std::mt19937 rng(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bits b;
    SequenceHeader(b);
    IntraFramePicture(b, rng, 0);
    for (int type : {2, 3}) {
      PictureHeader(b, type == 2 ? 2 : 1, type, 3);
      for (const Slice& sl : c.slices) {
        b.startCode(uint8_t(sl.row + 1));
        b.put(8, 5);
        b.put(0, 1);
        for (size_t k = 0; k < sl.increments.size(); ++k) {
          b.code(kIncrement[sl.increments[k]]);
          // no residual, zero vectors; none after a run past the end
          if (k + 1 < sl.increments.size() || std::string(c.name) != "a run past the picture's end")
            b.code(type == 2 ? "001 1 1" : "10 1 1 1 1");
        }
      }
    }
    b.startCode(0xB7);
    const std::string file = dir.File("skips.m2v");
    WriteAll(file, b.bytes);
    const std::vector<std::vector<uint8_t>> pictures = DecodedPlanes(file);
    ASSERT_EQ(pictures.size(), 3u);
    EXPECT_EQ(pictures[1], pictures[0]) << "B";
    EXPECT_EQ(pictures[2], pictures[0]) << "P";
  }
}

// A P frame picture, all skipped but its first and last macroblock (zero
// vectors, no residual), after a P picture that changes the picture (a pair
// of P fields, or a frame picture of intra macroblocks) copies that picture;
// it copies into the buffer that held the P frame picture before, which
// held the same samples as the changing picture's reference there.
TEST(VideoSkips, SkippedPictureAfterAChangeCopiesTheChange) {
  TempDir dir;
  std::mt19937 rng(4);
  auto skippedP = [](Bits& b, int tref) {
    PictureHeader(b, tref, 2, 3);
    b.startCode(1);
    b.put(8, 5);
    b.put(0, 1);
    b.code("1 001 1 1");          // the first macroblock: address increment 1, forward, zero vector
    b.code("0000 0110 001 1 1");  // 14 skipped, the last macroblock
  };
  for (bool fields : {true, false}) {
    SCOPED_TRACE(fields ? "fields" : "intra frame");
    Bits b;
    SequenceHeader(b);
    IntraFramePicture(b, rng, 0);
    skippedP(b, 1);
    if (fields) {
      for (int structure : {1, 2}) {
        PictureHeader(b, 2, 2, structure);
        FieldSlices(b, rng, 2);
      }
    } else {
      IntraFramePicture(b, rng, 2, 2);
    }
    skippedP(b, 3);
    b.startCode(0xB7);
    const std::string file = dir.File("mixed.m2v");
    WriteAll(file, b.bytes);
    const std::vector<std::vector<uint8_t>> pictures = DecodedPlanes(file);
    ASSERT_EQ(pictures.size(), 4u);
    EXPECT_EQ(pictures[1], pictures[0]);
    EXPECT_NE(pictures[2], pictures[1]) << "the third picture changes the picture";
    EXPECT_EQ(pictures[3], pictures[2]);
  }
}
