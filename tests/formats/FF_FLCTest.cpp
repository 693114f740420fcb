// The FLIC reader against ffmpeg's flic decoder on hand-built files of every
// chunk type, and the writer read back by us and by ffmpeg.
#include "formats/FF_FLC.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/ByteIO.h"
#include "core/Basic.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/ImgBasic.h"
#include "formats/ConForm.h"
#include "formats/ConFormMvi.h"
#include "formats/ConFormStill.h"
#include "tests/common/Caught.h"
#include "tests/common/ToolRun.h"

namespace ts {
namespace {

using testing::Caught;
using testing::RunTool;
using Err = std::pair<int32_t, int32_t>;
using Bytes = std::string;

// Writes the low byte first and drops whatever lies above 16 bits, so 0x8000 | 50 becomes the
// bytes 0x32 0x80 and 0xFFFF can stand for a 16-bit -1.
Bytes U16(int v) { return Bytes{char(v & 255), char((v >> 8) & 255)}; }
Bytes U32(uint32_t v) { return U16(int(v & 0xFFFF)) + U16(int(v >> 16)); }
// Each int is cut to its low byte, so packet counts can be written as -5 & 255 or 0xFE where the
// decoder reads them as signed bytes.
Bytes B(std::initializer_list<int> v) {
  Bytes s;
  for (int x : v) s += char(x);
  return s;
}

// A FLIC file put together chunk by chunk.
struct FlicBuilder {
  // Holds the 128-byte header and the chunks appended so far. Its size and frame count fields stay
  // 0 until Done fills them in on a copy.
  Bytes out;
  // Raised by Frame but not by Chunk, so a prefix chunk does not count as a frame. A test that
  // builds its frame through Chunk must set this itself.
  int frames = 0;
  FlicBuilder(int type, int w, int h, uint32_t speed) {
    // Fields fall at fixed offsets: size 0, type 4, frame count 6, width 8, height 10, depth 12,
    // flags 14, speed 16. The resize below zeroes bytes 20 to 127, so these files carry no frame
    // offsets at 80 and 84.
    out = U32(0) + U16(type) + U16(0) + U16(w) + U16(h) + U16(8) + U16(3) + U32(speed);
    out.resize(128, 0);
  }
  void Chunk(int type, const Bytes& body, int count) {
    // The size field counts the chunk's own header as well: 4 + 2 + 2 + 8 = 16 bytes before the
    // body.
    out += U32(uint32_t(16 + body.size())) + U16(type) + U16(count) + Bytes(8, 0) + body;
  }
  // As with chunks, the size includes the header, here 6 bytes, so a sub-chunk without data has
  // size 6 and not 0.
  static Bytes Sub(int type, const Bytes& data) { return U32(uint32_t(6 + data.size())) + U16(type) + data; }
  void Frame(const std::vector<Bytes>& subs) {
    Bytes body;
    for (const Bytes& s : subs) body += s;
    // The sub-chunk count in the header is the true one here. DamagedFiles calls Chunk directly
    // when it needs a count that does not match the body.
    Chunk(0xF1FA, body, int(subs.size()));
    ++frames;
  }
  // Patches a copy, so the builder itself is unchanged. The temporaries from U32 and U16 live
  // until the end of each full expression, which is long enough for memcpy to read them.
  Bytes Done() {
    Bytes f = out;
    std::memcpy(f.data(), U32(uint32_t(f.size())).data(), 4);
    std::memcpy(f.data() + 6, U16(frames).data(), 2);
    return f;
  }
};

// Common form for both decoders, so their results compare with plain vector equality. Pixels are
// colour indexes in tight rows.
struct Frames {
  int w = 0, h = 0;
  std::vector<std::vector<uint8_t>> pixels;
  std::vector<std::vector<uint8_t>> palettes;  // 256 x red, green, blue
};

// ffmpeg's decode: pal8 frames, each followed by its 256 colours (blue, green, red, alpha).
Frames Ffmpeg(const std::string& file, int w, int h) {
  // The input format is forced, so ffmpeg does not choose it by itself. Raw frames arrive on
  // standard output with nothing between them.
  const auto r =
      RunTool({"ffmpeg", "-v", "error", "-f", "flic", "-i", file, "-f", "rawvideo", "-pix_fmt", "pal8", "-"});
  EXPECT_EQ(r.status, 0) << file;
  Frames f{w, h, {}, {}};
  // One frame takes w * h index bytes and 256 * 4 palette bytes, for example 48 + 1024 = 1072 for
  // 8 x 6. The loop condition drops an incomplete frame at the end, which then shows up as a wrong
  // frame count in the caller.
  const size_t n = size_t(w) * h, step = n + 1024;
  for (size_t at = 0; at + step <= r.out.size(); at += step) {
    f.pixels.emplace_back(r.out.begin() + long(at), r.out.begin() + long(at + n));
    std::vector<uint8_t> pal;
    for (int i = 0; i < 256; ++i)
      for (int c : {2, 1, 0}) pal.push_back(uint8_t(r.out[at + n + size_t(i) * 4 + size_t(c)]));
    f.palettes.push_back(pal);
  }
  return f;
}

// Loads frames 1 to the header's count in order into one Qimg, so each delta is applied to the
// picture before it. The checks are EXPECT and not ASSERT because gtest's ASSERT macros need a
// function that returns void.
Frames Ours(const std::string& file) {
  Frames f;
  QFLCFile flc;
  Qimg img;
  EXPECT_EQ(Caught([&] { FLCOpen(flc, file); }), Err(0, 0)) << file;
  f.w = flc.header.width, f.h = flc.header.height;
  for (int n = 1; n <= flc.header.frames; ++n) {
    EXPECT_EQ(Caught([&] { FLCLoad(flc, img, n, 1); }), Err(0, 0)) << file << " frame " << n;
    // Without a picture there is nothing to copy from. The shorter list then fails the caller's
    // size check.
    if (!ImgIsAlloc(img)) break;
    f.pixels.emplace_back(img.data, img.data + img.size);
    // img.palette is stored blue, green, red, so reading offsets 2, 1, 0 gives the order that
    // Frames uses.
    std::vector<uint8_t> pal;
    for (int i = 0; i < 256; ++i)
      for (int c : {2, 1, 0}) pal.push_back(img.palette[i * 3 + c]);
    f.palettes.push_back(pal);
  }
  FLCClose(flc);
  if (ImgIsAlloc(img)) ImgFree(img);
  return f;
}

class Flc : public ::testing::Test {
 protected:
  void TearDown() override {
    ErrResetAll();
    // A test that leaves a file open fails here, so each test has to close its handles on the
    // paths where an error is expected too.
    EXPECT_EQ(FOpenCount(), 0);
  }
  std::string P(const std::string& name) const { return dir_.File(name); }
  testing::TempDir dir_;
};

// ---- hand-built files ----------------------------------------------------

// 8 x 6 frames through every chunk type; the expected pictures are ffmpeg's,
// but for the last-pixel word of the word delta, which ffmpeg drops.
Bytes EveryChunkType(int type) {
  FlicBuilder b(type, 8, 6, 5);
  b.Chunk(0xF100, Bytes(20, 7), 0);  // a prefix chunk before the first frame
  Bytes colours;
  // Values run from 0 to 47 * 5 = 235 and fit a byte. Entry i of the 16 starts with red 15 * i.
  for (int i = 0; i < 16 * 3; ++i) colours += char(i * 5);
  Bytes brun;
  // Each row is two packets: a run of three pixels of value y + 1, then -5 for five literal
  // pixels, which makes the 8 pixels of the row.
  for (int y = 0; y < 6; ++y) brun += B({2, 3, y + 1, -5 & 255}) + B({9, 8, 7, 6, 5});
  // The palette sub-chunk has two packets of skip and count. The first skips 0 and sets entries 0
  // to 15, the second skips 16 more from there and sets entries 32 to 47.
  b.Frame({FlicBuilder::Sub(4, U16(2) + B({0, 16}) + colours + B({16, 16}) + colours), FlicBuilder::Sub(15, brun)});
  // line delta: skip 1 line, 3 lines: two packets, none, a run cut at the row's end
  b.Frame({FlicBuilder::Sub(12, U16(1) + U16(3) + B({2, 1, 2, 40, 41, 2, 0xFE, 42}) + B({0}) + B({1, 6, 0xFE, 43}))});
  // word delta: 3 lines; skip 1 line, a last-pixel word, packets of words
  b.Frame({FlicBuilder::Sub(7, U16(3) + U16(0xFFFF) + U16(0x8000 | 50) + U16(2) + B({1, 1, 51, 52}) +
                                   B({2, 0xFF, 53, 54}) + U16(0) + U16(1) + B({0, 0xFC, 55, 56}))});
  // an unknown sub-chunk is skipped; black frame
  b.Frame({FlicBuilder::Sub(18, Bytes(9, 3)), FlicBuilder::Sub(13, "")});
  Bytes raw;
  for (int i = 0; i < 48; ++i) raw += char(60 + i);
  b.Frame({FlicBuilder::Sub(16, raw)});
  Bytes six;
  // Values run from 1 to 47, so they stay inside the 6-bit range that this palette type holds.
  for (int i = 0; i < 8 * 3; ++i) six += char(i * 2 + 1);
  // The palette packet skips 40 entries and sets 40 to 47. The line delta skips 5 lines and
  // changes one, where count 0xF8 is -8: a run of eight pixels of value 9 over the whole last row.
  b.Frame(
      {FlicBuilder::Sub(11, U16(1) + B({40, 8}) + six), FlicBuilder::Sub(12, U16(5) + U16(1) + B({1, 0, 0xF8, 9}))});
  return b.Done();
}

TEST_F(Flc, EveryChunkTypeDecodesAsFfmpeg) {
  // The same chunks go under both header types, since decoding must not depend on which of the two
  // the header names.
  for (int type : {FLI_TYPE, FLC_TYPE}) {
    const std::string name = P(type == FLI_TYPE ? "all.fli" : "all.flc");
    testing::WriteAll(name, EveryChunkType(type));
    const Frames ours = Ours(name), ff = Ffmpeg(name, 8, 6);
    ASSERT_EQ(ours.pixels.size(), 6u) << name;
    ASSERT_EQ(ff.pixels.size(), 6u) << name;
    for (size_t n = 0; n < 6; ++n) {
      std::vector<uint8_t> theirs = ff.pixels[n];
      // the row after the skipped one ends in the last-pixel value (frame 3 on)
      if (n == 2) {
        // The word 0x8000 | 50 sets the row's last pixel. The packets after it reach only pixels
        // 1, 2, 5 and 6, so the 50 at column 7 survives.
        EXPECT_EQ(ours.pixels[n][1 * 8 + 7], 50);
        // Only frame 3 needs this patch: frame 4 is a black frame, which wipes the differing pixel
        // from ffmpeg's picture.
        theirs[1 * 8 + 7] = 50;
      }
      EXPECT_EQ(ours.pixels[n], theirs) << name << " frame " << n + 1;
      // Palettes must match exactly except in frame 6, where the two decoders may widen a 6-bit
      // value differently, by up to 3.
      for (size_t i = 0; i < 768; ++i)
        EXPECT_NEAR(ours.palettes[n][i], ff.palettes[n][i], n == 5 ? 3 : 0) << name << " frame " << n + 1 << " " << i;
    }
    // two colour packets: colours 0-15 and 32-47, 16-31 untouched
    EXPECT_EQ(ours.palettes[0][3 * 33], 5 * 3);
    // Entry 20 lies in the gap that the second packet's skip jumps over, so it keeps the 0 it had
    // before the first frame.
    EXPECT_EQ(ours.palettes[0][3 * 20], 0);
    // 6-bit colours are widened by 4
    EXPECT_EQ(ours.palettes[5][3 * 41], 4 * 7);
  }
}

TEST_F(Flc, FrameRateFollowsTheHeaderType) {
  struct Case {
    int type;
    uint32_t speed;
    const char* name;
    double rate;
  };
  // The old type counts speed in 1/70 second: 70 / 5 = 14 and 70 / 6 = 11.67, given as 11.7. The
  // newer one counts milliseconds: 1000 / 33 = 30.30, given as 30.3. The renamed rows pair a type
  // with the other extension and keep the rate of the type. Speed 0 gives rate 0 and no division.
  const Case cases[] = {{FLI_TYPE, 5, "a.fli", 14.0},       {FLI_TYPE, 6, "b.fli", 11.7},
                        {FLC_TYPE, 33, "c.flc", 30.3},      {FLC_TYPE, 33, "renamed.fli", 30.3},
                        {FLI_TYPE, 5, "renamed.flc", 14.0}, {FLC_TYPE, 0, "still.flc", 0.0}};
  for (const Case& c : cases) {
    FlicBuilder b(c.type, 4, 2, c.speed);
    b.Frame({FlicBuilder::Sub(13, "")});
    testing::WriteAll(P(c.name), b.Done());
    QffInfo info;
    ASSERT_EQ(Caught([&] { FFInfo(P(c.name), ffNone, info, nullptr, 0); }), Err(0, 0)) << c.name;
    EXPECT_DOUBLE_EQ(info.pic.frameRate, c.rate) << c.name;
    EXPECT_EQ(info.formatId, ffFLIC);
    EXPECT_EQ(info.pic.frames, 1);
    EXPECT_EQ(info.pic.codec, "RLE + pixel difference from previous frame");
  }
}

TEST_F(Flc, DamagedFiles) {
  // Builds a 6 x 2 file with one frame. It goes through Chunk so that count can differ from the
  // number of sub-chunks; -1 means the true number.
  auto frame = [](const std::vector<Bytes>& subs, int count = -1) {
    FlicBuilder b(FLC_TYPE, 6, 2, 40);
    Bytes body;
    for (const Bytes& s : subs) body += s;
    b.Chunk(0xF1FA, body, count < 0 ? int(subs.size()) : count);
    b.frames = 1;
    return b.Done();
  };
  Bytes notFlic = frame({});
  // Byte 4 is the low byte of the header's type field.
  notFlic[4] = 0x13;
  Bytes cut = frame({FlicBuilder::Sub(13, "")});
  // The size fields still describe the whole frame chunk of 16 + 6 = 22 bytes, so it now claims 3
  // bytes more than the file has. The open passes, because the expected error comes with the load.
  cut.resize(cut.size() - 3);
  Bytes tinyChunk = frame({});
  // The first chunk starts at 128 with its size field. A size of 8 is less than the 16 bytes of
  // the chunk's own header.
  std::memcpy(tinyChunk.data() + 128, U32(8).data(), 4);
  struct Case {
    const char* name;
    Bytes bytes;
    Err open, load;
  };
  // The load result counts only where open is {0, 0}. Errors in the chunk structure must fail the
  // load, while packets that overrun the picture, the palette or their own data must be cut off
  // and the load succeed. A raw 6 x 2 frame may have 12 bytes, or 16 with rows padded to 8, but 15
  // fits neither.
  const Case cases[] = {
      {"not a FLIC type", notFlic, {kErrImage, kImgInvalid}, {0, 0}},
      {"chunk past the file end", cut, {0, 0}, {kErrImage, kImgInvalid}},
      {"chunk under 16 bytes", tinyChunk, {0, 0}, {kErrImage, kImgInvalid}},
      {"sub-chunk under 6 bytes", frame({U32(4) + U16(13)}), {0, 0}, {kErrImage, kImgInvalid}},
      {"sub-chunk past its frame", frame({U32(60) + U16(13)}), {0, 0}, {kErrImage, kImgInvalid}},
      {"more sub-chunks than the frame holds", frame({FlicBuilder::Sub(13, "")}, 2), {0, 0}, {kErrImage, kImgInvalid}},
      {"raw frame of another size", frame({FlicBuilder::Sub(16, Bytes(15, 1))}), {0, 0}, {kErrMovie, kMovieDecompress}},
      {"raw frame in padded rows", frame({FlicBuilder::Sub(16, Bytes(16, 1))}), {0, 0}, {0, 0}},
      {"runs past the picture", frame({FlicBuilder::Sub(15, B({1, 100, 5, 1, 0x80}) + Bytes(128, 2))}), {0, 0}, {0, 0}},
      {"cut packets", frame({FlicBuilder::Sub(12, U16(0) + U16(2) + B({3, 1, 120, 9}))}), {0, 0}, {0, 0}},
      {"line skip past the picture",
       frame({FlicBuilder::Sub(7, U16(2) + U16(0xC000) + U16(1) + B({0, 1, 1, 2}))}),
       {0, 0},
       {0, 0}},
      {"colour packets past entry 255",
       frame({FlicBuilder::Sub(4, U16(2) + B({250, 10}) + Bytes(30, 9) + B({0, 0}))}),
       {0, 0},
       {0, 0}},
  };
  for (const Case& c : cases) {
    testing::WriteAll(P("bad.flc"), c.bytes);
    QFLCFile f;
    Qimg img;
    EXPECT_EQ(Caught([&] { FLCOpen(f, P("bad.flc")); }), c.open) << c.name;
    if (c.open == Err(0, 0)) {
      EXPECT_EQ(Caught([&] { FLCLoad(f, img, 1, 0); }), c.load) << c.name;
      if (c.load == Err(0, 0)) {
        // The two ways past the single frame report different errors: stepping on gives the end of
        // the animation, asking for frame 2 by number gives an invalid frame.
        EXPECT_EQ(Caught([&] { FLCLoadNext(f, img, false); }), Err(kErrFlic, kFlicEnd)) << c.name;
        EXPECT_EQ(Caught([&] { FLCLoad(f, img, 2, 0); }), Err(kErrMovie, kMovieInvalid)) << c.name;
      }
    }
    // Runs after a failed open as well, so FLCClose has to accept a QFLCFile in that state.
    FLCClose(f);
    if (ImgIsAlloc(img)) ImgFree(img);
  }
}

// ---- the writer ------------------------------------------------------------

std::vector<uint8_t> RandomPalette(int seed) {
  // The sequence of mt19937 is fixed by the standard, so a test can call this again with the same
  // seed to get the expected palette and need not store it.
  std::mt19937 rng(static_cast<uint32_t>(seed));
  std::vector<uint8_t> p(768);
  for (auto& v : p) v = uint8_t(rng());
  return p;
}

// Frames that exercise every coding path: noise, no change, changes at every
// other pixel, a few changes, one flat colour under a new palette, noise
// again, and one row of scattered changes (more than 255 packets when long).
std::vector<std::vector<uint8_t>> TestFrames(int w, int h) {
  const size_t n = size_t(w) * h;
  std::mt19937 rng(static_cast<uint32_t>(w * 7 + h));
  std::vector<std::vector<uint8_t>> f;
  std::vector<uint8_t> px(n);
  for (auto& v : px) v = uint8_t(rng());
  f.push_back(px);
  f.push_back(px);
  // Steps through the picture as one array, so at an odd width the changed columns alternate from
  // row to row. A value of 255 wraps to 0, which is still a change.
  for (size_t i = 0; i < n; i += 2) px[i] = uint8_t(px[i] + 1);
  f.push_back(px);
  // In a 1 x 1 picture both indexes are 0 and the second assignment wins.
  px[n / 2] = 0, px[n - 1] = 1;
  f.push_back(px);
  // This is frame index 4, the one that WriteFlc and the read-back test pair with palette 2. Keep
  // the three in step when adding frames.
  f.push_back(std::vector<uint8_t>(n, 77));
  for (auto& v : px) v = uint8_t(rng());
  f.push_back(px);
  // one row changed at every third pixel: a row of 800 needs 267 packets
  const size_t row = size_t(h / 2) * size_t(w);
  // XOR with a nonzero value changes each pixel it touches, so no planned change is lost by
  // chance.
  for (int x = 0; x < w; x += 3) px[row + size_t(x)] = uint8_t(px[row + size_t(x)] ^ 0x55);
  f.push_back(px);
  return f;
}

// An ASSERT that fails in here ends this helper but not the calling test, which then goes on to
// read whatever was written.
void WriteFlc(const std::string& name, int w, int h, const std::vector<std::vector<uint8_t>>& frames, double rate) {
  QFLCFile f;
  Qimg img;
  ASSERT_EQ(_imgalloc_(img, w, h, 8, __LINE__, "test.img"), 0);
  ASSERT_EQ(Caught([&] { FLCCreate(f, name, rate); }), Err(0, 0));
  for (size_t k = 0; k < frames.size(); ++k) {
    std::memcpy(img.data, frames[k].data(), frames[k].size());
    // Palette 2 is used for one frame only, so the palette changes at frame 5 and changes back at
    // frame 6.
    const auto pal = RandomPalette(k == 4 ? 2 : 1);
    std::memcpy(img.palette, pal.data(), 768);
    ASSERT_EQ(Caught([&] { FLCSave(f, img); }), Err(0, 0)) << k;
  }
  ASSERT_EQ(Caught([&] { FLCClose(f); }), Err(0, 0));
  ImgFree(img);
}

TEST_F(Flc, WrittenFilesReadBackHereAndInFfmpeg) {
  // Width 1 and 37 give odd rows, and 800 is the width at which the last frame's scattered row
  // passes 255 packets. Height 1 leaves a single row for all changes.
  for (int w : {1, 37, 320, 602, 800})
    for (int h : {1, 200}) {
      const std::string what = std::to_string(w) + "x" + std::to_string(h);
      const std::string name = P(what + ".flc");
      const auto frames = TestFrames(w, h);
      WriteFlc(name, w, h, frames, 25.0);
      // header: N frames, the file's size, frame 2's offset, 40 ms per frame
      const std::string file = testing::ReadAll(name);
      ASSERT_GE(file.size(), 128u);
      const auto* u = reinterpret_cast<const uint8_t*>(file.data());
      EXPECT_EQ(LoadLE32(u), file.size()) << what;
      EXPECT_EQ(LoadLE16(u + 4), FLC_TYPE);
      // The count leaves out the ring frame, although ffmpeg decodes it below as one more frame.
      EXPECT_EQ(LoadLE16(u + 6), frames.size()) << what;
      EXPECT_EQ(LoadLE32(u + 16), 40u);
      EXPECT_EQ(LoadLE32(u + 80), 128u);
      const uint32_t second = LoadLE32(u + 84);
      ASSERT_GT(second, 128u) << what;
      // Keeps the read of the chunk type at second + 4 inside the file.
      ASSERT_LT(second + 6, file.size());
      // The first frame chunk begins at 128 with its own size, so the second one must start right
      // after it.
      EXPECT_EQ(second, 128 + LoadLE32(u + 128)) << what;
      EXPECT_EQ(LoadLE16(u + second + 4), FLC_FRAME_CHUNK) << what;

      const Frames ours = Ours(name);
      ASSERT_EQ(ours.pixels.size(), frames.size()) << what;
      for (size_t k = 0; k < frames.size(); ++k) {
        EXPECT_EQ(ours.pixels[k], frames[k]) << what << " frame " << k + 1;
        EXPECT_EQ(ours.palettes[k],
                  [&] {
                    auto p = RandomPalette(k == 4 ? 2 : 1);
                    // RandomPalette filled img.palette, which is blue first, while Ours returns
                    // red first. Swapping bytes 0 and 2 of each entry brings the expected value
                    // into the same order.
                    for (size_t i = 0; i < 768; i += 3) std::swap(p[i], p[i + 2]);
                    return p;
                  }())
            << what << " frame " << k + 1;
      }
      // ffmpeg sees the ring frame too: frames 1..N, then frame 1 again
      const Frames ff = Ffmpeg(name, w, h);
      ASSERT_EQ(ff.pixels.size(), frames.size() + 1) << what;
      for (size_t k = 0; k < frames.size(); ++k) {
        EXPECT_EQ(ff.pixels[k], frames[k]) << what << " ffmpeg frame " << k + 1;
        EXPECT_EQ(ff.palettes[k], ours.palettes[k]) << what << " ffmpeg frame " << k + 1;
      }
      EXPECT_EQ(ff.pixels.back(), frames[0]) << what << " ring frame";
      EXPECT_EQ(ff.palettes.back(), ours.palettes[0]) << what << " ring frame";
      // Counts by decoding, so the ring frame is included: 7 written frames are reported as
      // 25/1,8.
      const auto probe = RunTool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                  "stream=nb_read_frames,r_frame_rate", "-of", "csv=p=0", name});
      EXPECT_EQ(probe.out, "25/1," + std::to_string(frames.size() + 1) + "\n") << what;
    }
}

