/*
 * Maps the safe writer's status to the system's file errors, for bytes held in memory and for
 * files that a library writes by name. Both ways pass the target to FSetLastName first, not the
 * temp file's name.
 */
#include "formats/SafeSave.h"

#include "base/SafeWrite.h"
#include "core/Basic.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"

namespace ts {
namespace {

void Raise(SafeWriteStatus status) {
  switch (status) {
    case SafeWriteStatus::Ok: break;
    case SafeWriteStatus::NotAFile:
    case SafeWriteStatus::NoTemp: ErrSet(kErrFile, kFileCreate, __LINE__); break;
    case SafeWriteStatus::WriteFailed: ErrSet(kErrFile, kFileWrite, __LINE__); break;
    case SafeWriteStatus::RenameFailed: ErrSet(kErrFile, kFileRename, __LINE__); break;
  }
}

}  // namespace

void SafeSaveBytes(const std::string& target, const uint8_t* data, size_t size) {
  Frame("SafeSave.SafeSaveBytes", [&] {
    FSetLastName(target);
    Raise(SafeWrite(target, data, size).status);
  });
}

SafeSaveTemp::SafeSaveTemp(const std::string& target) : target_(target) {
  FSetLastName(target);
  const SafeWriteResult r = SafeTempBeside(target, temp_);
  if (!r.Ok()) Raise(r.status);
}

SafeSaveTemp::~SafeSaveTemp() { SafeTempDiscard(temp_); }

void SafeSaveTemp::Commit() {
  FSetLastName(target_);
  // The name leaves temp_ before the commit is tried, so the destructor holds no name to discard
  // once the temp file has been handed over.
  const std::string temp = std::move(temp_);
  temp_.clear();
  Raise(SafeTempCommit(temp, target_).status);
}

}  // namespace ts
