// The block lists: inserting, deleting, copying, partner links and positions.
// Sums run in 64 bits; list quants saturate at 2^31 - 1 instead of wrapping.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/Helpers.h"
#include "effects/mmedit.h"

namespace ts {

namespace {

// Maintains the timelines: ordered lists of blocks whose place in the list is not stored but
// summed from the blocks before them. Each block carries times derived from its quants and
// frequency, and each list carries totals derived from its blocks. Single inserts, updates and
// frequency changes go through MMBlock_ChangeFreq, which derives the times and, on request, the
// totals. The lookups walk from the front and turn a list quant or second into a block and a
// position in its file. Partner indexes point into the other list, so a change to one list calls
// for the matching UpdateLinks routine on the other.
constexpr int32_t kStsParts = STS_MINUTES | STS_SECONDS | STS_MS;  // hours only when not zero

int32_t Saturate(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int64_t Clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Trunc that refuses what does not fit (and NaN) instead of overflowing.
bool TruncInt32(double v, int32_t& out) {
  // The bounds are exclusive and one beyond the int32 range because the conversion cuts toward
  // zero: 2147483647.9 still fits as 2147483647. The negated test refuses NaN, for which both
  // comparisons are false.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return false;
  out = int32_t(v);
  return true;
}

// outQuant is inclusive, so quants 10 to 19 count as 10. Widening first keeps the subtraction from
// overflowing.
int64_t Len(const QMMBlock& b) { return int64_t(b.outQuant) - b.inQuant + 1; }
// Relies on the stored times, so it is right only once MMBlock_ChangeFreq has run for the block's
// current values.
double Dur(const QMMBlock& b) { return b.outTime - b.inTime; }

int32_t Count(const QMMBlockList& list) { return int32_t(list.blocks.size()); }

bool InList(const QMMBlockList& list, int32_t index) { return index >= 0 && index < Count(list); }

bool CheckIndex(const QMMBlockList& list, int32_t index) {
  if (InList(list, index)) return true;
  ErrSet(kErrGeneral, kGenOutOfRange, __LINE__);
  return false;
}

// The frequency is used as a divisor, so zero and negative values must not get through; they
// become kMMFreqMin.
double ClampFreq(double freq) {
  if (!(freq >= kMMFreqMin)) return kMMFreqMin;  // NaN too
  return freq > kMMFreqMax ? kMMFreqMax : freq;
}

void MMBlockResetLink(QMMBlock& b) {
  b.link = NOT_FOUND;
  b.linked = 0;
}

int32_t MMBlockGetTotalQuants(const QMMBlockList& list) {
  int64_t sum = 0;
  for (const auto& b : list.blocks) sum += Len(*b);
  return Saturate(sum);
}

double MMBlockGetTotalTime(const QMMBlockList& list) {
  double sum = 0;
  for (const auto& b : list.blocks) sum += Dur(*b);
  return sum;
}

void MMBlockUpdateCalcFields(QMMBlockList& list) {
  list.totalQuants = MMBlockGetTotalQuants(list);
  list.totalTime = MMBlockGetTotalTime(list);
}

// Destroys the block, so pointers to it end here. The index must be valid, and the totals are left
// to the caller.
void MMBlockDeleteItem(QMMBlockList& list, int32_t index) { list.blocks.erase(list.blocks.begin() + index); }

// An index equal to the count appends. When the call is refused, the block passed in is destroyed
// with the parameter and the list stays as it was.
void InsertBlock(QMMBlockList& list, int32_t index, std::unique_ptr<QMMBlock> block, int32_t updateTotals) {
  if (!block || index < 0 || index > Count(list)) {
    ErrSet(kErrGeneral, kGenOutOfRange, __LINE__);
    return;
  }
  // Read before the move, which leaves block null. Passing the block's own frequency on keeps it,
  // apart from clamping, and fills in the times.
  const double freq = block->freq;
  list.blocks.insert(list.blocks.begin() + index, std::move(block));
  MMBlock_ChangeFreq(list, index, 1, freq, updateTotals);
}

}  // namespace

void MMBlock_Init(QMMBlockList& list, QMMFileList& files) {
  list.blocks.clear();
  list.files = &files;
  MMBlockUpdateCalcFields(list);
}

void MMBlock_Done(QMMBlockList& list) {
  // Deleting this way also brings the totals back to zero.
  MMBlock_Delete(list, 0, Count(list));
  list.blocks.shrink_to_fit();
  list.files = nullptr;
}

std::unique_ptr<QMMBlock> MMBlock_New() { return std::make_unique<QMMBlock>(); }

void MMBlock_Dispose(std::unique_ptr<QMMBlock>& block) { block.reset(); }

void MMBlock_Insert(QMMBlockList& list, int32_t index, std::unique_ptr<QMMBlock> block) {
  InsertBlock(list, index, std::move(block), 1);
}

void MMBlock_InsertQuick(QMMBlockList& list, int32_t index, std::unique_ptr<QMMBlock> block) {
  InsertBlock(list, index, std::move(block), 0);
}

void MMBlock_InsertQuickFinish(QMMBlockList& list) { MMBlockUpdateCalcFields(list); }

// For use after a block's quants, silence length or frequency were changed through its pointer:
// setting the same frequency again derives the times anew. The index is checked here because
// MMBlock_ChangeFreq would clamp a wrong one onto the nearest block.
void MMBlock_Update(QMMBlockList& list, int32_t index) {
  if (InList(list, index)) MMBlock_ChangeFreq(list, index, 1, list.blocks[size_t(index)]->freq, 1);
}

// The start is clamped first and count runs from there: in a list of 5, index 3 with count 10
// deletes blocks 3 and 4, and index 9 with count 1 deletes block 4. Partner indexes in the other
// list are not touched.
void MMBlock_Delete(QMMBlockList& list, int32_t index, int32_t count) {
  const int32_t n = Count(list);
  if (n > 0 && count >= 1) {
    const int64_t first = Clamp64(index, 0, n - 1);
    const int64_t last = Clamp64(first + count - 1, 0, n - 1);
    // Backwards, so that the indexes still to be deleted stay valid.
    for (int64_t i = last; i >= first; --i) MMBlockDeleteItem(list, int32_t(i));
  }
  MMBlockUpdateCalcFields(list);
}

void MMBlock_Copy(QMMBlockList& dest, QMMFileList& destFiles, int32_t destIndex, const QMMBlockList& src,
                  const QMMFileList& srcFiles, int32_t first, int32_t count) {
  const int32_t n = Count(src);
  const int64_t from = Clamp64(first, 0, std::max(n - 1, 0));
  // A count that is too large stops at the last block: with 5 blocks, first 3 and count 9 give 2.
  // An empty source gives 0.
  const int64_t many = Clamp64(count, 0, n - from);
  // Records first: the source may be the destination itself, and a block naming no file must
  // stop the copy before any file entry was brought over.
  std::vector<QMMBlock> copies;
  copies.reserve(size_t(many));
  for (int64_t i = from; i < from + many; ++i) {
    const QMMBlock& b = *src.blocks[size_t(i)];
    // A silence passes without a file; any other negative index is an error, as is one past the
    // source's files.
    if (MMBlockP_IsFile(&b) ? size_t(b.fileIndex) >= srcFiles.size() : b.fileIndex != kMMSilence) {
      ErrSet(kErrGeneral, kGenOutOfRange, __LINE__);
      return;
    }
    copies.push_back(b);
  }
  int64_t pos = Clamp64(destIndex, 0, Count(dest));
  for (QMMBlock& c : copies) {
    // The partner index refers to the list beside the source and would name an unrelated block
    // here.
    MMBlockResetLink(c);
    // The same file may stand at another position in the destination, so the index is translated
    // and not just copied.
    if (MMBlockP_IsFile(&c)) c.fileIndex = MMFile_AddFromList(destFiles, srcFiles, c.fileIndex);
    // times and frequency travel with the copy
    dest.blocks.insert(dest.blocks.begin() + pos, std::make_unique<QMMBlock>(c));
    ++pos;
  }
  MMBlockUpdateCalcFields(dest);
}

// Derives the times from the quants each time, so repeated changes do not add up rounding errors.
// At 25 quants per second, inQuant 50, outQuant 99 and fileQuants 200 give an inTime of 2, an
// outTime of 4 and a fileTime of 8 seconds.
void MMBlock_ChangeFreq(QMMBlockList& list, int32_t index, int32_t count, double freq, int32_t updateTotals) {
  const int32_t n = Count(list);
  if (n > 0) {
    const int64_t first = Clamp64(index, 0, n - 1);
    const int64_t last = Clamp64(first + count - 1, 0, n - 1);
    freq = ClampFreq(freq);
    for (int64_t i = first; i <= last; ++i) {
      QMMBlock& b = *list.blocks[size_t(i)];
      b.freq = freq;
      if (MMBlockP_IsFile(&b)) {
        b.inTime = b.inQuant / freq;
        // The 1 turns the inclusive last quant into the moment it ends. It is added as a double
        // because outQuant may be the largest int32.
        b.outTime = (double(b.outQuant) + 1) / freq;
        b.fileTime = b.fileQuants / freq;
      } else {
        // A silence takes its length from silenceLen and not from its quants, so a new frequency
        // does not change its duration.
        b.inTime = 0;
        b.outTime = b.silenceLen;
        b.fileTime = b.silenceLen;
      }
    }
  }
  if (updateTotals != 0) MMBlockUpdateCalcFields(list);
}

// Partners at or behind the insertion point move up. After 2 blocks were inserted at 3, link 2
// stays and link 3 becomes 5.
void MMBlock_UpdateLinksAfterInsert(QMMBlockList& list, int32_t index, int32_t count) {
  if (count <= 0) return;
  for (const auto& b : list.blocks)
    if (b->link != NOT_FOUND && b->link >= index) b->link = Saturate(int64_t(b->link) + count);
}

// After 2 blocks were deleted at 3, link 2 stays, links 3 and 4 are reset and link 5 becomes 3.
void MMBlock_UpdateLinksAfterDelete(QMMBlockList& list, int32_t index, int32_t count) {
  if (count <= 0) return;
  const int64_t last = int64_t(index) + count - 1;
  for (const auto& b : list.blocks) {
    if (b->link == NOT_FOUND || b->link < index) continue;
    if (b->link > last)
      b->link -= count;
    else
      MMBlockResetLink(*b);  // the partner was deleted
  }
}

// ---- positions ------------------------------------------------------------

double MMBlock_GetFirstItem(const QMMBlockList& list, int32_t index, int32_t unit) {
  if (index <= 0) return 0;
  if (unit != 0 && unit != 1) return NOT_GIVEN;
  // Any index past the end stands for the end of the list. The stored totals are used, so after
  // quick inserts MMBlock_InsertQuickFinish must have run.
  if (index >= Count(list)) return unit == 0 ? double(list.totalQuants) : list.totalTime;
  int64_t quants = 0;
  double time = 0;
  for (int32_t i = 0; i < index; ++i) {
    quants += Len(*list.blocks[size_t(i)]);
    time += Dur(*list.blocks[size_t(i)]);
  }
  return unit == 0 ? double(Saturate(quants)) : time;
}

// The units differ in meaning: quants give the last quant itself, seconds the moment the block
// ends. At 10 quants per second, a block of 10 quants starting at list quant 20 and 2 seconds
// gives 29 or 3.
double MMBlock_GetLastItem(const QMMBlockList& list, int32_t index, int32_t unit) {
  if (!CheckIndex(list, index)) return NOT_GIVEN;
  const QMMBlock& b = *list.blocks[size_t(index)];
  const double first = MMBlock_GetFirstItem(list, index, unit);
  switch (unit) {
    case 0: return double(Saturate(int64_t(first) + Len(b) - 1));
    case 1: return first + Dur(b);
    default: return NOT_GIVEN;
  }
}

// Finds the first block whose end lies beyond quant. With blocks of 10 and 20 quants, the second
// starting at file quant 100, list quant 15 is in block 1 at file position 105. A negative quant
// never enters the loop and leaves the outputs at their not-found values.
void MMBlock_GetBlockByQuant(const QMMBlockList& list, int32_t quant, int32_t& blockIndex, int32_t& posInFile,
                             double& time) {
  blockIndex = NOT_FOUND;
  posInFile = NOT_FOUND;
  time = NOT_GIVEN;
  int64_t acc = 0;  // quants before the current block
  double tacc = 0;  // seconds before it
  for (int32_t i = 0; i < Count(list) && acc <= quant; ++i) {
    const QMMBlock& b = *list.blocks[size_t(i)];
    if (acc + Len(b) > quant) {
      blockIndex = i;
      posInFile = Saturate(quant - acc + b.inQuant);
      // The start of the quant in list seconds: its offset at this block's own frequency plus the
      // time of the blocks before it.
      time = double(quant - acc) / b.freq + tacc;
      return;
    }
    acc += Len(b);
    tacc += Dur(b);
  }
}

void MMBlock_GetBlockByTime(const QMMBlockList& list, int32_t& blockIndex, int32_t& posInFile, int32_t& listQuant,
                            double time) {
  blockIndex = NOT_FOUND;
  posInFile = NOT_FOUND;
  listQuant = 0;
  double end = 0;  // end time of the blocks walked
  int64_t quants = 0;
  for (int32_t i = 0; i < Count(list) && end <= time; ++i) {
    const QMMBlock& b = *list.blocks[size_t(i)];
    const double tstart = end;
    const int64_t qstart = quants;
    end += Dur(b);
    quants += Len(b);
    // Set before the test, so that a walk ending without a block still reports the quants passed
    // so far; for a time behind the list that is the total.
    listQuant = Saturate(quants);
    if (FloatCompare(end, time, 0.0001) > 0) {
      // Rounds to the nearest quant and does not cut: in the first block, with an inTime of 2 at
      // 10 quants per second, time 1.26 gives 32.6 and so file quant 33.
      double q = std::nearbyint((time - tstart + b.inTime) * b.freq);  // halves to even
      if (!(q >= b.inQuant)) q = b.inQuant;
      // Late in the last quant the rounding gives outQuant + 1, which is no longer part of the
      // block.
      if (q > b.outQuant) q = b.outQuant;
      blockIndex = i;
      posInFile = int32_t(q);
      listQuant = Saturate(posInFile + qstart - b.inQuant);
      return;
    }
  }
}

namespace {

// The block and the position in its file that a quant (unit 0) or a time (unit 1) falls in.
void FindBlock(const QMMBlockList& list, int32_t unit, double value, int32_t& blockIndex, int32_t& posInFile) {
  blockIndex = NOT_FOUND;
  posInFile = NOT_FOUND;
  if (unit == 0) {
    int32_t quant = 0;
    double time = 0;
    // A fraction of a quant is cut off, so 7.9 looks up quant 7; a value outside int32 finds no
    // block.
    if (TruncInt32(value, quant)) MMBlock_GetBlockByQuant(list, quant, blockIndex, posInFile, time);
  } else if (unit == 1) {
    int32_t listQuant = 0;
    MMBlock_GetBlockByTime(list, blockIndex, posInFile, listQuant, value);
  }
}

}  // namespace

int32_t MMBlock_GetBlockIndex(const QMMBlockList& list, int32_t unit, double value) {
  int32_t blockIndex = NOT_FOUND, posInFile = NOT_FOUND;
  FindBlock(list, unit, value, blockIndex, posInFile);
  return blockIndex;
}

void MMBlock_GetBlockInfo(const QMMBlockList& list, int32_t unit, int32_t& fileIndex, int32_t& posInFile,
                          double value) {
  int32_t blockIndex = NOT_FOUND;
  FindBlock(list, unit, value, blockIndex, posInFile);
  // In a silence this hands out kMMSilence. When no block is found, posInFile is NOT_FOUND, which
  // tells the caller that fileIndex is still its own old value.
  if (blockIndex != NOT_FOUND) fileIndex = list.blocks[size_t(blockIndex)]->fileIndex;
}

double MMBlock_GetTimeByQuant(const QMMBlockList& list, int32_t quant) {
  int32_t blockIndex = NOT_FOUND, posInFile = NOT_FOUND;
  double time = NOT_GIVEN;
  MMBlock_GetBlockByQuant(list, quant, blockIndex, posInFile, time);
  return time;
}

int32_t MMBlock_GetQuantByTime(const QMMBlockList& list, double time) {
  int32_t blockIndex = NOT_FOUND, posInFile = NOT_FOUND, listQuant = 0;
  MMBlock_GetBlockByTime(list, blockIndex, posInFile, listQuant, time);
  // Usable even when no block was found: a time before the list gives 0, one behind it the total.
  return listQuant;
}

QMMBlock* MMBlock_GetPtrByIndex(const QMMBlockList& list, int32_t index) {
  return InList(list, index) ? list.blocks[size_t(index)].get() : nullptr;
}

std::string MMBlock_GetShortInfo(const QMMBlockList& list, int32_t index, int32_t unit) {
  if (!CheckIndex(list, index)) return std::string();
  const QMMBlock& b = *list.blocks[size_t(index)];
  std::string name, start, length;
  if (MMBlockP_IsFile(&b)) {
    if (!list.files || size_t(b.fileIndex) >= list.files->size()) {
      ErrSet(kErrGeneral, kGenOutOfRange, __LINE__);
      return std::string();
    }
    name = (*list.files)[size_t(b.fileIndex)]->shortName;
    if (unit == 0) {
      // Shown counting from 1, so file quant 0 appears as 1.
      start = IntToStrSep(int64_t(b.inQuant) + 1);
      length = IntToStrSep(Len(b));
    } else if (unit == 1) {
      start = SecToStr(kStsParts, b.inTime);
      length = SecToStr(kStsParts, Dur(b));
    }
  } else {
    // A silence is shown in seconds whatever the unit.
    name = "Silence";
    start = "0";
    length = SecToStr(kStsParts, b.silenceLen);
  }
  return "\"" + name + "\",  start=" + start + ",  len=" + length;
}

int32_t MMBlock_GetFileByName(const QMMBlockList& list, const QMMFileList& files, const std::string& name) {
  for (const auto& b : list.blocks)
    if (MMBlockP_IsFile(b.get()) && size_t(b->fileIndex) < files.size() &&
        files[size_t(b->fileIndex)]->info.fileName == name)
      return b->fileIndex;
  return NOT_FOUND;
}

// Every negative index counts as no file, not just kMMSilence; code that must tell a silence from
// a bad index compares with kMMSilence itself.
bool MMBlockP_IsFile(const QMMBlock* block) { return block && block->fileIndex >= 0; }

}  // namespace ts
