/*
 * Drives the error, warning and call-name routines with a trace running, then reads the trace file
 * back and compares its lines. The fixture only names the file; nothing is written until a test
 * calls TraceStart. Names pushed by Frame or MonEnter form a stack, which an error entry writes
 * out and empties, while a warning entry writes it and leaves it in place. The trace must also
 * leave the state around it alone: the pending warning, the last file name and the table of open
 * files.
 */
#include <algorithm>
#include <regex>
#include <sstream>
#include <vector>

#include "tests/common/CleanState.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

using CoreTest = testing::CoreTablesTest;

class TraceFile : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    file_ = Path("trace.txt");
    TraceSetFile(file_);
  }
  // Lines of the trace file; every line must end in CR LF.
  std::vector<std::string> Lines() {
    std::string all = testing::ReadAll(file_);
    std::vector<std::string> out;
    size_t start = 0;
    while (start < all.size()) {
      size_t at = all.find("\r\n", start);
      EXPECT_NE(at, std::string::npos) << "line without CR LF";
      // Without this break, start would become npos + 2, which wraps round to 1, and the loop
      // would read the same lines again without end. A bare LF does not split a line here.
      if (at == std::string::npos) break;
      out.push_back(all.substr(start, at - start));
      start = at + 2;
    }
    return out;
  }
  // Each expected line is a regular expression.
  void ExpectLines(const std::vector<std::string>& want) {
    std::vector<std::string> got = Lines();
    // The size check must end the function on a mismatch, since the loop below indexes got by the
    // length of want.
    ASSERT_EQ(got.size(), want.size()) << testing::ReadAll(file_);
    for (size_t i = 0; i < want.size(); ++i)
      EXPECT_TRUE(std::regex_match(got[i], std::regex(want[i])))
          << "line " << i << ": " << got[i] << "\n  want " << want[i];
  }
  std::string file_;
};

// The memory block that follows each error or warning entry in the golden trace. The figures
// depend on the machine, so only their form is matched.
const std::string kMem[] = {R"(#Physical memory:)", R"(#  total: [0-9,]+k, free: [0-9,]+k)",
                            R"(#Swap memory:)",     R"(#  total: [0-9,]+k, free: [0-9,]+k)",
                            R"(#Drive /)",          R"(#  total: [0-9,]+k, free: [0-9,]+k)"};

