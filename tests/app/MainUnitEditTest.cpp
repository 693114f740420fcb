// Editing the lists without a window: files from outside tools entering the
// project, the block and effect commands with their links and effect ranges,
// the output panel, positions, Go To and the log. Dialogs answer from scripts.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/MainUnitEdit.h"
#include "app/Progress.h"
#include "core/ErrMon.h"
#include "core/Trace.h"
#include "core/ui/VCLUtils.h"
#include "formats/ConFormUni.h"
#include "tests/app/AppTestUtil.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

namespace fs = std::filesystem;

// A list control as the window's: items, a current item, a range; changes
// call the controller's callback as the window's controls do.
struct FakeList : QListSelection {
  // An index of -1 means no current item, and a selStart of -1 with selCount 0 means no range. The
  // fields are open so that a test can set a selection without firing the callback.
  int32_t count = 0, index = -1, selStart = -1, selCount = 0;
  std::function<void()> changed;
  int32_t ItemCount() const override { return count; }
  int32_t ItemIndex() const override { return index; }
  // The count has to be right before this is called, because the index is clamped to it: with
  // count 0 every request ends at -1. A range is dropped, and the callback runs even when the
  // index stays the same, so a test that needs a range sets it again after a refresh.
  void SetItemIndex(int32_t i) override {
    index = std::clamp(i, -1, count - 1);
    selStart = -1;
    selCount = 0;
    if (changed) changed();
  }
  int32_t SelStart() const override { return selStart; }
  int32_t SelCount() const override { return selCount; }
  // Stores the range as given, without clamping it, moving the current item or running the
  // callback.
  void SetSelection(int32_t start, int32_t n) override {
    selStart = start;
    selCount = n;
  }
};

// Stands in for the main window: it keeps the last thing the controller sent for the tests to
// read, and its lists imitate how a real control moves its current item on insert and delete. The
// list constants serve directly as indices into `lists`.
class FakeWindow : public QMainView {
 public:
  FakeList lists[3];
  // -1 is a value no test expects, so a track bar that was never set differs from one set to 0, as
  // with a single frame.
  int32_t trackMax = -1, trackPos = -1;
  bool trackOn = false;
  std::vector<std::string> outInfo;
  std::string status[2];
  void SetStatus(int32_t panel, const std::string& text) override { status[panel ? 1 : 0] = text; }
  // The count grows first, otherwise the clamp in SetItemIndex would reject the new rows.
  // Inserting 6 rows at 3 into a list of 3 gives count 9 and current item 3; in the other order
  // the index would stop at 2.
  void ListInsertItems(int32_t list, int32_t index, int32_t n) override {
    FakeList& l = lists[list];
    l.count += n;
    l.SetItemIndex(index);
  }
  // The row that moves up into the gap becomes current, or the last row when the tail was removed.
  // Of 3 rows, deleting one at 1 leaves index 1, deleting two at 1 leaves index 0, and deleting
  // three gives -1. An empty list or a count of 0 returns without a callback.
  void ListDeleteItems(int32_t list, int32_t index, int32_t n) override {
    FakeList& l = lists[list];
    if (l.count <= 0 || n <= 0) return;
    l.count = std::max(l.count - n, 0);
    l.SetItemIndex(index < l.count ? index : l.count - 1);
  }
  // Clearing a list that is already empty does not run the callback.
  void ListClear(int32_t list) override {
    if (lists[list].count <= 0) return;
    lists[list].count = 0;
    lists[list].SetItemIndex(-1);
  }
  // An index outside the list is ignored rather than clamped, so passing -1 leaves the current
  // item as it was.
  void ListSetCurrent(int32_t list, int32_t index) override {
    if (index >= 0 && index < lists[list].count) lists[list].SetItemIndex(index);
  }
  int32_t ListCurrent(int32_t list) override { return lists[list].index; }
  void TrackBarSet(int32_t max, int32_t position, bool enabled) override {
    trackMax = max;
    trackPos = position;
    trackOn = enabled;
  }
  void TrackBarPosition(int32_t position) override { trackPos = position; }
  void SetOutInfo(const std::vector<std::string>& lines) override { outInfo = lines; }
};

// Connects the editing code's global state to a fake window, a scripted host and replaceable
// dialogs, with no real control behind them. The globals hold pointers into this object, so
// whatever SetUp installs TearDown must take out again before the fixture dies.
class ListEdit : public AppState {
 protected:
  void SetUp() override {
    AppState::SetUp();
    SetUiHost(&host);
    SetBatchMode(false);
    DefaultSession.clear();
    // The clip project is global, so blocks copied by an earlier test would otherwise still be
    // there to paste. MMInit after MMDone leaves it empty and ready for use.
    MMDone(gClipProject);
    MMInit(gClipProject);
    OpticListDelete(gOpticClip, 0, int32_t(gOpticClip.size()));
    gActiveList = kListVideo;
    ListPosReset(gVideoPos);
    ListPosReset(gAudioPos);
    SetMainView(&win);
    gVideoListControl = &win.lists[kListVideo];
    gAudioListControl = &win.lists[kListAudio];
    gOpticListControl = &win.lists[kListOptic];
    // The video and audio lists report position changes to the controller. The effect list gets no
    // callback, so moving its current item has no such effect.
    win.lists[kListVideo].changed = VideoList_OnChangePosCBF;
    win.lists[kListAudio].changed = AudioList_OnChangePosCBF;
    // Just the preview handler is filled in here, as a counter. A test that expects another dialog
    // assigns its handler through EditDialogs().
    QEditDialogs d;
    d.inputPreview = [this] { ++previews; };
    SetEditDialogs(d);
  }
  // The dialog handlers and the progress clock capture test locals and the fixture by reference,
  // so they go first, then the pointers to the fake window. The base class is torn down last,
  // mirroring SetUp.
  void TearDown() override {
    SetEditDialogs({});
    SetOpenProgressClock({});
    gVideoListControl = gAudioListControl = gOpticListControl = nullptr;
    SetMainView(nullptr);
    OpticListDelete(gOpticList, 0, int32_t(gOpticList.size()));
    OpticListDelete(gOpticClip, 0, int32_t(gOpticClip.size()));
    MMDone(gClipProject);
    MMInit(gClipProject);
    SetUiHost(nullptr);
    AppState::TearDown();
  }

  // A failed ASSERT here returns from this helper and not from the test that called it, so the
  // test runs on and its own checks may fail as well.
  void Tool(const std::vector<std::string>& args) {
    ToolResult r = RunTool(args, nullptr, ToolStderr::kDiscard);
    ASSERT_EQ(r.status, 0) << args[0];
  }
  // 25 frames at 25 fps of 32 x 24, with one second of 8 kHz sound when asked.
  void MakeMovie(const std::string& name, bool sound) {
    // ffmpeg applies options to the next file named, so the order matters: both inputs first, then
    // the codecs, then the output name.
    std::vector<std::string> a = {"ffmpeg", "-v",    "error", "-y",
                                  "-f",     "lavfi", "-i",    "testsrc=size=32x24:rate=25:duration=1"};
    if (sound) a.insert(a.end(), {"-f", "lavfi", "-i", "sine=frequency=440:duration=1:sample_rate=8000"});
    a.insert(a.end(), {"-c:v", "rawvideo", "-pix_fmt", "bgr24"});
    if (sound) a.insert(a.end(), {"-c:a", "pcm_s16le"});
    a.push_back(Path(name));
    Tool(a);
  }
  // The BMP3: prefix makes ImageMagick write the Windows 3 form of BMP whatever the file name
  // says.
  void MakeBmp(const std::string& name) { Tool({"convert", "-size", "8x6", "xc:gray", "BMP3:" + Path(name)}); }

