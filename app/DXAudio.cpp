/*
 * Plays sound through an SDL device from a ring of bytes that the caller keeps topped up.
 * DXABufFill appends behind the queued bytes, DeviceCallback takes them from the front, and a
 * timer calls the filler about four times per buffer length to ask for more. While a device is
 * open, readPos and queued change under its lock, and the atomics busy and stopping let EventKill
 * shut the timer out. Buffers have to be destroyed before DXADone, because DXABufDestroy does
 * nothing afterwards.
 */
#include "app/DXAudio.h"

#include <algorithm>
#include <cstring>

#include "core/ErrMon.h"
#include "core/FFBasic.h"

namespace ts {

namespace {

bool gDXAInit = false;

// Device thread: plays what is queued, then silence. An underrun must not
// replay old sound.
void DeviceCallback(void* user, Uint8* stream, int len) {
  auto& b = *static_cast<QDXABuffer*>(user);
  // SDL holds the device lock during this callback, so readPos and queued need no lock here. With
  // size 1000, readPos 900 and 300 bytes to take, the loop copies 100, wraps, copies 200 and
  // leaves readPos at 200.
  int32_t take = std::min<int32_t>(len, b.queued);
  int32_t done = 0;
  while (done < take) {
    int32_t piece = std::min(take - done, b.size - b.readPos);
    std::memcpy(stream + done, b.ring.data() + b.readPos, size_t(piece));
    b.readPos = (b.readPos + piece) % b.size;
    done += piece;
  }
  b.queued -= take;
  if (take < len) std::memset(stream + take, b.silence, size_t(len - take));
}

void CallFiller(QDXABuffer& b, int32_t argument) {
  // A call that finds another still running is dropped, not queued. busy is raised before stopping
  // is read, and EventKill sets stopping before it reads busy, so either the filler is skipped or
  // EventKill waits for it.
  if (b.busy.exchange(true)) return;
  DXAFiller f = b.filler.load();
  if (f && !b.stopping.load()) f(b.userData, argument);
  b.busy.store(false);
}

// Timer thread.
Uint32 EventHandler(Uint32 interval, void* param) {
  auto& b = *static_cast<QDXABuffer*>(param);
  if (b.stopping.load()) return 0;
  CallFiller(b, 0);
  return interval;
}

bool EventSetup(QDXABuffer& b) {
  // A length under 4 ms gives period 0, so the interval is raised to 1.
  b.timerId = SDL_AddTimer(Uint32(std::max(b.period, 1)), &EventHandler, &b);
  return b.timerId != 0;
}

// Once it returns no timer call reaches the filler.
void EventKill(QDXABuffer& b) {
  // Must not run from inside a timer call of the filler: busy would stay true and the wait below
  // would never end.
  b.stopping.store(true);
  if (b.timerId) SDL_RemoveTimer(b.timerId);
  b.timerId = 0;
  while (b.busy.load()) SDL_Delay(1);
}

SDL_AudioFormat SdlFormat(const WAVEFORMATEX& f) { return f.wBitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB; }

}  // namespace

bool DXAInit(void* /*window*/) {
  return Frame("DXAudio.DXAInit", [&] {
    DXADone();
    // the program handles its own signals
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO | SDL_INIT_TIMER) != 0) return false;
    gDXAInit = true;
    return true;
  });
}

void DXADone() {
  if (!gDXAInit) return;
  SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_TIMER);
  gDXAInit = false;
}

// The device is opened in the buffer's own format; there is no separate
// primary buffer to set.
bool DXASetPrimaryFormat(const WAVEFORMATEX& format) {
  return gDXAInit && format.wFormatTag == platform::WAVE_FORMAT_PCM &&
         (format.wBitsPerSample == 8 || format.wBitsPerSample == 16);
}

// Only forgets the handles; the device and the timer must be gone already.
void DXABufReset(QDXABuffer& b) {
  b.device = 0;
  b.valid = 0;
  b.length = 0;
  b.size = 0;
  b.format = {};
  b.userData = 0;
  b.timerId = 0;
  b.period = 0;
  b.filler.store(nullptr);
  b.busy.store(false);
  b.stopping.store(true);
  b.ring.clear();
  b.readPos = b.queued = 0;
  b.silence = 0;
  b.playing = 0;
}

