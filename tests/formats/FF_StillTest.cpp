// The still-picture modules against the outside tools: files the tools make
// are read as the tools read them, and what we write reads back in the tools
// as the source picture.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "formats/ConForm.h"
#include "formats/ConFormStill.h"
#include "formats/FF_BAY.h"
#include "formats/FF_JPG.h"
#include "formats/FF_PNG.h"
#include "formats/FF_PNM.h"
#include "formats/FF_RAS.h"
#include "formats/FF_SGI.h"
#include "formats/FF_TIF.h"
#include "formats/FF_XPM.h"
#include "tests/common/CleanState.h"
#include "tests/common/Pnm.h"
#include "tests/common/ToolRun.h"

namespace ts {
namespace {

namespace fs = std::filesystem;
using testing::ParsePnm;
using testing::RgbPicture;
using testing::RunTool;
using Args = std::vector<std::string>;

// Runs the tools one after the other, each reading what the one before printed.
std::string Pipe(const std::vector<Args>& steps) {
  // Carries one tool's output to the next tool's input. The first tool gets no input at all, so it
  // has to name its files. When a tool fails, the rest are skipped and an empty string comes back,
  // which Decode then reports as an unreadable picture.
  std::string data;
  bool first = true;
  for (const Args& a : steps) {
    testing::ToolResult r = RunTool(a, first ? nullptr : &data);
    if (r.status != 0) {
      ADD_FAILURE() << a[0] << " failed with " << r.status;
      return {};
    }
    data = std::move(r.out);
    first = false;
  }
  return data;
}

// Runs the steps and parses the last output as a PNM picture. Failures here are recorded without
// stopping, so the caller may get an empty picture, which ExpectSame then reports as a wrong size.
RgbPicture Decode(const std::vector<Args>& steps) {
  RgbPicture p;
  const std::string out = Pipe(steps);
  EXPECT_TRUE(ParsePnm(out, p)) << steps[0][0] << " printed no picture we can read";
  return p;
}

// Our picture as red, green, blue.
RgbPicture Rgb(const Qimg& img) {
  RgbPicture p;
  p.width = img.width;
  p.height = img.height;
  const size_t n = size_t(img.width) * size_t(img.height);
  p.rgb.resize(n * 3);
  for (size_t i = 0; i < n; ++i) {
    // Pixels lie in memory as blue, green, red with no gap between rows. One-byte pixels are
    // indexes into a palette of the same byte order, so index 5 starts at palette byte 15. A
    // fourth byte is left out, so comparisons made through this function say nothing about alpha.
    const uint8_t* s = img.bytesPP == 1 ? img.palette + 3 * img.data[i] : img.data + i * size_t(img.bytesPP);
    p.rgb[3 * i] = s[2];
    p.rgb[3 * i + 1] = s[1];
    p.rgb[3 * i + 2] = s[0];
  }
  return p;
}

// The sizes are asserted first because the loop indexes both pictures by the length of ours. At
// most four differing bytes are reported, so a wholly wrong picture doesn't flood the log. A
// failed assertion leaves only this helper; the calling test runs on.
void ExpectSame(const RgbPicture& ours, const RgbPicture& tool, const std::string& what) {
  ASSERT_EQ(ours.width, tool.width) << what;
  ASSERT_EQ(ours.height, tool.height) << what;
  int bad = 0;
  for (size_t i = 0; i < ours.rgb.size(); ++i)
    if (ours.rgb[i] != tool.rgb[i] && bad++ < 4)
      ADD_FAILURE() << what << ": byte " << i << " (pixel " << i / 3 << ") ours " << int(ours.rgb[i]) << " tool "
                    << int(tool.rgb[i]);
}

uint32_t LoadBE32Test(const std::string& f, size_t at) {
  uint32_t v = 0;
  // The cast to an unsigned byte keeps values from 0x80 up from being sign-extended into the
  // higher bytes. The bytes 00 00 03 00 give 768.
  for (size_t i = 0; i < 4; ++i) v = v << 8 | uint8_t(f[at + i]);
  return v;
}
uint32_t LoadBE16Test(const std::string& f, size_t at) { return uint32_t(uint8_t(f[at])) << 8 | uint8_t(f[at + 1]); }

// Runs a routine in a catching scope; the error pair it left.
std::pair<int32_t, int32_t> Try(const std::function<void()>& body) {
  // The error is cleared before the body so that an old one isn't taken for its result, and again
  // after the pair is copied so that the next check starts empty. The error text is lost with it,
  // so tests that need the text call FrameCatch themselves.
  ErrClear();
  FrameCatch("test.Try", [&] { body(); });
  std::pair<int32_t, int32_t> e{ErrCategory(), ErrCode()};
  ErrClear();
  return e;
}

const std::pair<int32_t, int32_t> kOk{0, 0};

// Smooth areas, runs and noise, so every coder takes all its branches.
RgbPicture Pattern(int width, int height, unsigned seed) {
  // The generator's sequence is fixed by the C++ standard, so the same size and seed give the same
  // picture on every run.
  std::mt19937 rng(seed);
  RgbPicture p;
  p.width = width;
  p.height = height;
  p.rgb.resize(size_t(width) * size_t(height) * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* o = &p.rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
      // Each row is cut into four bands, and the row number shifts which band gets which content.
      // At width 37, x = 10 in row 0 gives 40 / 38 = 1, the gradient; one row lower the same x
      // gives 2, noise. Zones 2 and 3 are both noise.
      const int zone = (x * 4 / (width + 1) + y) % 4;
      if (zone == 0) {
        o[0] = 200, o[1] = 100, o[2] = 0x80;  // a run of 0x80 bytes for the Sun raster escape
      } else if (zone == 1) {
        // The inner test avoids a division by zero for a picture one pixel wide, which does reach
        // this branch in row 1. Products above 255 wrap around, which does no harm in a test
        // pattern.
        o[0] = uint8_t(x * 255 / (width > 1 ? width - 1 : 1)), o[1] = uint8_t(y * 40), o[2] = uint8_t(255 - x);
      } else {
        o[0] = uint8_t(rng()), o[1] = uint8_t(rng()), o[2] = uint8_t(rng());
      }
      // black and white are there, so a stretched 16-bit grey range is the full one
      if (y == height - 1 && x < 2) o[0] = o[1] = o[2] = x == 0 ? 0 : 255;
    }
  return p;
}

// A picture of the pattern's colours reduced to 16, for palette files.
RgbPicture FewColours(RgbPicture p) {
  // Each channel falls to one of the four levels 0, 85, 170 and 255: 200 >> 6 is 3 and becomes
  // 255, while 100 becomes 85. That leaves at most 64 different colours, which fit a palette of
  // 256.
  for (uint8_t& v : p.rgb) v = uint8_t((v >> 6) * 85);
  return p;
}

// The reverse of Rgb for 24 and 32 bits: red, green, blue is stored as blue, green, red. With 32
// bits the fourth byte varies from pixel to pixel, so a lost or constant alpha could be seen. The
// caller frees the picture with ImgFree.
Qimg ToQimg(const RgbPicture& p, int bits) {
  Qimg img;
  EXPECT_EQ(_imgalloc_(img, p.width, p.height, bits, __LINE__, "test.img"), 0);
  const size_t n = size_t(p.width) * size_t(p.height);
  for (size_t i = 0; i < n; ++i) {
    uint8_t* d = img.data + i * size_t(img.bytesPP);
    d[0] = p.rgb[3 * i + 2];
    d[1] = p.rgb[3 * i + 1];
    d[2] = p.rgb[3 * i];
    if (bits == 32) d[3] = uint8_t(i * 7);
  }
  return img;
}

// Gives each test a full-colour source and a copy with few colours, both in memory and as PPM
// files the tools can read. Make builds further files from these with outside tools, and Load
// reads them back with our own readers.
class Stills : public testing::CleanState {
 public:
  void SetUp() override {
    CleanState::SetUp();
    // Both sizes are odd, so formats that pad their rows have something to pad: 37 pixels of 24
    // bits take 111 bytes, which a Sun raster row rounds up to 112.
    source_ = Pattern(37, 23, 5);
    testing::WriteAll(P("src.ppm"), testing::MakePpm(source_));
    few_ = FewColours(source_);
    testing::WriteAll(P("few.ppm"), testing::MakePpm(few_));
  }
  std::string P(const std::string& name) const { return Path(name); }
  // Runs the steps as a pipe; "@name" is a file of the folder, "{out}" the file
  // made (a last step naming it writes it itself, else its output is the file).
  void Make(const std::vector<Args>& steps, const std::string& out) {
    std::vector<Args> run;
    bool named = false;
    for (const Args& step : steps) {
      Args a;
      for (const std::string& s : step) {
        // The file name for the result must be a whole argument, while a leading @ marks a name in
        // the test folder. Anything else goes to the tool as it stands, so "ppm:-" stays
        // unchanged.
        if (s == "{out}") named = true;
        a.push_back(s == "{out}" ? P(out) : s.rfind('@', 0) == 0 ? P(s.substr(1)) : s);
      }
      run.push_back(a);
    }
    const std::string data = Pipe(run);
    // When a step named the result, the tool has written it already. Writing the pipe's output as
    // well would replace that file with whatever the tool printed.
    if (!named) testing::WriteAll(P(out), data);
  }
  RgbPicture Load(const std::string& name, int32_t id = ffNone, int* bits = nullptr) {
    Qimg img;
    const auto e = Try([&] { ImgLoad(P(name), img, id); });
    EXPECT_EQ(e, kOk) << name << ": " << ErrText(e.first, e.second);
    // A failed load gives an empty picture, so the comparison that follows fails on the size
    // instead of reading pixels that aren't there.
    RgbPicture p = ImgIsAlloc(img) ? Rgb(img) : RgbPicture{};
    // The depth has to be taken before ImgFree. Callers compare it separately, since the returned
    // picture is always red, green, blue and no longer shows it.
    if (bits) *bits = img.bitsPP;
    ImgFree(img);
    return p;
  }
  RgbPicture source_, few_;
};

// ---------------------------------------------------------------- readers

struct ReadCase {
  // One file to build, the commands that decode it for comparison, and the depth our loader must
  // give. That depth may differ from the file's own: 16-bit grey files are expected as 8 bits.
  const char* file;
  std::vector<Args> make;
  std::vector<Args> reference;  // "{in}" is replaced by the file
  int bits;                     // what our reader delivers
};

// Builds each file, loads it with our reader and compares the pixels with the tool's. The cases
// run in the order of the table, so a later one may use a file made by an earlier one.
void RunReadCases(Stills& t, const std::vector<ReadCase>& cases) {
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.file);
    t.Make(c.make, c.file);
    // The cases are constant and many share one reference list, so the names are filled in on a
    // copy.
    std::vector<Args> ref = c.reference;
    for (Args& a : ref)
      for (std::string& s : a)
        if (s == "{in}")
          s = t.P(c.file);
        else if (s.rfind('@', 0) == 0)
          s = t.P(s.substr(1));
    int bits = 0;
    // No format is named here, so each case also tests that the loader finds the right module by
    // itself.
    const RgbPicture ours = t.Load(c.file, ffNone, &bits);
    EXPECT_EQ(bits, c.bits);
    ExpectSame(ours, Decode(ref), c.file);
  }
}

