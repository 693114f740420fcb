// The built-in TGA, PCX and BMP against ImageMagick and netpbm: files the tools
// made decode as the tools decode them, and files we write read back in the tools.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/ImgBasic.h"
#include "core/Memory.h"
#include "formats/ConFormBmp.h"
#include "formats/ConFormPcx.h"
#include "formats/ConFormTga.h"
#include "tests/common/FileLimit.h"
#include "tests/common/Pnm.h"
#include "tests/common/ToolRun.h"

namespace ts {
namespace {

namespace fs = std::filesystem;

using Rgb = ts::testing::RgbPicture;

using testing::ReadBytes;
using testing::RunTool;
using testing::SplitArgs;
using testing::ToolResult;
using testing::ToolStderr;

// Checks the TGA, PCX and BMP readers and writers against outside tools, against files laid out
// byte by byte and against broken or oversized input. The fixture gives each test a temporary
// folder with three source pictures; Sh runs tools there, Tool parses the picture a tool prints,
// and Load runs one of our readers. Pictures from both sides become plain red, green, blue bytes
// before ExpectSame compares them. Readers and writers report through a shared error state, which
// is cleared before a call is judged by it.
Rgb ParsePnm(const std::string& d) {
  Rgb r;
  EXPECT_TRUE(ts::testing::ParsePnm(d, r));
  return r;
}

// Brings a picture of whatever depth to 24 bits in a copy, leaving the source alone. Our pixels
// are stored blue, green, red, so the outer two bytes change places. Rows are read without a gap,
// so a row must take exactly width * 3 bytes.
Rgb FromQimg(const Qimg& img) {
  Qimg c;
  ImgConvBpp(img, c, 24);
  Rgb r;
  r.width = c.width;
  r.height = c.height;
  r.rgb.resize(size_t(c.width) * c.height * 3);
  for (size_t p = 0; p < size_t(c.width) * c.height; ++p) {
    r.rgb[p * 3 + 0] = c.data[p * 3 + 2];
    r.rgb[p * 3 + 1] = c.data[p * 3 + 1];
    r.rgb[p * 3 + 2] = c.data[p * 3 + 0];
  }
  ImgFree(c);
  return r;
}

// tolerance covers 5-bit channels, which each tool widens its own way
void ExpectSame(const Rgb& a, const Rgb& b, int tolerance, const std::string& what) {
  // The sizes are asserted first because the loop below indexes both pictures by the length of the
  // first.
  ASSERT_EQ(a.width, b.width) << what;
  ASSERT_EQ(a.height, b.height) << what;
  // A wrong picture can differ in thousands of bytes, so only the first five are reported.
  int bad = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i)
    if (std::abs(int(a.rgb[i]) - int(b.rgb[i])) > tolerance && bad++ < 5)
      ADD_FAILURE() << what << ": byte " << i << " ours " << int(a.rgb[i]) << " tool " << int(b.rgb[i]);
}

class Builtin : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number in the name keeps test runs at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("ts_builtin_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // random colours, odd width
    std::mt19937 rng(7);
    std::vector<uint8_t> ppm;
    std::string head = "P6\n5 4\n255\n";
    ppm.assign(head.begin(), head.end());
    // The generator has a constant seed and is drawn from in a set order, so each run gets the
    // same pictures. One more draw here would change all the bytes that follow.
    for (int i = 0; i < 5 * 4 * 3; ++i) ppm.push_back(uint8_t(rng()));
    testing::WriteAll(P("in.ppm"), ppm);
    std::vector<uint8_t> pgm;
    head = "P5\n9 3\n255\n";
    pgm.assign(head.begin(), head.end());
    // Only black and white, so a two-level file loses nothing. A width of 9 spills one pixel into
    // a second byte when eight are packed into one.
    for (int i = 0; i < 9 * 3; ++i) pgm.push_back((rng() & 1) ? 255 : 0);
    testing::WriteAll(P("bw.pgm"), pgm);
    // runs for the RLE cases
    std::vector<uint8_t> runs;
    head = "P6\n40 6\n255\n";
    runs.assign(head.begin(), head.end());
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 40; ++x) {
        // The left half of a row is one colour and gives runs, the right half is noise and gives
        // literals. That makes at most 6 + 120 = 126 colours, which an 8-bit palette can hold
        // without loss.
        bool flat = x < 20;
        runs.push_back(flat ? uint8_t(y * 30) : uint8_t(rng()));
        runs.push_back(flat ? 200 : uint8_t(rng() & 0xF0));
        runs.push_back(flat ? 10 : 0x30);
      }
    testing::WriteAll(P("runs.ppm"), runs);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string P(const std::string& name) const { return (dir_ / name).string(); }
  // Runs a tool in the temp folder; its standard output.
  std::string Sh(const std::string& cmd, ToolStderr err = ToolStderr::kInherit) const {
    const ToolResult r = RunTool(SplitArgs(cmd), nullptr, err, dir_.string());
    EXPECT_EQ(r.status, 0) << cmd;
    return r.out;
  }
  Rgb Tool(const std::string& cmd) const { return ParsePnm(Sh(cmd, ToolStderr::kDiscard)); }
  template <class F>
  bool Load(F load, const std::string& name, Qimg& img) {
    // The reader returns nothing, so success is read from the error state; clearing it first keeps
    // an older error from being taken for this one.
    ErrClear();
    FrameCatch("test.Load", [&] { load(P(name), img); });
    return ErrNone();
  }
  fs::path dir_;
};

