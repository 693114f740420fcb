/*
 * Converts PCM frames between layouts by way of doubles scaled to about -1..1. PcmLayoutOf turns a
 * wave header into a layout, and a pair of layouts must pass Possible before a PcmConverter is
 * built from them. Push reads a block, mixes its channels, changes its rate and writes it, leaving
 * out the mixing or rate step where the layouts agree; identical layouts are copied byte for byte.
 * The rate converter holds the sole state that matters between blocks, so Reset and Flush act on
 * it alone.
 */
#include "platform/acm/AcmPcm.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/ByteIO.h"

namespace ts::platform::acm {

namespace {

// The tail every wave sub-format GUID shares after its leading tag word.
constexpr uint8_t kGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Integers are divided by their negative full scale, so 8-bit 0 gives -1.0 and 255 gives
// 0.9921875. Floats pass unscaled and may lie beyond 1.
double ReadSample(const uint8_t* p, uint16_t bytes, bool isFloat) {
  switch (bytes) {
    case 1: return (double(p[0]) - 128.0) / 128.0;
    case 2: return double(int16_t(LoadLE16(p))) / 32768.0;
    case 3: {
      const int32_t v = int32_t(LoadLE24(p) << 8) >> 8;  // sign from bit 23
      return double(v) / 8388608.0;
    }
    default: {
      const uint32_t u = LoadLE32(p);
      if (isFloat) {
        float f;
        std::memcpy(&f, &u, 4);
        // A NaN would otherwise spread through the mixing sums and into the rate converter.
        return std::isnan(f) ? 0.0 : double(f);
      }
      return double(int32_t(u)) / 2147483648.0;
    }
  }
}

// Rounds to the nearest step, then limits, because full scale has no positive counterpart: 1.0 at
// scale 128 gives 128 and becomes 127. The scales match ReadSample's, so a sample that is neither
// mixed nor resampled survives a trip through a wider integer size.
int64_t ToInt(double v, double scale, int64_t lo, int64_t hi) {
  const double x = std::floor(v * scale + 0.5);
  if (!(x > double(lo))) return lo;  // also NaN
  if (x >= double(hi)) return hi;
  return int64_t(x);
}

void WriteSample(uint8_t* p, double v, uint16_t bytes, bool isFloat) {
  switch (bytes) {
    case 1: p[0] = uint8_t(ToInt(v, 128.0, -128, 127) + 128); break;
    case 2: {
      StoreLE16(p, uint16_t(ToInt(v, 32768.0, -32768, 32767)));
      break;
    }
    case 3: {
      StoreLE24(p, uint32_t(ToInt(v, 8388608.0, -8388608, 8388607)));
      break;
    }
    default: {
      uint32_t u;
      if (isFloat) {
        // Not limited, so float output keeps peaks above full scale.
        const float f = float(v);
        std::memcpy(&u, &f, 4);
      } else {
        u = uint32_t(ToInt(v, 2147483648.0, -2147483648LL, 2147483647LL));
      }
      StoreLE32(p, u);
      break;
    }
  }
}

// Weights of input channel i in the left (side 0) or right (side 1) output
// of a stereo down-mix, for the usual wave channel order
// FL FR FC LFE BL BR SL SR and alternating sides after that.
double StereoWeight(size_t i, int side) {
  // The square root of one half: a centre channel sent to both sides at this weight keeps its
  // total power.
  constexpr double kHalfPower = 0.70710678118654752;
  switch (i) {
    case 0: return side == 0 ? 1.0 : 0.0;
    case 1: return side == 1 ? 1.0 : 0.0;
    case 2: return kHalfPower;
    case 3: return 0.0;  // LFE carries no direction and would only add boom
    case 4:
    case 6: return side == 0 ? kHalfPower : 0.0;
    case 5:
    case 7: return side == 1 ? kHalfPower : 0.0;
    default: return int(i % 2) == side ? 0.5 : 0.0;
  }
}

}  // namespace

uint16_t ExtensibleSubTag(std::span<const uint8_t> extra) {
  // The extra bytes are a 2-byte sample field, a 4-byte channel mask and the 16-byte GUID, which
  // therefore starts at offset 6.
  if (extra.size() < 22) return 0;
  const uint8_t* g = extra.data() + 6;
  if (g[2] != 0 || g[3] != 0 || std::memcmp(g + 4, kGuidTail, sizeof kGuidTail) != 0) return 0;
  return LoadLE16(g);
}

// Writes out just before returning true, so a refused header leaves it unchanged. The rate is
// merely checked for zero here; Possible applies the limits.
bool PcmLayoutOf(const WAVEFORMATEX& fmt, std::span<const uint8_t> extra, PcmLayout& out) {
  bool isFloat;
  switch (fmt.wFormatTag) {
    case WAVE_FORMAT_PCM: isFloat = false; break;
    case WAVE_FORMAT_IEEE_FLOAT: isFloat = true; break;
    case WAVE_FORMAT_EXTENSIBLE: {
      const uint16_t sub = ExtensibleSubTag(extra);
      if (sub == WAVE_FORMAT_PCM)
        isFloat = false;
      else if (sub == WAVE_FORMAT_IEEE_FLOAT)
        isFloat = true;
      else
        return false;
      break;
    }
    default: return false;
  }
  if (fmt.nChannels == 0 || fmt.nChannels > kMaxChannels || fmt.nSamplesPerSec == 0) return false;
  const uint16_t bits = fmt.wBitsPerSample;
  if (isFloat ? bits != 32 : (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return false;
  const uint16_t bytes = uint16_t(bits / 8);
  // Samples must be packed tightly: 24-bit stereo needs a block of 6 bytes, and 24 bits kept in
  // 4-byte containers are refused.
  if (fmt.nBlockAlign != size_t(fmt.nChannels) * bytes) return false;
  out = PcmLayout{fmt.nChannels, bytes, isFloat, fmt.nSamplesPerSec};
  return true;
}

bool PcmConverter::Possible(const PcmLayout& in, const PcmLayout& out) {
  if (in.channels == 0 || out.channels == 0 || in.bytes == 0 || out.bytes == 0) return false;
  // Differing counts need a mono or stereo destination: 6 to 2 and 1 to 2 pass, 2 to 6 does not.
  if (in.channels != out.channels && out.channels > 2) return false;
  // The limits belong to the rate converter, so equal rates outside them are accepted.
  if (in.rate != out.rate) {
    const auto ok = [](uint32_t r) { return r >= kMinRate && r <= kMaxRate; };
    if (!ok(in.rate) || !ok(out.rate)) return false;
  }
  return true;
}

// Builds mix_ with one row of input weights per output channel. The stereo branches fill two rows,
// which relies on Possible having refused larger mixes.
PcmConverter::PcmConverter(const PcmLayout& in, const PcmLayout& out) : in_(in), out_(out) {
  const size_t ni = in.channels, no = out.channels;
  if (ni != no) {
    mix_.assign(no * ni, 0.0);
    if (no == 1) {
      for (size_t i = 0; i < ni; ++i) mix_[i] = 1.0 / double(ni);
    } else if (ni == 1) {
      mix_[0] = mix_[1] = 1.0;
    } else {
      for (int side = 0; side < 2; ++side) {
        double sum = 0.0;
        for (size_t i = 0; i < ni; ++i) sum += StereoWeight(i, side);
        // Dividing by the sum makes each row add up to 1, so full-scale input cannot clip. For six
        // channels the left sum is 2.414, giving front left 0.414 and centre and back left 0.293
        // each. The sum is not zero, as each side has a front channel of weight 1.
        for (size_t i = 0; i < ni; ++i) mix_[size_t(side) * ni + i] = StereoWeight(i, side) / sum;
      }
    }
  }
  // Built for the output channel count, so Push has to mix before it resamples.
  if (in.rate != out.rate) rs_ = std::make_unique<Resampler>(out.channels, in.rate, out.rate);
}

void PcmConverter::Reset() {
  if (rs_) rs_->Reset();
}

uint64_t PcmConverter::OutputFor(uint64_t inFrames) const { return rs_ ? rs_->OutputFor(inFrames) : inFrames; }

uint64_t PcmConverter::InputFor(uint64_t outFrames) const { return rs_ ? rs_->InputFor(outFrames) : outFrames; }

void PcmConverter::Push(const uint8_t* data, size_t frames, std::vector<uint8_t>& out) {
  if (frames == 0) return;
  // Equality covers the rate too, so no rate converter exists here and no state is bypassed.
  if (in_ == out_) {
    out.insert(out.end(), data, data + frames * in_.BlockAlign());
    return;
  }
  const size_t ni = in_.channels, no = out_.channels;
  a_.resize(frames * ni);
  for (size_t i = 0; i < frames * ni; ++i) a_[i] = ReadSample(data + i * in_.bytes, in_.bytes, in_.isFloat);
  // cur follows the result of the latest step, so a skipped step needs no copy.
  const std::vector<double>* cur = &a_;
  if (!mix_.empty()) {
    b_.resize(frames * no);
    for (size_t f = 0; f < frames; ++f) {
      const double* src = &a_[f * ni];
      for (size_t o = 0; o < no; ++o) {
        const double* w = &mix_[o * ni];
        double s = 0.0;
        for (size_t i = 0; i < ni; ++i) s += src[i] * w[i];
        b_[f * no + o] = s;
      }
    }
    cur = &b_;
  }
  if (rs_) {
    // Emptied first because Write converts everything in the vector, and samples of the previous
    // block would be written again.
    c_.clear();
    rs_->Process(cur->data(), frames, c_);
    cur = &c_;
  }
  Write(*cur, out);
}

void PcmConverter::Flush(std::vector<uint8_t>& out) {
  // Without a rate converter each Push has already written all its frames.
  if (!rs_) return;
  c_.clear();
  rs_->Flush(c_);
  Write(c_, out);
}

// Counts single samples, not frames; the channels are already interleaved. The write pointer is
// taken after the resize, which may move the buffer.
void PcmConverter::Write(const std::vector<double>& v, std::vector<uint8_t>& out) const {
  const size_t n = v.size();
  const size_t at = out.size();
  out.resize(at + n * out_.bytes);
  uint8_t* p = out.data() + at;
  for (size_t i = 0; i < n; ++i, p += out_.bytes) WriteSample(p, v[i], out_.bytes, out_.isFloat);
}

}  // namespace ts::platform::acm
