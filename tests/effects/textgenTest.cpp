// Text sprites and Add Text: geometry with a box-glyph rasteriser, then the Qt rasteriser on the
// real font.
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>

#include "tests/effects/EffectsTestUtil.h"
#include "tests/effects/FakeRaster.h"

namespace ts::testing {
namespace {

// Fixture that installs a box-glyph rasteriser before each test, so expected pixels can be worked
// out by hand: a character advances 10 pixels, and its box starts at column 1, row 5 of a cell 20
// high.
class TextSprites : public EffectsTest {
 protected:
  void SetUp() override {
    EffectsTest::SetUp();
    // The rasteriser is passed as a pointer to a fixture member, so it is valid only as long as
    // the fixture object lives.
    TextSetRasterizer(&raster_);
  }
  // Builds white text with a black shadow colour. In these tests effect 0 draws the letters alone,
  // 1 adds an offset shadow and 2 a border on all sides.
  QTextRender Render(int32_t height, int32_t effect = 0) {
    QTextRender r;
    r.fontName = "Arial";
    r.height = height;
    r.effect = effect;
    r.textColor = 0xFFFFFF;
    r.shadowColor = 0;
    return r;
  }
  BoxRasterizer raster_;
};

TEST_F(TextSprites, SpriteRowsAreWholeWords) {
  // The widths are 10, 30, 70, 160 and 330, which round up to 32, 32, 96, 160 and 352. Sixteen
  // characters hit a multiple of 32 exactly, so no padding column may be added there.
  for (int32_t chars : {1, 3, 7, 16, 33}) {
    QTextRender r = Render(20);
    Qimg sprite;
    Text_MakeSprite(sprite, std::string(size_t(chars), 'x'), r);
    const int32_t cx = chars * 10;
    EXPECT_EQ(r.extentX, cx);
    EXPECT_EQ(r.extentY, 20);
    EXPECT_EQ(sprite.width % 32, 0);
    EXPECT_GE(sprite.width, cx);
    EXPECT_LT(sprite.width - cx, 32);
    EXPECT_EQ(sprite.bitsPP, 8);
    EXPECT_EQ(Px(sprite, 1, 5)[0], r.textIndex);  // inside the first box
    EXPECT_EQ(Px(sprite, 0, 5)[0], r.backIndex);
    EXPECT_EQ(Px(sprite, 1, 4)[0], r.backIndex);
    EXPECT_EQ(sprite.palette[3 * r.textIndex], 255);
    ImgFree(sprite);
  }
  QTextRender r = Render(20);
  Qimg sprite;
  // Empty text must leave the sprite unallocated, which is why no ImgFree follows.
  Text_MakeSprite(sprite, "", r);
  EXPECT_FALSE(ImgIsAlloc(sprite));
}

TEST_F(TextSprites, ShadowAndBorderGeometry) {
  QTextRender r = Render(20, 1);
  // The image grows by the size of each offset whatever its sign: "ab" gives a 32 by 20 sprite, so
  // the result is 35 by 24.
  r.shadowX = -3, r.shadowY = 4;
  Qimg plain, img;
  QTextRender rp = Render(20);
  Text_MakeSprite(plain, "ab", rp);
  Text_MakeImage(img, "ab", r);
  EXPECT_EQ(img.width, plain.width + 3);
  EXPECT_EQ(img.height, plain.height + 4);
  EXPECT_EQ(r.spriteWidth, img.width);
  // text 3 to the right of the shadow's left edge, the shadow 4 below the text
  EXPECT_EQ(Px(img, 1 + 3, 5)[0], r.textIndex);
  EXPECT_EQ(Px(img, 1, 5 + 4)[0], r.shadowIndex);
  EXPECT_EQ(Px(img, 1, 4)[0], r.backIndex);

  r = Render(20, 2);
  r.shadowX = 20, r.shadowY = -1;  // width clamped to 8
  Text_MakeImage(img, "ab", r);
  // A border grows both sides, so 32 becomes 32 + 2 * 8 = 48 and the height 20 + 2 * 1 = 22. The
  // negative shadowY counts by its magnitude.
  EXPECT_EQ(img.width, plain.width + 16);
  EXPECT_EQ(img.height, plain.height + 2);
  EXPECT_EQ(Px(img, 1 + 8, 5 + 1)[0], r.textIndex);
  EXPECT_EQ(Px(img, 1, 5 + 1)[0], r.shadowIndex);  // grown 8 to the left
  EXPECT_EQ(Px(img, 0, 5 + 1)[0], r.backIndex);
  EXPECT_EQ(Px(img, 9, 5)[0], r.shadowIndex);  // and 1 up
  EXPECT_EQ(Px(img, 9, 4)[0], r.backIndex);
  ImgFree(plain);
  ImgFree(img);
  // extreme offsets neither overflow nor grow without bound
  r = Render(20, 1);
  // INT32_MIN has no positive counterpart in 32 bits, so taking its magnitude before limiting it
  // would overflow. The vertical offset is held to 1024, giving a height of 1044.
  r.shadowX = INT32_MIN, r.shadowY = INT32_MAX;
  Text_MakeImage(img, "a", r);
  EXPECT_EQ(img.height, 20 + 1024);
  r = Render(20, 2);
  r.shadowX = INT32_MIN;
  Text_MakeImage(img, "a", r);
  EXPECT_EQ(img.width, 32 + 16);
  ImgFree(img);
}

TEST_F(TextSprites, TransparentBackgroundColour) {
  // The expected background is the first of 0, 64 and 128 that neither the text nor the shadow
  // uses. In the last row the shadow has a bit set above the 24 colour bits and still ends at 64.
  struct Row {
    int32_t text, shadow, back;
  } rows[] = {{0xFFFFFF, 0, 64}, {0, 64, 128}, {64, 0, 128}, {0, 0x01000000, 64}};
  for (const Row& row : rows) {
    Qimg pic;
    MakeImg(pic, 60, 30, 24, [](int32_t, int32_t, uint8_t* p) { p[0] = p[1] = p[2] = 90; });
    QTextRender r = Render(20, 1);
    r.textColor = row.text, r.shadowColor = row.shadow;
    r.shadowX = r.shadowY = 2;
    Text_Write(pic, "a", 4, 3, r);
    EXPECT_EQ(r.backColor, row.back);
    // The low byte of the colour lands in the third byte of the pixel; the rows with 64 would
    // expose a swapped channel order.
    EXPECT_EQ(Px(pic, 4 + 1, 3 + 5)[2], uint8_t(row.text));     // letter
    // Row 20 of the image lies below the 20-row text cell, so only the shadow can have coloured
    // this pixel.
    EXPECT_EQ(Px(pic, 4 + 3, 3 + 20)[2], uint8_t(row.shadow));  // shadow 2 right and 2 below
    EXPECT_EQ(Px(pic, 4, 3)[0], 90);                            // background not drawn
    EXPECT_EQ(Px(pic, 40, 3 + 5)[0], 90);
    ImgFree(pic);
  }
}

TEST_F(TextSprites, OpaqueSpriteAndNewPicture) {
  QTextRender r = Render(20);
  r.transparent = 0;
  Qimg pic;
  MakeImg(pic, 60, 30, 24, [](int32_t, int32_t, uint8_t* p) { p[0] = p[1] = p[2] = 90; });
  Text_Write(pic, "a", 4, 3, r);
  EXPECT_EQ(Px(pic, 4, 3)[0], 0);  // the background is copied too
  // The sprite is 32 by 20 although the letter advances only 10, so the padding columns up to 31
  // are copied as well and column 32 is the first one left alone.
  EXPECT_EQ(Px(pic, 4 + 31, 3 + 19)[0], 0);
  EXPECT_EQ(Px(pic, 4 + 32, 3)[0], 90);
  ImgFree(pic);
  Qimg empty;
  QTextRender t = Render(20);
  // With no picture to draw on, the sprite's size is taken over, 30 pixels rounded up to 32, but
  // the depth becomes 24 instead of 8.
  Text_Write(empty, "abc", 0, 0, t);
  EXPECT_EQ(empty.width, 32);
  EXPECT_EQ(empty.height, 20);
  EXPECT_EQ(empty.bitsPP, 24);
  EXPECT_EQ(Px(empty, 1, 5)[2], 255);
  ImgFree(empty);
}

TEST_F(TextSprites, EightBitPictureTakesIndexesAndKeepsItsPalette) {
  Qimg pic;
  MakeImg(pic, 40, 30, 8, [](int32_t, int32_t, uint8_t* p) { p[0] = 7; });
  uint8_t palette[768];
  std::memcpy(palette, pic.palette, 768);
  QTextRender r = Render(20);
  Text_Write(pic, "a", 2, 2, r);
  EXPECT_EQ(pic.bitsPP, 8);
  // The sprite's index is stored as it is, with no matching against the picture's own colours.
  EXPECT_EQ(Px(pic, 2 + 1, 2 + 5)[0], r.textIndex);
  EXPECT_EQ(Px(pic, 2, 2)[0], 7);
  EXPECT_EQ(std::memcmp(pic.palette, palette, 768), 0);
  ImgFree(pic);
}

TEST_F(TextSprites, SurfaceWithoutOneBitLeavesThePicture) {
  raster_.bitsPerPixel = 32;
  Qimg pic;
  MakeImg(pic, 40, 30, 24, [](int32_t, int32_t, uint8_t* p) { p[0] = p[1] = p[2] = 90; });
  const auto before = Bytes(pic);
  QTextRender r = Render(20);
  Text_Write(pic, "abc", 0, 0, r);
  EXPECT_EQ(Bytes(pic), before);
  // A zero sprite width is how the caller can tell that no sprite was made.
  EXPECT_EQ(r.spriteWidth, 0);
  ImgFree(pic);
}

// Font name and style keep their defaults; the Qt test below relies on this when it measures with
// Arial and weight 700.
QTextSettings Settings(const std::string& text, int32_t x, int32_t y, int32_t height) {
  QTextSettings s;
  s.text = text;
  s.textX = x, s.textY = y;
  s.fontHeight = height;
  s.effect = 0;
  return s;
}

// Rows that hold a changed pixel.
std::vector<int32_t> ChangedRows(const Qimg& a, const std::vector<uint8_t>& before) {
  std::vector<int32_t> rows;
  // Rows are taken as tightly packed, and the snapshot must come from a picture of the same size
  // and depth, or the offsets would run apart.
  const int64_t rb = int64_t(a.width) * a.bytesPP;
  for (int32_t y = 0; y < a.height; ++y)
    if (std::memcmp(a.data + y * rb, before.data() + y * rb, size_t(rb)) != 0) rows.push_back(y);
  return rows;
}

TEST_F(TextSprites, LinesOneCellApartEmptyOnesIncluded) {
  Qimg pic;
  MakeImg(pic, 64, 120, 24, [](int32_t, int32_t, uint8_t* p) { p[0] = p[1] = p[2] = 90; });
  const auto before = Bytes(pic);
  // Each CR LF pair counts as one break, so the cells start at y = 5, 25 and 45.
  ImgText(pic, pic, Settings("ab\r\n\r\ncd", 3, 5, 20));
  const std::vector<int32_t> rows = ChangedRows(pic, before);
  // Stops the test here if nothing was drawn, since front() on an empty vector is undefined.
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), 5 + 5);                                          // first line's letters
  EXPECT_NE(std::find(rows.begin(), rows.end(), 5 + 40 + 5), rows.end());  // third line, 2 cells lower
  EXPECT_EQ(std::find(rows.begin(), rows.end(), 5 + 20 + 5), rows.end());  // nothing on the empty line
  // letters begin at (textX, textY) of their cell; nothing left of them changes
  EXPECT_EQ(Px(pic, 3 + 1, 5 + 5)[0], 255);
  EXPECT_EQ(Px(pic, 3, 5 + 5)[0], 90);
  ImgFree(pic);
}