  // What the lists hold, for comparisons: "file:in-out>link" per block.
  static std::string Describe(const QMMBlockList& list) {
    // In and out are both inclusive, so "both.avi:3-7" is five frames. A silence has no file and
    // prints as S, and a block without a partner in the other list prints no link.
    std::string s;
    for (const auto& b : list.blocks) {
      if (!s.empty()) s += " ";
      s += b->fileIndex == kMMSilence ? "S" : MMFile_GetShortNameByIndex(gProject, b->fileIndex);
      s += ":" + std::to_string(b->inQuant) + "-" + std::to_string(b->outQuant);
      if (b->link != NOT_FOUND) s += ">" + std::to_string(b->link);
    }
    return s;
  }
  // Mirrors the project in the fake lists, as the window does after a load.
  void SyncLists() {
    // Writes the counts directly, so current items stay put and no callback runs.
    win.lists[kListVideo].count = int32_t(gProject.video.blocks.size());
    win.lists[kListAudio].count = int32_t(gProject.audio.blocks.size());
    win.lists[kListOptic].count = int32_t(gOpticList.size());
  }
  void Select(int32_t list, int32_t first, int32_t count) {
    // Sets the fields directly, so the controller is not told and its positions do not move. One
    // item is expressed by the index alone; two or more also fill the range, so first 1 with count
    // 2 gives index 1, selStart 1, selCount 2.
    win.lists[list].index = first;
    win.lists[list].selStart = count > 1 ? first : -1;
    win.lists[list].selCount = count > 1 ? count : 0;
  }
  static void AddEffect(int32_t first, int32_t last, bool start, bool end, const std::string& name = "E") {
    QFunData f;
    f.id = 1;
    f.name = name;
    f.firstFrame = first;
    f.lastFrame = last;
    // Set flags are stored as -1, not 1, and the tests compare with that value. A set flag lets
    // that end of the range move when frames are inserted or removed.
    f.startSetting = start ? -1 : 0;
    f.endSetting = end ? -1 : 0;
    gOpticList.push_back(f);
  }
  std::vector<std::string> Messages() const { return host.MessageTexts(); }

  ScriptedUiHost host;
  FakeWindow win;
  int previews = 0;
};

// --- adding files made by outside tools ---

TEST_F(ListEdit, AddingMoviesStillsAndRanges) {
  MakeMovie("both.avi", true);
  MakeMovie("mute.avi", false);
  MakeBmp("still.bmp");
  // Differs from the movies' 25 fps, so the check on the still's rate at the end can tell the
  // default from a movie's rate.
  DefaultFPS = 12.5;
  // NOT_FOUND asks for the whole stream, while an audio length of 0 leaves the sound out, and the
  // video block then has no link. A start of 100 in a 25-frame movie falls back to the last frame,
  // giving 24-24; start 3 with length 5 gives 3-7.
  struct Case {
    const char* name;
    int32_t videoIn, videoLen, audioLen;
    const char* video;
    const char* audio;
  } cases[] = {
      {"both.avi", NOT_FOUND, NOT_FOUND, NOT_FOUND, "both.avi:0-24>0", "both.avi:0-7999>0"},
      {"both.avi", NOT_FOUND, NOT_FOUND, 0, "both.avi:0-24", ""},
      {"both.avi", 100, NOT_FOUND, 0, "both.avi:24-24", ""},
      {"both.avi", 3, 5, 0, "both.avi:3-7", ""},
      {"mute.avi", NOT_FOUND, NOT_FOUND, NOT_FOUND, "mute.avi:0-24", ""},
      {"still.bmp", NOT_FOUND, NOT_FOUND, NOT_FOUND, "still.bmp:0-0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(c.videoIn));
    // Every row starts from an empty project, so the expected links can count from 0.
    MMDone(gProject);
    MMInit(gProject);
    QlistImportRec rq;
    ListImportRecInit(rq, 0, 0);
    rq.fileName = Path(c.name);
    rq.videoIn = c.videoIn;
    rq.videoLen = c.videoLen;
    rq.audioLen = c.audioLen;
    EXPECT_TRUE(FileAddExec(rq, true, false));
    EXPECT_EQ(Describe(gProject.video), c.video);
    EXPECT_EQ(Describe(gProject.audio), c.audio);
  }
  // The project still holds the result of the last row, so the still picture has to remain the
  // last case.
  ASSERT_EQ(gProject.video.blocks.size(), 1u);
  EXPECT_DOUBLE_EQ(gProject.video.blocks[0]->freq, 12.5);  // a still has no rate of its own
  EXPECT_TRUE(errors.empty());
}

TEST_F(ListEdit, InsertModeAddsAtTheCurrentBlocks) {
  MakeMovie("both.avi", true);
  MakeMovie("mute.avi", false);
  // the save folders start where the first files came from
  VideoSaveDir.clear();
  AudioSaveDir.clear();
  // One answer is used up by each GUIFileAdd call below, in this order.
  host.fileAnswers.push_back({true, {Path("mute.avi")}, 1});
  host.fileAnswers.push_back({true, {Path("both.avi")}, 1});
  host.fileAnswers.push_back({true, {Path("both.avi")}, 1});
  GUIFileAdd("Select File(s) to Add", false);
  GUIFileAdd("Select File(s) to Add", false);
  ASSERT_EQ(Describe(gProject.video), "mute.avi:0-24 both.avi:0-24>0");
  // Makes the first both.avi current, so the insertion lands between it and mute.avi.
  Select(kListVideo, 1, 1);
  GUIFileAdd("Select File(s) to Insert", true);
  // before the current blocks; the old pair's links move with it
  EXPECT_EQ(Describe(gProject.video), "mute.avi:0-24 both.avi:0-24>0 both.avi:0-24>1");
  // Links are indices into the other list. mute.avi has no sound, so each audio block sits one
  // place before its video partner: audio 0 pairs with video 1, and audio 1 with video 2.
  EXPECT_EQ(Describe(gProject.audio), "both.avi:0-7999>1 both.avi:0-7999>2");
  EXPECT_EQ(win.lists[kListVideo].count, 3);
  EXPECT_EQ(host.calls[0].file.title, "Select File(s) to Add");
  EXPECT_EQ(VideoSaveDir, FileOpenDir);
  EXPECT_EQ(AudioSaveDir, FileOpenDir);
  EXPECT_EQ(FileOpenDir, dir_);
  EXPECT_EQ(host.calls[0].file.kind, FileDlgKind::MultiOpen);
}

TEST_F(ListEdit, OnePictureThatCanStartASequenceAsks) {
  // The names differ in how the number can be read. f001 just counts up. After t-5 there is no t-6
  // but there is t-4, so only the negative reading makes a sequence. v-1 is followed by v-2 when
  // the dash is a separator and by v0 when it is a minus sign, so both readings are offered.
  for (const char* n : {"f001.bmp", "f002.bmp", "f003.bmp", "t-5.bmp", "t-4.bmp", "v-1.bmp", "v-2.bmp", "v0.bmp"})
    MakeBmp(n);
  struct Asked {
    std::string caption;
    std::vector<std::string> texts;
    std::vector<int32_t> values;
  };
  std::vector<Asked> asked;
  std::deque<std::pair<bool, int32_t>> answers;
  // Each call takes one scripted answer and needs one to be there; a case queues exactly one.
  EditDialogs().choose = [&](const std::string& caption, const std::vector<std::string>& texts,
                             const std::vector<int32_t>& values, int32_t& value) {
    asked.push_back({caption, texts, values});
    EXPECT_EQ(value, 0);  // the picture alone is preselected
    auto [ok, v] = answers.front();
    answers.pop_front();
    value = v;
    return ok;
  };
  const std::string up = "Open sequence starting with this image";
  const std::string pos = "Open sequence starting with this image (positive numbers)";
  const std::string neg = "Open sequence starting with this image (negative numbers)";
  // The answer is a value, not a position in the list: 0 is the single picture, 1 the positive
  // sequence, 2 the negative one. That is why t-5 answers 2 with just two items shown. It then
  // yields t-5 and t-4, hence 0-1. In the last row the dialog is cancelled, and the value 1 it
  // left behind must add nothing.
  struct Case {
    const char* name;
    bool ok;
    int32_t answer;
    std::vector<std::string> items;
    const char* video;
  } cases[] = {
      {"f001.bmp", true, 1, {"Open image \"f001.bmp\"", up}, "f001.bmp:0-2"},
      {"f001.bmp", true, 0, {"Open image \"f001.bmp\"", up}, "f001.bmp:0-0"},
      {"t-5.bmp", true, 2, {"Open image \"t-5.bmp\"", neg}, "t-5.bmp:0-1"},
      {"v-1.bmp", true, 1, {"Open image \"v-1.bmp\"", pos, neg}, "v-1.bmp:0-1"},
      {"f001.bmp", false, 1, {"Open image \"f001.bmp\"", up}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MMDone(gProject);
    MMInit(gProject);
    asked.clear();
    answers = {{c.ok, c.answer}};
    FileAddStringList({Path(c.name)}, 0, 0);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].caption, "Open Image / Image Sequence");
    EXPECT_EQ(asked[0].texts, c.items);
    EXPECT_EQ(Describe(gProject.video), c.video);
  }
  // several files never ask
  MMDone(gProject);
  MMInit(gProject);
  asked.clear();
  FileAddStringList({Path("f001.bmp"), Path("t-5.bmp")}, 0, 0);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(Describe(gProject.video), "f001.bmp:0-0 t-5.bmp:0-0");
}

