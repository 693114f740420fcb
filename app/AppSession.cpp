/*
 * Builds and reads a container of chunks in memory, touching the disk only to load a whole file or
 * to save a finished one. Writing runs SesCreate, then SesChunkBegin, SesChunkAddItem and
 * SesChunkEnd for each chunk, then SesClose. Reading runs SesOpenRead or SesOpenBytes, then
 * SesNextChunk with repeated SesLoadChunkData calls. The SesFile carries all state between calls,
 * and its open flag makes most steps fail quietly when called out of turn.
 */
#include "app/AppSession.h"

#include <algorithm>
#include <cstring>

#include "core/Basic.h"
#include "core/ErrMon.h"
#include "core/Helpers.h"
#include "core/Trace.h"
#include "formats/SafeSave.h"

namespace ts {
namespace {

constexpr size_t kCreatorBytes = 128, kDateBytes = 10;

// A static inside the function is built on first use, so the clock can be set before this unit's
// own globals are ready.
std::function<double()>& Clock() {
  static std::function<double()> clock;
  return clock;
}

std::string Fault(int64_t offset, const std::string& what) { return what + " at offset " + std::to_string(offset); }

// Whether a chunk of this id holds items we read (others are passed over whole).
bool KnownChunk(int32_t id) { return id >= 2 && id <= 5; }

// The items of one known chunk: each length must stay inside the chunk and
// the lengths must fill it exactly; the counted elements must be there.
std::string CheckItems(ByteReader& r, int64_t start, int32_t id, int32_t itemCount, int64_t end) {
  // Counts every item present, whether or not the writer counted it in itemCount.
  int64_t items = 0;
  while (int64_t(r.Pos()) < end) {
    const int64_t at = int64_t(r.Pos());
    if (end - at < 4) return Fault(at, "leftover bytes in chunk " + std::to_string(id));
    const int32_t length = r.I32();
    if (length < 0) return Fault(at, "negative item length");
    // Compared by subtraction: with 10 bytes left, 4 are the prefix and the length may be at most
    // 6.
    if (int64_t(length) > end - at - 4) return Fault(at, "item length past its chunk");
    r.Skip(size_t(length));
    ++items;
  }
  // Chunk 5 needs one item per counted element, the other known chunks two, so itemCount 3 asks
  // for 3 or 6 items. More items than that are accepted.
  const int64_t needed = id == 5 ? int64_t(itemCount) : 2 * int64_t(itemCount);
  if (needed > items) return Fault(start + 8, "itemCount above the items of chunk " + std::to_string(id));
  return {};
}

bool ReadWhole(const std::string& name, std::vector<uint8_t>& data) {
  bool ok = false;
  FrameCatch("AppSession.ReadWhole", [&] {
    int32_t id = 0;
    FOpen(id, name, F_READONLY);
    const int64_t size = FSize(id);
    // Checked before the buffer is sized, so an oversized file costs no memory.
    if (size < 0 || size > kSesMaxFileSize) {
      FClose(id);
      return;
    }
    data.assign(size_t(size), 0);
    if (size > 0) FRead(id, data.data(), size);
    FClose(id);
    // Set only after the last file call, so leaving the body early counts as a failure.
    ok = true;
  });
  // the caller tells the user in its own words
  if (!ok) ErrClear();
  return ok;
}

}  // namespace

// The fields add up to kSesHeaderSize: three integers (12), creator (128) and date (10) make 150.
// Changing one width moves the first chunk, and the reader must change with it.
void SesWriteHeader(ByteWriter& w, const SesFileHeader& h) {
  w.I32(h.kind);
  w.I32(h.headerSize);
  w.I32(h.version);
  // One byte less than the field, so at least one zero follows the creator. The date may fill its
  // field without a terminator.
  const std::string creator = h.creator.substr(0, Utf8CutLength(h.creator, kCreatorBytes - 1));
  w.Bytes(creator.data(), creator.size());
  w.Zeros(kCreatorBytes - creator.size());
  const std::string date = h.date.substr(0, Utf8CutLength(h.date, kDateBytes));
  w.Bytes(date.data(), date.size());
  w.Zeros(kDateBytes - date.size());
}

// Decodes only: kind, headerSize and version come back as stored, for the caller to compare. The
// output is left untouched on failure.
bool SesParseHeader(std::span<const uint8_t> bytes, SesFileHeader& header) {
  if (bytes.size() < size_t(kSesHeaderSize)) return false;
  ByteReader r(bytes.first(size_t(kSesHeaderSize)));
  SesFileHeader h;
  h.kind = r.I32();
  h.headerSize = r.I32();
  h.version = r.I32();
  const auto creator = r.View(kCreatorBytes);
  const auto date = r.View(kDateBytes);
  if (!r.Ok()) return false;
  auto text = [](std::span<const uint8_t> s) {
    const auto* p = reinterpret_cast<const char*>(s.data());
    // strnlen stops at the field's end, which a full ten-byte date needs because no zero follows
    // it.
    return DecodeStoredText(std::string_view(p, strnlen(p, s.size())));
  };
  h.creator = text(creator);
  h.date = text(date);
  header = std::move(h);
  return true;
}

void SesSetClock(std::function<double()> clock) { Clock() = std::move(clock); }

void SesMakeHeader(SesFileHeader& header, int32_t kind, int32_t version, const std::string& creator) {
  header.kind = kind;
  header.headerSize = kSesHeaderSize;
  header.version = version;
  header.creator = creator.substr(0, Utf8CutLength(creator, kCreatorBytes - 1));
  header.date = DateToAnsiStr(Clock() ? Clock()() : DateTimeNow());
}

// Nothing reaches the disk here; the header goes into the buffer and the name is kept for
// SesClose.
bool SesCreate(SesFile& ses, const std::string& name, const SesFileHeader& header) {
  ses = SesFile{};
  ses.name = name;
  ses.header = header;
  SesWriteHeader(ses.out, header);
  ses.open = true;
  return true;
}

bool SesChunkBegin(SesFile& ses, int32_t id) {
  if (!ses.open) return false;
  ses.chunk = SesChunkHeader{id, kSesChunkHeaderSize, 0, 0};
  ses.chunkStart = ses.out.Size();
  // The two zeros hold the places of itemCount and dataSize until SesChunkEnd fills them in.
  for (int32_t v : {id, kSesChunkHeaderSize, 0, 0}) ses.out.I32(v);
  return true;
}

// With counted false the item is stored and adds to the chunk's size but leaves itemCount alone,
// which lets several items form one element.
bool SesChunkAddItem(SesFile& ses, const void* data, int32_t length, bool counted) {
  if (!ses.open) return false;
  length = std::max(length, 0);
  // the chunk's size field is 32-bit: refuse what would wrap it
  if (int64_t(ses.chunk.dataSize) + 4 + length > INT32_MAX) return false;
  ses.out.I32(length);
  if (length > 0) ses.out.Bytes(data, size_t(length));
  if (counted) ++ses.chunk.itemCount;
  // The 4 is the length prefix: a 6-byte item adds 10.
  ses.chunk.dataSize += length + 4;
  return true;
}

bool SesChunkEnd(SesFile& ses) {
  if (!ses.open) return false;
  // itemCount sits 8 bytes into the chunk header and dataSize 12, after id and headerSize.
  return ses.out.PatchU32(ses.chunkStart + 8, uint32_t(ses.chunk.itemCount)) &&
         ses.out.PatchU32(ses.chunkStart + 12, uint32_t(ses.chunk.dataSize));
}

bool SesClose(SesFile& ses) {
  if (!ses.open) return false;
  // Cleared before saving, so a second close returns false and cannot write the emptied buffer
  // over the file.
  ses.open = false;
  const bool ok = FrameCatch("AppSession.SesClose", [&] {
    SafeSaveBytes(ses.name, ses.out.Data().data(), ses.out.Size());
    return true;
  });
  ses.out = ByteWriter{};
  if (!ok) ErrClear();
  return ok;
}

// Reads just the first 150 bytes, so success says nothing about the chunks behind them.
bool SesReadHeader(const std::string& name, SesFileHeader& header) {
  bool ok = false;
  FrameCatch("AppSession.SesReadHeader", [&] {
    int32_t id = 0;
    FOpen(id, name, F_READONLY);
    uint8_t bytes[kSesHeaderSize];
    int64_t done = 0;
    const bool whole = FReadPart(id, bytes, kSesHeaderSize, done);
    FClose(id);
    ok = whole && SesParseHeader(bytes, header);
  });
  if (!ok) ErrClear();
  return ok;
}

std::string SesCheckContainer(std::span<const uint8_t> bytes) {
  const int64_t size = int64_t(bytes.size());
  if (size < kSesHeaderSize) return Fault(0, "short file header");
  ByteReader r(bytes);
  r.Seek(size_t(kSesHeaderSize));
  while (int64_t(r.Pos()) < size) {
    const int64_t at = int64_t(r.Pos());
    if (size - at < kSesChunkHeaderSize) return Fault(at, "short chunk header");
    const int32_t id = r.I32();
    // The stored headerSize is passed over; the layout relies on kSesChunkHeaderSize instead.
    r.I32();
    const int32_t itemCount = r.I32();
    const int32_t dataSize = r.I32();
    if (dataSize < 0) return Fault(at + 12, "negative dataSize");
    // The sum is 64-bit because it starts from at, so a huge dataSize cannot wrap. A chunk at 150
    // with dataSize 24 ends at 190.
    const int64_t end = at + kSesChunkHeaderSize + dataSize;
    if (end > size) return Fault(at + 12, "dataSize past the end of the file");
    if (itemCount < 0) return Fault(at + 8, "negative itemCount");
    if (KnownChunk(id)) {
      const std::string fault = CheckItems(r, at, id, itemCount, end);
      if (!fault.empty()) return fault;
    }
    // Steps over the items of an unknown chunk; after a known one the reader already stands here.
    r.Seek(size_t(end));
  }
  return {};
}

// The header is filled as soon as it parses, so it can hold values even when the container is then
// refused.
bool SesOpenBytes(SesFile& ses, std::vector<uint8_t> bytes, SesFileHeader& header) {
  ses = SesFile{};
  if (!SesParseHeader(bytes, header)) {
    TraceWriteLine("Session file refused: " + Fault(0, "short file header"));
    return false;
  }
  const std::string fault = SesCheckContainer(bytes);
  if (!fault.empty()) {
    TraceWriteLine("Session file refused: " + fault);
    return false;
  }
  ses.header = header;
  ses.data = std::move(bytes);
  // Taken from ses.data, since bytes has been moved from.
  ses.fileSize = int64_t(ses.data.size());
  ses.nextChunk = kSesHeaderSize;
  ses.open = true;
  return true;
}

bool SesOpenRead(SesFile& ses, const std::string& name, SesFileHeader& header) {
  std::vector<uint8_t> bytes;
  if (!ReadWhole(name, bytes)) return false;
  if (!SesOpenBytes(ses, std::move(bytes), header)) return false;
  // Set last, because SesOpenBytes resets the whole record.
  ses.name = name;
  return true;
}

bool SesNextChunk(SesFile& ses, SesChunkHeader& chunk) {
  if (!ses.open || ses.fileSize - ses.nextChunk < kSesChunkHeaderSize) return false;
  ByteReader r(ses.data);
  r.Seek(size_t(ses.nextChunk));
  ses.chunk.id = r.I32();
  ses.chunk.headerSize = r.I32();
  ses.chunk.itemCount = r.I32();
  ses.chunk.dataSize = r.I32();
  ses.itemPos = ses.nextChunk + kSesChunkHeaderSize;
  ses.chunkEnd = ses.itemPos + ses.chunk.dataSize;
  // Moves on at once, so the next call passes over whatever items the caller left unread.
  ses.nextChunk = ses.chunkEnd;
  chunk = ses.chunk;
  return r.Ok() && ses.chunk.dataSize >= 0 && ses.chunkEnd <= ses.fileSize;
}

bool SesLoadChunkData(SesFile& ses, std::vector<uint8_t>& data, int32_t& length) {
  data.clear();
  length = 0;
  if (!ses.open || ses.chunkEnd - ses.itemPos < 4) return false;
  ByteReader r(ses.data);
  r.Seek(size_t(ses.itemPos));
  const int32_t n = r.I32();
  if (n < 0 || int64_t(n) > ses.chunkEnd - ses.itemPos - 4) return false;
  const auto bytes = r.View(size_t(n));
  data.assign(bytes.begin(), bytes.end());
  length = n;
  // Advances only on success; a failed call leaves the position where it was.
  ses.itemPos += 4 + int64_t(n);
  return true;
}

// Moves nothing, as SesNextChunk has already stepped past the chunk; it only tells whether bytes
// follow.
bool SesSkipChunk(SesFile& ses) { return ses.open && ses.nextChunk < ses.fileSize; }

bool SesCloseRead(SesFile& ses) {
  const bool was = ses.open;
  ses.open = false;
  ses.data.clear();
  return was;
}

}  // namespace ts
