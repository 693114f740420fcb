// The program binds the library's calls by name: its dynamic symbols are the
// functions of its public header, nothing of ours (nor C++ runtime code
// instantiated inside) besides.
#include <gtest/gtest.h>

#include "libs/vantrel/include/vantrel.h"
#include "tests/common/Exports.h"

namespace ts::testing {
namespace {

TEST(VantrelLibrary, ExportsOnlyItsOwnCalls) {
  EXPECT_TRUE(ExportsMatchHeader(
      reinterpret_cast<const void*>(&mpg_get_type), TS_SOURCE_DIR "/libs/vantrel/include/vantrel.h", "VANTREL_API",
      {"mpg_get_type", "OpenMPEG", "GetMPEGFrame", "SeekMPEG", "GetMPEGInfo", "CloseMPEG", "PLVXErrorFuncSet",
       "mpg_audio_open", "mpg_audio_info", "mpg_audio_seek", "mpg_audio_read", "mpg_audio_close"}));
}

}  // namespace
}  // namespace ts::testing
