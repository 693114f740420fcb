// Compressed wave sound to 16-bit PCM through libavcodec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/acm/Acm.h"
#include "platform/acm/AcmPcm.h"

namespace ts::platform::acm {

class Decoder {
 public:
  // The decoder for a compressed tag (an extensible format's sub-format
  // given as tag), or null when there is none or the header cannot be
  // decoded.
  static std::unique_ptr<Decoder> Create(uint16_t tag, const WAVEFORMATEX& fmt, std::span<const uint8_t> extra);
  static bool Known(uint16_t tag);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // What the decoded sound looks like: signed 16 bits, the source's
  // channels and rate.
  const PcmLayout& Out() const { return out_; }

  void Reset();
  // Takes n source bytes, appending the frames they complete to out.
  void Push(const uint8_t* data, size_t n, std::vector<uint8_t>& out);
  // End of the source: what the codec still holds comes out; a partial
  // block is dropped.
  void Flush(std::vector<uint8_t>& out);
  // At most this many frames come from n more source bytes.
  uint64_t FramesFor(uint64_t n) const;
  // Source bytes that should yield this many frames.
  uint64_t BytesFor(uint64_t frames) const;

 private:
  struct Impl;
  explicit Decoder(std::unique_ptr<Impl> impl);
  void Packet(const uint8_t* data, size_t n, std::vector<uint8_t>& out);
  void Drain(std::vector<uint8_t>& out);
  void Take(std::vector<uint8_t>& out);

  std::unique_ptr<Impl> d_;
  PcmLayout out_;
};

// Length of the MPEG audio frame whose header starts at p (4 bytes), and its
// samples per channel; 0 when p holds no usable frame header.
size_t MpegFrameLength(const uint8_t* p, unsigned* samples);

}  // namespace ts::platform::acm
