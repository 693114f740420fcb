// Picture, slice and macroblock decoding and the display order.
#pragma once
#include "video/VideoState.h"

namespace ts::video {

// Decodes the picture whose header was just read and outputs what becomes due.
void decode_picture(MPEGVideoState& s);
// A first field whose partner never came: reorders and outputs as if its
// frame were whole (the caller counts it as one picture).
void finish_lone_field(MPEGVideoState& s);
// At the end of a sequence: outputs the backward reference unless only a first field of it exists.
void output_last_frame(MPEGVideoState& s);
// Reads the coded slices behind the picture header into s.sliceData (the
// reader is left on the first start code that is not a slice); returns the
// offsets of the slice start codes.
void CollectSlices(MPEGVideoState& s, std::vector<uint32_t>& offsets);
// The first i >= from with the prefix 00 00 01 at p[i] and a byte behind it
// (i + 4 <= n); n when there is none.
size_t FindStartCode(const uint8_t* p, size_t from, size_t n);

}  // namespace ts::video
