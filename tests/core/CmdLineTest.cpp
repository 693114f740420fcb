// Command line from an argument vector, and the text scanner.
#include <gtest/gtest.h>

#include "core/CmdLine.h"

using namespace ts;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Position 1 skips the program name. The extra call after the loop checks that a finished scan
// stays finished and leaves name and value empty.
Pairs ParseAll(const std::vector<std::string>& argv) {
  Pairs out;
  std::string n, v;
  int32_t pos = 1;
  while (CmdLine_CmdNext(argv, n, v, pos)) out.emplace_back(n, v);
  EXPECT_FALSE(CmdLine_CmdNext(argv, n, v, pos));
  EXPECT_TRUE(n.empty() && v.empty());
  return out;
}

// One row of the table; in want, an empty name marks a plain file argument.
struct Case {
  const char* what;
  std::vector<std::string> argv;
  Pairs want;
};

TEST(CmdLine, ArgvToSwitches) {
  // Names come back in the spelling of the switch list, however they were typed:
  // "/SAVEAUDIO=y.wav" yields "SaveAudio". They are matched whole, so "/Logfile=x" is a file
  // although it begins with a known name. The first "--" is swallowed and turns the rest into
  // files, a second "--" included. Empty elements are skipped.
  const std::vector<Case> cases = {
      {"batch run with absolute paths",
       {"tslom", "/OpenFile=/home/me/a.avi", "/SaveVideo=/tmp/b.avi", "/Start", "/Exit"},
       {{"OpenFile", "/home/me/a.avi"}, {"SaveVideo", "/tmp/b.avi"}, {"Start", ""}, {"Exit", ""}}},
      {"a file that looks like a switch path", {"tslom", "/var/log/x.avi"}, {{"", "/var/log/x.avi"}}},
      {"bare files", {"tslom", "a.avi", "my clip.mpg"}, {{"", "a.avi"}, {"", "my clip.mpg"}}},
      {"mixed case names",
       {"tslom", "/openfile=x", "/SAVEAUDIO=y.wav", "/lOg"},
       {{"OpenFile", "x"}, {"SaveAudio", "y.wav"}, {"Log", ""}}},
      {"value with spaces", {"tslom", "/OpenFile=/home/me/my clip.avi"}, {{"OpenFile", "/home/me/my clip.avi"}}},
      {"one pair of quotes removed",
       {"tslom", "/OpenFile=\"/a b/c.avi\"", "/SaveVideo='x'"},
       {{"OpenFile", "/a b/c.avi"}, {"SaveVideo", "x"}}},
      {"inner quotes stay and inject nothing",
       {"tslom", "/OpenFile=a\" /Uninst \"b.avi"},
       {{"OpenFile", "a\" /Uninst \"b.avi"}}},
      {"unbalanced quote kept", {"tslom", "/OpenFile=\"a.avi"}, {{"OpenFile", "\"a.avi"}}},
      {"value holding =", {"tslom", "/OpenFile=/tmp/a=b.avi"}, {{"OpenFile", "/tmp/a=b.avi"}}},
      {"empty value", {"tslom", "/SaveVideo="}, {{"SaveVideo", ""}}},
      {"unknown switch is a file",
       {"tslom", "/Frobnicate=1", "/Logfile=x"},
       {{"", "/Frobnicate=1"}, {"", "/Logfile=x"}}},
      {"double dash ends switches",
       {"tslom", "/Log", "--", "/Start", "--", "/OpenFile=a"},
       {{"Log", ""}, {"", "/Start"}, {"", "--"}, {"", "/OpenFile=a"}}},
      {"lone slash and empty elements", {"tslom", "/", "", "/Start"}, {{"", "/"}, {"Start", ""}}},
      {"no arguments", {"tslom"}, {}},
      {"empty vector", {}, {}},
      {"Windows style slashes stay files", {"tslom", "-Start", "\\Start"}, {{"", "-Start"}, {"", "\\Start"}}},
  };
  // EXPECT lets the remaining rows run after a failure, and the row's description says which one
  // failed.
  for (const auto& c : cases) EXPECT_EQ(ParseAll(c.argv), c.want) << c.what;
}

