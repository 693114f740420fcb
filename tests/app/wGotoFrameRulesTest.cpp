// The go-to dialog's rules: its texts per unit and the reading of absolute
// and relative positions.
#include "app/wGotoFrameRules.h"

#include <gtest/gtest.h>

#include "core/ErrMon.h"

namespace ts {
namespace {

// Covers the go-to dialog's captions and its parsing of typed positions. Frames are counted from 0
// inside and from 1 in the texts, so a last frame of 99 is shown as 100 and a typed "3" is read as
// 2. Times are held in seconds.
TEST(GotoRules, Texts) {
  EXPECT_EQ(GotoGroupCaption(0), "Enter new position in frames");
  EXPECT_EQ(GotoGroupCaption(1), "Enter new position in time [hh:mm:ss.msec]");
  EXPECT_EQ(GotoGroupCaption(5), "Enter new position ");
  EXPECT_EQ(GotoMaxLabel(0, 99), "(last frame is 100)");
  EXPECT_EQ(GotoMaxLabel(0, 0), "(last frame is 1)");
  EXPECT_EQ(GotoMaxLabel(1, 65.5), "(maximum time is 01:05.500)");
  EXPECT_EQ(GotoMaxLabel(1, 3725.25), "(maximum time is 01:02:05.250)");
  EXPECT_EQ(GotoMaxLabel(2, 99), "()");
}

TEST(GotoRules, ReadsAbsoluteAndRelativePositions) {
  struct Case {
    int32_t unit;
    const char* text;
    double given, position;
    int32_t relative;
  } cases[] = {
      {0, "3", 9, 2, 0},
      {0, "1", 9, 0, 0},
      {0, " 3 ", 9, 2, 0},
      {0, "+3", 9, 3, -1},
      {0, "-3", 9, -3, -1},
      {0, " + 3 ", 9, 3, -1},
      {0, "abc", 9, 9, 0},
      {0, "", 9, 9, 0},
      {0, "+abc", 9, 0, -1},  // a relative text that is no number moves nowhere
      {0, "-", 9, 0, -1},
      {1, "01:05.500", 12.5, 65.5, 0},
      {1, "00:01:05.500", 12.5, 65.5, 0},
      {1, "+00:00:05.000", 12.5, 5, -1},
      {1, "-00:01:05.000", 12.5, -65, -1},
      {1, "-5", 12.5, -5, -1},
      {1, "abc", 12.5, 12.5, 0},
      {1, "+abc", 12.5, 0, -1},
      {3, "5", 12.5, NOT_GIVEN, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value the function does not produce, which proves that it sets the flag in each
    // row, to 0 or -1.
    int32_t relative = 99;
    // A sign makes the text an offset, which is not shifted by one: "+3" gives 3 where "3" gives
    // 2. Unreadable text without a sign returns the given position, and an unknown unit returns
    // NOT_GIVEN.
    EXPECT_DOUBLE_EQ(GotoReadPosition(c.text, c.unit, c.given, relative), c.position) << c.unit << " " << c.text;
    EXPECT_EQ(relative, c.relative) << c.unit << " " << c.text;
  }
}

}  // namespace
}  // namespace ts
