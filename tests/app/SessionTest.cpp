// Session files against an independent writer (tests/app/session_file.py):
// the reader's values, the writer's bytes, hostile files, and Open, Merge and
// Save on a project of ImageMagick pictures and a sox sound.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/MainUnit.h"
#include "app/MainUnitSession.h"
#include "core/ImgBasic.h"
#include "core/ui/VCLUtils.h"
#include "formats/ConForm.h"
#include "tests/app/AppTestUtil.h"
#include "tests/common/FileLimit.h"
#include "tests/common/ToolRun.h"

namespace ts {
namespace {

using testing::AppState;
using testing::CodecJson;
using testing::JsonStr;
using testing::ReadBytes;
using testing::RunTool;
using testing::ToolResult;
using testing::ToolStderr;

// The 17 significant digits bring any double back exactly, which the byte comparisons need. NaN is
// caught first because printf would give "nan", while Python's json reader takes "NaN".
std::string Num(double v) {
  if (std::isnan(v)) return "NaN";
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}

constexpr int32_t kNone = NOT_FOUND;

// Fields stand in the order of the positional "block" array that BlockJson writes, with the name
// kept apart from it. Adding or moving a field changes FileBlock and SilenceBlock too, since both
// fill the struct by position.
struct Block {
  std::string name;
  int32_t fileIndex, in, out, fileQuants;
  double freq;
  int32_t linked, link;
  double silence, inTime, outTime, fileTime;
};

std::string BlockJson(const Block& b) {
  return "{\"name\":" + JsonStr(b.name) + ",\"block\":[" + std::to_string(b.fileIndex) + "," + std::to_string(b.in) +
         "," + std::to_string(b.out) + "," + std::to_string(b.fileQuants) + "," + Num(b.freq) + "," +
         std::to_string(b.linked) + "," + std::to_string(b.link) + "," + Num(b.silence) + "," + Num(b.inTime) + "," +
         Num(b.outTime) + "," + Num(b.fileTime) + "]}";
}

// A block as the project holds it once loaded: times from its quants.
Block FileBlock(const std::string& name, int32_t fileIndex, int32_t in, int32_t out, int32_t fileQuants, double freq,
                int32_t linked, int32_t link) {
  // Quants are inclusive at both ends, so the out time adds one. For in 2, out 6 and 10 quants at
  // 25.0 the times are 0.08, 0.28 and 0.4 seconds. A NaN rate makes all three times NaN as well,
  // which BadRecordsLoadNormalised uses.
  return {name,   fileIndex, in,  out,       fileQuants,         freq,
          linked, link,      0.0, in / freq, (out + 1.0) / freq, fileQuants / freq};
}
// Silence is counted at 8000 quants a second: 2.5 seconds give 20000 quants, in 0 and out 19999.
// The file index is the marker kMMSilence instead of a position in a file list, and the block is
// linked to nothing.
Block SilenceBlock(double seconds) {
  const int32_t q = int32_t(seconds * 8000.0);
  return {"", kMMSilence, 0, q - 1, q, 8000.0, 0, kNone, seconds, 0.0, seconds, seconds};
}

// The callers pass id 2 for the video list and 3 for the audio list. An empty vector still gives a
// chunk, with no blocks in it.
std::string ChunkJson(int32_t id, const std::vector<Block>& blocks) {
  std::string j = "{\"id\":" + std::to_string(id) + ",\"blocks\":[";
  for (size_t i = 0; i < blocks.size(); ++i) j += (i ? "," : "") + BlockJson(blocks[i]);
  return j + "]}";
}

struct Effect {
  int32_t id;
  std::string name;
  int32_t first, last, start, end;
  std::vector<double> values;
  std::string description, text;
};

// The used size depends on the effect: id 34 carries text and has a fixed size, the others take 8
// bytes a parameter plus 4, so three parameters give 28. True is written as -1, as in the flags of
// the records. Parameter count and inPlace come from ImgInfo, so the plugins must be loaded before
// this runs.
std::string EffectJson(const Effect& e) {
  QImgInfo info;
  ImgInfo(info, e.id);
  const int32_t used = e.id == 34 ? kTextUsedSize : 8 * info.paramCount + 4;
  std::string v;
  for (size_t i = 0; i < e.values.size(); ++i) v += (i ? "," : "") + Num(e.values[i]);
  return "{\"rec\":{\"id\":" + std::to_string(e.id) + ",\"name\":" + JsonStr(e.name) +
         ",\"first\":" + std::to_string(e.first) + ",\"last\":" + std::to_string(e.last) +
         ",\"start\":" + std::to_string(e.start) + ",\"end\":" + std::to_string(e.end) +
         "},\"params\":{\"usedSize\":" + std::to_string(used) + ",\"inPlace\":" + (info.inPlace ? "-1" : "0") +
         ",\"values\":[" + v + "],\"description\":" + JsonStr(e.description) +
         ",\"text\":{\"text\":" + JsonStr(e.text) + "}}}";
}

// Takes finished JSON strings instead of Effect records, so that a test can mix in raw or damaged
// records beside those of EffectJson.
std::string EffectsJson(const std::vector<std::string>& effects) {
  std::string j = "{\"id\":4,\"effects\":[";
  for (size_t i = 0; i < effects.size(); ++i) j += (i ? "," : "") + effects[i];
  return j + "]}";
}

// The default output record with distinct values in both halves.
std::string OutputJson(const std::string& extraPatches = "") {
  // The codec part is taken from a freshly initialised save record, so the expected bytes follow
  // the program's own defaults. The patches then set single fields by offset: 6864 turns the 30
  // frames per second into 25.0, and 6920 sets the resized width to 320. In the sound format
  // 176400 is 44100 times the 4 bytes of a stereo 16-bit sample. Extra patches come last and may
  // repeat an offset, as the zero sample rate in BadRecordsLoadNormalised does.
  QffSaveInfo cvid;
  FFSaveInit(cvid, ffPictures);
  return "{\"id\":5,\"output\":{\"fps\":30,\"logo_w\":297,\"logo_h\":94,\"codec\":" + CodecJson(cvid.avi) +
         ",\"patch\":[[6864,\"d\",25.0],[6920,\"i\",320],[13852,\"HHIIHHH\",1,2,44100,176400,4,16,0]," +
         "[6348,\"s255\",\"/tmp/out.avi\"],[6888,\"i\",6]" + extraPatches + "]}}";
}

// Chunks are written in the order given, which lets a test reverse them. The tail is hex text for
// bytes after the last chunk. The fixed date has to agree with the clock set in SetUp, or files
// saved by the program would differ from the expected ones.
std::string Spec(const std::vector<std::string>& chunks, int32_t version = 2, const std::string& tail = "") {
  std::string j =
      "{\"version\":" + std::to_string(version) + ",\"date\":\"2026-12-22\",\"tail\":\"" + tail + "\",\"chunks\":[";
  for (size_t i = 0; i < chunks.size(); ++i) j += (i ? "," : "") + chunks[i];
  return j + "]}";
}

// Each test gets fresh pictures and a sound in its own folder, a scripted user interface and a
// fixed clock. Tests write a session with Golden, load it through the decoder, the loader or the
// Open command, then look at the global project, output and effect list.
class SessionFiles : public AppState {
 protected:
  void SetUp() override {
    AppState::SetUp();
    SetUiHost(&host_);
    // Questions and dialogs must reach the scripted host here, so batch mode is turned off.
    SetBatchMode(false);
    // The value counts days from 30 December 1899. Saved headers would otherwise carry today's
    // date and fail the byte comparisons.
    SesSetClock([] { return 46378.0; });  // 2026-12-22
    OpticPluginsLoad();
    // ten flat pictures, grey 20n, and one second of stereo sound
    for (int n = 1; n <= 10; ++n) {
      const std::string g = std::to_string(20 * n);
      ToolResult r = RunTool({"convert", "-size", "32x24", "xc:rgb(" + g + "," + g + "," + g + ")", "-type",
                              "TrueColor", "BMP3:" + Pic(n)},
                             nullptr, ToolStderr::kDiscard);
      ASSERT_EQ(r.status, 0);
    }
    ToolResult s = RunTool({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", Wav(), "synth", "1.0", "sine", "440"},
                           nullptr, ToolStderr::kDiscard);
    ASSERT_EQ(s.status, 0);
  }
  void TearDown() override {
    // Effects are dropped while the plugins are still loaded, and the host pointer is withdrawn
    // before the fixture that owns the host is destroyed.
    SessionClearEffects();
    OpticPluginsFree();
    SesSetClock({});
    SetUiHost(nullptr);
    AppState::TearDown();
  }
  // The three-digit numbers make f001.bmp to f010.bmp one run of files, so opening the first as a
  // sequence gives 10 quants.
  std::string Pic(int n) const {
    char b[16];
    std::snprintf(b, sizeof b, "f%03d.bmp", n);
    return dir_ + b;
  }
  std::string Wav() const { return dir_ + "tone.wav"; }

  std::string Golden(const std::string& spec, const std::string& file = "golden.tsh") {
    const std::string out = dir_ + file;
    const ToolResult r =
        RunTool({"python3", std::string(TS_SOURCE_DIR) + "/tests/app/session_file.py", out, spec}, nullptr);
    // A failed writer is recorded but does not end the test. The path is returned all the same,
    // and the load that follows fails too or meets what an earlier call left there.
    EXPECT_EQ(r.status, 0) << spec;
    return out;
  }

  // The blocks, output and effects of the reference session.
  std::vector<Block> Video() const { return {FileBlock(Pic(1), 0, 2, 6, 10, 25.0, -1, 0)}; }
  // The last quant of the one-second sound is 44099 because out is inclusive. Its link 0 names the
  // first video block, whose own link 0 points back at this one.
  std::vector<Block> Audio() const { return {FileBlock(Wav(), 1, 0, 44099, 44100, 44100.0, -1, 0), SilenceBlock(2.5)}; }
  std::vector<std::string> Effects() const {
    QImgInfo gamma;
    ImgInfo(gamma, 14);
    // The first Gamma value is the plugin's own maximum: it lies on the limit, so loading must
    // leave it alone and a save must give the same bytes.
    return {EffectJson({34, "Add Text", 10, 20, -1, -1, {}, "Hello", "Hello"}),
            EffectJson({14, "Gamma", 0, FN_LAST_FRAME, 0, 0, {gamma.params[0].maximum, 1.0, 1.0}, "g", ""})};
  }
  // Output, video, audio, effects is also the order SessionEncode writes, whatever order was read.
  // The byte comparisons depend on it.
  std::string Reference() {
    return Spec({OutputJson(), ChunkJson(2, Video()), ChunkJson(3, Audio()), EffectsJson(Effects())});
  }

  // A project that must survive a refused file: one block in each list and one effect.
  void SomeWork() {
    QlistImportRec rq;
    ListImportRecInit(rq, 0, 0);
    rq.fileName = Pic(1);
    // Without this the import would take in all ten pictures. One picture gives a block of 1 file
    // quant, which tells this work apart from a loaded session block of 10.
    rq.asSequence = 0;
    ASSERT_TRUE(FileAddExec(rq, true, false));
    rq.fileName = Wav();
    ASSERT_TRUE(FileAddExec(rq, true, false));
    QFunData rec = gOpticPlugins[0];
    // The copied record still points at the parameters of the plugin table. Clearing the pointer
    // first keeps FnCopy from reaching that shared block, and the effect gets parameters from the
    // defaults for its id.
    rec.funParamsP = nullptr;
    FnCopy(rec.funParamsP, *SessionDefaultParams(rec.id));
    gOpticList.push_back(rec);
  }

  std::vector<std::string> Errors() const { return host_.MessageTexts(MsgKind::Error); }
  std::vector<std::string> Warnings() const { return host_.MessageTexts(MsgKind::Warning); }
  std::vector<std::string> Questions() const { return host_.MessageTexts(MsgKind::Question); }

  // Queues one answer for one file dialog, so it has to be called before each GUISessionOpen or
  // SessionSave.
  void AnswerFile(const std::string& name) {
    FileDlgResult r;
    r.ok = true;
    r.files = {name};
    host_.fileAnswers.push_back(r);
  }

  ScriptedUiHost host_;
};

TEST_F(SessionFiles, ReaderGivesTheIndependentFilesValuesAndTheWriterItsBytes) {
  const auto golden = ReadBytes(Golden(Reference()));
  QSessionContent c;
  std::string why;
  ASSERT_TRUE(SessionDecode(golden, c, why)) << why;
  EXPECT_EQ(c.header.version, 2);
  EXPECT_EQ(c.header.creator, "Tessaloom 2.7.2");
  EXPECT_EQ(c.header.date, "2026-12-22");
  // The three sections are flagged apart from their contents, so a section that is present but
  // empty can be told from one that is absent.
  ASSERT_TRUE(c.hasOutput && c.outputLoaded && c.hasLists && c.hasEffects);
  EXPECT_EQ(c.output.frameRate, 25.0);
  EXPECT_EQ(c.output.resizedWidth, 320);
  EXPECT_EQ(c.output.soundFormat.nSamplesPerSec, 44100u);
  EXPECT_EQ(c.output.soundFormat.nChannels, 2);
  EXPECT_EQ(c.output.videoFile, "/tmp/out.avi");
  ASSERT_EQ(c.video.size(), 1u);
  EXPECT_EQ(c.video[0].name, Pic(1));
  EXPECT_EQ(c.video[0].block.inQuant, 2);
  EXPECT_EQ(c.video[0].block.outQuant, 6);
  EXPECT_EQ(c.video[0].block.link, 0);
  ASSERT_EQ(c.audio.size(), 2u);
  EXPECT_EQ(c.audio[1].block.fileIndex, kMMSilence);
  EXPECT_EQ(c.audio[1].block.silenceLen, 2.5);
  ASSERT_EQ(c.effects.size(), 2u);
  EXPECT_EQ(c.effects[0].rec.id, 34);
  EXPECT_EQ(c.effects[0].rec.firstFrame, 10);
  EXPECT_EQ(c.effects[0].params->textSettings.text, "Hello");
  EXPECT_EQ(c.effects[1].rec.name, "Gamma");
  // Encoding what was just decoded must give the input byte for byte, so a field the decoder
  // dropped or altered shows up here even without a check of its own above.
  EXPECT_EQ(SessionEncode(c), golden);
}

TEST_F(SessionFiles, VersionsOtherThanTwoAskInteractivelyAndLoadFromTheCommandLine) {
  // One version below and one above the current 2. The file holds an effects chunk alone, which is
  // enough to see afterwards whether it was loaded.
  for (int32_t version : {1, 3}) {
    const std::string name = Golden(Spec({EffectsJson(Effects())}, version), "v.tsh");
    SesFileHeader h;
    host_.calls.clear();
    host_.messageAnswers = {MsgNo};
    EXPECT_FALSE(SessionCheckHeader(name, h, true)) << version;
    ASSERT_EQ(Questions().size(), 1u);
    EXPECT_NE(Questions()[0].find(version == 1 ? "older version" : "newer version"), std::string::npos);
    // The proposed button is No, so confirming without reading does not load a file of another
    // version.
    EXPECT_EQ(host_.calls.back().defaultButton, MsgNo);
    host_.messageAnswers = {MsgYes};
    EXPECT_TRUE(SessionCheckHeader(name, h, true));
    // The recorded questions and the effect list are emptied first. The two checks below then
    // speak for this load alone, which passes false for asking and must go ahead without a
    // question.
    host_.calls.clear();
    SessionClearEffects();
    EXPECT_TRUE(SessionLoadFromFile(name, false, true, true, true));
    EXPECT_TRUE(Questions().empty());
    EXPECT_EQ(gOpticList.size(), 2u);
  }
}

TEST_F(SessionFiles, UnknownChunksAreSkippedAndChunksReadInAnyOrder) {
  const auto normal = ReadBytes(Golden(Reference()));
  // Two chunks of the unknown id 9 enclose the known ones, one built from items and one from raw
  // bytes. Both must be stepped over by their stored size, and neither comes back on encoding, so
  // the result equals the normal file.
  const std::string reversed =
      Spec({"{\"id\":9,\"items\":[\"00ff\",\"\"]}", EffectsJson(Effects()), ChunkJson(3, Audio()),
            ChunkJson(2, Video()), OutputJson(), "{\"id\":9,\"data_hex\":\"0102030405\"}"});
  QSessionContent c;
  std::string why;
  ASSERT_TRUE(SessionDecode(ReadBytes(Golden(reversed, "r.tsh")), c, why)) << why;
  EXPECT_EQ(SessionEncode(c), normal);
}

TEST_F(SessionFiles, LoadingRestoresTheProjectAndSaveOpenSaveIsByteEqual) {
  ASSERT_TRUE(SessionLoadFromFile(Golden(Reference()), true, true, true, true));
  // The streamed text is evaluated only when the check fails, so taking the first element of an
  // empty list does no harm.
  EXPECT_TRUE(Errors().empty()) << Errors()[0];
  EXPECT_TRUE(Warnings().empty()) << Warnings()[0];
  ASSERT_EQ(gProject.video.blocks.size(), 1u);
  ASSERT_EQ(gProject.audio.blocks.size(), 2u);
  const QMMBlock& v = *gProject.video.blocks[0];
  EXPECT_EQ(v.outQuant - v.inQuant + 1, 5);
  EXPECT_EQ(v.fileQuants, 10);  // opened as a sequence
  EXPECT_EQ(v.link, 0);
  EXPECT_EQ(gProject.audio.blocks[0]->link, 0);
  EXPECT_EQ(gProject.audio.blocks[1]->fileIndex, kMMSilence);
  EXPECT_EQ(gProject.audio.blocks[1]->silenceLen, 2.5);
  ASSERT_EQ(gOpticList.size(), 2u);
  EXPECT_EQ(gOpticList[0].funParamsP->textSettings.text, "Hello");
  EXPECT_EQ(gOutput.videoFile, "/tmp/out.avi");
  // lists and effects as the project now holds them are the independent file's
  const std::string mine = dir_ + "mine.tsh";
  // The output section is left out because loading replaces some of its fields with the project's
  // automatic values, so it could not match the independent file.
  ASSERT_TRUE(SessionSaveToFile(mine, false, true, true));
  const std::string expected =
      Golden(Spec({ChunkJson(2, Video()), ChunkJson(3, Audio()), EffectsJson(Effects())}), "e.tsh");
  EXPECT_EQ(ReadBytes(mine), ReadBytes(expected));

  const std::string a = dir_ + "a.tsh", b = dir_ + "b.tsh";
  ASSERT_TRUE(SessionSaveToFile(a, true, true, true));
  // The project is emptied between the two saves, so the lists and effects in b.tsh can only come
  // from a.tsh.
  SessionClearLists();
  SessionClearEffects();
  ASSERT_TRUE(SessionLoadFromFile(a, true, true, true, true));
  ASSERT_TRUE(SessionSaveToFile(b, true, true, true));
  EXPECT_EQ(ReadBytes(a), ReadBytes(b));
}

TEST_F(SessionFiles, OpenReplacesOnlyTheSectionsTheFileHolds) {
  SomeWork();
  // a rate of its own, not one following the inputs
  const std::string name = Golden(Spec({OutputJson(",[6336,\"i\",0]")}));
  AnswerFile(name);
  GUISessionOpen(true);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(gOutput.frameRate, 25.0);
  EXPECT_EQ(gProject.video.blocks.size(), 1u);
  EXPECT_EQ(gProject.audio.blocks.size(), 1u);
  EXPECT_EQ(gOpticList.size(), 1u);
}

TEST_F(SessionFiles, EffectRangesStayOnOpenAndFollowTheFramesOnMerge) {
  // The range 10 to 20 reaches beyond the 5 frames of the video block. Opening must keep it as it
  // is instead of clamping it.
  const std::string effect = EffectJson({1, "x", 10, 20, -1, -1, {}, "", ""});
  const std::string name = Golden(Spec({ChunkJson(2, Video()), ChunkJson(3, {}), EffectsJson({effect})}));
  AnswerFile(name);
  GUISessionOpen(true);
  ASSERT_EQ(gOpticList.size(), 1u);
  EXPECT_EQ(gOpticList[0].firstFrame, 10);
  EXPECT_EQ(gOpticList[0].lastFrame, 20);

  // a project of 100 frames, then the same session merged after it
  SessionClearLists();
  SessionClearEffects();
  for (int i = 0; i < 10; ++i) {
    QlistImportRec rq;
    // Each import goes in at the end of the list. The picture is opened as a sequence of 10 this
    // time, so ten imports give the 100 frames checked below.
    ListImportRecInit(rq, int32_t(gProject.video.blocks.size()), 0);
    rq.fileName = Pic(1);
    rq.audioLen = 0;
    ASSERT_TRUE(FileAddExec(rq, false, false));
  }
  ASSERT_EQ(gProject.video.totalQuants, 100);
  SetSessionContentsDialog(
      [](const std::string& title, int32_t&, int32_t&, int32_t&) { return title == "Which sections to load?"; });
  AnswerFile(name);
  GUISessionOpen(false);
  SetSessionContentsDialog({});
  ASSERT_EQ(gOpticList.size(), 1u);
  EXPECT_EQ(gOpticList[0].firstFrame, 110);
  EXPECT_EQ(gOpticList[0].lastFrame, 120);
  EXPECT_EQ(gProject.video.totalQuants, 105);
}

TEST_F(SessionFiles, DamagedContainersAreRefusedBeforeAnythingChanges) {
  const std::string pair = "00000000" + std::string(128, '0');  // a name item and 64 zero bytes
  // The first chunk header begins at offset 154: its item count is reported at 158, its data size
  // at 162, and its data starts at 170. A header takes 16 bytes, so a tail of 15 is one short; its
  // offset 3490 depends on the size of the effects chunk before it. A change to the file header or
  // the effect records moves these numbers.
  const struct {
    const char* what;
    std::string chunks, tail;
    const char* fault;  // what the trace names
  } cases[] = {
      {"negative dataSize", "{\"id\":2,\"blocks\":[],\"dataSize\":-16}", "", "negative dataSize at offset 162"},
      {"dataSize past the end", "{\"id\":4,\"effects\":[],\"dataSize\":1000}", "",
       "dataSize past the end of the file at offset 162"},
      {"item past its chunk", "{\"id\":2,\"itemCount\":1,\"data_hex\":\"00000000ff000000\"}", "",
       "item length past its chunk at offset 170"},
      {"negative item length", "{\"id\":3,\"itemCount\":1,\"data_hex\":\"00000000f0ffffff\"}", "",
       "negative item length at offset 170"},
      {"leftover bytes", "{\"id\":2,\"itemCount\":0,\"data_hex\":\"000000000000\"}", "",
       "leftover bytes in chunk 2 at offset 170"},
      {"itemCount 2^31-1", "{\"id\":2,\"itemCount\":2147483647,\"blocks\":[]}", "",
       "itemCount above the items of chunk 2 at offset 158"},
      {"negative itemCount", "{\"id\":4,\"itemCount\":-1,\"effects\":[]}", "", "negative itemCount at offset 158"},
      {"odd pairs", "{\"id\":2,\"itemCount\":2,\"data_hex\":\"00000000\"}", "",
       "itemCount above the items of chunk 2 at offset 158"},
      {"output without item", "{\"id\":5,\"itemCount\":1,\"data_hex\":\"\"}", "",
       "itemCount above the items of chunk 5 at offset 158"},
      {"15-byte tail", EffectsJson(Effects()), "0400000010000000000000000000ff", "short chunk header at offset 3490"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string name = Golden(Spec({k.chunks}, 2, k.tail), "bad.tsh");
    QSessionContent c;
    std::string why;
    // The decoder is called directly for the exact reason, since the Open command below shows the
    // user just a general message.
    EXPECT_FALSE(SessionDecode(ReadBytes(name), c, why));
    EXPECT_EQ(why, k.fault);
    // The work is rebuilt for each case, so the counts of one below show that this refused file
    // left lists and effects untouched.
    SessionClearLists();
    SessionClearEffects();
    SomeWork();
    host_.calls.clear();
    AnswerFile(name);
    GUISessionOpen(true);
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "Error opening session");
    EXPECT_EQ(gProject.video.blocks.size(), 1u);
    EXPECT_EQ(gProject.audio.blocks.size(), 1u);
    EXPECT_EQ(gOpticList.size(), 1u);
  }
  // Zeros fail at the file header, before any chunk is read, and this gets a message of its own.
  std::vector<uint8_t> notSession(200, 0);
  testing::WriteAll(dir_ + "zero.tsh", notSession);
  host_.calls.clear();
  AnswerFile(dir_ + "zero.tsh");
  GUISessionOpen(true);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "That is not a valid Tessaloom session file.");
  EXPECT_EQ(gOpticList.size(), 1u);
}

TEST_F(SessionFiles, BadRecordsLoadNormalised) {
  const std::string tenBytes = "{\"rec_hex\":\"" + std::string(2, '0') + "\"}";
  QImgInfo gamma;
  ImgInfo(gamma, 14);
  // length byte 255 over a 64-byte name, first -5, last -9, a start flag of 7
  const std::string longName = "{\"rec_hex\":\"02000000ff" + std::string(128, '4') +
                               "fbfffffff7ffffff070000000000000000000000\",\"params\":null}";
  // Two of the four must be dropped, the one with a short parameter block and the one with id 35.
  // The long-named one gets default parameters. In the last, NaN becomes the default, 1e300 the
  // maximum and -1e300 the minimum.
  const std::vector<std::string> effects = {
      "{\"rec\":{\"id\":3,\"name\":\"a\",\"first\":0,\"last\":5,\"start\":0,\"end\":0},\"params_hex\":\"" +
          std::string(20, '0') + "\"}",  // 10-byte block
      "{\"rec\":{\"id\":35,\"name\":\"b\",\"first\":0,\"last\":5,\"start\":0,\"end\":0},\"params\":null}",  // id 35
      longName,  // length byte 255, empty block
      EffectJson({14, "Gamma", 0, 9, 0, 0, {NAN, 1e300, -1e300}, "", ""}),
  };
  // The third picture and the sound are a pair: the picture links to audio block 0, the sound to
  // video block 2. When the missing second file drops out, the picture moves to index 1 and the
  // sound's link has to become 1.
  std::vector<Block> video = {FileBlock(Pic(1), 0, 2, 6, 10, 25.0, -1, 0x7FFFFFFF),
                              FileBlock(dir_ + "missing.bmp", 1, 0, 0, 1, 25.0, 0, kNone),
                              FileBlock(Pic(3), 2, 7, 3, 1, NAN, -1, 0)};
  std::vector<Block> audio = {FileBlock(Wav(), 3, 0, 99, 44100, 44100.0, -1, 2)};
  const std::string output = OutputJson(
      ",[6892,\"i\",1000000000],[6932,\"i\",100000],[13852,\"HHIIHHH\",1,2,0,0,4,16,0]");  // width, crop, rate 0
  const std::string name = Golden(Spec({output, ChunkJson(2, video), ChunkJson(3, audio), EffectsJson(effects)}));
  ASSERT_TRUE(SessionLoadFromFile(name, true, true, true, true));
  // the middle file is missing: named once in the warning, the rest loaded
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_NE(Warnings()[0].find("Error opening 1 file (duplicate"), std::string::npos);
  EXPECT_NE(Warnings()[0].find("\"" + dir_ + "missing.bmp\""), std::string::npos);
  ASSERT_EQ(gProject.video.blocks.size(), 2u);
  EXPECT_EQ(gProject.video.blocks[0]->link, NOT_FOUND);  // 0x7FFFFFFF names nothing
  const QMMBlock& third = *gProject.video.blocks[1];
  EXPECT_EQ(third.inQuant, 0);  // in 7 > out 3 on a single picture: clamped to it
  EXPECT_EQ(third.outQuant, 0);
  EXPECT_EQ(third.freq, DefaultFPS);  // NaN: the file's own rate
  // the pair is re-linked by where its blocks loaded, not where they were stored
  EXPECT_EQ(third.link, 0);
  EXPECT_EQ(gProject.audio.blocks[0]->link, 1);
  ASSERT_EQ(gOpticList.size(), 2u);
  const QFunData& fresh = gOpticList[0];
  EXPECT_EQ(fresh.id, 2);
  EXPECT_EQ(fresh.name, std::string(64, 'D'));
  EXPECT_EQ(fresh.firstFrame, 0);
  EXPECT_EQ(fresh.lastFrame, 0);
  EXPECT_EQ(fresh.startSetting, -1);
  ASSERT_NE(fresh.funParamsP, nullptr);
  QImgInfo two;
  ImgInfo(two, 2);
  EXPECT_EQ(fresh.funParamsP->value[0], two.params[0].deflt);
  const QFunParams& g = *gOpticList[1].funParamsP;
  EXPECT_EQ(g.value[0], gamma.params[0].deflt);
  EXPECT_EQ(g.value[1], gamma.params[1].maximum);
  EXPECT_EQ(g.value[2], gamma.params[2].minimum);
  EXPECT_EQ(g.inPlace, gamma.inPlace ? -1 : 0);
  // the project's automatic values replace these on loading: the record itself is normalised
  QSessionContent c;
  std::string why;
  ASSERT_TRUE(SessionDecode(ReadBytes(name), c, why)) << why;
  EXPECT_EQ(c.output.srcWidth, kOutputMaxSize);
  EXPECT_EQ(c.output.cropRight, 0);
  EXPECT_EQ(c.output.soundFormat.nSamplesPerSec, 8000u);
}

TEST_F(SessionFiles, AnEmptyEffectChunkWarnsThatNoFilterLoaded) {
  // The load still succeeds: a chunk that is present but yields no effect is reported as a
  // warning, not as an error.
  ASSERT_TRUE(SessionLoadFromFile(Golden(Spec({EffectsJson({})})), true, true, true, true));
  ASSERT_EQ(Warnings().size(), 1u);
  EXPECT_EQ(Warnings()[0], "Video filters not loaded. Different data format.");
}

TEST_F(SessionFiles, AFailedSaveKeepsTheOldFile) {
  SomeWork();
  const std::string name = dir_ + "s.tsh";
  testing::WriteAll(name, std::string("old"));
  int status = -1;
  // a disk that fills up after 4 KB: the output chunk alone is larger
  testing::RunWithFileLimit(
      4096, [&] { return SessionSaveToFile(name, true, true, true) ? 1 : 0; }, status);
  ASSERT_NE(status, testing::kNoFileLimit);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(testing::ReadAll(name), "old");
}

TEST_F(SessionFiles, SaveAsksForTheSectionsAndWritesOnlyThose) {
  SomeWork();
  const std::string name = dir_ + "s.tsh";
  AnswerFile(name);
  std::vector<int32_t> proposed;
  // Sections come in as -1 for on and 0 for off. The callback holds references to locals of this
  // test, so it is taken out again right after the save.
  SetSessionContentsDialog([&](const std::string& title, int32_t& o, int32_t& l, int32_t& e) {
    EXPECT_EQ(title, "Which sections to save?");
    proposed = {o, l, e};
    o = 0;
    return true;
  });
  SessionSave();
  SetSessionContentsDialog({});
  EXPECT_EQ(proposed, (std::vector<int32_t>{0, -1, -1}));
  QSessionContent c;
  std::string why;
  ASSERT_TRUE(SessionDecode(ReadBytes(name), c, why)) << why;
  EXPECT_FALSE(c.hasOutput);
  EXPECT_TRUE(c.hasLists && c.hasEffects);
  EXPECT_EQ(c.effects.size(), 1u);
}

TEST_F(SessionFiles, TheDefaultSessionIsLoadedAndABrokenOneMayBeDropped) {
  SomeWork();
  DefaultSession = Golden(Spec({ChunkJson(2, Video()), ChunkJson(3, {}), EffectsJson({})}));
  SessionDefault();
  ASSERT_EQ(gProject.video.blocks.size(), 1u);  // the template's block, the old work gone
  // Ten quants identify the template's sequence; the block from SomeWork had a single one, and the
  // count of blocks alone would not tell them apart.
  EXPECT_EQ(gProject.video.blocks[0]->fileQuants, 10);
  EXPECT_TRUE(gProject.audio.blocks.empty());
  EXPECT_TRUE(Questions().empty());

  DefaultSession = dir_ + "gone.tsh";
  // Yes makes the program forget the setting, so the path ends up empty. The project is empty too:
  // the earlier blocks do not stay when the default session fails to load.
  host_.messageAnswers = {MsgYes};
  SessionDefault();
  EXPECT_TRUE(gProject.video.blocks.empty());
  ASSERT_EQ(Questions().size(), 1u);
  EXPECT_EQ(Questions()[0], "The default session cannot be loaded. Do you want to stop using that session?");
  EXPECT_TRUE(DefaultSession.empty());
}

}  // namespace
}  // namespace ts
