// The player association table: order by label, look-up, the start-up
// defaults and the round trip through the option file.
#include "app/FileAssoc.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "tests/app/AppTestUtil.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

// Checks the table that maps file extensions to the player chosen for them. Some tests build a
// table of their own with Fas_Create and fill it from the known formats; others use FileAssocInit,
// which sets up the global gFileAssoc from defaults and the choices stored in gIniFile.
// Fas_GetIndexByExt turns an extension into a row index for the calls that read or change a row.
// To load the stored choices afresh, a test calls FileAssocDone before the next FileAssocInit.
class FileAssocTest : public AppState {
 protected:
  // The table goes first, while the base fixture's state is still in place. FileAssocDone has to
  // accept that there is no global table, as several tests do not create one.
  void TearDown() override {
    FileAssocDone();
    AppState::TearDown();
  }
  static std::string Lower(std::string s) {
    // tolower is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the cast.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  static std::vector<std::string> Extensions(const QFasTable& t) {
    std::vector<std::string> out;
    for (const QFasItem& i : t.items) out.push_back(i.extension);
    return out;
  }
  // Needs gFileAssoc to exist. An extension without a row also gives kPlayerNone, because
  // Fas_GetAssoc answers that for an index outside the table.
  static int32_t Player(const std::string& ext) {
    return Fas_GetAssoc(*gFileAssoc, Fas_GetIndexByExt(*gFileAssoc, ext));
  }
};

TEST_F(FileAssocTest, RowsSortedByLabelWithEachFormatsExtensionsTogether) {
  auto t = Fas_Create();
  // Mask 0 sets no filter; the input formats then come to 43 rows, one per extension.
  Fas_AddAllFormats(*t, ffSideInput, 0);
  ASSERT_EQ(Fas_GetCount(*t), 43);
  for (size_t i = 1; i < t->items.size(); ++i)
    EXPECT_LE(Lower(t->items[i - 1].filterLabel), Lower(t->items[i].filterLabel)) << i;
  const std::vector<std::string> ext = Extensions(*t);
  EXPECT_EQ(std::vector<std::string>(ext.begin(), ext.begin() + 3), (std::vector<std::string>{".avi", ".ivf", ".bay"}));
  const int32_t jpg = Fas_GetIndexByExt(*t, ".jpg");
  ASSERT_NE(jpg, NOT_FOUND);
  // Extensions are not sorted among themselves within a format: .jpg stands before .jpeg and
  // .jfif.
  EXPECT_EQ(std::vector<std::string>(ext.begin() + jpg, ext.begin() + jpg + 5),
            (std::vector<std::string>{".jpg", ".jpeg", ".jfif", ".jpe", ".J"}));
  const QFasItem* jpeg = Fas_GetItemPtr(*t, jpg + 1);
  ASSERT_NE(jpeg, nullptr);
  EXPECT_EQ(jpeg->displayText, "JPEG, Joint Photographic Experts Group");
  EXPECT_EQ(jpeg->filterLabel, "JPEG, Joint Photographic Experts Group");
  EXPECT_EQ(jpeg->formatId, ffJPEG);
  EXPECT_EQ(jpeg->flags, 0x09);
  EXPECT_EQ(jpeg->player, kPlayerNone);
  // ".J" never matches a lower-cased name, so no format reads it by extension
  EXPECT_EQ(Fas_GetItemPtr(*t, jpg + 4)->formatId, ffNone);
  EXPECT_EQ(Fas_GetItemPtr(*t, Fas_GetIndexByExt(*t, "mp2"))->displayText, "MP2, MPEG Audio Layer I/II/III");
  Fas_Free(t);
  // Fas_Free also resets the caller's pointer, so the freed table cannot be reached through it.
  EXPECT_EQ(t, nullptr);
}

