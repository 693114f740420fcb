/*
 * Drives one conversion: sources are requested through callbacks, read a frame or a chunk at a
 * time, passed through the caller's functions and written out. ConStart builds a Run record,
 * StartOutputs opens the outputs, RunLoop does the work, and Finish fills the report and closes
 * up. Callbacks, settings and the run state are file-level variables, so the setters must come
 * before ConStart, while ConSetState called inside a callback steers the loop. DoFrame runs the
 * sound step through WriteFrames after a written frame, which places the chunks between the
 * frames; RunLoop runs that step itself when the frame left no due chunk written.
 */
#include "formats/ConFormRun.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numeric>
#include <vector>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/Helpers.h"
#include "core/Memory.h"
#include "formats/ConForm.h"
#include "formats/ConFormUni.h"

namespace ts {

namespace {

using I128 = __int128;

// Outlives a run: a normal finish leaves these values for the next ConStart, while ConDone and a
// failed run put the defaults back.
struct Settings {
  double frameRate = 0;
  int32_t frames = 0;
  int32_t keepTiming = 0;
  int32_t interleave = 0;
  QConSourceCBF videoSource, audioSource;
  QConVideoCBF videoFunc;
  QConAudioCBF audioFunc;
  QConProgressCBF progress;
  QConErrorCBF error;
};
Settings gSet;
// A value other than kConRunning ends the loop at the next test. Besides ConSetState and ConDone,
// ReadSource writes it when the error callback answers abort or stop.
int32_t gState = kConRunning;

// Silence has no source to take a rate from, so its counts are samples at this rate: a lengthTime
// of 2 seconds becomes 16000 samples.
constexpr int32_t kSilenceRate = 8000;

// The run counts in 64 bits, but requests and reports hold 32; a count too large stays at the
// limit instead of wrapping negative.
int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Zero is a valid time but not a valid rate, because rates end up as divisors. NaN and infinity
// fail both tests.
bool TimeGiven(double t) { return std::isfinite(t) && t >= 0; }
bool RateGiven(double r) { return std::isfinite(r) && r > 0; }

// Euclid's method. With a equal to 0 it returns b, so a zero numerator reduces its fraction to
// 0/1. The denominators passed as b are positive.
I128 Gcd(I128 a, I128 b) {
  if (a < 0) a = -a;
  while (b != 0) {
    const I128 t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// An exact fraction kept reduced; the keep-timing accumulator runs on across
// sources of different rates, so its denominator is the lcm of theirs.
struct Frac {
  I128 num = 0, den = 1;
  // Adds n/d over the least common denominator. Example: 1/5 plus 30/25 has g = 5 and dd = 25, the
  // numerator becomes 1 x 5 + 30 x 1 = 35, and 35/25 is reduced to 7/5.
  void Add(I128 n, I128 d) {
    const I128 g = Gcd(den, d);
    const I128 dd = den / g * d;
    num = num * (d / g) + n * (den / g);
    den = dd;
    const I128 r = Gcd(num, den);
    if (r > 1) {
      num /= r;
      den /= r;
    }
    // sources of ever new rates: keep the fraction bounded, at worst a rounding per 2^62
    constexpr I128 kLimit = I128(1) << 62;
    if (den > kLimit) {
      num = num / (den / kLimit);
      den = kLimit;
    }
  }
};

// The records of one run. Its pictures and sounds are tracked blocks
// registered under their fields: the run stays where it was allocated.
struct Run {
  // With sameFile the sound goes into picFile, so there is one file to open, close and delete.
  bool picOut = false, sndOut = false, sameFile = false;
  // The done flags end a side for the whole run; the need flags ask its callback for another
  // source at a coming step.
  bool videoDone = true, audioDone = true, needVideo = false, needAudio = false;
  bool videoOpen = false, audioOpen = false, silence = false;
  bool dueWritten = false;  // a sound step of this main step wrote a due chunk
  bool audioWait = false;   // the audio callback answered "no source now"
  QConSource vreq, areq;
  QUniInfo vinfo, ainfo;
  QUniFile vsrc, asrc;
  bool vsrcOpen = false, asrcOpen = false;
  int32_t vkind = 0;
  // The caller's own picture, borrowed and not freed here; null while frames come from vsrc.
  const Qimg* vmem = nullptr;
  const Qsnd* amem = nullptr;
  std::string vname, aname;
  // vPos is the 1-based frame to read next, and vLeft counts the frames still to read, that one
  // included.
  int64_t vPos = 0, vLeft = 0;
  int32_t vStep = 1, vRepeat = 1;
  // Output frames per source frame as a fraction, set anew for each source that opens.
  I128 ratioNum = 1, ratioDen = 1;
  bool usePersist = false;
  Frac acc;
  bool anyWritten = false;
  QffSaveInfo picSettings, sndSettings;
  QUniFile picFile, sndFile;
  // Points into this same record, at picFile or sndFile, which is one more reason the Run must not
  // be moved.
  QUniFile* sndTarget = nullptr;
  Qimg loaded, persist, work, work2;
  Qsnd sLoaded, s2;
  // framesWritten minus framesAtChunk is the stretch of written video that has no sound cut for it
  // yet.
  int64_t framesWritten = 0, framesAtChunk = 0, framesProcessed = 0, samplesProcessed = 0;
  int64_t picSamples = 0, sndSamples = 0;
  int64_t aFirst = 0, aLeft = 0, aRate = 0;
  // Fraction of a sample left over from the last chunk, counted in units of 1/out.num.
  I128 carry = 0;
  QConFraction out;
  double rate = 0;
  int32_t interleave = 1;
  int32_t counter = 0;
  QStopwatch runSw, sndSw;
  double sndSeconds = 0;
  // what this run put on disk, the only things it may delete
  std::vector<std::string> picCreated, sndCreated;
};

// A record whose block a failed scope took back reads as empty.
void Forget(Qimg& img) {
  // The record is overwritten, not freed: its block no longer counts as allocated, so the old
  // pointer must not be used again.
  if (img.data && !ImgIsAlloc(img)) img = Qimg{};
}
void Forget(Qsnd& snd) {
  if (snd.data && !MemIsAlloc(snd.data)) snd = Qsnd{};
}

// Ok means that the source goes on, not that something was read: an error answer outside the known
// ones also gives Ok. DoFrame therefore checks its target afterwards.
enum class ReadOutcome { Ok, EndSource };

// One read of a source; a failure goes to the error callback.
template <class F>
ReadOutcome ReadSource(const std::string& name, F read) {
  for (;;) {
    FrameCatch("ConForm.ConRead_", read);
    if (ErrNone()) return ReadOutcome::Ok;
    // With no error callback a failed read acts like the skip answer: the source ends and the run
    // goes on with the next one.
    if (!gSet.error) {
      ErrClear();
      return ReadOutcome::EndSource;
    }
    // Starts at 0, which matches no action, so a callback that sets nothing lands in the default
    // branch.
    int32_t answer = 0;
    gSet.error(name, answer);
    // also before a retry: a retry that succeeds must not leave the old error pending
    ErrClear();
    switch (answer) {
      case kConActRetry: continue;
      case kConActAbort:
      // The answers for abort and stop have the same values as kConAbort and kConStop, so the
      // answer itself can become the run state.
      case kConActStop: gState = answer; return ReadOutcome::EndSource;
      case kConActSkip: return ReadOutcome::EndSource;
      default: return ReadOutcome::Ok;
    }
  }
}

// Must follow each save, because for a sequence it names the member whose number is the current
// count; a skipped call would leave a member out of what Finish can delete. A name already listed
// is not added again.
void NoteCreated(const QUniFile& f, std::vector<std::string>& created) {
  if (!f.created) return;
  std::string name;
  if (f.kind == ukSequence) {
    if (f.seq.count <= 0) return;
    SeqFileName(f.seq, f.seq.count, name);
  } else {
    name = f.fileName;
  }
  if (std::find(created.begin(), created.end(), name) == created.end()) created.push_back(name);
}

// weakly_canonical also accepts a path whose last parts do not exist yet, which a new output
// needs. If either path can't be resolved, the plain strings are compared.
bool SamePath(const std::string& a, const std::string& b) {
  std::error_code ea, eb;
  const std::filesystem::path pa = std::filesystem::weakly_canonical(a, ea);
  const std::filesystem::path pb = std::filesystem::weakly_canonical(b, eb);
  if (ea || eb) return a == b;
  return pa == pb;
}

// The count comes from the caller's record and indexes a fixed array, hence the clamp.
void AddTexts(QUniFile& f, const QffSaveInfo& s) {
  const int32_t n = std::clamp(s.textCount, 0, kSaveMaxTexts);
  for (int32_t i = 0; i < n; ++i) UniAddInfo(f, s.texts[size_t(i)].id, s.texts[size_t(i)].text);
}

// ---- video sources -------------------------------------------------------

void EndVideoSource(Run& r) {
  // a source left early counts in full, as progress promises
  r.framesProcessed += std::max<int64_t>(r.vLeft, 0);
  // Zeroed once it has been added, so a second call can't count the same frames twice.
  r.vLeft = 0;
  if (r.vsrcOpen) UniClose(&r.vsrc);
  r.vsrcOpen = false;
  r.videoOpen = false;
  r.needVideo = true;
  r.vmem = nullptr;
}

// Sets the run up for the request just answered; false when it is not usable.
bool OpenVideo(Run& r) {
  // A reference on purpose: the resolved first and count are written back into the record the
  // callback sees next time.
  QConSource& q = r.vreq;
  r.vkind = q.kind;
  int64_t frames = 0;
  double srcRate = 0;
  int32_t formatId = 0, kind = 0;
  switch (q.kind) {
    case kConFile:
    case kConDescription: {
      if (!q.source) return false;
      if (q.kind == kConFile) {
        r.vname = static_cast<const char*>(q.source);
        if (!UniInfo(r.vname, r.vinfo, q.seqMax, q.allowMinus != 0, nullptr, 0)) return false;
      } else {
        // Copied, so that opening and reading work on the run's own description and not on the
        // caller's.
        r.vinfo = *static_cast<const QUniInfo*>(q.source);
        r.vname = r.vinfo.fileName;
      }
      if (!r.vinfo.pic.has || !r.vinfo.pic.usable) return false;
      frames = r.vinfo.pic.frames;
      srcRate = r.vinfo.pic.frameRate;
      formatId = r.vinfo.formatId;
      kind = r.vinfo.kind;
      if (ReadSource(r.vname, [&] { UniOpen(r.vsrc, r.vinfo); }) != ReadOutcome::Ok || !ErrNone()) {
        UniClose(&r.vsrc);
        return false;
      }
      r.vsrcOpen = true;
      break;
    }
    case kConMemory:
      r.vmem = static_cast<const Qimg*>(q.source);
      if (!r.vmem || !r.vmem->data || r.vmem->width <= 0 || r.vmem->height <= 0) return false;
      r.vname.clear();
      frames = 1;
      break;
    default: return false;
  }
  // The request's rate wins over the source's own. A source with neither, such as a picture in
  // memory, takes the output rate and so gets a ratio of 1.
  if (RateGiven(q.frameRate)) srcRate = q.frameRate;
  if (!RateGiven(srcRate)) srcRate = r.rate;
  srcRate = std::min(srcRate, 2147483647.0);

  int64_t first = q.first;
  // Frames count from 1, hence the + 1: 2 seconds at 25 frames per second skips 50 frames and
  // starts at frame 51.
  if (q.first == NOT_FOUND) first = TimeGiven(q.startTime) ? ConTimeToCount(q.startTime, srcRate) + 1 : 1;
  int64_t count = q.count;
  if (q.count == NOT_FOUND) {
    if (q.kind == kConMemory)
      count = 1;
    else if (TimeGiven(q.lengthTime))
      count = ConTimeToCount(q.lengthTime, srcRate);
    else
      count = frames;
  }
  // A first frame beyond the end refuses the source, whereas one below 1 is raised to 1 further
  // down.
  if (frames < first || count <= 0 || frames <= 0) {
    EndVideoSource(r);
    return false;
  }
  first = std::clamp<int64_t>(first, 1, frames);
  // Cuts the count at the end of the source: with 10 frames, first 8 and count 5, it becomes 3.
  count = std::clamp<int64_t>(count, 1, frames - first + 1);
  q.first = Clamp32(first);
  q.count = Clamp32(count);
  r.vRepeat = std::max(q.repeat, 1);
  r.vStep = q.direction == -1 ? -1 : 1;
  // Backwards, reading starts at the top of the stretch: first 3 and count 4 read frames 6, 5, 4,
  // 3.
  r.vPos = r.vStep < 0 ? first + count - 1 : first;
  r.vLeft = count;

  const QConFraction src = ConRateFraction(srcRate);
  // Happens when neither the source nor the output has a rate; the ratio below would otherwise
  // have a zero denominator.
  if (src.num == 0) {
    r.ratioNum = r.ratioDen = 1;
  } else {
    // Output rate divided by source rate, kept exact. From 25 to 30 frames per second this is
    // 30/25, so five source frames fill six output frames.
    r.ratioNum = I128(r.out.num) * src.den;
    r.ratioDen = I128(r.out.den) * src.num;
  }
  // delta-coded movies decode from the previous picture: keep it apart from
  // the copy the video function may change
  r.usePersist = gSet.videoFunc && kind == ukMovie && (formatId == ffHAV || formatId == ffFLIC || formatId == ffGIF);
  if (!r.usePersist) ImgFree(r.persist);
  r.videoOpen = true;
  // Cleared on success alone, so a refused source leaves needVideo set and RunLoop asks for
  // another on its next turn.
  r.needVideo = false;
  return true;
}

// For video, kConNoSource ends the side for good, as end does. The sound step treats it
// differently and may ask again later.
void NextVideo(Run& r) {
  gSet.videoSource(r.vreq);
  if (r.vreq.kind == kConNoSource || r.vreq.end || gState == kConStop) {
    r.videoDone = true;
    return;
  }
  if (gState != kConRunning) return;
  OpenVideo(r);
}

// ---- sound ---------------------------------------------------------------

void EndAudioSource(Run& r) {
  if (r.asrcOpen) UniClose(&r.asrc);
  r.asrcOpen = false;
  r.audioOpen = false;
  r.needAudio = true;
  r.amem = nullptr;
  // The remainder was counted at the old source's sample rate and would distort the first chunk of
  // the next one.
  r.carry = 0;
}

bool OpenAudio(Run& r) {
  QConSource& q = r.areq;
  int64_t frames = 0;
  // A request without a source pointer counts as silence, whatever its kind says.
  r.silence = q.kind == kConSilence || !q.source;
  if (r.silence) {
    r.aRate = kSilenceRate;
    int64_t count = 0;
    if (q.count != NOT_FOUND)
      count = q.count;
    else if (TimeGiven(q.lengthTime))
      count = ConTimeToCount(q.lengthTime, kSilenceRate);
    // Silence has no natural length, so a request with neither a count nor a length time is
    // refused.
    if (count <= 0) return false;
    r.aFirst = 0;
    r.aLeft = count;
    r.aname.clear();
    r.audioOpen = true;
    return true;
  }
  switch (q.kind) {
    case kConFile:
    case kConDescription: {
      if (q.kind == kConFile) {
        r.aname = static_cast<const char*>(q.source);
        if (!UniInfo(r.aname, r.ainfo, q.seqMax, q.allowMinus != 0, nullptr, 0)) return false;
      } else {
        r.ainfo = *static_cast<const QUniInfo*>(q.source);
        r.aname = r.ainfo.fileName;
      }
      if (!r.ainfo.snd.has || !r.ainfo.snd.usable) return false;
      frames = r.ainfo.snd.frames;
      r.aRate = r.ainfo.snd.pcmFormat.nSamplesPerSec;
      if (frames <= 0 || r.aRate <= 0) return false;
      if (ReadSource(r.aname, [&] { UniOpen(r.asrc, r.ainfo); }) != ReadOutcome::Ok || !ErrNone()) {
        UniClose(&r.asrc);
        return false;
      }
      r.asrcOpen = true;
      break;
    }
    case kConMemory:
      // Not null here, since a null source was already taken as silence.
      r.amem = static_cast<const Qsnd*>(q.source);
      frames = r.amem->data ? r.amem->frames : 0;
      r.aRate = r.amem->format.nSamplesPerSec;
      r.aname.clear();
      if (frames <= 0 || r.aRate <= 0) return false;
      break;
    default: return false;
  }
  const double rate = double(r.aRate);
  int64_t first = q.first;
  // Sample frames count from 0, so there is no + 1 as for video: 2 seconds at 44100 starts at
  // sample 88200.
  if (q.first == NOT_FOUND) first = TimeGiven(q.startTime) ? ConTimeToCount(q.startTime, rate) : 0;
  int64_t count = q.count;
  if (q.count == NOT_FOUND) count = TimeGiven(q.lengthTime) ? ConTimeToCount(q.lengthTime, rate) : frames;
  first = std::clamp<int64_t>(first, 0, frames);
  if (frames - first <= 0 || count <= 0) {
    EndAudioSource(r);
    return false;
  }
  count = std::clamp<int64_t>(count, 0, frames - first);
  q.first = Clamp32(first);
  q.count = Clamp32(count);
  r.aFirst = first;
  r.aLeft = count;
  r.audioOpen = true;
  return true;
}

// Without picture output no chunk is ever due, and the sound then waits until the video side is
// done.
bool ChunkDue(const Run& r) { return r.picOut && r.framesWritten - r.framesAtChunk >= r.interleave; }

// One sound step; false ends the run.
bool ConSnd_(Run& r) {
  if (r.audioDone) return true;
  StopwatchStart(r.sndSw);
  // A destructor adds the elapsed time, so the step's many early returns are counted too.
  struct AddTime {
    Run& r;
    ~AddTime() { r.sndSeconds += StopwatchRead(r.sndSw); }
  } addTime{r};
  r.dueWritten = false;

  if (r.needAudio) {
    // asked again only where a chunk would be written
    if (r.audioWait && !(ChunkDue(r) || r.videoDone)) return true;
    gSet.audioSource(r.areq);
    if (r.areq.end || gState == kConStop) {
      r.audioDone = true;
      // The end of the sound alone doesn't end the run; video may still be going, so false is
      // returned only when the state has changed.
      return gState == kConRunning;
    }
    if (gState != kConRunning) return false;
    if (r.areq.kind == kConNoSource) {
      // nothing would ever come: the video that could wait for it is over
      if (r.videoDone) r.audioDone = true;
      r.audioWait = true;
      return true;
    }
    r.audioWait = false;
    // an unusable source: the next one is asked for at the next step, which
    // a progress callback can stop
    if (!OpenAudio(r)) return true;
    r.needAudio = false;
    r.carry = 0;
  }

  if (!ChunkDue(r) && !r.videoDone) return true;
  int64_t size;
  if (!r.videoDone) {
    // exact: the chunks of a source add up to floor(frames x rate / fps)
    const I128 total = r.carry + I128(r.framesWritten - r.framesAtChunk) * r.aRate * r.out.den;
    // Example at 44100 samples and 30000/1001 frames per second, one frame per chunk: 44144100 /
    // 30000 gives 1471 samples and a carry of 14100. The next chunk gives 1471 again and the third
    // 1472, so the lost fractions are made up.
    size = int64_t(std::min<I128>(total / r.out.num, INT32_MAX));
    r.carry = total % r.out.num;
  } else {
    // With the video over, the rest goes out about a second at a time, which lets the progress
    // callback run in between.
    size = r.aRate;
  }
  size = std::min<int64_t>({size, r.aLeft, INT32_MAX});
  // Moved on before the read, so this stretch of video is not charged again if the read fails.
  r.framesAtChunk = r.framesWritten;
  r.dueWritten = true;
  // Less than one whole sample has built up; the carry keeps it for a later chunk.
  if (size <= 0) return true;

  const ReadOutcome got = ReadSource(r.aname, [&] {
    if (r.silence)
      SndMakeSilence(r.sLoaded, int32_t(size), kSilenceRate, 1, 8);
    else if (r.amem)
      SndMove(*r.amem, r.sLoaded, int32_t(r.aFirst), int32_t(size));
    else
      UniSndLoad(r.asrc, r.sLoaded, int32_t(r.aFirst), 1, int32_t(size));
  });
  Forget(r.sLoaded);
  if (got == ReadOutcome::EndSource) {
    EndAudioSource(r);
    return gState == kConRunning;
  }

  const Qsnd* result = &r.sLoaded;
  if (gSet.audioFunc) {
    QConAudioFunc af{&r.sLoaded, &r.s2, nullptr};
    gSet.audioFunc(af);
    result = af.result;
    if (gState != kConRunning) {
      EndAudioSource(r);
      return false;
    }
  }
  if (!result) {
    // the same stretch again next time, but not for ever once video is over
    if (r.videoDone) r.audioDone = true;
    return true;
  }
  if (r.sndOut && result->frames > 0) {
    UniSndSave(*r.sndTarget, *result);
    (r.sameFile ? r.picSamples : r.sndSamples) = r.sndTarget->samplePos;
    NoteCreated(*r.sndTarget, r.sameFile ? r.picCreated : r.sndCreated);
  }
  // Moves on by what was read, not by what was written, because the audio function may return a
  // sound of another length.
  r.aFirst += size;
  r.aLeft -= size;
  r.samplesProcessed += size;
  r.areq.first = Clamp32(r.aFirst);
  r.areq.count = Clamp32(r.aLeft);
  if (r.aLeft <= 0) {
    EndAudioSource(r);
    if (gState != kConRunning) return false;
  }
  return true;
}

// ---- frames --------------------------------------------------------------

// Writes the result n times, each followed by the sound step; false when the
// sound step ended the run.
bool WriteFrames(Run& r, const Qimg& img, int64_t n) {
  // n is 0 for a dropped frame: nothing is saved and no sound step runs here, so RunLoop makes up
  // for the step.
  for (int64_t i = 0; i < n; ++i) {
    UniImgSave(r.picFile, img);
    r.framesWritten++;
    r.anyWritten = true;
    NoteCreated(r.picFile, r.picCreated);
    if (!ConSnd_(r)) return false;
  }
  return true;
}

// One source frame; false when the sound step ended the run.
bool DoFrame(Run& r) {
  const Qimg* got = nullptr;
  if (r.vmem) {
    got = r.vmem;
  } else {
    Qimg& target = r.usePersist ? r.persist : r.loaded;
    // the member that failed, for a sequence
    std::string name;
    UniGetFileName(r.vsrc, int32_t(r.vPos), name);
    const ReadOutcome o = ReadSource(name, [&] { UniImgLoad(r.vsrc, target, int32_t(r.vPos), 2); });
    Forget(target);
    if (o == ReadOutcome::EndSource) {
      EndVideoSource(r);
      return true;
    }
    // After a failed read that was answered with none of the known actions the target may be
    // empty. The frame then writes nothing but still moves the timing on.
    if (ImgIsAlloc(target)) got = &target;
  }
  if (gState != kConRunning) {
    EndVideoSource(r);
    return true;
  }
  const Qimg* result = got;
  if (gSet.videoFunc && got) {
    // The function works on a copy, so neither the caller's picture nor the kept previous frame is
    // changed.
    ImgCopy(*got, r.work);
    QConVideoFunc vf{r.counter, &r.work, &r.work2, nullptr};
    gSet.videoFunc(vf);
    r.counter = r.counter < INT32_MAX ? r.counter + 1 : r.counter;
    result = vf.result;
    if (gState != kConRunning) {
      EndVideoSource(r);
      return true;
    }
  }
  if (r.picOut) {
    for (int32_t rep = 0; rep < r.vRepeat; ++rep) {
      // Added even when there is no result, so a picture that was withheld still takes its time
      // and the next one written can fill the gap.
      r.acc.Add(r.ratioNum, r.ratioDen);
      if (!result) continue;
      int64_t n = 1;
      if (gSet.keepTiming) {
        // Guarantees that the first picture is written. From 60 to 25 frames per second the ratio
        // is 5/12, which would drop it; starting from 1 writes it and leaves 0.
        if (!r.anyWritten && r.acc.num < r.acc.den) r.acc = Frac{1, 1};
        // The whole part is the number of copies and the rest stays in acc. With ratio 6/5 five
        // frames give 1, 1, 1, 1 and 2 copies.
        const I128 whole = r.acc.num / r.acc.den;
        r.acc.num -= whole * r.acc.den;
        n = int64_t(std::min<I128>(whole, INT64_MAX));
      }
      if (!WriteFrames(r, *result, n)) {
        EndVideoSource(r);
        return false;
      }
    }
  }
  r.vPos += r.vStep;
  r.vLeft--;
  r.framesProcessed++;
  // Describes what is left by its lowest frame in both directions. Backwards over frames 3 to 6,
  // after one frame vPos is 5 and vLeft is 3, so first stays 3.
  r.vreq.first = Clamp32(r.vStep < 0 ? r.vPos - r.vLeft + 1 : r.vPos);
  r.vreq.count = Clamp32(r.vLeft);
  if (r.vLeft <= 0) EndVideoSource(r);
  return true;
}

// ---- run -----------------------------------------------------------------

void FreeRecords(Run& r) {
  for (Qimg* img : {&r.loaded, &r.persist, &r.work, &r.work2}) {
    Forget(*img);
    ImgFree(*img);
    *img = Qimg{};
  }
  for (Qsnd* snd : {&r.sLoaded, &r.s2}) {
    Forget(*snd);
    SndFree(*snd);
    *snd = Qsnd{};
  }
}

// Used by both the normal finish and the failure path. A shared output is closed once, through
// picFile.
void ConCleanup_(Run& r) {
  UniClose(&r.vsrc);
  r.vsrcOpen = false;
  UniClose(&r.asrc);
  r.asrcOpen = false;
  if (r.picOut) UniClose(&r.picFile);
  if (r.sndOut && !r.sameFile) UniClose(&r.sndFile);
  FreeRecords(r);
}

void DeleteCreated(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    // The error_code form doesn't throw, so a file that can't be removed doesn't stop the others
    // from being deleted.
    std::error_code ec;
    std::filesystem::remove(name, ec);
  }
}

void StartOutputs(Run& r, const std::string& videoName, const std::string& audioName, const QffSaveInfo& settings) {
  r.picOut = !videoName.empty();
  r.sndOut = !audioName.empty();
  // A side without a source callback counts as done from the start and holds nothing up.
  r.videoDone = !gSet.videoSource;
  r.audioDone = !gSet.audioSource;
  r.needVideo = !r.videoDone;
  r.needAudio = !r.audioDone;

  r.rate = gSet.frameRate;
  if (!RateGiven(r.rate)) {
    // the frame-rate ratio and the sound chunks divide by it
    if (r.picOut) ErrSet(kErrGeneral, kGenOutOfRange, __LINE__);
    r.rate = 0;
  }
  r.rate = std::min(r.rate, 2147483647.0);
  r.out = ConRateFraction(r.rate);
  // The default is about one second of video per chunk: 29 frames at 29.97, and at least 1 for
  // slow rates.
  r.interleave = gSet.interleave >= 1 ? gSet.interleave : std::max<int32_t>(1, int32_t(r.rate));

  if (r.picOut) {
    UniCreate(r.picFile, videoName);
    r.picSettings = settings;
    // A format id without the ffSideOutput flag gives way to the id of the output just created.
    if (FFGetFlags(r.picSettings.formatId, ffSideOutput) == ffNone) r.picSettings.formatId = r.picFile.formatId;
    UniSetSaveInfo(r.picFile, r.picSettings);
    UniSetFrames(r.picFile, gSet.frames);
    UniSetFrameRate(r.picFile, r.rate);
    AddTexts(r.picFile, settings);
  }
  if (r.sndOut) {
    r.sameFile = r.picOut && SamePath(videoName, audioName);
    if (r.sameFile) {
      r.sndTarget = &r.picFile;
    } else {
      UniCreate(r.sndFile, audioName);
      // its own format decides what it holds and which options reach its module
      r.sndSettings = settings;
      r.sndSettings.formatId = r.sndFile.formatId;
      UniSetSaveInfo(r.sndFile, r.sndSettings);
      UniSetFrameRate(r.sndFile, r.rate);
      AddTexts(r.sndFile, settings);
      r.sndTarget = &r.sndFile;
    }
  }
}

void RunLoop(Run& r) {
  for (;;) {
    // Reset here as well, because a turn without a written frame runs no sound step that would do
    // it.
    r.dueWritten = false;
    if (!r.videoDone && r.needVideo) NextVideo(r);
    bool go = true;
    if (gState == kConRunning && r.videoOpen && r.vLeft > 0) go = DoFrame(r);
    if (go && !r.dueWritten) go = ConSnd_(r);
    if (!go) break;
    if ((r.videoDone && r.audioDone) || gState != kConRunning) break;
    if (gSet.progress) {
      QConProgress p;
      p.framesProcessed = Clamp32(r.framesProcessed);
      p.soundSeconds = r.sndSeconds;
      // Found by subtraction, so it includes the time spent in the callbacks outside the sound
      // steps.
      p.pictureSeconds = StopwatchRead(r.runSw) - r.sndSeconds;
      p.samplesProcessed = Clamp32(r.samplesProcessed);
      gSet.progress(p);
      if (gState != kConRunning) break;
    }
  }
}

void Finish(Run& r, QConReport& report) {
  if (r.picOut) {
    report.framesWritten = Clamp32(r.framesWritten);
    report.videoFile = r.picFile.fileName;
  }
  if (r.sndOut) {
    report.samplesWritten = Clamp32(r.sameFile ? r.picSamples : r.sndSamples);
    report.audioFile = r.sndTarget->fileName;
  }
  ConCleanup_(r);
  // Runs after ConCleanup_, as some platforms refuse to remove an open file. Abort deletes what
  // the run created; stop keeps it unless nothing was written.
  if (r.picOut && (gState == kConAbort || (r.framesWritten == 0 && r.picSamples == 0))) DeleteCreated(r.picCreated);
  if (r.sndOut && !r.sameFile && (gState == kConAbort || r.sndSamples == 0)) DeleteCreated(r.sndCreated);
}

}  // namespace

QConFraction ConRateFraction(double rate) {
  if (!RateGiven(rate) || rate > 4e18) return {};
  // the simplest fraction in [lo, hi]: continued-fraction terms shared by both ends
  long double lo = (long double)rate * (1.0L - 1e-9L), hi = (long double)rate * (1.0L + 1e-9L);
  // The last two convergents of the continued fraction. Example for 29.97: the terms 29, 1, 32, 3
  // give 29/1, 30/1, 989/33 and finally 2997/100.
  int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  constexpr int64_t kMax = int64_t(1) << 40;
  for (int depth = 0; depth < 64; ++depth) {
    const long double fl = std::floor(lo);
    long double term;
    bool last = false;
    // A whole number lies within the interval, so it closes the fraction with the simplest last
    // term. For a rate of 25 this happens at once and gives 25/1.
    if (fl == lo || fl + 1 <= hi) {
      term = fl == lo ? fl : fl + 1;
      last = true;
    } else {
      term = fl;
    }
    if (term > (long double)kMax) break;
    const int64_t a = int64_t(term);
    const I128 p = I128(a) * p1 + p0, q = I128(a) * q1 + q0;
    if (p > kMax || q > kMax) break;
    p0 = p1;
    q0 = q1;
    p1 = int64_t(p);
    q1 = int64_t(q);
    if (last) return {p1, q1};
    // Taking reciprocals swaps the ends, so the new lower end comes from hi. lo - fl can't be
    // zero, because that case ended the loop above.
    const long double nlo = 1.0L / (hi - fl), nhi = 1.0L / (lo - fl);
    lo = nlo;
    hi = nhi;
  }
  // no short fraction found: micro-units are exact enough
  const int64_t den = 1000000;
  const int64_t num = std::max<int64_t>(1, int64_t(std::llround(rate * den)));
  const int64_t g = std::gcd(num, den);
  return {num / g, den / g};
}

int64_t ConTimeToCount(double seconds, double rate) {
  if (!TimeGiven(seconds) || !RateGiven(rate)) return 0;
  // The small addition undoes binary rounding: 0.29 x 100 comes out just below 29 and would
  // otherwise count as 28.
  const double v = std::floor(seconds * rate + 1e-6);
  // Written as a negated test so that a product that overflowed to infinity is caught too.
  if (!(v < 2147483647.0)) return INT32_MAX;
  return int64_t(v);
}

void ConSetVideoSourceCBF(QConSourceCBF cb) { gSet.videoSource = std::move(cb); }
void ConSetAudioSourceCBF(QConSourceCBF cb) { gSet.audioSource = std::move(cb); }
void ConSetVideoFuncCBF(QConVideoCBF cb) { gSet.videoFunc = std::move(cb); }
void ConSetAudioFuncCBF(QConAudioCBF cb) { gSet.audioFunc = std::move(cb); }
void ConSetProgressCBF(QConProgressCBF progress, QConErrorCBF error) {
  gSet.progress = std::move(progress);
  gSet.error = std::move(error);
}
void ConSetFrameCount(int32_t frames) { gSet.frames = frames; }
void ConSetFrameRate(int32_t keepTiming, double frameRate) {
  gSet.keepTiming = keepTiming;
  gSet.frameRate = frameRate;
}
void ConSetInterleave(int32_t frames) { gSet.interleave = frames; }
// Just stores the value; the run notices it at its next test, so a frame in progress may still run
// to one of those points.
void ConSetState(int32_t state) { gState = state; }
int32_t ConState() { return gState; }

// Also releases the callbacks, together with anything they captured.
void ConDone() {
  gSet = Settings{};
  gState = kConRunning;
}

void ConStart(const std::string& videoName, const std::string& audioName, const QffSaveInfo& settings,
              QConReport& report) {
  Frame("ConForm.ConStart", [&] {
    report = QConReport{};
    auto run = std::make_unique<Run>();
    Run& r = *run;
    // Catches errors here so that the lines below can close the outputs before the error is passed
    // on.
    FrameCatch("ConForm.ConRun_", [&] {
      StartOutputs(r, videoName, audioName, settings);
      if (gSet.progress) StopwatchStart(r.runSw);
      RunLoop(r);
      Finish(r, report);
    });
    if (ErrNone()) return;
    // outputs closed as they stand, nothing deleted, the engine reset
    const int32_t category = ErrCategory(), code = ErrCode();
    const std::string text = ErrStoredText();
    ErrClear();
    FrameCatch("ConForm.ConCleanup_", [&] { ConCleanup_(r); });
    ErrClear();
    report = QConReport{};
    ConDone();
    // Raised last, once the report, settings and run state are back at their defaults.
    ErrSetEx(category, code, text, __LINE__);
  });
}

}  // namespace ts
