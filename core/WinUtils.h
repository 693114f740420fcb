// Starting programs and documents, folders, desktop shortcuts, instance
// counting and memory: the Linux stand-ins, failure-tolerant (no error
// state is set; failures give false or empty results).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ts {

// Opens a document with the desktop's program for its type. The GUI layer
// installs QDesktopServices; without one the desktop's opener program is
// started with the file as its only argument.
using DocumentOpener = std::function<bool(const std::string& path)>;
void SetDocumentOpener(DocumentOpener opener);

// With the wait flag ExecAndWait, otherwise a program (executable file) is
// started and a document opened by its type. Parameters are an argument
// list; no shell ever sees them. The minimised flag has no meaning here.
bool StartFile(const std::string& file, const std::vector<std::string>& parameters, const std::string& folder,
               bool minimised, bool wait);
bool StartFileSimple(const std::string& file);
// Opens the file as a document with the desktop's program for its type,
// never running it, even when it carries an execute bit (FAT mounts).
bool StartDocument(const std::string& file);
// Runs the program with its arguments in `folder` (empty: the program's own
// folder) and waits until it ended; true when it could be started.
bool ExecAndWait(const std::string& program, const std::vector<std::string>& parameters, const std::string& folder,
                 bool minimised);

// A private 0700 folder of this user in the system temp, with trailing "/";
// empty when it cannot be made safely.
void GetTempFolder(std::string& folder);
// "Desktop" (and "Personal", the home folder) with trailing "/"; empty for
// other names.
void GetShellFolder(std::string_view folderName, std::string& folder);
uint64_t GetWinPhysicalMemory();

// A desktop entry `linkFile` + ".desktop" (mode 0755) that starts `target`
// with `arguments` in `workFolder`. Show command and hot key have no meaning
// here; an icon is written when it names a picture file.
bool CreateLink(const std::string& target, const std::string& linkFile, const std::string& description,
                const std::string& workFolder, const std::vector<std::string>& arguments, const std::string& iconFile,
                int32_t iconIndex, int32_t showCommand, int32_t hotKey);
bool CreateDesktopLink(const std::string& target, const std::string& linkName);

// Instances of a window class: each running program registers its class
// (a lock file it holds while it runs); the count includes this process.
bool RegisterWindowClass(std::string_view className);
int32_t GetWindowClassCount(std::string_view className);
// True when another process of that class runs (windows of other programs
// cannot be raised from here).
bool MakeActiveWindow(std::string_view className);

}  // namespace ts
