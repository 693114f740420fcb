// Typed settings access over the settings-file store.
#include <gtest/gtest.h>

#include <unistd.h>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/Preferences.h"
#include "tests/common/ToolRun.h"

namespace fs = std::filesystem;
using namespace ts;

namespace {

// Gives each test its own directory; the settings file doesn't exist until Put or a write creates
// it.
class Prefs : public ::testing::Test {
 protected:
  fs::path dir, file;
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "ts-prefs-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so it needs the string's own writable buffer.
    dir = ::mkdtemp(t.data());
    file = dir / "tslom.ini";
  }
  void TearDown() override {
    // The selection is held outside the fixture, so it is dropped before its file disappears.
    PrefsPrepare("", "");
    fs::remove_all(dir);
  }
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // next read. Binary mode keeps the line ends exact.
  void Put(const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }
  std::string Bytes() {
    std::ifstream f(file, std::ios::binary);
    if (!f) return "<missing>";
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
};

TEST_F(Prefs, NothingSelectedReadsDefaultsAndWritesNothing) {
  Put("[Local]\r\nA=5\r\n");
  // One pass lacks the file name, the other the section; either is enough to disable access.
  for (auto [f, s] : {std::pair{std::string(), std::string("Local")}, std::pair{file.string(), std::string()}}) {
    PrefsPrepare(f, s);
    int32_t i = 1;
    PrefsReadInt("A", i, 7);
    EXPECT_EQ(i, 7);
    std::string str = "x";
    PrefsReadStr("A", str, "def");
    // Unlike the integer read, the text read yields an empty string here, not its default.
    EXPECT_EQ(str, "");
    PrefsWriteInt("A", 9);
  }
  EXPECT_EQ(Bytes(), "[Local]\r\nA=5\r\n");
}

TEST_F(Prefs, TypedReads) {
  Put("[Local]\r\nb1=yes\r\nb2=True\r\nb3=1\r\nb4=no\r\nb5=0\r\nb6=maybe\r\nb7=\r\n"
      "i1=-42\r\ni2=12abc\r\ni3=99999999999\r\ni4=+7\r\ni5= 8 \r\n"
      "f1=29.97\r\nf2=1,5\r\nf3=2.5x\r\nf4=1e3\r\nf5=nan\r\nf6=\"3.25\"\r\n");
  PrefsPrepare(file.string(), "Local");
  struct B {
    const char* key;
    bool def;
    bool want;
  };
  for (B b :
       {B{"b1", false, true}, B{"b2", false, true}, B{"b3", false, true}, B{"b4", true, false}, B{"b5", true, false},
        B{"b6", true, true}, B{"b6", false, false}, B{"b7", true, true}, B{"missing", true, true}}) {
    // Starts at the opposite of the expected value, so a read that leaves v untouched fails.
    bool v = !b.want;
    PrefsReadBool(b.key, v, b.def);
    EXPECT_EQ(v, b.want) << b.key;
  }
  struct I {
    const char* key;
    int32_t want;
  };
  // Trailing letters and values beyond 32 bits give the default 3; a plus sign and surrounding
  // blanks are accepted.
  for (I c : {I{"i1", -42}, I{"i2", 3}, I{"i3", 3}, I{"i4", 7}, I{"i5", 8}, I{"missing", 3}}) {
    int32_t v = 0;
    PrefsReadInt(c.key, v, 3);
    EXPECT_EQ(v, c.want) << c.key;
  }
  struct F {
    const char* key;
    double want;
  };
  // A decimal comma, trailing text and nan give the default -1, while quotes around a number are
  // dropped.
  for (F c : {F{"f1", 29.97}, F{"f2", -1}, F{"f3", -1}, F{"f4", 1000}, F{"f5", -1}, F{"f6", 3.25}}) {
    double v = 0;
    PrefsReadFloat(c.key, v, -1);
    EXPECT_EQ(v, c.want) << c.key;
  }
}

TEST_F(Prefs, TypedWritesAndLongText) {
  PrefsPrepare(file.string(), "Local");
  PrefsWriteFloat("F", 30);
  PrefsWriteFloat("G", -0.125);
  // Written as a subtraction because 2147483648 doesn't fit in an int before the minus is applied.
  PrefsWriteInt("I", -2147483647 - 1);
  PrefsWriteBool("T", true);
  PrefsWriteBool("N", false);
  PrefsWriteStr("S", "a b");
  // A value with line breaks is refused whole, so neither key shows up in the bytes below.
  PrefsWriteStr("Bad", "line\r\nInjected=1");
  EXPECT_EQ(Bytes(), "[Local]\r\nF=30.0000000000\r\nG=-0.1250000000\r\nI=-2147483648\r\nT=1\r\nN=0\r\nS=a b\r\n");
  // reads are cut at 1023 bytes, never inside a UTF-8 character
  std::string longText(1022, 'x');
  // The two-byte character fills bytes 1023 and 1024, so a plain cut at 1023 would split it; the
  // read stops at 1022.
  longText += "\xC3\xA4yyy";
  PrefsWriteStr("L", longText);
  std::string got;
  PrefsReadStr("L", got, "");
  EXPECT_EQ(got, std::string(1022, 'x'));
}

// Numbers in the settings file never follow the user's locale.
TEST_F(Prefs, GermanLocale) {
  const char* name = "de_DE.UTF-8";
  std::string locDir;
  if (!std::setlocale(LC_ALL, name)) {
    // build the locale privately; needs only localedef and the locale sources
    locDir = (dir / "locales").string();
    fs::create_directories(locDir);
    if (ts::testing::RunTool({"localedef", "-i", "de_DE", "-f", "UTF-8", locDir + "/de_DE.UTF-8"}, nullptr,
                             ts::testing::ToolStderr::kDiscard)
            .status == 0) {
      ::setenv("LOCPATH", locDir.c_str(), 1);
      // The result isn't checked here, since the probe below decides whether the locale took
      // effect.
      std::setlocale(LC_ALL, name);
    }
  }
  char probe[32];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  if (std::string(probe) != "1,5") {
    // The locale is process-wide and the skip leaves the function, so it must be restored first.
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
    GTEST_SKIP() << "the locale de_DE.UTF-8 is not available and could not be generated";
  }
  PrefsPrepare(file.string(), "Local");
  PrefsWriteFloat("Fps", 29.97);
  PrefsWriteInt("I", -1234567);
  double f = 0;
  PrefsReadFloat("Fps", f, 0);
  int32_t i = 0;
  PrefsReadInt("I", i, 0);
  // Restored only after the reads, so that both writing and parsing ran under the comma locale.
  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
  EXPECT_EQ(Bytes(), "[Local]\r\nFps=29.9700000000\r\nI=-1234567\r\n");
  // Exact comparison holds because the ten stored decimals spell the same number as the literal.
  EXPECT_EQ(f, 29.97);
  EXPECT_EQ(i, -1234567);
}

}  // namespace
