/*
 * Checks how errors travel through nested scopes: what is rolled back, what reaches the caller and
 * which text remains. Frame opens a scope that passes an error on, FrameCatch one that stops it.
 * Most scope behaviour is a table of scenarios whose bodies act through Ctx; one loop runs each on
 * a reset core, since the state is global, and compares error, clean-up count, blocks, files and
 * notes. The tests after it cover message texts, warnings, return values, the scope depth limit
 * and the monitor depth.
 */
#include <array>
#include <functional>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>

#include "tests/common/CleanState.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

using CoreTest = testing::CoreTablesTest;

// What a scenario can do: named tracked blocks (in stable variables), named files, clean-ups.
struct Ctx {
  std::string dir;
  // Each new name takes the next slot, so a scenario may use at most 16 different names.
  std::array<char*, 16> slots{};
  std::map<std::string, size_t> slotOf;
  std::map<std::string, int32_t> fileId;
  int cleanups = 0;
  std::vector<std::string> notes;  // observations made inside a body

  void Alloc(const std::string& name) {
    // A known name goes back to its slot; a new one takes the current map size, so the third name
    // gets slot 2. The size must be read before the next line inserts the name.
    size_t i = slotOf.count(name) ? slotOf[name] : slotOf.size();
    slotOf[name] = i;
    _memalloc_(slots[i], 16, 1, name, 0);
  }
  // at() throws for a name that was never allocated, so a typo in a scenario shows up instead of
  // adding an empty entry.
  void Free(const std::string& name) { MemFree(slots[slotOf.at(name)]); }
  void Open(const std::string& name) { FOpen(fileId[name], dir + name, F_CREATE); }
  void Close(const std::string& name) { FClose(fileId.at(name)); }
  void CountCleanup() {
    // The clean-up holds a pointer to this object, so the Ctx must outlive the scope that
    // registers it.
    ErrSetCleanup([this] { ++cleanups; });
  }
};

// Rows are filled by position, so the order of the fields matters. From category on they hold the
// state expected after the run, where category and code 0 mean that no error is left.
struct Scenario {
  const char* name;
  std::function<void(Ctx&)> run;
  int32_t category;
  int32_t code;
  std::string textPrefix;             // of ErrGetText after the run
  // Without a value, the run has to return normally.
  std::optional<std::string> raised;  // EMon message the top-level caller receives (prefix)
  int cleanups;
  std::set<std::string> blocksLeft;
  std::set<std::string> filesLeft;
  std::vector<std::string> notes;
};

const std::string kForeignPrefix = "Exception ";

