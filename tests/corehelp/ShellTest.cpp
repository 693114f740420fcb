// Desktop stand-ins: MIME look-up, desktop entries checked by
// desktop-file-validate, argument-list starts, instance lock files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/RegWrap.h"
#include "core/WinUtils.h"
#include "platform/shell/Shell.h"
#include "tests/common/ToolRun.h"

namespace fs = std::filesystem;
using namespace ts;

namespace {

// Runs the desktop helpers against real files, tools and processes. The fixture gives each test a
// temporary tree and points the XDG variables into it, so what the helpers write there goes away
// with the tree. A test calls a helper and then looks at what it left behind: entry text through
// Slurp, entry syntax through desktop-file-validate, started programs through the files they
// create. The instance test adds a forked process and keeps it in step with two pipes.
std::string Slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  // A file that cannot be opened adds nothing here, so the caller gets an empty string, not an
  // error.
  ss << f.rdbuf();
  return ss.str();
}

class Shell : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    // mkdtemp replaces the six X in place, so it needs a writable string.
    std::string t = (fs::temp_directory_path() / "ts-shell-XXXXXX").string();
    dir = ::mkdtemp(t.data());
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    // Only the runtime folder is made here, for its owner alone as the XDG rules ask. The data and
    // config folders stay absent, so a test that puts files there itself has to create them first.
    fs::create_directories(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
  }
  void TearDown() override {
    // The variables are removed, not set back to earlier values.
    for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) ::unsetenv(v);
    fs::remove_all(dir);
  }
  // desktop-file-validate's verdict; its output on failure
  std::string Validate(const fs::path& file) {
    // An empty result means valid, so a failed comparison prints the tool's own words. Merging
    // stderr keeps its messages in that text.
    const ts::testing::ToolResult r =
        ts::testing::RunTool({"desktop-file-validate", file.string()}, nullptr, ts::testing::ToolStderr::kMerge);
    // 127 is the usual status for a command that was not found; a machine without the tool fails
    // the test instead of passing it unnoticed.
    if (r.status == 127) return "desktop-file-validate missing";
    if (r.status != 0) return r.out.empty() ? "failed" : r.out;
    // A report that mentions an error fails even with status 0; mere warnings pass.
    return r.out.find("error") != std::string::npos ? r.out : "";
  }
};

TEST_F(Shell, MimeTypesFromTheDatabase) {
  std::string t;
  RegFileTypeGet(".avi", t);
  EXPECT_EQ(t, "video/x-msvideo");
  RegFileTypeGet(".PNG", t);
  EXPECT_EQ(t, "image/png");
  // The extension needs its leading dot here, and an unknown one clears the text left by the
  // look-up before.
  for (const char* none : {".nosuchextension", "", ".", "avi"}) {
    RegFileTypeGet(none, t);
    EXPECT_EQ(t, "") << none;
  }
  // Each line is weight:type:pattern with optional flags. For .abc the weight 80 beats 50 although
  // its pattern is in capitals. The cs flag makes *.Cs match only in that exact case. The line
  // without colons is skipped and the one after it still counts.
  const char* globs =
      "# comment\n50:text/x-a:*.abc\n80:text/x-b:*.ABC\n60:text/x-c:*.Cs:cs\nbroken line\n"
      "50:text/x-d:*.de\n";
  EXPECT_EQ(platform::MimeTypeFromGlobs(globs, ".abc"), "text/x-b");
  EXPECT_EQ(platform::MimeTypeFromGlobs(globs, "cs"), "");
  EXPECT_EQ(platform::MimeTypeFromGlobs(globs, "Cs"), "text/x-c");
  EXPECT_EQ(platform::MimeTypeFromGlobs(globs, "DE"), "text/x-d");
}

TEST_F(Shell, VerbEntryValidatesWithAwkwardProgramPath) {
  const std::string program = (dir / "my apps" / "$HOME tslom").string();
  const std::vector<std::string> cmd = {program, "/OpenFile=%L"};
  // All four calls add to one entry file. Blanks and the trailing backslash around image/png are
  // trimmed, an unknown extension gets a made-up application/x-extension- type, and the last call
  // names the type .avi already stands for, so it is listed once.
  RegFileCmdCreate(".avi", "TslomOpen", "Open with Tessaloom", cmd, false);
  RegFileCmdCreate(" image/png\\", "TslomOpen", "Open with Tessaloom", cmd, false);
  RegFileCmdCreate(".nosuchext", "TslomOpen", "Open with Tessaloom", cmd, false);
  RegFileCmdCreate("video/x-msvideo", "TslomOpen", "Open with Tessaloom", cmd, false);
  fs::path entry = dir / "data" / "applications" / "tessaloom-open.desktop";
  ASSERT_TRUE(fs::exists(entry));
  EXPECT_EQ(Validate(entry), "");
  std::string text = Slurp(entry);
  EXPECT_NE(text.find("Name=Open with Tessaloom\n"), std::string::npos);
  EXPECT_NE(text.find("MimeType=video/x-msvideo;image/png;application/x-extension-nosuchext;\n"), std::string::npos)
      << text;
  // the quoted path, its "$" escaped twice (quoting, then the string escape)
  EXPECT_NE(text.find("Exec=\"" + (dir / "my apps").string() + "/\\\\$HOME tslom\" /OpenFile=%f\n"), std::string::npos)
      << text;
  // removing every type removes the entry
  RegFileCmdDelete(".avi", "TslomOpen");
  EXPECT_EQ(platform::DesktopEntryMimeTypes(entry.string()),
            (std::vector<std::string>{"image/png", "application/x-extension-nosuchext"}));
  EXPECT_EQ(Validate(entry), "");
  RegFileCmdDelete("image/png", "TslomOpen");
  RegFileCmdDelete(".NoSuchExt", "TslomOpen");
  EXPECT_FALSE(fs::exists(entry));
}