struct ToolCase {
  const char* make;  // command that writes f.<ext>
  const char* file;
  void (*load)(const std::string&, Qimg&);
  const char* reference;  // command that prints the tool's decode
  int bits;               // depth our reader must deliver
  // Largest difference allowed in one channel. A five-bit 31 becomes 248 by a plain shift and 255
  // by full scaling, 7 apart, so 8 covers it.
  int tolerance;
};

TEST_F(Builtin, FilesMadeByToolsDecodeAsTheToolsDecodeThem) {
  // The depth column is what our reader delivers and not what the file stores: two-level and
  // 16-colour BMPs are expected at 8 bits. The 3x4 crop is there for row padding, since its 9
  // bytes per row are stored as 12.
  const ToolCase cases[] = {
      {"convert in.ppm -compress None f.tga", "f.tga", TGALoad_, "tgatoppm f.tga", 24, 0},
      {"convert runs.ppm -compress RLE f.tga", "f.tga", TGALoad_, "tgatoppm f.tga", 24, 0},
      {"convert in.ppm -type Palette -set comment 'an id field' f.tga", "f.tga", TGALoad_, "tgatoppm f.tga", 8, 0},
      {"convert runs.ppm -type Palette -compress RLE f.tga", "f.tga", TGALoad_, "tgatoppm f.tga", 8, 0},
      {"convert in.ppm -define tga:image-origin=TopLeft f.tga", "f.tga", TGALoad_, "tgatoppm f.tga", 24, 0},
      {"ffmpeg -v error -y -i in.ppm -pix_fmt rgb555le f.tga", "f.tga", TGALoad_, "tgatoppm f.tga", 15, 8},
      {"convert in.ppm -alpha on -channel A -evaluate set 50% +channel f.tga", "f.tga", TGALoad_, "tgatoppm f.tga", 32,
       0},
      {"convert in.ppm f.pcx", "f.pcx", PCXLoad_, "pcxtoppm f.pcx", 24, 0},
      {"convert runs.ppm -type Palette f.pcx", "f.pcx", PCXLoad_, "pcxtoppm f.pcx", 8, 0},
      {"convert in.ppm -type Palette f.pcx", "f.pcx", PCXLoad_, "pcxtoppm f.pcx", 8, 0},
      {"convert bw.pgm -type Bilevel f.bmp", "f.bmp", DIBLoad_, "bmptopnm f.bmp", 8, 0},
      {"convert in.ppm -colors 16 -type Palette f.bmp", "f.bmp", DIBLoad_, "bmptopnm f.bmp", 8, 0},
      {"convert runs.ppm -colors 12 -type Palette f.bmp", "f.bmp", DIBLoad_, "bmptopnm f.bmp", 8, 0},
      {"convert runs.ppm -type Palette -compress RLE f.bmp", "f.bmp", DIBLoad_, "bmptopnm f.bmp", 8, 0},
      {"convert in.ppm -define bmp:subtype=RGB565 f.bmp", "f.bmp", DIBLoad_, "bmptopnm f.bmp", 16, 8},
      {"convert in.ppm -define bmp:subtype=RGB555 f.bmp", "f.bmp", DIBLoad_, "bmptopnm f.bmp", 15, 8},
      {"convert in.ppm -crop 3x4+0+0 f.bmp", "f.bmp", DIBLoad_, "bmptopnm f.bmp", 24, 0},
      {"convert in.ppm -alpha on f.bmp", "f.bmp", DIBLoad_, "bmptopnm f.bmp", 32, 0},
      {"convert in.ppm bmp2:f.bmp", "f.bmp", DIBLoad_, "bmptopnm f.bmp", 24, 0},
      {"convert in.ppm -type Palette bmp2:f.bmp", "f.bmp", DIBLoad_, "bmptopnm f.bmp", 8, 0},
  };
  for (const ToolCase& c : cases) {
    SCOPED_TRACE(c.make);
    // The cases of one format write the same file name, so both decodes of a file have to be
    // finished before the next command overwrites it.
    Sh(c.make);
    Qimg img;
    ASSERT_TRUE(Load(c.load, c.file, img)) << ErrGetText();
    EXPECT_EQ(img.bitsPP, c.bits);
    ExpectSame(FromQimg(img), Tool(c.reference), c.tolerance, c.make);
    ImgFree(img);
  }
}

struct WriteCase {
  void (*save)(const std::string&, const Qimg&);
  void (*load)(const std::string&, Qimg&);
  const char* file;
  int bits;
  // Width of the strip cut from the source. The small odd values 5, 3 and 1 give row lengths that
  // need padding.
  int width;
  const char* reference;
  int tolerance;
};

