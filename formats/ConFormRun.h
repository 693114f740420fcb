// The conversion run: sources pulled one block at a time through callbacks,
// read through the universal layer, handed to the caller's frame and sound
// functions and written to one picture and one sound output (possibly the same
// file) with the sound interleaved, frames repeated or dropped to keep the
// source timing, progress, stop and abort. One run at a time, on the caller's
// thread.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "core/ImgBasic.h"
#include "core/SndBasic.h"
#include "formats/ConFormSave.h"

namespace ts {

// Source kinds of QConSource.
constexpr int32_t kConSilence = 0, kConFile = 1, kConDescription = 2, kConMemory = 3, kConNoSource = 4;

// The request a source callback fills; the engine hands the same record again
// for every request of one kind and changes first and count as it reads.
struct QConSource {
  // kConFile: a zero-terminated file name; kConDescription: a QUniInfo;
  // kConMemory: a Qimg (video) or Qsnd (audio). Must outlive the source.
  const void* source = nullptr;
  int32_t kind = 0;
  int32_t callerValue = 0;  // for the callback's own use
  int32_t first = 0;        // video: 1-based frame; audio: 0-based sample frame; NOT_FOUND: from start time
  int32_t count = 0;        // NOT_FOUND: from length time, else the whole source
  double startTime = 0;     // seconds; NOT_GIVEN when not given
  double lengthTime = 0;    // seconds; NOT_GIVEN when not given
  int32_t repeat = 0;       // video: each frame written this many times; below 1 counts as 1
  double frameRate = 0;     // video: replaces the source's rate; NOT_GIVEN when not given
  int32_t direction = 0;    // video: -1 reads backwards
  int32_t seqMax = 0;       // kConFile: members of a numbered sequence that may be counted
  int32_t allowMinus = 0;   // kConFile: a minus before the number belongs to it
  int32_t end = 0;          // no more sources of this kind
};

struct QConVideoFunc {
  int32_t frameCounter = 0;  // 0 for the first frame handed over in the run
  Qimg* source = nullptr;    // a copy the function may change
  Qimg* dest = nullptr;      // a second work picture the function may write into
  Qimg* result = nullptr;    // set by the function; null writes nothing
};

struct QConAudioFunc {
  Qsnd* source = nullptr;
  Qsnd* dest = nullptr;    // a second work sound
  Qsnd* result = nullptr;  // null writes nothing and repeats the same stretch next time
};

struct QConProgress {
  int32_t framesProcessed = 0;  // source frames handled, earlier sources counted in full
  double pictureSeconds = 0;    // run time minus the time of the sound steps
  int32_t samplesProcessed = 0;
  double soundSeconds = 0;
};

struct QConReport {
  int32_t framesWritten = 0;
  int32_t samplesWritten = 0;
  std::string videoFile;  // a sequence's first member
  std::string audioFile;
};

// ConState values and error-callback answers.
constexpr int32_t kConRunning = 0, kConAbort = 1, kConStop = 2;
constexpr int32_t kConActAbort = 1, kConActStop = 2, kConActRetry = 3, kConActSkip = 4;

using QConSourceCBF = std::function<void(QConSource&)>;
using QConVideoCBF = std::function<void(QConVideoFunc&)>;
using QConAudioCBF = std::function<void(QConAudioFunc&)>;
using QConProgressCBF = std::function<void(QConProgress&)>;
// The source's file name and a variable for the answer (ConErrorAction).
using QConErrorCBF = std::function<void(const std::string&, int32_t&)>;

void ConSetVideoSourceCBF(QConSourceCBF cb);
void ConSetAudioSourceCBF(QConSourceCBF cb);
void ConSetVideoFuncCBF(QConVideoCBF cb);
void ConSetAudioFuncCBF(QConAudioCBF cb);
void ConSetProgressCBF(QConProgressCBF progress, QConErrorCBF error);
void ConSetFrameCount(int32_t frames);
void ConSetFrameRate(int32_t keepTiming, double frameRate);
void ConSetInterleave(int32_t frames);
void ConSetState(int32_t state);
int32_t ConState();
// An empty name means no output of that kind.
void ConStart(const std::string& videoName, const std::string& audioName, const QffSaveInfo& settings,
              QConReport& report);
void ConDone();

// Exact rates: the fraction with the smallest denominator within 1e-9
// relative of a positive finite rate; 0/1 for anything else.
struct QConFraction {
  int64_t num = 0;
  int64_t den = 1;
};
QConFraction ConRateFraction(double rate);
// Whole frames or samples at a time: floor(t x rate + 1e-6), 0 for a time
// not finite or negative, clamped to int32.
int64_t ConTimeToCount(double seconds, double rate);

}  // namespace ts
