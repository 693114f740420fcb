// Links the shared library itself: the C API is exported and callable.
#include <gtest/gtest.h>

#include "vantrel.h"

TEST(VantrelAbi, ExportsAreCallable) {
  EXPECT_EQ(mpg_get_type(nullptr), MPEG_TYPE_NONE);
  EXPECT_EQ(mpg_get_type("/nonexistent/file.mpg"), MPEG_TYPE_NONE);
  EXPECT_EQ(mpg_get_type("/dev/null"), MPEG_TYPE_NONE);  // not a regular file
}