TEST_F(ListEdit, LongNamesAreCutInTheQuestion) {
  std::vector<std::string> texts;
  std::vector<int32_t> values;
  // The limit is 64 characters: 64 pass whole, while 65 are cut to 61 plus three dots, which makes
  // 64 again.
  const std::string n64(64, 'a'), n65(65, 'b');
  SequenceChoiceItems(n64, true, false, texts, values);
  EXPECT_EQ(texts[0], "Open image \"" + n64 + "\"");
  // The two flags say whether a positive and a negative sequence exist. With the negative one
  // alone the values are 0 and 2, so the numbers keep their meaning when an item is missing.
  SequenceChoiceItems(n65, false, true, texts, values);
  EXPECT_EQ(texts[0], "Open image \"" + std::string(61, 'b') + "...\"");
  EXPECT_EQ(values, (std::vector<int32_t>{0, 2}));
  // characters, not bytes: a cut never splits one
  std::string wide;
  // Each turn adds one two-byte UTF-8 character, giving 70 characters in 140 bytes.
  for (int i = 0; i < 70; ++i) wide += "\xC3\xA9";
  SequenceChoiceItems(wide, true, true, texts, values);
  // 61 characters of two bytes are 122 bytes, and the 4 are the three dots and the closing quote.
  // A cut made by bytes would give a different size.
  EXPECT_EQ(texts[0].size(), std::string("Open image \"").size() + 61 * 2 + 4);
  EXPECT_EQ(values, (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(ListEdit, FilesThatCannotBeAdded) {
  MakeMovie("both.avi", true);
  // Trimming to a length of zero writes a valid WAV header with no samples after it.
  Tool({"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", Path("empty.wav"), "trim", "0", "0"});
  {
    std::FILE* f = std::fopen(Path("junk.avi").c_str(), "wb");
    std::fputs("not a movie at all", f);
    std::fclose(f);
  }
  std::vector<std::string> described;
  EditDialogs().fileInfo = [&](const std::string& caption, const std::vector<const QUniInfo*>& files) {
    described.push_back(caption);
    for (const QUniInfo* f : files) described.push_back(f->fileName);
  };
  // The first answer closes the plain notice about junk.avi. The second says yes to the question
  // about empty.wav, which is what opens the file information.
  host.messageAnswers = {MsgOk, MsgYes};
  FileAddStringList({Path("junk.avi")}, 0, 0);
  FileAddStringList({Path("empty.wav")}, 0, 0);
  EXPECT_EQ(described, (std::vector<std::string>{"File Information", Path("empty.wav")}));
  const std::vector<std::string> m = Messages();
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0], "File \"junk.avi\" cannot be opened.");
  // a sound stream of no samples is no usable stream
  EXPECT_EQ(m[1],
            "File \"empty.wav\" contains video or audio stream that is not supported. Do you want to see the file "
            "information?");
  EXPECT_TRUE(gProject.audio.blocks.empty());
  // a name that does not fit is refused, not cut into another one
  FileAddStringList({Path(std::string(300, 'x') + ".avi")}, 0, 0);
  // The only entry, so the two files before it were reported by message boxes alone and left
  // nothing in the error list.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Cannot open file: ", 0), 0u) << errors[0];
  EXPECT_TRUE(gProject.video.blocks.empty());
}

TEST_F(ListEdit, EscWhileOpeningStopsTheSeries) {
  // MPEG files are indexed while they open, with progress
  for (const char* n : {"a.mpg", "b.mpg"})
    Tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=32x32:rate=25:duration=2", "-c:v",
          "mpeg1video", "-f", "mpeg", Path(n)});
  // Esc reaches the abort flag while the progress pumps messages
  int calls = 0;
  double now = 0;
  // Each reading moves the clock on by a full second, so the limit on how often progress is shown
  // does not hold it back. The second reading raises the abort request, in the middle of opening a
  // file.
  SetOpenProgressClock([&] {
    if (++calls == 2) RequestAbort();
    return now += 1.0;
  });
  FileAddStringList({Path("a.mpg"), Path("b.mpg")}, 0, 0);
  // Neither file left a block and the flag is still set on return: the abort ends the whole
  // series, not just the file being opened.
  EXPECT_TRUE(gProject.video.blocks.empty());
  EXPECT_NE(gAbortFlag, 0);
}

// A progress window that tries a drop while the run works.
class DropDuringRun : public QProgressUi {
 public:
  std::vector<std::string> names;
  int tried = 0, accepted = 0;
  bool Open(const std::string&, bool, bool) override { return true; }
  // The run calls this to report its progress, which puts the drop attempt inside the run.
  // Attempts and successes are counted apart, so the test can tell a refused drop from one that
  // was never tried.
  void SetInfo(int32_t, const std::string&) override {
    ++tried;
    accepted += FileDropCBF(names) ? 1 : 0;
  }
  void SetInfo2(int32_t, const std::string&, bool) override {}
  void SetBar(int32_t, int32_t) override {}
  void SetTimes(const std::string&, const std::string&) override {}
  void Close() override {}
  int32_t AskAbort() override { return 0; }
};

