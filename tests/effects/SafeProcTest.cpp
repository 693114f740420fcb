// Re-entrancy guards: the raw routines, and the scope that never lets a
// third caller in while the outer work runs.
#include <gtest/gtest.h>

#include <functional>

#include "effects/SafeProc.h"

namespace ts::test {
namespace {

TEST(SafeProc, EnterLeaveAndIsFree) {
  QSafeLock lock{-1, -1};
  SafeProc_Init(lock);
  EXPECT_TRUE(SafeProc_IsFree(lock));
  EXPECT_EQ(SafeProc_Enter(lock), 0);
  EXPECT_FALSE(SafeProc_IsFree(lock));
  EXPECT_EQ(SafeProc_Enter(lock), -1);
  EXPECT_EQ(SafeProc_Enter(lock), -1);
  // the latest enter found it held
  EXPECT_FALSE(SafeProc_Leave(lock));
  EXPECT_TRUE(SafeProc_IsFree(lock));
  // free after one leave whatever the number of enters
  for (int enters : {1, 2, 5}) {
    for (int i = 0; i < enters; ++i) SafeProc_Enter(lock);
    EXPECT_EQ(SafeProc_Leave(lock), enters == 1) << enters;
    EXPECT_TRUE(SafeProc_IsFree(lock)) << enters;
  }
  // leave on a free guard keeps it free; its result tells of the latest enter only
  EXPECT_FALSE(SafeProc_Leave(lock));
  SafeProc_Init(lock);
  EXPECT_TRUE(SafeProc_Leave(lock));
  EXPECT_TRUE(SafeProc_IsFree(lock));
}

// A handler that calls itself twice more from inside its work, counting
// how many of the three calls got to do the work.
int RunNested(QSafeLock& lock, const std::function<bool(QSafeLock&, const std::function<void()>&)>& guarded) {
  int worked = 0;
  std::function<void(int)> handler = [&](int depth) {
    guarded(lock, [&] {
      ++worked;
      if (depth == 0) {
        handler(1);  // inner attempt: skipped
        handler(1);  // third attempt while the outer work still runs
      }
    });
  };
  handler(0);
  return worked;
}

TEST(SafeProc, ScopeNeverLetsAThirdCallerIn) {
  QSafeLock lock;
  SafeProc_Init(lock);
  // the bare pattern: leave in every case, also after a skipped attempt
  auto bare = [](QSafeLock& l, const std::function<void()>& work) {
    if (SafeProc_Enter(l) == 0) work();
    SafeProc_Leave(l);
    return true;
  };
  EXPECT_EQ(RunNested(lock, bare), 2) << "the bare pattern lets the third attempt in";
  EXPECT_TRUE(SafeProc_IsFree(lock));

  auto scoped = [](QSafeLock& l, const std::function<void()>& work) {
    QSafeScope scope(l);
    if (scope.Acquired()) work();
    return scope.Acquired();
  };
  EXPECT_EQ(RunNested(lock, scoped), 1);
  EXPECT_TRUE(SafeProc_IsFree(lock));

  {
    QSafeScope first(lock);
    QSafeScope second(lock);
    QSafeScope third(lock);
    EXPECT_TRUE(first.Acquired());
    EXPECT_FALSE(second.Acquired());
    EXPECT_FALSE(third.Acquired());
  }
  EXPECT_TRUE(SafeProc_IsFree(lock));
}

TEST(SafeProc, ScopeReleasesOnAnException) {
  QSafeLock lock;
  SafeProc_Init(lock);
  try {
    QSafeScope scope(lock);
    ASSERT_TRUE(scope.Acquired());
    throw 1;
  } catch (int) {
  }
  EXPECT_TRUE(SafeProc_IsFree(lock));
  // a scope that did not acquire leaves an outside holder in place
  SafeProc_Enter(lock);
  { QSafeScope inner(lock); }
  EXPECT_FALSE(SafeProc_IsFree(lock));
  SafeProc_Leave(lock);
}

}  // namespace
}  // namespace ts::test
