// The program options: which file is read and written, defaults and
// normalisation, and that no crash or full disk damages the stored set.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <random>

#include "app/AppDef.h"
#include "app/CommonProcs.h"
#include "core/ErrText.h"
#include "core/Helpers.h"
#include "platform/ini/Ini.h"
#include "tests/app/AppTestUtil.h"
#include "tests/common/ToolRun.h"

namespace ts {
namespace {

namespace fs = std::filesystem;
using platform::IniDocument;
using ts::testing::ReadAll;
using ts::testing::WriteAll;

// Drives ReadPrefs and WritePrefs against real ini files in the fixture's folders, then checks the
// option globals and the text on disk. The options are plain globals, so a test places a file,
// reads it, changes globals, writes them and looks at the result. The file in use lies either
// beside the program or below the config home; both folder strings must end in a slash, as names
// are appended directly. For the damage tests ApplySet loads one of two option sets, a forked
// child writes it, and SetInFile tells from the file which set survived.
class PrefsTest : public ts::testing::AppState {
 protected:
  std::string ConfigFile() const { return config_ + "tessaloom/tslom.ini"; }
  std::string PortableFile() const { return appDir_ + "tslom.ini"; }
  // Creates just the last folder level, so the config home itself must exist. The mkdir result is
  // ignored because the folder may be there from an earlier call.
  void WriteConfig(const std::string& text) const {
    ::mkdir((config_ + "tessaloom").c_str(), 0700);
    WriteAll(ConfigFile(), text);
  }
  std::string Home() const {
    // A null getenv result must not reach the std::string constructor, hence the look-up is tested
    // before it is used.
    std::string h = std::getenv("HOME") ? std::getenv("HOME") : "";
    return AddBS(h);
  }
};

// Compared as a whole vector, so a key that is added, dropped or moved in WritePrefs must change
// here too.
const std::vector<std::string> kWriteOrder = {
    "FileOpenDir",    "VideoSaveDir",      "AudioSaveDir",       "SessionDir",   "ListImportDir",    "ListExportDir",
    "ImgSeqMode",     "DefaultSession",    "LastVideoExt",       "LastAudioExt", "SignalEnd",        "SignalMin",
    "SignalSound",    "InputDClick",       "PlayOutput",         "ResamplePV",   "DefaultFPS",       "VideoUnit",
    "AudioUnit",      "PreviewBackColor",  "PVRenderMode",       "TempFolder",   "WarningOverwrite", "WarningFPS",
    "WarningDisplay", "ProcessingPreview", "CriticalDiskSpaceMB"};

TEST_F(PrefsTest, NothingAnywhereGivesDefaultsAndWritesTheConfigFile) {
  // No ReadPrefs call comes first: the values checked here are those the fixture's set-up left
  // behind.
  EXPECT_EQ(gIniFileOwn, ConfigFile());
  EXPECT_EQ(gIniFile, ConfigFile());
  EXPECT_EQ(FileOpenDir, "");
  EXPECT_EQ(SessionDir, Home());
  EXPECT_EQ(TempFolder, GetTempDir());
  EXPECT_EQ(ImgSeqMode, 1);
  EXPECT_EQ(LastVideoExt, ".avi");
  EXPECT_EQ(LastAudioExt, ".wav");
  EXPECT_EQ(SignalMin, 1);
  EXPECT_TRUE(PlayOutput);
  EXPECT_FALSE(SignalEnd);
  EXPECT_EQ(DefaultFPS, 30.0);
  EXPECT_EQ(AudioUnit, 1);
  EXPECT_EQ(PVRenderMode, 1);
  EXPECT_EQ(CriticalDiskSpaceMB, 128);
  EXPECT_TRUE(WarningOverwrite && WarningDisplay && WarningFPS);

  WritePrefs();
  ASSERT_TRUE(ErrNone()) << ErrGetText();
  EXPECT_FALSE(fs::exists(PortableFile()));
  const std::string text = ReadAll(ConfigFile());
  ASSERT_FALSE(text.empty());
  const IniDocument doc = IniDocument::Parse(text);
  std::vector<std::string> keys;
  // Section headers hold no '=' and drop out. The other lines are cut at their first '=' whatever
  // section they are in, so a second section with keys would fail the comparison.
  for (const std::string& line : doc.Lines())
    if (line.find('=') != std::string::npos) keys.push_back(line.substr(0, line.find('=')));
  EXPECT_EQ(keys, kWriteOrder);
  EXPECT_NE(text.find("[Local]\r\nFileOpenDir=\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nPlayOutput=1\r\nResamplePV=0\r\nDefaultFPS=30.0000000000\r\n"), std::string::npos);
  // The shared file lies directly in the config home, one level above tslom.ini. The path recorded
  // in it is what a later search for an older option file can follow.
  const std::string shared = ReadAll(config_ + "quorvik.ini");
  EXPECT_NE(shared.find("Tessaloom-Path=" + gAppPath + "\r\n"), std::string::npos);
  EXPECT_NE(shared.find("Tessaloom-Ver=2.7.2\r\n"), std::string::npos);
}

TEST_F(PrefsTest, APortableFileIsReadAndWrittenInPlace) {
  WriteAll(PortableFile(), "[Local]\r\nSignalMin=9\r\n");
  ReadPrefs();
  EXPECT_EQ(gIniFileOwn, PortableFile());
  EXPECT_EQ(gIniFile, PortableFile());
  EXPECT_EQ(SignalMin, 9);
  // With a portable file the session folder defaults to the program folder, where the first test
  // got the home folder.
  EXPECT_EQ(SessionDir, appDir_);
  SignalMin = 4;
  WritePrefs();
  ASSERT_TRUE(ErrNone());
  EXPECT_NE(ReadAll(PortableFile()).find("SignalMin=4\r\n"), std::string::npos);
  // Neither the read nor the write may leave a second option file in the config home.
  EXPECT_FALSE(fs::exists(ConfigFile()));
}

// A found file other than the own one is copied once and never written.
TEST_F(PrefsTest, FilesFoundElsewhereAreCopiedAndNeverWritten) {
  struct Case {
    const char* name;
    // (temp folder, config home, portable file) -> the found file
    std::function<std::string(const std::string&, const std::string&, const std::string&)> place;
  };
  const Case cases[] = {
      {"read-only program-folder file",
       [](const std::string&, const std::string&, const std::string& f) {
         // The path is that of a portable file, but mode 0444 turns it from the file in use into a
         // mere source for the copy. CustomColors adds content outside the [Local] options.
         WriteAll(f, "[Local]\r\nSignalMin=7\r\n[CustomColors]\r\nColorA=112233\r\n");
         ::chmod(f.c_str(), 0444);
         return f;
       }},
      {"tessaloom.ini beside the recorded path",
       [](const std::string& dir, const std::string& config, const std::string&) {
         const std::string old = dir + "old/";
         ::mkdir(old.c_str(), 0700);
         WriteAll(old + "tessaloom.ini", "[Local]\r\nSignalMin=7\r\n[CustomColors]\r\nColorA=112233\r\n");
         // The recorded path names the program, so its last part is dropped in the search:
         // old/tslom leads to old/tessaloom.ini.
         WriteAll(config + "quorvik.ini", "[quorvik]\r\nTessaloom-Path=" + old + "tslom\r\n");
         return old + "tessaloom.ini";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case leaves a copy in the config home and a file beside the program. Either could
    // be picked up in place of the second case's source, so both places are emptied.
    fs::remove_all(config_);
    ::mkdir(config_.c_str(), 0700);
    fs::remove(PortableFile());
    const std::string found = c.place(dir_, config_, PortableFile());
    const std::string before = ReadAll(found);
    // The time stamp catches a rewrite with identical bytes, which comparing the content would
    // miss.
    const auto stamp = fs::last_write_time(found);
    ReadPrefs();
    EXPECT_EQ(SignalMin, 7);
    EXPECT_EQ(gIniFileOwn, ConfigFile());
    EXPECT_EQ(gIniFile, ConfigFile());  // from now on only the copy is used
    // ReadPrefs itself makes the copy, byte for byte, before WritePrefs has run.
    EXPECT_EQ(ReadAll(ConfigFile()), before);
    SignalMin = 3;
    WritePrefs();
    ASSERT_TRUE(ErrNone()) << ErrGetText();
    EXPECT_EQ(ReadAll(found), before);
    EXPECT_EQ(fs::last_write_time(found), stamp);
    const std::string own = ReadAll(ConfigFile());
    EXPECT_NE(own.find("SignalMin=3\r\n"), std::string::npos);
    EXPECT_NE(own.find("ColorA=112233"), std::string::npos);  // the colours came along
    ::chmod(found.c_str(), 0644);
  }
}

TEST_F(PrefsTest, ValuesAreNormalisedOnRead) {
  // Made and removed again so that the path is well formed but absent; TempFolder must then fall
  // back to GetTempDir().
  const std::string gone = dir_ + "gone";
  ::mkdir(gone.c_str(), 0700);
  ::rmdir(gone.c_str());
  WriteConfig(
      "[Local]\r\nImgSeqMode=5\r\nPVRenderMode=9\r\nDefaultFPS=0\r\nLastVideoExt=mpg\r\n"
      "LastAudioExt=.\r\nTempFolder=" +
      gone +
      "\r\nFileOpenDir=/media/in\r\nSignalMin=abc\r\n"
      "PlayOutput=maybe\r\nSignalEnd=1\r\nInputDClick=2\r\n");
  // Non-zero start values, so that the sum of 0 further down shows a reset by ReadPrefs and not
  // indexes that were 0 already.
  gFilterIndexInput = gFilterIndexVideo = gFilterIndexAudio = 3;
  ReadPrefs();
  // An unknown mode goes back to the default, not to the nearest limit: 5 gives 1, while the valid
  // 2 is kept in the second file.
  EXPECT_EQ(ImgSeqMode, 1);
  // Clamped to 0..3 instead: 9 gives 3 here and -2 gives 0 in the second file.
  EXPECT_EQ(PVRenderMode, 3);
  // The rate is held between 0.001 and 1000000, so 0 is raised here and 2000000 is lowered in the
  // second file.
  EXPECT_EQ(DefaultFPS, 0.001);
  EXPECT_EQ(LastVideoExt, ".mpg");
  EXPECT_EQ(LastAudioExt, ".wav");
  EXPECT_EQ(TempFolder, GetTempDir());
  EXPECT_EQ(FileOpenDir, "/media/in/");
  EXPECT_EQ(VideoSaveDir, "/media/in/");  // defaults to the add-input folder
  // Text that is no number or flag counts as missing, so "abc" and "maybe" yield the defaults 1
  // and true.
  EXPECT_EQ(SignalMin, 1);
  EXPECT_TRUE(PlayOutput);
  EXPECT_TRUE(SignalEnd);
  EXPECT_EQ(InputDClick, 2);
  EXPECT_EQ(gFilterIndexInput + gFilterIndexVideo + gFilterIndexAudio, 0);

  struct Ext {
    const char *text, *want;
  };
  // An empty extension or a lone dot takes the default; otherwise a missing dot is put in front.
  for (const Ext& e : {Ext{"", ".avi"}, Ext{".", ".avi"}, Ext{"mpg", ".mpg"}, Ext{".mov", ".mov"}}) {
    std::string out;
    ExtNormalize(e.text, ".avi", out);
    EXPECT_EQ(out, e.want) << e.text;
  }
  WriteConfig("[Local]\r\nPVRenderMode=-2\r\nDefaultFPS=2000000\r\nImgSeqMode=2\r\n");
  ReadPrefs();
  EXPECT_EQ(PVRenderMode, 0);
  EXPECT_EQ(DefaultFPS, 1000000.0);
  EXPECT_EQ(ImgSeqMode, 2);
}

// Two option sets that differ in every key.
void ApplySet(int which) {
  const std::string tag = which ? "B" : "A";
  // Paths have 207 characters in set A and 257 in set B (6 + 250 + 1). The unequal lengths keep
  // the two files from lining up, and nine such paths carry a set well past the 512 bytes allowed
  // in the full-disk test.
  for (std::string* s : {&FileOpenDir, &VideoSaveDir, &AudioSaveDir, &SessionDir, &ListImportDir, &ListExportDir,
                         &DefaultSession, &SignalSound, &TempFolder})
    *s = "/set" + tag + "/" + std::string(200 + 50 * which, which ? 'b' : 'a') + "/";
  LastVideoExt = which ? ".mpg" : ".avi";
  LastAudioExt = which ? ".ogg" : ".wav";
  ImgSeqMode = 1 + which;
  // Flags take the value of which or its inverse, so they flip between the sets whatever their
  // defaults are.
  SignalEnd = ResamplePV = ProcessingPreview = which;
  PlayOutput = WarningOverwrite = WarningFPS = WarningDisplay = !which;
  SignalMin = 10 + which;
  InputDClick = which;
  DefaultFPS = which ? 25.0 : 30.0;
  VideoUnit = which;
  AudioUnit = 1 - which;
  PreviewBackColor = which ? 0xFFFFFF : 0x123456;
  PVRenderMode = which ? 3 : 0;
  CriticalDiskSpaceMB = which ? 999 : 64;
}

// Which set the file holds: 0 or 1, -1 for anything else.
int SetInFile(const std::string& path) {
  // Overwrites the option globals as a side effect: set 0 is applied first, and set 1 follows
  // unless set 0 matched. A caller must apply its own set again before the next write.
  const IniDocument doc = IniDocument::Parse(ReadAll(path));
  for (int which : {0, 1}) {
    ApplySet(which);
    const std::string tag = which ? "B" : "A";
    const std::string dir = "/set" + tag + "/" + std::string(200 + 50 * which, which ? 'b' : 'a') + "/";
    // Eleven keys stand for the whole set, given as the text expected on disk. FileOpenDir and
    // CriticalDiskSpaceMB are the first and last keys written, so a file cut short in between
    // matches neither set and gives -1.
    const std::pair<const char*, std::string> want[] = {{"FileOpenDir", dir},
                                                        {"ListExportDir", dir},
                                                        {"TempFolder", dir},
                                                        {"DefaultSession", dir},
                                                        {"ImgSeqMode", std::to_string(1 + which)},
                                                        {"SignalMin", std::to_string(10 + which)},
                                                        {"PlayOutput", which ? "0" : "1"},
                                                        {"DefaultFPS", which ? "25.0000000000" : "30.0000000000"},
                                                        {"LastAudioExt", which ? ".ogg" : ".wav"},
                                                        {"CriticalDiskSpaceMB", which ? "999" : "64"},
                                                        {"PVRenderMode", which ? "3" : "0"}};
    bool all = true;
    for (const auto& [key, value] : want) all = all && doc.Get("Local", key) == value;
    if (all) return which;
  }
  return -1;
}

TEST_F(PrefsTest, KilledWritersLeaveExactlyOneSet) {
  // A complete file must exist before the first kill, as a child may die before it has written
  // anything.
  ApplySet(0);
  WritePrefs();
  ASSERT_TRUE(ErrNone());
  ASSERT_EQ(SetInFile(ConfigFile()), 0);
  // The fixed seed repeats the same delays in each run, though where the kill lands still depends
  // on scheduling.
  std::mt19937 rng(7);
  int seen[2] = {0, 0};
  for (int round = 0; round < 200; ++round) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The loop has no exit condition: the child is meant to end by the kill and not to return
      // into the test framework. Alternating the sets makes successive writes replace the content
      // with something different.
      for (int which = 1;; which = 1 - which) {
        ApplySet(which);
        WritePrefs();
      }
    }
    ::usleep(std::uniform_int_distribution<useconds_t>(0, 4000)(rng));
    ::kill(pid, SIGKILL);
    int status = 0;
    // Reaping the child first makes sure nothing is still writing when the file is read.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    const int which = SetInFile(ConfigFile());
    ASSERT_NE(which, -1) << "round " << round << ":\n" << ReadAll(ConfigFile());
    ++seen[which];
  }
  EXPECT_GT(seen[0] + seen[1], 0);
}

TEST_F(PrefsTest, AFullDiskKeepsTheOldFileAndLeavesTheError) {
  ApplySet(0);
  WritePrefs();
  ASSERT_TRUE(ErrNone());
  const std::string before = ReadAll(ConfigFile());
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The size limit belongs to a process, so a child takes it and the test's own writes stay
  // unrestricted.
  if (pid == 0) {
    // Growing a file past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Once the
    // signal is ignored, the write fails with an error instead, much as on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit lim { 512, 512 };
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(10);
    ApplySet(1);
    try {
      WritePrefs();  // raises to the caller's scope, and there is none here
    } catch (const EMon&) {
    }
    // Catching the exception must not clear the record: category and code still have to be set
    // afterwards. _exit then passes the result on and skips the inherited exit handlers and
    // fixture clean-up, which belong to the parent.
    const bool pending = ErrCategory() == kErrFile && ErrCode() == kFileWrite;
    ::_exit(pending ? 0 : 11);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10: no limit, 11: no pending write error";
  // A write that truncated the old file before the new text was complete would show up here.
  EXPECT_EQ(ReadAll(ConfigFile()), before);
  EXPECT_EQ(ErrText(kErrFile, kFileWrite), "Cannot write to file.");
}

}  // namespace
}  // namespace ts