TEST_F(Builtin, FilesWeWriteReadBackInTheTools) {
  const WriteCase cases[] = {
      {TGASave_, TGALoad_, "o.tga", 8, 5, "tgatoppm o.tga", 0},
      {TGASave_, TGALoad_, "o.tga", 15, 5, "tgatoppm o.tga", 8},
      {TGASave_, TGALoad_, "o.tga", 24, 5, "tgatoppm o.tga", 0},
      {TGASave_, TGALoad_, "o.tga", 32, 5, "tgatoppm o.tga", 0},
      {PCXSave_, PCXLoad_, "o.pcx", 8, 5, "pcxtoppm o.pcx", 0},
      {PCXSave_, PCXLoad_, "o.pcx", 24, 5, "pcxtoppm o.pcx", 0},
      {PCXSave_, PCXLoad_, "o.pcx", 24, 1, "pcxtoppm o.pcx", 0},
      {DIBSave_, DIBLoad_, "o.bmp", 8, 5, "bmptopnm o.bmp", 0},
      {DIBSave_, DIBLoad_, "o.bmp", 15, 5, "bmptopnm o.bmp", 8},
      {DIBSave_, DIBLoad_, "o.bmp", 24, 3, "bmptopnm o.bmp", 0},
      {DIBSave_, DIBLoad_, "o.bmp", 32, 5, "bmptopnm o.bmp", 0},
  };
  for (int rle = 0; rle < 2; ++rle) {
    // The setting is shared and outlasts the test: -1 turns run-length on and 0 turns it off, and
    // it is put back to -1 after the loop.
    TGACompression(rle ? -1 : 0);
    for (const WriteCase& c : cases) {
      SCOPED_TRACE(std::string(c.file) + " bits " + std::to_string(c.bits) + " rle " + std::to_string(rle));
      Qimg src, pic;
      // The strip starts at column 17, so at width 5 it takes three flat columns and two of noise
      // and holds both runs and literals. The repage drops the offset that the crop would
      // otherwise keep.
      Sh("convert runs.ppm -crop " + std::to_string(c.width) + "x6+17+0 +repage src.bmp");
      ASSERT_TRUE(Load(DIBLoad_, "src.bmp", src)) << ErrGetText();
      if (c.bits == 8) {
        ImgConvBppEx(src, pic, 8, 3);  // grey: any palette will do
      } else {
        ImgConvBpp(src, pic, c.bits);
      }
      ErrClear();
      FrameCatch("test.Save", [&] { c.save(P(c.file), pic); });
      ASSERT_TRUE(ErrNone()) << ErrGetText();
      // Compared with pic and not with src, because the change of depth has already lost colour
      // before the save.
      ExpectSame(FromQimg(pic), Tool(c.reference), c.tolerance, "tool reads ours");
      Qimg back;
      ASSERT_TRUE(Load(c.load, c.file, back)) << ErrGetText();
      // No tolerance here: our own writer and reader must agree to the bit, at 15 bits too.
      ExpectSame(FromQimg(back), FromQimg(pic), 0, "we read ours");
      ImgFree(src);
      ImgFree(pic);
      ImgFree(back);
    }
  }
  TGACompression(-1);
}

TEST_F(Builtin, LayoutRules) {
  // 24-bit BMP of width 3: rows of 12 bytes, file size 54 + 12 * height
  Qimg img;
  _imgalloc_(img, 3, 7, 24, __LINE__, "test.img");
  std::memset(img.data, 0x5A, size_t(img.size));
  ErrClear();
  FrameCatch("t", [&] { DIBSave_(P("w3.bmp"), img); });
  ASSERT_TRUE(ErrNone());
  // The headers take 14 + 40 bytes, and a row of 9 is rounded up to a multiple of 4, so the file
  // is 54 + 84 = 138 bytes long.
  EXPECT_EQ(fs::file_size(dir_ / "w3.bmp"), 54u + 12u * 7u);
  ImgFree(img);
  // 1-pixel-wide 8-bit PCX: bytes per line 2
  _imgalloc_(img, 1, 2, 8, __LINE__, "test.img");
  // 7 can stand as it is, but a byte with both top bits set, such as 0xC5, would be read as a run
  // header. It is therefore written as a run of one, C1 C5. The zero after each pixel pads the row
  // to an even length.
  img.data[0] = 7;
  img.data[1] = 0xC5;
  FrameCatch("t", [&] { PCXSave_(P("w1.pcx"), img); });
  ASSERT_TRUE(ErrNone());
  std::vector<uint8_t> pcx = ReadBytes(P("w1.pcx"));
  EXPECT_EQ(pcx[66] | (pcx[67] << 8), 2);
  // rows: 07 00 | C1 C5 00, then 12 + palette
  EXPECT_EQ(std::vector<uint8_t>(pcx.begin() + 128, pcx.begin() + 133),
            (std::vector<uint8_t>{0x07, 0x00, 0xC1, 0xC5, 0x00}));
  // Header, the two rows, then the palette: a marker byte of 12 and 256 colours of 3 bytes.
  EXPECT_EQ(pcx.size(), 128u + 5u + 769u);
  ImgFree(img);
}

// A small 16-bit TGA built by hand: loads as 15-bit, attribute bit dropped.
TEST_F(Builtin, Tga16LoadsAs15) {
  std::vector<uint8_t> f(18, 0);
  // The fields set here are type 2 for raw true colour, width 2, height 1, 16 bits per pixel and,
  // in the last byte, the bit for top row first. The rest of the header stays zero.
  f[2] = 2;
  f[12] = 2;
  f[14] = 1;
  f[16] = 16;
  f[17] = 0x20;
  // The first pixel has bit 15 set on top of full blue and must come back as 0x001F. The second,
  // full red, has it clear and must come back unchanged.
  for (uint16_t w : {uint16_t(0x801F), uint16_t(0x7C00)}) {
    f.push_back(uint8_t(w));
    f.push_back(uint8_t(w >> 8));
  }
  testing::WriteAll(P("h16.tga"), f);
  Qimg img;
  ASSERT_TRUE(Load(TGALoad_, "h16.tga", img));
  EXPECT_EQ(img.bitsPP, 15);
  EXPECT_EQ(img.data[0] | (img.data[1] << 8), 0x001F);
  EXPECT_EQ(img.data[2] | (img.data[3] << 8), 0x7C00);
  ImgFree(img);
}

