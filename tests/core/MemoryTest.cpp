/*
 * Exercises the memory manager by checking the sizes it grants, the statuses it returns and the
 * table of live blocks behind its calls. An allocation ties a block to the variable that holds it,
 * and later calls look up that pair, so the same address in another variable doesn't count as the
 * owner. The fixture tests expect the first block at index 0 and count entries from there, so they
 * need an empty table at the start.
 */
#include <cstring>
#include <vector>

#include "tests/common/CleanState.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

using CoreTest = testing::CoreTablesTest;

// The valid rows fit n + n/20 in whole numbers, rounded up to a multiple of 4: 70 gives 73, then
// 76. Zero, negative and oversized requests give 0.
TEST(MemorySize, EnlargedSizes) {
  struct Row {
    int64_t in, out;
  } rows[] = {{1, 4},        {4, 4},   {50, 52}, {70, 76}, {100, 108},
              {1000, 1052},  {10, 12}, {0, 0},   {-5, 0},  {MEM_MAX_BLOCK + 1, 0},
              {INT64_MAX, 0}};
  for (const Row& r : rows) EXPECT_EQ(MemEnlargedSize(r.in), r.out) << r.in;
}

TEST_F(CoreTest, AllocStatusesAndErrors) {
  char* p = nullptr;
  EXPECT_EQ(_memalloc_(p, 0, 1, "M.T.p", 0), 5);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(ErrGetText(), "Invalid memory request.");
  EXPECT_EQ(_memalloc_(p, -1, 1, "M.T.p", 0), 5);
  EXPECT_EQ(_memalloc_(p, INT64_MAX / 2, 1, "M.T.p", 0), 5);  // checked arithmetic, no wrap
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(_memalloc_(p, 100, 1093, "M.T.p", 0), 0);
  // Success also clears the error left by the refused requests above.
  EXPECT_TRUE(ErrNone());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(MemHandleSize(0), 108);
  EXPECT_EQ(MemHandleInfo(0), "C:M.T.p:1,093");
  MemFree(p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(MemHandleCount(), 0);
}

// The last argument picks the letter (0 C, 1 S, 2 N), and an empty label is replaced by the
// handle's index.
TEST_F(CoreTest, InfoKinds) {
  char *a = nullptr, *b = nullptr, *c = nullptr;
  _memalloc_(a, 8, 5, "", 0);
  _memalloc_(b, 8, 6, "U.R.b", 1);
  _memalloc_(c, 8, 7, "U.R.c", 2);
  EXPECT_EQ(MemHandleInfo(0), "C:Handle #0:5");
  EXPECT_EQ(MemHandleInfo(1), "S:U.R.b:6");
  EXPECT_EQ(MemHandleInfo(2), "N:U.R.c:7");
}

TEST_F(CoreTest, ResizeKeepsOneEntryNewModeAddsOne) {
  char* p = nullptr;
  ASSERT_EQ(_memalloc_(p, 10, 1, "p", 0), 0);
  std::memcpy(p, "0123456789", 10);
  ASSERT_EQ(_memalloc_(p, 100000, 2, "p", 0), 0);
  EXPECT_EQ(MemHandleCount(), 1);
  EXPECT_EQ(std::string(p, 10), "0123456789");  // contents kept
  EXPECT_EQ(MemHandleSize(0), MemEnlargedSize(100000));
  char* q = nullptr;
  // Mode 2 adds a block even though q already holds one, where mode 0 resized p in place of its
  // entry.
  ASSERT_EQ(_memalloc_(q, 10, 1, "q", 2), 0);
  char* first = q;
  ASSERT_EQ(_memalloc_(q, 10, 1, "q", 2), 0);
  EXPECT_NE(q, first);
  EXPECT_EQ(MemHandleCount(), 3);
}

TEST_F(CoreTest, FreeUnknownDoesNothingAndFirstOfThreeMovesLast) {
  char* none = nullptr;
  MemFree(none);
  char local[4];
  char* unreg = local;
  MemFree(unreg);
  EXPECT_EQ(unreg, local);
  char *a = nullptr, *b = nullptr, *c = nullptr;
  _memalloc_(a, 8, 1, "a", 0);
  _memalloc_(b, 8, 1, "b", 0);
  _memalloc_(c, 8, 1, "c", 0);
  // The last entry fills the freed slot, so c moves from index 2 to 0 while b stays at 1; an index
  // kept across a free may name another block.
  MemFree(a);
  EXPECT_EQ(MemFindHandle(c, 3), 0);
  EXPECT_EQ(MemFindHandle(c, 1), 0);
  EXPECT_EQ(MemFindHandle(c, 2), 0);
  EXPECT_EQ(MemFindHandle(b, 3), 1);
  EXPECT_EQ(MemFindHandle(a, 2), NOT_FOUND);
}

TEST_F(CoreTest, StaleVariableCannotFreeAnotherOwnersBlock) {
  char* live = nullptr;
  ASSERT_EQ(_memalloc_(live, 32, 1, "live", 0), 0);
  char* stale = live;  // same address, another variable
  EXPECT_FALSE(MemIsAlloc(stale));
  MemFree(stale);
  EXPECT_EQ(stale, live);
  EXPECT_TRUE(MemIsAlloc(live));
  EXPECT_EQ(MemHandleCount(), 1);
  EXPECT_EQ(MemFindHandle(stale, 1), 0);  // by block alone it is found
  EXPECT_EQ(MemFindHandle(stale, 3), NOT_FOUND);
}

TEST_F(CoreTest, XchgSwapsBlocksKeepsOwners) {
  char *a = nullptr, *b = nullptr;
  _memalloc_(a, 8, 1, "a", 0);
  _memalloc_(b, 800, 1, "b", 0);
  char *oa = a, *ob = b;
  MemXchg(a, b);
  EXPECT_TRUE(ErrNone());
  // MemXchg changes only the table, so the caller must swap the variables too before either
  // matches its entry again.
  std::swap(a, b);
  EXPECT_EQ(a, ob);
  EXPECT_TRUE(MemIsAlloc(a));
  EXPECT_TRUE(MemIsAlloc(b));
  EXPECT_EQ(MemHandleInfo(MemFindHandle(a, 3)), "C:a:1");
  // 800 enlarged by a twentieth: the size moved with the block, while the label stayed with a.
  EXPECT_EQ(MemHandleSize(MemFindHandle(a, 3)), 840);
  MemFree(a);
  EXPECT_EQ(MemHandleCount(), 1);
  EXPECT_EQ(b, oa);

  char* loose = nullptr;
  EXPECT_THROW(MemXchg(b, loose), EMon);
  EXPECT_EQ(ErrGetText(), "Memory manager fault.");
}

TEST_F(CoreTest, TableLimit) {
  // Sized up front because the table knows owners by variable, and growing the vector would move
  // them.
  std::vector<char*> v(MEM_MAX_HANDLES + 1, nullptr);
  for (int i = 0; i < MEM_MAX_HANDLES; ++i) ASSERT_EQ(_memalloc_(v[static_cast<size_t>(i)], 4, 1, "", 0), 0);
  EXPECT_EQ(_memalloc_(v.back(), 4, 1, "", 0), 6);
  EXPECT_EQ(v.back(), nullptr);
  EXPECT_EQ(ErrGetText(), "Fatal memory manager error.");
  EXPECT_GE(MemPeakCount(), MEM_MAX_HANDLES);
  MemFreeAbove(0);
  EXPECT_EQ(MemHandleCount(), 0);
}

TEST_F(CoreTest, FailureInsideScopeRaises) {
  char* p = nullptr;
  // The request that returns 5 outside a scope throws inside one.
  EXPECT_THROW(Frame("T.A", [&] { _memalloc_(p, 0, 1, "p", 0); }), EMon);
  EXPECT_EQ(ErrCode(), kMemInvalidRequest);
}

}  // namespace
}  // namespace ts::testing
