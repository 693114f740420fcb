// Whole-file JPEG calls, checked against libjpeg-turbo's own cjpeg and djpeg.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "libs/pictoll/include/pictoll.h"
#include "tests/common/Pnm.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

// Red-first test picture with distinct values in every channel.
std::string Gradient(int w, int h, int channels) {
  std::string px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The ramps run from 0 to 255 over the full width and height: with w = 37, column 0 gives 0,
      // column 18 gives 127 and column 36 gives 255. Both w and h must be at least 2, or the
      // division is by zero.
      px.push_back(char(x * 255 / (w - 1)));
      if (channels == 3) {
        px.push_back(char(y * 255 / (h - 1)));
        // The third channel falls along the diagonal, from 255 in the first pixel to 0 in the
        // last, so swapped or shifted channels cannot go unnoticed.
        px.push_back(char(255 - (x + y) * 255 / (w + h - 2)));
      }
    }
  return px;
}

// One way of calling cjpeg. The name becomes the suffix of the test's name, so it may hold only
// characters that gtest accepts there; channels is the count expected both in the source picture
// and in the decoded one.
struct MadeJpeg {
  const char* name;
  std::vector<std::string> cjpegArgs;
  int channels;
};

class JpegFromCjpeg : public ::testing::TestWithParam<MadeJpeg> {};

// One JPEG made by cjpeg is decoded twice, by djpeg and by read_JPEG_file, and the samples must
// match exactly. JPEG loss does not matter here, since both decoders start from the same file; a
// different inverse DCT or chroma upsampling could already break the match.
TEST_P(JpegFromCjpeg, ReadEqualsDjpegWithBlueFirst) {
  const MadeJpeg& c = GetParam();
  TempDir dir;
  // With 4:2:0 sampling the coded blocks cover 16x16 pixels, so this picture is padded to 48x32
  // inside the file. The reader has to cut the padding off on the right and at the bottom.
  const int w = 37, h = 23;  // not multiples of the block size
  WriteAll(dir.File("in.pnm"), MakePnm(w, h, c.channels, Gradient(w, h, c.channels)));
  std::vector<std::string> args{"cjpeg"};
  args.insert(args.end(), c.cjpegArgs.begin(), c.cjpegArgs.end());
  args.insert(args.end(), {"-outfile", dir.File("x.jpg"), dir.File("in.pnm")});
  ASSERT_EQ(RunTool(args).status, 0) << "cjpeg is needed";
  const ToolResult ref = RunTool({"djpeg", "-pnm", dir.File("x.jpg")});
  ASSERT_EQ(ref.status, 0) << "djpeg is needed";
  RgbPicture expected;
  ASSERT_TRUE(ParsePnm(ref.out, expected));

  int32_t iw = 0, ih = 0, ic = 0;
  ASSERT_EQ(info_JPEG_file(dir.File("x.jpg").c_str(), &iw, &ih, &ic), 0);
  EXPECT_EQ(iw, w);
  EXPECT_EQ(ih, h);
  EXPECT_EQ(ic, c.channels);

  // The size comes from info_JPEG_file, as a caller would do it: 37 * 23 * 3 = 2553 bytes in
  // colour, 851 in grey. Starting with size_t keeps the whole product out of int arithmetic.
  std::vector<uint8_t> buf(size_t(iw) * ih * ic);
  int32_t rw = 0, rh = 0, rc = 0;
  ASSERT_EQ(read_JPEG_file(dir.File("x.jpg").c_str(), buf.data(), buf.size(), &rw, &rh, &rc), 0);
  EXPECT_EQ(rw, w);
  EXPECT_EQ(rh, h);
  EXPECT_EQ(rc, c.channels);
  std::string got(buf.begin(), buf.end());
  if (c.channels == 3) got = SwapRedBlue(got);
  // Compared inside EXPECT_TRUE so that a failure prints the short message and not thousands of
  // binary bytes.
  EXPECT_TRUE(got == Samples(expected, c.channels)) << "decoded pixels differ from djpeg";
}