struct Hostile {
  const char* what;
  std::vector<uint8_t> bytes;
  void (*load)(const std::string&, Qimg&);
  int32_t category, code;
  bool beforeAllocating = false;  // refused before any picture block is taken
};

// Writes an 18-byte TGA header, low byte first in each 16-bit field, and the tail behind it.
// Nothing is checked, so the sizes may contradict the tail, which the refusal tests rely on. Byte
// 17 stays 0, meaning bottom row first and left to right, unless the caller sets it afterwards.
std::vector<uint8_t> Tga(uint8_t type, uint16_t w, uint16_t h, uint8_t depth, std::vector<uint8_t> tail,
                         uint8_t mapType = 0, uint16_t mapLen = 0, uint8_t mapBits = 0) {
  std::vector<uint8_t> f(18, 0);
  f[1] = mapType;
  f[2] = type;
  f[5] = uint8_t(mapLen);
  f[6] = uint8_t(mapLen >> 8);
  f[7] = mapBits;
  f[12] = uint8_t(w);
  f[13] = uint8_t(w >> 8);
  f[14] = uint8_t(h);
  f[15] = uint8_t(h >> 8);
  f[16] = depth;
  for (uint8_t b : tail) f.push_back(b);  // (insert trips a false gcc 12 bounds warning)
  return f;
}

// A TGA written here from a netpbm picture in each of the four origins
// (descriptor bits 4 and 5), raw and run-length, 24-bit and colour-mapped:
// every one reads back as the picture, as ffmpeg reads it.
TEST_F(Builtin, TgaOriginsRawAndRle) {
  // The seed makes the pattern repeatable, and unequal sides of 37 and 21 show up a width and
  // height that were swapped.
  const auto made = RunTool({"ppmpat", "-poles", "-randomseed=5", "37", "21"});
  ASSERT_EQ(made.status, 0) << "ppmpat is needed";
  // At most twelve colours, so an index fits in one byte with plenty of room.
  const auto mapped = RunTool({"pnmquant", "12"}, &made.out);
  ASSERT_EQ(mapped.status, 0) << "pnmquant is needed";
  struct Source {
    const char* what;
    const std::string* ppm;
    bool colourMapped;
  } sources[] = {{"24-bit", &made.out, false}, {"colour-mapped", &mapped.out, true}};
  for (const Source& src : sources) {
    Rgb pic;
    ASSERT_TRUE(ts::testing::ParsePnm(*src.ppm, pic));
    const int w = pic.width, h = pic.height;
    // colour map (blue, green, red) and per-pixel bytes as stored: index or blue, green, red
    std::vector<uint8_t> map;
    // Gives one pixel's bytes as the file holds them. For a colour map it looks the colour up and
    // adds it when new; the third new colour makes the map 9 bytes long and gets index 9 / 3 - 1 =
    // 2. The map is therefore complete only after the last pixel has passed through here.
    auto stored = [&](int x, int y) {
      const uint8_t* c = &pic.rgb[(size_t(y) * w + x) * 3];
      const std::vector<uint8_t> bgr = {c[2], c[1], c[0]};
      if (!src.colourMapped) return bgr;
      for (size_t i = 0; i < map.size(); i += 3)
        if (std::equal(bgr.begin(), bgr.end(), map.begin() + long(i))) return std::vector<uint8_t>{uint8_t(i / 3)};
      map.insert(map.end(), bgr.begin(), bgr.end());
      return std::vector<uint8_t>{uint8_t(map.size() / 3 - 1)};
    };
    for (uint8_t origin : {0x00, 0x10, 0x20, 0x30})
      for (bool rle : {false, true}) {
        const std::string what = std::string(src.what) + " origin " + std::to_string(origin) + (rle ? " rle" : " raw");
        SCOPED_TRACE(what);
        // Each origin meets the colours in another order, so the map is numbered afresh for each
        // file.
        map.clear();
        std::vector<std::vector<uint8_t>> pixels;  // in file order
        // Collects the pixels in stored order. Bit 0x10 stores each row from right to left and bit
        // 0x20 stores the top row first. With origin 0x10 the first stored pixel of the 37 by 21
        // picture is therefore x 36, y 20.
        for (int k = 0; k < h; ++k)
          for (int j = 0; j < w; ++j)
            pixels.push_back(stored(origin & 0x10 ? w - 1 - j : j, origin & 0x20 ? k : h - 1 - k));
        std::vector<uint8_t> body;
        if (!rle) {
          for (const auto& px : pixels) body.insert(body.end(), px.begin(), px.end());
        } else {
          // runs and literal packets over the whole stream, across row ends too
          for (size_t i = 0; i < pixels.size();) {
            // Length of the packet, at most 128, because the header has seven bits for n - 1.
            size_t n = 1;
            while (i + n < pixels.size() && n < 128 && pixels[i + n] == pixels[i]) ++n;
            if (n > 1) {
              // The top bit marks a run, and one pixel follows: five equal pixels give 0x84 and a
              // single copy.
              body.push_back(uint8_t(0x80 + n - 1));
              body.insert(body.end(), pixels[i].begin(), pixels[i].end());
            } else {
              while (i + n < pixels.size() && n < 128 && pixels[i + n] != pixels[i + n - 1]) ++n;
              // The literal ends where two neighbours are equal, so it takes in the first pixel of
              // the next run. A B B B becomes a literal of A B and then a run of two, which
              // decodes to the same pixels.
              body.push_back(uint8_t(n - 1));
              for (size_t k = i; k < i + n; ++k) body.insert(body.end(), pixels[k].begin(), pixels[k].end());
            }
            i += n;
          }
        }
        // Type 1 is colour-mapped and 2 true colour; adding 8 makes them the run-length types 9
        // and 10.
        const uint8_t type = uint8_t((src.colourMapped ? 1 : 2) + (rle ? 8 : 0));
        const uint16_t entries = uint16_t(map.size() / 3);
        std::vector<uint8_t> file = Tga(type, uint16_t(w), uint16_t(h), src.colourMapped ? 8 : 24, {},
                                        src.colourMapped ? 1 : 0, entries, src.colourMapped ? 24 : 0);
        // The header builder leaves this byte 0, so the origin is set by hand. The map must then
        // go before the pixels, where a TGA reader looks for it.
        file[17] = origin;
        file.insert(file.end(), map.begin(), map.end());
        file.insert(file.end(), body.begin(), body.end());
        testing::WriteAll(P("o.tga"), file);
        const auto ff = RunTool({"ffmpeg", "-v", "error", "-i", P("o.tga"), "-f", "image2pipe", "-vcodec", "ppm",
                                 "-pix_fmt", "rgb24", "-"});
        ASSERT_EQ(ff.status, 0) << "ffmpeg is needed";
        Rgb theirs;
        ASSERT_TRUE(ts::testing::ParsePnm(ff.out, theirs));
        // The file built here is judged by ffmpeg first, so a mistake in this test's own encoder
        // is not blamed on our reader.
        ExpectSame(theirs, pic, 0, what + " (ffmpeg: the test's file)");
        Qimg img;
        ASSERT_TRUE(Load(TGALoad_, "o.tga", img)) << ErrGetText();
        EXPECT_EQ(img.bitsPP, src.colourMapped ? 8 : 24);
        ExpectSame(FromQimg(img), pic, 0, what);
        ImgFree(img);
      }
  }
}

