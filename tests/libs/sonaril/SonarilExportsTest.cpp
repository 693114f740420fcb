// The program binds the library's calls by name: its dynamic symbols are the
// functions of its public header, nothing of ours (nor C++ runtime code
// instantiated inside) besides.
#include <gtest/gtest.h>

#include "libs/sonaril/include/sonaril.h"
#include "tests/common/Exports.h"

namespace ts::testing {
namespace {

TEST(SonarilLibrary, ExportsOnlyItsOwnCalls) {
  EXPECT_TRUE(ExportsMatchHeader(reinterpret_cast<const void*>(&ov_create),
                                 TS_SOURCE_DIR "/libs/sonaril/include/sonaril.h", "SONARIL_API",
                                 {"ov_open_2", "ov_clear_2", "ov_create", "ov_write", "ov_close"}));
}

}  // namespace
}  // namespace ts::testing
