// Box fitting (checked against ImageMagick's -resize) and pixel fills.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/FitFill.h"
#include "core/ImgBasic.h"
#include "tests/common/ToolRun.h"

using namespace ts;

namespace {

// For a picture smaller than the target, x and y place it inside; for a crop that overhangs the
// target, they are the part cut off at the left and top. Either way they are half the size
// difference, cut to an integer.
struct Fit {
  int32_t x, y, w, h;
};
bool operator==(const Fit& a, const Fit& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }
// GoogleTest finds this through the type's namespace and prints a failed value as
// 320x240@(160,120) instead of raw bytes.
std::ostream& operator<<(std::ostream& o, const Fit& f) {
  return o << f.w << "x" << f.h << "@(" << f.x << "," << f.y << ")";
}

// The results come back through reference parameters. No expected value is -9, so an output left
// unwritten shows as a mismatch.
Fit Box(int32_t sw, int32_t sh, int32_t bw, int32_t bh, bool enlarge) {
  Fit f{-9, -9, -9, -9};
  CalcBoxResize(sw, sh, bw, bh, enlarge, f.x, f.y, f.w, f.h);
  return f;
}
Fit Crop(int32_t sw, int32_t sh, int32_t tw, int32_t th, bool enlarge) {
  Fit f{-9, -9, -9, -9};
  CalcCropResize(sw, sh, tw, th, enlarge, f.x, f.y, f.w, f.h);
  return f;
}

// The size ImageMagick gives a sw x sh picture for one -resize geometry.
std::pair<int, int> Magick(int sw, int sh, const std::string& geometry) {
  // Standard error is merged into the text, so a message printed ahead of the two numbers makes
  // the parse below fail instead of passing unnoticed.
  const ts::testing::ToolResult r =
      ts::testing::RunTool({"convert", "-size", std::to_string(sw) + "x" + std::to_string(sh), "xc:black", "-resize",
                            geometry, "-format", "%w %h", "info:"},
                           nullptr, ts::testing::ToolStderr::kMerge);
  int w = -1, h = -1;
  // One number alone is not enough: both become -1, which the caller tests through the width.
  if (std::sscanf(r.out.c_str(), "%d %d", &w, &h) != 2) w = h = -1;
  return {w, h};
}

TEST(BoxFit, Rules) {
  struct C {
    const char* what;
    Fit got, want;
  };
  // The smaller scale wins for a box: 300 x 200 into 100 x 100 gives height 200 * 100 / 300 = 66,
  // then y = (100 - 66) / 2 = 17. The larger scale wins for a crop: 400 x 100 over 200 x 200
  // becomes 800 x 200 with x = (800 - 200) / 2 = 300. In the overflow row the height would be
  // 10,000,000,000, so the target size itself is the result.
  const C cases[] = {
      {"fits, kept and centred", Box(320, 240, 640, 480, false), {160, 120, 320, 240}},
      {"fits, enlarged", Box(320, 240, 640, 480, true), {0, 0, 640, 480}},
      {"wide into square", Box(400, 100, 200, 200, false), {0, 75, 200, 50}},
      {"tall into square", Box(100, 400, 200, 200, false), {75, 0, 50, 200}},
      {"thin line keeps one pixel", Box(10000, 1, 100, 100, false), {0, 49, 100, 1}},
      {"odd remainder truncates", Box(300, 200, 100, 100, false), {0, 17, 100, 66}},
      {"zero source width", Box(0, 100, 200, 200, true), {0, 0, 200, 200}},
      {"zero source, not enlarging", Box(0, 0, 200, 200, false), {100, 100, 0, 0}},
      {"negative box", Box(100, 100, -5, 50, false), {0, 0, -5, 50}},
      {"zero box", Box(100, 100, 0, 0, false), {0, 0, 0, 0}},
      {"crop wide to square", Crop(400, 100, 200, 200, false), {300, 0, 800, 200}},
      {"crop tall to square", Crop(100, 400, 200, 200, false), {0, 300, 200, 800}},
      {"crop fits, not enlarged", Crop(100, 50, 200, 200, false), {50, 75, 100, 50}},
      {"crop zero source", Crop(0, 50, 200, 200, true), {0, 0, 200, 200}},
      {"crop that overflows int32", Crop(1, 100000, 100000, 1, true), {0, 0, 100000, 1}},
      {"crop extreme ratio stays in range", Crop(2147483647, 1, 1, 2147483647, true), {0, 0, 1, 2147483647}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(BoxFit, ErrorsForBoxesWithoutArea) {
  // The error state outlives a test, so it is emptied before anything is concluded from it.
  ErrClear();
  Box(0, 100, 200, 200, true);
  Crop(100, 0, 200, 200, true);
  EXPECT_TRUE(ErrNone()) << "a zero source size is no error";
  struct C {
    int32_t sw, sh, bw, bh;
  };
  // A zero box side, a negative box side and a negative source side; a zero source side is the
  // tolerated case above.
  for (C c : {C{100, 100, 0, 50}, C{100, 100, 50, -1}, C{-4, 100, 50, 50}}) {
    for (bool crop : {false, true}) {
      ErrClear();
      // inside the caller's scope: nothing is raised, the error stays set
      ErrBegin();
      Fit f{};
      EXPECT_NO_THROW(f = crop ? Crop(c.sw, c.sh, c.bw, c.bh, true) : Box(c.sw, c.sh, c.bw, c.bh, true));
      // Even with a negative side the result is the box itself at 0,0, so callers get defined
      // values along with the error.
      EXPECT_EQ(f, (Fit{0, 0, c.bw, c.bh}));
      EXPECT_EQ(ErrCategory(), kErrGeneral);
      EXPECT_EQ(ErrCode(), kGenOutOfRange);
      // Emptied before the scope closes, so that ErrEnd has nothing left to raise.
      ErrClear();
      EXPECT_NO_THROW(ErrEnd());
    }
  }
}

// Exact ratios, where truncation and ImageMagick's rounding agree.
TEST(BoxFit, AgreesWithImageMagick) {
  struct S {
    int sw, sh, bw, bh;
  };
  // 1920 x 1080 over 480 x 480 needs a width of 853.33, which truncation and rounding both turn
  // into 853.
  const S sizes[] = {{400, 100, 200, 200}, {320, 240, 640, 480},   {640, 480, 320, 360}, {100, 400, 300, 300},
                     {720, 576, 360, 360}, {1920, 1080, 480, 480}, {500, 500, 250, 100}, {50, 200, 400, 400}};
  for (const auto& s : sizes) {
    std::string g = std::to_string(s.bw) + "x" + std::to_string(s.bh);
    auto fit = Magick(s.sw, s.sh, g);
    // The ^ suffix asks for the smallest size that covers the box, the counterpart of Crop; the
    // plain geometry fits inside it, like Box.
    auto cover = Magick(s.sw, s.sh, g + "^");
    ASSERT_GT(fit.first, 0) << "ImageMagick convert failed";
    // Enlarging is on because a plain -resize geometry also scales small pictures up, such as 320
    // x 240 to 640 x 480.
    Fit b = Box(s.sw, s.sh, s.bw, s.bh, true);
    Fit c = Crop(s.sw, s.sh, s.bw, s.bh, true);
    EXPECT_EQ(std::make_pair(int(b.w), int(b.h)), fit) << s.sw << "x" << s.sh << " into " << g;
    EXPECT_EQ(std::make_pair(int(c.w), int(c.h)), cover) << s.sw << "x" << s.sh << " over " << g;
    EXPECT_EQ(c.x, (c.w - s.bw) / 2);
    EXPECT_EQ(c.y, (c.h - s.bh) / 2);
  }
}

TEST(PixelFill, BytesWritten) {
  std::array<uint8_t, 16> buf;
  // Filling starts at offset 1, so the address is odd and byte 0 guards against a write before the
  // start. The bytes of 0xEE that remain show where the fill ended.
  auto run = [&](auto fill, int32_t count, uint32_t value) {
    buf.fill(0xEE);
    fill(buf.data() + 1, count, value);
    return std::vector<uint8_t>(buf.begin(), buf.begin() + 9);
  };
  using V = std::vector<uint8_t>;
  // Byte order differs by depth: 24 bits store the value's high byte first, while 16 and 32 bits
  // store the low byte first. The 16-bit fill ignores the upper word 0xABCD.
  EXPECT_EQ(run(FillPixels24, 2, 0x112233), (V{0xEE, 0x11, 0x22, 0x33, 0x11, 0x22, 0x33, 0xEE, 0xEE}));
  EXPECT_EQ(run(FillPixels16, 3, 0xABCD1234), (V{0xEE, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0xEE, 0xEE}));
  EXPECT_EQ(run(FillPixels32, 2, 0x01020304), (V{0xEE, 4, 3, 2, 1, 4, 3, 2, 1}));
  // The last count is INT32_MIN, which would overflow if it were negated or multiplied by the
  // pixel size.
  for (int32_t n : {0, -1, -2147483647 - 1}) {
    EXPECT_EQ(run(FillPixels24, n, 0x112233), V(9, 0xEE));
    EXPECT_EQ(run(FillPixels32, n, 1), V(9, 0xEE));
  }
  // Only bytes 0 and 2 trade places; green 0x22 and the top byte 0x80 stay.
  EXPECT_EQ(SwapRedBlue(0x80112233u), 0x80332211u);
}

// The range is clipped at the end: 5 pixels from pixel 1 of 3 leave two. A negative start, a start
// at the width or an unsupported depth writes nothing.
TEST(PixelFill, FillColorStaysInThePicture) {
  struct C {
    int32_t bits;
    int32_t first, count;
    std::vector<uint8_t> want;
  };
  // a 3 x 1 picture in a 16-byte block whose tail must stay untouched
  const C cases[] = {
      {8, 1, 5, {0xEE, 0x33, 0x33}},
      {16, 0, 2, {0x33, 0x22, 0x33, 0x22, 0xEE, 0xEE}},
      {24, 2, 1, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0x11, 0x22, 0x33}},
      {32, 1, 99, {0xEE, 0xEE, 0xEE, 0xEE, 0x33, 0x22, 0x11, 0x00, 0x33, 0x22, 0x11, 0x00}},
      {32, -1, 2, {}},
      {32, 3, 1, {}},
      {4, 0, 3, {}},
  };
  for (const auto& c : cases) {
    std::array<uint8_t, 16> block;
    block.fill(0xEE);
    Qimg img;
    // The picture only borrows this local array, so no ImgFree may follow.
    img.data = block.data();
    img.width = 3;
    img.height = 1;
    img.bitsPP = c.bits;
    img.bytesPP = (c.bits + 7) / 8;
    img.size = 3 * img.bytesPP;
    FillColor(img, c.first, c.count, 0x112233);
    std::vector<uint8_t> want = c.want;
    want.resize(16, 0xEE);
    EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.end()), want) << c.bits << " " << c.first;
  }
  // a record whose size is smaller than its dimensions is not overrun
  std::array<uint8_t, 8> small;
  small.fill(0xEE);
  Qimg img;
  img.data = small.data();
  img.width = 100;
  img.height = 100;
  img.bitsPP = 8;
  img.bytesPP = 1;
  img.size = 4;
  // Size limits the fill before the dimensions do: of 1000 pixels from pixel 2, only bytes 2 and 3
  // lie below size 4.
  FillColor(img, 2, 1000, 0x7);
  EXPECT_EQ(std::vector<uint8_t>(small.begin(), small.end()),
            (std::vector<uint8_t>{0xEE, 0xEE, 7, 7, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST(PixelFill, MoveSwapCompare) {
  uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The source comes first, unlike memmove. Copying upwards byte by byte would read bytes already
  // overwritten and repeat 1, 2 through the block.
  MemMove(a, a + 2, 5);  // destination above the source
  EXPECT_EQ(std::vector<uint8_t>(a, a + 8), (std::vector<uint8_t>{1, 2, 1, 2, 3, 4, 5, 8}));
  MemMove(a + 2, a, 5);
  EXPECT_EQ(std::vector<uint8_t>(a, a + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 4, 5, 8}));
  uint8_t x[3] = {1, 2, 3}, y[3] = {7, 8, 9};
  MemSwap(x, y, 3);
  // Checks both sides of the swap in one number: x[0] is now 7 and y[0] is 1.
  EXPECT_EQ(x[0] + 10 * y[0], 7 + 10);
  EXPECT_NE(MemCompare(x, y, 3), 0);
  EXPECT_EQ(MemCompare(x, x, 3), 0);
  // With length zero the blocks count as equal although their bytes differ.
  EXPECT_EQ(MemCompare(x, y, 0), 0);
}

}  // namespace