TEST_F(ListEdit, DropsAreRefusedWhileACommandOrARunHoldsItsGuard) {
  MakeMovie("a.avi", false);
  MakeMovie("b.avi", false);
  // The same kind of drop is accepted while nothing holds the guard, so the refusals below come
  // from the guard and not from the file.
  ASSERT_TRUE(FileDropCBF({Path("a.avi")}));
  ASSERT_EQ(gProject.video.blocks.size(), 1u);
  ASSERT_TRUE(BeginAction());
  EXPECT_FALSE(FileDropCBF({Path("b.avi")}));
  EndAction();
  // The output format is taken from the file name, so the name has to be set before that call, and
  // the remaining output values are computed after it.
  gOutput.videoFile = Path("out.avi");
  gOutput.videoOn = -1;
  OutputVideoFormatFromName(gOutput);
  CalcOptimalOutput(gOutput);
  DropDuringRun progress;
  progress.names = {Path("b.avi")};
  SetProgressUi(&progress);
  gInteractive = 0;
  ProcessingStart();
  SetProgressUi(nullptr);
  // Without this check, zero accepted drops would also be the result of a run that never reported
  // progress.
  EXPECT_GT(progress.tried, 0);
  EXPECT_EQ(progress.accepted, 0);
  EXPECT_EQ(gProject.video.blocks.size(), 1u);
  EXPECT_TRUE(fs::exists(Path("out.avi")));
}

// --- block editing ---

// Project: video A(10) B(20) C(30) linked to audio a b c; effect [15, 40] with both flags.
class BlockEdit : public ListEdit {
 protected:
  void SetUp() override {
    ListEdit::SetUp();
    Build();
  }
  // Also called for every row of the editing table, so it has to reset the project, both
  // clipboards, the fake window and the positions, not just add blocks.
  void Build() {
    MMDone(gProject);
    MMInit(gProject);
    MMDone(gClipProject);
    MMInit(gClipProject);
    OpticListDelete(gOpticList, 0, int32_t(gOpticList.size()));
    OpticListDelete(gOpticClip, 0, int32_t(gOpticClip.size()));
    // Assigning in place keeps the addresses of the lists, so the global control pointers set up
    // earlier stay valid. It also empties the callbacks, which is why they are set again right
    // after.
    win = FakeWindow{};
    win.lists[kListVideo].changed = VideoList_OnChangePosCBF;
    win.lists[kListAudio].changed = AudioList_OnChangePosCBF;
    ListPosReset(gVideoPos);
    ListPosReset(gAudioPos);
    gActiveList = kListVideo;
    const char* names[] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) {
      const int32_t f = AddFile(names[i], 8, 8, 24, 10.0, 100);
      // At 10 fps, A covers timeline frames 0-9, B 10-29 and C 30-59, 60 in all. Each audio block
      // is 1000 samples at 1000 Hz, so the sound lasts 3 s against 6 s of video.
      AddBlock(gProject.video, f, 10 * (i + 1), 10.0);
      AddBlock(gProject.audio, f, 1000, 1000.0);
      // Links must agree in both directions, each holding the partner's index in the other list.
      // An edit that shifts one list has to correct the links in the other.
      gProject.video.blocks.back()->link = i;
      gProject.audio.blocks.back()->link = i;
    }
    // Starts inside B and ends inside C, so edits can hit before, within or after the range.
    AddEffect(15, 40, true, true);
    SyncLists();
  }
};

TEST_F(BlockEdit, EditingTable) {
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* video;
    const char* audio;
    int32_t effectFirst, effectLast;
  } cases[] = {
      {"delete B",
       [this] {
         // B covers frames 10-29. The effect start at 15 lies in the removed part and falls back
         // to 10, and the end goes from 40 to 20. Audio b stays but loses its link, and audio c
         // now points to video 1.
         Select(kListVideo, 1, 1);
         GUIVideoDelete();
       },
       "A:0-9>0 C:0-29>2", "A:0-999>0 B:0-999 C:0-999>1", 10, 20},
      {"delete audio a, b",
       [this] {
         // Effects are counted in video frames, so removing sound leaves the range at 15-40. Video
         // C keeps its partner, which is now audio 0.
         Select(kListAudio, 0, 2);
         GUIAudioDelete();
       },
       "A:0-9 B:0-19 C:0-29>0", "C:0-999>2", 15, 40},
      {"cut A, paste after C",
       [this] {
         // The cut takes 10 frames off the front and moves the effect to 5-30. The paste lands at
         // frame 50, past the effect, so it changes nothing there. The pasted A comes back without
         // a link, and audio a stays unlinked.
         Select(kListVideo, 0, 1);
         GUIVideoCut();
         Select(kListVideo, 1, 1);
         GUIVideoPaste(1);
       },
       "B:0-19>1 C:0-29>2 A:0-9", "A:0-999 B:0-999>0 C:0-999>1", 5, 30},
      {"copy A, B, paste after the first of a two-item selection",
       [this] {
         // With B and C selected, "after" means after B, the first of them, at frame 30. The 30
         // pasted frames leave the effect start at 15 and move its end from 40 to 70.
         Select(kListVideo, 0, 2);
         GUIVideoCopy();
         Select(kListVideo, 1, 2);
         GUIVideoPaste(1);
       },
       "A:0-9>0 B:0-19>1 A:0-9 B:0-19 C:0-29>2", "A:0-999>0 B:0-999>1 C:0-999>4", 15, 70},
      {"copy C, paste before A",
       [this] {
         // The argument 0 pastes before the current block and 1 after it. Thirty frames at the
         // very start move both ends of the effect by 30, and all old links go up by one.
         Select(kListVideo, 2, 1);
         GUIVideoCopy();
         Select(kListVideo, 0, 1);
         GUIVideoPaste(0);
       },
       "C:0-29 A:0-9>0 B:0-19>1 C:0-29>2", "A:0-999>1 B:0-999>2 C:0-999>3", 45, 70},
      {"copy B, C; multiple paste 3 times after A",
       [this] {
         // B and C are 50 frames, so three copies insert 150 frames at frame 10: 15 becomes 165
         // and 40 becomes 190. Six new blocks move the original B and C to places 7 and 8, which
         // the audio links follow.
         Select(kListVideo, 1, 2);
         GUIVideoCopy();
         Select(kListVideo, 0, 1);
         GUIVideoPasteMultiple(1, 3);
       },
       "A:0-9>0 B:0-19 C:0-29 B:0-19 C:0-29 B:0-19 C:0-29 B:0-19>1 C:0-29>2", "A:0-999>0 B:0-999>7 C:0-999>8", 165,
       190},
      {"cut audio c, paste into an emptied audio list after nothing",
       [this] {
         // After the cut and the delete the audio list is empty, and the index is forced to -1 so
         // there is no current block to paste after. The block must then go in at the front,
         // without a link.
         Select(kListAudio, 2, 1);
         GUIAudioCut();
         Select(kListAudio, 0, 2);
         GUIAudioDelete();
         win.lists[kListAudio].index = -1;
         GUIAudioPaste(1);
       },
       "A:0-9 B:0-19 C:0-29", "C:0-999", 15, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Build();
    c.run();
    EXPECT_EQ(Describe(gProject.video), c.video);
    EXPECT_EQ(Describe(gProject.audio), c.audio);
    ASSERT_EQ(gOpticList.size(), 1u);
    EXPECT_EQ(gOpticList[0].firstFrame, c.effectFirst);
    EXPECT_EQ(gOpticList[0].lastFrame, c.effectLast);
    // SyncLists is not called after the edit, so these counts match only if the command told the
    // window about each inserted and deleted row.
    EXPECT_EQ(win.lists[kListVideo].count, int32_t(gProject.video.blocks.size()));
    EXPECT_EQ(win.lists[kListAudio].count, int32_t(gProject.audio.blocks.size()));
    EXPECT_EQ(gOutput.videoFrames, gProject.video.totalQuants);
    EXPECT_TRUE(errors.empty()) << errors.front();
  }
}

