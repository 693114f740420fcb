// Drives one built-in picture decoder, and its header reader, with arbitrary
// file contents. A header the reader calls valid and a picture that decodes
// must agree on the size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/ErrMon.h"
#include "core/ImgBasic.h"
#include "formats/ConFormBmp.h"
#include "formats/ConFormPcx.h"
#include "formats/ConFormTga.h"
#include "fuzz/common/MemFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ts::fuzzing::MemFile file;
  ts::Qimg img;
  ts::FrameCatch("fuzz", [&] { ts::FUZZ_DECODE(data, size, img); });
  const bool decoded = ts::ErrNone();
  ts::ErrResetAll();
  ts::QImgFile info;
  const char* name = file.Fill(data, size);
  ts::FrameCatch("fuzz", [&] { ts::FUZZ_HEADER(name, info); });
  const bool described = ts::ErrNone();
  ts::ErrResetAll();
  if (decoded && (!described || !info.valid || info.width != img.width || info.height != img.height)) std::abort();
  if (ts::ImgIsAlloc(img)) ts::ImgFree(img);
  return 0;
}
