// The shared routines: boxes, list selections, preset lists, texts,
// positions and the preview frame.
#include <gtest/gtest.h>

#include "app/CommonProcs.h"
#include "app/MainUnit.h"
#include "core/ErrText.h"
#include "formats/ConForm.h"
#include "formats/DataCache.h"
#include "tests/app/AppTestUtil.h"
#include "tests/common/ToolRun.h"

namespace ts {
namespace {

// Calls the helpers shared by the program's windows directly and compares their results with
// literals. List helpers run on FakeList, which just stores what it is told; the preset builders
// refill one QVList; text and position helpers go through small tables of cases. The timeline and
// preview tests first build a project with AddFile and AddBlock and set globals such as VideoUnit
// and gVideoPos, because the helpers take their input from there. The fixture supplies answers and
// collects errors and questions, so a test can count the messages.
class SharedTest : public ts::testing::AppState {};

// A list control holding only its counts.
struct FakeList : QListSelection {
  int32_t count = 0, current = -1, start = 0, selected = 0;
  int32_t ItemCount() const override { return count; }
  int32_t ItemIndex() const override { return current; }
  // There is no range check here, so a bad index that List_SetItem let through would show up in
  // current.
  void SetItemIndex(int32_t i) override { current = i; }
  int32_t SelStart() const override { return start; }
  int32_t SelCount() const override { return selected; }
  void SetSelection(int32_t s, int32_t n) override {
    start = s;
    selected = n;
  }
};

TEST_F(SharedTest, ListSelections) {
  FakeList list;
  // Start values that no correct call returns, so outputs left unset by the helper are noticed.
  int32_t first = -5, count = -5;
  List_GetSelection(list, first, count);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(count, 0);
  list.count = 5;
  // With nothing selected, the current item counts as a selection of one.
  list.current = 3;
  List_GetSelection(list, first, count);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(count, 1);
  // A real selection outweighs the current item, which is still 3.
  list.SetSelection(1, 2);
  List_GetSelection(list, first, count);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(count, 2);
  // With five items the valid indexes are 0 to 4, so 5 is the first one past the end. Bad indexes
  // leave the current item alone.
  for (int32_t bad : {-1, 5, 100}) {
    List_SetItem(list, bad);
    EXPECT_EQ(list.current, 3);
  }
  List_SetItem(list, 4);
  EXPECT_EQ(list.current, 4);
  List_SelectAll(list);
  EXPECT_EQ(list.start, 0);
  EXPECT_EQ(list.selected, 5);
  FakeList empty;
  List_SelectAll(empty);
  EXPECT_EQ(empty.selected, 0);
}

TEST_F(SharedTest, Builders) {
  QVList list;
  VListPopulateFormats(list, ffSideInput, 0xFF);
  EXPECT_EQ(VList_GetCount(list), 19);
  // One list is filled again and again, so a builder has to empty it first: 17 rows remain after
  // this call, not 19 + 17 = 36.
  VListPopulateFormats(list, ffSideOutput, 0xFF);
  EXPECT_EQ(VList_GetCount(list), 17);
  // A mask of 0 selects nothing here, while Fas_AddAllFormats takes 0 as no filter.
  VListPopulateFormats(list, ffSideOutput, 0);
  EXPECT_EQ(VList_GetCount(list), 0);
  VListPopulateFormats(list, ffSideOutput, ffSound);
  bool tiff = false;
  for (int32_t i = 0; i < VList_GetCount(list); ++i) EXPECT_NE(VList_GetInt(list, i, vlValue2, 0), ffBMP);
  VListPopulateFormats(list, ffSideInput, ffPictures);
  // vlValue2 carries the format id and vlValue the extension, cut down to the first one the format
  // has.
  for (int32_t i = 0; i < VList_GetCount(list); ++i)
    if (VList_GetInt(list, i, vlValue2, 0) == ffTIFF) tiff = VList_GetStr(list, i, vlValue, "") == ".tif";
  EXPECT_TRUE(tiff);

  VListPopulateFPS(list);
  ASSERT_EQ(VList_GetCount(list), 9);
  // The rate is kept as the fraction 30000/1001, about 29.97, and not as a rounded number.
  EXPECT_DOUBLE_EQ(VList_GetFloat(list, 4, vlValue, 0), 30000.0 / 1001);
  VListPopulateResolutions(list);
  EXPECT_EQ(VList_GetCount(list), 21);
  VListPopulateSampleRates(list);
  ASSERT_EQ(VList_GetCount(list), 8);
  // The text may carry a remark after the number, so the rate itself has to be taken from vlValue.
  EXPECT_EQ(VList_GetStr(list, 6, vlText, ""), "44100 CD-Quality");
  EXPECT_EQ(VList_GetInt(list, 6, vlValue, 0), 44100);
  VListPopulateSmallModes(list);
  EXPECT_EQ(VList_GetStr(list, 0, vlText, ""), "Stretch");
  VListPopulateLargeModes(list);
  EXPECT_EQ(VList_GetStr(list, 0, vlText, ""), "Shrink");
  EXPECT_EQ(VList_GetInt(list, 3, vlValue, 0), 3);
  VListPopulateAudioPresets(list);
  ASSERT_EQ(VList_GetCount(list), 3);
  EXPECT_EQ(VList_GetStr(list, 2, vlText, ""), "Telephone Quality");
  EXPECT_EQ(VList_GetInt(list, 2, vlValue3, 0), 8);

  struct Ext {
    const char *list, *want;
  };
  // The input is a run of dotted extensions, so the first one ends at the second dot:
  // ".mpg.mpeg.m1v" gives ".mpg". Because out starts as "x", the empty list also shows that the
  // result is cleared.
  for (const Ext& e : {Ext{".tif.tiff", ".tif"}, Ext{".avi", ".avi"}, Ext{"", ""}, Ext{".mpg.mpeg.m1v", ".mpg"}}) {
    std::string out = "x";
    _GetFirstExtension(e.list, out);
    EXPECT_EQ(out, e.want);
  }
}

TEST_F(SharedTest, Texts) {
  std::string t;
  ResolutionToText(640, 480, t);
  EXPECT_EQ(t, "640 x 480");
  struct UnitCase {
    int32_t unit;
    bool video;
    const char* want;
  };
  // Unit 0 is worded by medium. The unknown unit 7 must give an empty text, and as t still holds
  // the words of the case before, the helper has to clear it.
  for (const UnitCase& c : {UnitCase{0, true, "in frames"}, UnitCase{0, false, "in samples"},
                            UnitCase{1, true, "in time [hh:mm:ss.msec]"}, UnitCase{7, true, ""}}) {
    UnitText(c.unit, c.video, t);
    EXPECT_EQ(t, c.want);
  }
  struct FormatCase {
    uint32_t rate;
    uint16_t channels, bits;
    const char* want;
  };
  // One and two channels are named, six are given as a number, and the rate gets thousands
  // separators.
  for (const FormatCase& c :
       {FormatCase{44100, 2, 16, "44,100 Hz, stereo, 16-bit"}, FormatCase{8000, 1, 8, "8,000 Hz, mono, 8-bit"},
        FormatCase{192000, 6, 24, "192,000 Hz, 6 channels, 24-bit"}}) {
    WAVEFORMATEX f;
    WaveFormatPCM(f, c.rate, c.channels, c.bits);
    GetAudioFormatStr(f, t);
    EXPECT_EQ(t, c.want);
  }
  struct ProgressCase {
    int64_t position, total;
    double percent;
    int32_t kind;
    const char* want;
  };
  // Positions count from 0 but are shown from 1, so 1233 reads as frame 1,234. A percentage
  // replaces the position when given, -1 standing for none, and the unknown kind 9 leaves just the
  // file name.
  for (const ProgressCase& c :
       {ProgressCase{0, 0, -1, OPEN_PROGRESS_BYTES, "Opening \"/m/a.mpg\"... offset 1"},
        ProgressCase{1233, -1, -1, OPEN_PROGRESS_FRAMES, "Opening \"/m/a.mpg\"... frame 1,234"},
        ProgressCase{99999, 0, -1, OPEN_PROGRESS_SAMPLES, "Opening \"/m/a.mpg\"... sample 100,000"},
        ProgressCase{50, 200, 25.0, OPEN_PROGRESS_BYTES, "Opening \"/m/a.mpg\"... 25.0%"},
        ProgressCase{5, 0, -1, 9, "Opening \"/m/a.mpg\"... "}}) {
    OpenProgressInfo info{};
    info.fileName = "/m/a.mpg";
    info.position = c.position;
    info.total = c.total;
    info.percent = c.percent;
    info.kind = c.kind;
    OpenProgressText(info, t);
    EXPECT_EQ(t, c.want);
  }
}

TEST_F(SharedTest, PositionTexts) {
  struct ToCase {
    int32_t unit;
    bool oneBased;
    double value;
    bool handled;
    const char* want;
  };
  // Frames are cut, not rounded, so 41.9 gives 41, and one-based display adds 1. In unit 1 the
  // value is in seconds: 65.5 is one minute and 5.5 seconds.
  for (const ToCase& c : {ToCase{0, true, 0, true, "1"}, ToCase{0, false, 41.9, true, "41"},
                          ToCase{1, false, 65.5, true, "01:05.500"}, ToCase{2, false, 3, false, ""}}) {
    // Starts as the opposite of the expected flag, so the helper must write it whether or not it
    // knows the unit.
    bool handled = !c.handled;
    EXPECT_EQ(PosToText(c.unit, c.oneBased, c.value, handled), c.want);
    EXPECT_EQ(handled, c.handled);
  }
  struct FromCase {
    const char* text;
    int32_t unit;
    bool oneBased;
    double def, want;
  };
  // One-based input has the 1 taken off again. Empty or unreadable text yields the default as it
  // is, so 9 stays 9 even when one-based, whereas an unknown unit yields NOT_GIVEN and ignores the
  // default.
  for (const FromCase& c : {FromCase{"1", 0, true, 5, 0}, FromCase{"", 0, true, 9, 9}, FromCase{"abc", 0, false, 4, 4},
                            FromCase{" 12 ", 0, false, 0, 12}, FromCase{"01:05.500", 1, false, 0, 65.5},
                            FromCase{"x:y", 1, false, 2.5, 2.5}, FromCase{"3", 4, false, 0, NOT_GIVEN}})
    EXPECT_EQ(PosFromText(c.text, c.unit, c.oneBased, c.def), c.want) << c.text;
}

TEST_F(SharedTest, PositionsInTheTimeline) {
  const int32_t f = AddFile("/in/m.avi", 320, 240, 24, 25, 100);
  AddBlock(gProject.video, f, 100, 25);
  // Differs from the block's rate of 25, so the results tell which rate was used: 50 / 25 is 2.0
  // seconds, 150 / 10 is 15.0.
  gOutput.frameRate = 10;
  VideoUnit = 0;
  EXPECT_EQ(QuantToUnitValue(30), 30.0);
  EXPECT_EQ(UnitValueToQuant(7, 12.9), 12);
  VideoUnit = 1;
  EXPECT_DOUBLE_EQ(QuantToUnitValue(50), 2.0);
  EXPECT_DOUBLE_EQ(QuantToUnitValue(150), 15.0);  // past the blocks: output rate
  EXPECT_EQ(UnitValueToQuant(7, 2.0), 50);
  // 100 seconds at 25 per second is quant 2500, past the 100 in the block, so the first argument
  // comes back as the fallback.
  EXPECT_EQ(UnitValueToQuant(7, 100.0), 7);
  VideoUnit = 5;
  // An unknown unit is reported by a different constant in each direction.
  EXPECT_EQ(QuantToUnitValue(3), NOT_GIVEN);
  EXPECT_EQ(UnitValueToQuant(7, 1), NOT_FOUND);

  // The second block starts at quant 100, so selecting both rows further down covers 0 to 199.
  AddBlock(gProject.video, f, 100, 25);
  int32_t first = 0, last = 0;
  SelectedQuantRange(first, last);
  EXPECT_EQ(first, NOT_FOUND);
  FakeList list;
  list.count = 2;
  list.SetSelection(0, 2);
  gVideoListControl = &list;
  SelectedQuantRange(first, last);
  // The list is a local variable, so the global pointer to it must be taken back before the test
  // ends.
  gVideoListControl = nullptr;
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 199);
  EXPECT_TRUE(VideoBlockCount());
  EXPECT_FALSE(AudioBlockCount());
  EXPECT_FALSE(OpticCount());
}

TEST_F(SharedTest, PendingErrorAndOverwriteQuestion) {
  ShowPendingError();
  EXPECT_TRUE(errors.empty());
  // The error is recorded first and displayed later. Displaying it also clears it, which keeps one
  // error from being reported twice.
  ErrSet(kErrFile, kFileWrite, __LINE__);
  ShowPendingError();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Cannot write to file.");
  EXPECT_TRUE(ErrNone());

  const std::string existing = Path("out.avi");
  ts::testing::WriteAll(existing, "x");
  EXPECT_TRUE(AskOverwrite(Path("missing.avi")));
  answers = {'N', 'Y'};
  EXPECT_FALSE(AskOverwrite(existing));
  EXPECT_TRUE(AskOverwrite(existing));
  ASSERT_EQ(questions.size(), 2u);
  EXPECT_EQ(questions[0], "File \"" + existing + "\" already exists. Overwrite?");
  // A non-interactive run and a switched-off warning both agree without asking, so the question
  // count stays at 2.
  gInteractive = 0;
  EXPECT_TRUE(AskOverwrite(existing));
  gInteractive = -1;
  WarningOverwrite = false;
  EXPECT_TRUE(AskOverwrite(existing));
  EXPECT_EQ(questions.size(), 2u);
}

TEST_F(SharedTest, PreviewImage) {
  Qimg pic;
  EXPECT_FALSE(GetPreviewImage(pic));  // no blocks: the logo, no message
  EXPECT_TRUE(ImgUsable(pic));
  EXPECT_EQ(pic.width, 297);
  EXPECT_EQ(pic.height, 94);
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(PreviewFrameChanged());

  const std::string damaged = Path("damaged.bmp");
  // The explicit length keeps the bytes behind the embedded zero, where a plain C string would end
  // after three. The 30 bytes are 4 of header, 25 of text and the literal's closing zero.
  ts::testing::WriteAll(damaged, std::string("BM\x10\x00garbage that is no bitmap", 30));
  const int32_t f = AddFile(damaged, 64, 48, 24, 0, 1);
  gProject.files[size_t(f)]->info.formatId = ffBMP;
  AddBlock(gProject.video, f, 1, 30);
  gVideoPos.quant = 0;
  QUniInfo desc;
  int32_t frame = -1;
  // Finding the frame must succeed although the file is damaged; the failure is left to
  // GetPreviewImage.
  ASSERT_TRUE(GetPreviewFrameInfo(desc, frame));
  EXPECT_EQ(frame, 0);
  EXPECT_EQ(desc.fileName, damaged);

  // Tracing covers just the failing call and is stopped before the trace file is read back.
  TraceSetFile(Path("trace.txt"));
  TraceStart("t");
  EXPECT_FALSE(GetPreviewImage(pic));
  TraceStop();
  // The logo takes the place of the picture after a failed read too, so the caller still has an
  // image to draw.
  EXPECT_EQ(pic.width, 297);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Error loading preview frame.");
  EXPECT_FALSE(ErrNone());  // the read's error stays for the caller
  ErrClear();
  EXPECT_NE(
      ts::testing::ReadAll(Path("trace.txt")).find("Error loading preview frame, file: \"" + damaged + "\", frame: 0"),
      std::string::npos);
  ImgFree(pic);
  EXPECT_FALSE(ImgUsable(pic));
  ImgCache_Clear();
}

}  // namespace
}  // namespace ts
