/*
 * Checks the file manager against real files in a temp folder: open modes, short reads, offsets
 * beyond 4 GiB, the table of open files, deleting, renaming, text lines and disk space. The usual
 * path is to prepare a file with WriteAll, work on it through the id that FOpen or TXTOpen hands
 * out, close it and read the bytes back independently with ReadAll. Failures are told apart by
 * return code and often by the error text as well.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "tests/common/CleanState.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

using CoreTest = testing::CoreTablesTest;

TEST_F(CoreTest, OpenFlags) {
  testing::WriteAll(Path("old.bin"), "previous contents");
  int32_t id = 0;
  ASSERT_EQ(FOpen(id, Path("old.bin"), F_CREATE), 0);
  EXPECT_EQ(FSize(id), 0);  // create empties it
  FClose(id);

  // Append wants an existing file and does not create one, while create fails only because the
  // folder is absent.
  EXPECT_EQ(FOpen(id, Path("missing.bin"), F_APPEND), 7);
  EXPECT_EQ(ErrGetText(), "Cannot append to file: " + Path("missing.bin"));
  EXPECT_EQ(FOpen(id, Path("no/such/dir.bin"), F_CREATE), 2);
  EXPECT_EQ(ErrGetText(), "Cannot create file: " + Path("no/such/dir.bin"));

  testing::WriteAll(Path("app.bin"), "abc");
  ASSERT_EQ(FOpen(id, Path("app.bin"), F_APPEND | F_WRITEONLY), 0);
  // Append starts at the end, here 3 after "abc", so the two new bytes land behind the old ones.
  EXPECT_EQ(FPos(id), 3);
  EXPECT_EQ(FWrite(id, "de", 2), 0);
  FClose(id);
  EXPECT_EQ(testing::ReadAll(Path("app.bin")), "abcde");

  ASSERT_EQ(FOpen(id, Path("app.bin"), F_READONLY), 0);
  EXPECT_EQ(FWrite(id, "x", 1), 4);  // read-only
  EXPECT_EQ(ErrGetText(), "Cannot write to file.");
  FClose(id);
}

TEST_F(CoreTest, DirectoriesAndPipesAreNotFiles) {
  int32_t id = 0;
  EXPECT_EQ(FOpen(id, dir_, F_READONLY), 1);
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  // Opening a pipe without a writer normally waits for one, so a mistake here would hang the test
  // instead of failing it.
  EXPECT_EQ(FOpen(id, Path("fifo"), F_READONLY), 1);  // must not block
  EXPECT_EQ(TXTOpen(id, Path("fifo"), 0), 1);
  // A refused open must not leave an entry in the table.
  EXPECT_EQ(FOpenCount(), 0);
}

TEST_F(CoreTest, ShortReadsAndZeroCounts) {
  testing::WriteAll(Path("ten.bin"), std::string(100, 'z'));
  int32_t id = 0;
  ASSERT_EQ(FOpen(id, Path("ten.bin"), F_READONLY), 0);
  // From position 90 of 100 only 10 bytes are left. The read of 100 reports 3, yet those 10 bytes
  // are delivered and buf[10] keeps its zero.
  ASSERT_EQ(FSeek(id, 90), 0);
  std::vector<char> buf(100, 0);
  EXPECT_EQ(FRead(id, buf.data(), 100), 3);
  EXPECT_EQ(std::string(buf.data(), 10), std::string(10, 'z'));
  EXPECT_EQ(buf[10], 0);
  EXPECT_EQ(ErrGetText(), "Cannot read from file.");

  ErrClear();
  EXPECT_EQ(FRead(id, buf.data(), 0), 0);
  EXPECT_TRUE(ErrNone());
  FSeek(id, 95);
  // The odd start value shows whether the count was written: a part read at 95 sets it to 5, an
  // unknown id leaves it alone. Unlike FRead, FReadPart sets no error on a short read.
  int64_t done = -7;
  EXPECT_FALSE(FReadPart(id, buf.data(), 10, done));
  EXPECT_EQ(done, 5);
  EXPECT_TRUE(ErrNone());
  done = -7;
  EXPECT_FALSE(FReadPart(id + 1000, buf.data(), 10, done));
  EXPECT_EQ(done, -7);
  EXPECT_EQ(FSeek(id, -1), 5);
  FClose(id);

  EXPECT_EQ(FSize(id), F_UNKNOWN_ID);
  EXPECT_EQ(FPos(id), F_UNKNOWN_ID);
  EXPECT_EQ(FRead(id, buf.data(), 10), 0);
}

TEST_F(CoreTest, SparseFileBeyond4GiB) {
  // The cast comes before the shift because 5 << 30 does not fit a 32-bit int.
  const int64_t five = int64_t(5) << 30;
  int32_t id = 0;
  ASSERT_EQ(FOpen(id, Path("sparse.bin"), F_CREATE), 0);
  ASSERT_EQ(FSeek(id, five - 4), 0);
  ASSERT_EQ(FWrite(id, "TAIL", 4), 0);
  EXPECT_EQ(FSize(id), five);
  EXPECT_EQ(FPos(id), five);
  // This position lies in the hole that was never written, which reads as zero; c starts as 'x' to
  // prove that the read stored something.
  ASSERT_EQ(FSeek(id, (int64_t(4) << 30) + 3), 0);
  char c = 'x';
  ASSERT_EQ(FRead(id, &c, 1), 0);
  EXPECT_EQ(c, 0);
  FSeek(id, five - 2);
  char tail[2];
  ASSERT_EQ(FRead(id, tail, 2), 0);
  EXPECT_EQ(std::string(tail, 2), "IL");
  FClose(id);
  EXPECT_EQ(FSizeByName(Path("sparse.bin")), static_cast<double>(five));
  EXPECT_EQ(FSizeByName(Path("missing")), 0.0);
  EXPECT_EQ(FSizeByName(dir_), 0.0);
}

TEST_F(CoreTest, SixtyFifthFile) {
  std::vector<int32_t> ids(F_MAX_FILES);
  for (int i = 0; i < F_MAX_FILES; ++i)
    ASSERT_EQ(FOpen(ids[static_cast<size_t>(i)], Path(std::to_string(i)), F_CREATE), 0);
  int32_t extra = 0;
  // A full table is noticed before the disk is touched: the id becomes NOT_FOUND and no file
  // appears.
  EXPECT_EQ(FOpen(extra, Path("extra"), F_CREATE), 11);
  EXPECT_EQ(extra, NOT_FOUND);
  EXPECT_EQ(ErrGetText(), "Fatal file manager fault.");
  EXPECT_FALSE(std::filesystem::exists(Path("extra")));
  EXPECT_EQ(TXTOpen(extra, Path("extra"), F_CREATE), 11);
  FClose(ids[0]);
  EXPECT_EQ(FOpen(extra, Path("extra"), F_CREATE), 0);
  EXPECT_GT(extra, ids.back());  // ids are never reused
}

TEST_F(CoreTest, CloseFirstOfThreeMovesThird) {
  int32_t a, b, c;
  FOpen(a, Path("a"), F_CREATE);
  FOpen(b, Path("b"), F_CREATE);
  FOpen(c, Path("c"), F_CREATE);
  FClose(a);
  // The last entry fills the hole: a, b, c becomes c, b. Indexes can therefore change on any
  // close, so hold on to ids.
  EXPECT_EQ(FFind(c), 0);
  EXPECT_EQ(FFind(b), 1);
  EXPECT_EQ(FFind(a), NOT_FOUND);
  EXPECT_EQ(FFileId(0), c);
  FClose(a);  // unknown id: nothing
  EXPECT_TRUE(WarnNone());
  EXPECT_EQ(FOpenCount(), 2);
}

TEST_F(CoreTest, DeleteFiles) {
  EXPECT_EQ(FDelete(Path("missing")), 0);
  testing::WriteAll(Path("ro.bin"), "x");
  ::chmod(Path("ro.bin").c_str(), 0444);
  // The file's own mode does not prevent deletion; on POSIX systems the folder's permissions
  // decide.
  EXPECT_EQ(FDelete(Path("ro.bin")), 0);
  EXPECT_FALSE(std::filesystem::exists(Path("ro.bin")));
  std::filesystem::create_directory(Path("sub"));
  EXPECT_EQ(FDelete(Path("sub")), 6);
  EXPECT_EQ(ErrGetText(), "Cannot delete file: " + Path("sub"));
}

TEST_F(CoreTest, RenameNeverReplaces) {
  testing::WriteAll(Path("from"), "new");
  testing::WriteAll(Path("to"), "precious");
  // An existing target is refused, and both files must keep their contents.
  EXPECT_EQ(FRename(Path("from"), Path("to")), 10);
  EXPECT_EQ(ErrGetText(), "File name change failed.");
  EXPECT_EQ(testing::ReadAll(Path("to")), "precious");
  EXPECT_EQ(testing::ReadAll(Path("from")), "new");
  EXPECT_EQ(FLastName(), Path("from"));
  EXPECT_EQ(FRename(Path("from"), Path("free")), 0);
  EXPECT_TRUE(ErrNone());
  EXPECT_EQ(testing::ReadAll(Path("free")), "new");
  EXPECT_FALSE(std::filesystem::exists(Path("from")));
  EXPECT_EQ(FRename(Path("from"), Path("x")), 10);
}

TEST_F(CoreTest, TextFiles) {
  int32_t id = 0;
  ASSERT_EQ(TXTOpen(id, Path("t.txt"), F_CREATE), 0);
  TXTWrite(id, "one");
  TXTWrite(id, "");
  TXTClose(id);
  ASSERT_EQ(TXTOpen(id, Path("t.txt"), F_APPEND), 0);
  TXTWrite(id, "three");
  TXTClose(id);
  // Each TXTWrite ends its line with CR LF, an empty line included, and appending goes on after
  // the last one.
  EXPECT_EQ(testing::ReadAll(Path("t.txt")), "one\r\n\r\nthree\r\n");
  testing::WriteAll(Path("lf.txt"), "a\nb\r\nc");
  ASSERT_EQ(TXTOpen(id, Path("lf.txt"), 0), 0);
  std::vector<std::string> lines;
  std::string line;
  while (TXTReadLn(id, line)) lines.push_back(line);
  // Reading accepts LF, CR LF and a last line without an end.
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(FIsText(FFind(id)));
  TXTClose(id);
  EXPECT_EQ(TXTOpen(id, Path("none.txt"), F_APPEND), 7);
  EXPECT_EQ(TXTOpen(id, Path("none.txt"), 0), 1);
}

TEST_F(CoreTest, DiskSpaceOfRoot) {
  int64_t total = -1, free = -1;
  DiskSpace("/", total, free);
  EXPECT_GT(total, 0);
  EXPECT_GE(free, 0);
  EXPECT_LE(free, total);
  // Two different start values show that a failed query leaves both outputs untouched.
  int64_t t2 = -5, f2 = -6;
  DiskSpace(Path("no/such"), t2, f2);
  EXPECT_EQ(t2, -5);
  EXPECT_EQ(f2, -6);
}

}  // namespace
}  // namespace ts::testing