// Writes the 14-byte file header and the 40-byte info header, low byte first, with the tail behind
// them. A negative height keeps its bit pattern and so means top row first. The file size and the
// number of palette colours stay 0, and dataPos is not checked against the tail.
std::vector<uint8_t> Bmp(int32_t w, int32_t h, uint16_t bits, uint32_t compression, uint32_t dataPos,
                         std::vector<uint8_t> tail) {
  std::vector<uint8_t> f(54, 0);
  f[0] = 'B';
  f[1] = 'M';
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
  };
  put32(10, dataPos);
  put32(14, 40);
  put32(18, uint32_t(w));
  put32(22, uint32_t(h));
  f[26] = 1;
  f[28] = uint8_t(bits);
  put32(30, compression);
  for (uint8_t b : tail) f.push_back(b);  // (insert trips a false gcc 12 bounds warning)
  return f;
}

// Writes a 128-byte PCX header at 8 bits per plane with the tail behind it. The format stores the
// last column and row and not the size, so a width of 8 is written as 7. Bytes per line are given
// separately and may be too small for the width, as one of the refusal cases needs.
std::vector<uint8_t> Pcx(uint16_t w, uint16_t h, uint8_t planes, uint16_t bpl, std::vector<uint8_t> tail) {
  std::vector<uint8_t> f(128, 0);
  f[0] = 10;
  f[1] = 5;
  f[2] = 1;
  f[3] = 8;
  f[8] = uint8_t(w - 1);
  f[9] = uint8_t((w - 1) >> 8);
  f[10] = uint8_t(h - 1);
  f[11] = uint8_t((h - 1) >> 8);
  f[65] = planes;
  f[66] = uint8_t(bpl);
  f[67] = uint8_t(bpl >> 8);
  for (uint8_t b : tail) f.push_back(b);  // (insert trips a false gcc 12 bounds warning)
  return f;
}

// Spoils only the identifying first byte, which is 10 in a PCX, so nothing else in the file can be
// the cause of the refusal.
std::vector<uint8_t> NotPcx(std::vector<uint8_t> f) {
  f[0] = 11;
  return f;
}

