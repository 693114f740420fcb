// Band-limited sample-rate conversion of interleaved double samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ts::platform::acm {

// Kaiser-windowed sinc interpolation with its cut-off just below the lower
// Nyquist frequency. The filter is causal: output frame j is the source
// signal at time j * r1 / r2 delayed by half the filter span, and is made as
// soon as input up to that time exists. So after N input frames exactly
// floor(N * r2 / r1) frames are out, whatever the block sizes were, and the
// samples do not depend on how the input was cut.
class Resampler {
 public:
  Resampler(int channels, uint32_t inRate, uint32_t outRate);

  void Reset();
  // Appends the output frames that `frames` more input frames complete.
  void Process(const double* in, size_t frames, std::vector<double>& out);
  // Output frames the next Process of `frames` input frames yields.
  uint64_t OutputFor(uint64_t frames) const;
  // Input frames needed before `frames` more output frames exist.
  uint64_t InputFor(uint64_t frames) const;

  // Half the filter span in input frames (the added delay).
  double Delay() const { return half_; }

 private:
  double Tap(double tau) const;  // kernel value at tau input frames from centre

  int ch_;
  uint64_t r1_, r2_;                  // reduced rates: in, out
  double scale_;                      // kernel argument per input frame
  double half_;                       // half span in input frames
  size_t taps_;                       // input frames an output reads
  const std::vector<double>* table_;  // the kernel by |u|
  std::vector<double> phases_;        // per output phase (j*r1 mod r2), taps_ each, or empty
  std::vector<double> buf_;           // input history, interleaved
  int64_t bufStart_ = 0;              // absolute index of buf_'s first frame
  uint64_t nIn_ = 0, nOut_ = 0;
};

}  // namespace ts::platform::acm
