// XPM size query and whole-picture read on arbitrary bytes.
#include <cstdint>
#include <vector>

#include "fuzz/common/MemFile.h"
#include "libs/pictoll/include/pictoll.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ts::fuzzing::MemFile file;
  const char* name = file.Fill(data, size);
  XpmPicture pic{};
  if (ReadXpm(name, &pic, 0) != 0) return 0;
  if (pic.width < 0 || pic.height < 0) __builtin_trap();
  // The size check before libXpm only lets through files that hold every pixel;
  // a larger picture means the check and libXpm read different values.
  if (uint64_t(pic.width) * uint64_t(pic.height) > size) __builtin_trap();
  const uint64_t need = uint64_t(pic.width) * uint64_t(pic.height) * 3;
  if (need == 0 || need > (uint64_t{1} << 24)) return 0;
  std::vector<uint8_t> buf(need);
  pic.pixels = buf.data();
  ReadXpm(name, &pic, buf.size() - 1);
  ReadXpm(name, &pic, buf.size());
  return 0;
}
