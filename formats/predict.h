// The remaining time of a run from the pace of its last 50 progress calls,
// and that time rounded for display.
#pragma once
#include <cstdint>

#include "core/Helpers.h"

namespace ts {

constexpr int32_t kPredictRing = 50;

struct QPredict {
  int32_t ringPos = 0;
  int64_t posSteps[kPredictRing] = {};
  double timeSteps[kPredictRing] = {};
  int64_t posSum = 0;
  double timeSum = 0;
  int64_t lastPos = 0;
  double lastTime = 0;
  QStopwatch stopwatch;
};

void Predict_Init(QPredict& p);
// Seconds still needed to reach total from position, time being the seconds
// elapsed now.
double Predict_GetRemainingEx(QPredict& p, int64_t position, int64_t total, double time);
double Predict_TimeGranulate(double seconds);

}  // namespace ts