TEST_F(Builtin, HostileFilesGiveTheFormatsErrors) {
  // A valid end of an 8-bit PCX: the marker 12 and 768 bytes of colours, here all black.
  std::vector<uint8_t> pcxPal(769, 0);
  pcxPal[0] = 12;
  std::vector<uint8_t> runPastEnd = {0xFF};  // run header with no value byte
  // With a proper palette at the end the file gets past the palette check, and the unfinished run
  // is what fails.
  for (uint8_t b : pcxPal) runPastEnd.push_back(b);
  // Each file is wrong in a chosen place, so the exact error can be asked for. The cut raw TGA
  // needs 4 * 4 * 3 = 48 bytes and has 10. The short run-length one promises six pixels with 0x85,
  // and the other ten of its sixteen never come. The largest TGA claims about 17 GB. In the
  // odd-mask BMP, green and blue both claim the lowest byte. The huge run-length BMP is the one
  // case that ends in a memory error and not a picture error.
  const Hostile cases[] = {
      {"tga grey type 3", Tga(3, 2, 2, 8, {1, 2, 3, 4}), TGALoad_, kErrImage, kImgInvalid},
      {"tga depth 12", Tga(2, 2, 2, 12, std::vector<uint8_t>(8, 0)), TGALoad_, kErrImage, kImgNotSupported},
      {"tga cut raw", Tga(2, 4, 4, 24, std::vector<uint8_t>(10, 0)), TGALoad_, kErrImage, kImgCorrupted, true},
      {"tga rle runs out", Tga(10, 4, 4, 24, {0x85, 1, 2, 3}), TGALoad_, kErrImage, kImgDecompress},
      {"tga colour map of 1000 past the end", Tga(1, 2, 2, 8, {0, 0, 0, 0}, 1, 1000, 24), TGALoad_, kErrImage,
       kImgInvalid},
      {"tga huge", Tga(2, 65535, 65535, 32, {}), TGALoad_, kErrImage, kImgCorrupted, true},
      {"tga rle 8192x8192 from one packet", Tga(10, 8192, 8192, 32, {0xFF, 1, 2, 3, 4}), TGALoad_, kErrImage,
       kImgDecompress, true},
      {"tga cut header", {0, 0, 2, 0, 0}, TGALoad_, kErrImage, kImgInvalid},
      {"pcx not pcx", NotPcx(Pcx(2, 2, 1, 2, pcxPal)), PCXLoad_, kErrImage, kImgInvalid},
      {"pcx two planes", Pcx(2, 2, 2, 2, pcxPal), PCXLoad_, kErrImage, kImgNotSupported},
      {"pcx zero planes", Pcx(2, 2, 0, 2, pcxPal), PCXLoad_, kErrImage, kImgNotSupported},
      {"pcx short palette file", Pcx(2, 2, 1, 2, {0xC4, 1}), PCXLoad_, kErrImage, kImgInvalid},
      {"pcx run past end", Pcx(2, 2, 1, 2, runPastEnd), PCXLoad_, kErrImage, kImgDecompress},
      {"pcx 8000x8000 from two runs", Pcx(8000, 8000, 3, 8000, {0xFF, 1, 0xFF, 2}), PCXLoad_, kErrImage, kImgDecompress,
       true},
      {"pcx 16000x16000 palette file", Pcx(16000, 16000, 1, 16000, pcxPal), PCXLoad_, kErrImage, kImgDecompress, true},
      {"pcx bytes per line below width", Pcx(8, 2, 3, 4, std::vector<uint8_t>(100, 0)), PCXLoad_, kErrImage,
       kImgInvalid},
      {"bmp not BM", {'X', 'M', 0, 0}, DIBLoad_, kErrImage, kImgInvalid},
      {"bmp rle4", Bmp(2, 2, 4, 2, 54, std::vector<uint8_t>(8, 0)), DIBLoad_, kErrImage, kImgNotSupported},
      {"bmp bits 7", Bmp(2, 2, 7, 0, 54, std::vector<uint8_t>(8, 0)), DIBLoad_, kErrImage, kImgNotSupported},
      {"bmp data position past end", Bmp(2, 2, 24, 0, 5000, {}), DIBLoad_, kErrImage, kImgInvalid},
      {"bmp cut rows", Bmp(4, 4, 24, 0, 54, std::vector<uint8_t>(20, 0)), DIBLoad_, kErrImage, kImgCorrupted, true},
      {"bmp huge", Bmp(0x7FFFFFFF, 0x7FFFFFFF, 32, 0, 54, {}), DIBLoad_, kErrImage, kImgCorrupted, true},
      {"bmp huge rle", Bmp(0x7FFFFFFF, 0x7FFFFFFF, 8, 1, 54, {0, 1}), DIBLoad_, kErrMemory, kMemInvalidRequest},
      {"bmp rle8 without end", Bmp(4, 4, 8, 1, 54, {2, 1, 0, 0}), DIBLoad_, kErrImage, kImgDecompress},
      {"bmp rle8 literal past end", Bmp(4, 4, 8, 1, 54, {0, 9, 1, 2}), DIBLoad_, kErrImage, kImgDecompress},
      {"bmp bitfields 32 odd masks", Bmp(1, 1, 32, 3, 66, {0, 0, 0xFF, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 1, 2, 3, 4}),
       DIBLoad_, kErrImage, kImgNotSupported},
  };
  for (const Hostile& c : cases) {
    testing::WriteAll(P("h.bin"), c.bytes);
    Qimg img;
    // Read just before the load, so that a file refused on its sizes alone can be shown to have
    // left the mark unmoved.
    const int64_t mark = MemMark();
    EXPECT_FALSE(Load(c.load, "h.bin", img)) << c.what;
    if (c.beforeAllocating) {
      EXPECT_EQ(MemMark(), mark) << c.what << ": a picture was allocated";
    }
    EXPECT_EQ(ErrCategory(), c.category) << c.what << ": " << ErrGetText();
    EXPECT_EQ(ErrCode(), c.code) << c.what << ": " << ErrGetText();
    // A refused load must leave no picture behind, which is also why the loop frees nothing.
    EXPECT_FALSE(ImgIsAlloc(img)) << c.what;
  }
  ErrClear();
}

