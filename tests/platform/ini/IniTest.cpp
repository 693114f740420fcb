// Settings-file rules: each row is the file's bytes before, one operation,
// the operation's result and the file's bytes afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ini/Ini.h"
#include "tests/common/FileLimit.h"

namespace fs = std::filesystem;
using namespace ts::platform;

namespace {

// A fresh folder for each test, removed with its contents when the test ends, also when a failed
// ASSERT returns early.
struct TempDir {
  fs::path path;
  TempDir() {
    std::string t = (fs::temp_directory_path() / "ts-ini-XXXXXX").string();
    // mkdtemp replaces the X characters inside the buffer, so it needs a writable string and not a
    // literal.
    path = ::mkdtemp(t.data());
  }
  ~TempDir() { fs::remove_all(path); }
};

// Binary mode keeps CR and LF apart, which the byte comparisons depend on. A file that can't be
// opened gives the same text as N, so absence can be compared like any content.
std::string Slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return "<missing>";
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Replaces the whole content behind the back of the Ini functions. The stream closes on return, so
// the bytes are in the file before the next call looks at it.
void Spit(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << bytes;
}

enum class Op { Read, Write, DelKey, DelSection };

// One case of the table. Fields an operation has no use for stay empty, such as value for a delete
// or key for a section delete.
struct Row {
  const char* what;
  std::string before;  // "<missing>": no file
  Op op;
  std::string section, key, value;  // value: write value or read default
  std::string result;               // read: the value; others: "1" / "0"
  std::string after;                // "=": unchanged
};

// Differs from an empty string, which stands for an existing file of zero bytes. With "=" as the
// after state it also checks that reading a missing file doesn't create it.
const std::string N = "<missing>";

// Some rows pin down choices that are easy to break. A new key goes behind the last key of its
// section, ahead of blank lines and comments that follow, so B lands right after A=1 and not
// before [T]. A repeated section is not merged: B in the second [s] is not found. A replaced line
// is rebuilt whole, so "A = old ; c" becomes "A=new". The NUL row gives its length of 3, because a
// plain literal would end at the x.
std::vector<Row> Rows() {
  return {
      // reads
      {"plain read", "[Local]\r\nA=1\r\n", Op::Read, "Local", "A", "d", "1", "="},
      {"missing file gives default", N, Op::Read, "Local", "A", "d", "d", "="},
      {"missing key gives default", "[Local]\r\nA=1\r\n", Op::Read, "Local", "B", "dd", "dd", "="},
      {"default loses trailing blanks", "", Op::Read, "Local", "B", "x  \t", "x", "="},
      {"names without case", "[LoCaL]\r\nKeY=v\r\n", Op::Read, "local", "KEY", "", "v", "="},
      {"names trimmed", "  [ Local ]  \r\n  A  =  v w  \r\n", Op::Read, "Local", "A", "", "v w", "="},
      {"caller names trimmed", "[Local]\r\nA=v\r\n", Op::Read, " Local ", " A ", "", "v", "="},
      {"first key wins", "[S]\r\nA=1\r\nA=2\r\n", Op::Read, "S", "A", "", "1", "="},
      {"first section wins", "[S]\r\nA=1\r\n[s]\r\nA=2\r\nB=3\r\n", Op::Read, "S", "B", "d", "d", "="},
      {"key of another section", "[S]\r\nA=1\r\n[T]\r\nB=2\r\n", Op::Read, "S", "B", "d", "d", "="},
      {"double quotes stripped", "[S]\r\nA=\"a b\"\r\n", Op::Read, "S", "A", "", "a b", "="},
      {"single quotes stripped", "[S]\r\nA='a'\r\n", Op::Read, "S", "A", "", "a", "="},
      {"unpaired quote kept", "[S]\r\nA=\"a\r\n", Op::Read, "S", "A", "", "\"a", "="},
      {"LF-only file", "[S]\nA=1\nB=2", Op::Read, "S", "B", "", "2", "="},
      {"value with =", "[S]\r\nA=x=y\r\n", Op::Read, "S", "A", "", "x=y", "="},
      {"comment is no key", "[S]\r\n;A=1\r\n", Op::Read, "S", ";A", "d", "d", "="},
      {"keys before any section belong nowhere", "A=1\r\n[S]\r\n", Op::Read, "S", "A", "d", "d", "="},
      {"empty value is a value", "[S]\r\nA=\r\n", Op::Read, "S", "A", "d", "", "="},
      {"byte order mark", "\xEF\xBB\xBF[S]\r\nA=1\r\n", Op::Read, "S", "A", "", "1", "="},
      {"header without bracket", "[S\r\nA=1\r\n", Op::Read, "S", "A", "", "1", "="},
      // writes
      {"new file", N, Op::Write, "Local", "A", "1", "1", "[Local]\r\nA=1\r\n"},
      {"replace in place", "; top\r\n[S]\r\nA = old ; c\r\nB=2\r\n", Op::Write, "s", "a", "new", "1",
       "; top\r\n[S]\r\nA=new\r\nB=2\r\n"},
      {"replace first of two", "[S]\r\nA=1\r\nA=2\r\n", Op::Write, "S", "A", "9", "1", "[S]\r\nA=9\r\nA=2\r\n"},
      {"new key after last key", "[S]\r\nA=1\r\n\r\n; note\r\n[T]\r\nX=1\r\n", Op::Write, "S", "B", "2", "1",
       "[S]\r\nA=1\r\nB=2\r\n\r\n; note\r\n[T]\r\nX=1\r\n"},
      {"new key in empty section", "[S]\r\n\r\n[T]\r\n", Op::Write, "S", "B", "2", "1", "[S]\r\nB=2\r\n\r\n[T]\r\n"},
      {"new section at end", "[S]\r\nA=1", Op::Write, "T", "B", "2", "1", "[S]\r\nA=1\r\n[T]\r\nB=2\r\n"},
      {"byte order mark kept", "\xEF\xBB\xBF[S]\r\nA=1\r\n", Op::Write, "S", "A", "2", "1",
       "\xEF\xBB\xBF[S]\r\nA=2\r\n"},
      {"LF file becomes CRLF", "[S]\nA=1\n", Op::Write, "S", "A", "2", "1", "[S]\r\nA=2\r\n"},
      {"value written as given", "[S]\r\n", Op::Write, "S", "A", "\"q\"", "1", "[S]\r\nA=\"q\"\r\n"},
      {"UTF-8 value", "", Op::Write, "S", "Pfad", "/home/jürgen/ä", "1", "[S]\r\nPfad=/home/jürgen/ä\r\n"},
      // refused writes leave the file alone
      {"LF in value", "[S]\r\nA=1\r\n", Op::Write, "S", "A", "x\n[Evil]\r\nk=v", "0", "="},
      {"CR in value", "[S]\r\nA=1\r\n", Op::Write, "S", "A", "x\ry", "0", "="},
      {"NUL in value", "[S]\r\nA=1\r\n", Op::Write, "S", "A", std::string("x\0y", 3), "0", "="},
      {"= in key", "[S]\r\nA=1\r\n", Op::Write, "S", "A=B", "1", "0", "="},
      {"LF in key", "[S]\r\nA=1\r\n", Op::Write, "S", "A\nB", "1", "0", "="},
      {"header as key", "[S]\r\nA=1\r\n", Op::Write, "S", "[T]", "1", "0", "="},
      {"comment as key", "[S]\r\nA=1\r\n", Op::Write, "S", ";A", "1", "0", "="},
      {"empty key", "[S]\r\nA=1\r\n", Op::Write, "S", " ", "1", "0", "="},
      {"] in section", "[S]\r\nA=1\r\n", Op::Write, "S]x", "A", "1", "0", "="},
      {"LF in section", "[S]\r\nA=1\r\n", Op::Write, "S\n", "A", "1", "0", "="},
      {"empty section", "[S]\r\nA=1\r\n", Op::Write, "", "A", "1", "0", "="},
      // deletes
      {"delete key", "[S]\r\nA=1\r\n;c\r\nB=2\r\n", Op::DelKey, "S", "a", "", "1", "[S]\r\n;c\r\nB=2\r\n"},
      {"delete missing key", "[S]\r\nA=1\r\n", Op::DelKey, "S", "Z", "", "0", "="},
      {"delete section", "[S]\r\nA=1\r\n[T]\r\nB=2\r\n[U]\r\n", Op::DelSection, "t", "", "", "1",
       "[S]\r\nA=1\r\n[U]\r\n"},
  };
}

// Carries no state of its own; each row runs as a separate test with its own folder.
class IniTable : public ::testing::TestWithParam<Row> {};

// Sets up the file, runs one operation through the file functions, then checks the answer and the
// bytes. Booleans become "1" or "0" so that one result column serves reads and writes alike.
TEST_P(IniTable, OperationAndBytesAfter) {
  const Row& r = GetParam();
  TempDir dir;
  fs::path file = dir.path / "t.ini";
  // Skipped for N only: an empty before string still creates an empty file.
  if (r.before != N) Spit(file, r.before);
  std::string result;
  switch (r.op) {
    case Op::Read: result = IniRead(file.string(), r.section, r.key, r.value); break;
    case Op::Write: result = IniWrite(file.string(), r.section, r.key, r.value) ? "1" : "0"; break;
    case Op::DelKey: result = IniDeleteKey(file.string(), r.section, r.key) ? "1" : "0"; break;
    case Op::DelSection: result = IniDeleteSection(file.string(), r.section) ? "1" : "0"; break;
  }
  EXPECT_EQ(result, r.result);
  // Checked for reads and refused writes too, so neither may touch a byte, not even to turn LF
  // into CRLF.
  EXPECT_EQ(Slurp(file), r.after == "=" ? r.before : r.after);
  // the document model gives the same answer as the file layer
  if (r.op == Op::Read && r.before != N) {
    // Get takes no default and its result tells a missing key from an empty value: "A=" must give
    // an empty string, not the default.
    auto v = IniDocument::Parse(r.before).Get(r.section, r.key);
    // The default is trimmed here by hand, as IniRead is expected to do: "x  \t" becomes "x".
    std::string def = r.value;
    while (!def.empty() && (def.back() == ' ' || def.back() == '\t')) def.pop_back();
    EXPECT_EQ(v ? *v : def, r.result);
  }
}

// Test names may hold only letters, digits and underscores and must be unique, so two descriptions
// must not differ in punctuation alone. "LF-only file" becomes LF_only_file.
INSTANTIATE_TEST_SUITE_P(Rules, IniTable, ::testing::ValuesIn(Rows()), [](const auto& info) {
  std::string n = info.param.what;
  // The cast matters: isalnum is undefined for negative values, which a plain char can hold.
  for (char& c : n)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

TEST(IniFile, ReReadsWhenChangedOnDisk) {
  TempDir dir;
  fs::path file = dir.path / "t.ini";
  Spit(file, "[S]\r\nA=1\r\n");
  EXPECT_EQ(IniRead(file.string(), "S", "A", ""), "1");
  // same size and possibly the same second: the cache must still notice
  Spit(file, "[S]\r\nA=2\r\n");
  // Both versions have 10 bytes, so size alone can't reveal the change.
  EXPECT_EQ(IniRead(file.string(), "S", "A", ""), "2");
  fs::remove(file);
  // Content read earlier must not outlive the file; once it is gone the default comes back.
  EXPECT_EQ(IniRead(file.string(), "S", "A", "gone"), "gone");
  // another process writes between our writes: our write keeps its change
  ASSERT_TRUE(IniWrite(file.string(), "S", "A", "3"));
  Spit(file, "[S]\r\nA=3\r\nB=other\r\n");
  // B was added without IniWrite knowing. Were C added to the content remembered from the previous
  // write, B would be lost.
  ASSERT_TRUE(IniWrite(file.string(), "S", "C", "4"));
  EXPECT_EQ(Slurp(file), "[S]\r\nA=3\r\nB=other\r\nC=4\r\n");
}

// A batch is one rewrite: the keys land in their order, in place where they
// exist; a refused key is skipped, the rest still written, and reported.
TEST(IniFile, BatchWritesAllKeysInOneRewrite) {
  TempDir dir;
  fs::path file = dir.path / "t.ini";
  Spit(file, "[Other]\r\nX=1\r\n[S]\r\nB=old\r\n");
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  // B exists and is replaced where it stands; A and C are new and follow it in the order given.
  // That is why the file ends with B, A, C. An empty value is written as "C=" and doesn't delete
  // the key.
  EXPECT_TRUE(IniWriteBatch(file.string(), "S", {{"A", "1"}, {"B", "2"}, {"C", ""}}));
  EXPECT_EQ(Slurp(file), "[Other]\r\nX=1\r\n[S]\r\nB=2\r\nA=1\r\nC=\r\n");
  // False means at least one key was refused, not that nothing was written: A keeps its 1 while D
  // is stored.
  EXPECT_FALSE(IniWriteBatch(file.string(), "S", {{"A", "bad\nvalue"}, {"D", "4"}}));
  EXPECT_EQ(IniRead(file.string(), "S", "A", ""), "1");
  EXPECT_EQ(IniRead(file.string(), "S", "D", ""), "4");
  // A missing file is created, just as with a single write.
  EXPECT_TRUE(IniWriteBatch((dir.path / "new.ini").string(), "N", {{"K", "v"}}));
  EXPECT_EQ(Slurp(dir.path / "new.ini"), "[N]\r\nK=v\r\n");
}

TEST(IniFile, AtomicWriteKeepsModeAndLeavesNoTemp) {
  TempDir dir;
  fs::path file = dir.path / "t.ini";
  Spit(file, "[S]\r\n");
  ::chmod(file.c_str(), 0640);
  ASSERT_TRUE(IniWrite(file.string(), "S", "A", "1"));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries. A replacement file created with
  // default permissions would show up here.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  int entries = 0;
  for (auto& e : fs::directory_iterator(dir.path)) (void)e, ++entries;
  // Only t.ini may remain; a leftover temporary file would make it two.
  EXPECT_EQ(entries, 1);
}

TEST(IniFile, UnwritableFolderFailsAndChangesNothing) {
  // Root can write despite mode 0500, so the write would succeed and the test would prove nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  TempDir dir;
  fs::path file = dir.path / "t.ini";
  Spit(file, "[S]\r\nA=1\r\n");
  ::chmod(dir.path.c_str(), 0500);
  // The file itself stays writable; what is denied is creating or renaming entries in its folder.
  // EXPECT is used so that a failure still reaches the chmod back to 0700, without which the
  // folder couldn't be emptied at the end.
  EXPECT_FALSE(IniWrite(file.string(), "S", "A", "2"));
  ::chmod(dir.path.c_str(), 0700);
  EXPECT_EQ(Slurp(file), "[S]\r\nA=1\r\n");
  EXPECT_EQ(IniRead(file.string(), "S", "A", ""), "1");
}

// A disk that fills up during the rewrite (a file size limit in a child process
// stands in for it, and works for root too): the write fails, the old file stays
// whole and no temp file is left behind.
TEST(IniFile, FullDiskFailsAndChangesNothing) {
  TempDir dir;
  fs::path file = dir.path / "t.ini";
  std::string before = "[S]\r\nA=1\r\n";
  // The 200 extra lines bring the file to about 3700 bytes, so a rewrite can't fit under the limit
  // of 1024 used below.
  for (int i = 0; i < 200; ++i) before += "Key" + std::to_string(i) + "=some value\r\n";
  Spit(file, before);
  int status = -1;
  // The write runs in the child, and its outcome comes back only through status. The callback
  // returns 0 for the expected failure and 11 for a success; the outer macro ends the test if the
  // helper itself fails.
  ASSERT_NO_FATAL_FAILURE(ts::testing::RunWithFileLimit(
      1024, [&] { return IniWrite(file.string(), "S", "A", "2") ? 11 : 0; }, status));
  EXPECT_EQ(status, 0) << "255: no limit, 11: the write reported success";
  EXPECT_EQ(Slurp(file), before);
  // The parent is not under the limit and must still find the old value.
  EXPECT_EQ(IniRead(file.string(), "S", "A", ""), "1");
  int entries = 0;
  for (auto& e : fs::directory_iterator(dir.path)) (void)e, ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(IniFile, WritesThroughSymlink) {
  TempDir dir;
  fs::path real = dir.path / "real.ini", link = dir.path / "link.ini";
  Spit(real, "[S]\r\n");
  fs::create_symlink(real, link);
  ASSERT_TRUE(IniWrite(link.string(), "S", "A", "1"));
  // Renaming a new file onto the link's own path would turn the link into a regular file and leave
  // the target stale, so both are checked.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Slurp(real), "[S]\r\nA=1\r\n");
}

TEST(IniFile, FolderIsNoFile) {
  TempDir dir;
  EXPECT_EQ(IniRead(dir.path.string(), "S", "A", "d"), "d");
  EXPECT_FALSE(IniWrite(dir.path.string(), "S", "A", "1"));
  // A missing parent folder is an error for a path given in full, and the failed write must not
  // create it.
  EXPECT_FALSE(IniWrite((dir.path / "no" / "t.ini").string(), "S", "A", "1"));
  EXPECT_FALSE(fs::exists(dir.path / "no"));
}

TEST(IniFile, BareNamesLiveInTheConfigFolder) {
  // The variable is set for the whole process, so it is removed again at the end to keep it from
  // later tests.
  TempDir dir;
  ::setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
  // Bare names map in two ways: WIN.INI gets another file name directly in the config folder,
  // while tslom.ini keeps its name inside a subfolder. A path with a folder is returned unchanged.
  EXPECT_EQ(IniResolvePath("WIN.INI"), dir.path.string() + "/quorvik.ini");
  EXPECT_EQ(IniResolvePath("tslom.ini"), dir.path.string() + "/tessaloom/tslom.ini");
  EXPECT_EQ(IniResolvePath("/opt/x/tslom.ini"), "/opt/x/tslom.ini");
  // The tessaloom subfolder doesn't exist yet in the fresh folder, so for a bare name the write
  // has to create it.
  ASSERT_TRUE(IniWrite("tslom.ini", "Local", "A", "1"));
  EXPECT_EQ(Slurp(dir.path / "tessaloom" / "tslom.ini"), "[Local]\r\nA=1\r\n");
  ASSERT_TRUE(IniWrite("win.ini", "quorvik", "Drenmot-Path", "/usr/bin/p"));
  // The bare name must resolve to the same file for reading as for writing, and section and key
  // match without regard to case here too.
  EXPECT_EQ(IniRead("win.ini", "QUORVIK", "drenmot-path", ""), "/usr/bin/p");
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
