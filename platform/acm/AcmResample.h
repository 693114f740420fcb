// Band-limited sample-rate conversion of interleaved double samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ts::platform::acm {

// Kaiser-windowed sinc interpolation, flat to past 90 % of the lower Nyquist
// frequency and at least 90 dB down from it on. The filter is symmetric and
// centred: output frame k is the band-limited input at time k * r1 / r2, so
// converted sound is neither delayed nor cut. An output waits until the input
// it reads ahead exists; Flush hands out the rest as if silence followed. So
// N input frames give exactly floor(N * r2 / r1) output frames in all, and
// the samples do not depend on how the input was cut.
class Resampler {
 public:
  Resampler(int channels, uint32_t inRate, uint32_t outRate);

  void Reset();
  // Appends the output frames that `frames` more input frames complete.
  void Process(const double* in, size_t frames, std::vector<double>& out);
  // End of the input: appends every output frame still owed, then starts
  // over as after Reset.
  void Flush(std::vector<double>& out);
  // Output frames that `frames` more input frames yield at most (all of
  // them when a Flush follows; fewer while the look-ahead is missing).
  uint64_t OutputFor(uint64_t frames) const;
  // Input frames needed before `frames` more output frames exist without a
  // Flush.
  uint64_t InputFor(uint64_t frames) const;

  // Input frames each side of an output's time that the output reads.
  size_t Reach() const { return reach_; }

 private:
  double Tap(double tau) const;  // kernel value at tau input frames from centre
  // Output frames whose look-ahead lies within the first `in` input frames.
  uint64_t Ready(uint64_t in) const;
  void Make(uint64_t upTo, std::vector<double>& out);

  int ch_;
  uint64_t r1_, r2_;                  // reduced rates: in, out
  double scale_;                      // kernel argument per input frame
  size_t reach_;                      // whole input frames each side of the centre
  size_t taps_;                       // input frames an output reads: 2 * reach_ + 1
  const std::vector<double>* table_;  // the kernel by |u|
  std::vector<double> phases_;        // per output phase (k*r1 mod r2), taps_ each, or empty
  std::vector<double> scratch_;       // taps of one output when there is no phase table
  std::vector<double> buf_;           // input history, interleaved
  int64_t bufStart_ = 0;              // absolute index of buf_'s first frame
  uint64_t nIn_ = 0, nOut_ = 0;
};

}  // namespace ts::platform::acm
