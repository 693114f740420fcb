// Stream type detection over any first bytes.
#include "FuzzFile.h"
#include "ProgramStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ts::fuzz::MemFile f(data, size);
  if (!f.ok()) return 0;
  const MPEGStreamType t = mpg_get_type(f.name());
  if (t < MPEG_TYPE_NONE || t > MPEG_TYPE_SYSTEM) __builtin_trap();
  return 0;
}