INSTANTIATE_TEST_SUITE_P(Pictoll, JpegFromCjpeg,
                         ::testing::Values(MadeJpeg{"Colour420", {"-quality", "90"}, 3},
                                           MadeJpeg{"Colour444", {"-quality", "75", "-sample", "1x1"}, 3},
                                           MadeJpeg{"Progressive", {"-progressive"}, 3},
                                           MadeJpeg{"Grey", {"-quality", "80"}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// If writing and reading both mixed up red and blue, the two errors would cancel out in a round
// trip. djpeg therefore looks at the written file first, and only then is it read back.
TEST(PictollJpeg, BlueStaysBlueThroughWriteAndRead) {
  TempDir dir;
  const int w = 16, h = 8;
  std::vector<uint8_t> px(size_t(w) * h * 3);
  for (size_t i = 0; i < px.size(); i += 3) px[i] = 255;  // byte 0 is blue
  const std::string file = dir.File("blue.jpg");
  ASSERT_EQ(write_JPEG_file(file.c_str(), px.data(), w, h, 85), 0);

  // The outside decoder must see blue, not red.
  const ToolResult ref = RunTool({"djpeg", "-ppm", file});
  ASSERT_EQ(ref.status, 0) << "djpeg is needed";
  RgbPicture rgb;
  ASSERT_TRUE(ParsePnm(ref.out, rgb));
  ASSERT_EQ(rgb.width, w);
  ASSERT_EQ(rgb.height, h);
  // The limits 16 and 240 leave room for the loss of JPEG, while a red and blue mix-up would give
  // values near 255 and 0.
  EXPECT_LT(uint8_t(rgb.rgb[0]), 16);
  EXPECT_GT(uint8_t(rgb.rgb[2]), 240);

  std::vector<uint8_t> back(px.size());
  int32_t rw, rh, rc;
  ASSERT_EQ(read_JPEG_file(file.c_str(), back.data(), back.size(), &rw, &rh, &rc), 0);
  EXPECT_EQ(rc, 3);
  EXPECT_GT(back[0], 240);
  EXPECT_LT(back[2], 16);
  EXPECT_TRUE(std::string(back.begin(), back.end()) == SwapRedBlue(Samples(rgb, 3)));
}

TEST(PictollJpeg, WrittenPictureIsCloseToTheOriginal) {
  TempDir dir;
  const int w = 40, h = 30;
  const std::string rgb = Gradient(w, h, 3);
  const std::string bgr = SwapRedBlue(rgb);
  const std::string file = dir.File("g.jpg");
  ASSERT_EQ(write_JPEG_file(file.c_str(), reinterpret_cast<const uint8_t*>(bgr.data()), w, h, 95), 0);
  std::vector<uint8_t> back(bgr.size());
  int32_t rw, rh, rc;
  ASSERT_EQ(read_JPEG_file(file.c_str(), back.data(), back.size(), &rw, &rh, &rc), 0);
  ASSERT_EQ(rw, w);
  ASSERT_EQ(rh, h);
  long worst = 0;
  // The sample goes through uint8_t because char may be signed: 200 would otherwise count as -56
  // and give a false difference of 256.
  for (size_t i = 0; i < back.size(); ++i) worst = std::max(worst, std::labs(long(back[i]) - long(uint8_t(bgr[i]))));
  // The limit allows for lossy coding but not for swapped channels: the first pixel has red 0 and
  // blue 255, so a swap would give a difference of about 255.
  EXPECT_LT(worst, 40);
}

// The reason a call hands to the error hook.
std::string gReason;
// The hook receives nothing but the text, so the reason has to travel through a global. Assigning
// it to a string makes a copy that stays valid after the hook returns.
void KeepReason(const char* text) { gReason = text; }

// A JPEG of `components` samples per pixel in the given colour space, written
// by libjpeg as it is (for CMYK with the Adobe marker libjpeg adds).
bool WriteRawJpeg(const std::string& file, const std::string& samples, int w, int h, int components,
                  J_COLOR_SPACE space) {
  FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct c{};
  jpeg_error_mgr err;
  // The error manager must be in place before jpeg_create_compress, which may already report
  // errors through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = components;
  c.in_color_space = space;
  // jpeg_set_defaults reads the input colour space, so the fields above must be set first. It also
  // chooses the stored colour space and the quality tables, so the two calls after it must stay
  // after it. Setting the stored space equal to the input space makes libjpeg write the samples
  // without conversion.
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, space);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    // next_scanline is advanced by jpeg_write_scanlines, which both moves the row and ends the
    // loop. For 70 CMYK pixels a row is 280 bytes, so row 2 starts at byte 560. The samples must
    // hold w * h * components bytes; the const_cast is there only because JSAMPROW is not const.
    JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<char*>(samples.data())) + c.next_scanline * w * components;
    jpeg_write_scanlines(&c, &row, 1);
  }
  // Finishing writes out what libjpeg still buffers, so it must come before the file is closed.
  // The result of fclose then shows whether the last bytes reached the file.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(f) == 0;
}