std::vector<Scenario> Scenarios() {
  return {
      {"error inside a scope",
       [](Ctx& c) {
         // Block and file exist before the scope opens, so the rollback must spare them while "a"
         // and "a.bin" go.
         c.Alloc("pre");
         c.Open("pre.bin");
         Frame("T.A", [&] {
           c.CountCleanup();
           c.Alloc("a");
           c.Open("a.bin");
           ErrSet(kErrFile, kFileRead, 10);
           c.notes.push_back("not reached");
         });
       },
       kErrFile,
       kFileRead,
       "Cannot read from file.",
       "Cannot read from file.",
       1,
       {"pre"},
       {"pre.bin"},
       {}},

      {"second error in a raised scope",
       [](Ctx& c) {
         Frame("T.A", [&] {
           c.CountCleanup();
           c.Alloc("a");
           // Swallowing the exception does not undo the raise. When the scope ends, the first
           // error is back in place and reaches the caller, and "b" is freed although it was
           // allocated after the raise.
           try {
             ErrSet(kErrFile, kFileRead, 10);
           } catch (const EMon&) {
           }
           c.Alloc("b");
           ErrSet(kErrImage, kImgInvalid, 11);  // stored, not raised, nothing rolled back
           c.notes.push_back(std::to_string(ErrCategory()) + "," + std::to_string(ErrCode()) +
                             (MemIsAlloc(c.slots[c.slotOf["b"]]) ? " b kept" : " b freed"));
         });
       },
       kErrFile,
       kFileRead,
       "Cannot read from file.",
       "Cannot read from file.",
       1,
       {},
       {},
       {"7,2 b kept"}},

      {"no scope open",
       [](Ctx& c) {
         c.Alloc("a");
         c.Open("a.bin");
         // With no scope open there is nobody to raise to: the error is only recorded, the call
         // returns and nothing is rolled back.
         ErrSet(kErrFile, kFileRead, 10);
         c.notes.push_back("continued");
       },
       kErrFile,
       kFileRead,
       "Cannot read from file.",
       std::nullopt,
       0,
       {"a"},
       {"a.bin"},
       {"continued"}},

      {"caller-supplied text",
       [](Ctx& c) {
         Frame("T.A", [&] {
           c.Alloc("a");
           ErrSetMsg(kErrCaller, "old", 9);
         });
       },
       kErrCaller,
       ERR_TEXT_CODE,
       "old",
       "old",
       0,
       {},
       {},
       {}},

      {"zero code clears and raises nothing",
       [](Ctx& c) {
         Frame("T.A", [&] {
           c.Alloc("a");
           // Code 0 means no error, so the scope ends normally, and a scope that ends normally
           // keeps its blocks.
           ErrSet(kErrFile, 0, 10);
           c.notes.push_back(ErrNone() ? "cleared" : "set");
         });
       },
       0,
       0,
       "No errors.",
       std::nullopt,
       0,
       {"a"},
       {},
       {"cleared"}},

      {"catching scope stops the error",
       [](Ctx& c) {
         // The error rolls back Inner, then Outer, and stops there. The catching scope loses its
         // own block as well, and the error stays readable afterwards.
         FrameCatch("T.Outer", [&] {
           c.Alloc("outer");
           Frame("T.Inner", [&] {
             c.CountCleanup();
             c.Alloc("inner");
             c.Open("inner.bin");
             ErrSet(kErrMemory, kMemAlloc, 10);
           });
         });
         c.notes.push_back("continued");
       },
       kErrMemory,
       kMemAlloc,
       "Memory allocation fault.",
       std::nullopt,
       1,
       {},
       {},
       {"continued"}},

      {"catch-next makes the callee's scope catching",
       [](Ctx& c) {
         Frame("T.Outer", [&] {
           c.Alloc("outer");
           // This affects the next scope to open, so the plain Frame below stops its error just as
           // FrameCatch would. Outer goes on and keeps its block.
           ErrCatchNext();
           Frame("T.Inner", [&] {
             c.Alloc("inner");
             ErrSet(kErrSound, kSndInvalid, 10);
           });
           c.notes.push_back(ErrNone() ? "none" : ErrGetText());
           // The caught error would otherwise still be set; clearing it is why the row expects
           // category and code 0.
           ErrClear();
         });
       },
       0,
       0,
       "No errors.",
       std::nullopt,
       0,
       {"outer"},
       {},
       {"Invalid audio format."}},

      {"foreign exception",
       [](Ctx& c) {
         Frame("T.Outer", [&] {
           c.CountCleanup();
           c.Alloc("outer");
           Frame("T.Inner", [&] {
             c.Alloc("inner");
             // An exception of another type is turned into an EMon whose text names the original
             // type, and it triggers clean-up and rollback like an error of our own.
             throw std::runtime_error("disk on fire");
           });
         });
       },
       kErrException,
       ERR_TEXT_CODE,
       kForeignPrefix + "std::runtime_error in module ",
       kForeignPrefix + "std::runtime_error",
       1,
       {},
       {},
       {}},

      {"silent abort rolls nothing back and the caller goes on",
       [](Ctx& c) {
         Frame("T.Outer", [&] {
           Frame("T.Inner", [&] {
             c.CountCleanup();
             c.Alloc("inner");
             // With no error set, this only leaves the inner routine: the clean-up does not run,
             // "inner" stays allocated and Outer goes on.
             ErrRaise();
           });
           c.notes.push_back("after inner");
         });
       },
       0,
       0,
       "No errors.",
       std::nullopt,
       0,
       {"inner"},
       {},
       {"after inner"}},

      {"foreign exception after a silent abort is not swallowed",
       [](Ctx& c) {
         Frame("T.Outer", [&] {
           c.Alloc("outer");
           // The silent abort must leave no trace in Outer, or the real exception after it could
           // be taken for silent as well.
           Frame("T.Inner", [&] { ErrRaise(); });
           throw std::bad_alloc();
         });
       },
       kErrException,
       ERR_TEXT_CODE,
       kForeignPrefix + "std::bad_alloc in module ",
       kForeignPrefix + "std::bad_alloc",
       0,
       {},
       {},
       {}},

      {"error after a silent abort stops the routine and reaches the caller",
       [](Ctx& c) {
         Frame("T.Outer", [&] {
           c.CountCleanup();
           c.Alloc("outer");
           Frame("T.Inner", [&] { ErrRaise(); });
           // After the silent abort this must still raise at once in Outer, run its clean-up and
           // free its block.
           ErrSet(kErrImage, kImgHeader, 20);
           c.notes.push_back("not reached");
         });
       },
       kErrImage,
       kImgHeader,
       "Image header invalid.",
       "Image header invalid.",
       1,
       {},
       {},
       {}},

      {"foreign exception while a caught error is pending is not swallowed",
       [](Ctx& c) {
         Frame("T.Outer", [&] {
           c.Alloc("outer");
           // The caught file error is still set when bad_alloc is thrown; the new exception has to
           // replace it and reach the caller.
           FrameCatch("T.Inner", [&] { ErrSet(kErrFile, kFileRead, 21); });
           c.notes.push_back("went on after " + ErrGetText());
           throw std::bad_alloc();
         });
       },
       kErrException,
       ERR_TEXT_CODE,
       kForeignPrefix + "std::bad_alloc in module ",
       kForeignPrefix + "std::bad_alloc",
       0,
       {},
       {},
       {"went on after Cannot read from file."}},

      {"three nested levels",
       [](Ctx& c) {
         c.Alloc("pre");
         Frame("T.A", [&] {
           c.CountCleanup();
           c.Alloc("a");
           Frame("T.B", [&] {
             c.CountCleanup();
             c.Alloc("b");
             c.Open("b.bin");
             Frame("T.C", [&] {
               c.CountCleanup();
               c.Alloc("c");
               c.Open("c.bin");
               // The error crosses C, B and A, and each runs its clean-up once, which makes 3. B
               // must not continue after the inner Frame, so no note is expected.
               ErrSet(kErrMovie, kMovieEnd, 10);
             });
             c.notes.push_back("B went on");
           });
         });
       },
       kErrMovie,
       kMovieEnd,
       "End of movie reached.",
       "End of movie reached.",
       3,
       {"pre"},
       {},
       {}},

      {"freeing inside what was opened before",
       [](Ctx& c) {
         c.Alloc("pre1");
         c.Alloc("pre2");
         c.Alloc("pre3");
         c.Open("pre1.bin");
         c.Open("pre2.bin");
         Frame("T.A", [&] {
           c.Alloc("x");
           c.Open("x.bin");
           // Freeing "pre1" leaves x, pre2, pre3: three entries, as many as when the scope opened.
           // A rollback that only cut the table back to its old length would free nothing, yet "x"
           // has to go while "pre2" and "pre3" stay. The files pose the same problem.
           c.Free("pre1");  // the newest entry moves into the hole
           c.Close("pre1.bin");
           ErrSet(kErrFile, kFileWrite, 10);
         });
       },
       kErrFile,
       kFileWrite,
       "Cannot write to file.",
       "Cannot write to file.",
       0,
       {"pre2", "pre3"},
       {"pre2.bin"},
       {}},

      {"clean-up that fails does not hide the error",
       [](Ctx& c) {
         Frame("T.A", [&] {
           // This clean-up counts itself and then throws. The throw must be contained, so that the
           // AVI error still arrives and "a" is still freed.
           ErrSetCleanup([&] {
             ++c.cleanups;
             throw std::runtime_error("cleanup broke");
           });
           c.Alloc("a");
           ErrSet(kErrAvi, kAviOpen, 10);
         });
       },
       kErrAvi,
       kAviOpen,
       "Cannot open AVI file.",
       "Cannot open AVI file.",
       1,
       {},
       {},
       {}},
  };
}

