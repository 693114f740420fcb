// Replacing a file's content without risking it: the bytes go to a new file
// beside the target, which takes the target's place only once it is complete
// and on the disk. A reader sees the old file or the new one, never half of one;
// a failure (a full disk, a folder we may not write) leaves the old file whole
// and no temp file behind.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace ts {

enum class SafeWriteStatus {
  Ok,
  NotAFile,     // the target (or where its link points) is a folder or a device
  NoTemp,       // no temp file could be made beside the target
  WriteFailed,  // writing, syncing or closing the temp file failed
  RenameFailed,
};

struct SafeWriteResult {
  SafeWriteStatus status = SafeWriteStatus::Ok;
  int error = 0;  // errno of the failing step
  bool Ok() const { return status == SafeWriteStatus::Ok; }
};

// The mode a new file gets: 0666 less the process umask, as open(2) creates files.
inline constexpr int kUmaskMode = -1;

// Writes size bytes as the new content of target. An existing target keeps its
// permission bits; a new one gets newMode exactly (or kUmaskMode). A symlinked
// target is replaced where the link points, so the link stays a link.
SafeWriteResult SafeWrite(const std::string& target, const void* data, size_t size, int newMode = kUmaskMode);

// The same steps for a writer that needs a file name (a library writing the
// file itself): SafeTempBeside makes an empty file of the target's name (and the
// mode the target will have) in a new private folder beside the target and names
// it in temp; the writer fills and closes it; SafeTempCommit syncs it and puts it
// in the target's place, or removes it when that fails. SafeTempDiscard removes
// it (and its folder) after a failed write.
SafeWriteResult SafeTempBeside(const std::string& target, std::string& temp, int newMode = kUmaskMode);
SafeWriteResult SafeTempCommit(const std::string& temp, const std::string& target);
void SafeTempDiscard(const std::string& temp);

}  // namespace ts
