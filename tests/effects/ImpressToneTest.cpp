// Tone and colour effects: every value of the table effects on a ramp against exact references
// computed by Python (fractions; Gamma with 50 digits), and the edge cases as tables.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/ToolRun.h"
#include "tests/effects/EffectsTestUtil.h"

namespace ts::testing {
namespace {

using ToneEffects = EffectsTest;

// 256 x 1: red i, green 255 - i, blue 7 i mod 256 (7 is odd, so blue meets every level too).
void Ramp(Qimg& img) {
  // Pixel bytes lie in the order blue, green, red. At x = 37 the pixel is red 37, green 218 and
  // blue 259 & 255 = 3, so one small picture carries each level once per channel and a single
  // effect call yields three full tables.
  MakeImg(img, 256, 1, 24, [](int32_t x, int32_t, uint8_t* p) {
    p[2] = uint8_t(x), p[1] = uint8_t(255 - x), p[0] = uint8_t((7 * x) & 255);
  });
}

// The three channel tables the ramp went through.
void TablesOf(const Qimg& out, uint8_t* red, uint8_t* green, uint8_t* blue) {
  // Undoes the formulas of Ramp: column x of the output belongs to input red x, green 255 - x and
  // blue 7x mod 256. At x = 37 the blue byte goes to blue[3]. No blue index repeats, so the loop
  // fills each of the 256 entries. Ramp and this function must change together, and the output has
  // to be 24 bit.
  for (int x = 0; x < 256; ++x) {
    red[x] = out.data[3 * x + 2];
    green[255 - x] = out.data[3 * x + 1];
    blue[(7 * x) & 255] = out.data[3 * x];
  }
}

// Prints one line per table: name, argument, then 256 results. Cutting toward zero matters for
// negative arguments: bright -50 gives k = trunc(-127.5) = -127, where rounding down would give
// -128. Adjust -50 at level 3 gives trunc(-1.5 + 3) = 1. White balance has one line per channel,
// white0 to white2 for red, green and blue.
const char* kReferenceScript = R"PY(
from fractions import Fraction as F
from decimal import Decimal as D, getcontext, ROUND_HALF_EVEN
import math
getcontext().prec = 50
def clamp(v): return max(0, min(255, v))
def trunc(f): return int(f)  # toward zero, exact for Fractions
out = []
def emit(name, v, t): out.append(name + ' ' + str(v) + ' ' + ' '.join(map(str, t)))
for v in range(-100, 101):
    emit('adjust', v, [clamp(trunc(F(i * v, 100) + i)) for i in range(256)])
    k = trunc(F(v * 255, 100))
    emit('bright', v, [clamp(i + k) if v else i for i in range(256)])
    if v == 0:
        emit('contrast', v, list(range(256)))
    else:
        a = abs(v); c = trunc(F(128) / (128 - F(a * 127, 100)))
        t = []
        for i in range(256):
            d = (abs(i - 127) * a) // 100 if i < 128 else ((i - 128) * a) // 100
            if v < 0: r = min(128, i + d + c) if i < 128 else max(128, i - (d + c))
            else: r = max(0, i - (d + c)) if i < 128 else min(255, i + d + c)
            t.append(r)
        emit('contrast', v, t)
for v in range(1, 256):
    s = F(255, v)
    emit('poster', v, [trunc(trunc((i + s / 2) / s) * s) for i in range(256)])
for n in range(1, 501):
    g = D(n) / D(100)
    t = [0]
    for i in range(1, 255):
        x = (D(i) / D(255)).ln() / g
        t.append(int((x.exp() * 255).quantize(D(1), rounding=ROUND_HALF_EVEN)))
    t.append(255)
    emit('gamma', n, t)
triples = [(255, 255, 117), (255, 255, 128), (0, 0, 0), (1, 2, 3), (255, 0, 255), (17, 200, 96), (128, 128, 128),
           (254, 255, 255), (3, 250, 77), (100, 101, 102), (255, 1, 1), (60, 120, 240), (9, 9, 255), (200, 33, 33)]
for (r, g, b) in triples:
    lv = [max(1, r), max(1, g), max(1, b)]
    m = max(lv); o = F(3 * m - sum(lv), 9)
    for c, v in enumerate(lv):
        emit('white%d' % c, '%d,%d,%d' % (r, g, b),
             [trunc(max(F(0), min(F(255), max(F(0), min(F(255), F(i * m, v))) - o))) for i in range(256)])
print('\n'.join(out))
)PY";

using RefTables = std::map<std::string, std::vector<int>>;  // "name value" -> table

// The static map is built on the first call and then shared, so Python runs once per process. A
// failed run is kept as well, as an empty map, which a caller has to test for before it looks
// anything up.
const RefTables& References() {
  static RefTables refs = [] {
    RefTables r;
    const ts::testing::ToolResult py = ts::testing::RunTool({"python3", "-c", kReferenceScript});
    if (py.status != 0) return r;
    std::istringstream in(py.out);
    for (std::string line; std::getline(in, line);) {
      std::istringstream ls(line);
      std::string name, value;
      // Extraction splits at white space, so an argument has to be one word: the triple
      // 255,255,117 has no blanks and arrives whole in value. The key below joins the two words
      // again with one blank.
      ls >> name >> value;
      std::vector<int> t(256);
      for (int& x : t) ls >> x;
      r[name + " " + value] = t;
    }
    return r;
  }();
  return refs;
}

TEST_F(ToneEffects, TableEffectsOnEveryValue) {
  const RefTables& refs = References();
  ASSERT_FALSE(refs.empty()) << "python3 is needed";
  Qimg ramp;
  Ramp(ramp);
  // Effects with the same signature share one loop. Gamma takes doubles and white balance takes
  // one colour, so they have loops of their own below. Posterize starts at 1 because its reference
  // divides 255 by the value.
  struct Effect {
    const char* name;
    int lo, hi;
    void (*run)(const Qimg&, Qimg&, int32_t, int32_t, int32_t);
  } effects[] = {
      {"adjust", -100, 100, ImgAdjustRGB},
      {"bright", -100, 100, ImgBrightness},
      {"contrast", -100, 100, ImgContrast},
      {"poster", 1, 255, ImgPosterize},
  };
  for (const Effect& e : effects) {
    for (int v = e.lo; v <= e.hi; ++v) {
      // at() throws when the loop bounds and the printed rows disagree, so a gap cannot pass as an
      // empty table.
      const std::vector<int>& ref = refs.at(std::string(e.name) + " " + std::to_string(v));
      Qimg out;
      // The three channels get the same argument, so one reference table serves red, green and
      // blue.
      e.run(ramp, out, v, v, v);
      uint8_t t[3][256];
      TablesOf(out, t[0], t[1], t[2]);
      for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i) ASSERT_EQ(t[c][i], ref[size_t(i)]) << e.name << " " << v << " at " << i;
      ImgFree(out);
    }
  }
  // The integer n names the row, so no double has to be turned into text for the lookup: row 220
  // is the table for gamma 2.2.
  for (int n = 1; n <= 500; ++n) {
    const std::vector<int>& ref = refs.at("gamma " + std::to_string(n));
    Qimg out;
    ImgGamma(ramp, out, n / 100.0, n / 100.0, n / 100.0);
    uint8_t t[3][256];
    TablesOf(out, t[0], t[1], t[2]);
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 256; ++i) ASSERT_EQ(t[c][i], ref[size_t(i)]) << "gamma " << n / 100.0 << " at " << i;
    ImgFree(out);
  }
  for (const auto& [key, ref] : refs) {
    // A backward search from position 0 can match only at the very start, which makes this a
    // prefix test. The white0 row stands for its triple, so each triple runs once and the rows of
    // green and blue are fetched below.
    if (key.rfind("white0 ", 0) != 0) continue;
    int r = 0, g = 0, b = 0;
    ASSERT_EQ(std::sscanf(key.c_str() + 7, "%d,%d,%d", &r, &g, &b), 3);
    Qimg out;
    ImgWhiteBalance(ramp, out, r, g, b);
    uint8_t t[3][256];
    TablesOf(out, t[0], t[1], t[2]);
    for (int c = 0; c < 3; ++c) {
      // substr(6) keeps the blank before the triple, so channel 2 asks for "white2 255,255,117".
      // The numbers follow the order of t: 0 red, 1 green, 2 blue.
      const std::vector<int>& rc = refs.at("white" + std::to_string(c) + key.substr(6));
      for (int i = 0; i < 256; ++i) ASSERT_EQ(t[c][i], rc[size_t(i)]) << key << " channel " << c << " at " << i;
    }
    ImgFree(out);
  }
  ImgFree(ramp);
}