// CMYK and YCCK files read as blue-green-red, 3 components, within 1 of
// ImageMagick's reading of the same file.
TEST(PictollJpeg, FourComponentFilesReadAsBlueGreenRed) {
  TempDir dir;
  const std::string ycck = dir.File("ycck.jpg"), cmyk = dir.File("cmyk.jpg");
  // ImageMagick's CMYK JPEG is YCCK (libjpeg's default for four components)
  ASSERT_EQ(RunTool({"convert", "rose:", "-colorspace", "CMYK", ycck}).status, 0) << "convert is needed";
  // plain CMYK, from ImageMagick's CMYK samples, stored inverted as Adobe does
  const ToolResult raw = RunTool({"convert", "rose:", "-colorspace", "CMYK", "-depth", "8", "cmyk:-"});
  ASSERT_EQ(raw.status, 0);
  std::string inverted = raw.out;
  for (char& v : inverted) v = char(255 - uint8_t(v));
  // ImageMagick's built-in rose is 70x46 pixels, which makes 12880 bytes with four samples each.
  // The check also keeps WriteRawJpeg from reading past the end of a shorter string.
  ASSERT_EQ(inverted.size(), size_t(70) * 46 * 4);
  ASSERT_TRUE(WriteRawJpeg(cmyk, inverted, 70, 46, 4, JCS_CMYK));
  for (const std::string& file : {ycck, cmyk}) {
    SCOPED_TRACE(file);
    const ToolResult ref = RunTool({"convert", file, "ppm:-"});
    ASSERT_EQ(ref.status, 0);
    RgbPicture expected;
    ASSERT_TRUE(ParsePnm(ref.out, expected));
    int32_t w = 0, h = 0, c = 0;
    ASSERT_EQ(info_JPEG_file(file.c_str(), &w, &h, &c), 0);
    // The file stores four components, but the count reported is that of the decoded pixels. A
    // caller sizes its buffer from it: 70 * 46 * 3 = 9660 bytes.
    EXPECT_EQ(c, 3);
    std::vector<uint8_t> buf(size_t(w) * h * 3);
    ASSERT_EQ(read_JPEG_file(file.c_str(), buf.data(), buf.size(), &w, &h, &c), 0);
    EXPECT_EQ(c, 3);
    ASSERT_EQ(size_t(w) * h * 3, expected.rgb.size());
    const std::string got = SwapRedBlue(std::string(buf.begin(), buf.end()));
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i)
      worst = std::max(worst, std::abs(int(uint8_t(got[i])) - int(expected.rgb[i])));
    EXPECT_LE(worst, 1);
  }
}

TEST(PictollJpeg, FailuresGiveAReason) {
  TempDir dir;
  const std::string two = dir.File("two.jpg");
  // Two components fit neither grey, colour nor CMYK, so the file is well formed and still has to
  // be refused.
  ASSERT_TRUE(WriteRawJpeg(two, std::string(size_t(8) * 8 * 2, char(90)), 8, 8, 2, JCS_UNKNOWN));
  std::vector<uint8_t> px(size_t(20) * 20 * 3, 100);
  const std::string good = dir.File("good.jpg");
  ASSERT_EQ(write_JPEG_file(good.c_str(), px.data(), 20, 20, 85), 0);
  WriteAll(dir.File("cut.jpg"), ReadAll(good).substr(0, 40));
  WriteAll(dir.File("text.jpg"), "this is not a JPEG file at all\n");
  ExternErrorSet(KeepReason);
  std::vector<uint8_t> buf(64 * 64 * 3);
  int32_t w, h, c;
  // Each case pairs a file with the buffer size claimed for it. The last one is a good file with
  // 1199 bytes claimed where 20 * 20 * 3 = 1200 are needed, so a single missing byte must already
  // fail.
  const struct {
    std::string file;
    size_t capacity;
  } cases[] = {{dir.File("missing.jpg"), buf.size()},
               {dir.File("text.jpg"), buf.size()},
               {dir.File("cut.jpg"), buf.size()},
               {two, buf.size()},
               {good, 20 * 20 * 3 - 1}};
  for (const auto& k : cases) {
    // Cleared for each file, so that a reason left by the case before cannot satisfy the check.
    gReason.clear();
    EXPECT_EQ(read_JPEG_file(k.file.c_str(), buf.data(), k.capacity, &w, &h, &c), 1) << k.file;
    EXPECT_FALSE(gReason.empty()) << k.file;
  }
  gReason.clear();
  EXPECT_EQ(info_JPEG_file(two.c_str(), &w, &h, &c), 1);
  EXPECT_EQ(gReason, "JPEG colour space not supported");
  // The hook is shared by the whole process, so it is taken out again before other tests run.
  ExternErrorSet(nullptr);
}

