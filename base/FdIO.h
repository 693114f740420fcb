// Whole reads and writes on a descriptor: a transfer the kernel cuts short or a
// signal interrupts goes on, so only the end of the file or an error stops it.
#pragma once

#include <cstddef>

namespace ts {

// The bytes read: fewer than count at the end of the file or on an error.
size_t ReadFully(int fd, void* buffer, size_t count);
// The bytes written: fewer than count on an error.
size_t WriteFully(int fd, const void* buffer, size_t count);

}  // namespace ts