TEST_F(TextSprites, DepthsHeightsNamesAndClipping) {
  Qimg pic;
  MakeImg(pic, 40, 30, 32, [](int32_t, int32_t, uint8_t* p) { p[0] = p[1] = p[2] = p[3] = 90; });
  ImgText(pic, pic, Settings("a", 100, 0, 20));  // beyond the right edge: nothing placed
  // The depth changes to 24 only once text is really placed, so this check has to come before the
  // next call.
  EXPECT_EQ(pic.bitsPP, 32);
  ImgText(pic, pic, Settings("a", -5, -8, 20));  // cut at the left and top
  EXPECT_EQ(pic.bitsPP, 24);
  EXPECT_EQ(Px(pic, 0, 0)[0], 255);  // box column 1..8 and row 5.. of the sprite
  // Picture column 4 is sprite column 4 + 5 = 9, just past the box.
  EXPECT_EQ(Px(pic, 4, 0)[0], 90);
  ImgFree(pic);

  MakeImg(pic, 40, 30, 24, [](int32_t, int32_t, uint8_t* p) { p[0] = p[1] = p[2] = 90; });
  QTextSettings s = Settings("a", 0, 0, 1);
  s.fontName = std::string(100, 'F');
  ImgText(pic, pic, s);
  // The fake keeps the last font it was given, which shows the limits applied on the way: names
  // cut to 64 characters, heights held to 5..512.
  EXPECT_EQ(raster_.lastFont.faceName, std::string(64, 'F'));
  EXPECT_EQ(raster_.lastFont.height, 5);
  s.fontHeight = 1 << 30;
  ImgText(pic, pic, s);
  EXPECT_EQ(raster_.lastFont.height, 512);
  // Bits 1, 2 and 8 are set and 4 is left out, so underline must stay off while strike-out is on.
  s.style = 1 | 2 | 8;
  ImgText(pic, pic, s);
  EXPECT_EQ(raster_.lastFont.weight, 700);
  EXPECT_TRUE(raster_.lastFont.italic);
  EXPECT_FALSE(raster_.lastFont.underline);
  EXPECT_TRUE(raster_.lastFont.strikeOut);
  ImgFree(pic);
}

