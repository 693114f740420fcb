// The session file container: a fixed header, then chunks, each a list of
// length-prefixed items. It knows nothing of what the items carry.
// A file is read whole and checked whole before any chunk is handed out, so
// a damaged container is refused before anything is taken from it; writing
// collects the bytes and replaces the file only once they are complete.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/ByteIO.h"

namespace ts {

constexpr int32_t kSesKind = 0x42E576F7;
constexpr int32_t kSesHeaderSize = 150;
constexpr int32_t kSesChunkHeaderSize = 16;
// A larger file is no session we wrote (and would not fit in memory twice).
constexpr int64_t kSesMaxFileSize = int64_t(1) << 30;

struct SesFileHeader {
  int32_t kind = 0;
  int32_t headerSize = 0;
  int32_t version = 0;
  std::string creator;  // char[128], zero-terminated
  std::string date;     // char[10], "yyyy-mm-dd"
};

struct SesChunkHeader {
  int32_t id = 0;
  int32_t headerSize = kSesChunkHeaderSize;
  int32_t itemCount = 0;
  int32_t dataSize = 0;
};

struct SesFile {
  std::string name;
  SesFileHeader header;
  SesChunkHeader chunk;
  // writing
  ByteWriter out;
  size_t chunkStart = 0;
  bool open = false;
  // reading
  std::vector<uint8_t> data;
  int64_t fileSize = 0;
  int64_t nextChunk = kSesHeaderSize;
  int64_t itemPos = 0;   // next item of the current chunk
  int64_t chunkEnd = 0;  // end of the current chunk
};

void SesWriteHeader(ByteWriter& w, const SesFileHeader& header);
bool SesParseHeader(std::span<const uint8_t> bytes, SesFileHeader& header);

void SesMakeHeader(SesFileHeader& header, int32_t kind, int32_t version, const std::string& creator);
// The day SesMakeHeader writes (days since 1899-12-30); empty = today.
void SesSetClock(std::function<double()> clock);

bool SesCreate(SesFile& ses, const std::string& name, const SesFileHeader& header);
bool SesChunkBegin(SesFile& ses, int32_t id);
bool SesChunkAddItem(SesFile& ses, const void* data, int32_t length, bool counted);
bool SesChunkEnd(SesFile& ses);
// The collected bytes replace the file; a failure keeps the old one.
bool SesClose(SesFile& ses);

bool SesReadHeader(const std::string& name, SesFileHeader& header);
// Reads the whole file and checks the container; false with a trace line
// naming the offset and field of the first fault.
bool SesOpenRead(SesFile& ses, const std::string& name, SesFileHeader& header);
// The same over bytes already in memory.
bool SesOpenBytes(SesFile& ses, std::vector<uint8_t> bytes, SesFileHeader& header);
// The container check alone: an empty text when the bytes are a well-formed
// container, else what is wrong and where.
std::string SesCheckContainer(std::span<const uint8_t> bytes);
bool SesNextChunk(SesFile& ses, SesChunkHeader& chunk);
// The next item of the current chunk; false when the chunk has no more.
bool SesLoadChunkData(SesFile& ses, std::vector<uint8_t>& data, int32_t& length);
bool SesSkipChunk(SesFile& ses);
bool SesCloseRead(SesFile& ses);

}  // namespace ts