bool DXABufCreate(QDXABuffer& b, const WAVEFORMATEX& format, double seconds) {
  return Frame("DXAudio.DXABufCreate", [&] {
    DXABufReset(b);
    if (!gDXAInit || !DXASetPrimaryFormat(format) || format.nBlockAlign == 0 || format.nSamplesPerSec == 0)
      return false;
    b.format = format;
    b.length = seconds;
    int32_t frames = SecToCountEx(1, seconds, format.nSamplesPerSec);
    if (frames < 1) return false;
    b.size = frames * format.nBlockAlign;
    SDL_AudioSpec want{}, have{};
    want.freq = int(format.nSamplesPerSec);
    want.format = SdlFormat(format);
    want.channels = Uint8(std::clamp<int>(format.nChannels, 1, 255));
    // device pieces well below the ring, so that one pull never drains it
    Uint16 samples = 64;
    while (samples * 2 <= frames / 4 && samples < 4096) samples *= 2;
    // 22050 frames allow pieces up to 5512, so doubling stops at the cap of 4096; 4410 frames give
    // 1024, and under 512 frames it stays at 64.
    want.samples = samples;
    want.callback = &DeviceCallback;
    want.userdata = &b;
    b.ring.assign(size_t(b.size), 0);
    // No format change is allowed, so SDL converts if it must and the callback works in the format
    // asked for. The device starts paused.
    b.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (b.device == 0) {
      DXABufReset(b);
      return false;
    }
    b.silence = have.silence;
    // Set before DXABufClear, which ignores an invalid buffer and here replaces the zeros by the
    // silence value, 128 for unsigned 8-bit sound.
    b.valid = -1;
    b.userData = NOT_FOUND;
    b.period = int32_t(seconds * 1000 * 0.25);
    DXABufClear(b);
    return true;
  });
}

void DXABufDestroy(QDXABuffer& b) {
  if (!gDXAInit || !b.valid) return;
  EventKill(b);
  SDL_CloseAudioDevice(b.device);  // waits for the device callback
  DXABufReset(b);
}

void DXABufClear(QDXABuffer& b) {
  if (!b.valid) return;
  SDL_LockAudioDevice(b.device);
  std::fill(b.ring.begin(), b.ring.end(), b.silence);
  b.readPos = 0;
  b.queued = 0;
  SDL_UnlockAudioDevice(b.device);
}

void DXABufSetFiller(QDXABuffer& b, DXAFiller filler) { b.filler.store(filler); }

void DXABufPreFill(QDXABuffer& b) {
  DXAFiller f = b.filler.load();
  if (f) f(b.userData, -1);
}

bool DXABufPlay(QDXABuffer& b) {
  if (!b.valid) return false;
  // Cleared before the timer starts, or its first tick would return 0 and cancel it.
  b.stopping.store(false);
  SDL_PauseAudioDevice(b.device, 0);
  b.playing = -1;
  if (!EventSetup(b)) {
    DXABufStop(b);
    return false;
  }
  return true;
}

bool DXABufStop(QDXABuffer& b) {
  if (!b.valid) return false;
  EventKill(b);
  SDL_PauseAudioDevice(b.device, 1);
  b.playing = 0;
  // Queued sound is dropped, so a caller that needs the position reads it before stopping.
  DXABufClear(b);
  return true;
}

// Nothing of an SDL device gets lost.
bool DXABufRestore(QDXABuffer& b) { return b.valid != 0; }

int32_t DXABufStatus(QDXABuffer& b) {
  if (!b.valid) return 1;
  return b.playing ? 2 + 8 : 0;
}

int32_t DXABufGetTotalSize(const QDXABuffer& b, int32_t unit) {
  if (unit == 0) return b.size;
  if (unit == 1) return b.format.nBlockAlign ? b.size / b.format.nBlockAlign : 0;
  return 0;
}

int32_t DXABufGetFreeSize(QDXABuffer& b, int32_t unit) {
  if (!b.valid) return 0;
  SDL_LockAudioDevice(b.device);
  int32_t bytes = b.size - b.queued;
  SDL_UnlockAudioDevice(b.device);
  if (unit == 0) return bytes;
  if (unit == 1) return bytes / b.format.nBlockAlign;
  return 0;
}

bool DXABufFill(QDXABuffer& b, int32_t frames, const uint8_t* data) {
  if (!b.valid) return false;
  int64_t bytes = std::clamp<int64_t>(int64_t(frames) * b.format.nBlockAlign, 0, b.size);
  if (bytes == 0 || !data) return true;
  SDL_LockAudioDevice(b.device);
  // What does not fit is dropped and the result is still true; DXABufGetFreeSize tells beforehand
  // how much will be taken.
  bytes = std::min<int64_t>(bytes, b.size - b.queued);
  int32_t writePos = (b.readPos + b.queued) % b.size;
  int32_t done = 0;
  while (done < bytes) {
    int32_t piece = std::min(int32_t(bytes) - done, b.size - writePos);
    std::memcpy(b.ring.data() + writePos, data + done, size_t(piece));
    writePos = (writePos + piece) % b.size;
    done += piece;
  }
  b.queued += int32_t(bytes);
  SDL_UnlockAudioDevice(b.device);
  return true;
}

}  // namespace ts