// A picture of the same shape takes the next file's rows in place: the
// result must equal a fresh load, palette tail included, and a file that is
// refused leaves the picture as it was.
TEST_F(Builtin, BmpIntoAPictureOfTheSameShape) {
  Sh("convert in.ppm -colors 16 -type Palette p16.bmp");
  Sh("convert in.ppm -flip -colors 3 -type Palette p3.bmp");
  Sh("convert in.ppm c1.bmp");
  Sh("convert in.ppm -flip c2.bmp");
  Sh("convert in.ppm -flip -type Palette -compress RLE r.bmp");
  // palettes of 4 and of 2 entries: the second leaves the tail empty
  testing::WriteAll(P("pal4.bmp"), Bmp(2, 2, 8, 0, 54 + 16,
                                       {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0, 3, 2, 0, 0, 1, 0, 0, 0}));
  // The header gives no colour count, so the palette's length shows only in the data position: 54
  // + 8 leaves room for two entries of four bytes.
  testing::WriteAll(P("pal2.bmp"), Bmp(2, 2, 8, 0, 54 + 8, {20, 21, 22, 0, 23, 24, 25, 0, 1, 0, 0, 0, 0, 1, 0, 0}));
  // Both files of a pair have the same size and are expected at the same depth: 5 by 4 at 8 bits,
  // 5 by 4 at 24 bits, or 2 by 2 at 8 bits.
  const std::pair<const char*, const char*> pairs[] = {{"p16.bmp", "p3.bmp"},
                                                       {"c1.bmp", "c2.bmp"},
                                                       {"c2.bmp", "c1.bmp"},
                                                       {"p16.bmp", "r.bmp"},
                                                       {"pal4.bmp", "pal2.bmp"}};
  for (const auto& [first, second] : pairs) {
    SCOPED_TRACE(std::string(first) + " then " + second);
    Qimg fresh, reused;
    // The second file read into an empty picture is the reference for the same file read over the
    // first.
    ASSERT_TRUE(Load(DIBLoad_, second, fresh)) << ErrGetText();
    ASSERT_TRUE(Load(DIBLoad_, first, reused)) << ErrGetText();
    ASSERT_TRUE(Load(DIBLoad_, second, reused)) << ErrGetText();
    EXPECT_EQ(std::vector<uint8_t>(reused.data, reused.data + reused.size),
              std::vector<uint8_t>(fresh.data, fresh.data + fresh.size));
    // The whole palette is compared and not just the used part: entries 2 and 3 of pal4.bmp must
    // not survive under the two colours of pal2.bmp.
    EXPECT_EQ(std::vector<uint8_t>(std::begin(reused.palette), std::end(reused.palette)),
              std::vector<uint8_t>(std::begin(fresh.palette), std::end(fresh.palette)));
    EXPECT_EQ(reused.bitsPP, fresh.bitsPP);
    EXPECT_EQ(reused.size, fresh.size);
    // cut to half its rows: refused, the picture stays
    std::string cut = testing::ReadAll(P(first));
    // Cut from the first file, whose pixels differ from those now held, so a partly written
    // picture would show. For c1.bmp this takes off 5 * 3 * 2 = 30 bytes.
    cut.resize(cut.size() - size_t(reused.width) * reused.bytesPP * 2);
    testing::WriteAll(P("cut.bmp"), cut);
    EXPECT_FALSE(Load(DIBLoad_, "cut.bmp", reused));
    EXPECT_EQ(std::vector<uint8_t>(reused.data, reused.data + reused.size),
              std::vector<uint8_t>(fresh.data, fresh.data + fresh.size));
    ErrClear();
    ImgFree(fresh);
    ImgFree(reused);
  }
}

TEST_F(Builtin, TopDownBmpAndRle8Moves) {
  // 2x2 top-down 24-bit: first stored row is the top row
  std::vector<uint8_t> rows = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  testing::WriteAll(P("td.bmp"), Bmp(2, -2, 24, 0, 54, rows));
  Qimg img;
  ASSERT_TRUE(Load(DIBLoad_, "td.bmp", img)) << ErrGetText();
  EXPECT_EQ(img.data[0], 1);
  // Rows in the file are 6 bytes padded to 8, so this 7 stands at byte 8 of the data; in the
  // picture rows follow without padding and it moves to byte 6.
  EXPECT_EQ(img.data[6], 7);
  ImgFree(img);
  // RLE8 4x2: a run, a delta to the next line, a literal of 3 (odd: pad byte), end
  std::vector<uint8_t> pal(1024, 0);
  // In pieces: 2 9 is two pixels of 9; 0 2 0 1 moves none right and one row up, so x stays at 2; 0
  // 3 4 5 6 0 is three literals and the pad byte; 0 1 ends the picture. From x 2 in a row of four
  // only the 4 and the 5 fit.
  std::vector<uint8_t> rle = {2, 9, 0, 2, 0, 1, 0, 3, 4, 5, 6, 0, 0, 1};
  for (uint8_t b : rle) pal.push_back(b);
  testing::WriteAll(P("rle.bmp"), Bmp(4, 2, 8, 1, 54 + 1024, pal));
  ASSERT_TRUE(Load(DIBLoad_, "rle.bmp", img)) << ErrGetText();
  // bottom row (stored first): 9 9 0 0; top row: after the delta x=2: 4 5 6 (last cut)
  EXPECT_EQ(std::vector<uint8_t>(img.data, img.data + 8), (std::vector<uint8_t>{0, 0, 4, 5, 9, 9, 0, 0}));
  ImgFree(img);
}

