// Drives one built-in picture decoder with arbitrary file contents.
#include <cstddef>
#include <cstdint>

#include "core/ErrMon.h"
#include "core/ImgBasic.h"
#include "formats/ConFormBuiltin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ts::Qimg img;
  ts::FrameCatch("fuzz", [&] { ts::FUZZ_DECODE(data, size, img); });
  if (ts::ImgIsAlloc(img)) ts::ImgFree(img);
  ts::ErrResetAll();
  return 0;
}
