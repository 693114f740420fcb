// The effect protocol: names, dialogs and descriptions, the run dispatch with its value checks,
// copies, the stored forms against bytes built by Python's struct, and the random source.
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "base/ByteIO.h"
#include "tests/common/ToolRun.h"
#include "tests/effects/EffectsTestUtil.h"
#include "tests/effects/FakeRaster.h"

namespace ts::testing {
namespace {

using ImpressProtocol = EffectsTest;

// Two lower-case digits per byte, high half first, as Python's bytes.hex() prints them, so the
// strings can be compared directly.
std::string Hex(const std::vector<uint8_t>& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) s += d[c >> 4], s += d[c & 15];
  return s;
}

TEST_F(ImpressProtocol, CountAndNames) {
  EXPECT_EQ(FnGetCount(), 34);
  const std::pair<int32_t, const char*> rows[] = {{1, "Adjust RGB"},
                                                  {6, "Deinterlace"},
                                                  {12, "Flip - Horizontal"},
                                                  {17, "Mirror - Horizontal"},
                                                  {21, "Noise - Interference"},
                                                  {30, "Swap Red and Blue"},
                                                  {33, "Motion Blur"},
                                                  {34, "Add Text"}};
  for (auto [id, name] : rows) {
    QFunData rec;
    rec.firstFrame = 5;
    FnInit(id, rec);
    EXPECT_EQ(rec.id, id);
    EXPECT_EQ(rec.name, name);
    EXPECT_EQ(rec.firstFrame, 5);  // nothing else is touched
  }
  // An id outside 1..34 is still written into the record, but the name stays as it was.
  for (int32_t id : {0, 35, -1}) {
    QFunData rec;
    rec.name = "kept";
    FnInit(id, rec);
    EXPECT_EQ(rec.id, id);
    EXPECT_EQ(rec.name, "kept");
  }
}

TEST_F(ImpressProtocol, DialoglessEffectMakesBlockWithoutAsking) {
  int asked = 0;
  // Only the first of the five slots is filled, and it counts its calls. FnDialog must return true
  // for these effects without reaching it or stumbling over the empty ones.
  FnSetDialogs({[&](QDlgData&) { return ++asked, true; }, {}, {}, {}, {}});
  for (int32_t id : {2, 8, 9, 10, 11, 12, 13, 15, 17, 18, 19, 27, 28, 30, 31}) {
    SCOPED_TRACE(id);
    QFunParams* p = nullptr;
    EXPECT_TRUE(FnDialog(id, p));
    ASSERT_NE(p, nullptr);
    QImgInfo info;
    ImgInfo(info, id);
    // An effect without values reports 4. One with three values, such as effect 3, reports 28,
    // which is 3 * 8 bytes more.
    EXPECT_EQ(p->usedSize, 4);
    // The flag is kept as an integer, -1 for true and 0 for false, and the stored form writes it
    // that way.
    EXPECT_EQ(p->inPlace, info.inPlace ? -1 : 0);
    EXPECT_EQ(p->description, "");
    // Blocks made without a dialog hold zeroed text settings, whereas those of effects with a
    // dialog start from the QTextSettings defaults.
    EXPECT_EQ(p->textSettings, TextSettingsZero());
    FnFree(p);
    // FnFree takes the pointer by reference and clears it, so the variable can go straight into
    // the next FnDialog call.
    EXPECT_EQ(p, nullptr);
  }
  EXPECT_EQ(asked, 0);
}

TEST_F(ImpressProtocol, DialogRecordLabelsAndRanges) {
  struct Row {
    int32_t id;
    const char* kind;
    // The range in the label is written with the effect's decimals, so 0.01..5 with two decimals
    // reads "(0.01..5.00)". One-value effects still get a second label, with 0..0 in these rows
    // except for effect 21.
    const char *label1, *label2;
    double mn, mx, v0, largeStep;
    int32_t decimals;
  } rows[] = {
      {1, "rgb", "Percent (-100..100)", "Percent (-100..100)", -100, 100, 0, 10, 0},
      {14, "rgb", "Value (0.01..5.00)", "Value (0.01..5.00)", 0.01, 5, 1, 1, 2},
      {32, "rgb", "Reference (0..255)", "Reference (0..255)", 0, 255, 255, 10, 0},
      {29, "rgb", "Value (1..255)", "Value (1..255)", 1, 255, 128, 10, 0},
      {7, "one", "Tolerance (1..254)", "Tolerance (0..0)", 1, 254, 1, 10, 0},
      {16, "one", "Degrees (-180..180)", "Degrees (0..0)", -180, 180, 0, 10, 0},
      {4, "one", "Radius in pixels (1..10)", "Radius in pixels (0..0)", 1, 10, 1, 1, 0},
      {23, "one", "Radius in pixels (1..7)", "Radius in pixels (0..0)", 1, 7, 1, 1, 0},
      {33, "one", "Percent (1..100)", "Percent (0..0)", 1, 100, 50, 10, 0},
      {21, "one", "Percent (1..100)", "Percent (1..100)", 1, 100, 1, 10, 0},
      {24, "two", "Block width in pixels (2..64)", "Block height in pixels (2..64)", 2, 64, 2, 10, 0},
      {6, "deint", "Value (0..0)", "Value (0..0)", 0, 0, 0, 10, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    QDlgData seen;
    std::string kind;
    // Builds a callback that notes which slot was called and copies the record it received. k is
    // captured by value because the parameter is gone by the time the callback runs; seen and kind
    // outlive it and are captured by reference.
    auto entry = [&](const char* k) {
      return [&, k](QDlgData& d) {
        seen = d;
        kind = k;
        return true;
      };
    };
    // The order of the slots is fixed: one value, two values, three colour values, deinterlace,
    // text.
    FnSetDialogs({entry("one"), entry("two"), entry("rgb"), entry("deint"), entry("text")});
    QFunParams* p = nullptr;
    EXPECT_TRUE(FnDialog(r.id, p));
    EXPECT_EQ(kind, r.kind);
    QFunData names;
    FnInit(r.id, names);
    EXPECT_EQ(seen.caption, names.name);
    EXPECT_EQ(seen.label1, r.label1);
    EXPECT_EQ(seen.label2, r.label2);
    EXPECT_DOUBLE_EQ(seen.minimum, r.mn);
    EXPECT_DOUBLE_EQ(seen.maximum, r.mx);
    EXPECT_DOUBLE_EQ(seen.value[0], r.v0);
    EXPECT_DOUBLE_EQ(seen.largeStep, r.largeStep);
    // Effect 14 is the only row with decimals, so it alone steps by hundredths.
    EXPECT_DOUBLE_EQ(seen.smallStep, r.id == 14 ? 0.01 : 1.0);
    EXPECT_EQ(seen.decimals, r.decimals);
    EXPECT_EQ(seen.textSettings, QTextSettings{});  // a new block starts from the text defaults
    FnFree(p);
  }
}

// The description rounds while the block keeps the exact number: 12.9 is shown as 13 and stored as
// 12.9. When the effect runs, the value is cut to 12, as RunUsesCheckedValues shows.
TEST_F(ImpressProtocol, DescriptionsAfterTheDialog) {
  struct Row {
    int32_t id;
    double v[3];
    const char* description;
  } rows[] = {
      {3, {12.9, 0, -5}, ":  R= 13, G= 0, B= -5"},    {14, {0.45, 1, 2.5}, ":  R= 0.45, G= 1.00, B= 2.50"},
      {32, {255, 128, 7}, ":  R= 255, G= 128, B= 7"}, {26, {-40, 0, 0}, ":  value= -40"},
      {24, {16, 8, 0}, ":  width= 16, height= 8"},    {6, {1, 1, 0}, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    auto set = [&](QDlgData& d) {
      for (int i = 0; i < 3; ++i) d.value[i] = r.v[i];
      return true;
    };
    // The same callback fills every slot, so the table need not say which dialog an effect opens.
    FnSetDialogs({set, set, set, set, set});
    QFunParams* p = nullptr;
    EXPECT_TRUE(FnDialog(r.id, p));
    EXPECT_EQ(p->description, r.description);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(p->value[i], r.v[i]);
    // an existing block hands its own values to the dialog
    QDlgData seen;
    // The comma expression copies the record and then returns false, which stands for Cancel. The
    // text slot stays empty because no row uses effect 34.
    FnSetDialogs({[&](QDlgData& d) { return seen = d, false; },
                  [&](QDlgData& d) { return seen = d, false; },
                  [&](QDlgData& d) { return seen = d, false; },
                  [&](QDlgData& d) { return seen = d, false; },
                  {}});
    // A cancelled dialog returns false but leaves the existing block allocated, with its old
    // values and description.
    EXPECT_FALSE(FnDialog(r.id, p));
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(seen.value[i], r.v[i]);
    EXPECT_EQ(p->description, r.description);
    FnFree(p);
  }
}

TEST_F(ImpressProtocol, AddTextDialog) {
  std::string text = "Hello\r\nWorld";
  bool confirm = true;
  // text and confirm are captured by reference, so assigning to them later changes what the
  // installed callback does without another FnSetDialogs.
  FnSetDialogs({{}, {}, {}, {}, [&](QDlgData& d) {
                  d.textSettings.text = text;
                  return confirm;
                }});
  QFunParams* p = nullptr;
  EXPECT_TRUE(FnDialog(34, p));
  EXPECT_EQ(p->usedSize, 765);
  EXPECT_EQ(p->inPlace, -1);
  // The description quotes only the first line of the text, up to the line break, while the block
  // keeps all of it.
  EXPECT_EQ(p->description, ": \"Hello\"");
  EXPECT_EQ(p->textSettings.text, "Hello\r\nWorld");
  EXPECT_EQ(p->textSettings.fontName, "Arial");
  // a cancelled dialog whose previews changed the record keeps the block's text and description
  text = "Preview only";
  confirm = false;
  EXPECT_FALSE(FnDialog(34, p));
  // The callback has already changed the record by the time it returns false, so the block may
  // take over the text only after a confirmed dialog.
  EXPECT_EQ(p->textSettings.text, "Hello\r\nWorld");
  EXPECT_EQ(p->description, ": \"Hello\"");
  // the longest text still fits the description field
  text = std::string(255, 'x');
  confirm = true;
  EXPECT_TRUE(FnDialog(34, p));
  // The opening colon, space and quote, the 255 letters and the closing quote make 259 bytes,
  // which must be cut to the 255 the stored field can hold.
  EXPECT_EQ(p->description.size(), 255u);
  FnFree(p);
}

TEST_F(ImpressProtocol, MissingEntryOrIdGivesFalse) {
  QFunParams* p = nullptr;
  EXPECT_FALSE(FnDialog(3, p));  // nothing installed
  // The block is created before the missing callback is noticed, so a false result does not mean
  // that p is null. For an unknown id nothing is created and p stays null.
  ASSERT_NE(p, nullptr);         // the caller owns the new block
  EXPECT_EQ(p->usedSize, 28);
  FnFree(p);
  for (int32_t id : {0, 35}) {
    EXPECT_FALSE(FnDialog(id, p));
    EXPECT_EQ(p, nullptr);
  }
}

TEST_F(ImpressProtocol, MakeStr) {
  struct Row {
    int32_t id;
    const char* description;
  } rows[] = {
      {1, ":  R= 12, G= -3, B= 0"},
      {14, ":  R= 12.30, G= -3.00, B= 0.25"},
      {4, ":  value= 12"},
      {24, ":  width= 12, height= -3"},
      {32, ""},
      {33, ""},
      {34, ""},
      {30, ""},
      {6, ""},
  };
  for (const Row& r : rows) {
    QFunParams p;
    p.value[0] = 12.3, p.value[1] = -3, p.value[2] = 0.25;
    // The old text must not survive: effects without a text form here get an empty description.
    // Effect 32 is one of them, although its dialog does write a description.
    p.description = "old";
    FnMakeStr(r.id, p);
    // Whole-number effects round, so 12.3 becomes 12 and 0.25 becomes 0, while effect 14 prints
    // two decimals.
    EXPECT_EQ(p.description, r.description) << r.id;
  }
}

TEST_F(ImpressProtocol, RunUsesCheckedValues) {
  Qimg src, dst;
  MakeImg(src, 2, 1, 24, [](int32_t, int32_t, uint8_t* p) { p[0] = p[1] = p[2] = 100; });
  QFunParams p;
  Qimg* result = nullptr;
  // Finite values outside the range are clamped to the nearest limit, but NaN and both infinities
  // are replaced by the default. NaN needs its own check, because every ordered comparison with it
  // is false and a plain clamp could let it through.
  struct Row {
    int32_t id;
    double v0;
    uint8_t expect;
  } rows[] = {
      {3, 12.9, 130},  // Trunc: 12 -> k = 30
      {3, -12.9, 70},
      {3, 1e300, 255},                                     // clamped to 100
      {3, std::numeric_limits<double>::quiet_NaN(), 100},  // the default 0
      {3, -std::numeric_limits<double>::infinity(), 100},
      {25, -5, 0},                                         // clamped to 1: two levels
      {14, std::numeric_limits<double>::infinity(), 100},  // default 1
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.v0);
    Qimg work;
    // These effects write into their source, so each row works on a fresh copy of the level 100.
    ImgCopy(src, work);
    p.value[0] = p.value[1] = p.value[2] = r.v0;
    FnRun(r.id, work, dst, result, &p);
    EXPECT_EQ(result, &work);
    EXPECT_EQ(work.data[2], r.expect);
    ImgFree(work);
  }
  // Gamma takes its values as they are
  p.value[0] = p.value[1] = p.value[2] = 0.45;
  FnRun(14, src, dst, result, &p);
  uint8_t t[256];
  GammaCalc_(0.45, t);
  // The value 0.45 must reach the table uncut; a whole-number cut would make it 0. The check after
  // this one makes sure that the table really changes level 100, so an effect that did nothing
  // cannot pass.
  EXPECT_EQ(src.data[0], t[100]);
  EXPECT_NE(t[100], 100);
  // in place comes from the descriptor, not from the block
  ImgFree(src);
  MakeImg(src, 2, 1, 24, [](int32_t, int32_t, uint8_t* p) { p[0] = p[1] = p[2] = 100; });
  // The flag in the block is set to the opposite of what each effect does: -1 for effect 28, which
  // still writes to dst, and 0 for effect 19, which still works in its source.
  p.inPlace = -1;
  FnRun(28, src, dst, result, &p);
  EXPECT_EQ(result, &dst);
  p.inPlace = 0;
  FnRun(19, src, dst, result, &p);
  EXPECT_EQ(result, &src);
  // Effect 19 turns 100 into 255 - 100 = 155.
  EXPECT_EQ(src.data[0], 155);
  ImgFree(src);
  ImgFree(dst);
}

TEST_F(ImpressProtocol, UnknownIdsChangeNothing) {
  Qimg src, dst;
  MakeImg(src, 3, 2, 24, [](int32_t x, int32_t y, uint8_t* p) { PatternFill(x, y, p, 3); });
  const auto before = Bytes(src);
  QFunParams p;
  for (int32_t id : {0, 35, -7, 1000}) {
    Qimg* result = nullptr;
    FnRun(id, src, dst, result, &p);
    EXPECT_EQ(result, &src);
    EXPECT_EQ(Bytes(src), before);
    EXPECT_FALSE(ImgIsAlloc(dst));
  }
  Qimg* result = nullptr;
  // A known effect without a parameter block is treated like an unknown id: the source comes back
  // unchanged.
  FnRun(3, src, dst, result, nullptr);
  EXPECT_EQ(result, &src);
  EXPECT_EQ(Bytes(src), before);
  ImgFree(src);
}

TEST_F(ImpressProtocol, MotionBlurHistoryAndCopies) {
  QFunParams* p = nullptr;
  FnSetDialogs({[](QDlgData&) { return true; }, {}, {}, {}, {}});
  ASSERT_TRUE(FnDialog(33, p));
  EXPECT_EQ(p->inPlace, 0);
  // At the default of 50 percent the second frame gives (0 + 200) / 2 = 100 and the third (100 +
  // 200) / 2 = 150. The history therefore holds the mixed result; with the previous source frame
  // the third would be 200.
  const uint8_t frames[] = {0, 200, 200}, expect[] = {0, 100, 150};
  for (int i = 0; i < 3; ++i) {
    Qimg src, dst;
    MakeImg(src, 2, 2, 24, [&](int32_t, int32_t, uint8_t* px) { px[0] = px[1] = px[2] = frames[i]; });
    Qimg* result = nullptr;
    FnRun(33, src, dst, result, p);
    EXPECT_EQ(result, &dst);
    EXPECT_EQ(dst.data[0], expect[i]) << i;
    // Both pictures are freed after each frame, so the history in the block must own its pixels
    // and not point into either.
    ImgFree(src);
    ImgFree(dst);
  }
  EXPECT_TRUE(ImgIsAlloc(p->history));
  QFunParams* copy = nullptr;
  FnCopy(copy, *p);
  ASSERT_NE(copy, nullptr);
  // Both blocks are freed below, so a shared picture would be released twice.
  EXPECT_FALSE(ImgIsAlloc(copy->history));  // never shared
  EXPECT_EQ(copy->usedSize, p->usedSize);
  EXPECT_EQ(copy->inPlace, p->inPlace);
  EXPECT_EQ(copy->description, p->description);
  EXPECT_EQ(copy->value[0], p->value[0]);
  // FnDone releases only the history. The block itself stays valid until FnFree.
  FnDone(33, p);
  EXPECT_FALSE(ImgIsAlloc(p->history));
  FnFree(copy);
  FnFree(p);
}

// ---------- stored forms ----------

const char* kStructScript = R"PY(
import struct
def ss(s, n):
    b = s.encode('utf-8')
    return bytes([len(b)]) + b + b'\0' * (n - len(b))
def ts(font='Arial', h=24, cs=0, tc=0xFFFFFF, st=1, ef=1, sx=2, sy=2, sc=0, tx=8, ty=8, text='', bc=0xC0C0C0):
    return (ss(font, 128) + struct.pack('<8i', h, cs, tc, st, ef, sx, sy, sc) + b'\0' * 12 +
            struct.pack('<2i', tx, ty) + ss(text, 255) + struct.pack('<i', bc))
def params(used, inplace, vals, desc, tsb):
    return struct.pack('<2i8d', used, inplace, *vals) + ss(desc, 255) + tsb + b'\0' * 796
zero = b'\0' * 441
print(params(4, 0, [0] * 8, '', zero).hex())
print(params(28, -1, [12.9, 0, -5, 0, 0, 0, 0, 0], ':  R= 13, G= 0, B= -5', ts()).hex())
print(params(765, -1, [0] * 8, ': "Hello"', ts(text='Hello\r\nWorld')).hex())
print((struct.pack('<i', 7) + ss('N' * 63 + 'e', 64) + struct.pack('<5i', 10, 999999999, 1, 2, 0)).hex())
)PY";

// The script packs the same records independently. A text is one length byte plus a zero-padded
// field of fixed size, and numbers are little-endian. The first three lines are parameter blocks
// in the order of ids below, and the fourth is a QFunData record.
TEST_F(ImpressProtocol, StoredBytesMatchStructLayout) {
  const ts::testing::ToolResult py = ts::testing::RunTool({"python3", "-c", kStructScript});
  ASSERT_EQ(py.status, 0) << "python3 is needed";
  std::istringstream lines(py.out);
  std::vector<std::string> expect;
  for (std::string l; std::getline(lines, l);) expect.push_back(l);
  ASSERT_EQ(expect.size(), 4u);

  FnSetDialogs({{},
                {},
                [](QDlgData& d) {
                  d.value[0] = 12.9, d.value[1] = 0, d.value[2] = -5;
                  return true;
                },
                {},
                [](QDlgData& d) {
                  d.textSettings.text = "Hello\r\nWorld";
                  return true;
                }});
  const int32_t ids[3] = {2, 3, 34};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(ids[i]);
    QFunParams* p = nullptr;
    ASSERT_TRUE(FnDialog(ids[i], p));
    std::vector<uint8_t> bytes;
    ByteWriter w(bytes);
    EXPECT_TRUE(FunParamsStore(w, *p));
    ASSERT_EQ(bytes.size(), kFunParamsSize);
    EXPECT_EQ(Hex(bytes), expect[size_t(i)]);
    // load and store again: the same bytes; any shorter input fails and leaves the block
    QFunParams back;
    ByteReader r(bytes.data(), bytes.size());
    ASSERT_TRUE(FunParamsLoad(r, back));
    std::vector<uint8_t> again;
    ByteWriter w2(again);
    FunParamsStore(w2, back);
    EXPECT_EQ(again, bytes);
    // The lengths cut the input at or near field borders: 72 ends after the values, 328 after the
    // description, and 768 is one byte short of the end of the text settings. The value 99 shows
    // that nothing is written to the block until the whole input has been read.
    for (size_t n : {size_t(0), size_t(1), size_t(72), size_t(328), size_t(768), kFunParamsSize - 1}) {
      QFunParams cut;
      cut.usedSize = 99;
      ByteReader rc(bytes.data(), n);
      EXPECT_FALSE(FunParamsLoad(rc, cut)) << n;
      EXPECT_EQ(cut.usedSize, 99);
    }
    FnFree(p);
  }

