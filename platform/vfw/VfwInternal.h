// Shared state of the AVI reader, writer and frame decoder.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/riff/Riff.h"
#include "platform/vfw/Vfw.h"

namespace ts::platform {

struct AviEncoder;

struct AviChunk {
  uint64_t pos = 0;   // data position in the file
  uint32_t size = 0;  // data bytes
  bool key = false;
};

struct AviStream {
  AviFile* file = nullptr;
  int index = 0;  // stream number in the chunk ids
  AVISTREAMINFO info;
  std::vector<uint8_t> format;  // the 'strf' bytes
  // reading
  std::vector<AviChunk> chunks;
  std::vector<uint64_t> byteStart;  // sound with a sample size: bytes before chunk i (one extra at the end)
  uint32_t sampleSize = 0;          // 0: one chunk per sample
  uint64_t superIndex = 0;          // position of the 'indx' chunk (0 = none)
  // writing
  bool compressed = false;      // the compressing view of a stream
  AviStream* target = nullptr;  // compressed: the stream its packets go to
  std::unique_ptr<AviEncoder> encoder;
  uint32_t largest = 0;  // largest chunk written
  int64_t written = 0;   // samples written
  AviStream();
  ~AviStream();
};

struct AviIndexEntry {
  uint32_t ckid, flags, offset, size;
};

struct AviFile {
  bool writing = false;
  std::unique_ptr<RiffStream> io;
  uint64_t fileSize = 0;
  AVIFILEINFO info;
  std::vector<std::unique_ptr<AviStream>> streams;
  // writing
  RiffFileStream* out = nullptr;
  std::vector<uint8_t> extraHeader;  // chunks written ahead of the stream headers
  uint64_t moviStart = 0;            // position of the movi list's header
  uint64_t pos = 0;                  // write position
  bool moviOpen = false;
  bool failed = false;
  std::vector<AviIndexEntry> index;
};

// Reading (VfwRead.cpp).
HRESULT AviParse(AviFile& f);

}  // namespace ts::platform
