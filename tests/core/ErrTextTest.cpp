/*
 * Checks the error texts from both ends: a category and code must give the expected message, and
 * must lead back to their own symbolic names. Fixed messages need no preparation, but some texts
 * depend on state left by an earlier call, either the last file name used or the message stored
 * for a category. Those tests therefore make the failing or storing call first and read the text
 * afterwards.
 */
#include "tests/common/CleanState.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

using CoreTest = testing::CoreTablesTest;

TEST_F(CoreTest, CatalogueTexts) {
  struct Row {
    int32_t cat, code;
    const char* text;
  } rows[] = {
      {0, 5, "No errors."},
      {5, 0, "No errors."},
      {18, 2, "Undefined error: 18:2"},
      {21, 1, "Undefined error: 21:1"},
      {-1, 1, "Undefined error: 4294967295:1"},
      {10, -1, "AVI subsystem malfunction: 4294967295"},
      {11, 77, "Video For Windows malfunction: 77"},
      {19, 512, "Fatal error in Audio Compression Manager: 512"},
      {20, 6, "Fatal error in Win-MM: 6"},
      {4, 99, "General \"GEN\" error."},
      {4, 3, "Invalid variable type."},
      {5, 6, "Fatal memory manager error."},
      {5, 7, "General memory fault."},
      {6, 3, "Cannot read from file."},
      {6, 9, "File not exist."},
      {6, 11, "Fatal file manager fault."},
      {6, 12, "General file handling fault."},
      {7, 7, "Cannot initialize image compression data."},
      {7, 12, "General image handling fault."},
      {8, 2, "Audio conversion error (ACM)."},
      {8, 5, "General audio handling fault."},
      {9, 8, "AVI audio stream not valid (decompressor not found?), ignoring audio"},
      {9, 9, "General AVI handling fault."},
      {12, 8, "Cannot create movie file."},
      {12, 9, "General \"MVI\" handling fault."},
      {14, 5, "Movie format not supported."},
      {14, 99, "General \"MVI\" handling fault."},
      {13, 5, "Cannot seek in WAV file."},
      {13, 6, "general \"WAV\" handling fault."},
      {15, 1, "End of HAV movie reached."},
      {15, 2, "General \"HAV\" handling fault."},
      {16, 1, "UNI protocol fault."},
      {16, 3, "General \"UNI\" handling fault."},
      {17, 1, "End of FLIC movie reached."},
      {17, 2, "General \"FLIC\" handling fault."},
  };
  // Zero in either number means no error, so {5, 0} gives the plain text although category 5 has
  // messages of its own. Numbers print as unsigned 32-bit values, which turns -1 into 4294967295.
  for (const Row& r : rows) EXPECT_EQ(ErrText(r.cat, r.code), r.text) << r.cat << ":" << r.code;
}

// A row copied with its numbers unchanged would be shadowed by the first one; each name must
// lead back to its own row.
TEST_F(CoreTest, EveryRowIsReachedByItsOwnNumbers) {
// TS_ROW is defined anew for each list because the two lists pass different columns; #name turns
// the row's identifier into the expected string.
#define TS_ROW(name, number, kind, text, rows) EXPECT_EQ(ErrCategoryName(number), #name);
  TS_ERR_CATEGORIES(TS_ROW)
#undef TS_ROW
#define TS_ROW(category, name, code, text, withFile) EXPECT_EQ(ErrCodeName(category, code), #name);
  TS_ERR_CODES(TS_ROW)
#undef TS_ROW
  EXPECT_EQ(ErrCodeName(kErrInfo, kMovieNotSupported), "kMovieNotSupported");  // the movie rows
  // A code without a row has an empty name, even where ErrText still answers with a general
  // message for it.
  EXPECT_EQ(ErrCodeName(kErrFile, 12), "");
  EXPECT_EQ(ErrCodeName(18, 1), "");
  EXPECT_EQ(ErrCategoryName(18), "");
}

TEST_F(CoreTest, FileMessagesNameTheLastFile) {
  int32_t id = 0;
  const std::string missing = Path("nope.avi");
  // The failed open has to come first, because it leaves behind the name that the later texts
  // append. The read message carries no name.
  EXPECT_EQ(FOpen(id, missing, 0), kFileOpen);
  EXPECT_EQ(id, NOT_FOUND);
  EXPECT_EQ(ErrGetText(), "Cannot open file: " + missing);
  EXPECT_EQ(ErrText(kErrFile, kFileRead), "Cannot read from file.");
  EXPECT_EQ(ErrText(kErrFile, kFileCreate), "Cannot create file: " + missing);
  EXPECT_EQ(ErrText(kErrFile, kFileDelete), "Cannot delete file: " + missing);
  EXPECT_EQ(ErrText(kErrFile, kFileAppend), "Cannot append to file: " + missing);
}

TEST_F(CoreTest, StoredTextCategories) {
  // The text differs per category, so a message left over from the previous turn cannot pass.
  for (int32_t cat : {kErrLibrary, kErrCaller, kErrException}) {
    ErrSetMsg(cat, "stored " + std::to_string(cat), 1);
    EXPECT_EQ(ErrText(cat, ERR_TEXT_CODE), "stored " + std::to_string(cat));
  }
  // The loop has stored a text for kErrCaller, yet the text passed in wins.
  EXPECT_EQ(ErrTextStored(kErrCaller, 1, "given"), "given");
}

}  // namespace
}  // namespace ts::testing
