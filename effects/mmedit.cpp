// The model and its list of input files.
#include "effects/mmedit.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "effects/Structures.h"
#include "formats/ConForm.h"

namespace ts {

namespace {

// Keeps the list of input files: a file is examined before it is added, entries are looked up by
// name, copied between lists and removed. Blocks in both timelines refer to an entry by its
// position, so removing one changes what the higher indexes mean. MMRemoveUnusedFiles therefore
// renumbers the blocks and deletes the entries together, while MMFile_Delete on its own leaves the
// blocks as they are. MMInit ties both block lists to the model's file list, which lets a block be
// resolved to a name.
bool InFiles(const QMMFileList& files, int32_t index) { return index >= 0 && size_t(index) < files.size(); }

// Everything after the last "/"; a colon is an ordinary character on Linux.
std::string ShortNameOf(const std::string& name) {
  const size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// The same name can be listed both as a single file and as a sequence; mode says which of the two
// a search may return.
bool KindMatches(int32_t kind, int32_t mode) {
  switch (mode) {
    case 0: return kind != ukSequence;
    case 1: return kind == ukSequence;
    default: return true;
  }
}

int32_t FindByName(const QMMFileList& files, const std::string& name, int32_t mode) {
  for (size_t i = 0; i < files.size(); ++i)
    if (KindMatches(files[i]->info.kind, mode) && files[i]->info.fileName == name) return int32_t(i);
  return NOT_FOUND;
}

// A file block naming no entry would index past the bit array and the shift table.
bool BlocksValid(const QMMBlockList& list, int32_t fileCount) {
  for (const auto& b : list.blocks)
    if (b->fileIndex != kMMSilence && (b->fileIndex < 0 || b->fileIndex >= fileCount)) return false;
  return true;
}

// Silences have a negative index and are skipped. File indexes go into the bit array unchecked, so
// BlocksValid must have passed first.
void MMRemoveScanBlockList(const QMMBlockList& list, QBitArray& used) {
  for (const auto& b : list.blocks)
    if (MMBlockP_IsFile(b.get())) BitSet(used, b->fileIndex, 1);
}

// The old index selects the amount to add, so this may run only once per list; a second pass would
// look up indexes that have already moved.
void MMRemoveRemapBlockList(QMMBlockList& list, const std::vector<int32_t>& shift) {
  for (const auto& b : list.blocks)
    if (MMBlockP_IsFile(b.get())) b->fileIndex += shift[size_t(b->fileIndex)];
}

}  // namespace

// ---- model ----------------------------------------------------------------

void MMInit(QMMEdit& model) {
  MMFile_Init(model);
  MMBlock_Init(model.video, model.files);
  MMBlock_Init(model.audio, model.files);
}

// The files may go first because deleting blocks never looks at the files they name.
void MMDone(QMMEdit& model) {
  MMFile_Done(model);
  MMBlock_Done(model.video);
  MMBlock_Done(model.audio);
}

void MMRemoveUnusedFiles(QMMEdit& model) {
  Frame("mmedit.MMRemoveUnusedFiles", [&] {
    if (model.files.empty()) return;
    const int32_t n = int32_t(model.files.size());
    if (!BlocksValid(model.video, n) || !BlocksValid(model.audio, n)) {
      ErrSet(kErrGeneral, kGenOutOfRange, __LINE__);
      return;
    }
    QBitArray used;
    BitAlloc(used, n);
    BitFill(used, 0);
    MMRemoveScanBlockList(model.video, used);
    MMRemoveScanBlockList(model.audio, used);
    std::vector<int32_t> shift(size_t(n), 0);
    int32_t s = 0;
    // s is minus the number of unused files up to and including i. With five files of which 1 and
    // 3 are unused, shift becomes 0, -1, -1, -2, -2, so blocks of file 2 move to 1 and those of
    // file 4 to 2.
    for (int32_t i = 0; i < n; ++i) {
      if (BitGet(used, i) == 0) --s;
      shift[size_t(i)] = s;
    }
    MMRemoveRemapBlockList(model.video, shift);
    MMRemoveRemapBlockList(model.audio, shift);
    // From the top down, so that a deletion does not move the entries still to be tested and i
    // keeps matching its bit.
    for (int32_t i = n - 1; i >= 0; --i)
      if (BitGet(used, i) == 0) MMFile_Delete(model, i);
    BitFree(used);
  });
}

// ---- files ----------------------------------------------------------------

void MMFile_Init(QMMEdit& model) { model.files.clear(); }

void MMFile_Done(QMMEdit& model) {
  model.files.clear();
  model.files.shrink_to_fit();
}

int32_t MMFile_Add(QMMEdit& model, const std::string& name, int32_t asSequence, int32_t numbering,
                   OpenProgressProc progress, int32_t user) {
  int32_t result = -1;  // also when the body is left by an error
  Frame("mmedit.MMFile_Add", [&] {
    if (asSequence == 0) {
      const int32_t found = MMFile_GetIndexByName(model, name, 0);
      // An entry whose reading was cancelled is not reused; the file is examined again.
      if (found != NOT_FOUND && !model.files[size_t(found)]->info.cancelled) {
        result = found;
        return;
      }
    }
    auto entry = std::make_unique<QMMFileInfo>();
    entry->shortName = ShortNameOf(name);
    UniInfo(name, entry->info, asSequence != 0 ? INT32_MAX : 1, numbering == 2, progress, user);
    const QUniInfo& info = entry->info;
    // A picture alone or sound alone is enough. A cancelled reading is refused even if parts were
    // already found.
    const bool keep = info.formatId != ffNone && (info.pic.usable || info.snd.usable) &&
                      (info.pic.has || info.snd.has) && !info.cancelled;
    if (!keep) {
      result = info.cancelled ? -2 : -1;
      return;
    }
    // The entry belongs to this call until here, so a refused file leaves the list unchanged.
    model.files.push_back(std::move(entry));
    result = int32_t(model.files.size() - 1);
  });
  return result;
}

int32_t MMFile_AddFromList(QMMFileList& destFiles, const QMMFileList& srcFiles, int32_t index) {
  if (!InFiles(srcFiles, index)) return NOT_FOUND;
  const QMMFileInfo& src = *srcFiles[size_t(index)];
  // The kind is matched along with the name, so a sequence never resolves to a single file of the
  // same name. When both lists are the same one, the search finds an entry and nothing is
  // appended.
  const int32_t found = FindByName(destFiles, src.info.fileName, src.info.kind == ukSequence ? 1 : 0);
  if (found != NOT_FOUND) return found;
  destFiles.push_back(std::make_unique<QMMFileInfo>(src));
  return int32_t(destFiles.size() - 1);
}

void MMFile_Delete(QMMEdit& model, int32_t index) {
  if (!InFiles(model.files, index)) {
    ErrSet(kErrGeneral, kGenOutOfRange, __LINE__);
    return;
  }
  model.files.erase(model.files.begin() + index);
}

int32_t MMFile_GetIndexByName(QMMEdit& model, const std::string& name, int32_t mode) {
  int32_t result = NOT_FOUND;
  Frame("mmedit.MMFile_GetIndexByName", [&] { result = FindByName(model.files, name, mode); });
  return result;
}

std::string MMFile_GetShortNameByIndex(QMMEdit& model, int32_t index) {
  // An index past the end quietly gives an empty name, whereas a negative one, such as the
  // kMMSilence of a silence block, also raises an error.
  if (index >= 0 && size_t(index) >= model.files.size()) return std::string();
  if (index < 0) {
    ErrSet(kErrGeneral, kGenOutOfRange, __LINE__);
    return std::string();
  }
  return model.files[size_t(index)]->shortName;
}

// The list keeps ownership. Entries are allocated one by one, so the pointer survives growth of
// the list and ends with its entry.
QMMFileInfo* MMFile_GetPtrByIndex(QMMEdit& model, int32_t index) {
  return InFiles(model.files, index) ? model.files[size_t(index)].get() : nullptr;
}

bool MMFile_IsSequence(const std::string& name, bool& plainSeq, bool& signedSeq, OpenProgressProc progress,
                       int32_t user) {
  plainSeq = false;
  signedSeq = false;
  // read-only formats (GIF, Bayer) and unknown ones never start a sequence
  const int32_t flags = FFGetFlags(FFGetFormat(name, ffSideInput), ffSideOutput);
  if (flags == ffNone || (flags & ffStill) == 0) return false;
  QUniInfo info;
  // Only a "-" in the short name can be a sign; one in a directory name does not cause the extra
  // probe.
  if (ShortNameOf(name).find('-') != std::string::npos) {
    UniInfo(name, info, 2, true, progress, user);
    signedSeq = info.pic.usable && info.pic.frames > 1;
  }
  UniInfo(name, info, 2, false, progress, user);
  plainSeq = info.pic.usable && info.pic.frames > 1;
  return plainSeq || signedSeq;
}

}  // namespace ts
