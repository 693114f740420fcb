/*
 * Forks and caps the file size in the child only, so the test process keeps its own limit; the
 * callback's result travels back as the exit status.
 */
#include "tests/common/FileLimit.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace ts::testing {

void RunWithFileLimit(uint64_t limit, const std::function<int()>& child, int& status) {
  status = -1;
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The default action of SIGXFSZ ends the process; with it ignored, the write itself fails with
    // EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit lim { rlim_t(limit), rlim_t(limit) };
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) ::_exit(kNoFileLimit);
    ::_exit(child());
  }
  int ws = 0;
  ASSERT_EQ(::waitpid(pid, &ws, 0), pid);
  ASSERT_TRUE(WIFEXITED(ws));
  status = WEXITSTATUS(ws);
}

}  // namespace ts::testing
