// libtiff messages: hooks first, the replaceable sink otherwise.
#include <gtest/gtest.h>

#include <string>

#include <tiffio.h>

#include "libs/pictoll/include/pictoll.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

// Raises errors and warnings through libtiff and checks which callback receives them, with what
// title and text. Two free functions record what they are called with in these globals, which the
// tests then compare. The fixture resets the records before a test and clears both hooks and the
// sink after it, since those settings would otherwise carry over to the next test.
std::string gHookText, gSinkTitle, gSinkText;
int gHookCalls = 0, gSinkCalls = 0, gSinkIsError = -1;

void Hook(const char* text) {
  ++gHookCalls;
  gHookText = text;
}

void Sink(const char* title, const char* text, int32_t isError) {
  ++gSinkCalls;
  gSinkTitle = title;
  gSinkText = text;
  gSinkIsError = isError;
}

class PictollMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    gHookText = gSinkTitle = gSinkText = {};
    gHookCalls = gSinkCalls = 0;
    // -1 is neither of the two values a sink call is expected to pass, so a sink that was not
    // called cannot pass for one.
    gSinkIsError = -1;
  }
  void TearDown() override {
    ExternErrorSet(nullptr);
    ExternWarningSet(nullptr);
    ExternMessageSinkSet(nullptr);
  }
};

TEST_F(PictollMessages, WithoutHookTheSinkGetsTitleAndText) {
  ExternMessageSinkSet(Sink);
  struct Case {
    bool error;
    const char* module;
    const char* title;
  };
  for (const Case& c :
       {Case{false, nullptr, "TIFFLIB Warning"}, Case{true, nullptr, "TIFFLIB Error"},
        Case{false, "TIFFReadDirectory", "TIFFReadDirectory Warning"}, Case{true, "TIFFOpen", "TIFFOpen Error"}}) {
    if (c.error)
      TIFFError(c.module, "bad tag %d in %s", 42, "x.tif");
    else
      TIFFWarning(c.module, "bad tag %d in %s", 42, "x.tif");
    EXPECT_EQ(gSinkTitle, c.title);
    EXPECT_EQ(gSinkText, "bad tag 42 in x.tif");
    EXPECT_EQ(gSinkIsError, c.error ? 1 : 0);
  }
  EXPECT_EQ(gHookCalls, 0);
}

TEST_F(PictollMessages, HookGetsTheTextAloneAndTheSinkNothing) {
  ExternMessageSinkSet(Sink);
  ExternWarningSet(Hook);
  TIFFWarning(nullptr, "unknown field %u", 700u);
  EXPECT_EQ(gHookText, "unknown field 700");
  EXPECT_EQ(gSinkCalls, 0);

  // The error hook is its own slot.
  TIFFError("mod", "broken");
  EXPECT_EQ(gHookCalls, 1);
  EXPECT_EQ(gSinkTitle, "mod Error");
  ExternErrorSet(Hook);
  TIFFError("mod", "broken");
  EXPECT_EQ(gHookText, "broken");
  EXPECT_EQ(gHookCalls, 2);

  // Clearing one slot sends warnings back to the sink, while the error hook stays set and its
  // count stays at 2.
  ExternWarningSet(nullptr);
  TIFFWarning(nullptr, "again");
  EXPECT_EQ(gHookCalls, 2);
  EXPECT_EQ(gSinkText, "again");
}

TEST_F(PictollMessages, LongTextArrivesWhole) {
  ExternErrorSet(Hook);
  // The whole message is 12 + 5000 + 5 = 5017 characters, so formatting into a 4096-byte buffer
  // would cut it.
  const std::string longName(5000, 'n');
  TIFFError(nullptr, "cannot read %s: %s", longName.c_str(), "end");
  EXPECT_EQ(gHookText, "cannot read " + longName + ": end");
}

TEST_F(PictollMessages, DefaultSinkIsStandardError) {
  ::testing::internal::CaptureStderr();
  TIFFWarning(nullptr, "odd value %d", -3);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "TIFFLIB Warning: odd value -3\n");
}

// Swallows the message, so a handler left in place shows up as a missing text.
void Foreign(const char*, const char*, va_list) {}

TEST_F(PictollMessages, SettingAHookTakesLibtiffsHandlersBack) {
  TIFFSetErrorHandler(Foreign);
  TIFFSetWarningHandler(Foreign);
  ExternErrorSet(Hook);
  TIFFError(nullptr, "one");
  EXPECT_EQ(gHookText, "one");
  ExternMessageSinkSet(Sink);
  TIFFSetWarningHandler(Foreign);
  // Setting null must also replace the foreign handler; with no hook left, the warning goes to the
  // sink.
  ExternWarningSet(nullptr);
  TIFFWarning(nullptr, "two");
  EXPECT_EQ(gSinkText, "two");
}

TEST_F(PictollMessages, RealLibtiffErrorReachesTheHook) {
  TempDir dir;
  // "MM" is the big-endian byte order mark, but the next two bytes are not a TIFF version, so the
  // open fails after the header is read.
  WriteAll(dir.File("x.tif"), "MM this is no TIFF file, only text of some length");
  ExternErrorSet(Hook);
  ExternMessageSinkSet(Sink);
  TIFF* t = TIFFOpen(dir.File("x.tif").c_str(), "r");
  EXPECT_EQ(t, nullptr);
  if (t) TIFFClose(t);
  EXPECT_GE(gHookCalls, 1);
  EXPECT_FALSE(gHookText.empty());
  EXPECT_EQ(gSinkCalls, 0);
}

}  // namespace
}  // namespace ts::testing
