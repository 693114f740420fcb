#include "platform/acm/AcmResample.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ts::platform::acm {

namespace {

// 50 zero crossings each side with the cut-off at 94.4 % of the lower Nyquist
// frequency: -0.1 dB at 90.5 %, below -90 dB from 99.9 % on.
constexpr double kZeroCrossings = 50.0;
constexpr double kCutoff = 0.944;
constexpr double kBeta = 9.2;      // Kaiser window: about 92 dB stop band
constexpr int kTableSteps = 1024;  // kernel table points per zero crossing
constexpr size_t kMaxPhaseTable = size_t(1) << 19;

double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  const double q = x * x / 4.0;
  for (int k = 1; k < 200; ++k) {
    term *= q / (double(k) * double(k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

// Windowed sinc at u zero crossings from the centre.
double Kernel(double u) {
  static const double i0Beta = BesselI0(kBeta);
  const double a = std::fabs(u);
  if (a >= kZeroCrossings) return 0.0;
  const double r = a / kZeroCrossings;
  const double w = BesselI0(kBeta * std::sqrt(1.0 - r * r)) / i0Beta;
  if (a < 1e-12) return w;
  const double x = M_PI * a;
  return std::sin(x) / x * w;
}

// The kernel by |u|, shared by every stream; read with linear interpolation.
const std::vector<double>& KernelTable() {
  static const std::vector<double> table = [] {
    std::vector<double> t(size_t(kZeroCrossings) * kTableSteps + 2);
    for (size_t i = 0; i < t.size(); ++i) t[i] = Kernel(double(i) / kTableSteps);
    return t;
  }();
  return table;
}

// Dot products of n taps with input frames, in four interleaved partial sums
// so that the additions need not wait for each other. The order is fixed, so
// an output does not depend on how the input arrived.
double Dot1(const double* x, const double* w, size_t n) {
  double a0 = 0, a1 = 0, a2 = 0, a3 = 0;
  size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    a0 += x[j] * w[j];
    a1 += x[j + 1] * w[j + 1];
    a2 += x[j + 2] * w[j + 2];
    a3 += x[j + 3] * w[j + 3];
  }
  for (; j < n; ++j) a0 += x[j] * w[j];
  return (a0 + a1) + (a2 + a3);
}

void Dot2(const double* x, const double* w, size_t n, double* out) {
  double l0 = 0, r0 = 0, l1 = 0, r1 = 0, l2 = 0, r2 = 0, l3 = 0, r3 = 0;
  size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    const double* f = x + 2 * j;
    l0 += f[0] * w[j];
    r0 += f[1] * w[j];
    l1 += f[2] * w[j + 1];
    r1 += f[3] * w[j + 1];
    l2 += f[4] * w[j + 2];
    r2 += f[5] * w[j + 2];
    l3 += f[6] * w[j + 3];
    r3 += f[7] * w[j + 3];
  }
  for (; j < n; ++j) {
    l0 += x[2 * j] * w[j];
    r0 += x[2 * j + 1] * w[j];
  }
  out[0] = (l0 + l1) + (l2 + l3);
  out[1] = (r0 + r1) + (r2 + r3);
}

double DotStride(const double* x, size_t stride, const double* w, size_t n) {
  double a0 = 0, a1 = 0, a2 = 0, a3 = 0;
  size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    a0 += x[j * stride] * w[j];
    a1 += x[(j + 1) * stride] * w[j + 1];
    a2 += x[(j + 2) * stride] * w[j + 2];
    a3 += x[(j + 3) * stride] * w[j + 3];
  }
  for (; j < n; ++j) a0 += x[j * stride] * w[j];
  return (a0 + a1) + (a2 + a3);
}

}  // namespace

Resampler::Resampler(int channels, uint32_t inRate, uint32_t outRate) : ch_(channels) {
  const uint64_t g = std::gcd<uint64_t, uint64_t>(inRate, outRate);
  r1_ = inRate / g;
  r2_ = outRate / g;
  scale_ = kCutoff * std::min(1.0, double(r2_) / double(r1_));
  reach_ = size_t(std::ceil(kZeroCrossings / scale_));
  taps_ = 2 * reach_ + 1;

  table_ = &KernelTable();
  if (r2_ * taps_ <= kMaxPhaseTable) {
    // Every output falls on one of r2 phases: keep their taps, each set
    // scaled to a gain of exactly one so that a constant stays constant.
    phases_.resize(r2_ * taps_);
    for (uint64_t p = 0; p < r2_; ++p) {
      double* w = &phases_[p * taps_];
      const double frac = double(p) / double(r2_);
      double sum = 0.0;
      for (size_t j = 0; j < taps_; ++j) {
        w[j] = Tap(frac + double(reach_) - double(j));
        sum += w[j];
      }
      if (sum != 0.0)
        for (size_t j = 0; j < taps_; ++j) w[j] /= sum;
    }
  } else {
    scratch_.resize(taps_);
  }
  Reset();
}

