// A full disk for tests: a file size limit in a child process stands in for it
// and works for root too. Writes past the limit fail with EFBIG.
#ifndef TS_TESTS_FILELIMIT_H
#define TS_TESTS_FILELIMIT_H

#include <cstdint>
#include <functional>

namespace ts::testing {

// The child's exit status when the limit could not be set.
inline constexpr int kNoFileLimit = 255;

// Runs child() in a forked process whose files may not grow past limit bytes
// and sets status to the child's exit status: what child() returns (0 to 254),
// or kNoFileLimit. A child that does not exit normally fails the test.
void RunWithFileLimit(uint64_t limit, const std::function<int()>& child, int& status);

}  // namespace ts::testing

#endif
