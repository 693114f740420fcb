// The one safe writer: each test looks at the target, its mode, where a link
// points and what else is left in the folder afterwards.
#include "base/SafeWrite.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/common/FileLimit.h"

namespace ts {
namespace {

namespace fs = std::filesystem;

class SafeWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "ts-safewrite-XXXXXX").string();
    ASSERT_NE(::mkdtemp(t.data()), nullptr);
    dir_ = t;
  }
  void TearDown() override {
    ::chmod(dir_.c_str(), 0700);
    fs::remove_all(dir_);
  }

  static std::string Slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return "<missing>";
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  static void Spit(const fs::path& p, const std::string& bytes, mode_t mode) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
  }
  static unsigned ModeOf(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0xFFFFu;
  }
  // Names in a folder, so a leftover temp file shows up by name.
  static std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.insert(e.path().filename().string());
    return out;
  }
  static SafeWriteResult Write(const fs::path& target, const std::string& bytes, int newMode = kUmaskMode) {
    return SafeWrite(target.string(), bytes.data(), bytes.size(), newMode);
  }

  fs::path dir_;
};

TEST_F(SafeWriteTest, NewFileGetsTheCallersMode) {
  struct Case {
    int newMode;
    mode_t umask;
    unsigned expected;
  };
  const Case cases[] = {
      {0600, 022, 0600}, {0755, 077, 0755},  // an exact mode is not cut by the umask
      {0640, 0, 0640},   {kUmaskMode, 022, 0644}, {kUmaskMode, 027, 0640},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << std::oct << c.newMode << " umask " << c.umask);
    const fs::path file = dir_ / "new.bin";
    fs::remove(file);
    const mode_t old = ::umask(c.umask);
    const SafeWriteResult r = Write(file, std::string("abc\0def", 7), c.newMode);
    ::umask(old);
    ASSERT_TRUE(r.Ok()) << int(r.status) << " errno " << r.error;
    EXPECT_EQ(Slurp(file), std::string("abc\0def", 7));
    EXPECT_EQ(ModeOf(file), c.expected);
    EXPECT_EQ(Entries(dir_), std::set<std::string>{"new.bin"});
  }
}

TEST_F(SafeWriteTest, ExistingFileKeepsItsMode) {
  struct Case {
    mode_t existing;
    int newMode;
    unsigned expected;
  };
  const Case cases[] = {
      {0604, 0600, 0604},
      {0640, kUmaskMode, 0640},
      {0444, 0644, 0444},   // read-only for us too: the folder decides, as for any save
      {04750, 0755, 0750},  // set-id bits are not carried over to new content
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "existing " << std::oct << c.existing);
    const fs::path file = dir_ / "old.bin";
    fs::remove(file);
    Spit(file, "old content that is longer", c.existing);
    const SafeWriteResult r = Write(file, "new", c.newMode);
    ASSERT_TRUE(r.Ok()) << int(r.status) << " errno " << r.error;
    EXPECT_EQ(Slurp(file), "new");
    EXPECT_EQ(ModeOf(file), c.expected);
    EXPECT_EQ(Entries(dir_), std::set<std::string>{"old.bin"});
  }
}

// A link (relative, into another folder, through a second link) keeps being a
// link; the file it names gets the content, keeps its mode, and the temp file
// was made beside that file, not beside the link.
TEST_F(SafeWriteTest, SymlinkedTargetIsReplacedWhereTheLinkPoints) {
  fs::create_directories(dir_ / "links");
  fs::create_directories(dir_ / "data");
  Spit(dir_ / "data" / "real.ini", "old", 0640);
  fs::create_symlink("../data/real.ini", dir_ / "links" / "first");
  fs::create_symlink("first", dir_ / "links" / "second");
  for (const char* name : {"first", "second"}) {
    SCOPED_TRACE(name);
    const std::string bytes = std::string("new through ") + name;
    const SafeWriteResult r = Write(dir_ / "links" / name, bytes, 0600);
    ASSERT_TRUE(r.Ok()) << int(r.status) << " errno " << r.error;
    EXPECT_TRUE(fs::is_symlink(dir_ / "links" / "first"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "links" / "second"));
    EXPECT_EQ(fs::read_symlink(dir_ / "links" / "first"), "../data/real.ini");
    EXPECT_EQ(Slurp(dir_ / "data" / "real.ini"), bytes);
    EXPECT_EQ(ModeOf(dir_ / "data" / "real.ini"), 0640u);
    EXPECT_EQ(Entries(dir_ / "links"), (std::set<std::string>{"first", "second"}));
    EXPECT_EQ(Entries(dir_ / "data"), std::set<std::string>{"real.ini"});
  }
}

