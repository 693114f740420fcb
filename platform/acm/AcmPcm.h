// PCM to PCM conversion: sample size and kind, channel count, rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/acm/Acm.h"
#include "platform/acm/AcmResample.h"

namespace ts::platform::acm {

// Lowest and highest rates the rate converter accepts.
inline constexpr uint32_t kMinRate = 1000;
inline constexpr uint32_t kMaxRate = 384000;
inline constexpr uint16_t kMaxChannels = 64;

struct PcmLayout {
  uint16_t channels = 0;
  uint16_t bytes = 0;  // per sample: 1 (unsigned), 2, 3, 4 (signed or float)
  bool isFloat = false;
  uint32_t rate = 0;
  size_t BlockAlign() const { return size_t(channels) * bytes; }
  bool operator==(const PcmLayout&) const = default;
};

// The layout of a PCM, float or extensible PCM/float format; false for
// anything else or an inconsistent header.
bool PcmLayoutOf(const WAVEFORMATEX& fmt, std::span<const uint8_t> extra, PcmLayout& out);

// The tag an extensible format's sub-format stands for (0 when the extra
// bytes do not hold one).
uint16_t ExtensibleSubTag(std::span<const uint8_t> extra);

class PcmConverter {
 public:
  // False when the channel counts cannot be mapped or a rate is out of range.
  static bool Possible(const PcmLayout& in, const PcmLayout& out);
  PcmConverter(const PcmLayout& in, const PcmLayout& out);

  void Reset();
  // Converts whole input frames, appending to out.
  void Push(const uint8_t* data, size_t frames, std::vector<uint8_t>& out);
  // End of the input: appends what the rate converter still holds back and
  // starts over.
  void Flush(std::vector<uint8_t>& out);
  uint64_t OutputFor(uint64_t inFrames) const;
  uint64_t InputFor(uint64_t outFrames) const;
  const PcmLayout& In() const { return in_; }
  const PcmLayout& Out() const { return out_; }

 private:
  PcmLayout in_, out_;
  std::vector<double> mix_;  // out channels x in channels, empty for a plain copy
  std::unique_ptr<Resampler> rs_;
  std::vector<double> a_, b_, c_;

  void Write(const std::vector<double>& v, std::vector<uint8_t>& out) const;
};

}  // namespace ts::platform::acm
