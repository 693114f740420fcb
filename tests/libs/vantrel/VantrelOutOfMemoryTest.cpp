// Opens that run out of memory part way: each allocation in turn fails once,
// and the failed open must leave no file open behind it. (Own binary: it
// replaces the global allocation functions.)
#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "tests/common/ToolRun.h"
#include "vantrel.h"

namespace {

long gFailAt = -1;  // allocation number that fails; -1: none
// Moves only while gFailAt is 0 or more, as the test in Allocate stops before the increment
// otherwise. Matching by equality makes just one allocation fail; later ones go through.
long gCount = 0;
bool gFailed = false;

void* Allocate(std::size_t n) {
  if (gFailAt >= 0 && gCount++ == gFailAt) {
    gFailed = true;
    throw std::bad_alloc();
  }
  // malloc(0) may return null, which would look like exhausted memory, so at least one byte is
  // requested.
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

// The count includes "." and ".." and the descriptor opendir itself uses. That surplus is the same
// in each call, so differences between two counts are still exact.
int OpenFiles() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
// Memory comes from malloc in Allocate, so each form of delete has to hand it back to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace ts {
namespace {

using testing::Quote;
using testing::RunOk;
using testing::TempDir;

TEST(OutOfMemory, FailedOpensKeepNoFile) {
  TempDir dir;
  const std::string ps = dir.File("in.mpg"), mp2 = dir.File("in.mp2");
  RunOk(
      "ffmpeg -y -f lavfi -i testsrc=size=64x48:rate=25 -f lavfi -i sine=frequency=300:sample_rate=32000 "
      "-t 1 -c:v mpeg1video -c:a mp2 -f mpeg " +
      Quote(ps));
  RunOk("ffmpeg -y -f lavfi -i sine=frequency=300:sample_rate=32000 -t 1 -c:a mp2 " + Quote(mp2));
  for (const std::string& name : {ps, mp2}) {
    SCOPED_TRACE(name);
    bool opened = false;
    // k moves the failure one allocation further each round, until an open succeeds without
    // reaching it. The upper bound keeps a never-ending series from hanging the test.
    for (long k = 0; !opened && k < 100000; ++k) {
      const int before = OpenFiles();
      gCount = 0;
      gFailed = false;
      gFailAt = k;
      MPEGAudioHandle* h = mpg_audio_open(name.c_str(), nullptr, 0);
      // Switched off at once, so that allocations made by the checks below can't fail.
      gFailAt = -1;
      if (h) {
        mpg_audio_close(h);
        // An open may survive a failed allocation and still return a handle; that round doesn't
        // end the loop.
        opened = !gFailed;  // every allocation of an open went through
      } else {
        ASSERT_TRUE(gFailed) << "open failed without a failing allocation";
      }
      ASSERT_EQ(OpenFiles(), before) << "allocation " << k << " failed";
    }
    EXPECT_TRUE(opened);
  }
}

}  // namespace
}  // namespace ts
