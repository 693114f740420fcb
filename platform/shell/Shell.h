// The desktop side of the system on Linux: XDG folders, the shared MIME
// database, desktop entries, starting programs with an argument list (never
// through a shell) and per-instance lock files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ts::platform {

// XDG base folders (absolute; the documented defaults when unset or relative).
std::string XdgConfigHome();
std::string XdgDataHome();
std::vector<std::string> XdgDataDirs();
// The user's desktop folder from user-dirs.dirs, else $HOME/Desktop.
std::string XdgDesktopDir();
// $XDG_RUNTIME_DIR/tessaloom, or a "run" folder in the private temp folder.
std::string InstanceFolder();
// A 0700 folder of this user under the system temp folder (no trailing
// "/"); empty when it cannot be made safely (wrong owner, symlink, mode).
std::string PrivateTempFolder();

// The MIME type of a file extension ("avi" or ".avi") from the shared MIME
// database (globs2 of every data folder, highest weight wins); empty when
// the database knows none.
std::string MimeTypeForExtension(std::string_view ext);
// Reads the globs of one globs2 file into the lookup (used by tests).
std::string MimeTypeFromGlobs(std::string_view globs2, std::string_view ext);

// Desktop entries. One argument of an Exec line: quoted when it holds any
// reserved character, with the escapes of the desktop entry format; "%"
// becomes "%%". nullopt for an argument that cannot be written (control
// characters).
std::optional<std::string> DesktopExecArg(std::string_view arg);

struct DesktopEntry {
  std::string name;
  std::string comment;
  // program and arguments; an argument that is exactly `fileField` ... or
  // contains it, stands for the opened file (written as %f)
  std::vector<std::string> exec;
  std::string fileField = "%L";
  std::string path;  // working folder
  std::string icon;
  std::vector<std::string> mimeTypes;
  bool noDisplay = false;
};
// The bytes of a desktop entry file; nullopt when a field cannot be stored.
std::optional<std::string> DesktopEntryText(const DesktopEntry& e);
// Writes through the safe writer (base/SafeWrite.h): a new file gets `mode`,
// an existing one keeps its own; false on failure (the old file stays).
bool WriteFileAtomic(const std::string& path, const std::string& bytes, unsigned mode);
// The MimeType list of an existing desktop entry (empty when none).
std::vector<std::string> DesktopEntryMimeTypes(const std::string& path);

// Starts a program with an argument list. `folder` is the working folder
// (empty: inherit). A program without "/" is looked up in PATH.
// Wait: true when the program was started; the call returns once it ended.
bool SpawnAndWait(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                  int* exitStatus = nullptr);
// No wait: true when the program was started; it is not our child afterwards.
bool SpawnDetached(const std::string& program, const std::vector<std::string>& args, const std::string& folder);

// Instance registration: this process holds a lock file for the class until
// it ends. Class names are letters, digits, "_", "-" and "." only.
bool InstanceRegister(std::string_view className);
// Number of running processes holding a lock for the class (this one
// included when registered); stale files are removed.
int32_t InstanceCount(std::string_view className);
// True when this process registered the class.
bool InstanceHeld(std::string_view className);

// Total physical memory in bytes; 0 when unknown.
uint64_t PhysicalMemory();

}  // namespace ts::platform
