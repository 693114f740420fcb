/*
 * Keeps the open files in one process-wide table and does binary and text I/O on them by id. An
 * open checks the table limit, gets a descriptor through OpenPlain and registers it; reads, writes
 * and seeks then look the id up on each call, and Remove closes the descriptor and drops the
 * entry. Most operations return a status and also hand it to ErrSet. Ids count upward and are not
 * reused, which lets FMark and FCloseAbove close just the files opened since a given moment.
 */
#include "core/Basic.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "base/FdIO.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/Trace.h"

namespace ts {
namespace {

struct QFileEntry {
  int32_t id = 0;
  int32_t kind = 0;  // 0 binary, -1 text
  std::string name;
  int fd = -1;
  std::string readBuf;  // text files: bytes read ahead of the current line
  size_t readPos = 0;
  bool readEnd = false;
};

struct Table {
  std::vector<QFileEntry> entries;
  int32_t nextId = 1;
  std::string lastName;
};

// The table is built on first use, so calls made during static initialisation of other units find
// it ready.
Table& T() {
  static Table t;
  return t;
}

// The pointer leads into the vector: Register may reallocate it and Remove may move another entry
// into the slot, so don't keep it across an open or a close.
QFileEntry* Entry(int32_t id) {
  for (auto& e : T().entries)
    if (e.id == id) return &e;
  return nullptr;
}

// Opens only what behaves like a file: directories, pipes and sockets are refused so that a read
// can neither fail oddly nor block.
int OpenPlain(const std::string& name, int how, bool create) {
  // O_NONBLOCK keeps the open itself from waiting, for instance on a pipe with no writer; it is
  // taken off again once the type check has passed.
  int fd = create ? ::open(name.c_str(), how | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666)
                  : ::open(name.c_str(), how | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISCHR(st.st_mode))) {
    ::close(fd);
    // Set after the close, which could change errno; each refused type reports this same code.
    errno = EISDIR;
    return -1;
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

// Hands the descriptor over to the table, which closes it in Remove. The index of an entry may
// change later, its id does not.
int32_t Register(int32_t& id, const std::string& name, int fd, int32_t kind) {
  Table& t = T();
  QFileEntry e;
  e.id = t.nextId++;
  e.kind = kind;
  e.name = name;
  e.fd = fd;
  t.entries.push_back(std::move(e));
  id = t.entries.back().id;
  return 0;
}

int64_t ReadLoop(int fd, void* buffer, int64_t count) {
  return count > 0 ? int64_t(ReadFully(fd, buffer, size_t(count))) : 0;
}

int64_t WriteLoop(int fd, const void* buffer, int64_t count) {
  return count > 0 ? int64_t(WriteFully(fd, buffer, size_t(count))) : 0;
}

// An unknown id only clears the warning. The entry goes even when close reports a failure, because
// Linux has usually released the descriptor by then and a second close could hit a number already
// in use again.
void Remove(int32_t id, int32_t line) {
  Table& t = T();
  WarnClear();
  for (size_t i = 0; i < t.entries.size(); ++i) {
    if (t.entries[i].id != id) continue;
    bool failed = ::close(t.entries[i].fd) != 0;
    // Fills the gap with the last entry instead of shifting the rest: closing index 0 of three
    // moves index 2 to 0. The test avoids moving an entry onto itself.
    if (i + 1 != t.entries.size()) t.entries[i] = std::move(t.entries.back());
    t.entries.pop_back();
    if (failed) WarnSet(kErrFile, kFileClose, line);
    return;
  }
}

}  // namespace

int32_t FOpen(int32_t& id, const std::string& name, int32_t flags) {
  MonScope mon("Basic.FOpen");
  FSetLastName(name);
  int32_t status = 0;
  // Checked before anything is opened, so a refused create doesn't truncate an existing file. With
  // 64 entries in the table the next open fails.
  if (FOpenCount() >= F_MAX_FILES) {
    status = kFileFatal;
  } else {
    // F_READONLY wins when both access bits are set; with neither, the file is opened for reading
    // and writing.
    int how = (flags & F_READONLY) ? O_RDONLY : (flags & F_WRITEONLY) ? O_WRONLY : O_RDWR;
    int fd = -1;
    if (flags & F_CREATE) {
      // Truncating needs write access, so F_CREATE with F_READONLY (4 + 1 = 5) opens with O_RDWR.
      fd = OpenPlain(name, how == O_RDONLY ? O_RDWR : how, true);
      if (fd < 0) status = kFileCreate;
    } else if (flags & F_APPEND) {
      // Without O_CREAT a missing file is an error here. The position is put at the end just once,
      // so a later FSeek can still move writes elsewhere.
      fd = OpenPlain(name, how, false);
      if (fd < 0) {
        status = kFileAppend;
      } else if (::lseek(fd, 0, SEEK_END) < 0) {
        ::close(fd);
        fd = -1;
        status = kFileSeek;
      }
    } else {
      fd = OpenPlain(name, how, false);
      if (fd < 0) status = kFileOpen;
    }
    if (status == 0) Register(id, name, fd, 0);
  }
  if (status != 0) id = NOT_FOUND;
  ErrSet(kErrFile, status, 855);
  return status;
}

int32_t FRead(int32_t id, void* buffer, int64_t count) {
  MonScope mon("Basic.FRead");
  QFileEntry* e = Entry(id);
  // An unknown id or a count of zero or less returns 0 and leaves the error state as it was.
  // FWrite does the same.
  if (!e || count <= 0) return 0;
  int32_t status = ReadLoop(e->fd, buffer, count) == count ? 0 : kFileRead;
  ErrSet(kErrFile, status, 872);
  return status;
}

bool FReadPart(int32_t id, void* buffer, int64_t count, int64_t& done) {
  QFileEntry* e = Entry(id);
  // On this early return `done` keeps the caller's value; otherwise it holds the bytes read, even
  // when the result is false.
  if (!e || count <= 0) return false;
  done = ReadLoop(e->fd, buffer, count);
  return done == count;
}

int32_t FWrite(int32_t id, const void* buffer, int64_t count) {
  MonScope mon("Basic.FWrite");
  QFileEntry* e = Entry(id);
  if (!e || count <= 0) return 0;
  int32_t status = WriteLoop(e->fd, buffer, count) == count ? 0 : kFileWrite;
  ErrSet(kErrFile, status, 900);
  return status;
}

int32_t FSeek(int32_t id, int64_t position) {
  MonScope mon("Basic.FSeek");
  QFileEntry* e = Entry(id);
  if (!e) return 0;
  // Negative positions are turned away before lseek. A position past the end of a regular file is
  // accepted, and the file grows only when something is written there.
  int32_t status = (position >= 0 && ::lseek(e->fd, position, SEEK_SET) == position) ? 0 : kFileSeek;
  ErrSet(kErrFile, status, 917);
  return status;
}

int64_t FSize(int32_t id) {
  QFileEntry* e = Entry(id);
  if (!e) return F_UNKNOWN_ID;
  struct stat st {};
  if (::fstat(e->fd, &st) != 0) return 0;
  return st.st_size;
}

int64_t FPos(int32_t id) {
  QFileEntry* e = Entry(id);
  if (!e) return F_UNKNOWN_ID;
  // Asks the descriptor, so for a text file being read this is the end of the bytes fetched ahead,
  // not the start of the next line.
  off_t p = ::lseek(e->fd, 0, SEEK_CUR);
  return p < 0 ? 0 : static_cast<int64_t>(p);
}

void FClose(int32_t id) {
  MonScope mon("Basic.FClose");
  Remove(id, 931);
}

int32_t FDelete(const std::string& name) {
  MonScope mon("Basic.FDelete");
  FSetLastName(name);
  int32_t status = 0;
  struct stat st {};
  // lstat looks at the link itself, so a symbolic link whose target is gone is still removed.
  if (::lstat(name.c_str(), &st) == 0) {
    // Unlinking needs no write permission on the file itself, so read-only files go too.
    if (::unlink(name.c_str()) != 0) status = kFileDelete;
  } else if (errno != ENOENT && errno != ENOTDIR) {
    // ENOENT and ENOTDIR both mean there is nothing by that name, which counts as success; other
    // lookup errors don't.
    status = kFileDelete;
  }
  ErrSet(kErrFile, status, 791);
  return status;
}

int32_t FRename(const std::string& oldName, const std::string& newName) {
  MonScope mon("Basic.FRename");
  ErrClear();
  FSetLastName(oldName);
  int32_t status = 0;
  // Never replace an existing target (plain rename would).
  if (::renameat2(AT_FDCWD, oldName.c_str(), AT_FDCWD, newName.c_str(), RENAME_NOREPLACE) != 0) {
    // An existing target gives EEXIST and goes straight to the failure branch. Only codes that can
    // mean the flag is unsupported lead to the second way.
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
      // file system without the flag: link + unlink refuses an existing target as well
      if (::link(oldName.c_str(), newName.c_str()) == 0)
        ::unlink(oldName.c_str());
      else
        status = kFileRename;
    } else {
      status = kFileRename;
    }
  }
  if (status != 0) ErrSet(kErrFile, status, 988);
  return status;
}

double FSizeByName(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  if (::access(name.c_str(), R_OK) != 0) return 0;
  return static_cast<double>(st.st_size);
}

int32_t TXTOpen(int32_t& id, const std::string& name, int32_t flags) {
  MonScope mon("Basic.TXTOpen");
  FSetLastName(name);
  int32_t status = 0;
  if (FOpenCount() >= F_MAX_FILES) {
    status = kFileFatal;
  } else {
    int fd = -1;
    if (flags & F_CREATE) {
      fd = OpenPlain(name, O_WRONLY, true);
      if (fd < 0) status = kFileCreate;
    } else if (flags & F_APPEND) {
      // O_APPEND makes the kernel put each write at the current end of the file, unlike the single
      // seek in FOpen.
      fd = OpenPlain(name, O_WRONLY | O_APPEND, false);
      if (fd < 0) status = kFileAppend;
    } else {
      fd = OpenPlain(name, O_RDONLY, false);
      if (fd < 0) status = kFileOpen;
    }
    if (status == 0) Register(id, name, fd, -1);
  }
  if (status != 0) id = NOT_FOUND;
  ErrSet(kErrFile, status, 1053);
  return status;
}

int32_t TXTWrite(int32_t id, const std::string& text) {
  MonScope mon("Basic.TXTWrite");
  QFileEntry* e = Entry(id);
  if (!e) return 0;
  // Text and line end go out as one buffer: "ab" becomes 4 bytes, and a shorter result counts as a
  // write error.
  std::string line = text + "\r\n";
  int64_t n = static_cast<int64_t>(line.size());
  int32_t status = WriteLoop(e->fd, line.data(), n) == n ? 0 : kFileWrite;
  ErrSet(kErrFile, status, 1087);
  return status;
}

// Collects one line across as many chunks as it takes. The bytes after its LF stay in readBuf from
// readPos on, for the next call.
bool TXTReadLn(int32_t id, std::string& line) {
  QFileEntry* e = Entry(id);
  if (!e) return false;
  line.clear();
  for (;;) {
    size_t nl = e->readBuf.find('\n', e->readPos);
    if (nl != std::string::npos) {
      line.append(e->readBuf, e->readPos, nl - e->readPos);
      e->readPos = nl + 1;
      // The CR is tested on the collected line, not in the buffer, so a CR LF pair split between
      // two chunks is still removed whole.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
    // No LF in the rest of the buffer: keep it as the start of the line and empty the buffer
    // before refilling.
    line.append(e->readBuf, e->readPos, std::string::npos);
    e->readBuf.clear();
    e->readPos = 0;
    if (e->readEnd) break;
    char chunk[8192];
    ssize_t n = ::read(e->fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      e->readEnd = true;
      break;
    }
    e->readBuf.assign(chunk, static_cast<size_t>(n));
  }
  // At the end, leftover text without an LF still counts as a line; with nothing left the loop of
  // the caller stops.
  if (line.empty()) return false;
  if (line.back() == '\r') line.pop_back();
  return true;
}

void TXTClose(int32_t id) {
  MonScope mon("Basic.TXTClose");
  Remove(id, 1101);
}

int32_t FOpenCount() { return static_cast<int32_t>(T().entries.size()); }

// The index holds only until the next close, which may move the last entry.
int32_t FFind(int32_t id) {
  const auto& e = T().entries;
  for (size_t i = 0; i < e.size(); ++i)
    if (e[i].id == id) return static_cast<int32_t>(i);
  return NOT_FOUND;
}

int32_t FFileId(int32_t index) {
  if (index < 0 || index >= FOpenCount()) return NOT_FOUND;
  return T().entries[static_cast<size_t>(index)].id;
}

std::string FFileName(int32_t index) {
  if (index < 0 || index >= FOpenCount()) return std::string();
  return T().entries[static_cast<size_t>(index)].name;
}

bool FIsText(int32_t index) {
  if (index < 0 || index >= FOpenCount()) return false;
  return T().entries[static_cast<size_t>(index)].kind != 0;
}

int32_t FMark() { return T().nextId; }

// With mark 5, ids 5 and 6 are closed and 4 stays open.
void FCloseAbove(int32_t mark) {
  auto& e = T().entries;
  // Going down is what makes Remove's gap filling harmless: an entry moved into slot i comes from
  // a higher index and has already been checked.
  for (size_t i = e.size(); i-- > 0;) {
    if (i >= e.size() || e[i].id < mark) continue;
    int32_t id = e[i].id;
    if (e[i].kind != 0)
      TXTClose(id);
    else
      FClose(id);
  }
}

const std::string& FLastName() { return T().lastName; }
void FSetLastName(const std::string& name) { T().lastName = name; }

void DiskSpace(const std::string& root, int64_t& total, int64_t& free) {
  struct statvfs vs {};
  if (::statvfs(root.c_str(), &vs) != 0) return;
  // The product is formed in 128 bits so that it can't overflow before the division: 1000 blocks
  // of 4096 bytes give 4000. When statvfs fails, both outputs stay unchanged.
  total = static_cast<int64_t>((static_cast<unsigned __int128>(vs.f_blocks) * vs.f_frsize) / 1024);
  // f_bavail leaves out the blocks reserved for privileged users.
  free = static_cast<int64_t>((static_cast<unsigned __int128>(vs.f_bavail) * vs.f_frsize) / 1024);
}

}  // namespace ts
