/*
 * Keeps a table of heap blocks, each tied to the address of the variable that holds it.
 * Allocation, resize, free and swap requests look an entry up by linear search and then change the
 * table and the heap together. Entries carry a rising serial, so a caller can take a mark and
 * later free what was registered since. Removal reorders the table, so an index holds only until
 * the next free. The table has no locking of its own.
 */
#include "core/Memory.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/Basic.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/Helpers.h"
#include "core/Trace.h"

namespace ts {
namespace {

struct QMemHandle {
  void* block = nullptr;
  const void* owner = nullptr;
  // Enlarged byte count actually allocated, not the size the caller asked for.
  int64_t size = 0;
  std::string info;
  int64_t serial = 0;  // registration order; scope marks compare against it
  char kind = 'C';
};

struct Table {
  std::vector<QMemHandle> entries;
  int32_t peak = 0;
  int64_t nextSerial = 1;
};

// A function-local static is built on first use, so the table is ready even for calls made during
// static initialization.
Table& T() {
  static Table t;
  return t;
}

char KindOf(int32_t mode) { return mode == 1 ? 'S' : mode == 2 ? 'N' : 'C'; }

// An unnamed block is labelled with its index at that moment; the label is not updated when a
// later removal moves the entry.
std::string MakeInfo(char kind, std::string_view name, int32_t index, int32_t line) {
  std::string info(1, kind);
  info += ':';
  if (!name.empty())
    info += name;
  else
    info += "Handle #" + std::to_string(index);
  info += ':';
  info += IntToStrSep(line);
  return info;
}

// Returns the first match in table order, so mode 2 finds just one entry when an owner has
// several.
int32_t Find(const void* owner, const void* block, int32_t mode) {
  const auto& e = T().entries;
  for (size_t i = 0; i < e.size(); ++i) {
    bool b = e[i].block == block;
    bool o = e[i].owner == owner;
    if ((mode == 1 && b) || (mode == 2 && o) || (mode == 3 && b && o)) return static_cast<int32_t>(i);
  }
  return NOT_FOUND;
}

// Fills the hole with the last entry instead of shifting the rest. The test before the move avoids
// moving an entry onto itself when it is the last.
void FreeIndex(size_t i) {
  auto& e = T().entries;
  WarnClear();
  std::free(e[i].block);
  if (i + 1 != e.size()) e[i] = std::move(e.back());
  e.pop_back();
}

int32_t Alloc(const void* owner, void*& block, int64_t size, int32_t line, std::string_view name, int32_t mode) {
  Table& t = T();
  const int64_t want = MemEnlargedSize(size);
  if (want <= 0) return kMemInvalidRequest;
  const size_t bytes = static_cast<size_t>(want);
  int32_t at = block ? Find(owner, block, 3) : NOT_FOUND;
  // Mode 2 skips reuse. A block that is not registered to this very owner also falls through to a
  // new entry, and the block passed in is left alone.
  if (at != NOT_FOUND && mode != 2) {
    QMemHandle& h = t.entries[static_cast<size_t>(at)];
    void* fresh;
    if (mode == 1) {
      // The new block is obtained before the old one is freed, so a failure leaves the entry and
      // the caller's pointer valid.
      fresh = std::calloc(1, bytes);
      if (!fresh) return kMemRealloc;
      std::free(h.block);  // a replaced string block is not kept
    } else {
      fresh = std::realloc(h.block, bytes);
      if (!fresh) return kMemRealloc;
      // realloc leaves the added bytes undefined; clearing them matches the zeroed memory of a new
      // block.
      if (want > h.size) std::memset(static_cast<char*>(fresh) + h.size, 0, static_cast<size_t>(want - h.size));
    }
    // The serial is not renewed, so a block resized after a mark still counts as older than it and
    // survives MemFreeAbove.
    h.block = fresh;
    h.owner = owner;
    h.size = want;
    h.kind = KindOf(mode);
    h.info = MakeInfo(h.kind, name, at, line);
    block = fresh;
    return 0;
  }
  if (t.entries.size() >= static_cast<size_t>(MEM_MAX_HANDLES)) return kMemFatal;
  void* fresh = std::calloc(1, bytes);
  if (!fresh) return kMemAlloc;
  QMemHandle h;
  h.block = fresh;
  h.owner = owner;
  h.size = want;
  h.kind = KindOf(mode);
  h.info = MakeInfo(h.kind, name, static_cast<int32_t>(t.entries.size()), line);
  h.serial = t.nextSerial++;
  t.entries.push_back(std::move(h));
  if (static_cast<int32_t>(t.entries.size()) > t.peak) t.peak = static_cast<int32_t>(t.entries.size());
  block = fresh;
  return 0;
}

}  // namespace

// For 30 bytes, 3150 / 100 gives 31 remainder 50; 31 is odd, so it becomes 32, already a multiple
// of 4. For 10 bytes, 10 remainder 50 stays 10 and is padded to 12. The limit is tested again at
// the end because the margin can push a valid request past it.
int64_t MemEnlargedSize(int64_t size) {
  if (size <= 0 || size > MEM_MAX_BLOCK) return 0;
  // size * 1.05 rounded half to even, in integers so that exact halves stay exact
  int64_t q = size * 105;
  int64_t n = q / 100;
  int64_t rem = q % 100;
  if (rem > 50 || (rem == 50 && (n & 1))) ++n;
  n = (n + 3) / 4 * 4;
  return n > MEM_MAX_BLOCK ? 0 : n;
}

int32_t MemAllocRaw(const void* owner, void*& block, int64_t size, int32_t line, std::string_view name, int32_t mode) {
  MonScope mon("Memory._memalloc_");
  void* b = block;
  int32_t status = Alloc(owner, b, size, line, name, mode);
  // On failure the caller's pointer keeps its old value.
  if (status == 0) block = b;
  ErrSet(kErrMemory, status, 219);
  return status;
}

bool MemFreeRaw(const void* owner, void* block) {
  MonScope mon("Memory.MemFree");
  WarnClear();
  if (!block) return false;
  int32_t i = Find(owner, block, 3);
  if (i == NOT_FOUND) return false;
  FreeIndex(static_cast<size_t>(i));
  return true;
}

bool MemIsAllocRaw(const void* owner, const void* block) { return block && Find(owner, block, 3) != NOT_FOUND; }

int32_t MemFindRaw(const void* owner, const void* block, int32_t mode) {
  // Mode 2 compares owners only, so a null block is acceptable there.
  if (mode != 2 && !block) return NOT_FOUND;
  return Find(owner, block, mode);
}

void MemXchgRaw(const void* ownerA, const void* blockA, const void* ownerB, const void* blockB) {
  Frame("Memory.MemXchg", [&] {
    int32_t a = blockA ? Find(ownerA, blockA, 3) : NOT_FOUND;
    int32_t b = blockB ? Find(ownerB, blockB, 3) : NOT_FOUND;
    if (a == NOT_FOUND || b == NOT_FOUND) {
      ErrSet(kErrMemory, kMemManager, 330);
      return;
    }
    auto& e = T().entries;
    // Owner, label, kind and serial stay in place, so a later rollback goes by the registration,
    // whichever block it then holds.
    std::swap(e[static_cast<size_t>(a)].block, e[static_cast<size_t>(b)].block);
    std::swap(e[static_cast<size_t>(a)].size, e[static_cast<size_t>(b)].size);
  });
}

int32_t MemHandleCount() { return static_cast<int32_t>(T().entries.size()); }
int32_t MemPeakCount() { return T().peak; }
int64_t MemHandleSize(int32_t index) {
  if (index < 0 || index >= MemHandleCount()) return -1;
  return T().entries[static_cast<size_t>(index)].size;
}
std::string MemHandleInfo(int32_t index) {
  if (index < 0 || index >= MemHandleCount()) return std::string();
  return T().entries[static_cast<size_t>(index)].info;
}

int64_t MemMark() { return T().nextSerial; }

void MemFreeAbove(int64_t mark) {
  auto& e = T().entries;
  // From the last entry down: a removal moves the (already visited) last entry into the hole.
  for (size_t i = e.size(); i-- > 0;)
    if (e[i].serial >= mark) FreeIndex(i);
}

void MemLeakReport() {
  Table& t = T();
  std::string text;
  if (!t.entries.empty()) {
    text += "Max. allocated memory handles: " + IntToStrSep(t.peak) + "\r\n";
    text += "Memory handles not freed:\r\n";
    for (size_t i = t.entries.size(); i-- > 0;) {
      // The line is built before FreeIndex, which destroys the entry and its label.
      text += "  " + t.entries[i].info + ":" + IntToStrSep(t.entries[i].size) + " bytes\r\n";
      FreeIndex(i);
    }
  }
  int32_t files = FOpenCount();
  if (files > 0) {
    text += "Files not closed: " + std::to_string(files) + "\r\n";
    for (int32_t i = files; i-- > 0;) {
      text += "  " + FFileName(i) + "\r\n";
      int32_t id = FFileId(i);
      if (FIsText(i))
        TXTClose(id);
      else
        FClose(id);
    }
  }
  if (!text.empty()) TraceWrite(text);
}

}  // namespace ts
