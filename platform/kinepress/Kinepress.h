// MPEG video encoder stand-in over libavcodec's MPEG-1 and MPEG-2 video
// encoders. It writes an elementary video stream to the named file, asking
// the caller for each picture (24-bit blue, green, red, rows top-down) by its
// display number through the picture callback.
#pragma once

#include <cstdint>

namespace ts::platform::kinepress {

// Receives one zero-terminated message per failure.
using EncErrorFunc = void (*)(const char* text);
// Sets *pixels to the picture of display frame `frame` (width x height x 3
// bytes) or to null when the caller does not have it.
using GetImgPtrFunc = void (*)(int32_t frame, const uint8_t** pixels);

struct MPEGEncParams {
  int32_t version = 1;
  int32_t mpeg1 = 1;  // 1 MPEG-1, 0 MPEG-2
  int32_t width = 0;  // multiples of 16 are coded without padding
  int32_t height = 0;
  int32_t frameRateCode = 0;  // 1..8
  double bitRate = 0;         // bits per second; 0 or less: constant quality
};

struct MPEGEncoder;  // opaque

void EncErrorFuncSet(EncErrorFunc func);
void GetImgPtrFuncSet(GetImgPtrFunc func);
// 1 and *handle set when the stream file was created; 0 after a message.
int32_t CreateMPEG(MPEGEncoder** handle, const char* fileName, const MPEGEncParams* params);
// Frames the caller has made available so far (display order, from 0).
void SetNumFramesMPEG(MPEGEncoder* handle, int32_t frames);
// Encodes the next picture in display order; 1 on success.
int32_t PutMPEGFrame(MPEGEncoder* handle);
// Flushes the pictures the encoder still holds, completes the stream, closes
// the file and frees the handle (also after a failure). 1 on success.
int32_t CloseMPEGEnc(MPEGEncoder* handle);

}  // namespace ts::platform::kinepress