class ScopeScenarios : public CoreTest {};

TEST_F(ScopeScenarios, Table) {
  for (const Scenario& s : Scenarios()) {
    SCOPED_TRACE(s.name);
    // Several rows leave blocks, files or an error behind on purpose, and these must not reach the
    // next row.
    testing::ResetCoreState();
    Ctx c;
    c.dir = dir_;
    std::optional<std::string> raised;
    // Only EMon is caught, so a foreign exception that was not converted escapes and fails the
    // test.
    try {
      s.run(c);
    } catch (const EMon& e) {
      raised = e.Message();
    }
    // However the scenario ended, each scope it opened must be closed again.
    EXPECT_EQ(ErrScopeDepth(), 0);
    EXPECT_EQ(ErrCategory(), s.category);
    EXPECT_EQ(ErrCode(), s.code);
    // Only the start is compared, because the text of a foreign exception goes on with module and
    // place.
    EXPECT_EQ(ErrGetText().substr(0, s.textPrefix.size()), s.textPrefix);
    if (s.raised) {
      // This has to be an ASSERT, as the next line reads the value.
      ASSERT_TRUE(raised.has_value());
      EXPECT_EQ(raised->substr(0, s.raised->size()), *s.raised);
    } else {
      // The streamed part is evaluated only when the check fails, and then raised does hold a
      // value.
      EXPECT_FALSE(raised.has_value()) << *raised;
    }
    EXPECT_EQ(c.cleanups, s.cleanups);
    EXPECT_EQ(BlockNames(), s.blocksLeft);
    EXPECT_EQ(OpenNames(), s.filesLeft);
    EXPECT_EQ(c.notes, s.notes);
  }
}

