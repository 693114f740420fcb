// JPEG header and whole-picture reads on arbitrary bytes.
#include <cstdint>
#include <vector>

#include "fuzz/common/MemFile.h"
#include "libs/pictoll/include/pictoll.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ts::fuzzing::MemFile file;
  const char* name = file.Fill(data, size);
  int32_t w = 0, h = 0, c = 0;
  if (info_JPEG_file(name, &w, &h, &c) != 0) return 0;
  if (w <= 0 || h <= 0 || c <= 0) return 0;
  const uint64_t need = uint64_t(w) * uint64_t(h) * uint64_t(c);
  if (need > (uint64_t{1} << 24)) return 0;
  // One byte short must fail cleanly; the exact size must not overrun.
  std::vector<uint8_t> buf(need);
  read_JPEG_file(name, buf.data(), buf.size() - 1, &w, &h, &c);
  read_JPEG_file(name, buf.data(), buf.size(), &w, &h, &c);
  return 0;
}
