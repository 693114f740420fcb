// XPM colour texts to RGB without a display: the hexadecimal "#" forms, the X11
// colour names and "None".
#ifndef PICTOLL_XPMCOLOR_H
#define PICTOLL_XPMCOLOR_H

#include <cstdint>
#include <string_view>

namespace ts::pictoll {

// On success stores 0xRRGGBB. "None" (any case) is black: transparency is not kept.
bool ParseXpmColor(std::string_view text, uint32_t& rgb);

}  // namespace ts::pictoll

#endif
