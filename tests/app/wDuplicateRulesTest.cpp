// The repeat-count dialog's rules: any text gives a count within 1 .. maximum.
#include "app/wDuplicateRules.h"

#include <gtest/gtest.h>

namespace ts {
namespace {

// Checks how typed text becomes a repeat count: whole numbers are clamped to 1 .. maximum, while
// other text, and digits too long for the type, give 1 rather than the maximum.
TEST(RepeatCountRules, CountsStayWithinOneAndTheMaximum) {
  struct Case {
    const char* text;
    int32_t maximum, count;
  } cases[] = {
      {"5", 50, 5},  {" +7 ", 50, 7}, {"50", 50, 50}, {"51", 50, 50},         {"0", 50, 1},
      {"-3", 50, 1}, {"abc", 50, 1},  {"", 50, 1},    {"99999999999", 50, 1}, {"2.5", 50, 1},
      {"5", 1, 1},   {"abc", 1, 1},   {"0", 1, 1},    {"100", 1, 1},          {"5", 0, 1},
  };
  // The lower bound wins over a maximum of 0, so "5" still gives 1.
  for (const Case& c : cases) EXPECT_EQ(RepeatCountFromText(c.text, c.maximum), c.count) << c.text << " " << c.maximum;
  EXPECT_EQ(RepeatMaxText(50), "(max. 50 times)");
  EXPECT_EQ(RepeatMaxText(1), "(max. 1 times)");
}

}  // namespace
}  // namespace ts
