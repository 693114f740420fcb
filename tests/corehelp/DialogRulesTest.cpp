// Text rules under the dialogs, slider arithmetic and the text settings
// record layout.
#include <gtest/gtest.h>

#include "base/ByteIO.h"
#include "core/SliderMath.h"
#include "core/TextSettings.h"
#include "core/VCLUtilsText.h"

using namespace ts;

namespace {

// Pins the text and number rules under dialogs and sliders, mostly as tables of inputs and wanted
// results. The filter tests share one format: names and pattern lists alternate between bars, and
// the pairs are counted from 1. The slider tests go from a range to a number of positions, then
// from a position to its value and back, so these steps have to agree with each other. The last
// test writes a settings record, checks bytes at fixed offsets and reads the record back.
TEST(DialogRules, FilterToExt) {
  const std::string f = "Pictures|*.bmp;*.dib|All| *.* |Movies|*.avi,*.mov|Odd|noext";
  struct C {
    int32_t index;
    const char* want;
  };
  // Index 3 gives .avi because a comma parts patterns just as a semicolon does, and the first
  // pattern wins. Index 2 is a bare wildcard, 4 has no dot, 5 lies past the last pair, 0 and -1
  // before the first; all of these must overwrite "junk" with an empty string.
  for (C c : {C{1, ".bmp"}, C{2, ""}, C{3, ".avi"}, C{4, ""}, C{5, ""}, C{0, ""}, C{-1, ""}}) {
    std::string ext = "junk";
    FilterToExt(f, c.index, ext);
    EXPECT_EQ(ext, c.want) << c.index;
  }
  std::string ext = "junk";
  FilterToExt("", 1, ext);
  EXPECT_EQ(ext, "");
  FilterToExt("Broken", 1, ext);
  EXPECT_EQ(ext, "");
  FilterToExt("Broken|", 1, ext);
  EXPECT_EQ(ext, "");
}

TEST(DialogRules, CompleteName) {
  const std::string f = "AVI|*.avi|All|*.*";
  struct C {
    const char* name;
    int32_t index;
    bool force;
    const char* want;
  };
  // Without force an ending such as .mov is kept, but .part-2 and .a_b, with a hyphen or
  // underscore, do not count as endings and are replaced. Force turns .mov into .avi; with index
  // 2, whose *.* yields no extension, it only strips the old one. The dot in /home/a.b belongs to
  // a folder and stays.
  for (C c :
       {C{"holiday.part-2", 1, false, "holiday.avi"}, C{"clip.mov", 1, false, "clip.mov"},
        C{"clip", 1, false, "clip.avi"}, C{"clip.mov", 1, true, "clip.avi"}, C{"my_clip.a_b", 1, false, "my_clip.avi"},
        C{"clip.mov", 2, true, "clip"}, C{"/home/a.b/clip", 1, false, "/home/a.b/clip.avi"}}) {
    std::string r;
    CompleteName(c.name, f, c.index, c.force, r);
    EXPECT_EQ(r, c.want) << c.name;
  }
}

// Where the order changes, only the first and last entries trade places; the middle stays put. So
// e b c d a becomes a b c d e, while e a b c d is left alone, since the trade would give d a b c
// e.
TEST(DialogRules, OrderProperly) {
  using V = std::vector<std::string>;
  struct C {
    V in, want;
  };
  const C cases[] = {
      {{"e", "b", "c", "d", "a"}, {"a", "b", "c", "d", "e"}},
      {{"e", "a", "b", "c", "d"}, {"e", "a", "b", "c", "d"}},
      {{"a", "b", "c", "d", "e"}, {"a", "b", "c", "d", "e"}},
      {{"A", "d", "c", "b", "E"}, {"E", "d", "c", "b", "A"}},  // descending, any case
      {{"b", "a"}, {"a", "b"}},
      {{"c", "x", "a"}, {"a", "x", "c"}},
      {{"only"}, {"only"}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    V v = c.in;
    OrderProperly(v);
    EXPECT_EQ(v, c.want);
  }
}

TEST(DialogRules, FilterToQt) {
  // Qt takes the patterns from the round brackets, so brackets in the name turn square. Each
  // pattern is followed by its upper-case form for case-sensitive file systems, and *.* becomes *
  // so that names without a dot match too.
  EXPECT_EQ(FilterToQt("Pictures (bmp)|*.bmp;*.dib|All|*.*"),
            (std::vector<std::string>{"Pictures [bmp] (*.bmp *.BMP *.dib *.DIB)", "All (*)"}));
  // The upper-case form of both patterns is *.AVI, and it is listed once.
  EXPECT_EQ(FilterToQt("Mixed|*.Avi; *.avi"), (std::vector<std::string>{"Mixed (*.Avi *.AVI *.avi)"}));
  EXPECT_EQ(FilterToQt("Dangling"), (std::vector<std::string>{}));
  // An empty pattern list falls back to *, and brackets inside a pattern are dropped.
  EXPECT_EQ(FilterToQt("Empty||X|*.x)(|"), (std::vector<std::string>{"Empty (*)", "X (*.x *.X)"}));
}

TEST(DialogRules, CustomColourKeys) {
  EXPECT_EQ(CustomColorKey(0), "ColorA");
  EXPECT_EQ(CustomColorKey(15), "ColorP");
  EXPECT_EQ(ColorToHex6(0x00C0FFEE), "C0FFEE");
  EXPECT_EQ(ColorToHex6(0x12), "000012");
  EXPECT_EQ(Hex6ToColor("c0ffee"), 0xC0FFEEu);
  // White doubles as the answer for unreadable text: empty, not hex, a blank inside, or too many
  // digits.
  for (const char* bad : {"", "xyz", "12 34", "123456789"}) EXPECT_EQ(Hex6ToColor(bad), 0xFFFFFFu) << bad;
}

TEST(SliderMath, PositionsAndSteps) {
  struct C {
    double min, max, small, large;
    int32_t positions, page;
  };
  // The count is the range divided by the small step, cut to whole steps: 10 / 3 gives 3. In
  // doubles 0.3 / 0.1 falls just short of 3 and must still give 3. An empty range or a zero,
  // negative or tiny step gives 0, and a huge count stops at kSliderMaxPositions. The page step is
  // the large step in positions, 1 / 10 of 20 being 2, and at least 1.
  for (C c : {C{0, 10, 0.5, 1, 20, 2}, C{0, 255, 1, 16, 255, 16}, C{0, 1, 0.01, 0.1, 100, 10},
              C{0, 0.3, 0.1, 0.1, 3, 1}, C{0, 10, 3, 3, 3, 1}, C{0, 10, 0, 1, 0, 1}, C{0, 10, 0.00001, 1, 0, 1},
              C{5, 5, 1, 1, 0, 1}, C{0, 1e12, 0.001, 1, kSliderMaxPositions, 1}, C{0, 10, -1, 1, 0, 1}}) {
    int32_t p = SliderPositions(c.min, c.max, c.small);
    EXPECT_EQ(p, c.positions) << c.min << ".." << c.max << " step " << c.small;
    EXPECT_EQ(SliderPageStep(p, c.min, c.max, c.large), c.page) << c.min << ".." << c.max;
  }
}

TEST(SliderMath, ValuesAndTexts) {
  EXPECT_EQ(SliderValueAt(7, 20, 0, 10, 1), 3.5);
  EXPECT_EQ(SliderValueAt(2, 3, 0, 10, 0), 6);  // 6.666... cut, not rounded
  // With no positions there is nothing to divide by, so the minimum is returned.
  EXPECT_EQ(SliderValueAt(5, 0, 2, 10, 0), 2);
  EXPECT_EQ(SliderValueAt(99, 20, 0, 10, 1), 10);  // past the end: kept in range
  EXPECT_EQ(SliderText(2.5, 2), "2.50");
  EXPECT_EQ(SliderText(2.999, 2), "2.99");
  // Cutting goes towards zero, so a negative value moves up, not down to -1.3.
  EXPECT_EQ(SliderText(-1.25, 1), "-1.2");
  EXPECT_EQ(SliderText(3, 0), "3");
  EXPECT_EQ(SliderPositionOf(3.5, 20, 0, 10), 7);
  EXPECT_EQ(SliderPositionOf(-4, 20, 0, 10), 0);
  EXPECT_EQ(SliderPositionOf(40, 20, 0, 10), 20);
  EXPECT_EQ(SliderPositionOf(4, 0, 4, 4), 0);
  // every position of the two common scales maps to its exact value and back
  struct R {
    double max, step;
    int32_t decimals;
  };
  for (R r : {R{1, 0.01, 2}, R{10, 0.5, 1}}) {
    int32_t n = SliderPositions(0, r.max, r.step);
    for (int32_t p = 0; p <= n; ++p) {
      // SliderText cuts, so a product a hair below its decimal value would lose a whole last
      // digit; the 1e-9 lifts it over.
      double want = std::stod(SliderText(p * r.step + 1e-9, r.decimals));
      double v = SliderValueAt(p, n, 0, r.max, r.decimals);
      EXPECT_DOUBLE_EQ(v, want) << p;
      EXPECT_EQ(SliderPositionOf(v, n, 0, r.max), p);
    }
  }
}

TEST(TextSettingsRecord, Layout) {
  QTextSettings s;
  s.fontName = "Liberation Sans";
  s.fontHeight = 0x11223344;
  s.charset = 204;
  s.textColor = 0x00FF8040;
  s.style = 2 | 8;
  s.effect = 2;
  s.shadowX = -3;
  s.shadowY = 4;
  s.shadowColor = 0x00102030;
  s.textX = 17;
  s.textY = -5;
  s.text = "Zeile 1\r\nZeile ä";
  s.backColor = 0x00C0C0C0;
  ByteWriter w;
  ASSERT_TRUE(TextSettingsWrite(w, s));
  const auto& b = w.Data();
  ASSERT_EQ(b.size(), kTextSettingsSize);
  // Puts the number together from the lowest byte up, so the check holds on a host of either byte
  // order. 0x11223344 has four different bytes, which shows up any swap.
  auto i32 = [&](size_t at) {
    return int32_t(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24);
  };
  EXPECT_EQ(b[0], 15);
  EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 16), "Liberation Sans");
  EXPECT_EQ(b[16], 0);  // tail zero
  EXPECT_EQ(i32(129), 0x11223344);
  EXPECT_EQ(i32(133), 204);
  EXPECT_EQ(i32(137), 0x00FF8040);
  EXPECT_EQ(i32(141), 10);
  EXPECT_EQ(i32(145), 2);
  EXPECT_EQ(i32(149), -3);
  EXPECT_EQ(i32(153), 4);
  EXPECT_EQ(i32(157), 0x00102030);
  // These twelve bytes between the shadow colour and textX carry no setting and must be written as
  // zero.
  for (size_t k = 161; k < 173; ++k) EXPECT_EQ(b[k], 0) << k;
  EXPECT_EQ(i32(173), 17);
  EXPECT_EQ(i32(177), -5);
  // The length byte counts bytes, not characters, so a UTF-8 ä adds two.
  EXPECT_EQ(b[181], s.text.size());
  EXPECT_EQ(i32(437), 0x00C0C0C0);
  ByteReader r(b.data(), b.size());
  QTextSettings back;
  ASSERT_TRUE(TextSettingsRead(r, back));
  EXPECT_EQ(back, s);
  EXPECT_EQ(r.Pos(), kTextSettingsSize);
  // a short record is refused and leaves the target alone
  ByteReader shortR(b.data(), 440);
  QTextSettings untouched;
  untouched.textX = 99;
  // The back colour fills bytes 437 to 440, so a record of 440 bytes lacks just its last byte.
  EXPECT_FALSE(TextSettingsRead(shortR, untouched));
  EXPECT_EQ(untouched.textX, 99);
  // a text longer than its field is refused, not cut, and the size stays
  s.text = std::string(256, 'x');
  ByteWriter w2;
  // The text field has room for 255 bytes, from 182 to 436. A full-size record is written even on
  // refusal, so callers must look at the result, not the size.
  EXPECT_FALSE(TextSettingsWrite(w2, s));
  EXPECT_EQ(w2.Size(), kTextSettingsSize);
  // defaults of a new record
  QTextSettings d;
  EXPECT_EQ(d.fontName, "Arial");
  EXPECT_EQ(d.fontHeight, 24);
  EXPECT_EQ(d.textColor, 0xFFFFFF);
  EXPECT_EQ(d.backColor, 0xC0C0C0);
}

}  // namespace
