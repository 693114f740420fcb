// File types and the shell verb: MIME look-up and desktop entries checked by
// desktop-file-validate.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/RegWrap.h"
#include "platform/shell/Shell.h"
#include "tests/common/DesktopHome.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

namespace fs = std::filesystem;
using Shell = DesktopHome;

// The same string t is reused throughout, so each look-up also shows that the result is
// overwritten. A suffix matches in either case, as .PNG shows, but it must carry its leading dot:
// avi alone gives an empty result.
TEST_F(Shell, MimeTypesFromTheDatabase) {
  std::string t;
  RegFileTypeGet(".avi", t);
  EXPECT_EQ(t, "video/x-msvideo");
  RegFileTypeGet(".PNG", t);
  EXPECT_EQ(t, "image/png");
  // t still holds image/png when this loop starts, so a failed look-up has to clear it rather than
  // leave the last answer standing.
  for (const char* none : {".nosuchextension", "", ".", "avi"}) {
    RegFileTypeGet(none, t);
    EXPECT_EQ(t, "") << none;
  }
  const char* globs =
      "# comment\n50:text/x-a:*.abc\n80:text/x-b:*.ABC\n60:text/x-c:*.Cs:cs\nbroken line\n"
      "50:text/x-d:*.de\n";
  // Patterns without the cs flag ignore case, so .abc fits both *.abc and *.ABC, and the higher
  // weight, 80 against 50, decides. The leading dot is optional here, unlike in RegFileTypeGet.
  EXPECT_EQ(platform::MimeTypeFromGlobs(globs, ".abc"), "text/x-b");
  EXPECT_EQ(platform::MimeTypeFromGlobs(globs, "cs"), "");
  EXPECT_EQ(platform::MimeTypeFromGlobs(globs, "Cs"), "text/x-c");
  EXPECT_EQ(platform::MimeTypeFromGlobs(globs, "DE"), "text/x-d");
}

TEST_F(Shell, VerbEntryValidatesWithAwkwardProgramPath) {
  // The space forces the program path into quotes, and the dollar sign then needs escaping inside
  // them.
  const std::string program = (dir / "my apps" / "$HOME tslom").string();
  const std::vector<std::string> cmd = {program, "/OpenFile=%L"};
  // All four calls add to one entry. The second is trimmed of its blank and backslash, the third
  // has no known type and gets one built from its suffix, and the fourth repeats the type of .avi
  // and adds nothing, which leaves three types.
  RegFileCmdCreate(".avi", "TslomOpen", "Open with Tessaloom", cmd, false);
  RegFileCmdCreate(" image/png\\", "TslomOpen", "Open with Tessaloom", cmd, false);
  RegFileCmdCreate(".nosuchext", "TslomOpen", "Open with Tessaloom", cmd, false);
  RegFileCmdCreate("video/x-msvideo", "TslomOpen", "Open with Tessaloom", cmd, false);
  fs::path entry = dir / "data" / "applications" / "tessaloom-open.desktop";
  ASSERT_TRUE(fs::exists(entry));
  EXPECT_EQ(Validate(entry), "");
  std::string text = ReadAll(entry);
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
  // The case differs from the .nosuchext used at creation, yet the same type is found. It is the
  // last one left, so the entry file goes with it.
  RegFileCmdDelete(".NoSuchExt", "TslomOpen");
  EXPECT_FALSE(fs::exists(entry));
}

TEST_F(Shell, HostileNamesWriteNothing) {
  fs::path entry = dir / "data" / "applications" / "tessaloom-open.desktop";
  // Written as it stands, the line break in this title would start a new group in the desktop
  // entry. The calls after it put a line break in the program path, path parts in the verb, and a
  // semicolon, which separates list items, in the type.
  RegFileCmdCreate(".avi", "TslomOpen", "Open\n[Desktop Action x]", {"/bin/tslom", "/OpenFile=%L"}, false);
  RegFileCmdCreate(".avi", "TslomOpen", "Open", {"/bin/ts\nlom", "/OpenFile=%L"}, false);
  RegFileCmdCreate(".avi", "Tslom/../Open", "Open", {"/bin/tslom"}, false);
  RegFileCmdCreate("text/x;evil", "TslomOpen", "Open", {"/bin/tslom"}, false);
  // a file field inside an argument that needs quotes cannot be written
  RegFileCmdCreate(".avi", "TslomOpen", "Open", {"/bin/tslom", "/Open File=%L"}, false);
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(fs::exists(dir / "data" / "applications" / "tessaloom-open.desktop"));
}

}  // namespace
}  // namespace ts::testing