TEST_F(Shell, HostileNamesWriteNothing) {
  fs::path entry = dir / "data" / "applications" / "tessaloom-open.desktop";
  // Each call carries one character that would change the entry's structure: a line break in the
  // title or program, a slash in the verb, a semicolon in the type, which parts the MimeType list.
  // The whole call is dropped, so no file appears.
  RegFileCmdCreate(".avi", "TslomOpen", "Open\n[Desktop Action x]", {"/bin/tslom", "/OpenFile=%L"}, false);
  RegFileCmdCreate(".avi", "TslomOpen", "Open", {"/bin/ts\nlom", "/OpenFile=%L"}, false);
  RegFileCmdCreate(".avi", "Tslom/../Open", "Open", {"/bin/tslom"}, false);
  RegFileCmdCreate("text/x;evil", "TslomOpen", "Open", {"/bin/tslom"}, false);
  // a file field inside an argument that needs quotes cannot be written
  RegFileCmdCreate(".avi", "TslomOpen", "Open", {"/bin/tslom", "/Open File=%L"}, false);
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(fs::exists(dir / "data" / "applications" / "tessaloom-open.desktop"));
}

TEST_F(Shell, AnEntryThatNeverEndsIsNotReadWhole) {
  // an entry planted as a link to an endless device: read up to the limit, then refused
  fs::path entry = dir / "data" / "applications" / "tessaloom-open.desktop";
  fs::create_directories(entry.parent_path());
  fs::create_symlink("/dev/zero", entry);
  // Without a limit this call would never return; a refused entry reads as one with no types.
  EXPECT_TRUE(platform::DesktopEntryMimeTypes(entry.string()).empty());
}