// Levels below v stay and levels from v on are mirrored. With v = 128, 127 stays 127, 128 becomes
// 127 and 255 becomes 0.
TEST_F(ToneEffects, SolarizeEveryValue) {
  Qimg ramp;
  Ramp(ramp);
  for (int v = 1; v <= 255; ++v) {
    Qimg out;
    ImgSolarize(ramp, out, v, v, v);
    uint8_t t[3][256];
    TablesOf(out, t[0], t[1], t[2]);
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 256; ++i) ASSERT_EQ(t[c][i], i < v ? i : 255 - i) << v;
    ImgFree(out);
  }
  ImgFree(ramp);
}

// One pixel in, one pixel out (bytes blue, green, red).
struct PixelCase {
  const char* what;
  // A function object hides the differing argument lists, so effects with one, three or no
  // parameters fit the same table.
  std::function<void(const Qimg&, Qimg&)> run;
  uint8_t in[3], out[3];
};

TEST_F(ToneEffects, EdgeCases) {
  // Several rows sit on a rounding edge. Posterize 2 has steps of 127.5: 63 gives (63 + 63.75) /
  // 127.5 = 0.99 and falls to 0, while 64 gives 1.002 and becomes 127. White balance 255,255,117
  // takes blue 13 to 13 * 255 / 117 = 28.33, less 138 / 9 = 15.33, which is exactly 13, so a tiny
  // floating point error would cut it to 12. Gamma 2 takes 64 to 127.75, rounded to 128.
  const PixelCase cases[] = {
      {"brightness 50 on 200",
       [](const Qimg& s, Qimg& t) { ImgBrightness(s, t, 50, 50, 50); },
       {200, 200, 200},
       {255, 255, 255}},
      {"brightness -50 on 60",
       [](const Qimg& s, Qimg& t) { ImgBrightness(s, t, -50, -50, -50); },
       {60, 60, 60},
       {0, 0, 0}},
      {"contrast 100", [](const Qimg& s, Qimg& t) { ImgContrast(s, t, 100, 100, 100); }, {127, 128, 0}, {0, 255, 0}},
      {"contrast -100",
       [](const Qimg& s, Qimg& t) { ImgContrast(s, t, -100, -100, -100); },
       {0, 255, 127},
       {128, 128, 128}},
      {"gamma 2", [](const Qimg& s, Qimg& t) { ImgGamma(s, t, 2, 2, 2); }, {64, 0, 255}, {128, 0, 255}},
      {"gamma 1", [](const Qimg& s, Qimg& t) { ImgGamma(s, t, 1, 1, 1); }, {1, 77, 254}, {1, 77, 254}},
      {"posterize 2", [](const Qimg& s, Qimg& t) { ImgPosterize(s, t, 2, 2, 2); }, {63, 64, 192}, {0, 127, 255}},
      {"posterize 25 reaches 255",
       [](const Qimg& s, Qimg& t) { ImgPosterize(s, t, 25, 25, 25); },
       {255, 250, 0},
       {255, 255, 0}},
      {"solarize 128",
       [](const Qimg& s, Qimg& t) { ImgSolarize(s, t, 128, 128, 128); },
       {127, 128, 255},
       {127, 127, 0}},
      {"white balance 255,255,117",
       [](const Qimg& s, Qimg& t) { ImgWhiteBalance(s, t, 255, 255, 117); },
       {13, 0, 0},
       {13, 0, 0}},
      {"saturation -100", [](const Qimg& s, Qimg& t) { ImgSaturation(s, t, -100); }, {90, 20, 10}, {40, 40, 40}},
      {"saturation 100 equal channels",
       [](const Qimg& s, Qimg& t) { ImgSaturation(s, t, 100); },
       {100, 100, 51},
       {124, 125, 27}},
      {"hue 120 takes red from blue", [](const Qimg& s, Qimg& t) { ImgHue(s, t, 120); }, {30, 20, 10}, {20, 10, 30}},
      {"hue -120", [](const Qimg& s, Qimg& t) { ImgHue(s, t, -120); }, {30, 20, 10}, {10, 30, 20}},
      {"gray", [](const Qimg& s, Qimg& t) { ImgGray(s, t); }, {10, 20, 31}, {20, 20, 20}},
      {"negative", [](const Qimg& s, Qimg& t) { ImgNegative(s, t); }, {0, 100, 255}, {255, 155, 0}},
      {"equalize pure red", [](const Qimg& s, Qimg& t) { ImgEqualize(s, t); }, {0, 0, 255}, {0, 0, 255}},
      {"equalize grey above 0", [](const Qimg& s, Qimg& t) { ImgEqualize(s, t); }, {9, 9, 9}, {255, 255, 255}},
      {"equalize black", [](const Qimg& s, Qimg& t) { ImgEqualize(s, t); }, {0, 0, 0}, {0, 0, 0}},
  };
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(c.what);
    Qimg src, dst;
    MakeImg(src, 3, 2, 24, [&](int32_t, int32_t, uint8_t* p) { std::memcpy(p, c.in, 3); });
    c.run(src, dst);
    // The effects return nothing and report through the error state, so it is tested before
    // dst.data is read.
    ASSERT_TRUE(ErrNone()) << ErrGetText();
    for (int32_t i = 0; i < 6; ++i) {
      EXPECT_EQ(dst.data[3 * i], c.out[0]);
      EXPECT_EQ(dst.data[3 * i + 1], c.out[1]);
      EXPECT_EQ(dst.data[3 * i + 2], c.out[2]);
    }
    // in place gives the same
    c.run(src, src);
    // The second run has overwritten src, so this comparison must come after the checks on dst.
    EXPECT_EQ(Bytes(src), Bytes(dst));
    ImgFree(src);
    ImgFree(dst);
  }
}