TEST_F(BlockEdit, MultiplePasteMaximaAndCount) {
  struct Case {
    int32_t frames;
    double audioSeconds;
    int32_t video, audio;
  } cases[] = {{100, 100.0, 500, 360}, {20, 10.0, 1000, 1000}, {60000, 50000.0, 1, 1}};
  // The results fit a limit of 50,000 frames or 36,000 s of sound, kept between 1 and 1000. 100
  // frames give 500 and 100 s give 360; 20 frames would give 2500 and 10 s 3600, both cut to 1000;
  // a clip longer than the limit can still be pasted once.
  for (const Case& c : cases) {
    MMDone(gClipProject);
    MMInit(gClipProject);
    const int32_t f = int32_t(gClipProject.files.size());
    auto file = std::make_unique<QMMFileInfo>();
    file->info.fileName = "clip";
    gClipProject.files.push_back(std::move(file));
    auto b = MMBlock_New();
    b->fileIndex = f;
    b->outQuant = c.frames - 1;
    b->fileQuants = c.frames;
    b->freq = 25;
    MMBlock_Insert(gClipProject.video, 0, std::move(b));
    auto s = MMBlock_New();
    s->fileIndex = kMMSilence;
    // A silence has no file to give its length, so the sample count is derived from the seconds,
    // and outQuant is the last sample, one less than the count.
    s->silenceLen = c.audioSeconds;
    s->freq = kMMSilenceFreq;
    s->fileQuants = int32_t(c.audioSeconds * kMMSilenceFreq);
    s->outQuant = s->fileQuants - 1;
    MMBlock_Insert(gClipProject.audio, 0, std::move(s));
    EXPECT_EQ(PasteMultipleMax(kListVideo), c.video) << c.frames;
    EXPECT_EQ(PasteMultipleMax(kListAudio), c.audio) << c.audioSeconds;
  }
  // the dialog gets the count 1 and the maximum; its answer is clamped
  MMDone(gClipProject);
  MMInit(gClipProject);
  Select(kListVideo, 0, 2);
  GUIVideoCopy();
  int32_t shownCount = 0, shownMax = 0;
  EditDialogs().repeatCount = [&](int32_t& count, int32_t maximum) {
    shownCount = count;
    shownMax = maximum;
    // The clip holds A and B, so three copies add six blocks to the existing three. They go in
    // after C, and the first of them, at index 3, becomes current.
    count = 3;
    return true;
  };
  Select(kListVideo, 2, 1);
  CmdPasteMultiple(1);
  EXPECT_EQ(shownCount, 1);
  EXPECT_EQ(shownMax, 1000);
  EXPECT_EQ(gProject.video.blocks.size(), 9u);
  EXPECT_EQ(win.lists[kListVideo].count, 9);
  EXPECT_EQ(win.lists[kListVideo].index, 3);
}

TEST_F(BlockEdit, DeletingEverythingLoadsTheDefaultSession) {
  // With the effect gone, the blocks are what remains. Emptying the video list alone must not
  // start a new session; emptying the audio list as well does, and it clears the file table too.
  OpticListDelete(gOpticList, 0, 1);
  SyncLists();
  Select(kListVideo, 0, 3);
  GUIVideoDelete();
  EXPECT_TRUE(gProject.video.blocks.empty());
  EXPECT_EQ(gProject.audio.blocks.size(), 3u);  // audio left: no new session
  Select(kListAudio, 0, 3);
  GUIAudioDelete();
  EXPECT_TRUE(gProject.audio.blocks.empty());
  EXPECT_TRUE(gProject.files.empty());
  EXPECT_EQ(win.status[0], " New Session");
  EXPECT_FALSE(win.trackOn);
}

TEST_F(BlockEdit, SilencesAreClampedAndEditable) {
  double shown = 0;
  std::deque<double> answers = {0.0005, 50000.0, 2.5};
  // The scripted lengths test both bounds: 0.0005 s is raised to 0.001 s, which is 8 samples at
  // 8000 per second, and 50,000 s is lowered to 36,000 s, or 288,000,000 samples. The last answer,
  // 2.5 s, is 20,000 samples.
  EditDialogs().silenceLength = [&](double& seconds) {
    shown = seconds;
    seconds = answers.front();
    answers.pop_front();
    return true;
  };
  Select(kListAudio, 0, 1);
  GUIAudioSilenceInsert(0);
  EXPECT_DOUBLE_EQ(shown, 10.0);
  // Selects the new first silence again, so the second one goes in right after it and before audio
  // a.
  Select(kListAudio, 0, 1);
  GUIAudioSilenceInsert(1);
  EXPECT_EQ(Describe(gProject.audio), "S:0-7 S:0-287999999 A:0-999>0 B:0-999>1 C:0-999>2");
  EXPECT_DOUBLE_EQ(gProject.audio.blocks[1]->silenceLen, 36000.0);
  // the video list's links follow the inserted silences
  EXPECT_EQ(Describe(gProject.video), "A:0-9>2 B:0-19>3 C:0-29>4");
  Select(kListAudio, 0, 1);
  GUIAudioRange();  // a silence opens the silence dialog
  // The dialog starts from the length the block really has, not from the 0.0005 typed earlier.
  EXPECT_DOUBLE_EQ(shown, 0.001);
  EXPECT_EQ(gProject.audio.blocks[0]->outQuant, 19999);
  // The edited silence, the clamped one, and one second each for a, b and c.
  EXPECT_DOUBLE_EQ(gProject.audio.totalTime, 2.5 + 36000.0 + 3.0);
}

