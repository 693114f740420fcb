// The program options: which file holds them, reading with defaults and
// normalisation, and storing them all in one write.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "app/AppDef.h"
#include "app/CommonProcs.h"
#include "app/MainUnit.h"
#include "base/SafeWrite.h"
#include "core/ErrText.h"
#include "core/Helpers.h"
#include "core/Preferences.h"
#include "core/WinUtils.h"
#include "platform/ini/Ini.h"

namespace ts {

// gIniFile is the file the options are read from, gIniFileOwn the one they are written to.
// ChooseFiles makes them equal unless an older file was found and could not be copied.
std::string gIniFile, gIniFileOwn;

std::string FileOpenDir, VideoSaveDir, AudioSaveDir, SessionDir, ListImportDir, ListExportDir;
int32_t ImgSeqMode = 1;
std::string DefaultSession;
std::string LastVideoExt = ".avi", LastAudioExt = ".wav";
bool SignalEnd = false;
int32_t SignalMin = 1;
std::string SignalSound;
int32_t InputDClick = 0;
bool PlayOutput = true, ResamplePV = false;
double DefaultFPS = 30.0;
int32_t VideoUnit = 0, AudioUnit = 1;
int32_t PreviewBackColor = 0;
int32_t PVRenderMode = 1;
std::string TempFolder;
bool WarningOverwrite = true, WarningDisplay = true, ProcessingPreview = false;
int32_t CriticalDiskSpaceMB = 128;
bool WarningFPS = true;
int32_t gFilterIndexInput = 0, gFilterIndexVideo = 0, gFilterIndexAudio = 0;

namespace {

constexpr const char* kSection = "Local";
constexpr const char* kOwnName = "tslom.ini";

// An explicitly set gAppDir wins over the detected folder.
std::string AppFolder() { return gAppDir.empty() ? GetAppDir() : AddBS(gAppDir); }

bool FileExists(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a regular file counts, while a folder of that name does not.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A portable install: the program folder's file exists and it, and the
// folder the safe writer puts its temp file in, may be written.
// A file or folder without write bits counts as read-only even for root.
bool Writable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) != 0 && ::access(path.c_str(), W_OK) == 0;
}

bool PortableUsable() {
  const std::string file = PrefsPortableFile();
  return FileExists(file) && Writable(file) && Writable(AppFolder());
}

std::string HomeFolder() {
  std::string home;
  GetShellFolder("Personal", home);
  return home;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  // Keeps the trailing slash, so "/a/b.ini" gives "/a/" and a file name can be appended directly.
  // A bare name gives an empty string.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The found file becomes the own one; the found one is only read.
bool CopyToOwn(const std::string& from, const std::string& to) {
  std::string bytes;
  FILE* f = std::fopen(from.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  // Checked before closing, while the stream still exists. After a read error nothing is written,
  // so a truncated copy cannot take the place of the own file.
  const bool readOk = !std::ferror(f);
  std::fclose(f);
  if (!readOk) return false;
  // Creates up to two levels: for "/a/b/c.ini" first "/a", then "/a/b". The results are ignored
  // since the folders usually exist; if one is really missing, SafeWrite fails and reports it.
  const std::string folder = FolderOf(to);
  ::mkdir(RemoveBS(FolderOf(RemoveBS(folder))).c_str(), 0700);
  ::mkdir(RemoveBS(folder).c_str(), 0700);
  return SafeWrite(to, bytes.data(), bytes.size(), 0600).Ok();
}

void ChooseFiles() {
  gIniFileOwn = PortableUsable() ? PrefsPortableFile() : PrefsConfigFile();
  // The order is the priority, and the first existing file wins: the own file, the portable one,
  // then the two names in the recorded folder.
  std::vector<std::string> candidates = {gIniFileOwn, PrefsPortableFile()};
  const std::string recorded = FolderOf(gAppDefOwnPath);
  if (!recorded.empty()) {
    candidates.push_back(recorded + kOwnName);
    candidates.push_back(recorded + "tessaloom.ini");
  }
  // If no candidate exists, the own path stays and reading it yields the defaults.
  gIniFile = gIniFileOwn;
  for (const std::string& c : candidates) {
    if (!FileExists(c)) continue;
    gIniFile = c;
    break;
  }
  // After a successful copy reading and writing use the same file. If the copy fails, the options
  // still come from the found file.
  if (gIniFile != gIniFileOwn && CopyToOwn(gIniFile, gIniFileOwn)) gIniFile = gIniFileOwn;
}

void ReadDir(const char* key, std::string& value, const std::string& def) { PrefsReadStr(key, value, def); }

void ReadLocal() {
  PrefsPrepare(gIniFile, kSection);
  // Has to be read first, because its value is the default for the video, audio and list folders
  // below.
  ReadDir("FileOpenDir", FileOpenDir, "");
  ReadDir("VideoSaveDir", VideoSaveDir, FileOpenDir);
  ReadDir("AudioSaveDir", AudioSaveDir, FileOpenDir);
  ReadDir("SessionDir", SessionDir, PortableUsable() ? AppFolder() : HomeFolder());
  ReadDir("ListImportDir", ListImportDir, FileOpenDir);
  ReadDir("ListExportDir", ListExportDir, FileOpenDir);
  PrefsReadInt("ImgSeqMode", ImgSeqMode, 1);
  if (ImgSeqMode != 1 && ImgSeqMode != 2) ImgSeqMode = 1;
  PrefsReadStr("DefaultSession", DefaultSession, "");
  std::string ext;
  PrefsReadStr("LastVideoExt", ext, "");
  // The text goes through a temporary so that a missing or blank entry ends as ".avi" and not as
  // an empty extension.
  ExtNormalize(ext, ".avi", LastVideoExt);
  PrefsReadStr("LastAudioExt", ext, "");
  ExtNormalize(ext, ".wav", LastAudioExt);
  PrefsReadBool("SignalEnd", SignalEnd, false);
  PrefsReadInt("SignalMin", SignalMin, 1);
  PrefsReadStr("SignalSound", SignalSound, "");
  PrefsReadInt("InputDClick", InputDClick, 0);
  PrefsReadBool("PlayOutput", PlayOutput, true);
  PrefsReadBool("ResamplePV", ResamplePV, false);
  PrefsReadFloat("DefaultFPS", DefaultFPS, 30.0);
  // ValidRate falls back on this value when a loaded rate is bad, so it must itself lie within the
  // limits.
  DefaultFPS = RangeFloat(DefaultFPS, kDefaultFPSMin, kDefaultFPSMax);
  PrefsReadInt("VideoUnit", VideoUnit, 0);
  PrefsReadInt("AudioUnit", AudioUnit, 1);
  PrefsReadInt("PreviewBackColor", PreviewBackColor, 0);
  PrefsReadInt("PVRenderMode", PVRenderMode, 1);
  PVRenderMode = RangeInt(PVRenderMode, 0, 3);
  PrefsReadStr("TempFolder", TempFolder, GetTempDir());
  PrefsReadBool("WarningOverwrite", WarningOverwrite, true);
  PrefsReadBool("WarningDisplay", WarningDisplay, true);
  PrefsReadBool("ProcessingPreview", ProcessingPreview, false);
  PrefsReadInt("CriticalDiskSpaceMB", CriticalDiskSpaceMB, 128);
  PrefsReadBool("WarningFPS", WarningFPS, true);
}

}  // namespace

std::string PrefsPortableFile() { return AppFolder() + kOwnName; }
std::string PrefsConfigFile() { return platform::IniResolvePath(kOwnName); }

void ExtNormalize(const std::string& text, const std::string& def, std::string& result) {
  // "avi" becomes ".avi", ".avi" stays, and an empty text or a lone dot gives def.
  if (text.empty() || text == ".")
    result = def;
  else if (text.front() != '.')
    result = "." + text;
  else
    result = text;
}

void ReadPrefs() {
  MonEnter("CommonProcs.ReadPrefs");
  try {
    AppDefReadOwn();
    ChooseFiles();
    ReadLocal();
  } catch (...) {
    // the options not read keep their values; the program goes on
  }
  // The filter choices are not stored; they start at 0 with each reading.
  gFilterIndexInput = gFilterIndexVideo = gFilterIndexAudio = 0;
  // This and the slashes below stand after the catch, so they also apply when reading broke off
  // halfway. The check comes first so that a replaced temp folder gets its slash too.
  if (!DirExists(TempFolder)) TempFolder = GetTempDir();
  for (std::string* dir :
       {&FileOpenDir, &VideoSaveDir, &AudioSaveDir, &SessionDir, &ListImportDir, &ListExportDir, &TempFolder})
    *dir = AddBS(*dir);
  MonLeave();
}

void WritePrefs() {
  Frame("CommonProcs.WritePrefs", [] {
    // Covers a write without an earlier ReadPrefs. The options go to the own file even if they
    // were read from another one.
    if (gIniFileOwn.empty()) gIniFileOwn = PortableUsable() ? PrefsPortableFile() : PrefsConfigFile();
    PrefsPrepare(gIniFileOwn, kSection);
    // The writes up to PrefsBatchEnd are gathered into one, so its result stands for all of them.
    // An option added here needs its counterpart in ReadLocal, with the same key.
    PrefsBatchBegin();
    PrefsWriteStr("FileOpenDir", FileOpenDir);
    PrefsWriteStr("VideoSaveDir", VideoSaveDir);
    PrefsWriteStr("AudioSaveDir", AudioSaveDir);
    PrefsWriteStr("SessionDir", SessionDir);
    PrefsWriteStr("ListImportDir", ListImportDir);
    PrefsWriteStr("ListExportDir", ListExportDir);
    PrefsWriteInt("ImgSeqMode", ImgSeqMode);
    PrefsWriteStr("DefaultSession", DefaultSession);
    PrefsWriteStr("LastVideoExt", LastVideoExt);
    PrefsWriteStr("LastAudioExt", LastAudioExt);
    PrefsWriteBool("SignalEnd", SignalEnd);
    PrefsWriteInt("SignalMin", SignalMin);
    PrefsWriteStr("SignalSound", SignalSound);
    PrefsWriteInt("InputDClick", InputDClick);
    PrefsWriteBool("PlayOutput", PlayOutput);
    PrefsWriteBool("ResamplePV", ResamplePV);
    PrefsWriteFloat("DefaultFPS", DefaultFPS);
    PrefsWriteInt("VideoUnit", VideoUnit);
    PrefsWriteInt("AudioUnit", AudioUnit);
    PrefsWriteInt("PreviewBackColor", PreviewBackColor);
    PrefsWriteInt("PVRenderMode", PVRenderMode);
    PrefsWriteStr("TempFolder", TempFolder);
    PrefsWriteBool("WarningOverwrite", WarningOverwrite);
    PrefsWriteBool("WarningFPS", WarningFPS);
    PrefsWriteBool("WarningDisplay", WarningDisplay);
    PrefsWriteBool("ProcessingPreview", ProcessingPreview);
    PrefsWriteInt("CriticalDiskSpaceMB", CriticalDiskSpaceMB);
    const bool local = PrefsBatchEnd();
    // Both results are collected before the test, so a failed option file does not keep the shared
    // entry from being written. Either failure raises the same error.
    const bool shared = AppDefWriteOwn(kAppDefOwnPathKey, kAppDefOwnVerKey, kAppVersion);
    if (!local || !shared) ErrSet(kErrFile, kFileWrite, __LINE__);
  });
}

}  // namespace ts
