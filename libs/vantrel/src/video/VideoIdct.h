// Integer 8x8 inverse DCT (separable, Chen-Wang butterflies).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ts::video {

// In place, raster order; results clipped to -256..255.
void idct_8x8(int16_t* block);

// The transform with its result added to (add) or, offset by 128, put into
// (put) the 8 x 8 samples at dst with row stride `stride`, saturated to
// 0..255 (the same as the clipped result placed so); the block is left all
// zero. The block is 16-byte aligned.
void idct_add_8x8(int16_t* block, uint8_t* dst, ptrdiff_t stride);
void idct_put_8x8(int16_t* block, uint8_t* dst, ptrdiff_t stride);
// The same for a block whose only coefficients are the first and, at 0 or 1,
// the last (which the mismatch control sets on a block that is otherwise
// empty behind its first): block[1..62] are zero, block[63] is 0 or 1.
// The samples are flat but for the last's small fixed pattern.
void idct_add_8x8_dc(int16_t* block, uint8_t* dst, ptrdiff_t stride);
void idct_put_8x8_dc(int16_t* block, uint8_t* dst, ptrdiff_t stride);
// The same through the scalar transform, the reference for the tests.
void idct_add_8x8_scalar(int16_t* block, uint8_t* dst, ptrdiff_t stride);
void idct_put_8x8_scalar(int16_t* block, uint8_t* dst, ptrdiff_t stride);
// Every vector path of the four this processor runs, narrowest first
// (idct_add_8x8, idct_put_8x8 and the _dc ones take the last).
struct IdctPlacePath {
  void (*add)(int16_t* block, uint8_t* dst, ptrdiff_t stride);
  void (*put)(int16_t* block, uint8_t* dst, ptrdiff_t stride);
  void (*addDc)(int16_t* block, uint8_t* dst, ptrdiff_t stride);
  void (*putDc)(int16_t* block, uint8_t* dst, ptrdiff_t stride);
};
const std::vector<IdctPlacePath>& idct_place_paths();

// The same without the shortcut for blocks whose coefficients all sit in the
// first row (for the tests, which hold the shortcut to it).
// Uses the vector transform for 16-byte aligned blocks where the processor has one.
void idct_8x8_full(int16_t* block);

// The scalar transform, the reference every vector path must equal bit for bit.
void idct_8x8_scalar(int16_t* block);
// True when idct_8x8_full has a vector path here.
bool idct_8x8_vector();
// Every vector transform this processor runs, narrowest first (idct_8x8_full
// takes the last); each takes a 16-byte aligned block.
const std::vector<void (*)(int16_t*)>& idct_8x8_vector_paths();

}  // namespace ts::video
