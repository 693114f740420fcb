/*
 * Connects the program to a Linux desktop: base folders from the environment, MIME types by file
 * extension, the text of desktop entries, starting other programs, and counting running instances.
 * The folder functions feed the rest: the data folders are searched for globs2 files, and
 * InstanceFolder holds the lock files. Spawn forks and learns through a pipe whether exec worked.
 * An instance is a file named by class and process id that stays locked while its owner lives;
 * gHeld, guarded by gLockMutex, keeps this process's own locks open.
 */
#include "platform/shell/Shell.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "base/SafeWrite.h"

extern char** environ;

namespace ts::platform {
namespace {

// A relative path counts as unset, so callers fall back to their default.
std::string EnvDir(const char* var) {
  const char* v = std::getenv(var);
  return (v && v[0] == '/') ? std::string(v) : std::string();
}

std::string Home() {
  std::string h = EnvDir("HOME");
  return h.empty() ? "/tmp" : h;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string LowerStr(std::string_view s) {
  std::string o(s);
  for (char& c : o) c = Lower(c);
  return o;
}

// Reads at most limit + 1 bytes: a larger file (or one that never ends) fails
// without being held in memory.
bool ReadSmallFile(const std::string& path, std::string& out, size_t limit = 64 << 20) {
  out.clear();
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  char buf[65536];
  while (f.read(buf, sizeof buf) || f.gcount() > 0) {
    out.append(buf, size_t(f.gcount()));
    if (out.size() > limit) {
      out.clear();
      return false;
    }
  }
  return true;
}

// mkdir may fail because the folder is already there; the checks after it decide. lstat does not
// follow links, so a link to a folder is refused, as is a folder of another user or one with any
// group or other permission bit.
bool SafeOwnFolder(const std::string& dir) {
  ::mkdir(dir.c_str(), 0700);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::string XdgConfigHome() {
  std::string v = EnvDir("XDG_CONFIG_HOME");
  return v.empty() ? Home() + "/.config" : v;
}

std::string XdgDataHome() {
  std::string v = EnvDir("XDG_DATA_HOME");
  return v.empty() ? Home() + "/.local/share" : v;
}

// The order is kept, since MimeTypeForExtension stops at the first folder that knows the
// extension. Relative entries are dropped.
std::vector<std::string> XdgDataDirs() {
  const char* v = std::getenv("XDG_DATA_DIRS");
  std::string all = (v && *v) ? v : "/usr/local/share:/usr/share";
  std::vector<std::string> out;
  std::stringstream ss(all);
  std::string part;
  while (std::getline(ss, part, ':'))
    if (!part.empty() && part[0] == '/') out.push_back(part);
  return out;
}

std::string XdgDesktopDir() {
  std::string text;
  if (ReadSmallFile(XdgConfigHome() + "/user-dirs.dirs", text, 1 << 20)) {
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line)) {
      const std::string key = "XDG_DESKTOP_DIR=\"";
      if (line.compare(0, key.size(), key) != 0) continue;
      std::string v = line.substr(key.size());
      size_t q = v.rfind('"');
      if (q == std::string::npos) continue;
      v.resize(q);
      // With HOME=/home/u the value $HOME/Bureau becomes /home/u/Bureau. A value that is still not
      // absolute is passed over and the search goes on.
      if (v.compare(0, 5, "$HOME") == 0) v = Home() + v.substr(5);
      if (!v.empty() && v[0] == '/') return v;
    }
  }
  return Home() + "/Desktop";
}

std::string PrivateTempFolder() {
  std::string base = EnvDir("TMPDIR");
  if (base.empty()) base = "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // The user id keeps the folders of different users apart in a shared /tmp, for example
  // /tmp/tessaloom-1000.
  std::string dir = base + "/tessaloom-" + std::to_string(::geteuid());
  return SafeOwnFolder(dir) ? dir : std::string();
}

std::string InstanceFolder() {
  std::string run = EnvDir("XDG_RUNTIME_DIR");
  std::string dir;
  if (!run.empty()) {
    dir = run + "/tessaloom";
  } else {
    std::string tmp = PrivateTempFolder();
    if (tmp.empty()) return {};
    dir = tmp + "/run";
  }
  return SafeOwnFolder(dir) ? dir : std::string();
}

// ---------------------------------------------------------------------------
// MIME database

std::string MimeTypeFromGlobs(std::string_view globs2, std::string_view ext) {
  if (!ext.empty() && ext.front() == '.') ext.remove_prefix(1);
  if (ext.empty()) return {};
  std::string want = "*." + std::string(ext);
  std::string wantLower = LowerStr(want);
  std::string best;
  long bestWeight = -1;
  size_t start = 0;
  while (start < globs2.size()) {
    size_t nl = globs2.find('\n', start);
    std::string_view line = globs2.substr(start, nl == std::string_view::npos ? globs2.npos : nl - start);
    start = nl == std::string_view::npos ? globs2.size() : nl + 1;
    if (line.empty() || line.front() == '#') continue;
    // weight:type:glob[:flags]
    size_t a = line.find(':');
    if (a == std::string_view::npos) continue;
    size_t b = line.find(':', a + 1);
    if (b == std::string_view::npos) continue;
    std::string_view type = line.substr(a + 1, b - a - 1);
    std::string_view rest = line.substr(b + 1);
    size_t c = rest.find(':');
    std::string_view glob = rest.substr(0, c);
    bool caseSensitive = c != std::string_view::npos && rest.substr(c + 1).find("cs") != std::string_view::npos;
    bool match = caseSensitive ? glob == want : LowerStr(glob) == wantLower;
    if (!match) continue;
    long weight = std::strtol(std::string(line.substr(0, a)).c_str(), nullptr, 10);
    // Strictly greater, so among equal weights the first line wins.
    if (weight > bestWeight) {
      bestWeight = weight;
      best = type;
    }
  }
  return best;
}

std::string MimeTypeForExtension(std::string_view ext) {
  std::vector<std::string> dirs = {XdgDataHome()};
  for (auto& d : XdgDataDirs()) dirs.push_back(d);
  // The user's own folder comes first, and its answer wins whatever the weights in later folders.
  for (const auto& d : dirs) {
    std::string text;
    if (!ReadSmallFile(d + "/mime/globs2", text)) continue;
    std::string t = MimeTypeFromGlobs(text, ext);
    if (!t.empty()) return t;
  }
  return {};
}

// ---------------------------------------------------------------------------
// Desktop entries

namespace {

bool HasControl(std::string_view s) {
  // unsigned char keeps UTF-8 bytes above 0x7F from looking negative and being taken for controls.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

// Backslash escapes of a string value.
std::string EscapeValue(std::string_view s) {
  std::string o;
  for (char c : s) {
    if (c == '\\')
      o += "\\\\";
    else
      o += c;
  }
  return o;
}

}  // namespace

std::optional<std::string> DesktopExecArg(std::string_view arg) {
  if (HasControl(arg)) return std::nullopt;
  static const std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  // An empty argument needs quotes too, or it would vanish from the command line.
  bool quote = arg.empty() || arg.find_first_of(reserved) != std::string_view::npos;
  std::string o;
  if (quote) o += '"';
  for (char c : arg) {
    if (c == '%') {
      // A percent sign starts a field code in Exec, so a literal one is doubled: 100% becomes
      // 100%%.
      o += "%%";
    } else if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
      o += '\\';
      o += c;
    } else {
      o += c;
    }
  }
  if (quote) o += '"';
  return o;
}

std::optional<std::string> DesktopEntryText(const DesktopEntry& e) {
  if (e.exec.empty() || e.exec[0].empty()) return std::nullopt;
  for (const auto* s : {&e.name, &e.comment, &e.path, &e.icon})
    if (HasControl(*s)) return std::nullopt;
  std::string exec;
  for (size_t i = 0; i < e.exec.size(); ++i) {
    const std::string& a = e.exec[i];
    std::string piece;
    // From the second argument on, the first occurrence of fileField becomes %f. With fileField @
    // the argument --in=@ gives --in=%f, while my dir/@ is refused, since its first half would
    // need quotes.
    size_t at = (i > 0 && !e.fileField.empty()) ? a.find(e.fileField) : std::string::npos;
    if (at != std::string::npos) {
      // the file field may not sit inside quotes: the rest must need none
      std::string pre = a.substr(0, at), post = a.substr(at + e.fileField.size());
      auto p1 = DesktopExecArg(pre), p2 = DesktopExecArg(post);
      if (!p1 || !p2) return std::nullopt;
      // An empty half comes back from DesktopExecArg as a pair of quotes, so it is tested apart.
      if ((!pre.empty() && (*p1)[0] == '"') || (!post.empty() && (*p2)[0] == '"')) return std::nullopt;
      piece = (pre.empty() ? "" : *p1) + "%f" + (post.empty() ? "" : *p2);
    } else {
      auto q = DesktopExecArg(a);
      if (!q) return std::nullopt;
      piece = *q;
    }
    if (i) exec += ' ';
    exec += piece;
  }
  std::string t = "[Desktop Entry]\nType=Application\n";
  t += "Name=" + EscapeValue(e.name.empty() ? "Tessaloom" : e.name) + "\n";
  if (!e.comment.empty()) t += "Comment=" + EscapeValue(e.comment) + "\n";
  // exec is escaped a second time, as a desktop file value: a$b is first quoted as "a\$b" and then
  // written as "a\\$b".
  t += "Exec=" + EscapeValue(exec) + "\n";
  if (!e.path.empty()) t += "Path=" + EscapeValue(e.path) + "\n";
  if (!e.icon.empty()) t += "Icon=" + EscapeValue(e.icon) + "\n";
  if (!e.mimeTypes.empty()) {
    t += "MimeType=";
    for (const auto& m : e.mimeTypes) {
      if (m.empty() || HasControl(m) || m.find_first_of(";\\ ") != std::string::npos) return std::nullopt;
      t += m + ";";
    }
    t += "\n";
  }
  if (e.noDisplay) t += "NoDisplay=true\n";
  t += "Terminal=false\n";
  return t;
}

bool WriteFileAtomic(const std::string& path, const std::string& bytes, unsigned mode) {
  return SafeWrite(path, bytes.data(), bytes.size(), int(mode & 0777)).Ok();
}

std::vector<std::string> DesktopEntryMimeTypes(const std::string& path) {
  std::vector<std::string> out;
  std::string text;
  if (!ReadSmallFile(path, text, 1 << 20)) return out;
  std::stringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) {
    if (line.compare(0, 9, "MimeType=") != 0) continue;
    std::stringstream ms(line.substr(9));
    std::string m;
    while (std::getline(ms, m, ';'))
      if (!m.empty()) out.push_back(m);
    break;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Processes

namespace {

// Child side after fork: only async-signal-safe calls.
[[noreturn]] void ExecChild(const char* program, char* const* argv, const char* folder, int errFd, bool usePath) {
  // The folder changes before exec, so a relative program path with a slash is looked up from
  // there.
  if (folder && *folder && ::chdir(folder) != 0) {
    int e = errno;
    (void)!::write(errFd, &e, sizeof e);
    ::_exit(127);
  }
  if (usePath)
    ::execvp(program, argv);
  else
    ::execv(program, argv);
  int e = errno;
  (void)!::write(errFd, &e, sizeof e);
  ::_exit(127);
}

// The argument array for exec: pointers into store, with the closing null. They are taken after
// store is complete, because a growing vector would move the strings. A copy of this struct would
// still point into the original.
struct Argv {
  std::vector<std::string> store;
  std::vector<char*> ptrs;
  Argv(const std::string& program, const std::vector<std::string>& args) {
    store.push_back(program);
    store.insert(store.end(), args.begin(), args.end());
    for (auto& s : store) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
  }
};

// Reads the exec error the child reports through the close-on-exec pipe;
// end of file means the exec succeeded.
bool ExecSucceeded(int readFd) {
  int e = 0;
  ssize_t n;
  do n = ::read(readFd, &e, sizeof e);
  while (n < 0 && errno == EINTR);
  ::close(readFd);
  return n == 0;
}

bool ValidProgram(const std::string& program, const std::vector<std::string>& args) {
  // The exec calls take C strings, so an embedded zero would silently cut an argument short.
  if (program.empty() || program.find('\0') != std::string::npos) return false;
  for (const auto& a : args)
    if (a.find('\0') != std::string::npos) return false;
  return true;
}

// Starts the program and waits for the child; detached, the child starts it in a
// grandchild and leaves at once, so the program is never our zombie.
bool Spawn(const std::string& program, const std::vector<std::string>& args, const std::string& folder, bool detached,
           int* exitStatus) {
  if (!ValidProgram(program, args)) return false;
  // Built before fork, so the child need not allocate memory.
  Argv av(program, args);
  bool usePath = program.find('/') == std::string::npos;
  int pipeFd[2];
  if (::pipe2(pipeFd, O_CLOEXEC) != 0) return false;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipeFd[0]);
    ::close(pipeFd[1]);
    return false;
  }
  if (pid == 0) {
    ::close(pipeFd[0]);
    if (detached) {
      ::setsid();
      // The grandchild inherits the pipe, so an exec that fails there is still reported.
      pid_t g = ::fork();
      if (g < 0) {
        int e = errno;
        (void)!::write(pipeFd[1], &e, sizeof e);
        ::_exit(127);
      }
      if (g != 0) ::_exit(0);
    }
    ExecChild(program.c_str(), av.ptrs.data(), folder.c_str(), pipeFd[1], usePath);
  }
  ::close(pipeFd[1]);
  // Waits for an error or for the last write end to close, by exec or by exit. The parent's own
  // end is already closed; left open, it would keep end of file from ever coming.
  bool started = ExecSucceeded(pipeFd[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // -1 stands for a child ended by a signal. When exec failed the status is 127 and the result is
  // false. Detached, it would be the status of the short-lived middle process, so SpawnDetached
  // passes null.
  if (exitStatus) *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return started;
}

}  // namespace

bool SpawnAndWait(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                  int* exitStatus) {
  return Spawn(program, args, folder, false, exitStatus);
}

bool SpawnDetached(const std::string& program, const std::vector<std::string>& args, const std::string& folder) {
  return Spawn(program, args, folder, true, nullptr);
}

// ---------------------------------------------------------------------------
// Instances

namespace {

// The class becomes part of a file name, so a slash cannot be let in.
bool ValidClass(std::string_view c) {
  if (c.empty() || c.size() > 128) return false;
  for (char ch : c)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' || ch == '-' ||
          ch == '.'))
      return false;
  return c != "." && c != "..";
}

std::mutex gLockMutex;
std::map<std::string, int> gHeld;  // class -> lock file descriptor (kept open)

}  // namespace

bool InstanceRegister(std::string_view className) {
  if (!ValidClass(className)) return false;
  std::lock_guard lock(gLockMutex);
  std::string cls(className);
  if (gHeld.count(cls)) return true;
  std::string dir = InstanceFolder();
  if (dir.empty()) return false;
  // locked under a temp name first, so a counter never sees it unlocked
  std::string tmpl = dir + "/.new-XXXXXX";
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0) return false;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  std::string final = dir + "/" + cls + "." + std::to_string(::getpid()) + ".lock";
  // The lock belongs to the open file, not to its name, so it survives the rename.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(tmpl.c_str(), final.c_str()) != 0) {
    ::unlink(tmpl.c_str());
    ::close(fd);
    return false;
  }
  // The descriptor stays open from here on; the kernel drops the lock when the process ends, even
  // by a crash.
  gHeld[cls] = fd;
  return true;
}