  QFunData rec;
  rec.id = 7;
  // 63 letters and one more make exactly 64 bytes, the full width of the name field.
  rec.name = std::string(63, 'N') + "e";
  rec.firstFrame = 10;
  rec.startSetting = 1;
  rec.endSetting = 2;
  QFunParams dummy;
  rec.funParamsP = &dummy;  // never written
  std::vector<uint8_t> bytes;
  ByteWriter w(bytes);
  EXPECT_TRUE(FunDataStore(w, rec));
  // The last stored integer is 0 although funParamsP is set, since an address would mean nothing
  // to a later reader. The 999999999 in the script is the default of lastFrame, which is not
  // assigned here.
  EXPECT_EQ(Hex(bytes), expect[3]);
  QFunData back;
  // Starting from a non-null pointer proves that loading clears it.
  back.funParamsP = &dummy;
  ByteReader r(bytes.data(), bytes.size());
  ASSERT_TRUE(FunDataLoad(r, back));
  EXPECT_EQ(back.funParamsP, nullptr);
  EXPECT_EQ(back.name, rec.name);
  EXPECT_EQ(back.lastFrame, FN_LAST_FRAME);
  ByteReader rs(bytes.data(), bytes.size() - 1);
  EXPECT_FALSE(FunDataLoad(rs, back));
  EXPECT_EQ(back.name, rec.name);
}

