// Whole-file XPM calls, cross-checked with ImageMagick's convert both ways.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

#include "libs/pictoll/include/pictoll.h"
#include "tests/common/Pnm.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

// Blue-green-red picture of `w` x `h` using exactly `colors` distinct values.
std::vector<uint8_t> ManyColors(int w, int h, int colors) {
  // Green is k itself, so the values stay distinct up to 256 colours even though blue wraps: k = 7
  // gives 259, stored as 3. All of them appear only if w * h is at least `colors`; the smallest
  // picture used with 250 has 341 pixels.
  std::vector<uint8_t> px;
  for (int i = 0; i < w * h; ++i) {
    const int k = i % colors;
    px.push_back(uint8_t(k * 37));       // blue
    px.push_back(uint8_t(k));            // green
    px.push_back(uint8_t(255 - k / 2));  // red
  }
  return px;
}

// The values line "w h ncolors cpp" of a written file.
std::string ValuesLine(const std::string& text) {
  // The first quoted string after the array declaration is the values line, so quotes in a leading
  // comment would not matter.
  const size_t a = text.find("\"", text.find("static char"));
  return text.substr(a + 1, text.find('"', a + 1) - a - 1);
}

// Reads in two calls: the first, with null pixels and size 0, fills in the dimensions, the second
// fills a buffer of exactly width * height * 3 bytes. A failing first call returns its status and
// leaves `px` as it was. Afterwards pic.pixels points into `px`, so it is valid only until that
// vector reallocates or goes away.
int32_t ReadFully(const std::string& file, XpmPicture& pic, std::vector<uint8_t>& px) {
  pic = XpmPicture{};
  if (int32_t st = ReadXpm(file.c_str(), &pic, 0)) return st;
  px.assign(size_t(pic.width) * size_t(pic.height) * 3, 0);
  pic.pixels = px.data();
  return ReadXpm(file.c_str(), &pic, px.size());
}

class XpmColorCount : public ::testing::TestWithParam<int> {};

TEST_P(XpmColorCount, WrittenFileIsReadByConvert) {
  const int colors = GetParam();
  const int w = 31, h = 11;
  TempDir dir;
  std::vector<uint8_t> px = ManyColors(w, h, colors);
  XpmPicture pic{w, h, 0, px.data(), 0};
  const std::string file = dir.File("out.xpm");
  ASSERT_EQ(WriteXpm(file.c_str(), &pic), 0);

  const std::string text = ReadAll(file);
  // One character per pixel covers 92 colours; the 93rd forces two characters for every pixel.
  const int cpp = colors <= 92 ? 1 : 2;
  EXPECT_EQ(ValuesLine(text),
            std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(colors) + " " + std::to_string(cpp));
  // The array is named after the file, with the dot of out.xpm turned into an underscore.
  EXPECT_NE(text.find("static char * out_xpm[]"), std::string::npos);

  const ToolResult ref = RunTool({"convert", file, "ppm:-"});
  ASSERT_EQ(ref.status, 0) << "ImageMagick convert is needed";
  RgbPicture rgb;
  ASSERT_TRUE(ParsePnm(ref.out, rgb));
  ASSERT_EQ(rgb.width, w);
  ASSERT_EQ(rgb.height, h);
  // PPM samples are red first and ours blue first, hence the swap. Comparing inside EXPECT_TRUE
  // keeps a mismatch from printing the binary pixels.
  EXPECT_TRUE(SwapRedBlue(Samples(rgb, 3)) == std::string(px.begin(), px.end()));

  // And back through our reader.
  XpmPicture back;
  std::vector<uint8_t> got;
  ASSERT_EQ(ReadFully(file, back, got), 0);
  EXPECT_EQ(back.ncolors, colors);
  EXPECT_TRUE(got == px);
}

TEST_P(XpmColorCount, FileMadeByConvertIsRead) {
  const int colors = GetParam();
  const int w = 29, h = 13;
  TempDir dir;
  const std::vector<uint8_t> bgr = ManyColors(w, h, colors);
  const std::string rgb = SwapRedBlue(std::string(bgr.begin(), bgr.end()));
  WriteAll(dir.File("in.ppm"), MakePnm(w, h, 3, rgb));
  ASSERT_EQ(RunTool({"convert", dir.File("in.ppm"), dir.File("in.xpm")}).status, 0) << "ImageMagick convert is needed";
  XpmPicture pic;
  std::vector<uint8_t> got;
  ASSERT_EQ(ReadFully(dir.File("in.xpm"), pic, got), 0);
  EXPECT_EQ(pic.width, w);
  EXPECT_EQ(pic.height, h);
  EXPECT_EQ(pic.ncolors, colors);
  EXPECT_TRUE(got == bgr);
}

