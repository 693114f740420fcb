// Whole-program runs from a session and from a file list: the blocks they
// name are what gets written. Sessions come from tests/app/session_file.py,
// pictures from ImageMagick.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

namespace fs = std::filesystem;

// Pads to three digits, so 3 becomes "003" and 10 becomes "010"; names written out by hand in the
// tests, such as f001.bmp and o006.bmp, rely on this width.
std::string Num(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%03d", n);
  return b;
}

class TslomSessionRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", dir_.File("state").c_str(), 1);
    fs::create_directories(dir_.File("seq"));
    fs::create_directories(dir_.File("out"));
    // ten pictures with a different grey and a mark each
    for (int n = 1; n <= 10; ++n) {
      // The greys run from 20 to 200, so they stay within a byte and differ from the white mark; a
      // picture taken from the wrong place differs in all 1200 pixels.
      const std::string g = std::to_string(20 * n);
      ToolResult r = RunTool({"convert", "-size", "40x30", "xc:rgb(" + g + "," + g + "," + g + ")", "-fill", "white",
                              "-draw", "point " + std::to_string(n) + ",3", "-type", "TrueColor", "BMP3:" + Seq(n)},
                             nullptr, ToolStderr::kDiscard);
      ASSERT_EQ(r.status, 0);
    }
  }
  std::string Seq(int n) const { return dir_.File("seq/f" + Num(n) + ".bmp"); }
  // Puts the program's path before the switches and merges its error output into the result, where
  // the tests look for messages. Relative names in the switches count from the test's folder.
  ToolResult Tslom(std::vector<std::string> switches) const {
    switches.insert(switches.begin(), TS_TSLOM);
    return RunTool(switches, nullptr, ToolStderr::kMerge, dir_.File(""));
  }
  // The five written pictures are members 3..7, pixel for pixel.
  void ExpectMembersThreeToSeven() const {
    for (int i = 1; i <= 5; ++i) {
      // The offset of 2 pairs o001 with f003 and o005 with f007. compare exits with 0 only for
      // equal pictures, so a missing output fails here too.
      ToolResult c = RunTool({"compare", "-metric", "AE", Seq(i + 2), dir_.File("out/o" + Num(i) + ".bmp"), "null:"},
                             nullptr, ToolStderr::kMerge);
      EXPECT_EQ(c.status, 0) << i << ": " << c.out;
    }
    EXPECT_FALSE(fs::exists(dir_.File("out/o006.bmp")));
  }
  TempDir dir_;
};

TEST_F(TslomSessionRun, SessionBlocksAreWhatIsWritten) {
  // The 2 and 6 are the first and last picture counted from 0, both included, which gives f003 to
  // f007. The times agree at 30 per second: 2/30, 7/30 and 10/30. The hexadecimal constant is
  // above the int32 range, so the cast writes it as a negative number.
  const std::string block = "[0,2,6,10,30,0," + std::to_string(int32_t(0xAF100D7C)) + ",0,0.0666,0.2333,0.3333]";
  const std::string spec = "{\"chunks\":[{\"id\":2,\"blocks\":[{\"name\":\"" + Seq(1) + "\",\"block\":" + block +
                           "}]},{\"id\":3,\"blocks\":[]},{\"id\":4,\"effects\":[]}]}";
  ToolResult py =
      RunTool({"python3", std::string(TS_SOURCE_DIR) + "/tests/app/session_file.py", dir_.File("s.tsh"), spec});
  ASSERT_EQ(py.status, 0);
  ToolResult a = Tslom({"/OpenSession=s.tsh", "/SaveVideo=out/o001.bmp", "/Start", "/Exit"});
  EXPECT_EQ(a.status, 0) << a.out;
  ExpectMembersThreeToSeven();
}

TEST_F(TslomSessionRun, ListBlocksAreWhatIsWritten) {
  // Here vIn counts from 1, so 3 with a length of 5 names the same pictures as 2 to 6 in the
  // session. The bare name is found beside the list in seq, not in the working directory.
  WriteAll(dir_.File("seq/l.vfl"), std::string("f001.bmp|vIn=3|vLen=5|vFps=30|aIn=1|aLen=0\r\n"));
  ToolResult a = Tslom({"/OpenList=seq/l.vfl", "/SaveVideo=out/o001.bmp", "/Start", "/Exit"});
  EXPECT_EQ(a.status, 0) << a.out;
  ExpectMembersThreeToSeven();
}

TEST_F(TslomSessionRun, ADamagedSessionEndsWithAnError) {
  WriteAll(dir_.File("bad.tsh"), std::vector<uint8_t>(151, 0));
  ToolResult a = Tslom({"/OpenSession=bad.tsh", "/SaveVideo=out/o001.bmp", "/Start", "/Exit"});
  EXPECT_EQ(a.status, 2) << a.out;
  EXPECT_NE(a.out.find("Error opening session"), std::string::npos) << a.out;
}

}  // namespace
}  // namespace ts::testing
