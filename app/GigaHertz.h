// A one-file audio player on the streaming buffer: reads sample frames
// through the universal layer, pads the end with silence and tells its
// owner when to refill and when the end has been played.
#pragma once

#include <cstdint>
#include <string>

#include "vantrel.h"

namespace ts {

// The owner's messages: refill (may come from the timer thread, so the
// owner only posts it) and end of play (GUI thread).
inline constexpr int32_t kGHzRefill = 71, kGHzEnd = 72;
using GHzOwnerProc = void (*)(void* owner, int32_t message);

void GHzInit(GHzOwnerProc owner, void* ownerData);
void GHzDone();
// True when the player is open afterwards; otherwise the error (if any)
// stays pending for the caller.
bool GHzOpen(const std::string& fileName, OpenProgressProc progress, int32_t userValue);
void GHzClose();
void GHzPlay();
// Pause and stop: the position reached is kept.
void GHzStop();
bool GHzIsPlaying();
void GHzSetPosition(double fraction);
int32_t GHzGetPosition();
double GHzGetFraction();
// The owner's refill on kGHzRefill (GUI thread).
void GHzFiller();

// What the player holds (tests and the dialog).
int32_t GHzFrames();
double GHzBufferSeconds();
int32_t GHzTimerPeriod();

}  // namespace ts
