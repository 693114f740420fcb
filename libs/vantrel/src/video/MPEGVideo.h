// Internals of the video exports that the tests reach.
#pragma once
#include "video/VideoState.h"

namespace ts::video {

int32_t PictureCountOf(const MPEGVideoState& s);
// Empties the picture-index cache (tests start from a known state).
void ClearPictureCache();

}  // namespace ts::video