TEST_F(ImpressProtocol, LoadClearsHistoryAndCutsGrownTexts) {
  std::vector<uint8_t> bytes(kFunParamsSize, 0);
  // description: 255 bytes of 0xE9, Windows-1252 for e-acute: 510 bytes as UTF-8
  bytes[72] = 255;
  for (int i = 0; i < 255; ++i) bytes[size_t(73 + i)] = 0xE9;
  // text settings: the text field likewise, and a 'history' that claims a picture
  bytes[328 + 181] = 255;
  for (int i = 0; i < 255; ++i) bytes[size_t(328 + 182 + i)] = 0xE9;
  // The text settings end at 328 + 441 = 769. The bytes after them must be ignored, because a
  // picture pointer taken from stored data would refer to no live memory.
  for (int i = 0; i < 40; ++i) bytes[size_t(769 + i)] = 0x7F;
  QFunParams p;
  ByteReader r(bytes.data(), bytes.size());
  ASSERT_TRUE(FunParamsLoad(r, p));
  // Each character grows to two bytes, so a cut at 255 would split the 128th. The result is 127
  // characters, or 254 bytes.
  EXPECT_EQ(p.description.size(), 254u);  // whole characters only
  EXPECT_TRUE(IsValidUtf8(p.description));
  EXPECT_EQ(p.textSettings.text.size(), 254u);
  EXPECT_EQ(p.history.data, nullptr);
  EXPECT_EQ(p.history.width, 0);
  // and what was loaded can be stored again without losing the text
  std::vector<uint8_t> out;
  ByteWriter w(out);
  EXPECT_TRUE(FunParamsStore(w, p));
  QFunParams back;
  ByteReader r2(out.data(), out.size());
  ASSERT_TRUE(FunParamsLoad(r2, back));
  // The shortened text is valid UTF-8 and fits its field, so a second load must neither convert it
  // again nor cut it further.
  EXPECT_EQ(back.textSettings.text, p.textSettings.text);
}

