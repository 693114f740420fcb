// MPEG audio layer II encoder stand-in over libtwolame: interleaved signed
// 16-bit PCM in, an MPEG-1 layer II stream out to the named file.
#pragma once

#include <cstdint>

namespace ts::platform::chimbrel {

// Receives one zero-terminated message per failure.
using ExternMessageHandler = void (*)(const char* text);

struct MPAEncParams {
  int32_t version = 2;
  int32_t sampleRate = 0;  // 32000, 44100 or 48000
  int32_t mode = 0;        // 0 stereo, 3 mono
  int32_t layer = 2;
  int32_t reserved = 0;
  int32_t bitRate = 0;  // kbit/s; the nearest rate legal for the mode is used
};

struct MPAEncoder;  // opaque; owned by the caller from MPACreate to MPAClose

void PLVXErrorFuncSet(ExternMessageHandler handler);
// The bit rate in kbit/s the encoder uses for a requested one: the nearest
// of the mode's legal rates (mono 32..192, stereo 64..384), the higher on a tie.
int32_t MPALegalBitRate(int32_t mode, int32_t kbits);
// 1 and *state set when the stream file was created; 0 after a message.
int32_t MPACreate(MPAEncoder** state, const char* fileName, const MPAEncParams* params);
// Encodes `frames` sample frames (channels interleaved). 1 on success.
int32_t MPASave(MPAEncoder* state, const int16_t* pcm, int32_t frames);
// Encodes what is left, closes the file and frees the state (also after a
// failure). 1 on success.
int32_t MPAClose(MPAEncoder* state);

}  // namespace ts::platform::chimbrel
