/*
 * Keeps decoded pictures in memory and one source file open between requests, all in the one state
 * S() returns. ImgCache_GetImage first searches by name, frame and current file attributes; on a
 * miss it opens or reuses the source through the universal layer, decodes, and stores a copy if
 * the limits leave room. Eviction removes the item with the lowest use number. A failed read
 * leaves its error pending and forgets the position.
 */
#include "formats/DataCache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/ErrMon.h"
#include "core/Memory.h"
#include "formats/ConFormSeq.h"

namespace ts {

namespace {

// What tells a rewritten file from the one an item was made of.
struct QFileAttribs {
  bool found = false;
  int64_t size = 0;
  int64_t mtimeNs = 0;
  uint64_t inode = 0;
  bool operator==(const QFileAttribs&) const = default;
};

// A picture block is registered under the item's field: items never move.
struct QCacheItem {
  std::string fileName;
  QFileAttribs attribs;
  int32_t frame = 0;
  Qimg img;
  uint64_t lastUse = 0;
};

struct QCacheState {
  // The vector holds pointers so that growing or erasing shifts only these, and the address a
  // block is registered under stays valid.
  std::vector<std::unique_ptr<QCacheItem>> items;  // newest last
  bool on = false;
  bool lastOpen = false;
  QUniFile last;
  std::string lastInfoName;
  int32_t lastInfoFrames = 0;
  int32_t minItems = 0;
  int32_t limitMB = -1;  // -1: not set yet, half of the physical memory
  std::string posName;
  int32_t posFrame = NOT_FOUND;
  // a request counter, not a clock: ties of millisecond ticks evicted the wrong item
  uint64_t uses = 0;
};

QCacheState& S() {
  static QCacheState s;
  return s;
}

int64_t PhysicalMB() {
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return int64_t(pages) * pageSize / (int64_t(1) << 20);
}

int64_t LimitBytes() {
  QCacheState& s = S();
  // Worked out at first use: 16384 MB of memory give 8192 MB, or 8589934592 bytes after the shift.
  // If the memory size is unknown the limit is 0 and no picture with data is stored.
  if (s.limitMB < 0) s.limitMB = int32_t(std::min<int64_t>(PhysicalMB() * 50 / 100, INT32_MAX));
  return int64_t(s.limitMB) << 20;
}

void ImgCache_Init() {
  QCacheState& s = S();
  s.on = true;
  s.items.clear();
  s.posName.clear();
  s.posFrame = NOT_FOUND;
}

void GetRealNameAndFrame(const QUniInfo& info, int32_t frame, std::string& name, int32_t& keyFrame) {
  if (info.kind == ukSequence) {
    // Each member is a file of its own, so it is keyed by its name and frame 0; the 0-based frame
    // 4 asks for member 5. For the other kinds frame 4 keeps key 4.
    SeqFileName(info.seq, frame + 1, name);
    keyFrame = 0;
  } else {
    name = info.fileName;
    keyFrame = frame;
  }
}

QFileAttribs ImgCache_GetFileAttribs(const std::string& name) {
  QFileAttribs a;
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return a;
  a.found = true;
  a.size = int64_t(st.st_size);
  a.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  a.inode = uint64_t(st.st_ino);
  return a;
}

bool ImgCache_AttribsEqual(const QFileAttribs& a, const QFileAttribs& b) { return a == b; }

int64_t ItemBytes(const Qimg& img) { return int64_t(img.width) * img.height * img.bytesPP; }

int64_t ImgCache_GetTotalBytes() {
  int64_t total = 0;
  for (const auto& it : S().items) total += ItemBytes(it->img);
  return total;
}

// Names are compared exactly: another letter case is another file here.
QCacheItem* ImgCache_Search(const std::string& name, int32_t lowFrame, int32_t frame) {
  const QFileAttribs now = ImgCache_GetFileAttribs(name);
  auto& items = S().items;
  // Going backwards returns the item added last, not the nearest frame: with frames 3, 7 and 5
  // added in that order, a search from 0 to 8 gives 5.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    QCacheItem& item = **it;
    if (item.fileName == name && item.frame >= lowFrame && item.frame <= frame &&
        ImgCache_AttribsEqual(item.attribs, now))
      return &item;
  }
  return nullptr;
}

bool Fits(int32_t n, int64_t bytes) {
  const int64_t count = int64_t(S().items.size());
  return count + n <= kCacheMaxItems && ImgCache_GetTotalBytes() + int64_t(n) * bytes <= LimitBytes();
}

size_t ImgCache_FindOldestItem() {
  const auto& items = S().items;
  size_t oldest = 0;
  for (size_t i = 1; i < items.size(); ++i)
    if (items[i]->lastUse < items[oldest]->lastUse) oldest = i;
  return oldest;
}

void ImgCache_DeleteItem(size_t index) {
  auto& items = S().items;
  // Freed before the erase, because the block is registered under a field of the item that the
  // erase destroys.
  ImgFree(items[index]->img);
  items.erase(items.begin() + std::ptrdiff_t(index));
}

void ImgCache_MakeRoom(int32_t n, int64_t bytes) {
  QCacheState& s = S();
  // minItems wins over both limits: once that few items are left, eviction stops even if the new
  // picture does not fit.
  while (!s.items.empty() && int64_t(s.items.size()) > s.minItems && !Fits(n, bytes))
    ImgCache_DeleteItem(ImgCache_FindOldestItem());
}

bool SamePath(const std::string& a, const std::string& b) {
  std::error_code ea, eb;
  const auto pa = std::filesystem::weakly_canonical(a, ea), pb = std::filesystem::weakly_canonical(b, eb);
  return ea || eb ? a == b : pa == pb;
}

// A record whose picture block a failed scope took back reads as empty.
void Forget(Qimg& img) {
  if (img.data && !ImgIsAlloc(img)) img = Qimg{};
}

}  // namespace

