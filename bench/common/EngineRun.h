// One engine run over a picture sequence (its first member names it), as
// the benchmarks measure it: the sequence at 25 fps, `frames` frames, into
// `out` with the given save settings. False when the run failed or wrote
// another count.
#pragma once

#include <cstdint>
#include <string>

#include "core/ErrMon.h"
#include "formats/ConForm.h"
#include "formats/ConFormRun.h"

namespace ts::bench {

inline bool EngineRunSequence(const std::string& first, const std::string& out, const QffSaveInfo& si, int32_t frames) {
  ConDone();
  bool asked = false;
  ConSetVideoSourceCBF([&](QConSource& q) {
    q = QConSource{};
    if (asked) {
      q.end = 1;
      return;
    }
    asked = true;
    q.kind = kConFile;
    q.source = first.c_str();
    q.first = NOT_FOUND;
    q.count = NOT_FOUND;
    q.startTime = q.lengthTime = q.frameRate = NOT_GIVEN;
    q.seqMax = 100000;
  });
  ConSetFrameRate(-1, 25);
  ConSetFrameCount(frames);
  QConReport report;
  ErrClear();
  FrameCatch("Bench.Engine", [&] { ConStart(out, "", si, report); });
  const bool ok = ErrNone() && report.framesWritten == frames;
  ErrClear();
  return ok;
}

}  // namespace ts::bench