TEST_F(TextSprites, CharsetNames) {
  // The last two rows cover a number in a gap of the table and a negative one.
  const std::pair<int32_t, const char*> rows[] = {
      {0, "Western"},  {1, "Default"},   {2, "Symbol"},     {77, "Mac"},      {128, "SHIFTJIS"},
      {134, "GB"},     {136, "Chinese"}, {161, "Greek"},    {162, "Turkish"}, {177, "Hebrew"},
      {178, "Arabic"}, {186, "Baltic"},  {204, "Cyrillic"}, {222, "Thai"},    {238, "Central European"},
      {255, "OEM"},    {3, "Unknown"},   {-1, "Unknown"}};
  for (auto [cs, name] : rows) {
    std::string s;
    CharsetName(cs, s);
    EXPECT_EQ(s, name);
  }
}

// ---------- the Qt rasteriser ----------

using QtText = EffectsTest;

// The tests below ask for Arial by name, so this one shows first whether the machine resolves it
// to the expected face.
TEST_F(QtText, ArialIsLiberationSans) {
  EXPECT_EQ(QFontInfo(QFont("Arial")).family().toStdString(), "Liberation Sans");
}

TEST_F(QtText, CellHeightSelectsThePixelSize) {
  TextRasterizer& qt = TextQtRasterizer();
  for (int32_t h : {8, 13, 24, 37, 100}) {
    SCOPED_TRACE(h);
    QTextFont f;
    f.faceName = "Arial";
    f.height = h;
    int32_t cx = 0, cy = 0;
    qt.Measure(f, "Hello", cx, cy);
    EXPECT_GT(cx, 0);
    EXPECT_LE(cy, h);
    QFont q("Arial");
    int32_t size = h;
    // Finds the expected size independently by stepping down from the cell height until ascent
    // plus descent fits.
    for (;; --size) {
      q.setPixelSize(size);
      if (QFontMetrics(q).ascent() + QFontMetrics(q).descent() <= h) break;
    }
    EXPECT_EQ(cy, QFontMetrics(q).ascent() + QFontMetrics(q).descent());
    // The next larger size must not fit. This also proves that starting the search at h did not
    // skip a bigger size that would have.
    q.setPixelSize(size + 1);
    EXPECT_GT(QFontMetrics(q).ascent() + QFontMetrics(q).descent(), h);
  }
}

