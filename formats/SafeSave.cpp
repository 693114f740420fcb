#include "formats/SafeSave.h"

#include "base/SafeWrite.h"
#include "core/Basic.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"

namespace ts {

void SafeSaveBytes(const std::string& target, const uint8_t* data, size_t size) {
  Frame("SafeSave.SafeSaveBytes", [&] {
    FSetLastName(target);
    switch (SafeWrite(target, data, size).status) {
      case SafeWriteStatus::Ok: break;
      case SafeWriteStatus::NotAFile:
      case SafeWriteStatus::NoTemp: ErrSet(kErrFile, kFileCreate, __LINE__); break;
      case SafeWriteStatus::WriteFailed: ErrSet(kErrFile, kFileWrite, __LINE__); break;
      case SafeWriteStatus::RenameFailed: ErrSet(kErrFile, kFileRename, __LINE__); break;
    }
  });
}

}  // namespace ts