TEST_F(BlockEdit, FrameRateRangesAndInformation) {
  // Cancel in the frame-rate dialog still switches keep-duration on
  std::deque<std::pair<bool, double>> rates = {{false, 50}, {true, 50}};
  double shownRate = 0;
  int32_t shownCount = 0;
  EditDialogs().frameRate = [&](double& rate, int32_t count) {
    shownRate = rate;
    shownCount = count;
    auto [ok, r] = rates.front();
    rates.pop_front();
    rate = r;
    return ok;
  };
  gOutput.autoFrameRate = 0;  // an automatic rate keeps the duration itself
  gOutput.keepDuration = 0;
  Select(kListVideo, 1, 2);
  GUIVideoFPS();
  EXPECT_EQ(gOutput.keepDuration, -1);
  // The cancelled dialog also wrote 50 into its rate argument, and that must not reach the blocks.
  EXPECT_DOUBLE_EQ(gProject.video.blocks[1]->freq, 10.0);
  EXPECT_EQ(shownCount, 2);
  gOutput.keepDuration = 0;
  Select(kListVideo, 1, 2);  // the refresh made the position's block current
  GUIVideoFPS();
  EXPECT_EQ(gOutput.keepDuration, -1);
  EXPECT_DOUBLE_EQ(shownRate, 10.0);
  EXPECT_DOUBLE_EQ(gProject.video.blocks[1]->freq, 50.0);
  EXPECT_DOUBLE_EQ(gProject.video.blocks[2]->freq, 50.0);
  EXPECT_DOUBLE_EQ(gProject.video.blocks[0]->freq, 10.0);

  // In/Out Points: the dialog shortens B by 5 frames at its start
  QAVRangeParams seen;
  // Plays the dialog's part: it edits the block in the project itself, then reports through
  // gAVRangeParams where the change lies and by how many frames. The command uses that report to
  // correct the position and the effects.
  EditDialogs().inputSettings = [&] {
    seen = gAVRangeParams;
    gProject.video.blocks[1]->inQuant = 5;
    // The block's in point was written directly, so the list has to be updated before its totals
    // are used again.
    MMBlock_Update(gProject.video, 1);
    gAVRangeParams.resultFirstFrame = 10;
    gAVRangeParams.resultLengthChange = -5;
    gAVRangeParams.keepDuration = 0;
    return true;
  };
  // Frame 13 is 3 frames into B, which starts at 10; the dialog must receive that 3 as its start
  // frame.
  CalcPosFromQuant(gVideoPos, gProject.video, 13);
  Select(kListVideo, 1, 1);
  GUIVideoRange();
  EXPECT_EQ(seen.videoList, &gProject.video);
  EXPECT_EQ(seen.videoIndex, 1);
  // The audio index is not selected anywhere here; it matches the link of video block 1.
  EXPECT_EQ(seen.audioIndex, 1);
  EXPECT_NE(seen.pageFlag, 0);
  EXPECT_EQ(seen.startFrame, 3);
  EXPECT_EQ(seen.keepDuration, -1);
  EXPECT_EQ(gOutput.keepDuration, 0);
  EXPECT_EQ(gVideoPos.quant, 10);
  // Five frames were removed from frame 10 on, so 15-40 becomes 10-35 and the total drops from 60
  // to 55.
  EXPECT_EQ(gOpticList[0].firstFrame, 10);
  EXPECT_EQ(gOpticList[0].lastFrame, 35);
  EXPECT_EQ(gOutput.videoFrames, 55);

  // information: the active list's selected file blocks, each file once
  std::vector<std::string> described;
  EditDialogs().fileInfo = [&](const std::string& caption, const std::vector<const QUniInfo*>& files) {
    described.push_back(caption);
    for (const QUniInfo* f : files) described.push_back(f->fileName);
  };
  Select(kListVideo, 0, 2);
  GUIFileInfo();
  EXPECT_EQ(described, (std::vector<std::string>{"File Information", "A", "B"}));
  described.clear();
  // Audio is now the active list, and the selection still standing in the video list must be
  // ignored.
  gActiveList = kListAudio;
  Select(kListAudio, 2, 1);
  GUIFileInfo();
  EXPECT_EQ(described, (std::vector<std::string>{"File Information", "C"}));
}

// --- effects ---

TEST_F(ListEdit, EffectCopyPasteKeepsTheOrder) {
  AddEffect(0, 10, false, false, "A");
  AddEffect(0, 10, false, false, "B");
  AddEffect(0, 10, false, false, "C");
  AddEffect(0, 10, false, false, "D");
  SyncLists();
  Select(kListOptic, 0, 3);
  GUIOpticCopy();
  ASSERT_EQ(gOpticClip.size(), 3u);
  // Pasting after D puts the copies at 4 to 6, in the order they were copied, and the first of
  // them becomes current.
  Select(kListOptic, 3, 1);
  GUIOpticPaste(1);
  std::string names;
  for (const auto& f : gOpticList) names += f.name;
  EXPECT_EQ(names, "ABCDABC");
  EXPECT_EQ(win.lists[kListOptic].count, 7);
  EXPECT_EQ(win.lists[kListOptic].index, 4);
  // into an empty list, after nothing
  GUIOpticClear();
  EXPECT_EQ(win.lists[kListOptic].count, 0);
  // The clipboard survives clearing the list, and with no current item the paste starts at the
  // front.
  GUIOpticPaste(1);
  names.clear();
  for (const auto& f : gOpticList) names += f.name;
  EXPECT_EQ(names, "ABC");
  Select(kListOptic, 1, 1);
  GUIOpticCut();
  names.clear();
  for (const auto& f : gOpticList) names += f.name;
  EXPECT_EQ(names, "AC");
  // The cut replaces the three effects copied earlier instead of adding to them.
  EXPECT_EQ(gOpticClip.size(), 1u);
}

TEST_F(ListEdit, EffectRangesFollowTheTimeline) {
  // A positive count inserts that many frames at `at`, a negative one removes them from there on.
  // Removing 100 at 50 takes out 50-149: a start of 100 falls back to 50 and an end of 200 becomes
  // 100. An edit past the end of the range changes nothing.
  struct Case {
    int32_t first, last;
    // Each flag lets its own end move. With only `end` set, inserting 10 at 12 turns 5-20 into
    // 5-30. With only `start` set, inserting 30 at 0 moves the start to 35, beyond the old end, so
    // the end is raised to 35 too. FN_LAST_FRAME means "to the end" and stays put.
    bool start, end;
    int32_t at, count;
    int32_t wantFirst, wantLast;
  } cases[] = {
      {5, 20, true, true, 0, 10, 15, 30},
      {5, 20, false, false, 0, 10, 5, 20},
      {5, 20, false, true, 12, 10, 5, 30},
      {100, 200, true, true, 50, -100, 50, 100},
      {150, 300, true, true, 50, -100, 50, 200},
      // measured from where step 1 left the range: it never grows
      {100, 120, true, true, 50, -100, 50, 50},
      {0, FN_LAST_FRAME, false, false, 0, 10, 0, FN_LAST_FRAME},
      {0, FN_LAST_FRAME, true, true, 0, 10, 10, FN_LAST_FRAME},
      // start-follows alone never inverts the range
      {5, 20, true, false, 0, 30, 35, 35},
      {5, 20, true, true, 30, -5, 5, 20},
      {5, 20, true, true, 10, -5, 5, 15},
      {5, 20, true, true, 2, -10, 2, 10},
  };
  for (const Case& c : cases) {
    gOpticList.clear();
    AddEffect(c.first, c.last, c.start, c.end);
    OpticRangesShift(c.at, c.count);
    EXPECT_EQ(gOpticList[0].firstFrame, c.wantFirst) << c.first << ".." << c.last << " at " << c.at << " " << c.count;
    EXPECT_EQ(gOpticList[0].lastFrame, c.wantLast) << c.first << ".." << c.last << " at " << c.at << " " << c.count;
  }
  gOpticList.clear();
}

