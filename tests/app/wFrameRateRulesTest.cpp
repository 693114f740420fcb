// The frame-rate dialog's rules: texts read as rates or durations, always
// within 0.001 .. 1,000,000 frames per second.
#include "app/wFrameRateRules.h"

#include <gtest/gtest.h>

#include <limits>

namespace ts {
namespace {

// Covers the conversions between typed text, durations and frame rates, and the texts shown for
// them. Unreadable text falls back to the initial rate, which is clamped as well: "abc" with an
// initial 0 gives 0.001.
TEST(FrameRateRules, RateTexts) {
  struct Case {
    const char* text;
    double initial, rate;
  } cases[] = {
      {"25", 30, 25},    {" 29.97 ", 30, 29.97}, {"abc", 30, 30},          {"", 12.5, 12.5},      {"0", 30, 0.001},
      {"-5", 30, 0.001}, {"2e7", 30, 1000000},   {"1000000", 30, 1000000}, {"0.0001", 30, 0.001}, {"abc", 0, 0.001},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(FpsFromRateText(c.text, c.initial), c.rate) << c.text;
}

TEST(FrameRateRules, DurationTexts) {
  struct Case {
    const char* text;
    double initial, rate;
  } cases[] = {
      {"0.04", 30, 25},
      {"00:00:02.000", 30, 0.5},
      {"0.5", 30, 2},
      {"abc", 25, 25},
      {"", 4, 4},
      {"0", 30, 1000000},
      {"0.0000001", 30, 1000000},
      {"00:00:00.000", 30, 1000000},
      {"2000", 30, 0.001},
      {"01:00:00", 30, 0.001},
  };
  // The rate is one divided by the seconds, then clamped: "0.04" gives 25, and "2000" gives
  // 0.0005, raised to 0.001. A zero duration means the highest rate, not the initial one.
  for (const Case& c : cases) EXPECT_NEAR(FpsFromDurationText(c.text, c.initial), c.rate, 1e-9) << c.text;
}

TEST(FrameRateRules, DurationsNeverLeaveTheRange) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  // One divided by the smallest denormal overflows to infinity, and NaN fails ordinary
  // comparisons, so both need to end at the upper limit explicitly.
  for (double d : {0.0, -1.0, tiny, 0.0000009, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(FpsFromDuration(d), 1000000.0) << d;
  EXPECT_DOUBLE_EQ(FpsFromDuration(0.000001), 1000000.0);
  EXPECT_DOUBLE_EQ(FpsFromDuration(0.1), 10.0);
  EXPECT_EQ(FpsFromDuration(1e9), 0.001);
}

TEST(FrameRateRules, ShownTexts) {
  struct Case {
    double rate;
    const char *rateText, *durationText;
  } cases[] = {
      {25, "25", "0.04"},
      {0.001, "0.001", "1000"},
      {1000000, "1000000", "0.000001"},
      {0.5, "0.5", "2"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FpsRateText(c.rate), c.rateText);
    EXPECT_EQ(FpsDurationText(c.rate), c.durationText);
  }
  EXPECT_EQ(FpsItemsText(1), "1 file selected");
  // Zero takes the plural; the singular is for 1.
  EXPECT_EQ(FpsItemsText(0), "0 files selected");
  EXPECT_EQ(FpsItemsText(12), "12 files selected");
}

}  // namespace
}  // namespace ts