// ---------- random source ----------

TEST_F(ImpressProtocol, GeneratorAnchors) {
  RandSetSeed(1);
  const uint32_t seeds[] = {134775814u, 3698175007u, 870078620u, 1172187917u};
  for (uint32_t s : seeds) {
    // The generator multiplies the seed by 134775813 and adds 1, modulo 2^32, so seed 1 gives
    // 134775814. Random(0) must advance it as well, or all later draws would shift.
    Random(0);  // still a draw
    EXPECT_EQ(RandSeed(), s);
  }
  RandSetSeed(1);
  std::vector<int32_t> draws;
  for (int i = 0; i < 6; ++i) draws.push_back(Random(3));
  // A draw is the new seed times the range, divided by 2^32. The second one is 3698175007 * 3 /
  // 2^32, about 2.58, cut to 2.
  EXPECT_EQ(draws, (std::vector<int32_t>{0, 2, 0, 0, 2, 0}));
  RandSetSeed(1);
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(RandSeed(), 134775814u);

  using namespace std::chrono;
  // 12:34:56.789 UTC on some day
  const auto t = sys_days{year{2024} / 3 / 9} + hours{12} + minutes{34} + seconds{56} + milliseconds{789};
  RandSetClock([t] { return system_clock::time_point(t); });
  Randomize();
  // The seed is the number of milliseconds since midnight UTC, and the date plays no part: (12 *
  // 3600 + 34 * 60 + 56) * 1000 + 789 = 45296789.
  EXPECT_EQ(RandSeed(), 45296789u);
}

}  // namespace
}  // namespace ts::testing