TEST_F(BlockEdit, EffectRangeDialogInFramesAndInTime) {
  // A second effect with another range and other flags: the dialog shows the values of the first
  // selected effect, but its answer must be written to both.
  AddEffect(0, 10, false, false, "second");
  SyncLists();
  CalcPosFromQuant(gVideoPos, gProject.video, 12);
  QOpticRangeParams seen, answer;
  EditDialogs().opticRange = [&] {
    // Keeps what the command offered before overwriting the four fields a user could change; the
    // other fields stay as the command filled them.
    seen = gOpticRangeParams;
    gOpticRangeParams.Start = answer.Start;
    gOpticRangeParams.End = answer.End;
    gOpticRangeParams.FlexStart = answer.FlexStart;
    gOpticRangeParams.FlexEnd = answer.FlexEnd;
    return true;
  };
  // The selected video blocks B and C are offered to the dialog as a ready range, frames 10 to 59.
  Select(kListVideo, 1, 2);
  Select(kListOptic, 0, 2);
  VideoUnit = 0;
  answer = {3, 7, 0, -1};
  GUIOpticRange();
  EXPECT_EQ(gActiveList, kListOptic);
  EXPECT_DOUBLE_EQ(seen.Start, 15);
  EXPECT_DOUBLE_EQ(seen.End, 40);
  EXPECT_EQ(seen.FlexStart, -1);
  EXPECT_DOUBLE_EQ(seen.LastPos, 999999999.0);
  EXPECT_DOUBLE_EQ(seen.SelStart, 10);
  EXPECT_DOUBLE_EQ(seen.SelEnd, 59);
  EXPECT_DOUBLE_EQ(seen.CurrentPos, 12);
  for (const auto& f : gOpticList) {
    EXPECT_EQ(f.firstFrame, 3);
    EXPECT_EQ(f.lastFrame, 7);
    EXPECT_EQ(f.startSetting, 0);
    EXPECT_EQ(f.endSetting, -1);
  }
  // in seconds of the timeline (10 fps): a time past the blocks is "to the end"
  VideoUnit = 1;
  // At 10 fps 1.52 s is frame 15.2, which becomes 15. The timeline lasts 6 s, so 100 s lies beyond
  // it and becomes FN_LAST_FRAME.
  answer = {1.52, 100.0, -1, 0};
  GUIOpticRange();
  // The first pass left the start at frame 3, which is 0.3 s.
  EXPECT_DOUBLE_EQ(seen.Start, 0.3);
  EXPECT_DOUBLE_EQ(seen.LastPos, 33333333.3);
  EXPECT_DOUBLE_EQ(seen.CurrentPos, 1.2);
  EXPECT_EQ(gOpticList[1].firstFrame, 15);
  EXPECT_EQ(gOpticList[1].lastFrame, FN_LAST_FRAME);
  EXPECT_EQ(gOpticList[1].startSetting, -1);
}

// --- the output panel ---

TEST_F(ListEdit, OutputPanelLines) {
  const int32_t f = AddFile("m.avi", 320, 240, 24, 25.0, 50);
  SetOutputDefaults(gOutput, true, true);
  gOutput.videoOn = -1;
  gOutput.audioOn = -1;
  gOutput.videoFile = "/out/v.avi";
  gOutput.audioFile = "/out/a.wav";
  // Both outputs are switched on, but without blocks there is nothing to write, so the panel must
  // say so.
  InputFiles_OnChange(false);
  const std::vector<std::string> none = {"VIDEO OUTPUT", "  No video output", "", "AUDIO OUTPUT", "  No audio output"};
  EXPECT_EQ(win.outInfo, none);

  AddBlock(gProject.video, f, 10, 25.0);
  AddBlock(gProject.audio, f, 44100, 44100.0);
  // The automatic settings go off first; otherwise the refresh could replace these fixed values
  // with ones computed from the input.
  auto set = [] {
    gOutput.autoSize = gOutput.autoFrameRate = gOutput.autoDepth = 0;
    gOutput.autoSampleRate = gOutput.autoChannels = gOutput.autoBits = gOutput.autoInterleave = 0;
    gOutput.finalWidth = 320;
    gOutput.finalHeight = 240;
    gOutput.resizedWidth = 320;
    gOutput.resizedHeight = 240;
    gOutput.depth = 24;
    gOutput.frameRate = 25.0;
    gOutput.soundFormat.nSamplesPerSec = 44100;
    gOutput.soundFormat.nChannels = 2;
    gOutput.soundFormat.wBitsPerSample = 16;
  };
  set();
  gOutput.outputMode = 1;
  InputFiles_OnChange(false);
  // The checks below go by line number, so a line added to or dropped from the panel moves the
  // ones after it.
  ASSERT_EQ(win.outInfo.size(), 18u);
  EXPECT_EQ(win.outInfo[1], "  File name: \t/out/v.avi");
  EXPECT_EQ(win.outInfo[3], "  Resolution: \t320 x 240");
  EXPECT_EQ(win.outInfo[4], "  Color depth: \t24-bit");
  EXPECT_EQ(win.outInfo[5], "  Frames: \t\t10");
  EXPECT_EQ(win.outInfo[6], "  Frame rate: \t25.00 fps, keep duration");
  // 10 frames at 25 fps last 0.4 s.
  EXPECT_EQ(win.outInfo[7], "  Duration: \t00:00.400");
  // 320 x 240 pixels of 3 bytes over 10 frames are 2,304,000 bytes, about 2.2 MB at 1,048,576
  // bytes each.
  EXPECT_EQ(win.outInfo[8], "  Uncompr. size: \t2.2 MB");
  EXPECT_EQ(win.outInfo[9], "");
  EXPECT_EQ(win.outInfo[10], "AUDIO OUTPUT");
  EXPECT_EQ(win.outInfo[11], "  File name: \t/out/a.wav");
  EXPECT_EQ(win.outInfo[13], "  Format: \t\t44,100 Hz, stereo, 16-bit");
  EXPECT_EQ(win.outInfo[15], "  Samples: \t44,100");

  // mode 0 writes the sound into the video file
  gOutput.outputMode = 0;
  ShowOutputInfo();
  EXPECT_EQ(win.outInfo[11], "  File name: \t/out/v.avi");

  // 8-bit grayscale: no palette or dithering addition
  gOutput.depth = 8;
  gOutput.grayscale = -1;
  ShowOutputInfo();
  EXPECT_EQ(win.outInfo[4], "  Color depth: \t8-bit, grayscale");
  gOutput.grayscale = 0;
  gOutput.singlePalette = 0;
  gOutput.dithering = 1;
  ShowOutputInfo();
  EXPECT_EQ(win.outInfo[4], "  Color depth: \t8-bit, multi-palette, lite dithering");

  // keep duration off: 50 frames of a 25 fps block at 10 fps last 5 s
  MMBlock_Delete(gProject.video, 0, 1);
  AddBlock(gProject.video, f, 50, 25.0);
  gOutput.keepDuration = 0;
  gOutput.frameRate = 10.0;
  // Reversed order adds a "Direction" line after the duration, in the place the size line had
  // before.
  gOutput.frameOrder = -1;
  InputFiles_OnChange(false);
  EXPECT_EQ(win.outInfo[6], "  Frame rate: \t10.00 fps");
  EXPECT_EQ(win.outInfo[7], "  Duration: \t00:05.000");
  EXPECT_EQ(win.outInfo[8], "  Direction: \tBackwards");
}

// --- positions, track bar, Go To, log ---

