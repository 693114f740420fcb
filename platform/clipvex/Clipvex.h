// The alternative AVI decoder: a file's first video stream as 24-bit pictures
// (rows top-down, packed) and its first sound stream as 16-bit PCM, both
// exact by position. Handles index a table (0 = not opened); no call throws.
#pragma once

#include <cstdint>

#include "platform/acm/Acm.h"

extern "C" {

// Non-zero when libavformat opened the file and found a picture or sound
// stream it can decode. reserved is not written.
uint32_t avi_open_DD(const char* fileName, uint32_t* reserved);
// Picture: width, height, 24 bits and the frame count of the demuxer's index
// (all 0 without decodable pictures); sound: PCM, 16 bits (zeroed without).
int32_t avi_get_info_DD(uint32_t handle, int32_t* width, int32_t* height, int32_t* bitsPP, int32_t* frames,
                        double* frameRate, ts::platform::WAVEFORMATEX* sound);
// Fills width x height x 3 bytes with frame index (0-based), decoded from the
// key frame before it. Non-zero on success.
int32_t avi_get_frame_DD(uint32_t handle, uint8_t* pixels, int32_t index);
// Up to 4 seconds of PCM from sample frame position into buffer (which holds
// 4 x nAvgBytesPerSec bytes). Non-zero on success; 0 frames = end of sound.
int32_t avi_get_sample_DD(uint32_t handle, int32_t position, uint8_t* buffer, int32_t* bytes, int32_t* frames);
void avi_close_DD(uint32_t handle);
}
