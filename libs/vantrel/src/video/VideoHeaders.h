// Header parsing and sequence set-up of the video decoder.
#pragma once
#include "video/VideoState.h"

namespace ts::video {

// Finds and parses headers up to the next picture header: 1 = a picture
// follows, 0 = sequence end code or end of data.
int get_headers(MPEGVideoState& s);
// The reader stands just behind the header's start code. False when the
// header (or one of its extensions) runs past the end of the data.
bool parse_sequence_header(MPEGVideoState& s);
bool parse_gop_header(MPEGVideoState& s);
bool parse_picture_header(MPEGVideoState& s);
// Extensions and user data behind a header; false when one is cut short.
bool extension_and_user_data(MPEGVideoState& s);

// Field pairing, the same for the picture index and the decoder: a field is
// the second field of a frame when a first field waits, the new one is of
// the other parity, and both are B pictures or neither is. Anything else
// leaves the waiting field alone; it then stands for its frame by itself.
inline bool IsSecondField(bool firstWaits, int firstStructure, int firstType, int structure, int type) {
  return firstWaits && structure != kFramePicture && structure != firstStructure &&
         (firstType == kPicB) == (type == kPicB);
}

// Geometry that the parsed sequence values call for.
Geometry SequenceGeometry(const MPEGVideoState& s);
// Sets the sequence up (buffers of its size, cleared); false when memory is short.
bool init_sequence(MPEGVideoState& s);
void end_sequence(MPEGVideoState& s);
void FreeFrames(MPEGVideoState& s);

}  // namespace ts::video