TEST_F(BlockEdit, DraggingTheTrackBarRefreshesThePreviewOnRelease) {
  InputFiles_OnChange(false);
  EXPECT_TRUE(win.trackOn);
  // The bar's maximum is the last frame, not the number of frames, because frames count from 0.
  EXPECT_EQ(win.trackMax, 59);
  previews = 0;
  // the audio list follows the video time (1-second blocks at 10 fps)
  struct Step {
    int32_t frame;
    bool final;
    const char* text;
    int32_t videoItem, audioItem;
  } steps[] = {{5, false, " Frame 6 of 60", 0, 0},
               {12, false, " Frame 13 of 60", 1, 1},
               {25, false, " Frame 26 of 60", 1, 2},
               {41, true, " Frame 42 of 60", 2, 2}};
  for (const Step& s : steps) {
    // At 10 fps frame 12 is 1.2 s, inside audio b, and frame 25 is 2.5 s, inside c. Frame 41 is
    // 4.1 s, past the 3 s of sound, so the audio list stays on its last item.
    TrackBar_OnChange(s.frame, s.final);
    EXPECT_EQ(win.status[0], s.text);
    EXPECT_EQ(win.lists[kListVideo].index, s.videoItem) << s.frame;
    EXPECT_EQ(win.lists[kListAudio].index, s.audioItem) << s.frame;
    EXPECT_EQ(previews, s.final ? 1 : 0);
  }
  // Moving the audio list's current item along must not make it the active list.
  EXPECT_EQ(gActiveList, kListVideo);
  EXPECT_EQ(CurrentVideoFileIndex(), 2);
}

TEST_F(ListEdit, UnitsTheListsCannotShowBecomeTime) {
  // The lists know unit 0, frames or samples, and unit 1, time. Any other value, such as 7 or -1,
  // must turn into 1, while valid ones are kept.
  for (auto [video, audio, wantVideo, wantAudio] :
       std::vector<std::array<int32_t, 4>>{{7, -1, 1, 1}, {0, 0, 0, 0}, {1, 0, 1, 0}}) {
    VideoUnit = video;
    AudioUnit = audio;
    ScreenLists_Init();
    EXPECT_EQ(VideoUnit, wantVideo) << video;
    EXPECT_EQ(AudioUnit, wantAudio) << audio;
  }
}

TEST_F(BlockEdit, PositionTextsInBothUnits) {
  InputFiles_OnChange(false);
  gActiveList = kListAudio;
  CalcPosFromQuant(gAudioPos, gProject.audio, 0);
  AudioUnit = 0;
  // Assigning AudioUnit directly does not redraw anything, so the text is asked for here.
  // SetAudioUnit and SetVideoUnit below refresh it themselves.
  ShowPositionText();
  // Positions count from 0 inside and are shown from 1.
  EXPECT_EQ(win.status[0], " Sample 1 of 3,000");
  CalcPosFromQuant(gAudioPos, gProject.audio, 1500);
  SetAudioUnit(1);
  EXPECT_EQ(win.status[0], " Time 00:01.500 of 00:03.000");
  gActiveList = kListVideo;
  CalcPosFromQuant(gVideoPos, gProject.video, 7);
  SetVideoUnit(1);
  EXPECT_EQ(win.status[0], " Time 00:00.700 of 00:06.000");
}

TEST_F(BlockEdit, GoToAndTheOneFrameTimeline) {
  InputFiles_OnChange(false);
  // The second value tells a relative jump (-1) from an absolute one (0). From frame 2, -5 would
  // be -3 and stops at 0; 35 is taken as it is, inside C; 100000 stops at the last frame, 59.
  std::deque<std::pair<double, int32_t>> answers = {{-5, -1}, {35, 0}, {100000, 0}};
  double shownMax = 0;
  EditDialogs().gotoPosition = [&](double& position, int32_t& relative, double maximum) {
    shownMax = maximum;
    position = answers.front().first;
    relative = answers.front().second;
    answers.pop_front();
    return true;
  };
  VideoUnit = 0;
  CalcPosFromQuant(gVideoPos, gProject.video, 2);
  previews = 0;
  GUIGoto();
  EXPECT_EQ(gVideoPos.quant, 0);  // 2 - 5 stops at the first frame
  EXPECT_DOUBLE_EQ(shownMax, 59);
  EXPECT_EQ(previews, 1);
  GUIGoto();
  EXPECT_EQ(gVideoPos.quant, 35);
  EXPECT_EQ(win.trackPos, 35);
  EXPECT_EQ(win.lists[kListVideo].index, 2);
  GUIGoto();
  EXPECT_EQ(gVideoPos.quant, 59);

  // one frame: the bar is off, Go To still works
  MMBlock_Delete(gProject.video, 0, 3);
  AddBlock(gProject.video, 0, 1, 10.0);
  SyncLists();
  InputFiles_OnChange(false);
  EXPECT_FALSE(win.trackOn);
  EXPECT_EQ(win.trackPos, 0);
  // Position 1 does not exist on a one-frame timeline and is clamped to 0. The emptied answer
  // queue then proves that the dialog was really asked.
  answers = {{1, 0}};
  GUIGoto();
  EXPECT_EQ(gVideoPos.quant, 0);
  EXPECT_TRUE(answers.empty());
}

TEST_F(ListEdit, OpenProgressShowsAtMostTenTextsASecond) {
  double now = 0;
  SetOpenProgressClock([&] { return now; });
  OpenProgressInfo info{};
  info.fileName = "x.avi";
  info.kind = 1;
  int shown = 0;
  std::string last;
  auto call = [&](int32_t position, double at) {
    now = at;
    info.position = position;
    // Cleared before each call, so any text found afterwards was written by this call.
    win.status[1].clear();
    FileOpenProgressCBF(&info);
    if (!win.status[1].empty()) {
      ++shown;
      last = win.status[1];
    }
  };
  call(0, 100.0);  // restarts the timing, shows nothing
  EXPECT_EQ(shown, 0);
  // Steps of 1/64 s are exact in binary. A tenth of a second is 6.4 steps, so a text appears every
  // 7th call, at 7, 14, 21 and 28. The last position, 28, is shown as frame 29.
  for (int i = 1; i <= 32; ++i) call(i, 100.0 + i / 64.0);  // half a second
  EXPECT_EQ(shown, 4);
  EXPECT_EQ(last, " Opening \"x.avi\"... frame 29");
  info.done = 1;
  // A file that is already done must not be cancelled, even with an abort pending.
  gAbortFlag = 1;
  FileOpenProgressCBF(&info);
  EXPECT_EQ(info.cancel, 0);
  // The flag is global and would otherwise carry over into the next test.
  gAbortFlag = 0;
}

TEST_F(ListEdit, LoggingSwitchesAndDeleteLogRemovesOnlyItsFile) {
  ::setenv("XDG_STATE_HOME", RemoveTrailing(dir_ + "state").c_str(), 1);
  gInteractive = 0;
  // Each call switches logging over: on, off, then on again with a new file. The first log still
  // exists, so the second gets the next number.
  StartLogging();
  ASSERT_TRUE(TraceIsOn());
  // Copied, because gLogFileName changes when logging starts again and is emptied by DeleteLog.
  const std::string first = gLogFileName;
  EXPECT_EQ(fs::path(first).filename(), "tslog1.txt");
  StartLogging();
  EXPECT_FALSE(TraceIsOn());
  StartLogging();
  const std::string second = gLogFileName;
  EXPECT_EQ(fs::path(second).filename(), "tslog2.txt");
  std::string shownCaption, shownText;
  EditDialogs().textWindow = [&](const std::string& caption, const std::string& text) {
    shownCaption = caption;
    shownText = text;
  };
  ViewLog();
  EXPECT_EQ(shownCaption, "Execution Log");
  EXPECT_NE(shownText.find("Log file name: \"" + second + "\""), std::string::npos);
  // Deleting ends the running log as well, and the closed log from the first switch has to stay on
  // disk.
  DeleteLog();
  EXPECT_FALSE(TraceIsOn());
  EXPECT_FALSE(fs::exists(second));
  EXPECT_TRUE(fs::exists(first));
  EXPECT_EQ(gLogFileName, "");
  ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace ts::testing
