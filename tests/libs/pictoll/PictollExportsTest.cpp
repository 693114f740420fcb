// The program binds the library's calls by name: its dynamic symbols are the
// functions of its public header, nothing of ours (nor C++ runtime code
// instantiated inside) besides.
#include <gtest/gtest.h>

#include "libs/pictoll/include/pictoll.h"
#include "tests/common/Exports.h"

namespace ts::testing {
namespace {

TEST(PictollLibrary, ExportsOnlyItsOwnCalls) {
  EXPECT_TRUE(ExportsMatchHeader(reinterpret_cast<const void*>(&read_JPEG_file),
                                 TS_SOURCE_DIR "/libs/pictoll/include/pictoll.h", "PICTOLL_API",
                                 {"read_JPEG_file", "info_JPEG_file", "write_JPEG_file", "ReadXpm", "WriteXpm",
                                  "ExternErrorSet", "ExternWarningSet", "ExternMessageSinkSet"}));
}

}  // namespace
}  // namespace ts::testing
