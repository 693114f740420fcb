// The libavcodec encoder behind a compressed stream.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/vfw/Vfw.h"

struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwsContext;

namespace ts::platform {

struct AviEncoder {
  AVICOMPRESSOPTIONS options;
  BITMAPINFOHEADER in;
  std::vector<uint8_t> outFormat;  // the 'strf' of the compressed stream
  AVCodecContext* ctx = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* sws = nullptr;
  int srcFormat = 0;
  int qscale = 0;
  int64_t count = 0;
  AviEncoder() = default;
  AviEncoder(const AviEncoder&) = delete;
  AviEncoder& operator=(const AviEncoder&) = delete;
  ~AviEncoder();
  // Input size and depth from the DIB header; scale/rate the stream's.
  HRESULT Open(const BITMAPINFOHEADER& input, uint32_t scale, uint32_t rate);
  // One DIB in (bottom-up, or top-down with a negative height), exactly one
  // packet out; `out` stays valid until the next call.
  HRESULT Encode(const uint8_t* dib, int64_t size, std::span<const uint8_t>& out, bool& key);
};

}  // namespace ts::platform