TEST(PictollJpeg, FailuresReturnOne) {
  TempDir dir;
  const std::string missing = dir.File("missing.jpg");
  const std::string text = dir.File("text.jpg");
  WriteAll(text, "this is not a JPEG file at all\n");
  std::vector<uint8_t> buf(64 * 64 * 3);
  int32_t w, h, c;
  for (const std::string& f : {missing, text}) {
    EXPECT_EQ(info_JPEG_file(f.c_str(), &w, &h, &c), 1) << f;
    EXPECT_EQ(read_JPEG_file(f.c_str(), buf.data(), buf.size(), &w, &h, &c), 1) << f;
  }
  EXPECT_EQ(info_JPEG_file(nullptr, &w, &h, &c), 1);

  // Header cut short.
  std::vector<uint8_t> px(size_t(20) * 20 * 3, 100);
  const std::string good = dir.File("good.jpg");
  ASSERT_EQ(write_JPEG_file(good.c_str(), px.data(), 20, 20, 85), 0);
  WriteAll(dir.File("cut.jpg"), ReadAll(good).substr(0, 40));
  EXPECT_EQ(info_JPEG_file(dir.File("cut.jpg").c_str(), &w, &h, &c), 1);

  // Three bytes are enough for one pixel, so each call below fails because of its one bad
  // argument: a missing directory, null pixels, zero width or negative height.
  const uint8_t one[3] = {1, 2, 3};
  EXPECT_EQ(write_JPEG_file(dir.File("no/such/dir.jpg").c_str(), one, 1, 1, 85), 1);
  EXPECT_EQ(write_JPEG_file(dir.File("null.jpg").c_str(), nullptr, 1, 1, 85), 1);
  EXPECT_EQ(write_JPEG_file(dir.File("zero.jpg").c_str(), one, 0, 1, 85), 1);
  EXPECT_EQ(write_JPEG_file(dir.File("neg.jpg").c_str(), one, 1, -5, 85), 1);
}

// On Linux /dev/full opens normally and fails every write with "no space left". A flat 64x64
// picture compresses to so little that the error may appear only at the final flush, so success of
// the encoding alone must not count as success of the call.
TEST(PictollJpeg, FullDiskFailsTheWrite) {
  std::vector<uint8_t> px(size_t(64) * 64 * 3, 77);
  EXPECT_EQ(write_JPEG_file("/dev/full", px.data(), 64, 64, 85), 1);
}

TEST(PictollJpeg, BufferTooSmallForTheFileFails) {
  // The file grew between the size query and the read.
  TempDir dir;
  const std::string file = dir.File("p.jpg");
  std::vector<uint8_t> small(size_t(8) * 8 * 3, 50), large(size_t(9) * 8 * 3, 50);
  ASSERT_EQ(write_JPEG_file(file.c_str(), small.data(), 8, 8, 85), 0);
  int32_t w, h, c;
  ASSERT_EQ(info_JPEG_file(file.c_str(), &w, &h, &c), 0);
  // The buffer is sized for 8x8 pixels, 192 bytes, while the file rewritten below needs 9 * 8 * 3
  // = 216. read_JPEG_file has to compare the capacity with the header it reads itself, not with an
  // earlier query.
  std::vector<uint8_t> buf(size_t(w) * h * c);
  ASSERT_EQ(write_JPEG_file(file.c_str(), large.data(), 9, 8, 85), 0);
  EXPECT_EQ(read_JPEG_file(file.c_str(), buf.data(), buf.size(), &w, &h, &c), 1);
  // The claimed capacity is ample here, so only the null buffer can cause the failure.
  EXPECT_EQ(read_JPEG_file(file.c_str(), nullptr, 1 << 20, &w, &h, &c), 1);
}

}  // namespace
}  // namespace ts::testing
