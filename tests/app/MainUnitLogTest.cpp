// The execution log: what it records of the used files.
#include <gtest/gtest.h>

#include <string>

#include "app/MainUnit.h"
#include "app/informer.h"
#include "core/Trace.h"
#include "tests/app/AppTestUtil.h"
#include "tests/common/ToolRun.h"

namespace ts {
namespace {

// Checks the text the execution log receives for a range of the project's files. Each test adds
// files to the project and calls LogOf, which points the log at a file in the test folder, logs
// the ranges between start and stop, and reads the result back. The tests then search that text,
// and one also compares it with what the information list gives for the same files.
class ExecutionLog : public ts::testing::AppState {
 protected:
  // The log after the calls, each given as a file range.
  std::string LogOf(std::initializer_list<std::pair<int32_t, int32_t>> ranges) {
    TraceSetFile(Path("log.txt"));
    TraceStart("t");
    for (const auto& [first, last] : ranges) LogUsedFiles(first, last);
    TraceStop();
    return ts::testing::ReadAll(Path("log.txt"));
  }
  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search resumes one character after a hit, so overlapping matches would count too. The
    // parts passed here have their only "#" at the front and so cannot overlap.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

TEST_F(ExecutionLog, UsedFilesAreWrittenAsTheirStandardInformationText) {
  AddFile("/clips/still.bmp", 64, 48, 24, 0, 1);
  const int32_t movie = AddFile("/clips/movie.hav", 160, 120, 8, 25, 30);
  const std::string log = LogOf({{0, 1}});
  for (const char* line :
       {"#File name:  /clips/still.bmp\r\n", "#File name:  /clips/movie.hav\r\n",
        "#Width x Height:  64 x 48 pixels\r\n", "#Color depth:  8-bit (256 colors)\r\n", "#Frame rate:  25.00 fps\r\n",
        "#Number of frames:  30\r\n", "#Duration:  00:01.200\r\n", "#Audio format:  No audio stream\r\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(Count(log, "#" + std::string(40, '=') + "\r\n"), 2u) << log;

  // the very text the information list gives, line by line
  InfoListInit();
  InfoListAdd(gProject.files[0]->info);
  InfoListAdd(gProject.files[size_t(movie)]->info);
  std::string text;
  InfoListGetStr(false, text);
  InfoListDone();
  std::string expected;
  // Takes the text apart at each CRLF and puts "#" before every line; the step of 2 skips the CRLF
  // itself.
  for (size_t at = 0, p; (p = text.find("\r\n", at)) != std::string::npos; at = p + 2)
    expected += "#" + text.substr(at, p - at) + "\r\n";
  EXPECT_NE(log.find(expected), std::string::npos) << log;

  // and the list is not left filled
  InfoListGetStr(false, text);
  // text still held both files' lines before the call, so the list must overwrite it even when it
  // has nothing to give.
  EXPECT_EQ(text, "");
}

TEST_F(ExecutionLog, OneFileOrABadRangeOfUsedFiles) {
  AddFile("/clips/a.bmp", 64, 48, 24, 0, 1);
  AddFile("/clips/b.bmp", 32, 16, 24, 0, 1);
  // With two files the valid indexes are 0 and 1. A reversed range, or one reaching outside them,
  // logs no file at all: 0..2 is not cut down to 0..1.
  struct Case {
    int32_t first, last;
    size_t files;
    const char* name;
  } cases[] = {{1, 1, 1, "/clips/b.bmp"},
               {0, 0, 1, "/clips/a.bmp"},
               {1, 0, 0, ""},
               {-1, 1, 0, ""},
               {0, 2, 0, ""},
               {2, 2, 0, ""}};
  for (const Case& c : cases) {
    const std::string log = LogOf({{c.first, c.last}});
    EXPECT_EQ(Count(log, "#File name:  "), c.files) << c.first << ".." << c.last << "\n" << log;
    if (c.files) {
      EXPECT_NE(log.find(std::string("#File name:  ") + c.name + "\r\n"), std::string::npos) << log;
    }
    EXPECT_TRUE(ErrNone()) << c.first << ".." << c.last;
  }
}

}  // namespace
}  // namespace ts