int32_t ImgCache_GetImage(const QUniInfo& info, int32_t frame, Qimg& img) {
  QCacheState& s = S();
  ImgFree(img);
  if (!s.on) ImgCache_Init();
  std::string name;
  int32_t keyFrame = 0;
  GetRealNameAndFrame(info, frame, name, keyFrame);

  if (QCacheItem* hit = ImgCache_Search(name, keyFrame, keyFrame)) {
    hit->lastUse = ++s.uses;
    ImgCopy(hit->img, img);
    s.posName = name;
    s.posFrame = keyFrame;
    return ErrNone() ? 1 : 2;
  }
  // The size is not known before decoding, so this only clears a slot and any excess over the
  // memory limit.
  ImgCache_MakeRoom(1, 0);

  // the file opened here stays open even when the frame then fails
  FrameCatch("DataCache.ImgCache_GetImage", [&] {
    // The frame count is compared too, so a name opened as a single picture is not reused for a
    // sequence starting with the same file.
    if (!s.lastOpen || s.lastInfoName != info.fileName || s.lastInfoFrames != info.pic.frames) {
      UniClose(&s.last);
      s.lastOpen = false;
      UniOpen(s.last, info);
      s.lastOpen = true;
      s.lastInfoName = info.fileName;
      s.lastInfoFrames = info.pic.frames;
    }
  });
  if (!ErrNone()) {
    s.lastOpen = false;
    s.posFrame = NOT_FOUND;
    s.posName.clear();
    return 2;
  }
  FrameCatch("DataCache.ImgCache_GetImage", [&] {
    QCacheItem* earlier = frame > 0 ? ImgCache_Search(name, 0, keyFrame - 1) : nullptr;
    if (earlier && info.kind != ukSequence) {
      // a delta-coded reader continues from the picture handed in
      ImgCopy(earlier->img, img);
      // Cached frames count from 0 and the reader from 1, so the one after it is frame + 2. For a
      // request of frame 5 with 3 cached, the position becomes 5 and frame 6 is loaded.
      UniImgSetPos(s.last, earlier->frame + 2);
      UniImgLoad(s.last, img, frame + 1, 3);
    } else {
      UniImgLoad(s.last, img, frame + 1, 2);
    }
  });
  Forget(img);
  if (!ErrNone()) {
    s.posFrame = NOT_FOUND;
    s.posName.clear();
    return 2;
  }
  s.posName = name;
  s.posFrame = keyFrame;
  const int64_t bytes = ItemBytes(img);
  if (Fits(1, bytes)) {
    auto item = std::make_unique<QCacheItem>();
    item->fileName = name;
    item->attribs = ImgCache_GetFileAttribs(name);
    item->frame = keyFrame;
    item->lastUse = ++s.uses;
    s.items.push_back(std::move(item));
    FrameCatch("DataCache.ImgCache_GetImage", [&] { ImgCopy(img, s.items.back()->img); });
    Forget(s.items.back()->img);
    if (!ErrNone()) {
      // no memory for the copy: the caller still has its picture
      ErrClear();
      ImgCache_DeleteItem(s.items.size() - 1);
    }
  } else {
    // This picture is not stored; evicting now makes room for a later one of its size, as far as
    // minItems allows.
    ImgCache_MakeRoom(1, bytes);
  }
  return 0;
}

void ImgCache_Clear() {
  QCacheState& s = S();
  if (!s.on) return;
  ImgCache_CloseLastFile();
  while (!s.items.empty()) ImgCache_DeleteItem(s.items.size() - 1);
  s.posName.clear();
  s.posFrame = NOT_FOUND;
}

// Cached pictures are kept. The record is reset after the catching scope, so also when closing
// fails.
void ImgCache_CloseLastFile() {
  QCacheState& s = S();
  FrameCatch("DataCache.ImgCache_CloseLastFile", [&] { UniClose(&s.last); });
  s.lastOpen = false;
  s.lastInfoName.clear();
  s.lastInfoFrames = 0;
}

void ImgCache_CloseFile(const std::string& fileName) {
  QCacheState& s = S();
  if (s.lastOpen && SamePath(s.lastInfoName, fileName)) ImgCache_CloseLastFile();
}

void ImgCache_LastFileName(std::string& name) { name = S().lastOpen ? S().lastInfoName : std::string(); }

void ImgCache_ResetPosition() {
  S().posName.clear();
  S().posFrame = NOT_FOUND;
}

// frame is compared with the key, so a sequence member is asked for by its own name and frame 0.
bool ImgCache_EqualPosition(const std::string& fileName, int32_t frame) {
  const QCacheState& s = S();
  return s.posFrame != NOT_FOUND && s.posFrame == frame && s.posName == fileName;
}

void ImgCache_MinItems(int32_t n) { S().minItems = n; }

// With 16384 MB of memory, 20000 is cut to 16384. A lower limit evicts nothing here; the next
// request that misses does.
void ImgCache_MaxSizeMB(int32_t mb) {
  const int64_t physical = PhysicalMB();
  if (mb == NOT_FOUND)
    S().limitMB = int32_t(std::min<int64_t>(physical * 50 / 100, INT32_MAX));
  else
    S().limitMB = int32_t(std::clamp<int64_t>(mb, 0, std::min<int64_t>(physical, INT32_MAX)));
}

}  // namespace ts
