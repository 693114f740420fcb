/*
 * Registers and unregisters file types for a verb by editing one desktop entry file per verb, and
 * can put that entry in the user's default application list. A given type is first reduced to a
 * MIME type, the verb is checked and turned into a path, and the types already in that file are
 * read back, so a change adds or removes one and keeps the rest. The files are the only record: no
 * state is held between calls. Bad arguments and failed writes end the call without a report.
 */
#include "core/RegWrap.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

#include "platform/shell/Shell.h"

namespace ts {
namespace {

std::string Trimmed(std::string_view s) {
  while (!s.empty() && s.back() == '\\') s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return std::string(s);
}

// A type as the desktop entry lists it.
std::string MimeOf(std::string_view fileType) {
  std::string t = Trimmed(fileType);
  // A leading point marks an extension; other text is taken as a MIME type already.
  if (t.empty() || t[0] != '.') return t;
  std::string m = platform::MimeTypeForExtension(t);
  return m.empty() ? RegFallbackType(t) : m;
}

// The verb becomes part of a file name, so separators and points must be kept out.
bool ValidVerb(std::string_view v) {
  if (v.empty() || v.size() > 64) return false;
  for (char c : v)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

// The user's default application list: adds "type=entry;" to its
// [Default Applications] section.
void MakeDefault(const std::string& mime, const std::string& entryName) {
  std::string path = platform::XdgConfigHome() + "/mimeapps.list";
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < (1u << 20)) text.append(buf, n);
    std::fclose(f);
  }
  const std::string header = "[Default Applications]";
  std::string line = mime + "=" + entryName + ";\n";
  size_t h = text.find(header);
  if (h == std::string::npos) {
    // An unfinished last line gets its newline first, or the header would be glued to it.
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += header + "\n" + line;
  } else {
    size_t at = text.find('\n', h);
    at = at == std::string::npos ? text.size() : at + 1;
    text.insert(at, line);
  }
  ::mkdir(platform::XdgConfigHome().c_str(), 0700);
  platform::WriteFileAtomic(path, text, 0600);
}

}  // namespace

// ".TXT" gives application/x-extension-txt; only A to Z are lowered, so the result does not depend
// on the locale.
std::string RegFallbackType(std::string_view extension) {
  if (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  if (extension.empty()) return {};
  std::string ext;
  for (char c : extension) ext += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return "application/x-extension-" + ext;
}

std::string RegVerbEntryPath(std::string_view verb) {
  std::string v(verb);
  std::string name = v == "TslomOpen" ? "open" : v;
  // Verbs that differ only in case share one file.
  for (char& c : name) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return platform::XdgDataHome() + "/applications/tessaloom-" + name + ".desktop";
}

void RegFileTypeGet(std::string_view extension, std::string& fileType) {
  fileType.clear();
  std::string_view e = extension;
  if (e.size() < 2 || e.front() != '.') return;
  fileType = platform::MimeTypeForExtension(e);
}

void RegFileCmdCreate(std::string_view fileType, std::string_view verb, std::string_view caption,
                      const std::vector<std::string>& command, bool makeDefault) {
  std::string mime = MimeOf(fileType);
  if (mime.empty() || !ValidVerb(verb) || command.empty()) return;
  std::string path = RegVerbEntryPath(verb);
  platform::DesktopEntry e;
  e.name = std::string(caption);
  e.exec = command;
  // Types already listed are carried over, since the file is written anew; name and command are
  // replaced by the new ones.
  e.mimeTypes = platform::DesktopEntryMimeTypes(path);
  if (std::find(e.mimeTypes.begin(), e.mimeTypes.end(), mime) == e.mimeTypes.end()) e.mimeTypes.push_back(mime);
  e.noDisplay = true;
  auto text = platform::DesktopEntryText(e);
  if (!text) return;
  std::string data = platform::XdgDataHome();
  ::mkdir(data.c_str(), 0700);
  ::mkdir((data + "/applications").c_str(), 0700);
  // The entry must be on disk before the default list names it.
  if (!platform::WriteFileAtomic(path, *text, 0644)) return;
  if (makeDefault) MakeDefault(mime, path.substr(path.rfind('/') + 1));
}

void RegFileCmdDelete(std::string_view fileType, std::string_view verb) {
  std::string mime = MimeOf(fileType);
  if (mime.empty() || !ValidVerb(verb)) return;
  std::string path = RegVerbEntryPath(verb);
  std::vector<std::string> types = platform::DesktopEntryMimeTypes(path);
  auto it = std::find(types.begin(), types.end(), mime);
  if (it == types.end()) return;
  types.erase(it);
  if (types.empty()) {
    ::unlink(path.c_str());
    return;
  }
  // rewrite the entry with the remaining types, keeping name and command
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char line[8192];
    while (std::fgets(line, sizeof line, f)) {
      std::string l = line;
      // Lines other than the type list pass through unchanged, so keys this code does not know
      // survive.
      if (l.compare(0, 9, "MimeType=") == 0) {
        l = "MimeType=";
        for (const auto& t : types) l += t + ";";
        l += "\n";
      }
      text += l;
    }
    std::fclose(f);
  }
  // Empty text means nothing was read; writing it would wipe the entry.
  if (!text.empty()) platform::WriteFileAtomic(path, text, 0644);
}

}  // namespace ts
