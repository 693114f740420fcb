// Integer 8x8 inverse DCT (separable, Chen-Wang butterflies).
#pragma once
#include <cstdint>

namespace ts::video {

// In place, raster order; results clipped to -256..255.
void idct_8x8(int16_t* block);

// The same without the shortcut for blocks whose coefficients all sit in the
// first row (for the tests, which hold the shortcut to it).
void idct_8x8_full(int16_t* block);

}  // namespace ts::video
