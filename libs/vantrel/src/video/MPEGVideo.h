// Internals of the video exports that the tests reach.
#pragma once
#include "video/VideoState.h"

namespace ts::video {

int32_t PictureCountOf(const MPEGVideoState& s);
// One step of the decoding loop (a picture, or the end of a sequence); 0 at
// the end of the stream. Converts only while an output is requested.
int Step(MPEGVideoState& s);
// Empties the picture-index cache (tests start from a known state).
void ClearPictureCache();

}  // namespace ts::video
