// The edit model: the input files of a project and its video and audio timelines of blocks.
// A block is a range of one file (or, in the audio list, a silence); positions are counted in
// quants (frames, sample frames) of the list, of the file, or in seconds.
// GUI thread only. Routines that expect a valid index raise (4, 1) "Out of range." otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/ByteIO.h"
#include "formats/ConFormUni.h"

namespace ts {

// fileIndex of a silence block.
constexpr int32_t kMMSilence = -12345;
// Bytes of a stored block.
constexpr size_t kMMBlockSize = 64;
// A silence is counted in quants of the engine's silence source.
constexpr double kMMSilenceFreq = 8000.0;
constexpr double kMMFreqMin = 0.001, kMMFreqMax = 1000000.0;
constexpr double kMMSilenceMin = 0.001, kMMSilenceMax = 36000.0;

struct QMMFileInfo {
  std::string shortName;  // the name after its last "/"
  QUniInfo info;          // info.fileName is the key of the list; info.kind tells sequences apart
};

using QMMFileList = std::vector<std::unique_ptr<QMMFileInfo>>;

// One block; stored as 64 bytes in session files (MMBlockStore).
struct QMMBlock {
  int32_t fileIndex = 0;     // index into the model's files; kMMSilence for a silence
  int32_t inQuant = 0;       // first quant of the file used
  int32_t outQuant = 0;      // last quant used, inclusive
  int32_t fileQuants = 0;    // quants of the whole file
  double freq = 0;           // quants per second, kMMFreqMin .. kMMFreqMax
  int32_t linked = 0;        // -1 when created with a partner
  int32_t link = NOT_FOUND;  // partner's index in the other list
  double silenceLen = 0;     // seconds of a silence
  double inTime = 0;         // inQuant / freq; 0 for a silence
  double outTime = 0;        // (outQuant + 1) / freq; silenceLen for a silence
  double fileTime = 0;       // fileQuants / freq; silenceLen for a silence
  bool operator==(const QMMBlock&) const = default;
};

struct QMMBlockList {
  std::vector<std::unique_ptr<QMMBlock>> blocks;
  QMMFileList* files = nullptr;  // the owning model's files
  int32_t totalQuants = 0;       // saturates at 2^31 - 1
  double totalTime = 0;
};

// One model. The block lists point at its files, so it stays where it was made.
struct QMMEdit {
  QMMEdit() = default;
  QMMEdit(const QMMEdit&) = delete;
  QMMEdit& operator=(const QMMEdit&) = delete;
  QMMFileList files;
  QMMBlockList video;
  QMMBlockList audio;
};

// --- model ---
void MMInit(QMMEdit& model);
void MMDone(QMMEdit& model);
// Drops the files no block uses and renumbers the blocks; a block naming no file is (4, 1)
// before anything changes.
void MMRemoveUnusedFiles(QMMEdit& model);

// --- files ---
void MMFile_Init(QMMEdit& model);
void MMFile_Done(QMMEdit& model);
// Index of the file's entry (an existing single-file entry unless asSequence); -1 when the file
// cannot be used (the universal layer's warning is set), -2 when the progress callback cancelled.
// numbering 2 reads a "-" before the digits as a minus sign.
int32_t MMFile_Add(QMMEdit& model, const std::string& name, int32_t asSequence, int32_t numbering,
                   OpenProgressProc progress, int32_t user);
// Index in dest of the entry equal to src[index] (copied over when absent); NOT_FOUND when index
// is outside src.
int32_t MMFile_AddFromList(QMMFileList& destFiles, const QMMFileList& srcFiles, int32_t index);
void MMFile_Delete(QMMEdit& model, int32_t index);  // blocks are not renumbered
// First entry with exactly this full name; mode 0 not sequences, 1 sequences, 2 any.
int32_t MMFile_GetIndexByName(QMMEdit& model, const std::string& name, int32_t mode);
std::string MMFile_GetShortNameByIndex(QMMEdit& model, int32_t index);  // "" when index >= count
QMMFileInfo* MMFile_GetPtrByIndex(QMMEdit& model, int32_t index);       // nullptr when outside
// Whether a numbered sequence of at least two pictures starts at the file (plain digits and/or
// a "-" read as a minus sign); only formats written one picture per file can start one.
bool MMFile_IsSequence(const std::string& name, bool& plainSeq, bool& signedSeq, OpenProgressProc progress,
                       int32_t user);

// --- blocks ---
void MMBlock_Init(QMMBlockList& list, QMMFileList& files);
void MMBlock_Done(QMMBlockList& list);
std::unique_ptr<QMMBlock> MMBlock_New();
void MMBlock_Dispose(std::unique_ptr<QMMBlock>& block);
// Inserts at index (0 .. count) and takes the block; its times and the totals are recomputed.
void MMBlock_Insert(QMMBlockList& list, int32_t index, std::unique_ptr<QMMBlock> block);
// The same without the totals; MMBlock_InsertQuickFinish recomputes them after a series.
void MMBlock_InsertQuick(QMMBlockList& list, int32_t index, std::unique_ptr<QMMBlock> block);
void MMBlock_InsertQuickFinish(QMMBlockList& list);
void MMBlock_Update(QMMBlockList& list, int32_t index);                 // times and totals of one block
void MMBlock_Delete(QMMBlockList& list, int32_t index, int32_t count);  // ends clamped
// Copies src blocks first .. first + count - 1 to dest at destIndex with the files they use;
// copies have no partners and keep their times. A source block naming no file is (4, 1).
void MMBlock_Copy(QMMBlockList& dest, QMMFileList& destFiles, int32_t destIndex, const QMMBlockList& src,
                  const QMMFileList& srcFiles, int32_t first, int32_t count);
// Frequency (clamped) and times of a run of blocks (ends clamped).
void MMBlock_ChangeFreq(QMMBlockList& list, int32_t index, int32_t count, double freq, int32_t updateTotals);
// Partner indexes of `list` after count blocks were inserted into / deleted from the OTHER list.
void MMBlock_UpdateLinksAfterInsert(QMMBlockList& list, int32_t index, int32_t count);
void MMBlock_UpdateLinksAfterDelete(QMMBlockList& list, int32_t index, int32_t count);
// Start and end of block index in the list; unit 0 quants, 1 seconds, else NOT_GIVEN.
double MMBlock_GetFirstItem(const QMMBlockList& list, int32_t index, int32_t unit);
double MMBlock_GetLastItem(const QMMBlockList& list, int32_t index, int32_t unit);
// Block holding a list position (unit 0 quant, 1 seconds); NOT_FOUND when none.
int32_t MMBlock_GetBlockIndex(const QMMBlockList& list, int32_t unit, double value);
// File of the block holding a position (unchanged when none) and the quant in that file.
void MMBlock_GetBlockInfo(const QMMBlockList& list, int32_t unit, int32_t& fileIndex, int32_t& posInFile, double value);
double MMBlock_GetTimeByQuant(const QMMBlockList& list, int32_t quant);  // NOT_GIVEN outside the list
int32_t MMBlock_GetQuantByTime(const QMMBlockList& list, double time);
// A time less than 0.0001 s before a block's end finds no block; listQuant is then the first
// quant of the next block (or the total).
void MMBlock_GetBlockByTime(const QMMBlockList& list, int32_t& blockIndex, int32_t& posInFile, int32_t& listQuant,
                            double time);
void MMBlock_GetBlockByQuant(const QMMBlockList& list, int32_t quant, int32_t& blockIndex, int32_t& posInFile,
                             double& time);
QMMBlock* MMBlock_GetPtrByIndex(const QMMBlockList& list, int32_t index);  // nullptr when outside
// "\"name\",  start=...,  len=..." as the lists show a block.
std::string MMBlock_GetShortInfo(const QMMBlockList& list, int32_t index, int32_t unit);
// Index of the named file when a file block of this list uses it; NOT_FOUND otherwise.
int32_t MMBlock_GetFileByName(const QMMBlockList& list, const QMMFileList& files, const std::string& name);
bool MMBlockP_IsFile(const QMMBlock* block);

// --- stored form ---
void MMBlockStore(ByteWriter& w, const QMMBlock& block);
// False when fewer than 64 bytes are left; the block is then unchanged.
bool MMBlockLoad(ByteReader& r, QMMBlock& block);
// Whether a loaded block keeps the invariants for a model of fileCount files.
bool MMBlockValid(const QMMBlock& block, int32_t fileCount);

}  // namespace ts