// Each effect has a neutral argument: 0 for brightness, hue, saturation and posterize, full white
// for the white balance. A 16 bit source shows the shortcut, because a picture that went through
// the effect would come back at another depth.
TEST_F(ToneEffects, CopiesWhenNothingWouldChange) {
  Qimg src;
  MakeImg(src, 5, 3, 16, [](int32_t x, int32_t y, uint8_t* p) { PatternFill(x, y, p, 2); });
  const std::function<void(Qimg&)> runs[] = {
      [&](Qimg& t) { ImgBrightness(src, t, 0, 0, 0); }, [&](Qimg& t) { ImgWhiteBalance(src, t, 255, 255, 255); },
      [&](Qimg& t) { ImgHue(src, t, 0); }, [&](Qimg& t) { ImgSaturation(src, t, 0); },
      [&](Qimg& t) { ImgPosterize(src, t, 0, 0, 0); }};
  for (const auto& run : runs) {
    Qimg t;
    run(t);
    EXPECT_EQ(t.bitsPP, 16);  // an exact copy, not a working-depth picture
    EXPECT_EQ(Bytes(t), Bytes(src));
    ImgFree(t);
  }
  ImgFree(src);
}

TEST_F(ToneEffects, EightBitPicturesChangeOnlyTheirPalette) {
  Qimg src;
  // The largest index is 6 * 30 + 2 = 182, and the 21 pixels have 21 different indexes.
  MakeImg(src, 7, 3, 8, [](int32_t x, int32_t y, uint8_t* p) { p[0] = uint8_t(x * 30 + y); });
  const std::function<void(const Qimg&, Qimg&)> runs[] = {
      [](const Qimg& s, Qimg& t) { ImgHue(s, t, 90); },        [](const Qimg& s, Qimg& t) { ImgGray(s, t); },
      [](const Qimg& s, Qimg& t) { ImgNegative(s, t); },       [](const Qimg& s, Qimg& t) { ImgEqualize(s, t); },
      [](const Qimg& s, Qimg& t) { ImgGamma(s, t, 2, 1, 3); }, [](const Qimg& s, Qimg& t) { ImgSaturation(s, t, 50); },
  };
  for (const auto& run : runs) {
    Qimg t;
    run(src, t);
    ASSERT_TRUE(ErrNone()) << ErrGetText();
    EXPECT_EQ(t.bitsPP, 8);
    // Equal pixel bytes together with a different palette prove that the indexes were kept and
    // just the colours behind them moved.
    EXPECT_EQ(Bytes(t), Bytes(src));
    EXPECT_NE(std::memcmp(t.palette, src.palette, 768), 0);
    ImgFree(t);
  }
  ImgFree(src);
}

TEST_F(ToneEffects, EqualizeEightBitCountsPixelsByTheirColour) {
  // two colours: 20 pixels of index 3 (dark), 1 of index 200 (light); unused entries count nothing
  Qimg p8, p24, e8, e24;
  MakeImg(p8, 7, 3, 8, [](int32_t x, int32_t y, uint8_t* p) { p[0] = x == 6 && y == 2 ? 200 : 3; });
  ImgConvBpp(p8, p24, 24);
  ImgEqualize(p8, e8);
  ImgEqualize(p24, e24);
  Qimg back;
  ImgConvBpp(e8, back, 24);
  // The 24 bit result comes from counting real pixels. If the 8 bit path counted palette entries
  // instead of their 20 and 1 uses, its levels would differ here. The trip back to 24 bit makes
  // the two comparable.
  EXPECT_EQ(Bytes(back), Bytes(e24));
  for (Qimg* q : {&p8, &p24, &e8, &e24, &back}) ImgFree(*q);
}

}  // namespace
}  // namespace ts::testing