void Resampler::Reset() {
  // Silence before the first frame, as far back as an output reads.
  buf_.assign(reach_ * size_t(ch_), 0.0);
  bufStart_ = -int64_t(reach_);
  nIn_ = nOut_ = 0;
}

double Resampler::Tap(double tau) const {
  const double x = std::fabs(scale_ * tau) * kTableSteps;
  const size_t i = size_t(x);
  const std::vector<double>& t = *table_;
  if (i + 1 >= t.size()) return 0.0;
  const double f = x - double(i);
  return t[i] + f * (t[i + 1] - t[i]);
}

uint64_t Resampler::Ready(uint64_t in) const {
  // Output k reads up to input frame floor(k * r1 / r2) + reach.
  if (in <= reach_) return 0;
  return ((in - reach_) * r2_ + r1_ - 1) / r1_;
}

uint64_t Resampler::OutputFor(uint64_t frames) const { return (nIn_ + frames) * r2_ / r1_ - nOut_; }

uint64_t Resampler::InputFor(uint64_t frames) const {
  if (frames == 0) return 0;
  const uint64_t last = nOut_ + frames - 1;
  const uint64_t byCount = ((last + 1) * r1_ + r2_ - 1) / r2_;
  const uint64_t byReach = last * r1_ / r2_ + reach_ + 1;
  const uint64_t need = std::max(byCount, byReach);
  return need > nIn_ ? need - nIn_ : 0;
}

void Resampler::Process(const double* in, size_t frames, std::vector<double>& out) {
  buf_.insert(buf_.end(), in, in + frames * size_t(ch_));
  nIn_ += frames;
  Make(std::min(nIn_ * r2_ / r1_, Ready(nIn_)), out);
}

void Resampler::Flush(std::vector<double>& out) {
  const uint64_t total = nIn_ * r2_ / r1_;
  if (total > nOut_) {
    // Silence after the last frame, as far as the last output reads.
    const int64_t end = int64_t((total - 1) * r1_ / r2_ + reach_ + 1);
    const int64_t have = bufStart_ + int64_t(buf_.size() / size_t(ch_));
    if (end > have) buf_.resize(buf_.size() + size_t(end - have) * size_t(ch_), 0.0);
    Make(total, out);
  }
  Reset();
}

void Resampler::Make(uint64_t upTo, std::vector<double>& out) {
  const size_t ch = size_t(ch_);
  if (upTo <= nOut_) return;
  size_t at = out.size();
  out.resize(at + size_t(upTo - nOut_) * ch);
  for (; nOut_ < upTo; ++nOut_, at += ch) {
    const uint64_t num = nOut_ * r1_;
    const int64_t q = int64_t(num / r2_);
    const uint64_t rem = num % r2_;
    const double* w;
    if (!phases_.empty()) {
      w = &phases_[rem * taps_];
    } else {
      const double frac = double(rem) / double(r2_);
      double sum = 0.0;
      for (size_t j = 0; j < taps_; ++j) {
        scratch_[j] = Tap(frac + double(reach_) - double(j));
        sum += scratch_[j];
      }
      if (sum != 0.0)
        for (size_t j = 0; j < taps_; ++j) scratch_[j] /= sum;
      w = scratch_.data();
    }
    // Tap j reads input frame q - reach + j.
    const double* x = &buf_[size_t(q - int64_t(reach_) - bufStart_) * ch];
    double* o = &out[at];
    if (ch == 1) {
      o[0] = Dot1(x, w, taps_);
    } else if (ch == 2) {
      Dot2(x, w, taps_, o);
    } else {
      for (size_t c = 0; c < ch; ++c) o[c] = DotStride(x + c, ch, w, taps_);
    }
  }

  // Keep only the history the next output reads.
  const int64_t keepFrom = int64_t(nOut_ * r1_ / r2_) - int64_t(reach_);
  if (keepFrom > bufStart_) {
    const size_t have = buf_.size() / ch;
    const size_t d = std::min(size_t(keepFrom - bufStart_), have);
    buf_.erase(buf_.begin(), buf_.begin() + ptrdiff_t(d * ch));
    bufStart_ += int64_t(d);
  }
}

}  // namespace ts::platform::acm
