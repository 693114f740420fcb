// Progress reporting of the index scans: at most one call per MiB of
// advance, one call at the start and one with the done flag at the end.
#pragma once

#include <cstdint>

#include "vantrel.h"

namespace ts {

class ScanProgress {
 public:
  ScanProgress(OpenProgressProc proc, const char* fileName, int32_t userValue) : proc_(proc) {
    info_.fileName = fileName;
    info_.kind = OPEN_PROGRESS_BYTES;
    info_.userValue = userValue;
    info_.percent = 0.0;
  }

  bool active() const { return proc_ != nullptr; }
  void setTotal(int64_t total) { info_.total = total; }
  int64_t total() const { return info_.total; }

  // First call of a scan: cancel and done cleared, position 0. False when
  // the procedure asked to cancel already here.
  bool start() {
    if (!proc_) return true;
    info_.cancel = 0;
    info_.done = 0;
    info_.position = 0;
    info_.percent = 0.0;
    last_ = 0;
    proc_(&info_);
    return info_.cancel == 0;
  }

  // Reports when the position advanced by a MiB or more since the last report.
  // False when the procedure asked to cancel.
  bool step(int64_t position) {
    if (!proc_ || position - last_ < kStep) return true;
    last_ = position;
    report(position);
    return info_.cancel == 0;
  }

  void finish(int64_t position) {
    if (!proc_) return;
    info_.done = 1;
    report(position);
  }

 private:
  static constexpr int64_t kStep = 1048576;

  void report(int64_t position) {
    if (info_.total > 0 && position > info_.total) position = info_.total;
    info_.position = position;
    info_.percent = info_.total > 0 ? static_cast<double>(position) * 100.0 / static_cast<double>(info_.total) : -1.0;
    proc_(&info_);
  }

  OpenProgressProc proc_;
  OpenProgressInfo info_{};
  int64_t last_ = 0;
};

}  // namespace ts