TEST_F(CoreTest, ForeignExceptionTextFormat) {
  try {
    Frame("T.A", [] { throw std::runtime_error("no dot"); });
  } catch (const EMon&) {
  }
  const std::string t = ErrGetText();
  EXPECT_EQ(t.rfind("Exception std::runtime_error in module ", 0), 0u) << t;
  EXPECT_NE(t.find(" at "), std::string::npos);
  // The last 9 characters are the full stop after the place, the line break and the message, which
  // gained a full stop of its own.
  EXPECT_EQ(t.substr(t.size() - 9), ".\nno dot.") << t;
  // a message ending in "." gets no second one
  ErrResetAll();
  try {
    Frame("T.A", [] { throw std::logic_error("done."); });
  } catch (const EMon&) {
  }
  // With a second full stop added, the last 6 characters would be "done.." and the line break
  // would fall outside.
  EXPECT_EQ(ErrGetText().substr(ErrGetText().size() - 6), "\ndone.");
}

TEST_F(CoreTest, ErrorWithoutTextDoesNotShowPreviousText) {
  ErrSetMsg(kErrCaller, "first message", 1);
  EXPECT_EQ(ErrGetText(), "first message");
  ErrSet(kErrCaller, 5, 2);  // another pair, no text
  EXPECT_EQ(ErrGetText(), "");
  // re-raising the same pair keeps its text
  ErrSetMsg(kErrLibrary, "library said no", 3);
  ErrSet(ErrCategory(), ErrCode(), 4);
  EXPECT_EQ(ErrGetText(), "library said no");
}

TEST_F(CoreTest, WarningKeepsItsOwnText) {
  ErrSetMsg(kErrCaller, "error text", 1);
  WarnSet(kErrMemory, kMemFree, 2);  // no scope: never raises, leaves the error alone
  EXPECT_EQ(ErrGetText(), "error text");
  EXPECT_EQ(WarnGetText(), "Memory could not be deallocated.");
  Frame("T.A", [] {
    WarnSetMsg(kErrLibrary, "tiff warning", 5);
    EXPECT_EQ(WarnGetText(), "tiff warning");
    EXPECT_TRUE(ErrNone());  // the scope cleared the error; the warning did not set one
    WarnSet(kErrImage, kImgCorrupted, 6);
    EXPECT_EQ(WarnGetText(), "Image data corrupted.");
  });
  EXPECT_FALSE(WarnNone());
  WarnClear();
  EXPECT_TRUE(WarnNone());
}

