// Limits shared by the picture readers of this library.
#ifndef PICTOLL_PICTLIMITS_H
#define PICTOLL_PICTLIMITS_H

#include <cstdint>

namespace ts::pictoll {

// Largest picture buffer a read may fill: sizes stay within int32 for the callers.
inline constexpr uint64_t kMaxPictureBytes = 0x7FFFFFFFu;

}  // namespace ts::pictoll

#endif
