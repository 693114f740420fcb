// Stream type detection over any first bytes.
#include "ProgramStream.h"
#include "fuzz/common/MemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ts::fuzzing::MemFile file;
  const char* name = file.Fill(data, size);
  const MPEGStreamType t = mpg_get_type(name);
  if (t < MPEG_TYPE_NONE || t > MPEG_TYPE_SYSTEM) __builtin_trap();
  return 0;
}
