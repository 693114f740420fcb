// File names from the command line, lists and folders: the format look-up and
// the sequence split. A split name is rebuilt exactly from its parts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "formats/ConForm.h"
#include "formats/ConFormSeq.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data), size);
  (void)ts::FFGetFormat(name, ts::ffSideInput);
  (void)ts::FFGetFormat(name, ts::ffSideOutput);
  for (bool minus : {false, true}) {
    std::string prefix, suffix;
    int32_t number = -1, digits = -1;
    if (ts::SeqSplit(name, minus, prefix, suffix, number, digits)) {
      if (digits < 1 || digits > ts::kSeqMaxDigits) std::abort();
      if (!minus && number < 0) std::abort();
      if (ts::SeqMemberName(prefix, suffix, number, digits) != name) std::abort();
    } else if (prefix + suffix != name || number != 0 || digits != 0) {
      std::abort();
    }
  }
  ts::QSeqInfo seq;
  if (ts::SeqOutputBlock(name, int32_t(size % 300), seq)) {
    std::string member;
    for (int32_t n : {1, 2, 299, INT32_MAX}) ts::SeqFileName(seq, n, member);
  }
  return 0;
}
