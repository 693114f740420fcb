// File list text: every line handed over has a name, and the numbers it
// carries are written back and read again unchanged.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/VFLFormat.h"

// Parses the input as a file list, then passes each record whose numbers are in range through
// VFLExport and a second VFLImport, aborting if a number comes back different.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ts;
  const std::string text(reinterpret_cast<const char*>(data), size);
  int32_t count = 0;
  VFLImport(
      text, "/lists/",
      [&](QVFLRec& item) {
        // The count moves only when a record is handed over, so indexes must run 0, 1, 2 without
        // gaps.
        if (item.name.empty() || item.index != count++) std::abort();
        if (item.vFps != NOT_GIVEN && !std::isfinite(item.vFps)) std::abort();
        const bool plain = item.vIn >= 0 && item.vIn < INT32_MAX && item.vLen >= 0 && item.aIn >= 0 &&
                           item.aIn < INT32_MAX && item.aLen >= 0 && item.vFps >= 0.001 && item.vFps < 1e15;
        if (!plain) return true;
        QVFLRec copy = item;
        // The parsed name can hold arbitrary input text; a fixed one leaves only the numbers under
        // test.
        copy.name = "x";
        bool given = false;
        std::string line;
        VFLExport(
            true,
            [&](QVFLRec& out) {
              // The second call returns false to end the list, so just one record is exported.
              if (given) return false;
              out = copy;
              given = true;
              return true;
            },
            line);
        VFLImport(
            line, "/",
            [&](QVFLRec& back) {
              if (back.vIn != item.vIn || back.vLen != item.vLen || back.vFps != item.vFps || back.aIn != item.aIn ||
                  back.aLen != item.aLen)
                std::abort();
              return true;
            },
            nullptr);
        return true;
      },
      nullptr);
  return 0;
}
