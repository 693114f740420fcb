// The GIF reader against ImageMagick, ffmpeg and netpbm on files they make and
// on hand-built files, frame by frame and in any order.
#include "formats/FF_GIF.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Basic.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/ImgBasic.h"
#include "core/Memory.h"
#include "formats/ConForm.h"
#include "formats/ConFormMvi.h"
#include "formats/ConFormStill.h"
#include "tests/common/Caught.h"
#include "tests/common/Pnm.h"
#include "tests/common/ToolRun.h"

namespace ts {
namespace {

using testing::Caught;
using testing::RgbPicture;
using testing::RunTool;
using Err = std::pair<int32_t, int32_t>;

// ---- a GIF writer for hand-built files: literal codes only ---------------

using Colour = std::array<uint8_t, 3>;  // red, green, blue

std::vector<Colour> Palette(int entries, int seed) {
  std::vector<Colour> p(static_cast<size_t>(entries));
  // The factors are odd, so each channel takes a different value for each index below 256 and two
  // indexes do not share a colour. A wrong index therefore shows up in an RGB comparison.
  for (int i = 0; i < entries; ++i)
    p[size_t(i)] = {uint8_t(i * 37 + seed), uint8_t(i * 91 + seed * 3), uint8_t(i * 53 + seed * 7)};
  return p;
}

// Appends the parts of a GIF in file order with no checks, which lets tests put odd bytes between
// them through out. Control applies to the Image that follows it, and End writes the trailer.
struct GifBuilder {
  std::string out;

