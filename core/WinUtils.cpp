/*
 * Starts programs and documents, finds the desktop and home folders, writes desktop links and
 * counts registered instances, mostly through the platform layer. StartFile either waits through
 * ExecAndWait or returns at once through ExecAndReturn, which runs an executable and hands other
 * files to OpenDocument. That in turn uses the opener set by SetDocumentOpener, or xdg-open when
 * none is set. The opener is state shared between calls, guarded by gOpenerMutex.
 */
#include "core/WinUtils.h"
#include "core/Helpers.h"

#include <sys/stat.h>
#include <unistd.h>
#include <mutex>

#include "platform/shell/Shell.h"

namespace ts {
namespace {

std::mutex gOpenerMutex;
DocumentOpener gOpener;

std::string FolderOf(const std::string& path) {
  size_t s = path.rfind('/');
  if (s == std::string::npos) return {};
  return s == 0 ? std::string("/") : path.substr(0, s);
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  // Folders can pass the X_OK test too, so the regular-file check is needed to keep them out.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool OpenDocument(const std::string& path) {
  DocumentOpener opener;
  {
    // The opener is copied under the lock and called outside it, so one that calls
    // SetDocumentOpener itself does not deadlock.
    std::lock_guard lock(gOpenerMutex);
    opener = gOpener;
  }
  if (opener) return opener(path);
  return platform::SpawnDetached("xdg-open", {path}, {});
}

bool ExecAndReturn(const std::string& file, const std::vector<std::string>& parameters, const std::string& folder) {
  struct stat st {};
  if (file.empty() || ::stat(file.c_str(), &st) != 0) return false;
  if (IsExecutableFile(file)) return platform::SpawnDetached(file, parameters, folder);
  return OpenDocument(file);
}

// Case counts, and something must stand before the extension: "a.png" passes, "a.PNG" and ".png"
// do not.
bool IsPicture(const std::string& f) {
  for (const char* ext : {".png", ".svg", ".xpm"})
    if (f.size() > 4 && f.compare(f.size() - 4, 4, ext) == 0) return true;
  return false;
}

}  // namespace

void SetDocumentOpener(DocumentOpener opener) {
  std::lock_guard lock(gOpenerMutex);
  gOpener = std::move(opener);
}

bool StartFile(const std::string& file, const std::vector<std::string>& parameters, const std::string& folder,
               bool minimised, bool wait) {
  if (wait) return ExecAndWait(file, parameters, folder, minimised);
  return ExecAndReturn(file, parameters, folder);
}

bool StartFileSimple(const std::string& file) { return StartFile(file, {}, {}, false, false); }

// Unlike StartFile, this does not run an executable file but hands it to the opener too.
bool StartDocument(const std::string& file) {
  struct stat st {};
  if (file.empty() || ::stat(file.c_str(), &st) != 0) return false;
  return OpenDocument(file);
}

bool ExecAndWait(const std::string& program, const std::vector<std::string>& parameters, const std::string& folder,
                 bool /*minimised*/) {
  std::string p = program;
  while (!p.empty() && p.front() == ' ') p.erase(0, 1);
  while (!p.empty() && p.back() == ' ') p.pop_back();
  // An empty folder means the program's own: "/opt/x/run" starts in "/opt/x", while a bare name
  // yields an empty dir.
  std::string dir = folder.empty() ? FolderOf(p) : folder;
  return platform::SpawnAndWait(p, parameters, dir);
}

void GetTempFolder(std::string& folder) { folder = GetTempDir(); }

// Other names give an empty string, as does "Personal" when HOME is unset or relative. A found
// folder ends in a slash, so callers can append a name directly: "/home//u" becomes "/home/u/".
void GetShellFolder(std::string_view folderName, std::string& folder) {
  folder.clear();
  if (folderName == "Desktop")
    folder = platform::XdgDesktopDir();
  else if (folderName == "Personal") {
    const char* h = std::getenv("HOME");
    if (h && h[0] == '/') folder = h;
  }
  // doubled separators are shortened, a trailing one is added
  for (size_t at; (at = folder.find("//")) != std::string::npos;) folder.erase(at, 1);
  if (!folder.empty() && folder.back() != '/') folder += '/';
}

uint64_t GetWinPhysicalMemory() { return platform::PhysicalMemory(); }

bool CreateLink(const std::string& target, const std::string& linkFile, const std::string& description,
                const std::string& workFolder, const std::vector<std::string>& arguments, const std::string& iconFile,
                int32_t /*iconIndex*/, int32_t /*showCommand*/, int32_t /*hotKey*/) {
  if (target.empty() || linkFile.empty()) return false;
  platform::DesktopEntry e;
  size_t slash = linkFile.rfind('/');
  e.name = slash == std::string::npos ? linkFile : linkFile.substr(slash + 1);
  e.comment = description;
  e.exec.push_back(target);
  e.exec.insert(e.exec.end(), arguments.begin(), arguments.end());
  e.fileField.clear();
  e.path = workFolder;
  if (IsPicture(iconFile)) e.icon = iconFile;
  auto text = platform::DesktopEntryText(e);
  if (!text) return false;
  return platform::WriteFileAtomic(linkFile + ".desktop", *text, 0755);
}

bool CreateDesktopLink(const std::string& target, const std::string& linkName) {
  std::string desk;
  GetShellFolder("Desktop", desk);
  if (desk.empty()) return false;
  ::mkdir(desk.c_str(), 0755);
  // The target doubles as the icon file, but CreateLink keeps it only if IsPicture accepts its
  // name.
  return CreateLink(target, desk + linkName, "", FolderOf(target), {}, target, 0, 1, 0);
}

bool RegisterWindowClass(std::string_view className) { return platform::InstanceRegister(className); }

int32_t GetWindowClassCount(std::string_view className) { return platform::InstanceCount(className); }

// With a registration of our own, a count of 1 gives false and 2 gives true; with none held, 1 is
// enough.
bool MakeActiveWindow(std::string_view className) {
  // our own registration is not "another" window
  return platform::InstanceCount(className) > (platform::InstanceHeld(className) ? 1 : 0);
}

}  // namespace ts