// This and kQuant print their picture to standard output, so they can only be a first step whose
// result the next tool reads, or the last step when the output is itself the file.
const Args kGrey{"ppmtopgm", "@src.ppm"};
const Args kQuant{"pnmquant", "16", "@src.ppm"};

TEST_F(Stills, SgiFilesReadAsSgitopnmReadsThem) {
  // The RGBA case must arrive with 32 bits, but only its colours are compared with the tool's,
  // since both sides are reduced to red, green and blue.
  const std::vector<Args> ref{{"sgitopnm", "{in}"}};
  RunReadCases(
      *this,
      {
          {"rle.sgi", {{"pnmtosgi", "-rle", "@src.ppm"}}, ref, 24},
          {"verbatim.sgi", {{"pnmtosgi", "-verbatim", "@src.ppm"}}, ref, 24},
          {"greyrle.sgi", {kGrey, {"pnmtosgi", "-rle"}}, ref, 8},
          {"greyraw.sgi", {kGrey, {"pnmtosgi", "-verbatim"}}, ref, 8},
          {"im.sgi", {{"convert", "@src.ppm", "{out}"}}, ref, 24},
          {"imgrey.sgi", {{"convert", "@src.ppm", "-colorspace", "gray", "{out}"}}, ref, 8},
          {"imrgba.sgi",
           {{"convert", "@src.ppm", "-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "+channel", "{out}"}},
           ref,
           32},
      });
}

TEST_F(Stills, SunRasterFilesReadAsRasttopnmReadsThem) {
  const std::vector<Args> ref{{"rasttopnm", "{in}"}};
  RunReadCases(*this, {
                          {"rle24.ras", {{"pnmtorast", "-rle", "@src.ppm"}}, ref, 24},
                          {"std24.ras", {{"pnmtorast", "-standard", "@src.ppm"}}, ref, 24},
                          {"rle8.ras", {kQuant, {"pnmtorast", "-rle"}}, ref, 8},
                          {"std8.ras", {kQuant, {"pnmtorast", "-standard"}}, ref, 8},
                          {"grey8.ras", {kGrey, {"pnmtorast", "-rle"}}, ref, 8},
                          {"im196.ras", {{"convert", "@src.ppm", "-colors", "196", "{out}"}}, ref, 8},
                          {"im24.ras", {{"convert", "@src.ppm", "{out}"}}, ref, 24},
                      });
}

TEST_F(Stills, PnmFilesReadAsPamdepthReadsThem) {
  const std::vector<Args> ref{{"pamdepth", "255", "{in}"}};
  // comments between every header field
  std::string commented = testing::MakePpm(source_);
  // Everything before the maxval is replaced, and the old "255\n" stays as the end of the header.
  // The new one mixes spaces, a tab and comments, and its last comment ends in a carriage return
  // instead of a newline. The numbers 37 and 23 must match the size of the source picture.
  commented.replace(0, commented.find("255\n"), "P6\n# made by hand\n37 #x\n 23\t#y\r");
  testing::WriteAll(P("commented.src"), commented);
  RunReadCases(*this, {
                          {"p6.ppm", {{"cat", "@src.ppm"}}, ref, 24},
                          {"comments.ppm", {{"cat", "@commented.src"}}, ref, 24},
                          {"p5.pgm", {kGrey}, ref, 8},
                          {"p3.ppm", {{"pnmtoplainpnm", "@src.ppm"}}, ref, 24},
                          {"p2.pgm", {kGrey, {"pnmtoplainpnm"}}, ref, 8},
                          {"wide6.ppm", {{"pamdepth", "65535", "@src.ppm"}}, ref, 24},
                          {"wide5.pgm", {kGrey, {"pamdepth", "65535"}}, ref, 8},
                          {"wide3.ppm", {{"pamdepth", "65535", "@src.ppm"}, {"pnmtoplainpnm"}}, ref, 24},
                          {"odd.ppm", {{"pamdepth", "1000", "@src.ppm"}}, ref, 24},
                      });
}

TEST_F(Stills, PnmSamplesBelow255AreShifted) {
  // 4-bit samples keep their bits: 15 is 240, 8 is 128
  std::string f = "P5\n# c\n4 1\n15\n";
  f += std::string{char(15), char(8), char(1), char(0)};
  testing::WriteAll(P("m15.pgm"), f);
  Qimg img;
  ASSERT_EQ(Try([&] { ImgLoad(P("m15.pgm"), img, ffNone); }), kOk);
  ASSERT_EQ(img.bitsPP, 8);
  EXPECT_EQ(img.data[0], 240);
  EXPECT_EQ(img.data[1], 128);
  EXPECT_EQ(img.data[2], 16);
  EXPECT_EQ(img.data[3], 0);
  // The text form with the whole header on one line must give the same values. It is loaded into
  // the picture that still holds the first result.
  testing::WriteAll(P("m15t.pgm"), "P2 4 1 15 15 8 1 0");
  ASSERT_EQ(Try([&] { ImgLoad(P("m15t.pgm"), img, ffNone); }), kOk);
  EXPECT_EQ(img.data[0], 240);
  EXPECT_EQ(img.data[1], 128);
  ImgFree(img);
}

TEST_F(Stills, TiffFilesReadAsTifftopnmReadsThem) {
  // The extra pamdepth step brings deeper or shallower tool output to 8 bits a sample before
  // comparing. Bilevel files are compared as the tool prints them, and the YCbCr JPEG case takes
  // ImageMagick as its reference.
  const std::vector<Args> ref{{"tifftopnm", "{in}"}, {"pamdepth", "255"}};
  const std::vector<Args> bilevel{{"tifftopnm", "{in}"}};
  const std::vector<Args> magick{{"convert", "{in}", "ppm:-"}};
  const Args none{"convert", "@src.ppm", "-compress", "None", "{out}"};
  // These two files must exist before the table runs, because the tiffcp cases recode them. In the
  // same way rgba.tif has to stay ahead of planarrgba.tif in the table, which is made from it.
  Make({none}, "base.tif");
  Make({{"convert", "@src.ppm", "-monochrome", "-compress", "Group4", "{out}"}}, "base_g4.tif");
  RunReadCases(
      *this,
      {
          {"none.tif", {none}, ref, 24},
          {"lzw.tif", {{"convert", "@src.ppm", "-compress", "LZW", "{out}"}}, ref, 24},
          {"packbits.tif", {{"convert", "@src.ppm", "-compress", "RLE", "{out}"}}, ref, 24},
          {"zip.tif", {{"convert", "@src.ppm", "-compress", "Zip", "{out}"}}, ref, 24},
          {"jpegrgb.tif", {{"convert", "@src.ppm", "-compress", "JPEG", "{out}"}}, ref, 24},
          {"cplzw.tif", {{"tiffcp", "-c", "lzw", "@base.tif", "{out}"}}, ref, 24},
          {"cpzip.tif", {{"tiffcp", "-c", "zip", "@base.tif", "{out}"}}, ref, 24},
          {"cppack.tif", {{"tiffcp", "-c", "packbits", "@base.tif", "{out}"}}, ref, 24},
          {"cpjpegrgb.tif", {{"tiffcp", "-c", "jpeg:r", "@base.tif", "{out}"}}, ref, 24},
          {"cpycbcr.tif", {{"tiffcp", "-c", "jpeg", "@base.tif", "{out}"}}, magick, 24},
          {"g4.tif", {{"cat", "@base_g4.tif"}}, bilevel, 8},
          {"g3.tif", {{"tiffcp", "-c", "g3", "@base_g4.tif", "{out}"}}, bilevel, 8},
          {"g3twod.tif", {{"tiffcp", "-c", "g3:2d", "@base_g4.tif", "{out}"}}, bilevel, 8},
          {"pal4.tif", {{"convert", "@src.ppm", "-colors", "16", "-type", "palette", "-depth", "4", "{out}"}}, ref, 8},
          {"pal8.tif", {{"convert", "@src.ppm", "-colors", "200", "-type", "palette", "{out}"}}, ref, 8},
          {"grey8.tif", {{"convert", "@src.ppm", "-colorspace", "gray", "{out}"}}, ref, 8},
          // samples 0 and 65535 are there, so stretching the range changes nothing
          {"grey16.tif", {kGrey, {"pamdepth", "65535"}, {"pnmtotiff"}}, ref, 8},
          {"rgb16.tif", {{"convert", "@src.ppm", "-depth", "16", "{out}"}}, ref, 24},
          // opaque: tifftopnm would mix the colours with a partial alpha
          {"rgba.tif", {{"convert", "@src.ppm", "-alpha", "opaque", "{out}"}}, ref, 32},
          {"planar.tif", {{"tiffcp", "-p", "separate", "@base.tif", "{out}"}}, ref, 24},
          // tifftopnm refuses two grey samples
          {"greyalpha.tif",
           {{"convert", "@src.ppm", "-colorspace", "gray", "-alpha", "opaque", "{out}"}},
           {{"convert", "{in}", "-alpha", "off", "ppm:-"}},
           8},
          {"planarrgba.tif", {{"tiffcp", "-p", "separate", "@rgba.tif", "{out}"}}, ref, 32},
          {"miniswhite.tif", {kGrey, {"pnmtotiff", "-miniswhite"}}, ref, 8},
      });
}

TEST_F(Stills, PngFilesReadAsPngtopnmReadsThem) {
  const std::vector<Args> ref{{"pngtopnm", "{in}"}, {"pamdepth", "255"}};
  const std::vector<Args> bits1{{"pngtopnm", "{in}"}};
  // Both files hold the same grey picture: one serves as the alpha mask, the other as the picture
  // itself. The two alpha cases below are expected with 24 and 8 bits, so the loader delivers PNG
  // colours without their alpha.
  Make({kGrey}, "mask.pgm");
  Make({kGrey}, "grey.pgm");
  Make({{"pnmtopng", "@few.ppm"}}, "pal.png");
  RunReadCases(*this, {
                          {"rgb8.png", {{"pnmtopng", "@src.ppm"}}, ref, 24},
                          {"rgb16.png", {{"pamdepth", "65535", "@src.ppm"}, {"pnmtopng"}}, ref, 24},
                          {"grey1.png", {kGrey, {"pgmtopbm", "-threshold"}, {"pnmtopng"}}, bits1, 8},
                          {"grey2.png", {kGrey, {"pamdepth", "3"}, {"pnmtopng"}}, ref, 8},
                          {"grey4.png", {kGrey, {"pamdepth", "15"}, {"pnmtopng"}}, ref, 8},
                          {"grey8.png", {kGrey, {"pnmtopng"}}, ref, 8},
                          {"grey16.png", {kGrey, {"pamdepth", "65535"}, {"pnmtopng"}}, ref, 8},
                          {"palette.png", {{"cat", "@pal.png"}}, ref, 8},
                          {"trns.png", {{"pnmtopng", "-transparent", "=rgb:00/00/00", "@few.ppm"}}, ref, 8},
                          {"rgba.png", {{"pnmtopng", "-alpha", "@mask.pgm", "@src.ppm"}}, ref, 24},
                          {"greyalpha.png", {{"pnmtopng", "-alpha", "@mask.pgm", "@grey.pgm"}}, ref, 8},
                          {"adam7.png", {{"pnmtopng", "-interlace", "@src.ppm"}}, ref, 24},
                          {"adam7pal.png", {{"pnmtopng", "-interlace", "@few.ppm"}}, ref, 8},
                          {"im.png", {{"convert", "@src.ppm", "-depth", "16", "{out}"}}, ref, 24},
                      });
}

TEST_F(Stills, JpegFilesReadAsDjpegReadsThem) {
  // The comparison is exact although JPEG is lossy, so our reader has to make the same decoding
  // choices as djpeg. For the 2x2 and 2x1 cases this includes how the coarser colour planes are
  // brought up to full size.
  const std::vector<Args> ref{{"djpeg", "-pnm", "{in}"}};
  RunReadCases(*this, {
                          {"base.jpg", {{"cjpeg", "@src.ppm"}}, ref, 24},
                          {"prog.jpg", {{"cjpeg", "-progressive", "@src.ppm"}}, ref, 24},
                          {"grey.jpg", {{"cjpeg", "-grayscale", "@src.ppm"}}, ref, 8},
                          {"s420.jpg", {{"cjpeg", "-sample", "2x2", "@src.ppm"}}, ref, 24},
                          {"s422.jpg", {{"cjpeg", "-sample", "2x1", "@src.ppm"}}, ref, 24},
                          {"s444.jpg", {{"cjpeg", "-sample", "1x1", "@src.ppm"}}, ref, 24},
                          {"restart.jpg", {{"cjpeg", "-restart", "1", "@src.ppm"}}, ref, 24},
                      });
}

TEST_F(Stills, FourComponentJpegsNeverArriveAsTheyAre) {
  Make({{"convert", "@src.ppm", "-colorspace", "CMYK", "{out}"}}, "cmyk.jpg");
  Qimg img;
  const auto e = Try([&] { ImgLoad(P("cmyk.jpg"), img, ffNone); });
  // refused, or converted to blue, green, red by the library
  if (e == kOk)
    EXPECT_EQ(img.bitsPP, 24);
  else
    EXPECT_EQ(e, (std::pair<int32_t, int32_t>{kErrImage, kImgNotSupported}));
  ImgFree(img);
}

TEST_F(Stills, XpmFilesReadAsXpmtoppmReadsThem) {
  // All three are expected with 24 bits, even those with few colours, so an XPM palette doesn't
  // come through as an 8-bit picture.
  const std::vector<Args> ref{{"xpmtoppm", "{in}"}};
  RunReadCases(*this, {
                          {"netpbm.xpm", {{"ppmtoxpm", "@src.ppm"}}, ref, 24},
                          // xpmtoppm reads the name Magenta as 255, 0, 211; X11 and the source say 255, 0, 255
                          {"few.xpm", {{"ppmtoxpm", "@few.ppm"}}, {{"cat", "@few.ppm"}}, 24},
                          // xpmtoppm refuses "static const char"
                          {"im.xpm", {{"convert", "@few.ppm", "{out}"}}, {{"cat", "@few.ppm"}}, 24},
                      });
}

// ---------------------------------------------------------------- writers

// Bilevel files keep a pixel white when its luma is above 127.
RgbPicture Bilevel(const RgbPicture& p) {
  // The weights add up to 32768, so the shift by 15 brings the sum back to 0 to 255 and white
  // stays exactly 255. Pure red gives 255 * 9798 >> 15 = 76 and becomes black; pure green gives
  // 149 and becomes white.
  RgbPicture b = p;
  for (size_t i = 0; i < b.rgb.size(); i += 3) {
    const int luma = (b.rgb[i] * 9798 + b.rgb[i + 1] * 19235 + b.rgb[i + 2] * 3735) >> 15;
    b.rgb[i] = b.rgb[i + 1] = b.rgb[i + 2] = luma > 127 ? 255 : 0;
  }
  return b;
}

// One save to test: the file ending selects the format and the option is set immediately before
// the save. The same ending appears several times with different options. With bilevel set, the
// expected picture is the source after the luma rule.
struct WriteCase {
  const char* ext;
  std::function<void()> option;  // sets the module's option
  std::vector<Args> reference;
  bool bilevel = false;
};

TEST_F(Stills, WrittenFilesReadBackInTheTools) {
  const std::vector<Args> tiff{{"tifftopnm", "{in}"}, {"pamdepth", "255"}};
  const std::vector<Args> tiffBits{{"tifftopnm", "{in}"}};
  // The inner function keeps its own copy of the code, because it is called long after this outer
  // call has returned.
  auto tif = [](int32_t c) { return [c] { TIFCompression(c); }; };
  const std::vector<WriteCase> cases{
      {"rgb", [] { SGICompression(1); }, {{"sgitopnm", "{in}"}}},
      {"sgi", [] { SGICompression(0); }, {{"sgitopnm", "{in}"}}},
      {"ras", [] { RASCompression(1); }, {{"rasttopnm", "{in}"}}},
      {"sun", [] { RASCompression(0); }, {{"rasttopnm", "{in}"}}},
      {"ppm", [] { PNMEncoding(1); }, {{"pamdepth", "255", "{in}"}}},
      {"pnm", [] { PNMEncoding(0); }, {{"pamdepth", "255", "{in}"}}},
      {"png", [] { PNGCompression(0); }, {{"pngtopnm", "{in}"}}},
      {"png", [] { PNGCompression(9); }, {{"pngtopnm", "{in}"}}},
      {"xpm", [] {}, {{"xpmtoppm", "{in}"}}},
      {"tif", tif(1), tiff},
      {"tif", tif(5), tiff},
      {"tif", tif(NOT_FOUND), tiff},
      {"tif", tif(32773), tiff},
      {"tif", tif(32946), tiff},
      {"tif", tif(2), tiffBits, true},
      {"tif", tif(3), tiffBits, true},
      {"tif", tif(4), tiffBits, true},
  };
  // The widths run from a single pixel to rows of 9000 bytes. The long ones need many runs per
  // row, since one SGI run covers far fewer than 1000 samples, and they change how many rows a
  // TIFF strip holds.
  for (int width : {1, 5, 37, 1000, 3000}) {
    const RgbPicture src = Pattern(width, 3, unsigned(width));
    Qimg img = ToQimg(src, 24);
    for (size_t i = 0; i < cases.size(); ++i) {
      const WriteCase& c = cases[i];
      // The case number keeps files with the same ending apart: the two PNG saves at width 37 are
      // w37_6.png and w37_7.png.
      const std::string name = "w" + std::to_string(width) + "_" + std::to_string(i) + "." + c.ext;
      SCOPED_TRACE(name);
      c.option();
      const auto e = Try([&] { ImgSave(P(name), img, ffNone); });
      ASSERT_EQ(e, kOk) << ErrText(e.first, e.second);
      std::vector<Args> ref = c.reference;
      for (Args& a : ref)
        for (std::string& s : a)
          if (s == "{in}") s = P(name);
      ExpectSame(c.bilevel ? Bilevel(src) : src, Decode(ref), name);
    }
    ImgFree(img);
  }
  // The options outlive the saves that use them, so they are set back here for the tests that
  // follow in the same process.
  SGICompression(-1);
  RASCompression(-1);
  PNMEncoding(0);
  PNGCompression(6);
  TIFCompression(1);
}

TEST_F(Stills, JpegIsWhatCjpegWritesAtTheSameQuality) {
  Qimg img = ToQimg(source_, 24);
  for (int q : {85, 50, 100}) {
    SCOPED_TRACE(q);
    EXPECT_EQ(JPGQuality(q), q);
    ASSERT_EQ(Try([&] { ImgSave(P("q.jpg"), img, ffNone); }), kOk);
    // Pipe takes its arguments as they are. Only Make and RunReadCases turn a leading @ into a
    // path, so the full path is given here. The files must agree in every byte, headers and coding
    // tables included.
    const std::string theirs = Pipe({{"cjpeg", "-quality", std::to_string(q), P("src.ppm")}});
    EXPECT_TRUE(testing::ReadAll(P("q.jpg")) == theirs);
  }
  // from 8 bits through the save preparation: the 24-bit conversion is what is coded
  Qimg grey, wide;
  // The 8-bit picture is saved directly, and the widened copy goes through cjpeg. Equal files show
  // that our writer codes colour even for grey input. The quality is still 100 from the last pass
  // of the loop, hence the 100 in the command.
  ImgConvBpp(img, grey, 8);
  ImgConvBpp(grey, wide, 24);
  testing::WriteAll(P("wide.ppm"), testing::MakePpm(Rgb(wide)));
  ASSERT_EQ(Try([&] { ImgSave(P("g.jpg"), grey, ffNone); }), kOk);
  EXPECT_TRUE(testing::ReadAll(P("g.jpg")) == Pipe({{"cjpeg", "-quality", "100", P("wide.ppm")}}));
  ImgFree(wide);
  // The query returns the kept value, and settings outside 0 to 100 are held to the nearer end.
  // The last call puts 85 back.
  EXPECT_EQ(JPGQuality(NOT_FOUND), 100);
  EXPECT_EQ(JPGQuality(150), 100);
  EXPECT_EQ(JPGQuality(-5), 0);
  JPGQuality(85);
  ImgFree(grey);
  ImgFree(img);
}

TEST_F(Stills, EightBitPicturesCarryTheirWholePalette) {
  Qimg img;
  ASSERT_EQ(_imgalloc_(img, 5, 3, 8, __LINE__, "test.img"), 0);
  // Only 15 of the 256 indexes occur, from 0 to 238. A writer that stored just the colours in use
  // would therefore fail the palette comparison further down.
  for (int i = 0; i < 15; ++i) img.data[i] = uint8_t(i * 17);
  for (int i = 0; i < 256; ++i) {
    // The three channels follow different rules, so a palette written in the wrong byte order
    // would not compare equal. The red values wrap, with entry 86 holding 258 - 256 = 2.
    img.palette[3 * i] = uint8_t(i);            // blue
    img.palette[3 * i + 1] = uint8_t(255 - i);  // green
    img.palette[3 * i + 2] = uint8_t(i * 3);    // red
  }
  RASCompression(1);
  for (const char* name : {"p.png", "p.tif", "p.ras"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(Try([&] { ImgSave(P(name), img, ffNone); }), kOk);
    // read back by us: still 8 bits, the same palette
    Qimg back;
    ASSERT_EQ(Try([&] { ImgLoad(P(name), back, ffNone); }), kOk);
    EXPECT_EQ(back.bitsPP, 8);
    EXPECT_EQ(0, std::memcmp(back.data, img.data, 15));
    EXPECT_EQ(0, std::memcmp(back.palette, img.palette, 768));
    ImgFree(back);
  }
  // what the files say: 256 entries each
  const std::string png = testing::ReadAll(P("p.png"));
  const size_t plte = png.find("PLTE");
  ASSERT_NE(plte, std::string::npos);
  // A PNG chunk has its four-byte big-endian length directly before its name, so the two bytes
  // before PLTE are the low half. They must be 03 00, which is 768 = 256 * 3.
  EXPECT_EQ(uint32_t(uint8_t(png[plte - 2])) << 8 | uint8_t(png[plte - 1]), 768u);
  const std::string ras = testing::ReadAll(P("p.ras"));
  EXPECT_EQ(LoadBE32Test(ras, 24), 1u);    // map type
  EXPECT_EQ(LoadBE32Test(ras, 28), 768u);  // map length
  const std::string info = Pipe({{"tiffinfo", "-c", P("p.tif")}});
  EXPECT_NE(info.find("Color Map:"), std::string::npos);
  EXPECT_NE(info.find("255:"), std::string::npos);
  // palette (blue 0, green 128, red 255) is written red 65280, green 32768, blue 0
  img.palette[0] = 0, img.palette[1] = 128, img.palette[2] = 255;
  ASSERT_EQ(Try([&] { ImgSave(P("e.tif"), img, ffNone); }), kOk);
  EXPECT_NE(Pipe({{"tiffinfo", "-c", P("e.tif")}}).find("0: 65280 32768     0"), std::string::npos);
  // a black palette still gets its map: readers would take the picture as grey
  std::memset(img.palette, 0, 768);
  ASSERT_EQ(Try([&] { ImgSave(P("b.ras"), img, ffNone); }), kOk);
  EXPECT_EQ(LoadBE32Test(testing::ReadAll(P("b.ras")), 28), 768u);
  RASCompression(-1);
  ImgFree(img);
}

TEST_F(Stills, TiffStripsCompressionsAndJpeg) {
  // The two texts are looked for in what tiffinfo prints about the saved file.
  struct Case {
    int width;
    int32_t option;
    const char* rows;
    const char* scheme;
  };
  // The expected rows match what fits into 8192 bytes. At width 37 a row has 111 bytes and 73 rows
  // make 8103; at width 1000 a row has 3000 bytes and two fit. A row of 9000 bytes doesn't fit at
  // all, and there 8 is expected, as it is for JPEG. Adding 0x10000 to a code changes nothing:
  // 0x10005 acts like 5.
  const Case cases[] = {
      {1000, 1, "Rows/Strip: 2", "None"},
      {3000, 1, "Rows/Strip: 8", "None"},
      {37, 7, "Rows/Strip: 8", "JPEG"},
      {37, 5, "Rows/Strip: 73", "None"},
      {37, 6, "Rows/Strip: 73", "None"},
      {37, NOT_FOUND, "Rows/Strip: 73", "None"},
      {37, 0x10005, "Rows/Strip: 73", "None"},
      {37, 32946, "Rows/Strip: 73", "Deflate"},
      {37, 0x10000 + 32773, "Rows/Strip: 73", "PackBits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " " + std::to_string(c.option));
    Qimg img = ToQimg(Pattern(c.width, 9, 3), 24);
    TIFCompression(c.option);
    ASSERT_EQ(Try([&] { ImgSave(P("s.tif"), img, ffNone); }), kOk);
    const std::string info = Pipe({{"tiffinfo", P("s.tif")}});
    EXPECT_NE(info.find(c.rows), std::string::npos) << info;
    EXPECT_NE(info.find(std::string("Compression Scheme: ") + c.scheme), std::string::npos) << info;
    if (c.option == 7) {
      // lossy: near the source, and we read what tifftopnm reads
      const RgbPicture tool = Decode({{"tifftopnm", P("s.tif")}});
      const RgbPicture src = Rgb(img);
      double error = 0;
      for (size_t i = 0; i < src.rgb.size(); ++i) error += std::abs(int(src.rgb[i]) - int(tool.rgb[i]));
      // The limit is on the average difference per colour byte over the whole picture, so single
      // noisy pixels may be further off.
      EXPECT_LT(error / double(src.rgb.size()), 24.0);
      ExpectSame(Load("s.tif"), tool, "jpeg tiff");
    }
    ImgFree(img);
  }
  // an 8-bit picture is written as RGB JPEG (libtiff writes no palette JPEG)
  Qimg pal;
  ASSERT_EQ(_imgalloc_(pal, 16, 8, 8, __LINE__, "test.img"), 0);
  std::memset(pal.data, 0, size_t(pal.size));
  PalMakeGrey(pal.palette);
  TIFCompression(7);
  ASSERT_EQ(Try([&] { ImgSave(P("pal.tif"), pal, ffNone); }), kOk);
  EXPECT_NE(Pipe({{"tiffinfo", P("pal.tif")}}).find("RGB color"), std::string::npos);
  TIFCompression(1);
  ImgFree(pal);
}

TEST_F(Stills, BilevelTiffPacksTheLumaRule) {
  // 10 pixels: pure red (luma 76) is 0, pure green (149) is 1; rows of 2 bytes
  Qimg img;
  ASSERT_EQ(_imgalloc_(img, 10, 1, 24, __LINE__, "test.img"), 0);
  std::memset(img.data, 0, size_t(img.size));
  // Pixels are stored blue, green, red, so offset 2 is red and offset 1 is green. Ten pixels reach
  // into a second packed byte, and it is the two pixels stored there that are tested.
  img.data[8 * 3 + 2] = 255;  // pixel 9 red
  img.data[9 * 3 + 1] = 255;  // pixel 10 green
  TIFCompression(4);
  ASSERT_EQ(Try([&] { ImgSave(P("b.tif"), img, ffNone); }), kOk);
  TIFCompression(1);
  Qimg back;
  ASSERT_EQ(Try([&] { ImgLoad(P("b.tif"), back, ffNone); }), kOk);
  ASSERT_EQ(back.bitsPP, 8);
  // The loader gives one byte per pixel holding the index 0 or 1, not black or white itself. The
  // palette decides which is which.
  EXPECT_EQ(back.data[8], 0);
  EXPECT_EQ(back.data[9], 1);
  EXPECT_EQ(back.palette[3], 255) << "min-is-black: entry 1 is white";
  // the same picture without CCITT coding is refused, as bilevel files are read only CCITT-coded
  Make({{"tiffcp", "-c", "none", "@b.tif", "{out}"}}, "raw.tif");
  EXPECT_EQ(Try([&] { ImgLoad(P("raw.tif"), back, ffNone); }),
            (std::pair<int32_t, int32_t>{kErrImage, kImgNotSupported}));
  ImgFree(back);
  ImgFree(img);
}

TEST_F(Stills, SgiAndSunRasterCoderDetails) {
  // SGI: 130 equal bytes are (126, v) (4, v) 0; three different bytes 0x83 a b c 0
  Qimg img;
  // The row is longer than one run can be, so the coder has to split it: 126 + 4 = 130.
  ASSERT_EQ(_imgalloc_(img, 130, 1, 24, __LINE__, "test.img"), 0);
  std::memset(img.data, 7, size_t(img.size));
  SGICompression(1);
  ASSERT_EQ(Try([&] { ImgSave(P("r.sgi"), img, ffNone); }), kOk);
  std::string f = testing::ReadAll(P("r.sgi"));
  // The coded rows begin after the 512-byte header and two tables, the row starts and the row
  // lengths. Each has four bytes per row and plane: one row in three planes takes 2 * 4 * 3 = 24
  // bytes, so the first code is at 536.
  const size_t rows = 512 + 2 * 4 * 3;
  ASSERT_GE(f.size(), rows + 5);
  EXPECT_EQ(f.substr(rows, 5), std::string("\x7E\x07\x04\x07\x00", 5));
  EXPECT_EQ(LoadBE16Test(f, 10), 3u) << "zsize";
  EXPECT_EQ(LoadBE32Test(f, 16), 255u) << "pixmax";
  ImgFree(img);
  ASSERT_EQ(_imgalloc_(img, 3, 1, 32, __LINE__, "test.img"), 0);
  // Read as pixels these are (1, 2, 3, 4), (5, 6, 7, 8) and (9, 10, 11, 12). The red values are
  // the third of each, 3, 7 and 11, and those are the bytes expected after the 0x83 count.
  const uint8_t px[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::memcpy(img.data, px, 12);
  ASSERT_EQ(Try([&] { ImgSave(P("a.sgi"), img, ffNone); }), kOk);
  f = testing::ReadAll(P("a.sgi"));
  EXPECT_EQ(LoadBE16Test(f, 10), 4u) << "zsize of a 32-bit picture";
  EXPECT_EQ(f.substr(512 + 2 * 4 * 4, 5), std::string("\x83\x03\x07\x0B\x00", 5)) << "red plane first";
  Qimg back;
  ASSERT_EQ(Try([&] { ImgLoad(P("a.sgi"), back, ffNone); }), kOk);
  EXPECT_EQ(back.bitsPP, 32);
  EXPECT_EQ(0, std::memcmp(back.data, px, 12)) << "the fourth byte is the alpha plane";
  ImgFree(back);
  ImgFree(img);

  // grey with alpha (two channels): the grey plane as an 8-bit picture
  std::string two(512, '\0');
  const uint8_t head[] = {0x01, 0xDA, 0, 1, 0, 3, 0, 2, 0, 1, 0, 2};
  std::memcpy(two.data(), head, sizeof head);
  // The samples lie plane after plane: 10 and 20 are the two grey pixels, and the two bytes after
  // them belong to the second channel, which the loader drops.
  two += std::string("\x0A\x14\xFF\x00", 4);
  testing::WriteAll(P("ga.sgi"), two);
  ASSERT_EQ(Try([&] { ImgLoad(P("ga.sgi"), back, ffNone); }), kOk);
  EXPECT_EQ(back.bitsPP, 8);
  EXPECT_EQ(back.data[0], 10);
  EXPECT_EQ(back.data[1], 20);
  ImgFree(back);

  // Sun raster: 8-bit, 5 wide: rows of 6 bytes, the padding outside the runs
  ASSERT_EQ(_imgalloc_(img, 5, 2, 8, __LINE__, "test.img"), 0);
  // Every pixel equals the escape byte of the run coding, the value that can't be written as plain
  // data without special treatment.
  std::memset(img.data, 0x80, size_t(img.size));
  PalMakeGrey(img.palette);
  RASCompression(1);
  ASSERT_EQ(Try([&] { ImgSave(P("p.ras"), img, ffNone); }), kOk);
  f = testing::ReadAll(P("p.ras"));
  // One row is the escape, the run length less one (4 for five pixels), the value, and then a
  // single padding byte. Two such rows make the 8 bytes that the length field must state.
  const std::string rowCode("\x80\x04\x80\x00", 4);
  EXPECT_EQ(f.substr(32 + 768), rowCode + rowCode);
  EXPECT_EQ(LoadBE32Test(f, 16), 8u) << "type-2 length is the encoded size";
  ASSERT_EQ(Try([&] { ImgLoad(P("p.ras"), back, ffNone); }), kOk);
  EXPECT_EQ(0, std::memcmp(back.data, img.data, 10));
  ExpectSame(Rgb(back), Decode({{"rasttopnm", P("p.ras")}}), "rasttopnm");
  ImgFree(back);
  ImgFree(img);
  SGICompression(-1);
  RASCompression(-1);
}

TEST_F(Stills, InformationRoutines) {
  // The order matters from here on: i.pgm must be there before it can serve as the mask of ia.png
  // and as the source of g16.png.
  Make({{"pnmtosgi", "-rle", "@src.ppm"}}, "i.sgi");
  Make({kQuant, {"pnmtorast", "-rle"}}, "i.ras");
  Make({{"pnmtoplainpnm", "@src.ppm"}}, "i.ppm");
  Make({kGrey}, "i.pgm");
  Make({{"pnmtopng", "@src.ppm"}}, "i.png");
  Make({{"pnmtopng", "-alpha", "@i.pgm", "@src.ppm"}}, "ia.png");
  Make({{"pamdepth", "65535", "@i.pgm"}, {"pnmtopng"}}, "g16.png");
  Make({{"cjpeg", "-grayscale", "@src.ppm"}}, "i.jpg");
  Make({{"convert", "@src.ppm", "-compress", "LZW", "{out}"}}, "i.tif");
  Make({{"ppmtoxpm", "@src.ppm"}}, "i.xpm");
  struct Case {
    const char* file;
    int bits, bytes;
    const char* codec;
  };
  const Case cases[] = {
      {"i.sgi", 24, 3, "Run Length Encoding (RLE)"},
      {"i.ras", 8, 1, "Run Length Encoding (RLE)"},
      {"i.ppm", 24, 3, "Ascii encoded"},
      {"i.pgm", 8, 1, "Binary encoded"},
      {"i.png", 24, 3, "Deflate compression (modified LZ77)"},
      {"ia.png", 32, 4, "Deflate compression (modified LZ77)"},
      {"g16.png", 8, 1, "Deflate compression (modified LZ77)"},
      {"i.jpg", 8, 1, "JFIF 1.02"},
      {"i.tif", 24, 3, "Variable-Length-Code LZW (Lempel-Ziv & Welch)"},
      {"i.xpm", 24, 3, "Uncompressed, full frames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The information describes the file and can differ from what a load delivers: ia.png is
    // reported with 32 bits, while a PNG with alpha loads as 24. The 16-bit grey file is reported
    // as 8 bits, the same as it loads.
    QffInfo info;
    ASSERT_EQ(Try([&] { FFInfo(P(c.file), ffNone, info, nullptr, 0); }), kOk);
    EXPECT_EQ(info.pic.width, 37);
    EXPECT_EQ(info.pic.height, 23);
    EXPECT_EQ(info.pic.bitsPP, c.bits);
    EXPECT_EQ(info.pic.bytesPP, c.bytes);
    EXPECT_EQ(info.pic.frames, 1);
    EXPECT_EQ(info.pic.codec, c.codec);
    EXPECT_TRUE(info.pic.has && info.pic.usable);
    EXPECT_EQ(info.fileSize, double(fs::file_size(P(c.file))));
  }
  // Compression levels are held to 0 to 9, and a query shows the value kept. The level is set back
  // to 6 for later tests.
  EXPECT_EQ(PNGCompression(12), 9);
  EXPECT_EQ(PNGCompression(NOT_FOUND), 9);
  EXPECT_EQ(PNGCompression(-1), 0);
  PNGCompression(6);
}

// ---------------------------------------------------------------- Bayer

std::string BayFile(size_t rows, const std::string& code, uint8_t type, uint8_t rate,
                    const std::function<uint8_t(size_t cell, int which)>& sample) {
  // Builds a file of 512 sample bytes per row followed by a 1024-byte block that describes it. The
  // samples come in cells of four, each covering two columns and two rows, so two rows hold 256
  // cells and 144 rows hold 18432. The callback gives the value of each sample from its cell
  // number and its place in the cell.
  std::string f(512 * rows + 1024, '\0');
  for (size_t cell = 0; cell < 256 * rows / 2; ++cell)
    for (int k = 0; k < 4; ++k) f[4 * cell + size_t(k)] = char(sample(cell, k));
  // The descriptive block comes last: the two-letter code at 0, the signature at 3, the colour
  // type at 8 and the rate number at 11.
  char* t = f.data() + 512 * rows;
  std::memcpy(t, code.data(), 2);
  std::memcpy(t + 3, "BAY 2", 5);
  t[8] = char(type);
  t[11] = char(rate);
  return f;
}

TEST_F(Stills, BayerFiles) {
  struct InfoCase {
    size_t rows;
    const char* code;
    uint8_t type, rate;
    const char* codec;
    int bytes;
    double fps;
  };
  // The codec name depends on both the code and the type: EK is HRC in colour and HR in
  // monochrome. A code the module doesn't know, like XY, stands for itself with a frame rate of 0.
  // Type 5 is reported with 0 bytes per pixel, so it isn't usable and its load must be refused.
  const InfoCase infos[] = {
      {144, "EK", 1, 2, "HRC (color)", 3, 500}, {384, "ML", 2, 3, "HG (monochrome)", 1, 125},
      {144, "RO", 1, 1, "RO (color)", 3, 250},  {144, "EK", 2, 4, "HR (monochrome)", 1, 0},
      {384, "ML", 5, 7, "HG", 0, 2000},         {144, "XY", 1, 1, "XY (color)", 3, 0},
  };
  for (const InfoCase& c : infos) {
    SCOPED_TRACE(c.codec);
    testing::WriteAll(P("i.bay"), BayFile(c.rows, c.code, c.type, c.rate, [](size_t, int) { return 9; }));
    QffInfo info;
    ASSERT_EQ(Try([&] { FFInfo(P("i.bay"), ffNone, info, nullptr, 0); }), kOk);
    EXPECT_EQ(info.pic.codec, c.codec);
    EXPECT_EQ(info.pic.bytesPP, c.bytes);
    EXPECT_EQ(info.pic.width, 512);
    EXPECT_EQ(info.pic.height, int(c.rows));
    EXPECT_EQ(info.pic.frameRate, c.fps);
    EXPECT_EQ(info.pic.usable, c.bytes != 0);
    Qimg img;
    const auto e = Try([&] { ImgLoad(P("i.bay"), img, ffNone); });
    EXPECT_EQ(e, (c.bytes ? kOk : std::pair<int32_t, int32_t>{kErrImage, kImgNotSupported}));
    ImgFree(img);
  }
  // sizes other than the two, and a wrong signature, are no Bayer files
  std::string f = BayFile(144, "ML", 1, 1, [](size_t, int) { return 0; });
  const std::pair<int32_t, int32_t> invalid{kErrImage, kImgInvalid};
  // The longer file is written before the signature is spoiled, so each file has exactly one thing
  // wrong with it: one byte too many, or a 1 where the signature has its 2.
  testing::WriteAll(P("long.bay"), f + "x");
  f[512 * 144 + 7] = '1';
  testing::WriteAll(P("sig.bay"), f);
  for (const char* name : {"long.bay", "sig.bay"}) {
    Qimg img;
    EXPECT_EQ(Try([&] { ImgLoad(P(name), img, ffNone); }), invalid) << name;
    ImgFree(img);
  }

  // monochrome: rows 2y2 and 2y2 + 1 take the cells' first and last two bytes
  testing::WriteAll(P("m.bay"), BayFile(384, "ML", 2, 1, [](size_t cell, int k) { return uint8_t(cell * 4 + k); }));
  Qimg img;
  ASSERT_EQ(Try([&] { ImgLoad(P("m.bay"), img, ffNone); }), kOk);
  ASSERT_EQ(img.bitsPP, 8);
  // The first, second and last cells of the top row are checked. Cell 1 holds 4, 5, 6 and 7, which
  // go to columns 2 and 3 of row 0 and then columns 2 and 3 of row 1. Cell 255 starts at 1020,
  // which wraps to 252.
  for (size_t x2 : {size_t(0), size_t(1), size_t(255)}) {
    EXPECT_EQ(img.data[2 * x2], uint8_t(x2 * 4));
    EXPECT_EQ(img.data[2 * x2 + 1], uint8_t(x2 * 4 + 1));
    EXPECT_EQ(img.data[512 + 2 * x2], uint8_t(x2 * 4 + 2));
    EXPECT_EQ(img.data[512 + 2 * x2 + 1], uint8_t(x2 * 4 + 3));
  }
  EXPECT_EQ(img.palette[3 * 200], 200);
  ImgFree(img);

  // colour: uniform planes give their colour everywhere, edges included
  for (const std::array<int, 3>& c : {std::array<int, 3>{200, 100, 50}, {77, 77, 77}}) {
    // Within a cell, place 1 is red, place 2 is blue, and places 0 and 3 are green. When each
    // plane has a single value, filling in the missing colours must return exactly that value, at
    // the borders as well.
    const int red = c[0], green = c[1], blue = c[2];
    SCOPED_TRACE(red);
    testing::WriteAll(P("c.bay"), BayFile(144, "EK", 1, 1, [&](size_t, int k) {
                        return uint8_t(k == 1 ? red : k == 2 ? blue : green);
                      }));
    ASSERT_EQ(Try([&] { ImgLoad(P("c.bay"), img, ffNone); }), kOk);
    ASSERT_EQ(img.bitsPP, 24);
    int bad = 0;
    for (size_t i = 0; i < size_t(512 * 144); ++i) {
      const uint8_t* p = img.data + 3 * i;
      if ((p[0] != blue || p[1] != green || p[2] != red) && bad++ < 3)
        ADD_FAILURE() << "pixel " << i % 512 << "," << i / 512 << ": " << int(p[2]) << " " << int(p[1]) << " "
                      << int(p[0]);
    }
    ImgFree(img);
  }
  // a linear ramp across the columns is reproduced exactly away from the edges
  testing::WriteAll(P("r.bay"), BayFile(144, "EK", 1, 1, [](size_t cell, int k) {
                      // The sample depends only on its column and grows by 2 every four columns:
                      // columns 8 to 11 give 4 and column 12 gives 6. The highest value is 254, so
                      // nothing wraps.
                      return uint8_t(((cell % 256) * 2 + size_t(k % 2)) / 4 * 2);
                    }));
  ASSERT_EQ(Try([&] { ImgLoad(P("r.bay"), img, ffNone); }), kOk);
  for (size_t y = 2; y < 142; ++y)
    for (size_t x = 4; x < 508; x += 2) {
      // even columns: the ramp value between the two neighbours
      const uint8_t* p = img.data + 3 * (y * 512 + x);
      // The expected value is the ramp at this even column. The allowed difference of 2 is one
      // step of the ramp, since neighbours on either side of a step may be averaged. Only green is
      // checked, and the border rows and columns are left out.
      const int col = int(((x / 2) * 2 + 0) / 4 * 2);
      ASSERT_LE(std::abs(int(p[1]) - col), 2) << x << "," << y;
    }
  ImgFree(img);
}

// ---------------------------------------------------------------- failures

// Writes, in a child with a 4 KiB file-size limit, a picture larger than that
// over an existing file; the old file must stay and nothing else be left.
TEST_F(Stills, FailedSavesKeepTheOldFile) {
  // The picture has 36000 bytes of colour, much of it noise that compresses badly, so the output
  // of every format listed should run into the limit.
  const RgbPicture big = Pattern(300, 40, 9);
  for (const char* ext : {"tif", "png", "jpg", "xpm", "sgi", "ras", "ppm"}) {
    SCOPED_TRACE(ext);
    const std::string target = P(std::string("old.") + ext);
    testing::WriteAll(target, "old content");
    // The limit is set in a child because lowering the hard limit can't be undone by an ordinary
    // process, and the tests after this one need to write larger files.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Without this the signal sent on passing the size limit would end the child. When it is
      // ignored, the write itself fails and the module has to report the error.
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit lim{4096, 4096};
      // The separate exit code tells a limit that couldn't be set from a save that reported no
      // error, which gives 1. Leaving through _exit keeps the child from running the parent's
      // remaining tests and exit handlers.
      if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(100);
      Qimg img = ToQimg(big, 24);
      ErrClear();
      FrameCatch("child", [&] { ImgSave(target, img, ffNone); });
      ::_exit(ErrNone() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save reported no error";
    EXPECT_EQ(testing::ReadAll(target), "old content");
    size_t entries = 0;
    // Names that begin with a dot are counted as leftover temporary files. The folder's own two
    // dot entries don't count, because the iterator skips them.
    for (const auto& e : fs::directory_iterator(dir_)) entries += e.path().filename().string()[0] == '.';
    EXPECT_EQ(entries, 0u) << "a temp file was left";
  }
}

TEST_F(Stills, SavingIntoAFolderWeMayNotWriteFails) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  Qimg img = ToQimg(source_, 24);
  const std::string sub = P("ro");
  fs::create_directory(sub);
  // The old file has to be made while the folder can still be written to. It lets the TIFF save
  // test replacing a file, while the other two names test making a new one.
  testing::WriteAll(sub + "/x.tif", "old");
  ::chmod(sub.c_str(), 0500);
  for (const char* name : {"x.tif", "x.jpg", "x.png"})
    EXPECT_NE(Try([&] { ImgSave(sub + "/" + name, img, ffNone); }), kOk) << name;
  ::chmod(sub.c_str(), 0700);
  EXPECT_EQ(testing::ReadAll(sub + "/x.tif"), "old");
  ImgFree(img);
}

// Hostile files give the format's error, never more.
TEST_F(Stills, HostileFilesGiveTheFormatsErrors) {
  using Pair = std::pair<int32_t, int32_t>;
  auto be32 = [](std::string& f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + size_t(i)] = char(v >> (24 - 8 * i));
  };
  // SGI: a row length past its buffer, then a start past the file
  Make({{"pnmtosgi", "-rle", "@src.ppm"}}, "ok.sgi");
  std::string sgi = testing::ReadAll(P("ok.sgi"));
  std::string longRow = sgi;
  // The table of row lengths follows the row starts, which take 23 rows * 3 planes * 4 bytes = 276
  // bytes, so its first entry is at 788. A coded row of 37 samples needs nowhere near 5000 bytes.
  be32(longRow, 512 + 4 * 23 * 3, 5000);
  testing::WriteAll(P("len.sgi"), longRow);
  std::string farRow = sgi;
  be32(farRow, 512, 0x7FFFFFF0);
  testing::WriteAll(P("start.sgi"), farRow);
  // The two tables would end at 512 + 552 = 1064, so a cut at 600 falls inside the first of them.
  testing::WriteAll(P("cut.sgi"), sgi.substr(0, 600));
  // Sun raster: runs far past the picture (cut there), a map past the file
  std::string ras(32, '\0');
  // The header describes a picture three pixels wide and two high with 8 bits per pixel. The
  // variants below change single fields of it.
  be32(ras, 0, 0x59A66A95), be32(ras, 4, 3), be32(ras, 8, 2), be32(ras, 12, 8), be32(ras, 20, 2);
  // Each run asks for 256 bytes, although two padded rows hold only 8. The load is expected to
  // succeed, with the surplus cut off.
  std::string runs = ras + std::string("\x80\xFF\x11\x80\xFF\x22", 6);
  testing::WriteAll(P("runs.ras"), runs);
  std::string map = ras;
  // The map is said to be 3000 bytes long in a file that has only its 32 header bytes.
  be32(map, 24, 1), be32(map, 28, 3000);
  testing::WriteAll(P("map.ras"), map);
  std::string zero = ras;
  be32(zero, 4, 0);
  testing::WriteAll(P("zero.ras"), zero);
  // PNM: sizes near 2^31, maxval 0 and above 65535, data cut short
  testing::WriteAll(P("huge.ppm"), "P6 2147483647 2147483647 255\n");
  testing::WriteAll(P("over.ppm"), "P6 2 2 65536\n");
  testing::WriteAll(P("max0.ppm"), "P6 2 2 0\n");
  // Running out of data gives different errors in the two forms: binary samples end in a file read
  // error, while text samples count as a corrupted picture.
  testing::WriteAll(P("short.ppm"), "P6 100 100 255\nabc");
  testing::WriteAll(P("shorttext.ppm"), "P3 100 100 255\n1 2 3");
  testing::WriteAll(P("bitmap.pnm"), "P4 8 1\n\x55");
  testing::WriteAll(P("nop.ppm"), "Q6 1 1 255\nabc");
  // TIFF: a strip past the file
  Make({{"convert", "@src.ppm", "-compress", "None", "{out}"}}, "ok.tif");
  std::string tif = testing::ReadAll(P("ok.tif"));
  // The first 1000 and last 400 bytes are joined. That is less than the 37 * 23 * 3 = 2553 bytes
  // the uncompressed pixels need, so the offsets in the header no longer fit the file.
  testing::WriteAll(P("cut.tif"), tif.substr(0, 1000) + tif.substr(tif.size() - 400));
  // PNG and JPEG cut short, a PNG without its signature
  Make({{"pnmtopng", "@src.ppm"}}, "ok.png");
  testing::WriteAll(P("cut.png"), testing::ReadAll(P("ok.png")).substr(0, 200));
  // Only the fourth byte of the signature differs from a good file, so the rejection can't come
  // from anything behind it.
  testing::WriteAll(P("sig.png"), "\x89PNX" + testing::ReadAll(P("ok.png")).substr(4));
  Make({{"cjpeg", "@src.ppm"}}, "ok.jpg");
  testing::WriteAll(P("cut.jpg"), testing::ReadAll(P("ok.jpg")).substr(0, 100));

  const Pair decompress{kErrImage, kImgDecompress}, invalid{kErrImage, kImgInvalid},
      notSupported{kErrImage, kImgNotSupported}, corrupted{kErrImage, kImgCorrupted}, shortRead{kErrFile, kFileRead};
  struct Case {
    const char* file;
    Pair error;
  };
  const Case cases[] = {
      {"len.sgi", decompress}, {"start.sgi", decompress}, {"cut.sgi", decompress},      {"runs.ras", kOk},
      {"map.ras", invalid},    {"zero.ras", invalid},     {"huge.ppm", invalid},        {"over.ppm", invalid},
      {"max0.ppm", invalid},   {"short.ppm", shortRead},  {"shorttext.ppm", corrupted}, {"bitmap.pnm", notSupported},
      {"nop.ppm", invalid},    {"sig.png", invalid},
  };
  for (const Case& c : cases) {
    Qimg img;
    EXPECT_EQ(Try([&] { ImgLoad(P(c.file), img, ffNone); }), c.error) << c.file;
    // The picture is freed after failed loads too, since a load may have allocated it before it
    // met the damage.
    ImgFree(img);
  }
  // libtiff, libpng and the JPEG reader say what is wrong in their own words
  for (const char* name : {"cut.tif", "cut.png", "cut.jpg"}) {
    Qimg img;
    ErrClear();
    // FrameCatch is called directly because Try clears the error before returning, and here the
    // text is needed. Only the category and a text that isn't empty are required, as the wording
    // belongs to the libraries.
    FrameCatch("t", [&] { ImgLoad(P(name), img, ffNone); });
    EXPECT_EQ(ErrCategory(), kErrLibrary) << name;
    EXPECT_FALSE(ErrGetText().empty()) << name;
    ErrClear();
    ImgFree(img);
  }
  // Warnings are kept apart from errors, so the ErrClear calls above don't remove any that the
  // damaged files caused.
  WarnClear();
}

}  // namespace
}  // namespace ts