TEST_F(Flc, LoadingEarlierFramesRewinds) {
  const auto frames = TestFrames(37, 200);
  WriteFlc(P("r.flc"), 37, 200, frames, 10.0);
  QFLCFile f;
  Qimg img;
  FLCOpen(f, P("r.flc"));
  // Covers going back (6 to 3, 4 to 1, 5 to 2), the next frame (3 to 4), the same frame again (4
  // to 4) and a jump ahead (1 to 5). Since frames are deltas, a missed rewind would leave wrong
  // pixels.
  for (int n : {6, 3, 4, 4, 1, 5, 2}) {
    ASSERT_EQ(Caught([&] { FLCLoad(f, img, n, 1); }), Err(0, 0));
    EXPECT_EQ(std::vector<uint8_t>(img.data, img.data + img.size), frames[size_t(n - 1)]) << n;
    EXPECT_EQ(f.current, n);
  }
  FLCClose(f);
  ImgFree(img);
}

TEST_F(Flc, WriterLimits) {
  Qimg img;
  _imgalloc_(img, 4, 2, 8, __LINE__, "test.img");
  std::memset(img.data, 1, 8);
  // no frame: no file, no complaint
  {
    QFLCFile f;
    EXPECT_EQ(Caught([&] {
                FLCCreate(f, P("none.flc"), 25);
                FLCClose(f);
              }),
              Err(0, 0));
    EXPECT_FALSE(std::filesystem::exists(P("none.flc")));
  }
  // a second picture of another size
  {
    QFLCFile f;
    Qimg other;
    _imgalloc_(other, 5, 2, 8, __LINE__, "test.other");
    std::memset(other.data, 0, 10);
    FLCCreate(f, P("size.flc"), 25);
    FLCSave(f, img);
    // The first picture fixed the size at 4 x 2. The refused one must still leave the file in a
    // state that can be closed.
    EXPECT_EQ(Caught([&] { FLCSave(f, other); }), Err(kErrImage, kImgInvalid));
    FLCClose(f);
    ImgFree(other);
  }
  // sizes the header cannot hold
  {
    QFLCFile f;
    Qimg wide;
    // The width field has 16 bits and ends at 65535. The error is expected from FLCSave, because
    // FLCCreate is not told any size.
    _imgalloc_(wide, 65536, 1, 8, __LINE__, "test.wide");
    std::memset(wide.data, 0, size_t(wide.size));
    FLCCreate(f, P("wide.flc"), 25);
    EXPECT_EQ(Caught([&] { FLCSave(f, wide); }), Err(kErrMovie, kMovieCompress));
    FLCClose(f);
    ImgFree(wide);
  }
  // rates: the speed field in milliseconds, at least 1; 0 when there is no rate
  for (auto [rate, speed] : {std::pair{25.0, 40u},
                             {3000.0, 1u},
                             {0.0, 0u},
                             {-5.0, 0u},
                             {std::numeric_limits<double>::infinity(), 0u},
                             {30.0, 33u}}) {
    // Expected speeds are 1000 / rate cut to whole milliseconds: 1000 / 30 gives 33, and 1000 /
    // 3000 would give 0 and is raised to 1, because 0 means no rate.
    QFLCFile f;
    FLCCreate(f, P("rate.flc"), rate);
    FLCSave(f, img);
    FLCClose(f);
    const std::string file = testing::ReadAll(P("rate.flc"));
    EXPECT_EQ(LoadLE32(reinterpret_cast<const uint8_t*>(file.data()) + 16), speed) << rate;
  }
  // the 65,536th frame would wrap the frame count
  {
    QFLCFile f;
    FLCCreate(f, P("many.flc"), 25);
    Err e{0, 0};
    int32_t n = 0;
    // n counts the failing call too. It would also reach 65536 if no save failed, so both checks
    // below are needed to show that exactly the last call was refused.
    for (; n < 65536 && e == Err(0, 0); ++n) e = Caught([&] { FLCSave(f, img); });
    EXPECT_EQ(e, Err(kErrMovie, kMovieCompress));
    EXPECT_EQ(n, 65536);
    EXPECT_EQ(Caught([&] { FLCClose(f); }), Err(0, 0));
    QFLCFile r;
    FLCOpen(r, P("many.flc"));
    // The refused frame leaves a usable file behind: its count is the largest 16-bit value, and
    // the last frame can still be loaded.
    EXPECT_EQ(r.header.frames, 65535);
    Qimg last;
    EXPECT_EQ(Caught([&] { FLCLoad(r, last, 65535, 0); }), Err(0, 0));
    FLCClose(r);
    ImgFree(last);
  }
  ImgFree(img);
}

