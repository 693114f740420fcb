// The rules of the Video Size Settings, Crop and Rotate dialogs in tables.
#include "app/OutputGeometry.h"

#include <gtest/gtest.h>

#include "formats/Common.h"

namespace ts {
namespace {

// Checks the arithmetic behind the size, crop and rotate dialogs without opening a window. Tests
// walk tables of inputs and expected results; this helper builds the settings record that the
// rescale and crop functions then change in place, so a fresh one is made for each table row. Text
// is first read into numbers, and the apply or recalculation step then brings those into a valid
// range. No state is shared between the tests.
QoutputData Sized(int32_t width, int32_t height, int32_t divisor = 1) {
  QoutputData d;
  d.resizedWidth = width;
  d.resizedHeight = height;
  d.divisor = divisor;
  return d;
}

TEST(RescaleRules, FieldsAreReadAndClamped) {
  struct Case {
    const char* text;
    int32_t current, size, divisor;
  } cases[] = {
      {"640", 1, 640, 256},  {" 480 ", 1, 480, 256},   {"+12", 1, 12, 12},   {"abc", 320, 320, 1},
      {"", 320, 320, 1},     {"0", 320, 1, 1},         {"-5", 320, 1, 1},    {"99999", 320, 16000, 256},
      {"12.5", 320, 320, 1}, {"16000", 1, 16000, 256}, {"257", 1, 257, 256},
  };
  // The same text goes through both readers, which differ in limit and fallback. Text that isn't a
  // whole number keeps the current size but gives divisor 1, so "12.5" yields 320 and 1. Numbers
  // out of range are clamped, not refused: "99999" yields 16000 and 256.
  for (const Case& c : cases) {
    EXPECT_EQ(Rescale_ReadSize(c.text, c.current), c.size) << c.text;
    EXPECT_EQ(Rescale_ReadDivisor(c.text), c.divisor) << c.text;
  }
  struct RatioCase {
    const char* text;
    int32_t width, height;
    double ratio;
  } ratios[] = {
      {"1.3333", 1, 1, 1.3333},  {"abc", 640, 480, 640.0 / 480.0}, {"", 720, 576, 1.25},       {"0", 1, 1, 1.0 / 16000},
      {"-2", 1, 1, 1.0 / 16000}, {"1e9", 1, 1, 16000.0},           {"abc", 16000, 0, 16000.0}, {"2", 640, 480, 2.0},
  };
  // Ratios are held between 1/16000 and 16000. Unreadable text falls back to width / height, and
  // with a height of 0 the expected result is the upper limit.
  for (const RatioCase& c : ratios) EXPECT_DOUBLE_EQ(Rescale_ReadRatio(c.text, c.width, c.height), c.ratio) << c.text;
}

TEST(RescaleRules, RecalculationFollowsTheKey) {
  struct Case {
    int32_t width, height, divisor;
    double ratio;
    bool fixed;
    char key;
    int32_t wantWidth, wantHeight;
  } cases[] = {
      {640, 100, 1, 1.3333, true, 'X', 640, 480},    // the typed width sets the height
      {640, 100, 16, 1.3333, true, 'X', 640, 480},   // already divisible
      {640, 100, 100, 1.3333, true, 'X', 600, 500},  // each side to its nearest multiple
      {640, 100, 1, 1.3333, true, 'A', 640, 480},
      {100, 480, 1, 1.3333, true, 'Y', 640, 480},   // the typed height sets the width
      {640, 100, 1, 1.3333, false, 'X', 640, 100},  // no fixed aspect: sides stay
      {641, 479, 2, 1.0, false, 'X', 642, 480},     // ties go up
      {3, 3, 16, 1.0, false, 'X', 16, 16},          // at least the divisor
      {16000, 100, 1, 1.0 / 16000, true, 'X', 16000, 16000},
      {16000, 16000, 256, 1.0, false, 'X', 15872, 15872},  // never above 16000
      {15990, 1, 100, 1.0, false, 'Y', 16000, 100},
      {1, 16000, 256, 16000.0, true, 'Y', 15872, 15872},
      {640, 480, 0, 1.0, false, 'X', 640, 480},  // a divisor out of range is clamped
  };
  for (const Case& c : cases) {
    QoutputData d = Sized(c.width, c.height, c.divisor);
    // The key tells which side was typed and so which one is derived: with 'X', 640 / 1.3333 =
    // 480.01 becomes 480; with 'Y', 480 * 1.3333 = 639.98 becomes 640. Rounding to the divisor
    // comes on top. 16000 / 256 = 62.5 would go up to 63 * 256 = 16128, above the limit, so the
    // result is 62 * 256 = 15872.
    Rescale_Recalc(d, c.ratio, c.fixed, c.key);
    EXPECT_EQ(d.resizedWidth, c.wantWidth) << c.width << "x" << c.height << " /" << c.divisor << " " << c.key;
    EXPECT_EQ(d.resizedHeight, c.wantHeight) << c.width << "x" << c.height << " /" << c.divisor << " " << c.key;
    EXPECT_GE(d.resizedWidth, 1);
    EXPECT_LE(d.resizedHeight, 16000);
  }
}

TEST(RescaleRules, PresetsAndModeNames) {
  QoutputData d = Sized(320, 240);
  double ratio = 1.0;
  int heading = -1;
  for (size_t i = 0; i < kPstVideoRes.size(); ++i)
    if (std::string(kPstVideoRes[i].name).rfind("== PAL ==", 0) == 0) heading = int(i);
  // Guards the index below: heading stays -1 if no entry begins with that text.
  ASSERT_GE(heading, 0);
  // A heading in the preset list isn't a size. It has to be refused with width, height and ratio
  // left as they were.
  EXPECT_FALSE(Rescale_ApplyPreset(d, ratio, kPstVideoRes[heading].width, kPstVideoRes[heading].height));
  EXPECT_EQ(d.resizedWidth, 320);
  EXPECT_EQ(d.resizedHeight, 240);
  EXPECT_EQ(ratio, 1.0);
  EXPECT_TRUE(Rescale_ApplyPreset(d, ratio, 720, 576));
  EXPECT_EQ(d.resizedWidth, 720);
  EXPECT_EQ(d.resizedHeight, 576);
  EXPECT_DOUBLE_EQ(ratio, 1.25);
  QVList small, large;
  VListPopulateSmallModes(small);
  VListPopulateLargeModes(large);
  EXPECT_EQ(Rescale_ModeName(small, 0), "Stretch");
  EXPECT_EQ(Rescale_ModeName(large, 0), "Shrink");
  EXPECT_EQ(Rescale_ModeName(large, 3), "Center");
  // Index 7 here and -1 below give the same names as index 0, so a bad index falls back to the
  // first mode.
  EXPECT_EQ(Rescale_ModeName(small, 7), "Stretch");
  EXPECT_EQ(Rescale_ModeName(large, -1), "Shrink");
  VList_Free(small);
  VList_Free(large);
}

TEST(CropRules, MarginsKeepAtLeastOnePixel) {
  struct Case {
    int32_t width, height, left, top, right, bottom;
    int32_t wantLeft, wantTop, wantRight, wantBottom, cropWidth, cropHeight;
  } cases[] = {
      {320, 240, 500, 0, 40, 0, 319, 0, 0, 0, 1, 240},       // left 500 on 320
      {320, 240, 10, 20, 30, 40, 10, 20, 30, 40, 280, 180},  // inside
      {320, 240, 0, 0, 0, 0, 0, 0, 0, 0, 320, 240},          // no cropping
      {320, 240, -5, -1, 400, 300, 0, 0, 319, 239, 1, 1},
      {320, 240, 100, 200, 219, 39, 100, 200, 219, 39, 1, 1},
      {1, 1, 3, 3, 3, 3, 0, 0, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    QoutputData d = Sized(c.width, c.height);
    d.cropLeft = c.left;
    d.cropTop = c.top;
    d.cropRight = c.right;
    d.cropBottom = c.bottom;
    // The left and top margins are settled first, and the opposite ones get what is left. Left 500
    // on width 320 becomes 319, so right 40 has to drop to 0 and one pixel remains. Left 100 with
    // right 219 also leaves 320 - 319 = 1 and passes unchanged.
    const QCropSize s = Crop_Apply(d);
    EXPECT_EQ((std::vector<int32_t>{d.cropLeft, d.cropTop, d.cropRight, d.cropBottom}),
              (std::vector<int32_t>{c.wantLeft, c.wantTop, c.wantRight, c.wantBottom}))
        << c.left << " " << c.top << " " << c.right << " " << c.bottom;
    EXPECT_EQ(s.width, c.cropWidth);
    EXPECT_EQ(s.height, c.cropHeight);
    EXPECT_DOUBLE_EQ(s.ratio, double(c.cropWidth) / c.cropHeight);
  }
  QoutputData empty = Sized(0, 0);
  EXPECT_EQ(Crop_Apply(empty).ratio, 0.0);  // no size, no division
  for (const char* t : {"abc", "", "1.5"}) EXPECT_EQ(Crop_ReadMargin(t), 0) << t;
  EXPECT_EQ(Crop_ReadMargin(" 12 "), 12);
  // Reading doesn't limit the sign, so a negative margin gets through here and becomes 0 only in
  // Crop_Apply.
  EXPECT_EQ(Crop_ReadMargin("-3"), -3);  // clamped by the apply
}

TEST(CropRules, RectangleOnThePreview) {
  QoutputData d = Sized(320, 240);
  d.cropLeft = 10;
  d.cropTop = 5;
  d.cropRight = 31;
  d.cropBottom = 15;
  // Right and bottom are edges measured from the origin, not margins: (320 - 31) * 0.5 = 144.5 and
  // (240 - 15) * 0.5 = 112.5. These halves go down, as does 5 * 0.5 = 2.5 for the top.
  const QCropRect r = Crop_DisplayRect(d, 0.5);
  EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}), (std::vector<int32_t>{5, 2, 144, 112}));
  const QCropRect full = Crop_DisplayRect(Sized(320, 240), 1.0);
  EXPECT_EQ((std::vector<int32_t>{full.left, full.top, full.right, full.bottom}),
            (std::vector<int32_t>{0, 0, 320, 240}));
}

TEST(RotateRules, ButtonsAndStoredValues) {
  struct Case {
    int32_t rotation, button, stored;
  } cases[] = {{0, kRotateNoChange, 0}, {1, kRotateRight, 1},    {2, kRotateUpside, 2},
               {3, kRotateLeft, 3},     {4, kRotateNoChange, 0}, {-1, kRotateNoChange, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(Rotate_ButtonOf(c.rotation), c.button) << c.rotation;
    // The trip to the button and back keeps 1, 2 and 3, while 4 and -1 select the no-change button
    // and are stored as 0.
    EXPECT_EQ(Rotate_ValueOf(Rotate_ButtonOf(c.rotation)), c.stored) << c.rotation;
  }
}

}  // namespace
}  // namespace ts
