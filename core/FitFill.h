// Fitting a picture into a box or over a target, and filling pixel runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ts {

struct Qimg;

// Fits the source into the box keeping the aspect ratio (centred). Without
// `enlarge` a source that fits keeps its size. A source or box without area
// gives the whole box.
void CalcBoxResize(int32_t srcWidth, int32_t srcHeight, int32_t boxWidth, int32_t boxHeight, bool enlarge, int32_t& x,
                   int32_t& y, int32_t& width, int32_t& height);
// Scales the source to cover the target; (x, y) is the offset of the
// target-sized crop inside the scaled picture.
// Both set the error "Out of range." (left pending for the caller, who is
// not rolled back) for a box without area or a negative source size.
void CalcCropResize(int32_t srcWidth, int32_t srcHeight, int32_t targetWidth, int32_t targetHeight, bool enlarge,
                    int32_t& x, int32_t& y, int32_t& width, int32_t& height);

// Pixel fills; nothing for a count of 0 or less.
void MemFill(void* dest, int64_t count, uint32_t value);  // the value's low byte
void FillPixels16(void* dest, int32_t count, uint32_t value);
// Bytes of each pixel: bits 16-23, 8-15, 0-7 of the value.
void FillPixels24(void* dest, int32_t count, uint32_t value);
void FillPixels32(void* dest, int32_t count, uint32_t value);
// Fills `count` pixels of the picture from pixel index `first` on (limited
// to the picture; a negative first pixel or an unknown depth does nothing).
void FillColor(Qimg& picture, int32_t first, int32_t count, uint32_t colour);
uint32_t SwapRedBlue(uint32_t value);
// Overlap-safe copy.
void MemMove(const void* source, void* dest, int64_t count);
void MemSwap(void* a, void* b, int64_t count);
// 0 when equal, otherwise non-zero.
int32_t MemCompare(const void* a, const void* b, int64_t count);

}  // namespace ts
