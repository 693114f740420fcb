// The still-picture modules against the outside tools: files the tools make
// are read as the tools read them, and what we write reads back in the tools
// as the source picture.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "formats/FF_JPG.h"
#include "formats/FF_PNG.h"
#include "formats/FF_PNM.h"
#include "formats/FF_RAS.h"
#include "formats/FF_SGI.h"
#include "formats/FF_TIF.h"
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
    const uint8_t* s = img.bytesPP == 1 ? img.palette + 3 * img.data[i] : img.data + i * size_t(img.bytesPP);
    p.rgb[3 * i] = s[2];
    p.rgb[3 * i + 1] = s[1];
    p.rgb[3 * i + 2] = s[0];
  }
  return p;
}

void ExpectSame(const RgbPicture& ours, const RgbPicture& tool, const std::string& what) {
  ASSERT_EQ(ours.width, tool.width) << what;
  ASSERT_EQ(ours.height, tool.height) << what;
  int bad = 0;
  for (size_t i = 0; i < ours.rgb.size(); ++i)
    if (ours.rgb[i] != tool.rgb[i] && bad++ < 4)
      ADD_FAILURE() << what << ": byte " << i << " (pixel " << i / 3 << ") ours " << int(ours.rgb[i]) << " tool "
                    << int(tool.rgb[i]);
}

// Runs a routine in a catching scope; the error pair it left.
std::pair<int32_t, int32_t> Try(const std::function<void()>& body) {
  ErrClear();
  FrameCatch("test.Try", [&] { body(); });
  std::pair<int32_t, int32_t> e{ErrCategory(), ErrCode()};
  ErrClear();
  return e;
}

const std::pair<int32_t, int32_t> kOk{0, 0};

// Smooth areas, runs and noise, so every coder takes all its branches.
RgbPicture Pattern(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  RgbPicture p;
  p.width = width;
  p.height = height;
  p.rgb.resize(size_t(width) * size_t(height) * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* o = &p.rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
      const int zone = (x * 4 / (width + 1) + y) % 4;
      if (zone == 0) {
        o[0] = 200, o[1] = 100, o[2] = 0x80;  // a run of 0x80 bytes for the Sun raster escape
      } else if (zone == 1) {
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
  for (uint8_t& v : p.rgb) v = uint8_t((v >> 6) * 85);
  return p;
}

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

class Stills : public ::testing::Test {
 public:
  void SetUp() override {
    source_ = Pattern(37, 23, 5);
    testing::WriteAll(P("src.ppm"), testing::MakePpm(source_));
    few_ = FewColours(source_);
    testing::WriteAll(P("few.ppm"), testing::MakePpm(few_));
  }
  std::string P(const std::string& name) const { return dir_.File(name); }
  // Runs the steps as a pipe; "@name" is a file of the folder, "{out}" the file
  // made (a last step naming it writes it itself, else its output is the file).
  void Make(const std::vector<Args>& steps, const std::string& out) {
    std::vector<Args> run;
    bool named = false;
    for (const Args& step : steps) {
      Args a;
      for (const std::string& s : step) {
        if (s == "{out}") named = true;
        a.push_back(s == "{out}" ? P(out) : s.rfind('@', 0) == 0 ? P(s.substr(1)) : s);
      }
      run.push_back(a);
    }
    const std::string data = Pipe(run);
    if (!named) testing::WriteAll(P(out), data);
  }
  RgbPicture Load(const std::string& name, int32_t id = ffNone, int* bits = nullptr) {
    Qimg img;
    const auto e = Try([&] { ImgLoad(P(name), img, id); });
    EXPECT_EQ(e, kOk) << name << ": " << ErrText(e.first, e.second);
    RgbPicture p = ImgIsAlloc(img) ? Rgb(img) : RgbPicture{};
    if (bits) *bits = img.bitsPP;
    ImgFree(img);
    return p;
  }
  testing::TempDir dir_;
  RgbPicture source_, few_;
};

// ---------------------------------------------------------------- readers

struct ReadCase {
  const char* file;
  std::vector<Args> make;
  std::vector<Args> reference;  // "{in}" is replaced by the file
  int bits;                     // what our reader delivers
};

void RunReadCases(Stills& t, const std::vector<ReadCase>& cases) {
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.file);
    t.Make(c.make, c.file);
    std::vector<Args> ref = c.reference;
    for (Args& a : ref)
      for (std::string& s : a)
        if (s == "{in}")
          s = t.P(c.file);
        else if (s.rfind('@', 0) == 0)
          s = t.P(s.substr(1));
    int bits = 0;
    const RgbPicture ours = t.Load(c.file, ffNone, &bits);
    EXPECT_EQ(bits, c.bits);
    ExpectSame(ours, Decode(ref), c.file);
  }
}

const Args kGrey{"ppmtopgm", "@src.ppm"};
const Args kQuant{"pnmquant", "16", "@src.ppm"};

TEST_F(Stills, SgiFilesReadAsSgitopnmReadsThem) {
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
  testing::WriteAll(P("m15t.pgm"), "P2 4 1 15 15 8 1 0");
  ASSERT_EQ(Try([&] { ImgLoad(P("m15t.pgm"), img, ffNone); }), kOk);
  EXPECT_EQ(img.data[0], 240);
  EXPECT_EQ(img.data[1], 128);
  ImgFree(img);
}

TEST_F(Stills, TiffFilesReadAsTifftopnmReadsThem) {
  const std::vector<Args> ref{{"tifftopnm", "{in}"}, {"pamdepth", "255"}};
  const std::vector<Args> bilevel{{"tifftopnm", "{in}"}};
  const std::vector<Args> magick{{"convert", "{in}", "ppm:-"}};
  const Args none{"convert", "@src.ppm", "-compress", "None", "{out}"};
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
          {"miniswhite.tif", {kGrey, {"pnmtotiff", "-miniswhite"}}, ref, 8},
      });
}

TEST_F(Stills, PngFilesReadAsPngtopnmReadsThem) {
  const std::vector<Args> ref{{"pngtopnm", "{in}"}, {"pamdepth", "255"}};
  const std::vector<Args> bits1{{"pngtopnm", "{in}"}};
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

TEST_F(Stills, XpmFilesReadAsXpmtoppmReadsThem) {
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
  RgbPicture b = p;
  for (size_t i = 0; i < b.rgb.size(); i += 3) {
    const int luma = (b.rgb[i] * 9798 + b.rgb[i + 1] * 19235 + b.rgb[i + 2] * 3735) >> 15;
    b.rgb[i] = b.rgb[i + 1] = b.rgb[i + 2] = luma > 127 ? 255 : 0;
  }
  return b;
}

struct WriteCase {
  const char* ext;
  std::function<void()> option;  // sets the module's option
  std::vector<Args> reference;
  bool bilevel = false;
};

TEST_F(Stills, WrittenFilesReadBackInTheTools) {
  const std::vector<Args> tiff{{"tifftopnm", "{in}"}, {"pamdepth", "255"}};
  const std::vector<Args> tiffBits{{"tifftopnm", "{in}"}};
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
  for (int width : {1, 5, 37, 1000, 3000}) {
    const RgbPicture src = Pattern(width, 3, unsigned(width));
    Qimg img = ToQimg(src, 24);
    for (size_t i = 0; i < cases.size(); ++i) {
      const WriteCase& c = cases[i];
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
  SGICompression(-1);
  RASCompression(-1);
  PNMEncoding(0);
  PNGCompression(6);
  TIFCompression(1);
}

}  // namespace
}  // namespace ts
