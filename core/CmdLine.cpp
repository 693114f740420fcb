/*
 * Splits the argument vector into switches and files, and cuts plain text into blocks at a marker.
 * CmdLine_Get supplies a copy of the arguments and a start position; the caller passes both to
 * CmdLine_CmdNext until it returns false. The cursor is the only state kept between those calls,
 * so Next works out from the earlier elements whether "--" has gone by. The text functions use a
 * 1-based cursor in the same way.
 */
#include "core/CmdLine.h"

#include <fcntl.h>
#include <unistd.h>
#include <mutex>
#include <optional>

#include "base/Names.h"

namespace ts {
namespace {

std::mutex gArgsMutex;
// Empty optional means not set, which differs from a vector set to hold no arguments.
std::optional<std::vector<std::string>> gArgs;

// The kernel ends each argument with a NUL. An empty argument stays as an empty element, but the
// final NUL adds none: "prog\0/Start\0" gives two elements.
std::vector<std::string> ReadProcCmdline() {
  std::vector<std::string> out;
  int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  std::string all;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    all.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  size_t start = 0;
  while (start < all.size()) {
    size_t z = all.find('\0', start);
    if (z == std::string::npos) z = all.size();
    out.emplace_back(all, start, z - start);
    start = z + 1;
  }
  return out;
}

// The switch an element names, or nullptr when the element is a file.
const std::string* SwitchOf(std::string_view element, const std::vector<std::string>& switches,
                            std::string_view& valueOut) {
  // A lone "/" is too short to name a switch and is taken as a file.
  if (element.size() < 2 || element.front() != '/') return nullptr;
  std::string_view body = element.substr(1);
  size_t eq = body.find('=');
  // Without "=" the whole body is the name. A path such as /home/a.txt matches no switch name and
  // so ends up as a file.
  std::string_view name = body.substr(0, eq);
  for (const auto& s : switches) {
    if (!SameName(name, s)) continue;
    std::string_view v = eq == std::string_view::npos ? std::string_view() : body.substr(eq + 1);
    // Strips one pair of matching quotes: /OpenFile="a b" gives the value a b. The size test keeps
    // a single quote character from counting as both ends.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
      v = v.substr(1, v.size() - 2);
    valueOut = v;
    return &s;
  }
  return nullptr;
}

// Walks the elements; `filesOnly` is set once "--" was seen before `position`.
bool Next(const std::vector<std::string>& text, std::string& name, std::string& value, int32_t& position,
          const std::vector<std::string>& switches) {
  name.clear();
  value.clear();
  // Element 0 is the program, so the walk never starts before 1.
  if (position < 1) position = 1;
  bool filesOnly = false;
  for (int32_t i = 1; i < position && static_cast<size_t>(i) < text.size(); ++i)
    if (text[static_cast<size_t>(i)] == "--") {
      filesOnly = true;
      break;
    }
  while (static_cast<size_t>(position) < text.size()) {
    const std::string& el = text[static_cast<size_t>(position)];
    // Advanced before the element is judged, so skipped elements are not seen again and the next
    // call starts after the one returned.
    ++position;
    if (el.empty()) continue;
    if (!filesOnly) {
      // Only the first "--" is swallowed; a later one is returned as a file.
      if (el == "--") {
        filesOnly = true;
        continue;
      }
      std::string_view v;
      if (const std::string* s = SwitchOf(el, switches, v)) {
        name = *s;
        value = v;
        return true;
      }
    }
    value = el;
    return true;
  }
  return false;
}

}  // namespace

const std::vector<std::string>& CmdLine_ProgramSwitches() {
  static const std::vector<std::string> names = {"OpenSeq",   "OpenFile", "OpenList", "OpenSession", "SaveVideo",
                                                 "SaveAudio", "Start",    "Exit",     "Log",         "Uninst"};
  return names;
}

void CmdLine_SetArgs(std::vector<std::string> args) {
  std::lock_guard lock(gArgsMutex);
  gArgs = std::move(args);
}

// Copies under the lock, so the caller's vector isn't affected by a later CmdLine_SetArgs.
void CmdLine_Get(int32_t& position, std::vector<std::string>& text) {
  {
    std::lock_guard lock(gArgsMutex);
    if (gArgs)
      text = *gArgs;
    else
      text = ReadProcCmdline();
  }
  position = 1;
}

bool CmdLine_CmdNext(const std::vector<std::string>& text, std::string& name, std::string& value, int32_t& position) {
  return Next(text, name, value, position, CmdLine_ProgramSwitches());
}

bool CmdLine_CmdNext(const std::vector<std::string>& text, std::string& name, std::string& value, int32_t& position,
                     const std::vector<std::string>& switches) {
  return Next(text, name, value, position, switches);
}

bool CmdLine_CmdExists(const std::vector<std::string>& text, std::string_view name,
                       const std::vector<std::string>& switches) {
  std::string n, v;
  int32_t pos = 1;
  // Files come back with an empty name and are passed over. A switch after "--" is a file too and
  // doesn't count, nor does a name absent from `switches`.
  while (Next(text, n, v, pos, switches))
    if (!n.empty() && SameName(n, name)) return true;
  return false;
}

bool CmdLine_CmdExists(const std::vector<std::string>& text, std::string_view name) {
  return CmdLine_CmdExists(text, name, CmdLine_ProgramSwitches());
}

bool FindNextMarker(std::string_view text, std::string_view marker, int32_t& position) {
  if (marker.empty() || position < 1) return false;
  // Must come before the subtraction below, which would wrap around in unsigned arithmetic.
  if (marker.size() > text.size()) return false;
  // With 10 characters and a marker of 2, the last possible start is 9. On false `position` is
  // left alone.
  size_t lastStart = text.size() - marker.size() + 1;  // 1-based
  if (static_cast<size_t>(position) > lastStart) return false;
  size_t at = text.find(marker, static_cast<size_t>(position) - 1);
  if (at == std::string_view::npos) return false;
  position = static_cast<int32_t>(at + 1);
  return true;
}

// With "ab\r\ncd" and marker CR LF, the first call gives "ab" and position 5, the second "cd" and
// position 7, the third false. A marker at the very end yields no extra empty block.
bool GetNextBlock(std::string_view text, std::string_view marker, std::string& block, int32_t& position) {
  block.clear();
  if (position < 1 || static_cast<size_t>(position) > text.size()) return false;
  int32_t start = position;
  int32_t p = position;
  if (FindNextMarker(text, marker, p)) {
    block.assign(text.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(p - start)));
    position = p + static_cast<int32_t>(marker.size());
  } else {
    block.assign(text.substr(static_cast<size_t>(start) - 1));
    position = static_cast<int32_t>(text.size()) + 1;
  }
  // Progress decides the result, not the block: a marker right at the cursor gives an empty block
  // and true.
  return position != start;
}

bool GetNextLine(std::string_view text, std::string& line, int32_t& position) {
  return GetNextBlock(text, "\r\n", line, position);
}

}  // namespace ts
