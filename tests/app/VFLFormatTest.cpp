// File lists: the line format read by hand-written lists, the rate text
// against Python's, and export and import through the project.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/MainUnit.h"
#include "app/MainUnitSession.h"
#include "app/VFLFormat.h"
#include "core/ui/VCLUtils.h"
#include "tests/app/AppTestUtil.h"
#include "tests/common/FileLimit.h"
#include "tests/common/ToolRun.h"

namespace ts {
namespace {

using testing::RunTool;
using testing::ToolResult;
using testing::ToolStderr;

// Parses the text without touching the project and copies each item, so the tests can check the
// parsed fields alone. The default folder ends in a slash and becomes the start of relative names.
std::vector<QVFLRec> Read(const std::string& text, const std::string& folder = "/lists/") {
  std::vector<QVFLRec> out;
  VFLImport(
      text, folder,
      [&](QVFLRec& item) {
        out.push_back(item);
        return true;
      },
      nullptr);
  return out;
}

TEST(VFLImport, LinesCommentsAndNames) {
  const std::string longName = "/media/" + std::string(300, 'n') + ".avi";
  // Mixes CRLF and LF line ends and leaves the last line without one. Empty lines, a line of
  // blanks and a line with keys but no name give no item, which leaves six. Blanks around a name
  // are dropped, but they are dropped too late to turn " #blank first.avi" into a comment.
  const auto items =
      Read("a.avi\r\n#comment\r\n #blank first.avi\n\r\n/abs/b.avi|vIn=3|vLen=10\nsub\\c.bmp | vLen=1 \r\n" + longName +
           "\r\n   \r\n|vIn=4\r\nd.wav");
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].name, "/lists/a.avi");
  EXPECT_EQ(items[1].name, "/lists/#blank first.avi");  // only a first "#" makes a comment
  EXPECT_EQ(items[2].name, "/abs/b.avi");
  // Lists count from 1 and records from 0, so vIn=3 is stored as 2; the length is stored as
  // written.
  EXPECT_EQ(items[2].vIn, 2);
  EXPECT_EQ(items[2].vLen, 10);
  EXPECT_EQ(items[2].seq, -1);
  EXPECT_EQ(items[3].name, "/lists/sub\\c.bmp");  // a backslash is part of the name
  // The .bmp name gets seq 0 where the .avi above has -1, although neither file exists: the
  // extension is enough.
  EXPECT_EQ(items[3].seq, 0);
  EXPECT_EQ(items[4].name, longName);  // passed whole
  EXPECT_EQ(items[5].name, "/lists/d.wav");
  // Numbers follow the items that were kept, not the lines of the text, so skipped lines leave no
  // gaps.
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].index, int32_t(i));
}

TEST(VFLImport, KeysAndValues) {
  // Keys match in either case, and a value must be a whole number with nothing but blanks around
  // it: " 2 " is taken, "2x" is not. Values outside int32 count as missing instead of wrapping;
  // 4294967296 would otherwise become 0. The lowest int32 is refused for vIn because taking 1 off
  // would overflow, while aIn=2147483647 becomes 2147483646.
  const struct {
    const char* line;
    int32_t vIn, vLen;
    double vFps;
    int32_t aIn, aLen;
  } cases[] = {
      {"x.avi", NOT_FOUND, NOT_FOUND, NOT_GIVEN, NOT_FOUND, NOT_FOUND},
      {"x.avi|VIN=5|VLEN=7|VFPS=12.5|AIN=1|ALEN=0", 4, 7, 12.5, 0, 0},
      {"x.avi|vIn= 2 |vLen=abc|vFps=nan|aIn=2x|aLen=", 1, NOT_FOUND, NOT_GIVEN, NOT_FOUND, NOT_FOUND},
      {"x.avi|vIn=4294967296|vLen=2147483648|vFps=inf|aLen=-2147483649", NOT_FOUND, NOT_FOUND, NOT_GIVEN, NOT_FOUND,
       NOT_FOUND},
      {"x.avi|vIn=-2147483648|aIn=2147483647", NOT_FOUND, NOT_FOUND, NOT_GIVEN, 2147483646, NOT_FOUND},
      // the first occurrence counts, also inside the name
      {"clip_vLen=3|x.avi|vLen=9", NOT_FOUND, 3, NOT_GIVEN, NOT_FOUND, NOT_FOUND},
      {"y.avi|vFps=29.97|vFps=10", NOT_FOUND, NOT_FOUND, 29.97, NOT_FOUND, NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto items = Read(c.line);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].vIn, c.vIn);
    EXPECT_EQ(items[0].vLen, c.vLen);
    // An exact comparison is meant. It also shows that "nan" in a list doesn't get through as a
    // NaN, since a NaN equals nothing, itself included.
    EXPECT_EQ(items[0].vFps, c.vFps);
    EXPECT_EQ(items[0].aIn, c.aIn);
    EXPECT_EQ(items[0].aLen, c.aLen);
  }
}