TEST_F(Shell, DesktopShortcut) {
  fs::create_directories(dir / "config");
  // The temporary stream closes at the end of this statement, so the file is complete before
  // GetShellFolder reads it.
  std::ofstream(dir / "config" / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/NotHere\"\n";
  const char* oldHome = std::getenv("HOME");
  // Copied because setenv may invalidate the pointer that getenv returned.
  std::string savedHome = oldHome ? oldHome : "";
  ::setenv("HOME", dir.c_str(), 1);
  std::string desk;
  GetShellFolder("Desktop", desk);
  // The folder is reported, with a closing slash, although it does not exist yet;
  // CreateDesktopLink has to create it.
  EXPECT_EQ(desk, dir.string() + "/NotHere/");
  GetShellFolder("Desktop//", desk);
  EXPECT_EQ(desk, "");
  const std::string target = (dir / "bin dir" / "t$lom").string();
  ASSERT_TRUE(CreateDesktopLink(target, "Tessaloom"));
  fs::path link = dir / "NotHere" / "Tessaloom.desktop";
  struct stat st {};
  ASSERT_EQ(::stat(link.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(Validate(link), "");
  EXPECT_NE(Slurp(link).find("Path=" + (dir / "bin dir").string() + "\n"), std::string::npos);
  ::setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(Shell, StartsWithArgumentListOnly) {
  // a name full of shell syntax reaches the program as one argument
  const std::string name = (dir / "a; touch INJECTED $(id) `id` 'q'").string();
  ASSERT_TRUE(ExecAndWait("/usr/bin/touch", {name}, "", false));
  EXPECT_TRUE(fs::exists(name));
  EXPECT_FALSE(fs::exists(dir / "INJECTED"));
  EXPECT_FALSE(fs::exists("INJECTED"));
  // an empty folder runs the program in its own folder
  fs::create_directories(dir / "prog dir");
  fs::path script = dir / "prog dir" / "where";
  std::ofstream(script) << "#!/bin/sh\npwd > \"$1\"\n";
  fs::permissions(script, fs::perms::owner_all);
  // Blanks around the program are trimmed while the one inside "prog dir" stays. The call returns
  // after the script has ended, so its output can be read at once.
  ASSERT_TRUE(ExecAndWait("  " + script.string() + " ", {(dir / "out").string()}, "", false));
  EXPECT_EQ(Slurp(dir / "out"), (dir / "prog dir").string() + "\n");
  ASSERT_TRUE(ExecAndWait(script.string(), {(dir / "out").string()}, dir.string(), false));
  EXPECT_EQ(Slurp(dir / "out"), dir.string() + "\n");
  EXPECT_FALSE(ExecAndWait((dir / "missing").string(), {}, "", false));
  // A missing working folder fails the start; the program is not run somewhere else instead.
  EXPECT_FALSE(ExecAndWait("/usr/bin/touch", {"x"}, (dir / "no folder").string(), false));
}

TEST_F(Shell, StartFileOpensDocumentsAndRunsPrograms) {
  std::vector<std::string> opened;
  SetDocumentOpener([&](const std::string& p) {
    opened.push_back(p);
    return true;
  });
  fs::path doc = dir / "page.html";
  std::ofstream(doc) << "<p>";
  EXPECT_TRUE(StartFileSimple(doc.string()));
  // A missing document fails before the opener is asked, so the list holds just the first one.
  EXPECT_FALSE(StartFileSimple((dir / "missing.html").string()));
  EXPECT_EQ(opened, (std::vector<std::string>{doc.string()}));
  // a program is started, not opened, and we do not wait for it
  EXPECT_TRUE(StartFile("/usr/bin/touch", {(dir / "started").string()}, "", false, false));
  // Polls every 10 ms for up to about 2 seconds, as the program may still be running when
  // StartFile returns.
  for (int i = 0; i < 200 && !fs::exists(dir / "started"); ++i) ::usleep(10000);
  EXPECT_TRUE(fs::exists(dir / "started"));
  EXPECT_EQ(opened.size(), 1u);
  // The opener refers to the local list, so it must be gone before this test returns.
  SetDocumentOpener(nullptr);
}

TEST_F(Shell, InstanceCountSeesOtherProcesses) {
  EXPECT_EQ(GetWindowClassCount("TfrmTessaloom"), 0);
  // The child reports on ready once it has registered, then blocks on stop, so it stays alive
  // while the parent counts.
  int ready[2], stop[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(stop), 0);
  // The child inherits the fixture's environment and so shares its folders. It must leave through
  // _exit: returning would run TearDown and delete the tree under the parent.
  pid_t pid = ::fork();
  if (pid == 0) {
    // a second program of the same class (and one of another class)
    bool ok = RegisterWindowClass("TfrmTessaloom2") && RegisterWindowClass("TfrmTessaloom");
    char c = ok ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    (void)!::read(stop[0], &c, 1);
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  // Names are compared whole, so the child's TfrmTessaloom2 does not count here.
  EXPECT_EQ(GetWindowClassCount("TfrmTessaloom"), 1);
  ASSERT_TRUE(RegisterWindowClass("TfrmTessaloom"));
  ASSERT_TRUE(RegisterWindowClass("TfrmTessaloom"));
  // One for the child and one for this process; registering twice adds nothing.
  EXPECT_EQ(GetWindowClassCount("TfrmTessaloom"), 2);
  EXPECT_TRUE(MakeActiveWindow("TfrmTessaloom"));
  EXPECT_EQ(GetWindowClassCount("TfrmTessaloom2"), 1);
  (void)!::write(stop[1], "x", 1);
  ::waitpid(pid, nullptr, 0);
  // the ended program's lock files are stale and no longer counted
  EXPECT_EQ(GetWindowClassCount("TfrmTessaloom"), 1);
  // Only this process is left, and it does not count as a window to bring forward.
  EXPECT_FALSE(MakeActiveWindow("TfrmTessaloom"));
  EXPECT_EQ(GetWindowClassCount("TfrmTessaloom2"), 0);
  // A class name with a slash is refused, so it cannot lead to a path elsewhere.
  EXPECT_FALSE(RegisterWindowClass("../x"));
  EXPECT_EQ(GetWindowClassCount("../x"), 0);
}

TEST_F(Shell, FoldersAndMemory) {
  std::string tmp;
  GetTempFolder(tmp);
  ASSERT_FALSE(tmp.empty());
  EXPECT_EQ(tmp.back(), '/');
  struct stat st {};
  ASSERT_EQ(::lstat(tmp.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The floor is 64 MiB, or 67108864 bytes, so a size given in megabytes by mistake would fail.
  EXPECT_GT(GetWinPhysicalMemory(), 64ull << 20);
  // a temp folder planted by someone else (here: a symlink) is refused
  fs::path fake = dir / "faketmp";
  fs::create_directories(fake);
  // The link takes the name made from the effective user id, where the user's own folder would be.
  fs::create_directory_symlink(dir, fake / ("tessaloom-" + std::to_string(::geteuid())));
  ::setenv("TMPDIR", fake.c_str(), 1);
  GetTempFolder(tmp);
  ::unsetenv("TMPDIR");
  // The earlier path must not survive a refusal; empty means there is no usable folder.
  EXPECT_EQ(tmp, "");
}

}  // namespace