TEST(CmdLine, ExistsIsAnExactName) {
  // None of the near misses may count: "/LOGFILE=x" is not Log, "/home/Exit" is not Exit, and
  // "/Start" comes after "--". LOGFILE itself is false too, although it is typed there, because it
  // is not a known switch.
  const std::vector<std::string> argv = {"tslom", "/LOGFILE=x", "/uninst", "/home/Exit", "--", "/Start"};
  struct E {
    const char* name;
    bool want;
  };
  for (E e : {E{"log", false}, E{"Uninst", true}, E{"UNINST", true}, E{"Exit", false}, E{"Start", false}, E{"", false},
              E{"LOGFILE", false}})
    EXPECT_EQ(CmdLine_CmdExists(argv, e.name), e.want) << e.name;
  // quotes inside a value never make a switch
  EXPECT_FALSE(CmdLine_CmdExists({"tslom", "/OpenFile=x /Uninst"}, "Uninst"));
}

TEST(CmdLine, OwnSwitchList) {
  // A list passed by the caller is the one matched against, again without regard to case. Position
  // is carried from the first call to the second, so it must not be reset in between.
  std::vector<std::string> sw = {"Size", "Title"};
  std::string n, v;
  int32_t pos = 1;
  std::vector<std::string> argv = {"p", "/Size=640", "/Title=\"a b\""};
  ASSERT_TRUE(CmdLine_CmdNext(argv, n, v, pos, sw));
  EXPECT_EQ(n + "|" + v, "Size|640");
  ASSERT_TRUE(CmdLine_CmdNext(argv, n, v, pos, sw));
  EXPECT_EQ(n + "|" + v, "Title|a b");
  EXPECT_TRUE(CmdLine_CmdExists(argv, "size", sw));
}

TEST(CmdLine, GetReturnsTheSetVectorOrTheProcess) {
  std::vector<std::string> text;
  int32_t pos = 0;
  // This has to come before CmdLine_SetArgs: until a vector is set, the arguments are those of the
  // running process, whose program name must contain "test_core".
  CmdLine_Get(pos, text);
  EXPECT_EQ(pos, 1);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text[0].find("test_core"), std::string::npos);
  CmdLine_SetArgs({"tslom", "/Start"});
  CmdLine_Get(pos, text);
  EXPECT_EQ(text, (std::vector<std::string>{"tslom", "/Start"}));
}

TEST(TextScan, FindNextMarker) {
  struct C {
    const char* text;
    const char* marker;
    int32_t pos;
    bool found;
    int32_t at;
  };
  // Positions count from 1, and a miss leaves the position as it was. Searching "abcabc" for "bc"
  // from 3 passes the match at 2 and finds 5; from 6 only one character is left, so nothing fits.
  // An empty marker and a start of 0 find nothing.
  for (C c : {C{"abcabc", "bc", 1, true, 2}, C{"abcabc", "bc", 3, true, 5}, C{"abcabc", "bc", 6, false, 6},
              C{"abcabc", "BC", 1, false, 1}, C{"abc", "", 1, false, 1}, C{"abc", "abcd", 1, false, 1},
              C{"abc", "c", 3, true, 3}, C{"abc", "c", 0, false, 0}, C{"aab", "ab", 1, true, 2}}) {
    // The search moves the position it is given, so it works on a copy.
    int32_t p = c.pos;
    EXPECT_EQ(FindNextMarker(c.text, c.marker, p), c.found) << c.text << " " << c.marker;
    EXPECT_EQ(p, c.at) << c.text << " " << c.marker;
  }
}

TEST(TextScan, LinesAndBlocks) {
  std::vector<std::string> lines;
  std::string line;
  int32_t pos = 1;
  // Only CR LF ends a line here, so the lone LF stays inside "three\nstill", and the last line
  // needs no end.
  const std::string text = "one\r\n\r\nthree\nstill\r\nlast";
  while (GetNextLine(text, line, pos)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "", "three\nstill", "last"}));
  EXPECT_EQ(line, "");
  // The scan stops one past the last character: 24 characters leave the position at 25.
  EXPECT_EQ(pos, static_cast<int32_t>(text.size()) + 1);
  // a final marker gives no empty extra block
  pos = 1;
  lines.clear();
  while (GetNextBlock("a|b|", "|", line, pos)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
  pos = 1;
  EXPECT_FALSE(GetNextLine("", line, pos));
  // A start below 1 is refused, not moved up to the beginning.
  pos = -3;
  EXPECT_FALSE(GetNextLine("abc", line, pos));
}

}  // namespace