TEST(VFLImport, NamesInWindows1252AreDecoded) {
  // The byte E9 followed by a dot isn't valid UTF-8, so the name is read as Windows-1252, where E9
  // is an e with an acute accent; in UTF-8 that is C3 A9.
  const auto items = Read("caf\xe9.avi");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, "/lists/caf\xc3\xa9.avi");
}

TEST(VFLExport, RatesAsPythonWritesThemWithTwentyDecimals) {
  for (double rate : {25.0, 0.0, 30000.0 / 1001.0, 23.976, 0.001, 1000000.0}) {
    char script[128];
    // Seventeen significant digits give Python exactly the same double. Stripping zeros before the
    // dot matters: "1000000.000" first becomes "1000000." and then "1000000", so the zeros of the
    // whole part survive.
    std::snprintf(script, sizeof script, "print(('%%.20f' %% %.17g).rstrip('0').rstrip('.'))", rate);
    ToolResult r = RunTool({"python3", "-c", script}, nullptr, ToolStderr::kDiscard);
    ASSERT_EQ(r.status, 0);
    std::string expected = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ(VFLRateText(rate), expected) << rate;
  }
  // A fixed value, so the format is pinned down without Python as well.
  EXPECT_EQ(VFLRateText(25.0), "25");
}

// Fixture for lists that go through the global project. The scripted host stands in for the user:
// it hands out the queued dialog answers and keeps the messages, which Warnings reads back.
class FileLists : public testing::AppState {
 protected:
  void SetUp() override {
    AppState::SetUp();
    SetUiHost(&host_);
    SetBatchMode(false);
    for (int n = 1; n <= 4; ++n) {
      ToolResult r = RunTool({"convert", "-size", "16x12", "xc:gray", "-type", "TrueColor", "BMP3:" + Pic(n)}, nullptr,
                             ToolStderr::kDiscard);
      // A fatal failure in SetUp makes gtest skip the test body, so a missing tool shows up here
      // and not as a confusing list error.
      ASSERT_EQ(r.status, 0);
    }
    // Half a second at 8000 Hz is 4000 samples, enough for the range 1001 to 3000 that the export
    // test cuts out.
    ToolResult s =
        RunTool({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", dir_ + "tone.wav", "synth", "0.5", "sine", "440"},
                nullptr, ToolStderr::kDiscard);
    ASSERT_EQ(s.status, 0);
  }
  void TearDown() override {
    // The global host pointer is taken back before host_ is destroyed with the fixture.
    SetUiHost(nullptr);
    AppState::TearDown();
  }
  // Works for one digit only; 10 would give "p0010.bmp".
  std::string Pic(int n) const { return dir_ + "p00" + std::to_string(n) + ".bmp"; }
  std::vector<std::string> Warnings() const { return host_.MessageTexts(MsgKind::Warning); }
  ScriptedUiHost host_;
};

TEST_F(FileLists, ExportThenImportGivesSeparateVideoAndAudioBlocks) {
  ListImportText(Pic(1) + "|vIn=2|vLen=2|vFps=12.5\r\ntone.wav|aIn=1001|aLen=2000", dir_, 0, 0);
  ASSERT_EQ(gProject.video.blocks.size(), 1u);
  ASSERT_EQ(gProject.audio.blocks.size(), 1u);
  EXPECT_EQ(gProject.video.blocks[0]->inQuant, 1);
  // The last position is included: start 1 plus length 2 less 1 gives 2. For the sound, 1000 +
  // 2000 - 1 gives 2999.
  EXPECT_EQ(gProject.video.blocks[0]->outQuant, 2);
  EXPECT_EQ(gProject.video.blocks[0]->freq, 12.5);
  EXPECT_EQ(gProject.audio.blocks[0]->inQuant, 1000);
  EXPECT_EQ(gProject.audio.blocks[0]->outQuant, 2999);
  AddBlock(gProject.audio, kMMSilence, 8000, 8000.0);  // silences are not listed
  std::string text;
  ListExportText(true, text);
  // With details on, a line carries the keys for both sides. The side a block doesn't have is
  // written with length 0, and it is this 0 that keeps the import below from adding a second block
  // for it.
  EXPECT_EQ(text, Pic(1) + "|vIn=2|vLen=2|vFps=12.5|aIn=1|aLen=0\r\n" + dir_ +
                      "tone.wav|vIn=1|vLen=0|vFps=0|aIn=1001|aLen=2000\r\n");
  ListExportText(false, text);
  EXPECT_EQ(text, Pic(1) + "\r\n" + dir_ + "tone.wav\r\n");

  ListExportText(true, text);
  SessionClearLists();
  // The exported names are absolute, so a folder that has nothing to do with them makes no
  // difference.
  ListImportText(text, "/elsewhere", 0, 0);
  ASSERT_EQ(gProject.video.blocks.size(), 1u);
  ASSERT_EQ(gProject.audio.blocks.size(), 1u);
  EXPECT_EQ(gProject.video.blocks[0]->link, NOT_FOUND);
  EXPECT_EQ(gProject.audio.blocks[0]->link, NOT_FOUND);
  EXPECT_EQ(gProject.audio.blocks[0]->inQuant, 1000);
}

TEST_F(FileLists, ImportInsertsBeforeTheCurrentBlockAndNamesTheMissingFiles) {
  ListImportText("p001.bmp\r\np002.bmp", dir_, 0, 0);
  ASSERT_EQ(gProject.video.blocks.size(), 2u);
  const std::string list = dir_ + "in.lst";
  testing::WriteAll(list, std::string("p003.bmp\nnothere.bmp\np004.bmp\n"));
  // Puts the current position on the second block. This has to follow the first import, which
  // creates that block.
  CalcPosFromBlock(gVideoPos, gProject.video, 1);
  ListImportFromFile(list);
  ASSERT_EQ(gProject.video.blocks.size(), 4u);
  auto name = [](int i) { return MMFile_GetShortNameByIndex(gProject, gProject.video.blocks[size_t(i)]->fileIndex); };
  EXPECT_EQ(name(0), "p001.bmp");
  EXPECT_EQ(name(1), "p003.bmp");
  // The missing file sits between p003 and p004 in the list; it is left out and the rest still
  // goes in, in list order, ahead of p002.
  EXPECT_EQ(name(2), "p004.bmp");
  EXPECT_EQ(name(3), "p002.bmp");
  ASSERT_EQ(Warnings().size(), 1u);
  // Missing files are gathered into one warning with their count and full names.
  EXPECT_EQ(Warnings()[0], "Error opening 1 file:\r\n\"" + dir_ + "nothere.bmp\"");
}

TEST_F(FileLists, ImportedFramesMoveTheEffectsBehindThem) {
  ListImportText("p001.bmp\r\np002.bmp", dir_, 0, 0);
  QFunData e;
  FnInit(1, e);
  e.firstFrame = 1;
  e.lastFrame = 1;
  e.startSetting = e.endSetting = -1;
  gOpticList.push_back(e);
  // Three single pictures go in at frame 1, where the effect starts, so the effect moves from
  // frame 1 to 1 + 3 = 4 and stays on p002.
  ListImportText("p003.bmp\r\np004.bmp\r\np001.bmp", dir_, 1, 0);
  EXPECT_EQ(gOpticList[0].firstFrame, 4);
  EXPECT_EQ(gOpticList[0].lastFrame, 4);
  // The effect list is global, so the record made by hand is taken out again here.
  gOpticList.clear();
}

TEST_F(FileLists, ExportWritesOneMoreLineAndAFailedOneKeepsTheOldList) {
  ListImportText("p001.bmp", dir_, 0, 0);
  const std::string target = dir_ + "out.vfl";
  // Queues one file name and one consent to overwrite. The target exists before both exports, so
  // both need the pair.
  auto answer = [&] {
    FileDlgResult r;
    r.ok = true;
    r.files = {target};
    host_.fileAnswers.push_back(r);
    answers.push_back('Y');  // overwrite
  };
  testing::WriteAll(target, std::string("old"));
  int status = -1;
  answer();
  testing::RunWithFileLimit(
      8,
      [&] {
        GUIListExport();
        return 0;
      },
      status);
  // If no limit could be set, the write would not have failed and the check of the old content
  // would prove nothing.
  ASSERT_NE(status, testing::kNoFileLimit);
  EXPECT_EQ(testing::ReadAll(target), "old");
  answer();
  GUIListExport();
  // The text ends with two line ends where ListExportText gives one. Reading it back does no harm,
  // as empty lines are skipped. A picture brings no rate of its own, so the default rate is
  // written.
  EXPECT_EQ(testing::ReadAll(target),
            Pic(1) + "|vIn=1|vLen=1|vFps=" + VFLRateText(DefaultFPS) + "|aIn=1|aLen=0\r\n\r\n");
}

}  // namespace
}  // namespace ts