// Puts a backslash before each character that is special in a regular expression, so x.avi becomes
// x\.avi. In the replacement, $& stands for the matched character and the backslash is literal.
std::string Esc(const std::string& s) { return std::regex_replace(s, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"); }

TEST_F(TraceFile, GoldenEntries) {
  TraceStart("Tessaloom test trace");
  const std::string missing = Path("x.avi");
  try {
    Frame("MainUnit.FileAddExec", [&] {
      Frame("ConForm.UniInfo", [&] {
        int32_t id = 0;
        // FOpen puts its own name on the stack, which is why Basic.FOpen ends the expected chain
        // after the two frames given here.
        FOpen(id, missing, F_READONLY);
      });
    });
  } catch (const EMon& e) {
    EXPECT_EQ(e.Message(), "Cannot open file: " + missing);
  }
  EXPECT_EQ(MonDepth(), 0);  // the error entry emptied the stack

  // 257 nested names: the last one is not recorded
  for (int i = 1; i <= 257; ++i) MonEnter(("U.R" + std::to_string(i)).c_str());
  EXPECT_EQ(MonDepth(), 256);
  std::string chain;
  TraceChain(chain);
  EXPECT_EQ(chain.substr(chain.size() - 13), "U.R255:U.R256");
  WarnSetMsg(kErrLibrary, "library warning", 42);
  // The entry that did not fit is not counted either: one MonLeave removes U.R256, although 257
  // names were entered.
  MonLeave();  // pops the 256th name
  TraceChain(chain);
  EXPECT_EQ(chain.substr(chain.size() - 6), "U.R255");
  MonReset();
  // An empty line in the middle is kept, but a final CR LF adds none and an empty text writes
  // nothing. The three calls therefore give four lines: a, an empty one, b and c.
  TraceWrite("a\r\n\r\nb");
  TraceWrite("c\r\n");
  TraceWrite("");

  std::string full;
  for (int i = 1; i <= 256; ++i) full += (i > 1 ? ":" : "") + ("U.R" + std::to_string(i));
  // An exclamation mark opens an error entry and a question mark a warning, each followed by class
  // and code; @ opens the name chain with the line number, and # plain text. A warning set with
  // its own text shows 2147483647, the largest int32_t, as its code.
  std::vector<std::string> want = {
      "Tessaloom test trace",
      R"(Trace started at \d{4}-\d\d-\d\d, \d\d:\d\d)",
      R"(OS: \S+ v\d+\.\d+ - build \d+)",
      R"(CPU: \S+, processors: \d+)",
      std::string(40, '-'),
      "!6:1;\"Cannot open file: " + Esc(missing) + "\"",
      "@MainUnit\\.FileAddExec:ConForm\\.UniInfo:Basic\\.FOpen;855",
  };
  want.insert(want.end(), std::begin(kMem), std::end(kMem));
  want.push_back("\\?1:2147483647;\"library warning\"");
  want.push_back("@" + Esc(full) + ";42");
  want.insert(want.end(), std::begin(kMem), std::end(kMem));
  for (const char* s : {"#a", "#", "#b", "#c"}) want.push_back(s);
  ExpectLines(want);
}

TEST_F(TraceFile, OffWritesNothing) {
  std::string chain = "unchanged";
  MonEnter("X.Y");
  TraceChain(chain);
  EXPECT_EQ(chain, "unchanged");
  // The name stack is emptied by the error even with no trace running, so the depth ends at 0
  // without a MonLeave.
  ErrSet(kErrFile, kFileRead, 1);
  TraceWrite("nothing");
  EXPECT_FALSE(std::filesystem::exists(file_));
  EXPECT_EQ(MonDepth(), 0);
}

TEST_F(TraceFile, StartReplacesReadOnlyFileAndFailsQuietly) {
  testing::WriteAll(Path("trace.txt"), "old stuff\r\n");
  ::chmod(file_.c_str(), 0444);
  TraceStart("fresh");
  EXPECT_TRUE(TraceIsOn());
  EXPECT_EQ(Lines().at(0), "fresh");
  TraceSetFile(Path("no/such/dir/trace.txt"));
  FSetLastName("kept");
  // The trace started above is still on at this point. A start that cannot open its file must turn
  // it off and raise no error.
  TraceStart("nowhere");
  EXPECT_FALSE(TraceIsOn());
  EXPECT_TRUE(ErrNone());
}

TEST_F(TraceFile, TraceDoesNotDisturbLastFileName) {
  TraceStart("t");
  FSetLastName("mine.bin");
  TraceWriteLine("line");
  EXPECT_EQ(FLastName(), "mine.bin");
}

TEST_F(TraceFile, WritingDisturbsNoState) {
  TraceStart("t");
  WarnSet(kErrImage, kImgCorrupted, 1);
  EXPECT_FALSE(WarnNone());  // the trace entry must not clear the warning it reports
  EXPECT_EQ(WarnGetText(), "Image data corrupted.");
  std::vector<int32_t> ids(F_MAX_FILES);
  for (size_t i = 0; i < ids.size(); ++i) ASSERT_EQ(FOpen(ids[i], Path("f" + std::to_string(i)), F_CREATE), 0);
  ErrSet(kErrFile, kFileSeek, 3);  // the table is full, the trace still gets the entry
  std::vector<std::string> got = Lines();
  EXPECT_NE(std::find(got.begin(), got.end(), "!6:5;\"Cannot seek in file.\""), got.end());
  // The running trace takes no place in the file table, so the count is exactly the files opened
  // here.
  EXPECT_EQ(FOpenCount(), F_MAX_FILES);
}

TEST_F(TraceFile, LeakReportAtShutDown) {
  TraceStart("t");
  char *first = nullptr, *second = nullptr;
  // The sizes in the report are larger than those asked for: 108 bytes for 100 here, and 12 for 10
  // below. The block without a name is listed by its handle number, and the newer block comes
  // first.
  _memalloc_(first, 100, 1093, "Unit.Routine.first", 0);
  _memalloc_(second, 10, 7, "", 2);
  int32_t id = 0;
  FOpen(id, Path("left.bin"), F_CREATE);
  // The peak also depends on what was allocated before this test, so it is read here, ahead of
  // CoreDone, instead of being a fixed number.
  const std::string peak = IntToStrSep(MemPeakCount());
  ErrBegin();  // one scope left open
  CoreDone();
  EXPECT_EQ(MemHandleCount(), 0);
  EXPECT_EQ(FOpenCount(), 0);
  EXPECT_FALSE(TraceIsOn());
  std::vector<std::string> got = Lines();
  // Only the end of the file is compared, and the subtraction needs at least seven lines to be
  // there.
  std::vector<std::string> tail(got.end() - 7, got.end());
  EXPECT_EQ(tail, (std::vector<std::string>{
                      "#Max. allocated memory handles: " + peak,
                      "#Memory handles not freed:",
                      "#  N:Handle #1:7:12 bytes",
                      "#  C:Unit.Routine.first:1,093:108 bytes",
                      "#Files not closed: 1",
                      "#  " + Path("left.bin"),
                      "#Monitoring failure: 1 hanging processes.",
                  }));
}

TEST_F(TraceFile, ForeignExceptionEntry) {
  TraceStart("t");
  try {
    // Frame turns the foreign exception into an EMon and writes the entry. No source line is known
    // for it, so the chain ends in 0.
    Frame("Unit.Boom", [] { throw std::runtime_error("bang"); });
  } catch (const EMon&) {
  }
  std::vector<std::string> got = Lines();
  bool found = false;
  for (size_t i = 0; i + 1 < got.size(); ++i)
    if (got[i].rfind("!3:2147483647;\"Exception std::runtime_error", 0) == 0) {
      found = true;
      // The message follows a bare LF inside the entry, so Lines returns both parts as one
      // element; a full stop has been added to the text.
      EXPECT_EQ(got[i].substr(got[i].size() - 7), "\nbang.\"");
      EXPECT_EQ(got[i + 1], "@Unit.Boom;0");
    }
  EXPECT_TRUE(found) << testing::ReadAll(file_);
}

}  // namespace
}  // namespace ts::testing