  GifBuilder(int w, int h, const std::vector<Colour>& global, int bg) {
    out = "GIF89a";
    U16(w), U16(h);
    const int bits = TableBits(global);
    // The flag byte has 0x80 for a table that is present and the table size in the low three bits:
    // 16 colours give bits = 3 and 0xF3. Without a table the byte is 0.
    out += char(global.empty() ? 0 : 0x80 | 0x70 | bits);
    out += char(bg);
    out += char(0);
    Table(global, bits);
  }
  void U16(int v) {
    out += char(v & 255);
    out += char((v >> 8) & 255);
  }
  static int TableBits(const std::vector<Colour>& t) {
    int bits = 0;
    while ((2 << bits) < int(t.size())) ++bits;
    return bits;
  }
  void Table(const std::vector<Colour>& t, int bits) {
    if (t.empty()) return;
    // The file's table length follows from bits and not from the vector, so missing entries are
    // written as black. Five colours take 8 entries, or 24 bytes.
    for (int i = 0; i < (2 << bits); ++i)
      for (int c = 0; c < 3; ++c) out += char(i < int(t.size()) ? t[size_t(i)][size_t(c)] : 0);
  }
  void Control(int disposal, int transparent = -1, int delay = 10) {
    // The literal holds no zero byte, so appending it as a C string is complete. Zero bytes are
    // added one at a time as char(0) for that reason.
    out += "\x21\xF9\x04";
    // Disposal sits above the two low bits and bit 0 says whether the transparent index counts:
    // Control(2, 4) writes 9. With the flag off the index byte below is still written, as 0.
    out += char((disposal << 2) | (transparent >= 0 ? 1 : 0));
    // Delays are in hundredths of a second, so the default 10 is 10 frames per second.
    U16(delay);
    out += char(transparent >= 0 ? transparent : 0);
    out += char(0);
  }
  void Comment(const std::string& text) {
    out += "\x21\xFE";
    // The length is one byte, so text must have 1 to 255 characters. An empty text would already
    // end the extension with its length byte and leave the final zero as a stray byte.
    out += char(text.size());
    out += text;
    out += char(0);
  }
  // pixels row by row; interlaced frames are stored in pass order here
  void Image(int l, int t, int w, int h, const std::vector<uint8_t>& px, const std::vector<Colour>& local = {},
             bool interlaced = false, int minCode = 8, int block = 255) {
    out += char(0x2C);
    U16(l), U16(t), U16(w), U16(h);
    const int bits = TableBits(local);
    // A local table of 4 colours gives 0x81, and interlacing adds 0x40. The screen's table is used
    // when the local one is empty.
    out += char((local.empty() ? 0 : 0x80 | bits) | (interlaced ? 0x40 : 0));
    Table(local, bits);
    std::vector<uint8_t> order = px;
    if (interlaced) {
      order.clear();
      // The four passes take rows 0, 8, 16, then 4, 12, 20, then 2, 6, 10 and so on, then the odd
      // rows. Callers pass px from top to bottom in both cases.
      for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
        for (int y = start; y < h; y += step) order.insert(order.end(), px.begin() + y * w, px.begin() + (y + 1) * w);
    }
    // Each pixel value must be below 1 << minCode, as larger ones would collide with the clear and
    // end codes.
    Codes(LiteralCodes(order, minCode), minCode, block);
  }
  // The code stream of literals, tracking the table the way a decoder grows it.
  static std::vector<std::pair<int, int>> LiteralCodes(const std::vector<uint8_t>& px, int m) {
    std::vector<std::pair<int, int>> codes;  // code, width
    const int clear = 1 << m;
    // The first two codes after the literals are clear and end, so the first free one is clear +
    // 2. Codes start one bit wider than the pixels.
    int width = m + 1, next = clear + 2;
    bool first = true;
    codes.push_back({clear, width});
    for (uint8_t v : px) {
      codes.push_back({v, width});
      // A decoder adds one table entry per code except for the first after a clear, which has no
      // predecessor to join with. The table is counted here although its entries are not used,
      // because its size sets the code width.
      if (!first && next < 4096) {
        ++next;
        // The width grows as soon as the next free code no longer fits. For m = 2, next starts at
        // 6, the second literal makes it 7 and the third makes it 8, so the fourth literal is the
        // first with 4 bits.
        if (next > (1 << width) - 1 && width < 12) ++width;
      }
      first = false;
      // With the table full the stream starts over: the clear code still goes out at the old
      // width, then width and counter return to their starting values.
      if (next == 4096) {
        codes.push_back({clear, width});
        width = m + 1, next = clear + 2, first = true;
      }
    }
    codes.push_back({clear + 1, width});
    return codes;
  }
  void Codes(const std::vector<std::pair<int, int>>& codes, int m, int block) {
    std::string data;
    uint32_t acc = 0;
    int bits = 0;
    for (auto [c, w] : codes) {
      // Codes are packed from the low bit up and may cross byte borders. At most 7 bits stay
      // behind after the inner loop, so a 12-bit code fits easily in the 32-bit accumulator.
      acc |= uint32_t(c) << bits;
      bits += w;
      while (bits >= 8) {
        data += char(acc & 255);
        acc >>= 8;
        bits -= 8;
      }
    }
    // The last bits are padded with zeros to a full byte, otherwise the end code could be cut.
    if (bits > 0) data += char(acc & 255);
    // The minimum code size goes before the sub-blocks and is part of what this method appends, so
    // a caller that writes that byte itself must strip it.
    out += char(m);
    SubBlocks(data, block);
  }
  void SubBlocks(const std::string& data, int block) {
    // block must be 1 to 255: the length is stored in one byte, and 0 would not advance the loop.
    // Small values split codes between sub-blocks.
    for (size_t i = 0; i < data.size(); i += size_t(block)) {
      const size_t n = std::min(data.size() - i, size_t(block));
      out += char(n);
      out += data.substr(i, n);
    }
    out += char(0);
  }
  void End() { out += char(0x3B); }
};

std::vector<uint8_t> Pattern(int w, int h, int colours, int seed) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[size_t(y) * w + x] = uint8_t((x / 3 + y / 2 * 3 + seed) % colours);
  return px;
}

// ---- pictures --------------------------------------------------------------

RgbPicture ToRgb(const Qimg& img) {
  RgbPicture r;
  r.width = img.width;
  r.height = img.height;
  for (int64_t i = 0; i < int64_t(img.width) * img.height; ++i) {
    // Looks 8-bit pixels up in the palette and takes 24-bit ones as they are, both stored blue
    // first. The index i * 3 relies on rows without padding.
    const uint8_t* p = img.bitsPP == 8 ? img.palette + img.data[i] * 3 : img.data + i * 3;
    r.rgb.insert(r.rgb.end(), {p[2], p[1], p[0]});
  }
  return r;
}

::testing::AssertionResult SameRgb(const RgbPicture& a, const RgbPicture& b) {
  // The sizes have to agree before the loop, which uses the index range of a for b as well.
  if (a.width != b.width || a.height != b.height)
    return ::testing::AssertionFailure() << "size " << a.width << "x" << a.height << " vs " << b.width << "x"
                                         << b.height;
  for (size_t i = 0; i < a.rgb.size(); i += 3)
    if (std::memcmp(&a.rgb[i], &b.rgb[i], 3) != 0) {
      // Turns the byte offset back into a position, so the message names the first differing pixel
      // by column and row.
      const size_t p = i / 3;
      return ::testing::AssertionFailure()
             << "pixel (" << p % size_t(a.width) << "," << p / size_t(a.width) << ") ours " << int(a.rgb[i]) << ","
             << int(a.rgb[i + 1]) << "," << int(a.rgb[i + 2]) << " theirs " << int(b.rgb[i]) << "," << int(b.rgb[i + 1])
             << "," << int(b.rgb[i + 2]);
    }
  return ::testing::AssertionSuccess();
}

class Gif : public ::testing::Test {
 protected:
  void TearDown() override {
    ErrResetAll();
    EXPECT_EQ(FOpenCount(), 0);
  }
  std::string P(const std::string& name) const { return dir_.File(name); }
  void Run(const std::vector<std::string>& args) {
    const auto r = RunTool(args);
    // A failure here ends only this helper and the test continues. The message reads args[1], so a
    // command needs at least one argument.
    ASSERT_EQ(r.status, 0) << args[0] << " " << args[1];
  }
  void Write(const std::string& name, const std::string& bytes) { testing::WriteAll(P(name), bytes); }

