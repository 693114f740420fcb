// Plausibility check of an XPM file's size values before libXpm sees the file:
// libXpm allocates the colour table and the pixel indexes from these values before
// it reads a single pixel, so a few hostile bytes could ask for gigabytes.
#ifndef PICTOLL_XPMHEADER_H
#define PICTOLL_XPMHEADER_H

#include <cstdint>
#include <string_view>

namespace ts::pictoll {

struct XpmValues {
  uint64_t width = 0, height = 0, ncolors = 0, cpp = 0;
};

// Finds the values the way libXpm's reader does (XPM 1, XPM 2 natural, C and Lisp,
// XPM 3). Returns 0 when the values can be read and the file is large enough to
// hold what they announce, else a libXpm status (-2 file invalid).
int CheckXpmValues(std::string_view file, XpmValues* values = nullptr);

}  // namespace ts::pictoll

#endif