int32_t InstanceCount(std::string_view className) {
  if (!ValidClass(className)) return 0;
  std::string dir = InstanceFolder();
  if (dir.empty()) return 0;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  std::string prefix = std::string(className) + ".";
  int32_t count = 0;
  while (dirent* ent = ::readdir(d)) {
    std::string n = ent->d_name;
    if (n.size() <= prefix.size() + 5 || n.compare(0, prefix.size(), prefix) != 0 ||
        n.compare(n.size() - 5, 5, ".lock") != 0)
      continue;
    // For class Drenmot the name Drenmot.4711.lock leaves 4711. The digit test also keeps classes
    // apart that share a beginning: for class a, the file a.b.12.lock leaves b.12 and is skipped.
    std::string mid = n.substr(prefix.size(), n.size() - prefix.size() - 5);
    if (mid.empty() || mid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string path = dir + "/" + n;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    // A refused lock means the owner is alive; this process's own registration is counted as well.
    // Counters take a shared lock, so two of them at work do not mistake each other for an owner.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) ++count;
    } else {
      ::unlink(path.c_str());  // its owner is gone
    }
    ::close(fd);
  }
  ::closedir(d);
  return count;
}

bool InstanceHeld(std::string_view className) {
  std::lock_guard lock(gLockMutex);
  return gHeld.count(std::string(className)) > 0;
}

uint64_t PhysicalMemory() {
  long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || size <= 0) return 0;
  // Widened before multiplying, so a 32-bit long cannot overflow: 1048576 pages of 4096 bytes are
  // 4 GiB.
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

}  // namespace ts::platform
