// Header parsing and sequence set-up of the video decoder.
#pragma once
#include "video/VideoState.h"

namespace ts::video {

// Finds and parses headers up to the next picture header: 1 = a picture
// follows, 0 = sequence end code or end of data.
int get_headers(MPEGVideoState& s);
// The reader stands just behind the sequence header code.
void parse_sequence_header(MPEGVideoState& s);
void parse_gop_header(MPEGVideoState& s);
void parse_picture_header(MPEGVideoState& s);
// Extensions and user data behind a header.
void extension_and_user_data(MPEGVideoState& s);

// Geometry that the parsed sequence values call for.
Geometry SequenceGeometry(const MPEGVideoState& s);
// Sets the sequence up (buffers of its size, cleared); false when memory is short.
bool init_sequence(MPEGVideoState& s);
void end_sequence(MPEGVideoState& s);
void FreeFrames(MPEGVideoState& s);

}  // namespace ts::video
