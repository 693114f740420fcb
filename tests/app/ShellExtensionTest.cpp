// The open verb under a private desktop home: one entry that
// desktop-file-validate accepts, the types of every readable extension, the
// declared types as GIO sees them, and removal by the Options button and by
// `tslom /Uninst`.
#include "app/ShellExtension.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/CommonProcs.h"
#include "app/FileAssoc.h"
#include "core/RegWrap.h"
#include "platform/shell/Shell.h"
#include "tests/common/DesktopHome.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

namespace fs = std::filesystem;

// The fixture's home is private, so the entry and the type declarations are written there and the
// user's own desktop settings stay as they are.
class ShellVerb : public DesktopHome {
 protected:
  fs::path Entry() const { return RegVerbEntryPath("TslomOpen"); }
  fs::path Types() const { return ShellExtTypesPath(); }
  std::string ExecLine() const {
    const std::string text = ReadAll(Entry().string());
    // The leading newline keeps keys that merely end in "Exec=" from matching. It counts among the
    // 6 characters skipped, and the search for the line's end starts one past it, or it would find
    // that same newline.
    const size_t at = text.find("\nExec=");
    if (at == std::string::npos) return {};
    return text.substr(at + 6, text.find('\n', at + 1) - at - 6);
  }
  // The content type GIO gives a file of that name.
  std::string GioType(const std::string& name) const {
    const fs::path file = dir / name;
    // The single letter has no signature to recognise, so the type must come from the file name.
    WriteAll(file.string(), "x");
    const ToolResult r =
        RunTool({"gio", "info", "-a", "standard::content-type", file.string()}, nullptr, ToolStderr::kDiscard);
    if (r.status == 127) return "gio missing";
    const std::string key = "standard::content-type: ";
    const size_t at = r.out.find(key);
    return at == std::string::npos ? "" : r.out.substr(at + key.size(), r.out.find('\n', at) - at - key.size());
  }
};

// The arguments of an Exec value as a launcher reads them: the string
// escapes, then the quoting, then "%%".
std::vector<std::string> ExecArgs(const std::string& value) {
  std::string s;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) {
      const char c = value[++i];
      // Any letter without a meaning of its own stands for itself, which also turns a doubled
      // backslash into one.
      s += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    } else {
      s += value[i];
    }
  }
  std::vector<std::string> out;
  std::string arg;
  // The second flag notes that an argument has begun even if it holds no characters: a pair of
  // quotes gives an empty argument, while several blanks in a row give none.
  bool quoted = false, any = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quoted) {
      if (c == '"')
        quoted = false;
      else if (c == '\\' && i + 1 < s.size())
        arg += s[++i];
      else
        arg += c;
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ' ') {
      if (any) out.push_back(arg);
      arg.clear();
      any = false;
    } else {
      arg += c;
      any = true;
    }
  }
  if (any) out.push_back(arg);
  for (std::string& a : out) {
    std::string d;
    for (size_t i = 0; i < a.size(); ++i) {
      d += a[i];
      // Only a doubled percent sign is reduced, so "100%%" becomes "100%" while the "%f" of the
      // file argument stays as the tests expect it.
      if (a[i] == '%' && i + 1 < a.size() && a[i + 1] == '%') ++i;
    }
    a = d;
  }
  return out;
}

