// A streaming sound buffer: a ring of a fraction of a second that an SDL
// audio device plays while the program refills it, and a periodic timer that
// calls the filler. The device callback and the timer run on their own
// threads; everything else runs on the GUI thread.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/SndBasic.h"

namespace ts {

// Called by the timer (argument 0) and by the pre-fill (argument -1). From
// the timer thread it may only post: no error state, no trace monitor.
using DXAFiller = void (*)(int32_t userData, int32_t argument);

struct QDXABuffer {
  SDL_AudioDeviceID device = 0;
  int32_t valid = 0;
  double length = 0;  // seconds
  int32_t size = 0;   // bytes, whole sample frames
  WAVEFORMATEX format{};
  int32_t userData = 0;
  SDL_TimerID timerId = 0;
  int32_t period = 0;  // milliseconds
  std::atomic<DXAFiller> filler{nullptr};
  std::atomic<bool> busy{false};
  // set before the timer goes, so that no call of the filler starts later
  std::atomic<bool> stopping{true};
  // The ring, guarded by the device lock: what was written and not played.
  std::vector<uint8_t> ring;
  int32_t readPos = 0;
  int32_t queued = 0;
  uint8_t silence = 0;
  int32_t playing = 0;
};

bool DXAInit(void* window);
void DXADone();
bool DXASetPrimaryFormat(const WAVEFORMATEX& format);

bool DXABufCreate(QDXABuffer& buffer, const WAVEFORMATEX& format, double seconds);
void DXABufDestroy(QDXABuffer& buffer);
void DXABufReset(QDXABuffer& buffer);
void DXABufClear(QDXABuffer& buffer);
void DXABufSetFiller(QDXABuffer& buffer, DXAFiller filler);
void DXABufPreFill(QDXABuffer& buffer);
bool DXABufPlay(QDXABuffer& buffer);
bool DXABufStop(QDXABuffer& buffer);
bool DXABufRestore(QDXABuffer& buffer);
// 1 unreadable, else 2 looping + 8 playing.
int32_t DXABufStatus(QDXABuffer& buffer);
// unit 0 bytes, 1 sample frames, other 0.
int32_t DXABufGetTotalSize(const QDXABuffer& buffer, int32_t unit);
int32_t DXABufGetFreeSize(QDXABuffer& buffer, int32_t unit);
// Writes after what is queued; never more than is free.
bool DXABufFill(QDXABuffer& buffer, int32_t frames, const uint8_t* data);

}  // namespace ts