// 92 and 93 lie on either side of the step from one to two characters per pixel.
INSTANTIATE_TEST_SUITE_P(Pictoll, XpmColorCount, ::testing::Values(1, 92, 93, 250));

std::string OnePixelXpm(const std::string& colorText) {
  return "/* XPM */\nstatic char *x[] = {\n\"1 1 1 1\",\n\"a " + colorText + "\",\n\"a\"\n};\n";
}

TEST(PictollXpm, ColourTexts) {
  struct Case {
    const char* text;
    uint32_t rgb;  // 0xRRGGBB
  };
  // With more than two digits per channel the high byte is kept without rounding: 80ff gives 80.
  // When several keys are present, a usable g4 wins over m, and a key whose colour cannot be
  // parsed gives way to the next one.
  const Case cases[] = {
      {"c #ff8001", 0xFF8001},
      {"c #F80", 0xF08000},  // short forms are the high bits, as in X11
      {"c #fff800000", 0xFF8000},
      {"c #ffff80ff0001", 0xFF8000},
      {"c red", 0xFF0000},
      {"c Light Blue", 0xADD8E6},
      {"c LightGoldenrodYellow", 0xFAFAD2},
      {"c gray50", 0x7F7F7F},
      {"c None", 0x000000},
      {"c nOnE", 0x000000},
      {"c nosuchcolour g #102030", 0x102030},  // a failing key costs nothing
      {"m white", 0xFFFFFF},
      {"g4 #123 m black", 0x102030},
      {"c #12 m #abcdef", 0xABCDEF},  // bad digit count falls back
  };
  TempDir dir;
  for (const Case& c : cases) {
    WriteAll(dir.File("c.xpm"), OnePixelXpm(c.text));
    XpmPicture pic;
    std::vector<uint8_t> px;
    ASSERT_EQ(ReadFully(dir.File("c.xpm"), pic, px), 0) << c.text;
    ASSERT_EQ(px.size(), 3u);
    // Bytes are stored blue, green, red, so #ff8001 arrives as 01 80 FF and is put together from
    // the back.
    EXPECT_EQ(uint32_t(px[2]) << 16 | uint32_t(px[1]) << 8 | px[0], c.rgb) << c.text;
  }
  // None of these has another key to fall back on, so the colour error itself must come out.
  for (const char* bad : {"c nosuchcolour", "c #12345", "c #ggg", "m #"}) {
    WriteAll(dir.File("c.xpm"), OnePixelXpm(bad));
    XpmPicture pic;
    std::vector<uint8_t> px;
    EXPECT_EQ(ReadFully(dir.File("c.xpm"), pic, px), -4) << bad;
  }
}

TEST(PictollXpm, SizeQueryAndOtherDialects) {
  TempDir dir;
  // XPM2 has no C syntax around its lines. '#' serves as a pixel symbol here, so a line starting
  // with it must be read as a colour or a row.
  const std::string xpm2 = "! XPM2\n3 2 2 1\n! a comment line\n. c #0000ff\n# c red\n.#.\n#.#\n";
  WriteAll(dir.File("two.xpm"), xpm2);
  XpmPicture pic{};
  ASSERT_EQ(ReadXpm(dir.File("two.xpm").c_str(), &pic, 0), 0);
  EXPECT_EQ(pic.width, 3);
  EXPECT_EQ(pic.height, 2);
  EXPECT_EQ(pic.ncolors, 2);
  std::vector<uint8_t> px;
  ASSERT_EQ(ReadFully(dir.File("two.xpm"), pic, px), 0);
  // Rows are packed: three pixels take 9 bytes, with no padding to 12, and the top row comes
  // first.
  const std::vector<uint8_t> expected = {255, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 255, 255, 0, 0, 0, 0, 255};
  EXPECT_EQ(px, expected);

  // Comments stand between the strings, and with two characters per pixel "abab" is two pixels of
  // the one symbol "ab".
  const std::string commented =
      "/* XPM */\n/* made by hand */\nstatic char *y[] = {\n/* values */\n\"2 1 1 2\",\n"
      "\"ab c #010203\",\n/* pixels */\n\"abab\"};\n";
  WriteAll(dir.File("c.xpm"), commented);
  ASSERT_EQ(ReadFully(dir.File("c.xpm"), pic, px), 0);
  EXPECT_EQ(px, (std::vector<uint8_t>{3, 2, 1, 3, 2, 1}));
}