// The movie layer: written through MviCreate, positioned by skipping frames.
TEST_F(Flc, MovieLayerWritesAndPositions) {
  const auto frames = TestFrames(37, 20);
  double rate = 12.5;
  QMviFile mv;
  Qimg img;
  _imgalloc_(img, 37, 20, 8, __LINE__, "test.img");
  ASSERT_EQ(Caught([&] { MviCreate(mv, P("m.flc"), rate, int32_t(frames.size())); }), Err(0, 0));
  for (const auto& px : frames) {
    std::memcpy(img.data, px.data(), px.size());
    ASSERT_EQ(Caught([&] { MviImgSave(mv, img); }), Err(0, 0));
  }
  EXPECT_EQ(mv.frameCount(), int32_t(frames.size()));
  MviClose(mv);
  ASSERT_EQ(Caught([&] { MviOpen(mv, P("m.flc"), ffNone, nullptr, 0); }), Err(0, 0));
  EXPECT_EQ(mv.frameCount(), int32_t(frames.size()));
  EXPECT_EQ(mv.buildsOnPrevious, 1);
  // The rate passes through whole milliseconds: 12.5 becomes 80 ms, and 1000 / 80 is 12.5 again
  // without loss.
  EXPECT_DOUBLE_EQ(mv.frameRate(), 12.5);
  for (int k = 1; k < int(frames.size()); ++k) {
    std::memcpy(img.data, frames[size_t(k - 1)].data(), img.size);  // the picture a cache hands back
    // MviImgSetPos declares that img already holds frame k, so the load of k + 1 has to apply its
    // delta to the pixels copied in above.
    ASSERT_EQ(Caught([&] {
                MviImgSetPos(mv, k);
                MviImgLoad(mv, img, k + 1, 3);
              }),
              Err(0, 0));
    EXPECT_EQ(std::vector<uint8_t>(img.data, img.data + img.size), frames[size_t(k)]) << k;
  }
  // The ring frame must stay hidden here: asking for one frame past the count is the end of the
  // movie.
  EXPECT_EQ(Caught([&] { MviImgLoad(mv, img, int32_t(frames.size()) + 1, 2); }), Err(kErrMovie, kMovieEnd));
  MviClose(mv);
  ImgFree(img);
}

}  // namespace
}  // namespace ts