TEST_F(Builtin, FailedSaveKeepsTheOldFile) {
  testing::WriteAll(P("keep.bmp"), std::vector<uint8_t>{1, 2, 3});
  // A picture without pixels makes the save fail while a file of that name already exists.
  Qimg empty;
  ErrClear();
  FrameCatch("t", [&] { DIBSave_(P("keep.bmp"), empty); });
  EXPECT_FALSE(ErrNone());
  EXPECT_EQ(ReadBytes(P("keep.bmp")), (std::vector<uint8_t>{1, 2, 3}));
  int leftovers = 0;
  // A name with a leading dot is taken as a temporary file that the save left behind.
  for (auto& e : fs::directory_iterator(dir_)) leftovers += e.path().filename().string()[0] == '.';
  EXPECT_EQ(leftovers, 0);
  ErrClear();
}

// Pictures wider or higher than a header field can hold are refused, not
// written with their size cut to 16 bits; the largest that fit read back.
TEST_F(Builtin, SizesTheHeadersCannotHold) {
  // A TGA has 16 bits for each side, so 65535 fits and 65536 does not. A PCX stops one pixel
  // earlier in width: its bytes per line are kept even, so 65535 would need 65536, too many for
  // that field. A BMP has 32-bit sizes and takes 65536.
  struct Case {
    void (*save)(const std::string&, const Qimg&);
    void (*load)(const std::string&, Qimg&);
    int32_t width, height;
    bool fits;
  } cases[] = {
      {TGASave_, TGALoad_, 65535, 2, true},  {TGASave_, TGALoad_, 65536, 2, false},
      {TGASave_, TGALoad_, 2, 65536, false}, {PCXSave_, PCXLoad_, 65534, 2, true},
      {PCXSave_, PCXLoad_, 65535, 2, false}, {PCXSave_, PCXLoad_, 2, 65536, false},
      {DIBSave_, DIBLoad_, 65536, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    // An older file is put in place first, so that a refused save can be seen to leave it alone.
    testing::WriteAll(P("big.img"), std::vector<uint8_t>{1, 2, 3});
    Qimg img;
    ASSERT_EQ(_imgalloc_(img, c.width, c.height, 24, __LINE__, "test.img"), 0);
    // The three bytes of a pixel are equal and the values repeat every 251 pixels. A row of 65535
    // leaves 24 over, so the two rows differ and a swapped or shifted row would be noticed.
    for (int64_t i = 0; i < img.size; ++i) img.data[i] = uint8_t(i / 3 % 251);
    ErrClear();
    FrameCatch("test.Save", [&] { c.save(P("big.img"), img); });
    if (c.fits) {
      ASSERT_TRUE(ErrNone()) << ErrGetText();
      Qimg back;
      ASSERT_TRUE(Load(c.load, "big.img", back)) << ErrGetText();
      EXPECT_EQ(back.width, c.width);
      EXPECT_EQ(back.height, c.height);
      EXPECT_EQ(0, std::memcmp(back.data, img.data, size_t(img.size)));
      ImgFree(back);
    } else {
      EXPECT_EQ(ErrCategory(), kErrImage);
      EXPECT_EQ(ErrCode(), kImgCompress);
      EXPECT_EQ(ReadBytes(P("big.img")), (std::vector<uint8_t>{1, 2, 3}));
    }
    ImgFree(img);
  }
  ErrClear();
}

// The disk fills up while a picture is written over an older file (a file
// size limit in a child process): the save fails and the old file stays.
TEST_F(Builtin, FullDiskKeepsTheOldFile) {
  using Save = void (*)(const std::string&, const Qimg&);
  const std::pair<Save, const char*> savers[] = {
      {TGASave_, "keep.tga"}, {PCXSave_, "keep.pcx"}, {DIBSave_, "keep.bmp"}};
  for (const auto& saver : savers) {
    const Save save = saver.first;
    const std::string file = saver.second;
    SCOPED_TRACE(file);
    const std::vector<uint8_t> old = {1, 2, 3, 4, 5};
    testing::WriteAll(P(file), old);
    // Starts at -1 so that a child that never reported is not taken for success.
    int status = -1;
    ASSERT_NO_FATAL_FAILURE(testing::RunWithFileLimit(
        4096,
        [&] {
          Qimg img;
          _imgalloc_(img, 200, 100, 24, __LINE__, "test.img");
          // Neighbouring pixels differ, so run-length coding has nothing to shorten and the 200 *
          // 100 * 3 = 60000 bytes stay far above the limit of 4096.
          for (int64_t i = 0; i < img.size; ++i) img.data[i] = uint8_t(i * 7 + (i >> 5));
          ErrClear();
          FrameCatch("test.Save", [&] { save(P(file), img); });
          // A failed check inside the child would not reach the parent's test result, so the
          // outcome travels as the exit status: 0 for the expected write error, 11 for anything
          // else.
          return ErrCategory() == kErrFile && ErrCode() == kFileWrite ? 0 : 11;
        },
        status));
    EXPECT_EQ(status, 0) << "the save did not fail with the disk's error";
    EXPECT_EQ(ReadBytes(P(file)), old);
    int leftovers = 0;
    for (auto& e : fs::directory_iterator(dir_)) leftovers += e.path().filename().string()[0] == '.';
    EXPECT_EQ(leftovers, 0);
  }
}

}  // namespace
}  // namespace ts
