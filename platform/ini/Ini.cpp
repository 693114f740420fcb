/*
 * Edits key/value settings text and stores it in files. Reads and changes resolve the name to a
 * path and, under one mutex, ask Current for the cached document, which is reloaded when the
 * file's signature differs. A read takes its value from that document, while a change runs on a
 * copy inside Modify, which stores the result and drops the cache entry. A document is a plain
 * list of lines without an index, so lookups parse the lines again and edits only replace, insert
 * or erase lines.
 */
#include "platform/ini/Ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "base/FdIO.h"
#include "base/Names.h"
#include "base/SafeWrite.h"

namespace ts::platform {
namespace {

constexpr size_t npos = std::string::npos;
// A profile file larger than this is not a settings file; reading it gives
// the defaults and writing it fails instead of loading it whole.
constexpr off_t kMaxFileSize = 16 * 1024 * 1024;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Join(std::string_view a, std::string_view b, std::string_view c) {
  std::string out;
  out.reserve(a.size() + b.size() + c.size());
  out.append(a).append(b).append(c);
  return out;
}

// The result is a view into the caller's text and must not outlive it. A carriage return is
// dropped only at the back; one at the front stops the trimming.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The explicit length 3 keeps the NUL in the search set; built from the bare literal, the view
// would end before it.
bool HasControl(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != npos; }

// The section name of a header line, or nullopt when the line is none.
std::optional<std::string_view> HeaderName(std::string_view line) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() != '[') return std::nullopt;
  t.remove_prefix(1);
  // A missing "]" is tolerated and text after it is ignored, so "[Main" and "[ Main ] rest" both
  // name the section Main.
  size_t close = t.find(']');
  if (close != npos) t = t.substr(0, close);
  return Trim(t);
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

// Key and value of a key line; comments, blank lines and lines without "="
// are no keys.
std::optional<KeyLine> ParseKeyLine(std::string_view line) {
  std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '[') return std::nullopt;
  // The first "=" splits the line, so "a = b=c" gives the key a and the value "b=c".
  size_t eq = t.find('=');
  if (eq == npos) return std::nullopt;
  KeyLine kl{Trim(t.substr(0, eq)), Trim(t.substr(eq + 1))};
  if (kl.key.empty()) return std::nullopt;
  return kl;
}

// The length test keeps a lone quote character, whose front and back are the same byte. Only a
// matching outer pair goes: 'a' becomes a, while a value opening with one kind of quote and
// closing with the other stays whole.
std::string Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  return std::string(v);
}

}  // namespace

IniDocument IniDocument::Parse(std::string_view bytes) {
  IniDocument doc;
  // The mark has to go before the lines are split, or a header on the first line would not start
  // with "[" and its section would not be found.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    doc.bom_ = true;
    bytes.remove_prefix(3);
  }
  size_t start = 0;
  // A final line feed adds no empty line: "a\nb\n" and "a\nb" both give two lines.
  while (start < bytes.size()) {
    size_t nl = bytes.find('\n', start);
    size_t end = nl == npos ? bytes.size() : nl;
    std::string_view line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    doc.lines_.emplace_back(line);
    if (nl == npos) break;
    start = nl + 1;
  }
  return doc;
}

size_t IniDocument::FindSection(std::string_view section) const {
  std::string_view want = Trim(section);
  for (size_t i = 0; i < lines_.size(); ++i) {
    auto name = HeaderName(lines_[i]);
    if (name && SameName(*name, want)) return i;
  }
  return npos;
}

// The next header of whatever name ends the section; the last section runs to the end of the
// document.
size_t IniDocument::SectionEnd(size_t header) const {
  size_t i = header + 1;
  while (i < lines_.size() && !HeaderName(lines_[i])) ++i;
  return i;
}

size_t IniDocument::FindKey(size_t header, std::string_view key) const {
  std::string_view want = Trim(key);
  size_t end = SectionEnd(header);
  for (size_t i = header + 1; i < end; ++i) {
    auto kl = ParseKeyLine(lines_[i]);
    if (kl && SameName(kl->key, want)) return i;
  }
  return npos;
}

bool IniDocument::HasSection(std::string_view section) const { return FindSection(section) != npos; }

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
  size_t h = FindSection(section);
  if (h == npos) return std::nullopt;
  size_t k = FindKey(h, key);
  if (k == npos) return std::nullopt;
  // FindKey returns only lines that parsed as a key, so parsing the same line again yields a value
  // to dereference.
  return Unquote(ParseKeyLine(lines_[k])->value);
}