TEST_F(ShellVerb, OneValidEntryWithTheTypeOfEveryReadableExtension) {
  ShellVerbAdd();
  ASSERT_TRUE(fs::exists(Entry()));
  EXPECT_EQ(Validate(Entry()), "");
  int entries = 0;
  for (const auto& f : fs::directory_iterator(dir / "data" / "applications"))
    entries += f.path().extension() == ".desktop";
  EXPECT_EQ(entries, 1);
  const std::string text = ReadAll(Entry().string());
  EXPECT_NE(text.find("\nName=Open with Tessaloom\n"), std::string::npos);
  // The command names the running program, which here is the test binary itself, so the expected
  // path is read from /proc/self/exe.
  EXPECT_EQ(ExecArgs(ExecLine()),
            (std::vector<std::string>{fs::read_symlink("/proc/self/exe").string(), "/OpenFile=%f"}));
  const std::vector<std::string> listed = platform::DesktopEntryMimeTypes(Entry().string());
  auto table = Fas_Create();
  Fas_AddAllFormats(*table, ffSideInput, 0);
  // The count guards the loop below, which would pass without checking anything if the table were
  // empty. It must be adjusted when a readable extension is added or removed.
  ASSERT_EQ(Fas_GetCount(*table), 43);
  for (const QFasItem& row : table->items) {
    std::string type;
    RegFileTypeGet(row.extension, type);  // the user's database knows ours now
    EXPECT_FALSE(type.empty()) << row.extension;
    EXPECT_NE(std::find(listed.begin(), listed.end(), type), listed.end()) << row.extension << " " << type;
  }
  Fas_Free(table);
  // known types are kept, the others declared: GIO agrees
  EXPECT_EQ(GioType("clip.hav"), "application/x-extension-hav");
  // An upper-case extension must find the declaration made for the lower-case one.
  EXPECT_EQ(GioType("raw.BAY"), "application/x-extension-bay");
  EXPECT_EQ(GioType("clip.avi"), "video/x-msvideo");
  const std::string xml = ReadAll(Types().string());
  EXPECT_NE(xml.find("<glob pattern=\"*.hav\"/>"), std::string::npos);
  EXPECT_EQ(xml.find("*.avi"), std::string::npos);
  // adding twice changes nothing
  ShellVerbAdd();
  EXPECT_EQ(ReadAll(Entry().string()), text);
  EXPECT_EQ(ReadAll(Types().string()), xml);
}

TEST_F(ShellVerb, AProgramPathWithBlanksAndPercentSurvives) {
  // These names hold characters special to the string escapes, the quoting or the field codes. The
  // folders are not created, as the path is handled as text alone.
  for (const std::string folder : {"my 100% apps", "a \"quoted\" $HOME `x` \\ folder"}) {
    const std::string program = (dir / folder / "tslom").string();
    ShellExt_Create("TslomOpen", "Open with Tessaloom", ShellVerbCommand(program));
    EXPECT_EQ(Validate(Entry()), "") << folder;
    EXPECT_EQ(ExecArgs(ExecLine()), (std::vector<std::string>{program, "/OpenFile=%f"})) << ExecLine();
    // The entry is removed so that the next folder is checked against a newly written one.
    ShellExt_Delete("TslomOpen");
  }
}

TEST_F(ShellVerb, RemovalLeavesNeitherEntryNorTypes) {
  ShellVerbAdd();
  ASSERT_TRUE(fs::exists(Entry()));
  ASSERT_TRUE(fs::exists(Types()));
  ShellVerbRemove();
  EXPECT_FALSE(fs::exists(Entry()));
  EXPECT_FALSE(fs::exists(Types()));
  // The extension had a type only through the declarations, so the lookup has to come back empty
  // once they are gone.
  std::string type;
  RegFileTypeGet(".hav", type);
  EXPECT_EQ(type, "");
  EXPECT_NE(GioType("clip.hav"), "application/x-extension-hav");
  ShellVerbRemove();  // nothing left to remove
  EXPECT_FALSE(fs::exists(Entry()));
}

TEST_F(ShellVerb, UninstSwitchRemovesEverything) {
  ShellVerbAdd();
  ASSERT_TRUE(fs::exists(Entry()));
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  // The program runs as a separate process and inherits the environment, which is how it finds the
  // entry made above. Its state folder is redirected into the test's home for this one run.
  const ToolResult r = RunTool({TS_TSLOM, "/Uninst"}, nullptr, ToolStderr::kMerge, dir.string());
  ::unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(fs::exists(Entry()));
  EXPECT_FALSE(fs::exists(Types()));
}

}  // namespace
}  // namespace ts::testing
