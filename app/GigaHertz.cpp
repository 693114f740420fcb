/*
 * Plays one sound file by reading it piece by piece into a streaming buffer. GHzPlay installs
 * GHzNotify as the buffer's filler; its calls only tell the owner that a refill is due, and the
 * owner then runs GHzFiller on the GUI thread, which reads, converts, pads and queues the frames.
 * gRestart makes the next refill start the buffer afresh from gReadPos, after a start or a jump.
 * All state is global, so there is one player, and GHzInit has to come before GHzOpen.
 */
#include "app/GigaHertz.h"

#include <algorithm>
#include <atomic>

#include "app/DXAudio.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "formats/ConFormUni.h"

namespace ts {

namespace {

GHzOwnerProc gOwner = nullptr;
void* gOwnerData = nullptr;
QUniInfo gInfo;
QUniFile gFile;
QDXABuffer gBuffer;
WAVEFORMATEX gDeviceFormat{};  // the file's PCM, or 16 bits for other depths
// In frames: gReadPos is the next frame to read from the file, gPlayedPos the position reached at
// the last refill. The gap between them is file sound still queued.
int32_t gReadPos = 0, gPlayedPos = 0;
double gBufferLength = 0;
bool gOpen = false, gPlaying = false;
std::atomic<bool> gRestart{false};

// Reads stop this far before what the buffer could take, so that a refill
// never reaches the part being played.
constexpr int32_t kMargin = 8;
constexpr int32_t kMinRefill = 256;

// Clears the state only; an open file or device has to be closed before.
void Reset() {
  gInfo = QUniInfo{};
  gReadPos = gPlayedPos = 0;
  gBufferLength = 0;
  gOpen = gPlaying = false;
  gRestart.store(false);
  gDeviceFormat = {};
}

// Timer thread (and once from the pre-fill): posts only.
void GHzNotify(int32_t /*userData*/, int32_t argument) {
  if (argument != 0) gRestart.store(true);
  GHzOwnerProc owner = gOwner;
  if (owner) owner(gOwnerData, kGHzRefill);
}

int32_t Frames() { return gInfo.snd.frames; }

}  // namespace

void GHzInit(GHzOwnerProc owner, void* ownerData) {
  gOwner = owner;
  gOwnerData = ownerData;
  DXAInit(ownerData);
}

void GHzDone() {
  // Closing comes before DXADone, after which the buffer could no longer be destroyed.
  GHzClose();
  DXADone();
  gOwner = nullptr;
  gOwnerData = nullptr;
  Reset();
}

bool GHzOpen(const std::string& fileName, OpenProgressProc progress, int32_t userValue) {
  GHzClose();
  Reset();
  FrameCatch("GigaHertz.GHzOpen", [&] {
    // run before the error is left pending: a later scope would clear it
    ErrSetCleanup([] {
      DXABufDestroy(gBuffer);
      UniClose(&gFile);
    });
    UniInfo(fileName, gInfo, 1, false, progress, userValue);
    if (gInfo.cancelled) return;
    if (!gInfo.snd.usable || gInfo.snd.frames < 1 || gInfo.snd.pcmFormat.nSamplesPerSec == 0)
      ErrSet(kErrMovie, kMovieNotSupported, __LINE__);
    const WAVEFORMATEX& pcm = gInfo.snd.pcmFormat;
    gDeviceFormat = pcm;
    // The buffer takes only 8 or 16 bits, so a 24-bit file, for example, plays as 16 bits at the
    // same rate and channels.
    if (pcm.wBitsPerSample != 8 && pcm.wBitsPerSample != 16)
      WaveFormatPCM(gDeviceFormat, pcm.nSamplesPerSec, pcm.nChannels, 16);
    gBufferLength = std::clamp(double(Frames()) / pcm.nSamplesPerSec, 0.1, 0.5);
    if (!DXABufCreate(gBuffer, gDeviceFormat, gBufferLength)) ErrSet(kErrSound, kSndInvalid, __LINE__);
    DXASetPrimaryFormat(gDeviceFormat);
    UniOpen(gFile, gInfo);
    // Set as the last step, so a cancelled or failed opening returns false.
    gOpen = true;
  });
  if (!gOpen) Reset();
  return gOpen;
}

void GHzClose() {
  if (!gOpen) return;
  DXABufDestroy(gBuffer);
  UniClose(&gFile);
  Reset();
}

void GHzPlay() {
  if (!gOpen || !gOwner || gPlaying) return;
  DXABufSetFiller(gBuffer, &GHzNotify);
  // Needs the filler set. The owner must post this message, not act on it at once: GHzFiller
  // returns without work until gPlaying is set below.
  DXABufPreFill(gBuffer);
  gPlaying = DXABufPlay(gBuffer);
}

void GHzStop() {
  // Read before the buffer is emptied and while gPlaying still holds. gReadPos runs ahead of what
  // was heard, so this moves it back for the next start.
  gReadPos = GHzGetPosition();
  DXABufStop(gBuffer);
  gPlaying = false;
}

bool GHzIsPlaying() { return gPlaying; }

void GHzSetPosition(double fraction) {
  double pos = std::clamp(double(Frames()) * fraction, 0.0, double(Frames()));
  gReadPos = int32_t(pos);
  gPlayedPos = gReadPos;
  gRestart.store(true);
}

int32_t GHzGetPosition() {
  if (!gOpen) return 0;
  // Until a refill has started the buffer its free space says nothing of the
  // position, and a second stop must not move on by a buffer.
  if (!gPlaying || gRestart.load()) return std::clamp(gReadPos, 0, Frames());
  // A refill leaves kMargin frames free, so free space beyond that is what has played since. With
  // gPlayedPos 10000 and 508 frames free the position is 10500.
  int64_t pos = int64_t(gPlayedPos) + std::max(DXABufGetFreeSize(gBuffer, 1) - kMargin, 0);
  return int32_t(std::clamp<int64_t>(pos, 0, Frames()));
}

double GHzGetFraction() {
  if (Frames() <= 0) return 0.0;
  return std::clamp(double(GHzGetPosition()) / Frames(), 0.0, 1.0);
}

void GHzFiller() {
  if (!gOpen || !gPlaying) return;
  const bool restart = gRestart.load();
  int32_t n;
  if (restart) {
    // A restart empties the buffer, so its whole size counts, not the free part: 22050 frames give
    // 22042.
    n = DXABufGetTotalSize(gBuffer, 1) - kMargin;
    gPlayedPos = gReadPos;
  } else {
    n = DXABufGetFreeSize(gBuffer, 1) - kMargin;
  }
  if (n <= kMinRefill) return;
  Qsnd sound;
  int32_t read = 0;
  FrameCatch("GigaHertz.GHzFiller", [&] {
    ErrSetCleanup([&] { SndFree(sound); });
    // up to the very last frame of the file
    if (gReadPos < Frames()) {
      UniSndLoad(gFile, sound, gReadPos, restart ? 0 : 1, std::min(n, Frames() - gReadPos));
      // Taken before the padding, so that added silence does not move gReadPos.
      read = std::clamp(sound.frames, 0, n);
      if (sound.frames > 0 && WaveFormatCompare(sound.format, gDeviceFormat) != 0)
        SndConvert(sound, sound, gDeviceFormat);
    }
    if (sound.frames == 0) {
      SndFree(sound);
      sound.format = gDeviceFormat;
    }
    if (sound.frames < n) SndAddSilence(sound, n);
    if (restart) {
      // Old sound is dropped only once the new piece is ready.
      DXABufClear(gBuffer);
      gRestart.store(false);
    } else {
      gPlayedPos = int32_t(std::clamp<int64_t>(int64_t(gPlayedPos) + n, 0, Frames()));
    }
    DXABufFill(gBuffer, n, sound.data);
    SndFree(sound);
    gReadPos += read;
  });
  SndFree(sound);
  // Reached when the padding has pushed gPlayedPos up to the last frame read. With 30000 frames, a
  // first fill of 22042 and refills of 5512, gReadPos stops at 30000 while gPlayedPos goes on to
  // 27560 and is then capped at 30000, which ends play.
  if (gPlayedPos >= gReadPos) {
    DXABufStop(gBuffer);
    GHzOwnerProc owner = gOwner;
    if (owner) owner(gOwnerData, kGHzEnd);
  }
}

int32_t GHzFrames() { return gOpen ? Frames() : 0; }
double GHzBufferSeconds() { return gBufferLength; }
int32_t GHzTimerPeriod() { return gBuffer.period; }

}  // namespace ts
