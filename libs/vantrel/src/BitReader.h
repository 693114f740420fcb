// Buffered MSB-first bit reader over caller-supplied read and seek procedures.
// Every stream the library parses goes through it: a stdio file, a
// program-stream view, or an audio payload view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace ts {

// (source, destination, size) -> bytes delivered, 0 at the end.
using BitReadFn = size_t (*)(void* source, void* dst, size_t size);
// (source, offset, whence: 0 from the start, 1 from the current place) -> non-zero on success.
using BitSeekFn = int (*)(void* source, int64_t offset, int whence);

constexpr int64_t kBitBufferSize = 4096;
constexpr int64_t kBitGuardSize = 64;  // lets a word be loaded without testing the buffer end

struct BitReader {
  uint8_t* buffer = nullptr;  // kBitBufferSize data bytes + kBitGuardSize zero bytes
  int64_t count = 0;          // valid bytes in buffer
  int64_t position = 0;       // next buffer byte not in word; may pass count after a skip
  uint64_t word = 0;          // cached bits; the unconsumed ones are the low `bits`
  int64_t bits = 0;           // unconsumed bits of word; negative: bits still to skip at position
  void* source = nullptr;
  int64_t consumed = 0;  // source offset of buffer[count]
  BitReadFn read = nullptr;
  BitSeekFn seek = nullptr;
  int32_t end = 0;        // a request ran past the data; cleared by bits_seek
  int32_t dry = 0;        // the source delivered nothing more; cleared by bits_seek
  uint32_t endValue = 0;  // what every request returns while end is set
};

// New reader, or null when source, read or seek is null or memory is short.
// Calls seek(source, 0, 0) once.
BitReader* bits_open(void* source, BitReadFn read, BitSeekFn seek, uint32_t endValue);
void bits_close(BitReader* r);

// Slow path of get/show: makes at least n (1..32) bits available in the word.
bool bits_fetch(BitReader* r, int n);

// The next n (0..32) bits, consumed; the end value at the end.
inline uint32_t bits_get(BitReader* r, int n) {
  if (r->end) return r->endValue;
  if (r->bits < n && !bits_fetch(r, n)) {
    r->end = 1;
    return r->endValue;
  }
  r->bits -= n;
  return static_cast<uint32_t>((r->word >> r->bits) & ((uint64_t{1} << n) - 1));
}

// The next n (0..32) bits without consuming them; the end value when fewer remain.
inline uint32_t bits_show(BitReader* r, int n) {
  if (r->end) return r->endValue;
  if (r->bits < n && !bits_fetch(r, n)) return r->endValue;
  return static_cast<uint32_t>((r->word >> (r->bits - n)) & ((uint64_t{1} << n) - 1));
}

// Skips are lazy: nothing is read until the next request, so a long forward
// skip becomes one source seek.
inline void bits_skip(BitReader* r, int64_t n) { r->bits -= n; }
inline void bits_skip_bytes(BitReader* r, int64_t n) { r->bits -= n * 8; }
// Drops the bits of a partly consumed byte.
inline void bits_align(BitReader* r) { r->bits &= ~int64_t{7}; }

// Copies up to n bytes (from the current bit position); returns the count copied.
size_t bits_read_bytes(BitReader* r, void* dst, size_t n);

// Searches the low `length` (1..4) bytes of pattern, most significant first,
// from the next byte boundary. 1 = found, reader on its first byte; 0 = end of data.
int bits_find(BitReader* r, uint32_t pattern, int length);

// Byte offset, whence 0 from the start or 1 from the current place. Non-zero on success.
int bits_seek(BitReader* r, int64_t offset, int whence);

// Bit position in the source.
inline int64_t bits_tell(const BitReader* r) { return (r->consumed - r->count + r->position) * 8 - r->bits; }
// Byte position; a started byte counts as whole.
inline int64_t bits_tell_bytes(const BitReader* r) { return (bits_tell(r) + 7) / 8; }

// Read and seek procedures over a stdio FILE* source.
size_t bits_file_read(void* file, void* dst, size_t size);
int bits_file_seek(void* file, int64_t offset, int whence);

// Opens a regular file for reading (never blocks on a FIFO or device); null on failure.
FILE* bits_file_open(const char* name);

}  // namespace ts
