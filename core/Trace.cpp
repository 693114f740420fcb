/*
 * Keeps a stack of routine names and writes a text log whose error and warning entries show that
 * stack. One shared Monitor holds the state: its atomic flag turns stack and log on, and its mutex
 * guards the names and the depth. TraceStart creates the file before it sets the flag; from then
 * on MonEnter and MonLeave move the stack, and the entry writers end in TraceWriteLine, which
 * opens, appends and closes for each line. Lines offered while the flag is off are dropped.
 */
#include "core/Trace.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "base/FdIO.h"
#include "core/Basic.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/Helpers.h"

namespace ts {
namespace {

struct Monitor {
  std::atomic<bool> tracing{false};
  std::mutex lock;  // the audio timer thread also enters and leaves
  std::array<std::string, MON_MAX_NAMES> names;
  int32_t depth = 0;
  std::string file;
  bool fileSet = false;
  bool writing = false;  // a line is being written: nothing inside writes again
};

Monitor& M() {
  static Monitor m;
  return m;
}

std::string U32(int32_t v) { return std::to_string(static_cast<uint32_t>(v)); }

// "6.1.0-13-amd64" -> {6, 1, 0}
void ParseRelease(const char* release, uint32_t out[3]) {
  const char* p = release;
  const char* end = release + std::char_traits<char>::length(release);
  for (int i = 0; i < 3; ++i) {
    out[i] = 0;
    auto r = std::from_chars(p, end, out[i]);
    p = r.ptr;
    if (p < end && *p == '.')
      ++p;
    else
      break;
  }
}

bool MakeDir0700(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  // An existing path is accepted only if it is itself a directory: lstat does not follow a
  // symbolic link, so a link to a directory gives false.
  if (errno != EEXIST) return false;
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string HomeDir() {
  const char* h = std::getenv("HOME");
  if (h && *h == '/') return h;
  if (struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

}  // namespace

void MonEnter(const char* name) {
  Monitor& m = M();
  if (!m.tracing.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> g(m.lock);
  if (m.depth < MON_MAX_NAMES) m.names[static_cast<size_t>(m.depth++)] = name ? name : "";
}

void MonLeave() noexcept {
  Monitor& m = M();
  if (!m.tracing.load(std::memory_order_relaxed)) return;
  std::lock_guard<std::mutex> g(m.lock);
  // A routine entered while tracing was off can leave after it came on, so there may be no name of
  // its own to pop.
  if (m.depth > 0) --m.depth;
}

int32_t MonDepth() {
  std::lock_guard<std::mutex> g(M().lock);
  return M().depth;
}

void MonReset() {
  std::lock_guard<std::mutex> g(M().lock);
  M().depth = 0;
}

std::string TraceDir() {
  std::string base;
  const char* x = std::getenv("XDG_STATE_HOME");
  if (x && *x == '/') {
    base = x;
    // a state folder named but not made yet would lose the log
    ::mkdir(base.c_str(), 0700);
  } else {
    // mkdir makes one level at a time, so .local has to exist before state, and state before the
    // log folder. A folder that is already there merely makes the call fail, which is ignored.
    base = HomeDir() + "/.local";
    ::mkdir(base.c_str(), 0755);
    base += "/state";
    ::mkdir(base.c_str(), 0755);
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string dir = base + "/tessaloom";
  MakeDir0700(dir);
  return dir + "/";
}

void TraceSetFile(const std::string& name) {
  M().file = name;
  M().fileSet = true;
}

const std::string& TraceGetFile() {
  Monitor& m = M();
  // The default path is worked out on first need, which also creates its folder, and then kept: a
  // later change of XDG_STATE_HOME has no effect.
  if (!m.fileSet) {
    m.file = TraceDir() + "trace.txt";
    m.fileSet = true;
  }
  return m.file;
}

bool TraceIsOn() { return M().tracing.load(std::memory_order_relaxed); }

void TraceStop() {
  Monitor& m = M();
  m.tracing = false;
  std::lock_guard<std::mutex> g(m.lock);
  m.depth = 0;
}

void TraceStart(const std::string& title) {
  ErrLockGuard lock;
  // With the flag cleared first, a failure to remove or create the file below leaves tracing off.
  TraceStop();
  const std::string file = TraceGetFile();
  // Removing the old entry gives the log a new file: a link at this name is replaced, not written
  // through. A missing file is no failure.
  if (::unlink(file.c_str()) != 0 && errno != ENOENT) return;
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ::close(fd);
  // Has to come before the header lines, which TraceWriteLine would otherwise drop.
  M().tracing = true;
  MonReset();

  TraceWriteLine(title);
  std::time_t now = std::time(nullptr);
  std::tm lt{};
  ::localtime_r(&now, &lt);
  char when[64];
  std::snprintf(when, sizeof when, "%04d-%02d-%02d, %02d:%02d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday,
                lt.tm_hour, lt.tm_min);
  TraceWriteLine(std::string("Trace started at ") + when);
  try {
    struct utsname u {};
    // The throw skips both the OS and the CPU line; the handler swallows it, so the closing row of
    // dashes is still written.
    if (::uname(&u) != 0) throw std::runtime_error("uname");
    uint32_t v[3];
    ParseRelease(u.release, v);
    TraceWriteLine(std::string("OS: ") + u.sysname + " v" + std::to_string(v[0]) + "." + std::to_string(v[1]) +
                   " - build " + std::to_string(v[2] & 0xFFFF));
    long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    TraceWriteLine(std::string("CPU: ") + u.machine + ", processors: " + std::to_string(cpus < 1 ? 1 : cpus));
  } catch (...) {
  }
  TraceWriteLine(std::string(40, '-'));
}

void TraceWriteLine(const std::string& text) {
  Monitor& m = M();
  if (!m.tracing.load(std::memory_order_relaxed) || m.writing) return;
  // Written past the file table, so that a trace line never closes away the current warning,
  // changes the last file name or fails because 64 files are open.
  m.writing = true;
  // Without O_CREAT the line goes only to a file that exists already, as after TraceStart; if the
  // open fails, the line is lost silently.
  int fd = ::open(TraceGetFile().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd >= 0) {
    std::string line = text + "\r\n";
    WriteFully(fd, line.data(), line.size());
    ::close(fd);
  }
  m.writing = false;
}

// Text made of a, CR LF, CR LF, b gives the lines #a, # and #b, while a CR LF at the very end adds
// no empty line.
void TraceWrite(const std::string& text) {
  if (!TraceIsOn() || text.empty()) return;
  size_t start = 0;
  for (;;) {
    size_t at = text.find("\r\n", start);
    if (at == std::string::npos) {
      if (start < text.size()) TraceWriteLine("#" + text.substr(start));
      return;
    }
    TraceWriteLine("#" + text.substr(start, at - start));
    start = at + 2;
    if (start == text.size()) return;
  }
}

void TraceMemory() {
  if (!TraceIsOn()) return;
  try {
    std::ifstream in("/proc/meminfo");
    if (!in) return;
    int64_t memTotal = 0, memAvail = 0, swapTotal = 0, swapFree = 0;
    std::string key;
    int64_t value = 0;
    std::string unit;
    std::string line;
    while (std::getline(in, line)) {
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      key = line.substr(0, colon);
      size_t p = line.find_first_not_of(' ', colon + 1);
      if (p == std::string::npos) continue;
      value = 0;
      // Reads the digits and stops at the blank before the unit: "MemTotal:   16384 kB" gives
      // 16384. A key that is not found leaves its figure at 0.
      std::from_chars(line.data() + p, line.data() + line.size(), value);
      if (key == "MemTotal")
        memTotal = value;
      else if (key == "MemAvailable")
        memAvail = value;
      else if (key == "SwapTotal")
        swapTotal = value;
      else if (key == "SwapFree")
        swapFree = value;
    }
    TraceWrite("Physical memory:");
    TraceWrite("  total: " + IntToStrSep(memTotal) + "k, free: " + IntToStrSep(memAvail) + "k");
    TraceWrite("Swap memory:");
    TraceWrite("  total: " + IntToStrSep(swapTotal) + "k, free: " + IntToStrSep(swapFree) + "k");
  } catch (...) {
  }
}

void TraceDisk(const std::string& root) {
  if (!TraceIsOn()) return;
  int64_t total = 0, free = 0;
  DiskSpace(root, total, free);
  TraceWrite("Drive " + root);
  TraceWrite("  total: " + IntToStrSep(total) + "k, free: " + IntToStrSep(free) + "k");
}

void TraceChain(std::string& text) {
  Monitor& m = M();
  if (!m.tracing.load(std::memory_order_relaxed)) return;
  // Held through the loop, since another thread's MonEnter may rewrite a name while it is being
  // copied.
  std::lock_guard<std::mutex> g(m.lock);
  text.clear();
  for (int32_t i = 0; i < m.depth; ++i) {
    if (i) text += ':';
    text += m.names[static_cast<size_t>(i)];
  }
}

// The leading character tells the lines apart: ! for the error, @ for the name chain with the line
// number, # for the figures that TraceMemory and TraceDisk send through TraceWrite.
void TraceError(int32_t category, int32_t code, int32_t line) {
  if (!TraceIsOn()) return;
  TraceWriteLine("!" + U32(category) + ":" + U32(code) + ";\"" + ErrText(category, code) + "\"");
  std::string chain;
  TraceChain(chain);
  TraceWriteLine("@" + chain + ";" + std::to_string(line));
  TraceMemory();
  TraceDisk("/");
}

void TraceWarning(int32_t category, int32_t code, int32_t line) {
  if (!TraceIsOn()) return;
  TraceWriteLine("?" + U32(category) + ":" + U32(code) + ";\"" + ErrTextStored(category, code, WarnStoredText()) +
                 "\"");
  std::string chain;
  TraceChain(chain);
  TraceWriteLine("@" + chain + ";" + std::to_string(line));
  TraceMemory();
  TraceDisk("/");
}

}  // namespace ts
