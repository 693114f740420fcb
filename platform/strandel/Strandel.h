// MPEG multiplexer stand-in over libavformat: one MPEG video and one MPEG
// audio elementary stream into an MPEG-1 program stream or a VCD stream.
#pragma once

#include <cstdint>

namespace ts::platform::strandel {

// Writes the program stream `output` (an existing file is overwritten) from
// the two elementary stream files, with timestamps generated from the streams;
// a failed run removes the output it started.
// type 0: MPEG program stream, 1: VCD. reserved must be 0. 1 on success.
int32_t mpg_mplex(const char* output, const char* video, const char* sound, int32_t reserved, int32_t type);

}  // namespace ts::platform::strandel
