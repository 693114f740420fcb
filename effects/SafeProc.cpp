/*
 * Plain reads and writes carry the flag, with no atomic step, so it orders nested calls on one
 * thread, not threads against each other.
 */
#include "effects/SafeProc.h"

namespace ts {

void SafeProc_Init(QSafeLock& lock) {
  lock.locked = 0;
  lock.previous = 0;
}

int32_t SafeProc_Enter(QSafeLock& lock) {
  const int32_t was = lock.locked;
  lock.previous = was;
  lock.locked = -1;
  return was;
}

bool SafeProc_Leave(QSafeLock& lock) {
  const bool wasFree = lock.previous == 0;
  lock.locked = 0;
  return wasFree;
}

bool SafeProc_IsFree(const QSafeLock& lock) { return lock.locked == 0; }

}  // namespace ts