bool IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  // All three checks come before the first edit, which is what leaves the document unchanged on a
  // refusal.
  if (!IniValidSection(section) || !IniValidKey(key) || !IniValidValue(value)) return false;
  std::string_view k = Trim(key);
  size_t h = FindSection(section);
  if (h == npos) {
    lines_.push_back(Join("[", Trim(section), "]"));
    lines_.push_back(Join(k, "=", value));
    return true;
  }
  size_t at = FindKey(h, k);
  if (at != npos) {
    // keep the spelling the file already has for the key
    std::string stored(ParseKeyLine(lines_[at])->key);
    lines_[at] = Join(stored, "=", value);
    return true;
  }
  size_t end = SectionEnd(h);
  // Tracks the place after the last key. With the header at 4, keys at 5 and 6, a blank line at 7
  // and the next header at 8, the new line goes in at 7, before the blank one. A section without
  // keys gets it directly below the header.
  size_t insert = h + 1;
  for (size_t i = h + 1; i < end; ++i)
    if (ParseKeyLine(lines_[i])) insert = i + 1;
  lines_.insert(lines_.begin() + static_cast<ptrdiff_t>(insert), Join(k, "=", value));
  return true;
}

bool IniDocument::DeleteKey(std::string_view section, std::string_view key) {
  size_t h = FindSection(section);
  if (h == npos) return false;
  size_t k = FindKey(h, key);
  if (k == npos) return false;
  lines_.erase(lines_.begin() + static_cast<ptrdiff_t>(k));
  return true;
}

bool IniDocument::DeleteSection(std::string_view section) {
  size_t h = FindSection(section);
  if (h == npos) return false;
  // Comments and blank lines standing before the next header count as part of this section and go
  // with it.
  lines_.erase(lines_.begin() + static_cast<ptrdiff_t>(h), lines_.begin() + static_cast<ptrdiff_t>(SectionEnd(h)));
  return true;
}

std::string IniDocument::Serialize() const {
  std::string out = bom_ ? "\xEF\xBB\xBF" : "";
  // Parse removed the line ends, so a file that used bare line feeds comes out with CRLF
  // throughout after its first rewrite.
  for (const auto& l : lines_) {
    out += l;
    out += "\r\n";
  }
  return out;
}

bool IniValidSection(std::string_view section) {
  // The control check looks at the untrimmed text, because Trim would hide a carriage return at
  // the end.
  return !Trim(section).empty() && !HasControl(section) && section.find(']') == npos;
}

bool IniValidKey(std::string_view key) {
  std::string_view t = Trim(key);
  // The first character is tested after trimming, since Set writes the trimmed key: " ;x" would be
  // stored as ";x" and read back as a comment.
  return !t.empty() && !HasControl(key) && key.find('=') == npos && t.front() != '[' && t.front() != ';';
}

bool IniValidValue(std::string_view value) { return !HasControl(value); }

// ---------------------------------------------------------------------------
// Files