// The disk fills up during the write (a file size limit in a child process
// stands in for it and works for root too): the old file stays whole and no
// temp file is left behind.
TEST_F(SafeWriteTest, FailedWriteKeepsTheOldFile) {
  const fs::path file = dir_ / "keep.bin";
  const std::string old(3000, 'o');
  Spit(file, old, 0640);
  int status = -1;
  ASSERT_NO_FATAL_FAILURE(testing::RunWithFileLimit(
      1024,
      [&] {
        const SafeWriteResult r = Write(file, std::string(8192, 'n'));
        return r.status == SafeWriteStatus::WriteFailed && r.error == EFBIG ? 0 : 10 + int(r.status);
      },
      status));
  EXPECT_EQ(status, 0) << "255: no limit; 10 + status: the write did not fail as a write";
  EXPECT_EQ(Slurp(file), old);
  EXPECT_EQ(ModeOf(file), 0640u);
  EXPECT_EQ(Entries(dir_), std::set<std::string>{"keep.bin"});
}

TEST_F(SafeWriteTest, TargetsThatAreNoFileAreRefused) {
  fs::create_directories(dir_ / "folder");
  Spit(dir_ / "folder" / "inside", "x", 0600);
  fs::create_directory_symlink("folder", dir_ / "to-folder");
  fs::create_symlink("/dev/null", dir_ / "to-device");
  fs::create_symlink("missing", dir_ / "dangling");
  const std::set<std::string> before = Entries(dir_);
  for (const fs::path& target :
       {dir_ / "folder", dir_ / "folder/", dir_ / "to-folder", dir_ / "to-device", dir_ / "dangling", fs::path()}) {
    SCOPED_TRACE(target.string());
    EXPECT_EQ(Write(target, "bytes").status, SafeWriteStatus::NotAFile);
  }
  EXPECT_EQ(Entries(dir_), before);
  EXPECT_EQ(Entries(dir_ / "folder"), std::set<std::string>{"inside"});
  EXPECT_TRUE(fs::is_symlink(dir_ / "to-device"));
}

TEST_F(SafeWriteTest, UnwritableFolderFailsAndKeepsTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  const fs::path file = dir_ / "t.ini";
  Spit(file, "old", 0600);
  ASSERT_EQ(::chmod(dir_.c_str(), 0500), 0);
  const SafeWriteResult r = Write(file, "new");
  ::chmod(dir_.c_str(), 0700);
  EXPECT_EQ(r.status, SafeWriteStatus::NoTemp);
  EXPECT_EQ(r.error, EACCES);
  EXPECT_EQ(Slurp(file), "old");
  EXPECT_EQ(Write(dir_ / "no" / "t.ini", "new").status, SafeWriteStatus::NoTemp);
  EXPECT_FALSE(fs::exists(dir_ / "no"));
}

// A name of the longest length a folder allows still gets a temp file beside it.
TEST_F(SafeWriteTest, LongestNamesAndEmptyContent) {
  const std::string longName = std::string(251, 'n') + ".bmp";
  ASSERT_EQ(longName.size(), 255u);
  ASSERT_TRUE(Write(dir_ / longName, "picture").Ok());
  EXPECT_EQ(Slurp(dir_ / longName), "picture");
  ASSERT_TRUE(SafeWrite((dir_ / "empty").string(), nullptr, 0).Ok());
  EXPECT_EQ(Slurp(dir_ / "empty"), "");
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{longName, "empty"}));
}

// A writer that takes a name gets a file of the target's own name in a private
// folder beside it; committing replaces the target with the target's mode,
// discarding leaves the target and nothing else.
TEST_F(SafeWriteTest, TempBesideCommitsOrLeavesNoTrace) {
  const fs::path target = dir_ / "pic.xpm";
  Spit(target, "old", 0640);
  std::string temp;
  ASSERT_TRUE(SafeTempBeside(target.string(), temp).Ok());
  EXPECT_EQ(fs::path(temp).filename(), "pic.xpm");
  EXPECT_EQ(fs::path(temp).parent_path().parent_path(), dir_);
  EXPECT_EQ(ModeOf(temp), 0640u);
  std::ofstream(temp, std::ios::binary | std::ios::trunc) << "new";
  ASSERT_TRUE(SafeTempCommit(temp, target.string()).Ok());
  EXPECT_EQ(Slurp(target), "new");
  EXPECT_EQ(ModeOf(target), 0640u);
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{"pic.xpm"}));

  ASSERT_TRUE(SafeTempBeside(target.string(), temp).Ok());
  std::ofstream(temp, std::ios::binary | std::ios::trunc) << "half";
  SafeTempDiscard(temp);
  EXPECT_EQ(Slurp(target), "new");
  EXPECT_EQ(Entries(dir_), (std::set<std::string>{"pic.xpm"}));

  // a folder is no target
  EXPECT_EQ(SafeTempBeside(dir_.string(), temp).status, SafeWriteStatus::NotAFile);
  EXPECT_TRUE(temp.empty());
}

}  // namespace
}  // namespace ts