TEST_F(FileAssocTest, MaskAndSideChooseTheFormats) {
  struct Case {
    int side;
    int32_t mask;
    std::vector<std::string> some, none;
  } cases[] = {
      {ffSideInput, ffSound, {".avi", ".hav", ".wav", ".mpg", ".mp3", ".ogg"}, {".png", ".gif", ".jpg"}},
      {ffSideInput, ffSoundOnly, {".wav", ".mpa", ".ogg"}, {".avi", ".mpg"}},
      {ffSideOutput, 0, {".mp2", ".png", ".jpeg"}, {".gif", ".bay", ".mp3", ".ivf", ".J"}},
  };
  // ffSound takes in formats with pictures and sound, such as .avi, while ffSoundOnly drops them.
  // The side matters as well: .mp3 is found for input but not for output, where .mp2 is.
  for (const Case& c : cases) {
    auto t = Fas_Create();
    Fas_AddAllFormats(*t, c.side, c.mask);
    for (const auto& e : c.some) EXPECT_NE(Fas_GetIndexByExt(*t, e), NOT_FOUND) << e;
    for (const auto& e : c.none) EXPECT_EQ(Fas_GetIndexByExt(*t, e), NOT_FOUND) << e;
    for (const QFasItem& i : t->items) {
      // One shared bit is enough for a row to pass the mask.
      EXPECT_TRUE(c.mask == 0 || (i.flags & c.mask) != 0) << i.extension;
    }
    Fas_Free(t);
  }
}

TEST_F(FileAssocTest, AnEqualLabelGoesBeforeAndTheTableStopsAtAThousand) {
  auto t = Fas_Create();
  Fas_AddAllFormats(*t, ffSideInput, 0);
  // Marks the first batch; rows added later start with kPlayerNone and can be told apart by it.
  for (QFasItem& i : t->items) i.player = kPlayerDrenmot;
  Fas_AddAllFormats(*t, ffSideInput, 0);
  ASSERT_EQ(Fas_GetCount(*t), 86);
  // each format's new rows (no player yet) stand before its older ones
  for (size_t i = 0; i < t->items.size();) {
    // Finds the run of rows with one label. Both batches added the same rows, so the run splits
    // into two equal halves, the new one in front.
    size_t end = i;
    while (end < t->items.size() && t->items[end].filterLabel == t->items[i].filterLabel) ++end;
    const size_t n = (end - i) / 2;
    for (size_t k = 0; k < end - i; ++k) {
      EXPECT_EQ(t->items[i + k].player, k < n ? kPlayerNone : kPlayerDrenmot) << t->items[i + k].extension;
      // Both halves must list the extensions in the same order. With three extensions the run has
      // 6 rows and n is 3, so old row 4 is compared with new row 4 % 3 = 1.
      EXPECT_EQ(t->items[i + k].extension, t->items[i + k % n].extension);
    }
    i = end;
  }
  // Thirty more rounds of 43 rows on top of 86 ask for 1376, enough to run into the limit.
  for (int n = 0; n < 30; ++n) Fas_AddAllFormats(*t, ffSideInput, 0);
  EXPECT_LE(Fas_GetCount(*t), kFasMaxItems);
  EXPECT_GT(Fas_GetCount(*t), kFasMaxItems - 6);  // the largest format has six extensions
  Fas_Free(t);
}

TEST_F(FileAssocTest, LookUpWithOrWithoutDotInAnyCase) {
  auto t = Fas_Create();
  Fas_AddAllFormats(*t, ffSideInput, 0);
  const int32_t avi = Fas_GetIndexByExt(*t, ".avi");
  ASSERT_NE(avi, NOT_FOUND);
  EXPECT_EQ(Fas_GetItemPtr(*t, avi)->extension, ".avi");
  for (const char* e : {"avi", ".AVI", "AvI", ".aVi"}) EXPECT_EQ(Fas_GetIndexByExt(*t, e), avi) << e;
  // Apart from the dot and the case, the match must be complete: "av" and "avix" do not find .avi,
  // and a trailing dot is not stripped.
  for (const char* e : {"", ".", "av", ".avi.", "avix", ".nosuch"}) EXPECT_EQ(Fas_GetIndexByExt(*t, e), NOT_FOUND) << e;
  EXPECT_EQ(Fas_GetIndexByExt(*t, ".j"), Fas_GetIndexByExt(*t, ".J"));
  // indexes outside the table are ignored
  for (int32_t bad : {-1, Fas_GetCount(*t), NOT_FOUND}) {
    Fas_SetAssoc(*t, bad, kPlayerDrenmot);
    EXPECT_EQ(Fas_GetAssoc(*t, bad), kPlayerNone);
    EXPECT_EQ(Fas_GetItemPtr(*t, bad), nullptr);
  }
  Fas_SetAssoc(*t, avi, kPlayerSystem);
  EXPECT_EQ(Fas_GetAssoc(*t, avi), kPlayerSystem);
  Fas_Free(t);
}