  // ImageMagick's composed frames over the screen's background colour.
  std::vector<RgbPicture> Coalesced(const std::string& gif, const std::string& background) {
    std::filesystem::create_directories(P("im"));
    // The directory is shared by the calls of one test. Frames left from a longer animation would
    // otherwise be read as the end of a shorter one.
    for (auto& e : std::filesystem::directory_iterator(P("im"))) std::filesystem::remove(e.path());
    Run({"convert", P(gif), "-coalesce", "-background", background, "-alpha", "remove", P("im/f_%03d.ppm")});
    std::vector<RgbPicture> frames;
    // Frames are numbered from 0 without gaps, so the first missing file marks the end.
    for (int i = 0;; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "im/f_%03d.ppm", i);
      if (!std::filesystem::exists(P(name))) break;
      RgbPicture pic;
      EXPECT_TRUE(testing::ParsePnm(testing::ReadAll(P(name)), pic));
      frames.push_back(pic);
    }
    return frames;
  }
  // ffmpeg's decode of every frame.
  std::vector<RgbPicture> FfmpegFrames(const std::string& gif, int w, int h) {
    const auto r = RunTool({"ffmpeg", "-v", "error", "-i", P(gif), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_EQ(r.status, 0);
    std::vector<RgbPicture> frames;
    // Three bytes per pixel in tight rows, so the output is cut into frames by size alone.
    const size_t n = size_t(w) * h * 3;
    for (size_t at = 0; at + n <= r.out.size(); at += n) {
      RgbPicture p;
      p.width = w, p.height = h;
      p.rgb.assign(r.out.begin() + long(at), r.out.begin() + long(at + n));
      frames.push_back(p);
    }
    return frames;
  }
  static std::string BackgroundOf(const QGIFFile& f) {
    // A negative background means that there is no global table to take a colour from, and reading
    // globalPal at that index would go out of bounds.
    if (f.background < 0) return "black";
    const uint8_t* c = f.globalPal + f.background * 3;
    char s[16];
    // The table is stored blue, green, red, while the colour string needs red first.
    std::snprintf(s, sizeof s, "#%02x%02x%02x", c[2], c[1], c[0]);
    return s;
  }
  // Our frames in the given order (1-based), each checked against `want`.
  void ExpectFrames(const std::string& gif, const std::vector<RgbPicture>& want, const std::vector<int>& order,
                    int32_t flags, const std::string& what) {
    QGIFFile f;
    Qimg img;
    ASSERT_EQ(Caught([&] { GIFOpen(f, P(gif), false); }), Err(0, 0)) << what;
    ASSERT_EQ(f.frames, int32_t(want.size())) << what;
    // One file handle and one picture serve the whole order, so each load starts from what the
    // previous one left. That is what tests the way back to earlier frames and the disposal state.
    for (int n : order) {
      ASSERT_EQ(Caught([&] { GIFLoad(f, img, n, flags); }), Err(0, 0)) << what << " frame " << n;
      EXPECT_EQ(f.current, n);
      EXPECT_TRUE(SameRgb(ToRgb(img), want[size_t(n - 1)])) << what << " frame " << n << " flags " << flags;
    }
    GIFClose(f);
    ImgFree(img);
  }
  void ExpectAllOrders(const std::string& gif, const std::vector<RgbPicture>& want, const std::string& what) {
    std::vector<int> forward;
    for (int i = 1; i <= int(want.size()); ++i) forward.push_back(i);
    ExpectFrames(gif, want, forward, 1, what);
    // The mixed order names frame 5 and is skipped for shorter animations. It jumps ahead to 5,
    // goes back to 3, steps to 4, goes back to 1 and steps to 2, and both flag values must give
    // the same pictures.
    if (want.size() >= 5) {
      ExpectFrames(gif, want, {5, 3, 4, 1, 2}, 1, what);
      ExpectFrames(gif, want, {5, 3, 4, 1, 2}, 0, what);
    }
  }
  QGIFFile* Open(const std::string& gif) {
    // The caller owns the object and must call GIFClose before deleting it, or the open file count
    // fails in TearDown. The object is also returned when the open failed, with the failure
    // already recorded.
    auto* f = new QGIFFile;
    EXPECT_EQ(Caught([&] { GIFOpen(*f, P(gif), false); }), Err(0, 0));
    return f;
  }
  testing::TempDir dir_;
};

// ---- files made by the outside tools ------------------------------------

TEST_F(Gif, ImageMagickAnimationsComposeAsImageMagickShowsThem) {
  // Five pictures laid over a 40 x 30 gradient, which makes six frames. Some have transparent
  // parts, and the last one ends exactly in the corner: 28 + 12 = 40 and 21 + 9 = 30.
  const std::vector<std::string> overlays = {"(",     "-size",   "20x10",  "xc:blue", "-set",       "page",
                                             "+5+5",  ")",       "(",      "-size",   "15x15",      "xc:lime",
                                             "-set",  "page",    "+20+10", ")",       "(",          "-size",
                                             "10x10", "xc:none", "-fill",  "yellow",  "-draw",      "rectangle 2,2,7,7",
                                             "-set",  "page",    "+1+2",   ")",       "(",          "-size",
                                             "40x30", "xc:none", "-fill",  "white",   "-draw",      "circle 20,15 20,8",
                                             ")",     "(",       "-size",  "12x9",    "xc:magenta", "-set",
                                             "page",  "+28+21",  ")"};
  struct Case {
    const char* name;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"none.gif", {"-set", "dispose", "none"}},
      {"background.gif", {"-set", "dispose", "background"}},
      {"previous.gif", {"-set", "dispose", "previous"}},
      {"interlaced.gif", {"-set", "dispose", "previous", "-interlace", "GIF"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"convert", "-size", "40x30", "gradient:red-navy"};
    args.insert(args.end(), overlays.begin(), overlays.end());
    // The options come after the pictures because -set works on the images already read.
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(P(c.name));
    Run(args);
    std::unique_ptr<QGIFFile> f(Open(c.name));
    // frames of their own colours over earlier ones: composed in 24 bits
    EXPECT_EQ(f->bitsPP, 24) << c.name;
    // A nonzero value says that a frame does not stand alone and earlier ones show through.
    EXPECT_NE(f->partial, 0) << c.name;
    // Read while the file is still open, then used as the colour that ImageMagick puts behind
    // transparent areas.
    const std::string bg = BackgroundOf(*f);
    GIFClose(*f);
    ExpectAllOrders(c.name, Coalesced(c.name, bg), c.name);
  }
}

TEST_F(Gif, FfmpegAnimationEqualsFfmpegAndImageMagick) {
  Run({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10", "-frames:v", "7", P("ff.gif")});
  std::unique_ptr<QGIFFile> f(Open("ff.gif"));
  EXPECT_EQ(f->frames, 7);
  EXPECT_DOUBLE_EQ(f->frameRate, 10.0);
  const std::string bg = BackgroundOf(*f);
  GIFClose(*f);
  const auto ff = FfmpegFrames("ff.gif", 64, 48);
  ASSERT_EQ(ff.size(), 7u);
  ExpectAllOrders("ff.gif", ff, "ffmpeg");
  // The same file is compared with two independent decoders, so an agreement by chance with one of
  // them is not enough.
  ExpectAllOrders("ff.gif", Coalesced("ff.gif", bg), "ImageMagick");
}

TEST_F(Gif, SingleFramesEqualGiftopnm) {
  // a noisy picture of many colours, as ImageMagick writes it, interlaced or not
  Run({"convert", "-seed", "3", "-size", "37x23", "plasma:fractal", P("src.ppm")});
  Run({"convert", P("src.ppm"), P("plain.gif")});
  Run({"convert", P("src.ppm"), "-interlace", "GIF", P("interlaced.gif")});
  // hand-built: a local table only, and a global table with an interlaced frame
  GifBuilder local(37, 23, {}, 0);
  // No global table exists in this file, so the colours must come from the frame's own one.
  local.Image(0, 0, 37, 23, Pattern(37, 23, 16, 1), Palette(16, 5));
  local.End();
  Write("local.gif", local.out);
  GifBuilder global(37, 23, Palette(64, 2), 3);
  // Minimum code size 6 just covers the 64 colours, and sub-blocks of 17 bytes make codes cross
  // their borders. The 23 rows leave interlace passes of unequal length.
  global.Image(0, 0, 37, 23, Pattern(37, 23, 64, 4), {}, true, 6, 17);
  global.End();
  Write("global.gif", global.out);
  for (const char* name : {"plain.gif", "interlaced.gif", "local.gif", "global.gif"}) {
    const auto r = RunTool({"giftopnm", P(name)});
    ASSERT_EQ(r.status, 0) << name;
    RgbPicture want;
    ASSERT_TRUE(testing::ParsePnm(r.out, want)) << name;
    Qimg img;
    ASSERT_EQ(Caught([&] { ImgLoad(P(name), img, ffNone); }), Err(0, 0)) << name;
    // A single frame has one colour table, so it stays in 8 bits.
    EXPECT_EQ(img.bitsPP, 8);
    EXPECT_TRUE(SameRgb(ToRgb(img), want)) << name;
    ImgFree(img);
  }
}

// ---- hand-built files --------------------------------------------------------

// Frames past the screen's edges: only what lies on the screen is drawn, and
// disposal works on the clipped rectangle.
TEST_F(Gif, FramesOutsideTheScreenAreClipped) {
  const auto pal = Palette(16, 9);
  GifBuilder b(24, 16, pal, 2);
  b.Control(0);
  b.Image(0, 0, 24, 16, Pattern(24, 16, 16, 0));
  b.Control(2);
  // Of this 40 x 30 frame 20 x 13 pixels are on the 24 x 16 screen. Disposal 2 must clear just
  // that part once the next frame is drawn.
  b.Image(4, 3, 40, 30, Pattern(40, 30, 16, 5));  // larger than the screen
  b.Control(3);
  // Only one pixel is visible, and disposal 3 must save and restore exactly that one.
  b.Image(23, 15, 6, 5, Pattern(6, 5, 16, 7));  // from the last pixel on
  b.Control(0);
  // Draws nothing but still counts as a frame, so the pictures after it keep their numbers.
  b.Image(30, 20, 5, 5, Pattern(5, 5, 16, 8));  // wholly outside
  b.Control(2, 4);
  b.Image(2, 2, 10, 9, Pattern(10, 9, 16, 3));  // transparent index 4
  b.Control(3);
  // Interlace passes run over all 20 stored rows, 4 of them below the screen, so clipping must not
  // shorten the passes. Disposal 3 then brings back the picture that the last frame is drawn on.
  b.Image(0, 0, 30, 20, Pattern(30, 20, 16, 11), {}, true);
  b.Control(0);
  b.Image(6, 1, 5, 12, Pattern(5, 12, 16, 2));
  b.End();
  Write("clip.gif", b.out);
  std::unique_ptr<QGIFFile> f(Open("clip.gif"));
  EXPECT_EQ(f->frames, 7);
  EXPECT_EQ(f->bitsPP, 8);  // one colour table throughout
  const std::string bg = BackgroundOf(*f);
  GIFClose(*f);
  ExpectAllOrders("clip.gif", Coalesced("clip.gif", bg), "clipped");
}

TEST_F(Gif, TransparencyCountsOnlyWithItsFlag) {
  const auto pal = Palette(8, 1);
  GifBuilder b(10, 6, pal, 0);
  b.Control(0);
  b.Image(0, 0, 10, 6, Pattern(10, 6, 8, 0));
  b.Control(0);  // index 0 present but no transparency flag
  b.Image(0, 0, 10, 6, std::vector<uint8_t>(60, 0));
  b.Control(0, 3);  // a frame over the whole screen, index 3 transparent
  b.Image(0, 0, 10, 6, Pattern(10, 6, 4, 1));
  b.End();
  Write("t.gif", b.out);
  QGIFFile f;
  Qimg img;
  ASSERT_EQ(Caught([&] { GIFOpen(f, P("t.gif"), false); }), Err(0, 0));
  EXPECT_NE(f.partial, 0);  // what lies under the transparent frame shows
  // Frame 2 is all zeros and its control block holds index 0 with the flag off. Taking the index
  // without its flag would let frame 1 show through.
  GIFLoad(f, img, 2, 1);
  EXPECT_EQ(std::vector<uint8_t>(img.data, img.data + 60), std::vector<uint8_t>(60, 0));
  GIFLoad(f, img, 3, 1);
  const auto p3 = Pattern(10, 6, 4, 1);
  // Where the pattern has index 3 the zeros of frame 2 stay visible, elsewhere the frame's own
  // index is stored.
  for (int i = 0; i < 60; ++i) EXPECT_EQ(img.data[i], p3[size_t(i)] == 3 ? 0 : p3[size_t(i)]) << i;
  GIFClose(f);
  ImgFree(img);
}

TEST_F(Gif, WithoutGlobalTableDisposalFills255) {
  GifBuilder b(8, 4, {}, 0);
  b.Control(2);
  b.Image(0, 0, 8, 4, std::vector<uint8_t>(32, 1), Palette(4, 0));
  b.Control(0);
  b.Image(2, 1, 3, 2, std::vector<uint8_t>(6, 2), Palette(4, 0));
  b.End();
  Write("ng.gif", b.out);
  QGIFFile f;
  Qimg img;
  ASSERT_EQ(Caught([&] { GIFOpen(f, P("ng.gif"), false); }), Err(0, 0));
  // The header names background 0, but without a global table that index refers to nothing.
  EXPECT_EQ(f.background, -1);
  EXPECT_EQ(f.bitsPP, 8);  // the same table twice
  // Loads frame 2 straight after opening, so the reader has to draw frame 1 and dispose of it on
  // the way. The cleared area holds 255, an index outside the 4-entry table, and only the 3 x 2
  // frame holds 2.
  GIFLoad(f, img, 2, 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(img.data[y * 8 + x], (x >= 2 && x < 5 && y >= 1 && y < 3) ? 2 : 255) << x << "," << y;
  GIFClose(f);
  ImgFree(img);
}

TEST_F(Gif, LzwStreams) {
  struct Case {
    const char* name;
    int minCode, block;
    bool valid;
    std::string codes;  // hand-written stream, or empty for literal codes
  };
  // 2-bit pixels: clear 4, end 5, first free 6
  const auto pal = Palette(4, 3);
  const auto px = Pattern(23, 19, 4, 2);
  auto packed = [](std::vector<std::pair<int, int>> codes) {
    GifBuilder tmp(1, 1, {}, 0);
    // The constructor has already written a file header, which has no place in a bare code stream.
    // The substr below drops the minimum code size, since the loop writes that byte itself.
    tmp.out.clear();
    tmp.Codes(codes, 2, 255);
    return tmp.out.substr(1);
  };
  // In the first bad stream, code 1 leaves 6 as the highest code that may follow, so 7 is an
  // error. In the second, 6 comes right after a clear, where only literals 0 to 3 are possible. In
  // the third, a later clear has emptied the table, and 7 must not find an old entry. The valid
  // rows use sub-blocks of 1 and 3 bytes while the code width grows.
  const Case cases[] = {
      {"growth across tiny sub-blocks", 2, 1, true, ""},
      {"growth across odd sub-blocks", 2, 3, true, ""},
      {"code above the next free code", 2, 255, false, packed({{4, 3}, {1, 3}, {7, 3}, {5, 3}})},
      {"non-literal first code", 2, 255, false, packed({{4, 3}, {6, 3}, {5, 3}})},
      {"first code after a later clear", 2, 255, false, packed({{4, 3}, {1, 3}, {4, 3}, {7, 3}})},
  };
  for (const Case& c : cases) {
    GifBuilder b(23, 19, pal, 0);
    if (c.codes.empty()) {
      b.Image(0, 0, 23, 19, px, {}, false, c.minCode, c.block);
    } else {
      b.out += char(0x2C);
      b.U16(0), b.U16(0), b.U16(23), b.U16(19);
      b.out += char(0);
      b.out += char(c.minCode);
      b.out += c.codes;
    }
    b.End();
    Write("lzw.gif", b.out);
    Qimg img;
    const Err e = Caught([&] { ImgLoad(P("lzw.gif"), img, ffGIF); });
    if (c.valid) {
      ASSERT_EQ(e, Err(0, 0)) << c.name;
      // Compares the stored indexes first, which catches a wrong index even if two colours were
      // equal, and then the colours against giftopnm.
      EXPECT_EQ(std::vector<uint8_t>(img.data, img.data + img.size), px) << c.name;
      RgbPicture want;
      ASSERT_TRUE(testing::ParsePnm(RunTool({"giftopnm", P("lzw.gif")}).out, want));
      EXPECT_TRUE(SameRgb(ToRgb(img), want)) << c.name;
    } else {
      EXPECT_EQ(e, Err(kErrImage, kImgDecompress)) << c.name;
    }
    if (ImgIsAlloc(img)) ImgFree(img);
  }
}

// A frame that fails after saving what lay under it: trying it again does not
// restore from the rolled-back block (the sanitizer build sees any such read).
TEST_F(Gif, AFailedFrameLeavesNoDisposalBehind) {
  const auto pal = Palette(4, 0);
  GifBuilder b(6, 4, pal, 0);
  b.Control(0);
  b.Image(0, 0, 6, 4, Pattern(6, 4, 4, 0));
  // Disposal 3 makes the reader save the area under this frame before it decodes the data, and the
  // decoding then fails.
  b.Control(3);
  b.out += char(0x2C);
  b.U16(1), b.U16(1), b.U16(3), b.U16(2);
  b.out += char(0);
  b.out += std::string("\x02\x01\x0E\x00", 4);  // clear, then a code past the table
  b.Control(0);
  b.Image(0, 0, 2, 2, Pattern(2, 2, 4, 1));
  b.End();
  Write("fail.gif", b.out);
  QGIFFile f;
  Qimg img;
  ASSERT_EQ(Caught([&] { GIFOpen(f, P("fail.gif"), false); }), Err(0, 0));
  // Frames are counted without decoding their pixels, so the broken one is included.
  ASSERT_EQ(f.frames, 3);
  EXPECT_EQ(Caught([&] { GIFLoad(f, img, 2, 1); }), Err(kErrImage, kImgDecompress));
  // The next frame after a failed frame 2 is frame 2 again and not frame 3, hence the same error.
  EXPECT_EQ(Caught([&] { GIFLoadNext(f, img); }), Err(kErrImage, kImgDecompress));
  // Going back to frame 1 must still work after two failures on the same handle.
  EXPECT_EQ(Caught([&] { GIFLoad(f, img, 1, 1); }), Err(0, 0));
  GIFClose(f);
  ImgFree(img);
}

TEST_F(Gif, DataPastTheFrameAndKwKwKStrings) {
  // 2 x 2 frame: 1, then 6 (= 1 1, made by the code that defines it), then
  // more codes than pixels; the single frame reads its data to the file end
  GifBuilder b(2, 2, Palette(4, 0), 0);
  b.out += char(0x2C);
  b.U16(0), b.U16(0), b.U16(2), b.U16(2);
  b.out += char(0);
  GifBuilder tmp(1, 1, {}, 0);
  // Only the header is cleared. The minimum code size that Codes writes is kept this time, because
  // it is appended with the data.
  tmp.out.clear();
  // Code 2 supplies the fourth pixel and also defines entry 7, which fills the 3-bit range, so the
  // codes after it have 4 bits. They must be ignored and not written past the picture.
  tmp.Codes({{4, 3}, {1, 3}, {6, 3}, {2, 3}, {7, 4}, {3, 4}, {3, 4}, {5, 4}}, 2, 2);
  b.out += tmp.out;
  b.End();
  Write("kw.gif", b.out);
  Qimg img;
  ASSERT_EQ(Caught([&] { ImgLoad(P("kw.gif"), img, ffGIF); }), Err(0, 0));
  EXPECT_EQ(std::vector<uint8_t>(img.data, img.data + 4), (std::vector<uint8_t>{1, 1, 1, 2}));
  ImgFree(img);
}

TEST_F(Gif, WhatEndsTheFrameCount) {
  const auto pal = Palette(4, 0);
  struct Case {
    const char* name;
    std::string between;  // bytes between frame 2's data and frame 3
    int32_t frames;
  };
  // Four frames are counted if the bytes are skipped as an extension, two if they end the scan.
  // The lengths are given because the literals contain zero bytes, and two are split because a hex
  // escape would swallow the letters after it. In the application block the zeros inside the
  // 3-byte sub-block are data and not its end.
  const Case cases[] = {
      {"comment",
       std::string("\x21\xFE\x03"
                   "abc\x00",
                   7),
       4},
      {"application with zero bytes", std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19), 4},
      {"plain text",
       std::string("\x21\x01\x0C"
                   "abcdefghijkl\x02hi\x00",
                   19),
       4},
      {"a stray byte", std::string("\x00", 1), 2},
      {"another label", std::string("\x21\x77\x01x\x00", 5), 2},
  };
  for (const Case& c : cases) {
    GifBuilder b(6, 4, pal, 0);
    // Puts an extension before the first frame, which must not stop the count either.
    b.Comment("first");
    for (int i = 0; i < 4; ++i) {
      if (i == 2) b.out += c.between;
      b.Control(0);
      b.Image(0, 0, 6, 4, Pattern(6, 4, 4, i));
    }
    b.End();
    Write("count.gif", b.out);
    QffInfo info;
    ASSERT_EQ(Caught([&] { FFInfo(P("count.gif"), ffNone, info, nullptr, 0); }), Err(0, 0)) << c.name;
    EXPECT_EQ(info.pic.frames, c.frames) << c.name;
    EXPECT_EQ(info.formatId, ffGIF);
    // The delay of 10 hundredths gives the rate, also where the count stops after two frames.
    EXPECT_DOUBLE_EQ(info.pic.frameRate, 10.0);
    EXPECT_EQ(info.pic.codec, "Variable-Length-Code LZW (Lempel-Ziv & Welch)");
  }
}

TEST_F(Gif, RefusedFiles) {
  GifBuilder ok(4, 4, Palette(4, 0), 0);
  ok.Image(0, 0, 4, 4, Pattern(4, 4, 4, 0));
  ok.End();
  std::string zeroWide = ok.out;
  // Bytes 6 and 7 are the 16-bit screen width.
  zeroWide[6] = zeroWide[7] = 0;
  std::string badVersion = ok.out;
  badVersion[4] = '8';
  GifBuilder none(4, 4, Palette(4, 0), 0);
  none.End();
  struct Case {
    const char* name;
    std::string bytes;
    Err open, load;
  };
  // The load result is looked at only when the open succeeds. A file without an image opens and
  // fails at the first load. The cut file keeps 10 of the 13 bytes of signature and screen
  // descriptor.
  const Case cases[] = {
      {"screen 0 wide", zeroWide, {kErrImage, kImgInvalid}, {0, 0}},
      {"version 88a", badVersion, {kErrImage, kImgInvalid}, {0, 0}},
      {"no image", none.out, {0, 0}, {kErrMovie, kMovieEnd}},
      {"cut in the header", ok.out.substr(0, 10), {kErrFile, kFileRead}, {0, 0}},
  };
  for (const Case& c : cases) {
    Write("bad.gif", c.bytes);
    QGIFFile f;
    Qimg img;
    EXPECT_EQ(Caught([&] { GIFOpen(f, P("bad.gif"), false); }), c.open) << c.name;
    if (c.open == Err(0, 0)) {
      EXPECT_EQ(Caught([&] { GIFLoad(f, img, 0, 0); }), c.load) << c.name;
    }
    // Runs after failed opens too. No row may leave a picture allocated.
    GIFClose(f);
    EXPECT_FALSE(ImgIsAlloc(img));
  }
  Write("ok.gif", ok.out);
  QGIFFile f;
  Qimg img;
  GIFOpen(f, P("ok.gif"), false);
  // Numbers outside the file are invalid, while stepping past the last frame below is the end of
  // the movie. The valid load in between shows that the refused numbers did no harm to the handle.
  EXPECT_EQ(Caught([&] { GIFLoad(f, img, 2, 0); }), Err(kErrMovie, kMovieInvalid));
  EXPECT_EQ(Caught([&] { GIFLoad(f, img, -1, 0); }), Err(kErrMovie, kMovieInvalid));
  EXPECT_EQ(Caught([&] { GIFLoad(f, img, 1, 0); }), Err(0, 0));
  EXPECT_EQ(Caught([&] { GIFLoadNext(f, img); }), Err(kErrMovie, kMovieEnd));
  GIFClose(f);
  ImgFree(img);
}

// The second full open of an unchanged file takes the frame positions from the
// cache: seen here through a rewrite that keeps size and times.
TEST_F(Gif, PositionCache) {
  const auto pal = Palette(4, 0);
  auto make = [&](int frames, int extra) {
    GifBuilder b(6, 4, pal, 0);
    b.Comment(std::string(size_t(extra), 'c'));
    for (int i = 0; i < frames; ++i) {
      b.Control(0);
      b.Image(0, 0, 6, 4, Pattern(6, 4, 4, i));
    }
    b.End();
    return b.out;
  };
  const std::string three = make(3, 1), two = make(2, 1);
  // Both files have a comment of one character. Lengthening it by the difference in size makes the
  // two-frame file as long as the three-frame one. The difference is one small frame, so it fits
  // the comment's single length byte.
  const std::string twoSameSize = make(2, int(three.size() - two.size()) + 1);
  ASSERT_EQ(twoSameSize.size(), three.size());
  Write("c.gif", three);
  Write("other.gif", two);
  auto frames = [&](const std::string& name) {
    QGIFFile f;
    GIFOpen(f, P(name), false);
    const int32_t n = f.frames;
    GIFClose(f);
    return n;
  };
  auto quickOpenOther = [&] {
    Qimg img;
    // Loading another file as a still picture between two full opens must leave the cached
    // positions in place.
    ImgLoad(P("other.gif"), img, ffGIF);
    ImgFree(img);
  };
  EXPECT_EQ(frames("c.gif"), 3);
  struct stat before {};
  ASSERT_EQ(::stat(P("c.gif").c_str(), &before), 0);
  // same name, inode, size and time: taken as unchanged
  Write("c.gif", twoSameSize);
  // Writing changed the modification time, so the old times are put back to make the file look
  // untouched.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, P("c.gif").c_str(), times, 0), 0);
  quickOpenOther();
  // The file now holds two frames. The answer 3 can only come from the remembered positions.
  EXPECT_EQ(frames("c.gif"), 3);
  // a new time is a rewritten file
  const timespec later[2] = {before.st_atim, {before.st_mtim.tv_sec, (before.st_mtim.tv_nsec + 1) % 1000000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, P("c.gif").c_str(), later, 0), 0);
  quickOpenOther();
  EXPECT_EQ(frames("c.gif"), 2);
  // another file between two opens
  EXPECT_EQ(frames("other.gif"), 2);
  Write("c.gif", three);
  // The file has three frames again after the open of the other one, so a stale count of 2 would
  // show here.
  EXPECT_EQ(frames("c.gif"), 3);
}

// The movie layer: a picture handed back from a cache continues the animation.
TEST_F(Gif, MovieLayerPositionsFromACachedPicture) {
  const auto pal = Palette(16, 4);
  GifBuilder b(20, 12, pal, 1);
  b.Control(0);
  b.Image(0, 0, 20, 12, Pattern(20, 12, 16, 0));
  // Entry i belongs to frame i + 2, so frame 3 has disposal 2 and frame 5 has disposal 3. Frame 6
  // also has a transparent index.
  const int disposals[] = {0, 2, 1, 3, 0, 2};
  for (int i = 0; i < 6; ++i) {
    b.Control(disposals[i], i == 4 ? 5 : -1);
    // Each frame moves two pixels right and one down and overlaps the one before it, so a wrong
    // disposal leaves visible traces.
    b.Image(i * 2, i, 8, 6, Pattern(8, 6, 16, i + 1));
  }
  b.End();
  Write("m.gif", b.out);
  // The lambda runs at once and closes the file again before the movie layer opens it.
  const auto want = Coalesced("m.gif", [&] {
    std::unique_ptr<QGIFFile> f(Open("m.gif"));
    const std::string bg = BackgroundOf(*f);
    GIFClose(*f);
    return bg;
  }());
  ASSERT_EQ(want.size(), 7u);
  QMviFile mv;
  ASSERT_EQ(Caught([&] { MviOpen(mv, P("m.gif"), ffNone, nullptr, 0); }), Err(0, 0));
  EXPECT_EQ(mv.frameCount(), 7);
  EXPECT_EQ(mv.buildsOnPrevious, 1);
  // Indexed by frame number from 1 to 7. Slot 0 stays empty, which is why the cleanup checks each
  // picture before freeing it.
  Qimg img, cached[8];
  for (int n = 1; n <= 7; ++n) {
    MviImgLoad(mv, img, n, 2);
    ImgCopy(img, cached[n]);
  }
  // from each cached frame k to frame m > k, as the picture cache asks
  for (int k = 1; k <= 6; ++k)
    for (int m : {k + 1, 7}) {
      // Starts from a fresh copy each time, because the load draws into img and the cached
      // pictures must stay as they were.
      ImgCopy(cached[k], img);
      ASSERT_EQ(Caught([&] {
                  // Tells the reader that img shows frame k. The picture alone is not always
                  // enough to go on: after frame 5, disposal 3 needs what lay under that frame,
                  // which the cached picture no longer shows.
                  MviImgSetPos(mv, k);
                  MviImgLoad(mv, img, m, 3);
                }),
                Err(0, 0));
      EXPECT_TRUE(SameRgb(ToRgb(img), want[size_t(m - 1)])) << k << " -> " << m;
    }
  MviClose(mv);
  ImgFree(img);
  for (Qimg& c : cached)
    if (ImgIsAlloc(c)) ImgFree(c);
}

}  // namespace
}  // namespace ts