namespace {

std::string ConfigHome() {
  const char* x = std::getenv("XDG_CONFIG_HOME");
  // Only an absolute path is accepted; an empty or relative setting falls through to HOME.
  if (x && x[0] == '/') return x;
  const char* home = std::getenv("HOME");
  return std::string(home && home[0] == '/' ? home : "/tmp") + "/.config";
}

// Identifies one state of a file on disk. The default value stands for a missing file, so the
// empty document of such a file can be cached too, until the file appears.
struct Signature {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  struct timespec mtime {};
  bool operator==(const Signature& o) const {
    return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

Signature SignatureOf(const struct stat& st) {
  Signature s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtime = st.st_mtim;
  return s;
}

struct CacheEntry {
  Signature sig;
  IniDocument doc;
};

// Guards gCache and also the entries Current points into, so a caller must hold it until it has
// finished with the returned pointer.
std::mutex gMutex;
std::map<std::string, CacheEntry> gCache;

// Reads the whole file; false when it cannot be read (missing files read as
// empty documents with exists = false).
bool LoadFile(const std::string& path, CacheEntry& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    out = CacheEntry{};
    return errno == ENOENT || errno == ENOTDIR;
  }
  struct stat st {};
  // Checked on the open descriptor, so the type and size belong to the very file that is read
  // next.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) {
    ::close(fd);
    return false;
  }
  std::string bytes;
  bytes.resize(static_cast<size_t>(st.st_size));
  const size_t got = ReadFully(fd, bytes.data(), bytes.size());
  ::close(fd);
  // A short read would otherwise leave a tail of zero bytes from the resize, to be parsed as text.
  bytes.resize(got);
  out.sig = SignatureOf(st);
  out.doc = IniDocument::Parse(bytes);
  return true;
}

// The current document of a file, re-read when the file changed on disk.
// nullptr when the file exists but cannot be read.
CacheEntry* Current(const std::string& path) {
  struct stat st {};
  Signature now;
  // When stat fails, the signature keeps its default and matches the entry cached for a missing
  // file.
  if (::stat(path.c_str(), &st) == 0) now = SignatureOf(st);
  auto it = gCache.find(path);
  if (it != gCache.end() && it->second.sig == now) return &it->second;
  CacheEntry fresh;
  if (!LoadFile(path, fresh)) {
    // Drops the outdated copy, so that a file that became unreadable is not served from old
    // contents.
    gCache.erase(path);
    return nullptr;
  }
  return &(gCache[path] = std::move(fresh));
}

// Through the safe writer, so a reader never sees half a file and a full disk
// loses nothing; a new settings file is private to the user.
bool StoreFile(const std::string& path, const IniDocument& doc) {
  const std::string bytes = doc.Serialize();
  return SafeWrite(path, bytes.data(), bytes.size(), 0600).Ok();
}

// Our own config folders may not exist yet; other folders are the caller's.
void MakeOwnFolder(const std::string& path) {
  std::string base = ConfigHome();
  // The slash is part of the comparison: with the base "/home/u/.config", a path under
  // "/home/u/.config2" does not match.
  if (path.compare(0, base.size() + 1, base + "/") != 0) return;
  ::mkdir(base.c_str(), 0700);
  size_t slash = path.rfind('/');
  // For a file directly in the base folder the last slash sits at base.size(), and there is no
  // subfolder to make.
  if (slash > base.size()) ::mkdir(path.substr(0, slash).c_str(), 0700);
}

template <class Op>
bool Modify(std::string_view file, Op op) {
  if (file.empty()) return false;
  std::string path = IniResolvePath(file);
  std::lock_guard lock(gMutex);
  CacheEntry* cur = Current(path);
  if (!cur) return false;
  // Works on a copy, so a refused operation or a failed store never alters the cached document.
  IniDocument doc = cur->doc;
  // An operation that returns false ends here without a write; deleting a key that does not exist
  // leaves the file untouched.
  if (!op(doc)) return false;
  MakeOwnFolder(path);
  bool ok = StoreFile(path, doc);
  gCache.erase(path);  // the next read stats the new file
  return ok;
}

}  // namespace

std::string IniResolvePath(std::string_view fileName) {
  if (fileName.find('/') != npos) return std::string(fileName);
  if (SameName(fileName, "win.ini")) return ConfigHome() + "/quorvik.ini";
  return ConfigHome() + "/tessaloom/" + std::string(fileName);
}

std::string IniRead(std::string_view file, std::string_view section, std::string_view key, std::string_view def) {
  while (!def.empty() && IsBlank(def.back())) def.remove_suffix(1);
  if (file.empty()) return std::string(def);
  std::string path = IniResolvePath(file);
  std::lock_guard lock(gMutex);
  CacheEntry* cur = Current(path);
  if (!cur) return std::string(def);
  auto v = cur->doc.Get(section, key);
  return v ? *v : std::string(def);
}

bool IniWrite(std::string_view file, std::string_view section, std::string_view key, std::string_view value) {
  return Modify(file, [&](IniDocument& d) { return d.Set(section, key, value); });
}

bool IniWriteBatch(std::string_view file, std::string_view section,
                   const std::vector<std::pair<std::string, std::string>>& values) {
  bool all = true;
  bool stored = Modify(file, [&](IniDocument& d) {
    // Set stands before "&& all" so that it still runs after an earlier refusal. The lambda
    // returns true regardless, which lets the accepted keys reach the file while `all` carries the
    // refusal to the caller.
    for (const auto& [key, value] : values) all = d.Set(section, key, value) && all;
    return true;
  });
  return stored && all;
}

bool IniDeleteKey(std::string_view file, std::string_view section, std::string_view key) {
  return Modify(file, [&](IniDocument& d) { return d.DeleteKey(section, key); });
}

bool IniDeleteSection(std::string_view file, std::string_view section) {
  return Modify(file, [&](IniDocument& d) { return d.DeleteSection(section); });
}

void IniFlush(std::string_view file) {
  std::lock_guard lock(gMutex);
  gCache.erase(IniResolvePath(file));
}

}  // namespace ts::platform
