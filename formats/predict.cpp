/*
 * Keeps a ring of recent position and time steps with running sums, so each call swaps out the
 * oldest step without a loop. Predict_Init resets the state and starts the stopwatch.
 */
#include "formats/predict.h"

#include <cmath>

namespace ts {

void Predict_Init(QPredict& p) {
  p = QPredict{};
  StopwatchStart(p.stopwatch);
}

double Predict_GetRemainingEx(QPredict& p, int64_t position, int64_t total, double time) {
  if (total <= 0) return 0;
  const int64_t posStep = position - p.lastPos;
  // a time that is not a number must not poison the sums of the next 50 calls
  const double timeStep = std::isfinite(time - p.lastTime) ? time - p.lastTime : 0.0;
  const size_t at = size_t(p.ringPos);
  p.posSum += posStep - p.posSteps[at];
  p.timeSum += timeStep - p.timeSteps[at];
  p.posSteps[at] = posStep;
  p.timeSteps[at] = timeStep;
  p.ringPos = p.ringPos + 1 < kPredictRing ? p.ringPos + 1 : 0;
  double remaining = 0;
  // With 200 units in 4 seconds and 300 still to go, 4 / 200 * 300 gives 6 seconds.
  if (p.posSum > 0) remaining = p.timeSum / double(p.posSum) * double(total - position);
  // Written as a negation so that NaN also becomes 0.
  if (!(remaining > 0)) remaining = 0;
  p.lastPos = position;
  if (std::isfinite(time)) p.lastTime = time;
  return remaining;
}

double Predict_TimeGranulate(double seconds) {
  // Longer times get coarser steps: 1000 seconds uses 60.
  const double step = seconds > 3600 ? 300 : seconds > 900 ? 60 : seconds > 60 ? 5 : 1;
  if (!std::isfinite(seconds)) return step;
  return DivNearestF(seconds, step);
}

}  // namespace ts
