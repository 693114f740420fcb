#include "platform/acm/AcmResample.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ts::platform::acm {

namespace {

constexpr double kZeroCrossings = 32.0;  // each side of the centre
constexpr double kCutoff = 0.9;          // of the lower Nyquist frequency
constexpr double kBeta = 8.96;           // Kaiser window: about 90 dB stop band
constexpr int kTableSteps = 1024;        // kernel table points per zero crossing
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

}  // namespace

Resampler::Resampler(int channels, uint32_t inRate, uint32_t outRate) : ch_(channels) {
  const uint64_t g = std::gcd<uint64_t, uint64_t>(inRate, outRate);
  r1_ = inRate / g;
  r2_ = outRate / g;
  scale_ = kCutoff * std::min(1.0, double(r2_) / double(r1_));
  half_ = kZeroCrossings / scale_;
  taps_ = size_t(std::ceil(2.0 * half_)) + 1;

  table_ = &KernelTable();
  if (r2_ * taps_ <= kMaxPhaseTable) {
    // Every output falls on one of r2 phases: keep their taps, each set
    // scaled to a gain of exactly one so that a constant stays constant.
    phases_.resize(r2_ * taps_);
    for (uint64_t p = 0; p < r2_; ++p) {
      double* w = &phases_[p * taps_];
      const double frac = double(p) / double(r2_);
      double sum = 0.0;
      for (size_t k = 0; k < taps_; ++k) {
        w[k] = Tap(frac + double(k) - half_);
        sum += w[k];
      }
      if (sum != 0.0)
        for (size_t k = 0; k < taps_; ++k) w[k] /= sum;
    }
  }
  Reset();
}

void Resampler::Reset() {
  buf_.assign(taps_ * size_t(ch_), 0.0);
  bufStart_ = -int64_t(taps_);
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

uint64_t Resampler::OutputFor(uint64_t frames) const { return (nIn_ + frames) * r2_ / r1_ - nOut_; }

uint64_t Resampler::InputFor(uint64_t frames) const {
  const uint64_t need = ((nOut_ + frames) * r1_ + r2_ - 1) / r2_;
  return need > nIn_ ? need - nIn_ : 0;
}

void Resampler::Process(const double* in, size_t frames, std::vector<double>& out) {
  const size_t ch = size_t(ch_);
  buf_.insert(buf_.end(), in, in + frames * ch);
  nIn_ += frames;

  std::vector<double> scratch;
  if (phases_.empty()) scratch.resize(taps_);
  const uint64_t avail = nIn_ * r2_ / r1_;
  if (avail > nOut_) out.reserve(out.size() + size_t(avail - nOut_) * ch);
  double acc[2];
  for (; nOut_ < avail; ++nOut_) {
    const uint64_t num = nOut_ * r1_;
    const int64_t q = int64_t(num / r2_);
    const uint64_t rem = num % r2_;
    const double* w;
    double norm = 1.0;
    if (!phases_.empty()) {
      w = &phases_[rem * taps_];
    } else {
      const double frac = double(rem) / double(r2_);
      double sum = 0.0;
      for (size_t k = 0; k < taps_; ++k) {
        scratch[k] = Tap(frac + double(k) - half_);
        sum += scratch[k];
      }
      if (sum != 0.0) norm = 1.0 / sum;
      w = scratch.data();
    }
    // Newest input first: tap k reads input frame q - k.
    const double* x = &buf_[size_t(q - bufStart_) * ch];
    if (ch == 1) {
      double s = 0.0;
      for (size_t k = 0; k < taps_; ++k) s += x[-ptrdiff_t(k)] * w[k];
      out.push_back(s * norm);
    } else if (ch == 2) {
      acc[0] = acc[1] = 0.0;
      for (size_t k = 0; k < taps_; ++k) {
        const double* f = x - ptrdiff_t(k * 2);
        acc[0] += f[0] * w[k];
        acc[1] += f[1] * w[k];
      }
      out.push_back(acc[0] * norm);
      out.push_back(acc[1] * norm);
    } else {
      for (size_t c = 0; c < ch; ++c) {
        double s = 0.0;
        for (size_t k = 0; k < taps_; ++k) s += x[ptrdiff_t(c) - ptrdiff_t(k * ch)] * w[k];
        out.push_back(s * norm);
      }
    }
  }

  // Keep only the history the next output reads.
  const int64_t nextQ = int64_t(nOut_ * r1_ / r2_);
  const int64_t keepFrom = nextQ - int64_t(taps_) + 1;
  if (keepFrom > bufStart_) {
    const size_t drop = size_t(keepFrom - bufStart_);
    const size_t have = buf_.size() / ch;
    const size_t d = std::min(drop, have);
    buf_.erase(buf_.begin(), buf_.begin() + ptrdiff_t(d * ch));
    bufStart_ += int64_t(d);
  }
}

}  // namespace ts::platform::acm
