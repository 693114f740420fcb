// Re-entrancy guards: a two-integer flag that keeps a handler or command
// from running inside itself (nested event handling on the GUI thread).
#pragma once

#include <cstdint>

namespace ts {

struct QSafeLock {
  int32_t locked = 0;    // 0 free, -1 held
  int32_t previous = 0;  // what locked was at the latest enter
};

void SafeProc_Init(QSafeLock& lock);
// 0 when the guard was free and is now taken, -1 when it was already held.
int32_t SafeProc_Enter(QSafeLock& lock);
// Frees the guard whatever the enters were; true when the latest enter
// found it free.
bool SafeProc_Leave(QSafeLock& lock);
bool SafeProc_IsFree(const QSafeLock& lock);

// Takes the guard for one block. Only an acquired guard is released: a
// skipped inner attempt must not free the guard while the outer work still
// runs, or a third caller would get in.
class QSafeScope {
 public:
  explicit QSafeScope(QSafeLock& lock) : lock_(lock), acquired_(SafeProc_Enter(lock) == 0) {}
  ~QSafeScope() {
    if (acquired_) SafeProc_Leave(lock_);
  }
  QSafeScope(const QSafeScope&) = delete;
  QSafeScope& operator=(const QSafeScope&) = delete;
  bool Acquired() const { return acquired_; }

 private:
  QSafeLock& lock_;
  bool acquired_;
};

}  // namespace ts
