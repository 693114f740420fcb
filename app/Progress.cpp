/*
 * Passes a run's progress on to the QProgressUi that is set and keeps the user's stop or abort
 * request in ProgressState. ProgressOpen comes first; if it gets no window, later updates draw
 * nothing but the state still says running. ProgressClose resets both.
 */
#include "app/Progress.h"

#include <cmath>

#include "core/Helpers.h"
#include "core/ui/VCLUtils.h"

namespace ts {

int32_t ProgressState = kProgressNone;

namespace {
QProgressUi* gUi = nullptr;
// True only after a successful Open, so a window that failed to open gets no updates.
bool gOpen = false;

bool SideOk(int32_t side) {
  if (side == 0 || side == 1) return true;
  ShowError("Invalid progress label.");
  return false;
}
}  // namespace

void SetProgressUi(QProgressUi* ui) { gUi = ui; }
QProgressUi* GetProgressUi() { return gUi; }

std::string ProgressTimeText(double seconds) {
  // The negated test also catches NaN.
  if (!(seconds >= 1.0)) return "--:--:--";
  return SecToStr(STS_HOURS | STS_MINUTES | STS_SECONDS | STS_NO_MS, seconds);
}

void ProgressOpen(const std::string& caption, bool video, bool audio) {
  ProgressState = kProgressNone;
  gOpen = gUi && gUi->Open(caption, video, audio);
  // a window that could not be made must not end the run: it runs on unseen
  ProgressState = kProgressRunning;
  if (!gOpen) return;
  gUi->SetTimes("--:--:--", "--:--:--");
  for (int32_t side = 0; side < 2; ++side) {
    gUi->SetInfo(side, "");
    gUi->SetInfo2(side, "", false);
    gUi->SetBar(side, 0);
  }
  ProcessMessages();
}

void ProgressSetInfo(int32_t side, const std::string& text) {
  if (!SideOk(side) || !gOpen) return;
  gUi->SetInfo(side, text);
  ProcessMessages();
}

void ProgressSetInfo2(int32_t side, const std::string& text, bool warning) {
  if (!SideOk(side) || !gOpen) return;
  gUi->SetInfo2(side, text, warning);
}

void ProgressSetBar(int32_t side, double percent) {
  if (!gOpen) return;
  const double v = percent * 100.0;
  // Despite its name, percent is a fraction: 0.5 gives position 5000. NaN and infinity give 0, as
  // casting them would be undefined.
  const int32_t pos = std::isfinite(v) ? int32_t(std::fmin(std::fmax(v, 0.0), 10000.0)) : 0;
  gUi->SetBar(side == 0 ? 0 : 1, pos);
}

void ProgressSetTimes(double elapsed, double remaining) {
  if (!gOpen) return;
  gUi->SetTimes(ProgressTimeText(elapsed), ProgressTimeText(remaining));
}

void ProgressClose() {
  if (gOpen && gUi) gUi->Close();
  gOpen = false;
  ProgressState = kProgressNone;
}

int32_t DlgAbort() {
  const int32_t answer = gUi ? gUi->AskAbort() : 0;
  // The numbers cross: answer 1 sets state 3, answer 2 sets state 2.
  if (answer == 1) ProgressState = kProgressAbort;
  if (answer == 2) ProgressState = kProgressStop;
  return answer;
}

}  // namespace ts
