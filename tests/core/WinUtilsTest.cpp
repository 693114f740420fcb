// Desktop shortcut, argument-list starts, document opening, instance lock
// files and the temp folder, over the desktop stand-ins.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/WinUtils.h"
#include "platform/shell/Shell.h"
#include "tests/common/DesktopHome.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

namespace fs = std::filesystem;
using Shell = DesktopHome;

// Runs the desktop and process helpers against real files, child processes and environment
// variables below the fixture's folder. HOME, TMPDIR and the document opener belong to the whole
// process, so the tests that change them set them back or clear them at the end. The instance
// count needs a second live process: a forked child registers its classes, reports through one
// pipe and waits on another until the parent has counted.
TEST_F(Shell, DesktopShortcut) {
  fs::create_directories(dir / "config");
  std::ofstream(dir / "config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/NotHere\"\n";
  const char* oldHome = std::getenv("HOME");
  // Copied before setenv runs, because that call may invalidate the pointer getenv returned.
  std::string savedHome = oldHome ? oldHome : "";
  ::setenv("HOME", dir.c_str(), 1);
  std::string desk;
  GetShellFolder("Desktop", desk);
  // $HOME is expanded and a slash appended even though the folder does not exist yet.
  EXPECT_EQ(desk, dir.string() + "/NotHere/");
  GetShellFolder("Desktop//", desk);
  EXPECT_EQ(desk, "");
  // The blank and the '$' need quoting and escaping in the Exec key of a desktop entry, while the
  // Path key checked below holds the folder as plain text. The test never creates NotHere itself,
  // so the helpers have to.
  const std::string target = (dir / "bin dir" / "t$lom").string();
  ASSERT_TRUE(CreateDesktopLink(target, "Tessaloom"));
  fs::path link = dir / "NotHere" / "Tessaloom.desktop";
  struct stat st {};
  ASSERT_EQ(::stat(link.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(Validate(link), "");
  EXPECT_NE(ReadAll(link).find("Path=" + (dir / "bin dir").string() + "\n"), std::string::npos);
  ::setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(Shell, StartsWithArgumentListOnly) {
  // a name full of shell syntax reaches the program as one argument
  const std::string name = (dir / "a; touch INJECTED $(id) `id` 'q'").string();
  ASSERT_TRUE(ExecAndWait("/usr/bin/touch", {name}, "", false));
  EXPECT_TRUE(fs::exists(name));
  // Looked for in both places, because a command run by a shell would create the file relative to
  // its own working folder.
  EXPECT_FALSE(fs::exists(dir / "INJECTED"));
  EXPECT_FALSE(fs::exists("INJECTED"));
  // an empty folder runs the program in its own folder
  fs::create_directories(dir / "prog dir");
  fs::path script = dir / "prog dir" / "where";
  std::ofstream(script) << "#!/bin/sh\npwd > \"$1\"\n";
  fs::permissions(script, fs::perms::owner_all);
  // The blanks around the program path must be stripped, but the one inside "prog dir" has to
  // survive. The script writes its working folder to the file named by its first argument.
  ASSERT_TRUE(ExecAndWait("  " + script.string() + " ", {(dir / "out").string()}, "", false));
  EXPECT_EQ(ReadAll(dir / "out"), (dir / "prog dir").string() + "\n");
  ASSERT_TRUE(ExecAndWait(script.string(), {(dir / "out").string()}, dir.string(), false));
  EXPECT_EQ(ReadAll(dir / "out"), dir.string() + "\n");
  EXPECT_FALSE(ExecAndWait((dir / "missing").string(), {}, "", false));
  // The program exists here; a working folder that cannot be entered is enough to make the start
  // fail.
  EXPECT_FALSE(ExecAndWait("/usr/bin/touch", {"x"}, (dir / "no folder").string(), false));
}

TEST_F(Shell, StartFileOpensDocumentsAndRunsPrograms) {
  std::vector<std::string> opened;
  // The lambda holds a reference to the local vector, so the opener has to be reset before this
  // test returns.
  SetDocumentOpener([&](const std::string& p) {
    opened.push_back(p);
    return true;
  });
  fs::path doc = dir / "page.html";
  std::ofstream(doc) << "<p>";
  EXPECT_TRUE(StartFileSimple(doc.string()));
  EXPECT_FALSE(StartFileSimple((dir / "missing.html").string()));
  EXPECT_EQ(opened, (std::vector<std::string>{doc.string()}));
  // a program is started, not opened, and we do not wait for it
  EXPECT_TRUE(StartFile("/usr/bin/touch", {(dir / "started").string()}, "", false, false));
  // Waits at most 200 x 10 ms = 2 s, since StartFile returns before touch has done its work.
  for (int i = 0; i < 200 && !fs::exists(dir / "started"); ++i) ::usleep(10000);
  EXPECT_TRUE(fs::exists(dir / "started"));
  EXPECT_EQ(opened.size(), 1u);
  SetDocumentOpener(nullptr);
}

TEST_F(Shell, InstanceCountSeesOtherProcesses) {
  EXPECT_EQ(GetWindowClassCount("TfrmTessaloom"), 0);
  // "ready" brings the child's result to the parent; "stop" keeps the child alive, and with it its
  // registrations, until the parent has counted.
  int ready[2], stop[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(stop), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    // a second program of the same class (and one of another class)
    bool ok = RegisterWindowClass("TfrmTessaloom2") && RegisterWindowClass("TfrmTessaloom");
    // A failed check inside the child would not reach the parent's test result, so the outcome
    // travels as one byte.
    char c = ok ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(stop[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  // The name is matched as a whole: TfrmTessaloom2 begins with the same text but is not counted.
  EXPECT_EQ(GetWindowClassCount("TfrmTessaloom"), 1);
  ASSERT_TRUE(RegisterWindowClass("TfrmTessaloom"));
  // Registering twice in one process counts once, so the child and this process make 2.
  ASSERT_TRUE(RegisterWindowClass("TfrmTessaloom"));
  EXPECT_EQ(GetWindowClassCount("TfrmTessaloom"), 2);
  EXPECT_TRUE(MakeActiveWindow("TfrmTessaloom"));
  EXPECT_EQ(GetWindowClassCount("TfrmTessaloom2"), 1);
  (void)!::write(stop[1], "x", 1);
  ::waitpid(pid, nullptr, 0);
  // the ended program's lock files are stale and no longer counted
  EXPECT_EQ(GetWindowClassCount("TfrmTessaloom"), 1);
  // This process is still registered, but with the child gone there is no other instance to
  // activate.
  EXPECT_FALSE(MakeActiveWindow("TfrmTessaloom"));
  EXPECT_EQ(GetWindowClassCount("TfrmTessaloom2"), 0);
  EXPECT_FALSE(RegisterWindowClass("../x"));
  EXPECT_EQ(GetWindowClassCount("../x"), 0);
}

TEST_F(Shell, FoldersAndMemory) {
  std::string tmp;
  GetTempFolder(tmp);
  ASSERT_FALSE(tmp.empty());
  EXPECT_EQ(tmp.back(), '/');
  struct stat st {};
  // lstat looks at the entry itself, so a link in place of the folder would not pass for the
  // folder it points to.
  ASSERT_EQ(::lstat(tmp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_GT(GetWinPhysicalMemory(), 64ull << 20);
  // a temp folder planted by someone else (here: a symlink) is refused
  fs::path fake = dir / "faketmp";
  fs::create_directories(fake);
  // The link has to carry the very name GetTempFolder uses, the prefix plus the effective user id;
  // under another name it would not be in the way and the refusal would go untested.
  fs::create_directory_symlink(dir, fake / ("tessaloom-" + std::to_string(::geteuid())));
  ::setenv("TMPDIR", fake.c_str(), 1);
  GetTempFolder(tmp);
  ::unsetenv("TMPDIR");
  EXPECT_EQ(tmp, "");
}

}  // namespace
}  // namespace ts::testing