TEST_F(QtText, OnlyTheLineBoxChangesAndOutputIsStable) {
  std::vector<uint8_t> first;
  for (int run = 0; run < 2; ++run) {
    Qimg pic;
    MakeImg(pic, 200, 60, 24, [](int32_t, int32_t, uint8_t* p) { p[0] = p[1] = p[2] = 128; });
    const auto before = Bytes(pic);
    QTextSettings s = Settings("Hello", 10, 12, 24);
    ImgText(pic, pic, s);
    QTextFont f;
    f.faceName = "Arial";
    f.height = 24;
    f.weight = 700;  // the default style is bold
    int32_t cx = 0, cy = 0;
    // The font measured must match the one ImgText uses in name, height and weight, or the box
    // checked below would be wrong.
    TextQtRasterizer().Measure(f, "Hello", cx, cy);
    int changed = 0;
    for (int32_t y = 0; y < 60; ++y)
      for (int32_t x = 0; x < 200; ++x)
        if (std::memcmp(Px(pic, x, y), before.data() + (y * 200 + x) * 3, 3) != 0) {
          ++changed;
          ASSERT_GE(x, 10);
          ASSERT_LT(x, 10 + cx);
          ASSERT_GE(y, 12);
          ASSERT_LT(y, 12 + cy);
          // A blended edge over the grey 128 would give a value between 128 and 255 and fail here.
          ASSERT_EQ(Px(pic, x, y)[0], 255);  // white letters, no antialiased greys
        }
    // Without this the loop would also pass when nothing was drawn.
    EXPECT_GT(changed, 50);
    if (run == 0)
      first = Bytes(pic);
    else
      EXPECT_EQ(Bytes(pic), first);
    ImgFree(pic);
  }
}

}  // namespace
}  // namespace ts::testing