TEST(PictollXpm, BadFilesAndBuffers) {
  TempDir dir;
  XpmPicture pic{};
  EXPECT_EQ(ReadXpm(dir.File("missing.xpm").c_str(), &pic, 0), -1);
  struct Case {
    const char* name;
    std::string text;
  };
  // Each must fail in the size query already, so that call has to check the rows too: "cut" lacks
  // its second row and "badpixel" uses an undefined symbol. "huge" would need 60000 * 60000 * 3 =
  // 10.8 billion bytes, more than 32 bits hold. The width in "wrapping" is 2^32 + 1, which would
  // pass as 1 if cut to 32 bits.
  const Case cases[] = {
      {"text", "hello world\n"},
      {"empty", ""},
      {"huge", "/* XPM */\nstatic char *x[] = {\n\"60000 60000 1 1\",\n\"a c red\",\n\"a\"};\n"},
      {"manycolors", "/* XPM */\nstatic char *x[] = {\n\"1 1 90000000 1\",\n\"a c red\",\n\"a\"};\n"},
      {"wrapping", "/* XPM */\nstatic char *x[] = {\n\"4294967297 1 1 1\",\n\"a c red\",\n\"a\"};\n"},
      {"nocpp", "/* XPM */\nstatic char *x[] = {\n\"1 1 1 0\",\n\"c red\",\n\"\"};\n"},
      {"cut", "/* XPM */\nstatic char *x[] = {\n\"2 2 1 1\",\n\"a c red\",\n\"aa\",\n"},
      {"badpixel", "/* XPM */\nstatic char *x[] = {\n\"2 1 1 1\",\n\"a c red\",\n\"ab\"};\n"},
      {"opencomment", "/* XPM */\nstatic char *x[] = {\n/* never closed \"1 1 1 1\""},
  };
  for (const Case& c : cases) {
    WriteAll(dir.File("bad.xpm"), c.text);
    pic = XpmPicture{};
    EXPECT_LT(ReadXpm(dir.File("bad.xpm").c_str(), &pic, 0), 0) << c.name;
  }

  // The file changed between the size query and the read.
  WriteAll(dir.File("p.xpm"), OnePixelXpm("c red"));
  pic = XpmPicture{};
  ASSERT_EQ(ReadXpm(dir.File("p.xpm").c_str(), &pic, 0), 0);
  // Three bytes hold the one pixel first reported; the replaced file has two pixels and needs six.
  // The reader must compare the size passed in with the new dimensions instead of relying on the
  // earlier query.
  std::vector<uint8_t> px(3);
  WriteAll(dir.File("p.xpm"), "/* XPM */\nstatic char *x[] = {\n\"2 1 1 1\",\n\"a c red\",\n\"aa\"};\n");
  pic.pixels = px.data();
  EXPECT_EQ(ReadXpm(dir.File("p.xpm").c_str(), &pic, px.size()), -3);
}

TEST(PictollXpm, WriteFailures) {
  TempDir dir;
  const std::string file = dir.File("none.xpm");
  XpmPicture pic{4, 4, 0, nullptr, 0};
  EXPECT_EQ(WriteXpm(file.c_str(), &pic), 1);
  struct stat st;
  EXPECT_NE(stat(file.c_str(), &st), 0) << "no file may be created";
  std::vector<uint8_t> px = ManyColors(4, 4, 3);
  pic.pixels = px.data();
  pic.width = 0;
  EXPECT_EQ(WriteXpm(file.c_str(), &pic), 1);
  // The picture is valid again from here, so the failures below come from the path alone.
  pic.width = 4;
  // /dev/full opens normally but refuses the data. A file this small can sit in the stdio buffer
  // until it is flushed or closed, so the error may show only then.
  EXPECT_NE(WriteXpm("/dev/full", &pic), 0);
  EXPECT_NE(WriteXpm(dir.File("no/dir.xpm").c_str(), &pic), 0);
}

}  // namespace
}  // namespace ts::testing