TEST_F(CoreTest, ReturnValueOfFrame) {
  int32_t r = Frame("T.A", [] { return 7; });
  EXPECT_EQ(r, 7);
  r = FrameCatch("T.B", []() -> int32_t {
    // The error leaves the body before the return, so FrameCatch yields 0, not 9, and the error
    // can still be read afterwards.
    ErrSet(kErrGeneral, kGenOutOfRange, 1);
    return 9;
  });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(ErrGetText(), "Out of range.");
}

// A type of its own, so that no exception of the monitor can satisfy EXPECT_THROW by accident.
struct Overflow {};

TEST_F(CoreTest, ScopeDepthLimitCallsFatalHook) {
  std::string seen;
  // Throwing from the hook is the way out of ErrBegin without ending the process. The previous
  // hook is kept and put back at the end, since the hook is global.
  ErrFatalHook old = ErrSetFatalHook([&](const std::string& m) {
    seen = m;
    throw Overflow{};
  });
  // Filling all 256 places must not call the hook; the next ErrBegin does. That failed call adds
  // no scope, so the depth stays at 256 and as many ErrEnd calls bring it to 0.
  for (int i = 0; i < ERR_MAX_SCOPES; ++i) ErrBegin();
  EXPECT_EQ(ErrScopeDepth(), 256);
  EXPECT_TRUE(seen.empty());
  EXPECT_THROW(ErrBegin(), Overflow);
  EXPECT_EQ(seen, "Fatal error: internal monitoring overflow.");
  EXPECT_EQ(ErrScopeDepth(), 256);
  for (int i = 0; i < ERR_MAX_SCOPES; ++i) ErrEnd();
  EXPECT_EQ(ErrScopeDepth(), 0);
  ErrSetFatalHook(std::move(old));
}

TEST_F(CoreTest, FrameLeavesMonitorOnEveryPath) {
  TraceSetFile(Path("t.txt"));
  TraceStart("t");
  // Entered by hand as depth 1, so the frames below must come back to 1 and not merely to 0.
  MonEnter("Outer.Routine");
  EXPECT_EQ(MonDepth(), 1);
  FrameCatch("T.Catch", [] {
    Frame("T.Ok", [] {});
    EXPECT_EQ(MonDepth(), 2);
    // This frame is left by an abort, not by a return; the check after FrameCatch shows that its
    // monitor entry went too.
    Frame("T.Silent", [] { ErrRaise(); });
  });
  EXPECT_EQ(MonDepth(), 1);
  TraceStop();
}

}  // namespace
}  // namespace ts::testing

namespace ts::testing {
namespace {

using CoreTest = testing::CoreTablesTest;

class ScopeOverflowDeathTest : public CoreTest {};

TEST_F(ScopeOverflowDeathTest, DefaultHookEndsTheProgramAfterTheLeakReport) {
  const std::string trace = Path("trace.txt");
  // The statement runs in a child process, so its leaked block and open scopes do not touch this
  // one. The loop calls ErrBegin 257 times, one more than fits. Exit code and error output are
  // checked here, while the trace file brings the leak report back.
  EXPECT_EXIT(
      {
        TraceSetFile(trace);
        TraceStart("t");
        char* left = nullptr;
        _memalloc_(left, 10, 1, "left", 0);
        for (int i = 0; i <= ERR_MAX_SCOPES; ++i) ErrBegin();
      },
      ::testing::ExitedWithCode(3), "Fatal error: internal monitoring overflow.");
  const std::string text = testing::ReadAll(trace);
  EXPECT_NE(text.find("\r\n#  C:left:1:12 bytes\r\n"), std::string::npos) << text;
  // The report counts the 256 scopes that did open, not the failed attempt.
  EXPECT_NE(text.find("\r\n#Monitoring failure: 256 hanging processes.\r\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace ts::testing
