// Tracked memory blocks: every large or long-lived block is registered with the address of the
// pointer variable that holds it, so error scopes can roll back exactly what they allocated and the
// leak report can list what was never freed.
// A registered block must stay in the same variable (owner) until MemFree; MemXchg swaps two.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ts {

constexpr int32_t MEM_MAX_HANDLES = 10240;
// Largest block the allocator hands out (after the 5 % margin); larger requests give status 5.
constexpr int64_t MEM_MAX_BLOCK = int64_t(1) << 34;

// Bytes actually taken for a request: +5 % (ties to even), rounded up to a multiple of 4; <= 0 when invalid.
int64_t MemEnlargedSize(int64_t size);

// Untyped core of _memalloc_: `owner` is the address of the pointer variable, `block` its value
// on entry and the new block on success. Prefer the typed _memalloc_ below.
int32_t MemAllocRaw(const void* owner, void*& block, int64_t size, int32_t line, std::string_view name, int32_t mode);
bool MemFreeRaw(const void* owner, void* block);           // free the block registered to that owner; false when none
bool MemIsAllocRaw(const void* owner, const void* block);  // block registered to that owner
int32_t MemFindRaw(const void* owner, const void* block, int32_t mode);  // see MemFindHandle
void MemXchgRaw(const void* ownerA, const void* blockA, const void* ownerB, const void* blockB);

// Allocate or resize p (mode 0 resize keeping contents, 1 new string block, 2 always a new entry);
// status 0 ok, 1 no memory, 3 resize failed, 5 invalid size, 6 table full; sets error (5, status).
template <class T>
int32_t _memalloc_(T*& p, int64_t size, int32_t line, std::string_view name, int32_t mode) {
  void* block = const_cast<void*>(static_cast<const void*>(p));
  int32_t status = MemAllocRaw(&p, block, size, line, name, mode);
  if (status == 0) p = static_cast<T*>(block);
  return status;
}
// Free p's block when it is registered to p itself (block and owner match); p := nullptr then.
template <class T>
void MemFree(T*& p) {
  if (MemFreeRaw(&p, const_cast<void*>(static_cast<const void*>(p)))) p = nullptr;
}
// True when p's current value is a block registered to p.
template <class T>
bool MemIsAlloc(T* const& p) {
  return MemIsAllocRaw(&p, p);
}
// Exchange block and size of the registrations of a and b (error (5, 2) when one is not registered);
// the caller then exchanges the variables' contents.
template <class T>
void MemXchg(T*& a, T*& b) {
  MemXchgRaw(&a, a, &b, b);
}
// Entry index of p: mode 1 by block, 2 by owner, 3 by both; NOT_FOUND when none.
template <class T>
int32_t MemFindHandle(T* const& p, int32_t mode) {
  return MemFindRaw(&p, p, mode);
}

int32_t MemHandleCount();                  // number of registered blocks
int32_t MemPeakCount();                    // highest number of registered blocks so far
int64_t MemHandleSize(int32_t index);      // size of entry `index` (-1 when out of range)
std::string MemHandleInfo(int32_t index);  // info label of entry `index`
// Serial number the next registered block will get; blocks keep their serial when entries move.
int64_t MemMark();
// Free every block whose serial is at or above the mark (the owners are not touched).
void MemFreeAbove(int64_t mark);
// Leak report: lists (into the trace, "#"-prefixed) and frees every block and closes every file left.
void MemLeakReport();

}  // namespace ts
