// File identity and the process-wide index caches.
// A repeated open of an unchanged file copies the stored index instead of
// scanning the file again. Identity is the full name plus device, inode,
// size and nanosecond modification time, so a file rewritten within one
// second, or restored to an old time with another size, is scanned again.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ts {

struct FileIdentity {
  std::string name;  // exactly as the caller passed it (letter case counts)
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = -1;
  int64_t mtimeSec = 0;
  int64_t mtimeNsec = 0;
  bool valid = false;  // the status could be read when it was filled
};

// True when the file's status could be read; then name and status are stored.
// Otherwise the identity is left unchanged.
bool identity_fill(FileIdentity& id, const char* name);
// True when the file's status can be read and name and status equal the stored ones.
bool identity_match(const FileIdentity& id, const char* name);

// A first-in-first-out cache of `Index` records (copyable, owning their
// arrays). One lookup -> scan -> commit sequence runs under the cache's lock;
// a sequence started again on the thread that already holds it (a progress
// procedure opening another file) is refused instead of waiting for ever.
template <typename Index>
class IndexCache {
 public:
  explicit IndexCache(int slots) : slots_(static_cast<size_t>(slots)) {}
  IndexCache(const IndexCache&) = delete;
  IndexCache& operator=(const IndexCache&) = delete;

  // Holds the cache for one sequence. ok() is false for a nested sequence.
  class Session {
   public:
    explicit Session(IndexCache& c) : cache_(c) {
      if (cache_.owner_.load(std::memory_order_acquire) == std::this_thread::get_id()) return;
      cache_.mutex_.lock();
      cache_.owner_.store(std::this_thread::get_id(), std::memory_order_release);
      held_ = true;
    }
    ~Session() {
      if (!held_) return;
      cache_.owner_.store(std::thread::id(), std::memory_order_release);
      cache_.mutex_.unlock();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    bool ok() const { return held_; }

    // Hit: copies the stored index into `out` and returns true. Miss: the
    // slot at the replacement index is emptied and gets the new identity;
    // returns false and the caller scans, then calls commit().
    bool lookup(const char* name, Index& out) {
      for (auto& s : cache_.slots_) {
        if (s.used && identity_match(s.id, name)) {
          out = s.index;
          return true;
        }
      }
      Slot& s = cache_.slots_[cache_.replace_];
      s = Slot{};
      identity_fill(s.id, name);
      s.id.name = name;  // an unreadable status leaves it invalid: never matches
      return false;
    }

    // Stores the finished index in the slot taken by the last miss and
    // advances the replacement index. A cancelled scan does not commit and
    // leaves that slot empty for the next miss.
    void commit(const Index& index) {
      Slot& s = cache_.slots_[cache_.replace_];
      s.index = index;
      s.used = true;
      cache_.replace_ = (cache_.replace_ + 1) % cache_.slots_.size();
    }

   private:
    IndexCache& cache_;
    bool held_ = false;
  };

  // Empties every slot (tests start from a known state).
  void clear() {
    std::lock_guard<std::mutex> g(mutex_);
    for (auto& s : slots_) s = Slot{};
    replace_ = 0;
  }

 private:
  struct Slot {
    FileIdentity id;
    Index index{};
    bool used = false;
  };
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  std::vector<Slot> slots_;
  size_t replace_ = 0;
};

// The named file's index into out: the stored one, or scan(built) builds it,
// and it is stored before done() runs, all in one sequence. False when the
// sequence is refused (nested) or the scan fails or is cancelled.
template <typename Index, typename Scan, typename Done>
bool CachedOrScanned(IndexCache<Index>& c, const char* name, Index& out, Scan scan, Done done) {
  typename IndexCache<Index>::Session cache(c);
  if (!cache.ok()) return false;
  if (cache.lookup(name, out)) return true;
  Index built;
  if (!scan(built)) return false;
  cache.commit(built);
  out = std::move(built);
  done();
  return true;
}

}  // namespace ts
