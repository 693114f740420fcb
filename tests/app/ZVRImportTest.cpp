// Scripts of the older program, made by tests/app/zvr_script.py: what is
// taken, what is refused, and that a refused script leaves the effects.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "app/MainUnit.h"
#include "app/MainUnitSession.h"
#include "app/ZVRImport.h"
#include "core/ui/VCLUtils.h"
#include "tests/app/AppTestUtil.h"
#include "tests/common/ToolRun.h"

namespace ts {
namespace {

// Fixture for opening scripts through the Open command. The effect plugins are loaded for each
// test because the expectations are taken from the loaded records and their parameter limits, not
// from fixed numbers.
class Scripts : public testing::AppState {
 protected:
  void SetUp() override {
    AppState::SetUp();
    SetUiHost(&host_);
    SetBatchMode(false);
    OpticPluginsLoad();
  }
  void TearDown() override {
    // Effects in the list were made from plugin records, so they go before the plugins are freed.
    SessionClearEffects();
    OpticPluginsFree();
    SetUiHost(nullptr);
    AppState::TearDown();
  }
  std::string Script(const std::string& spec) {
    const std::string out = dir_ + "s.scr";
    ::chmod(out.c_str(), 0600);
    const auto r =
        testing::RunTool({"python3", std::string(TS_SOURCE_DIR) + "/tests/app/zvr_script.py", out, spec}, nullptr);
    // EXPECT, not ASSERT, because gtest's fatal checks can't be used in a function that returns a
    // value.
    EXPECT_EQ(r.status, 0) << spec;
    return out;
  }
  // The Open command on a script, with one effect in the list before.
  void OpenScript(const std::string& name) {
    // This effect is the witness: a refused script must leave it alone in the list, and an
    // accepted one must replace it.
    QFunData rec = gOpticPlugins[5];
    FnCopy(rec.funParamsP, *SessionDefaultParams(rec.id));
    gOpticList.push_back(rec);
    FileDlgResult r;
    r.ok = true;
    r.files = {name};
    host_.fileAnswers.push_back(r);
    // The host is shared by all passes of a table, so old messages are dropped; Errors then shows
    // just this command.
    host_.calls.clear();
    GUISessionOpen(true);
  }
  std::vector<std::string> Errors() const { return host_.MessageTexts(MsgKind::Error); }
  ScriptedUiHost host_;
};

TEST_F(Scripts, BadScriptsAreRefusedAndLeaveTheEffects) {
  // The sizes lie one byte on either side of 1925. In the "unknown code" and "NaN" rows the first
  // entry is good, which shows that a script is refused as a whole and not taken up to the bad
  // entry.
  const struct {
    const char* what;
    const char* spec;
  } cases[] = {
      {"1,924 bytes", "{\"entries\":[[7,1,1,1,0,0,0]],\"size\":1924}"},
      {"1,926 bytes", "{\"entries\":[[7,1,1,1,0,0,0]],\"size\":1926}"},
      {"bad magic", "{\"entries\":[[7,1,1,1,0,0,0]],\"magic\":\"ZELVOR-SCRIPT-02\"}"},
      {"count 26", "{\"entries\":[[7,1,1,1,0,0,0]],\"count\":26}"},
      {"count -1", "{\"entries\":[],\"count\":-1}"},
      {"unknown code", "{\"entries\":[[7,1,1,1,0,0,0],[29,1,1,1,0,0,0]]}"},
      {"code 1000", "{\"entries\":[[1000,1,1,1,0,0,0]]}"},
      {"NaN", "{\"entries\":[[7,1,1,1,0,0,0],[1,NaN,0,0,0,0,0]]}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the effect left by the pass before, so that OpenScript's single effect is all there
    // is to compare.
    SessionClearEffects();
    OpenScript(Script(c.spec));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "This is not a valid ZVR 1.4x script file.");
    ASSERT_EQ(gOpticList.size(), 1u);
    EXPECT_EQ(gOpticList[0].id, gOpticPlugins[5].id);
  }
}

TEST_F(Scripts, EntriesBecomeCatalogueEffectsWithTheirValues) {
  QImgInfo info;
  ImgInfo(info, gOpticPlugins[1].id);
  // An entry is a code followed by six values. Code 7 stands for plugin position 1 and code 0 for
  // position 2, as in the ZVRCodes table below.
  const std::string name = Script("{\"entries\":[[7,5,6,7,8,9,10],[0,-1e9,1e9,0,0,0,0]]}");
  ::chmod(name.c_str(), 0400);  // read-only scripts are taken
  OpenScript(name);
  EXPECT_TRUE(Errors().empty());
  // Two, not three: the effect that was in the list before has been replaced.
  ASSERT_EQ(gOpticList.size(), 2u);
  const QFunData& first = gOpticList[0];
  EXPECT_EQ(first.id, gOpticPlugins[1].id);
  EXPECT_EQ(first.name, gOpticPlugins[1].name);
  EXPECT_EQ(first.firstFrame, 0);
  EXPECT_EQ(first.lastFrame, FN_LAST_FRAME);
  ASSERT_NE(first.funParamsP, nullptr);
  // A true flag is stored as -1, not 1.
  EXPECT_EQ(first.funParamsP->inPlace, info.inPlace ? -1 : 0);
  for (int i = 0; i < 6; ++i) {
    double v = 5.0 + i;
    // Only values the effect has a parameter for are held to its limits; the others are expected
    // back as written, from 5 up to 10.
    if (i < info.paramCount) v = std::clamp(v, info.params[i].minimum, info.params[i].maximum);
    EXPECT_EQ(first.funParamsP->value[i], v) << i;
  }
  QImgInfo second;
  ImgInfo(second, gOpticPlugins[2].id);
  EXPECT_EQ(gOpticList[1].id, gOpticPlugins[2].id);
  // An effect with fewer than two parameters lacks one of these limits. Otherwise -1e9 ends at the
  // first minimum and 1e9 at the second maximum.
  if (second.paramCount > 1) {
    EXPECT_EQ(gOpticList[1].funParamsP->value[0], second.params[0].minimum);
    EXPECT_EQ(gOpticList[1].funParamsP->value[1], second.params[1].maximum);
  }
}

TEST_F(Scripts, AnEmptyScriptEmptiesTheList) {
  // No entries is a valid script, unlike the count of -1 refused above, and it still replaces the
  // list.
  OpenScript(Script("{\"entries\":[]}"));
  EXPECT_TRUE(Errors().empty());
  EXPECT_TRUE(gOpticList.empty());
}

TEST(ZVRCodes, TableAsGiven) {
  // Positions index gOpticPlugins. Code 29, just past the known 28, gives -1 like negative and far
  // too large codes.
  const std::pair<int32_t, int32_t> rows[] = {{0, 2},   {7, 1},   {6, 0},   {21, 30},
                                              {28, 22}, {29, -1}, {-1, -1}, {1000, -1}};
  for (const auto& [code, position] : rows) EXPECT_EQ(ZVRCodePosition(code), position) << code;
}

}  // namespace
}  // namespace ts