TEST_F(FileAssocTest, StartUpDefaultsAndThePlayerOfAFile) {
  EXPECT_EQ(PlayerOfExtension("a.avi"), kPlayerNone);  // no table yet
  FileAssocInit();
  ASSERT_NE(gFileAssoc, nullptr);
  for (const QFasItem& i : gFileAssoc->items) {
    // Rows of these five format ids start with the system player and the remaining rows with
    // kPlayerDrenmot, so no row is left at kPlayerNone after a start without stored choices.
    const bool system = i.formatId == 6 || i.formatId == 11 || i.formatId == 4 || i.formatId == 12 || i.formatId == 18;
    EXPECT_EQ(i.player, system ? kPlayerSystem : kPlayerDrenmot) << i.extension;
  }
  struct Case {
    const char* file;
    int32_t player;
  } cases[] = {
      {"/v/clip.AVI", kPlayerSystem}, {"song.mp3", kPlayerSystem},
      {"a.gif", kPlayerSystem},       {"a.dat", kPlayerSystem},
      {"x.wav", kPlayerSystem},       {"/p/a.PNG", kPlayerDrenmot},
      {"a.hav", kPlayerDrenmot},      {"a.ogg", kPlayerDrenmot},
      {"a.J", kPlayerDrenmot},        {"", kPlayerNone},
      {"noext", kPlayerNone},         {"/dir.avi/file", kPlayerNone},
      {"a.nosuch", kPlayerNone},      {"a.", kPlayerNone},
  };
  // The extension is taken from the last part of the path, so the dot in "/dir.avi/file" does not
  // count, and a name ending in a dot has no extension.
  for (const Case& c : cases) EXPECT_EQ(PlayerOfExtension(c.file), c.player) << c.file;
}

TEST_F(FileAssocTest, ChoicesSurviveTheOptionFileAndNoneStaysNone) {
  FileAssocInit();
  Fas_SetAssoc(*gFileAssoc, Fas_GetIndexByExt(*gFileAssoc, ".png"), kPlayerNone);
  Fas_SetAssoc(*gFileAssoc, Fas_GetIndexByExt(*gFileAssoc, ".avi"), kPlayerDrenmot);
  ASSERT_TRUE(Fas_IniWriteAssoc(*gFileAssoc, gIniFile, "FileFmtAssoc"));
  const std::string text = ReadAll(gIniFile);
  EXPECT_NE(text.find("[FileFmtAssoc]"), std::string::npos);
  // kPlayerNone is stored as a number of its own, because an empty value would read back as the
  // default and the choice would be lost.
  EXPECT_NE(text.find(".png=-1357902468"), std::string::npos) << text;
  EXPECT_NE(text.find(".avi=1"), std::string::npos);
  // Dropping the table makes the next FileAssocInit take the choices from the file and not from
  // memory.
  FileAssocDone();
  FileAssocInit();
  EXPECT_EQ(Player(".png"), kPlayerNone);
  EXPECT_EQ(Player(".avi"), kPlayerDrenmot);
  EXPECT_EQ(Player(".mpg"), kPlayerSystem);
  FileAssocDone();
  // an empty value (older files), a text and a missing key give the default
  WriteAll(gIniFile, "[FileFmtAssoc]\r\n.avi=\r\n.png=abc\r\n.gif=1\r\n.tga=2\r\n");
  // Stored numbers beat the defaults: 1 takes .gif away from the system player, and 2 gives .tga
  // the system player. The .bmp row has no line in the file and keeps its default.
  FileAssocInit();
  EXPECT_EQ(Player(".avi"), kPlayerSystem);
  EXPECT_EQ(Player(".png"), kPlayerDrenmot);
  EXPECT_EQ(Player(".gif"), kPlayerDrenmot);
  EXPECT_EQ(Player(".tga"), kPlayerSystem);
  EXPECT_EQ(Player(".bmp"), kPlayerDrenmot);
  // No folder can be created below /proc, so the write fails, and the return value has to say so.
  EXPECT_FALSE(Fas_IniWriteAssoc(*gFileAssoc, "/proc/no/such/tslom.ini", "FileFmtAssoc"));
}

}  // namespace
}  // namespace ts::testing
