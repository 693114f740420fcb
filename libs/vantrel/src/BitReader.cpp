/*
 * Serves bit and byte requests from a 64-bit word that is topped up from a byte buffer, which in
 * turn is refilled through the source's read and seek procedures. Bits go out from the high end of
 * the unconsumed part of the word, and a negative bit count is a skip still owed. Operations that
 * work on whole bytes first return the word's unread bytes to the buffer by moving position back.
 * Source offset, count, position and bits must change together, since the reported position is
 * computed from all four.
 */
#include "BitReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace ts {

namespace {

uint64_t LoadBE64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// Reads until `size` bytes arrived or the source delivers nothing.
size_t ReadFull(BitReader* r, uint8_t* dst, size_t size) {
  size_t got = 0;
  while (got < size) {
    size_t n = r->read(r->source, dst + got, size - got);
    if (n == 0) {
      r->dry = 1;
      break;
    }
    // The clamp keeps got within size even if the procedure reports more, so the remaining size
    // can't wrap.
    got += std::min(n, size - got);
  }
  return got;
}

// Refills the buffer when fewer than the guard's bytes lie ahead. Whole unread
// bytes of the word go back to the buffer first, so nothing is delivered twice.
// True when new bytes arrived.
bool Fill(BitReader* r) {
  // The newest bytes sit lowest in the word, so shifting right removes them. With 19 bits cached,
  // position goes back 2 bytes and the 3 oldest bits stay.
  if (r->bits >= 8) {
    const int64_t back = r->bits >> 3;
    r->position -= back;
    r->word = back >= 8 ? 0 : r->word >> (8 * back);
    r->bits &= 7;
    r->word &= (uint64_t{1} << r->bits) - 1;
  }
  int64_t kept = 0;
  if (r->position > r->count) {
    // a skip passed the buffered data: skip the gap in the source
    if (r->dry) return false;
    int64_t gap = r->position - r->count;
    if (!r->seek(r->source, gap, 1)) {
      r->dry = 1;
      return false;
    }
    // consumed must grow by the gap as count and position drop to 0, or the reported position
    // would jump back.
    r->consumed += gap;
    r->count = 0;
    r->position = 0;
  } else {
    kept = r->count - r->position;
    if (r->dry) return false;
    // Source and destination may overlap, hence memmove. The unread tail goes to the front so that
    // new bytes follow it directly.
    if (kept > 0 && r->position > 0) std::memmove(r->buffer, r->buffer + r->position, kept);
    r->count = kept;
    r->position = 0;
  }
  size_t got = ReadFull(r, r->buffer + kept, static_cast<size_t>(kBitBufferSize - kept));
  r->consumed += static_cast<int64_t>(got);
  r->count = kept + static_cast<int64_t>(got);
  if (r->count < kBitBufferSize) std::memset(r->buffer + r->count, 0, kBitBufferSize - r->count);
  return got > 0;
}

}  // namespace

BitReader* bits_open(void* source, BitReadFn read, BitSeekFn seek, uint32_t endValue) {
  if (!source || !read || !seek) return nullptr;
  auto* r = new (std::nothrow) BitReader;
  if (!r) return nullptr;
  r->buffer = new (std::nothrow) uint8_t[kBitBufferSize + kBitGuardSize]();
  if (!r->buffer) {
    delete r;
    return nullptr;
  }
  r->source = source;
  r->read = read;
  r->seek = seek;
  r->endValue = endValue;
  seek(source, 0, 0);
  return r;
}

void bits_close(BitReader* r) {
  if (!r) return;
  delete[] r->buffer;
  delete r;
}

bool bits_fetch(BitReader* r, int n) {
  int64_t drop = 0;
  if (r->bits < 0) {
    // A skip of 13 bits moves position by 1 byte and leaves drop = 5, which is taken off once
    // fresh bits are in the word.
    int64_t k = -r->bits;
    r->position += k >> 3;
    drop = k & 7;
    r->bits = 0;
    r->word = 0;
  }
  if (r->count - r->position < kBitGuardSize) Fill(r);
  int64_t ahead = r->count - r->position;
  if (ahead >= 8) {
    // take as many whole bytes as fit beside the unconsumed bits
    // at most 63 bits stay cached, so no shift ever reaches 64
    const uint64_t v = LoadBE64(r->buffer + r->position);
    // With 10 bits cached, 6 bytes fit and make 58. Callers come here with fewer than n <= 32
    // bits, so k is at least 4 and the right shift stays below 64 too.
    const int k = static_cast<int>((63 - r->bits) >> 3);
    r->word = (r->word << (8 * k)) | (v >> (64 - 8 * k));
    r->position += k;
    r->bits += 8 * k;
  } else {
    // Near the end of the data fewer than 8 bytes remain, so they go in singly; stopping above 55
    // bits keeps the same limit of 63.
    while (ahead > 0 && r->bits <= 55) {
      r->word = (r->word << 8) | r->buffer[r->position++];
      r->bits += 8;
      --ahead;
    }
  }
  r->bits -= drop;
  if (r->bits < 0) r->word = 0;  // still skipping: the data ran out
  return r->bits >= n;
}

size_t bits_read_bytes(BitReader* r, void* dst, size_t n) {
  if (r->end || n == 0) return 0;
  auto* out = static_cast<uint8_t*>(dst);
  size_t done = 0;
  // An owed skip of whole bytes becomes a plain move of position, which keeps the fast copy below
  // usable.
  if (r->bits < 0 && ((-r->bits) & 7) == 0) {
    r->position += (-r->bits) >> 3;
    r->bits = 0;
    r->word = 0;
  }
  if (r->bits != 0 && (r->bits & 7) == 0) {
    // whole bytes of the word go back to the buffer they came from
    r->position -= r->bits >> 3;
    r->bits = 0;
    r->word = 0;
  } else if (r->bits != 0) {
    // not on a byte boundary: byte by byte through the word
    while (done < n) {
      uint32_t v = bits_get(r, 8);
      // The end flag is tested rather than the value, because the end value could equal real data.
      if (r->end) break;
      out[done++] = static_cast<uint8_t>(v);
    }
    return done;
  }
  while (done < n) {
    int64_t avail = r->count - r->position;
    if (avail <= 0) {
      size_t want = n - done;
      // Nothing is buffered at this point, so the source can write straight into the caller's
      // memory. Any gap left by a skip must be crossed first.
      if (want >= static_cast<size_t>(kBitBufferSize)) {
        // large reads bypass the buffer
        if (r->dry) break;
        if (r->position > r->count) {
          if (!r->seek(r->source, r->position - r->count, 1)) {
            r->dry = 1;
            break;
          }
          r->consumed += r->position - r->count;
        }
        r->count = 0;
        r->position = 0;
        size_t got = ReadFull(r, out + done, want);
        r->consumed += static_cast<int64_t>(got);
        done += got;
        if (got == 0) break;
        continue;
      }
      if (!Fill(r)) break;
      continue;
    }
    size_t take = std::min(static_cast<size_t>(avail), n - done);
    std::memcpy(out + done, r->buffer + r->position, take);
    r->position += static_cast<int64_t>(take);
    done += take;
  }
  // A short read sets the end flag even when some bytes were delivered, so the next request fails
  // until bits_seek clears it.
  if (done < n) r->end = 1;
  return done;
}

int bits_find(BitReader* r, uint32_t pattern, int length) {
  if (length <= 0) return 0;
  if (length > 4) length = 4;
  if (r->end) return 0;
  // Aligning also works on an owed skip: -3 becomes -8, the next byte boundary.
  bits_align(r);
  if (r->bits < 0) {
    r->position += (-r->bits) >> 3;
  } else {
    r->position -= r->bits >> 3;
  }
  r->bits = 0;
  r->word = 0;

  uint8_t p[4];
  // Pattern 0x1B3 with length 4 becomes the bytes 00 00 01 B3. The search looks for the last byte
  // with memchr, then compares the bytes before it.
  for (int i = 0; i < length; ++i) p[i] = static_cast<uint8_t>(pattern >> (8 * (length - 1 - i)));
  const uint8_t last = p[length - 1];

  for (;;) {
    if (r->count - r->position >= length) {
      const uint8_t* s = r->buffer + r->position + length - 1;
      const uint8_t* e = r->buffer + r->count;
      while (s < e) {
        s = static_cast<const uint8_t*>(std::memchr(s, last, static_cast<size_t>(e - s)));
        if (!s) break;
        const uint8_t* cand = s - (length - 1);
        if (std::memcmp(cand, p, static_cast<size_t>(length - 1)) == 0) {
          r->position = cand - r->buffer;
          return 1;
        }
        ++s;
      }
      // a match may still start in the last length-1 bytes
      r->position = r->count - (length - 1);
    }
    if (!Fill(r)) {
      if (r->position < r->count) r->position = r->count;
      r->end = 1;
      return 0;
    }
  }
}

int bits_seek(BitReader* r, int64_t offset, int whence) {
  r->end = 0;
  r->dry = 0;
  // Taken before the buffer is dropped, since it depends on the buffer's fields. A partly read
  // byte counts as passed, so going back to its start takes the backward branch.
  int64_t current = bits_tell_bytes(r);
  int64_t target = whence == 1 ? current + offset : offset;
  if (target < 0) target = 0;
  if (target < current) {
    r->count = 0;
    r->position = 0;
    r->word = 0;
    r->bits = 0;
    r->consumed = target;
    if (!r->seek(r->source, target, 0)) {
      r->end = 1;
      return 0;
    }
    return 1;
  }
  // A forward seek only records a skip and returns 1; a target past the end shows up at the next
  // request. Aligning then drops the rest of a started byte, which current already counted.
  bits_skip_bytes(r, target - current);
  bits_align(r);
  return 1;
}

// An item size of 1 makes fread return a byte count, as the reader expects.
size_t bits_file_read(void* file, void* dst, size_t size) { return std::fread(dst, 1, size, static_cast<FILE*>(file)); }

int bits_file_seek(void* file, int64_t offset, int whence) {
  return fseeko(static_cast<FILE*>(file), static_cast<off_t>(offset), whence == 1 ? SEEK_CUR : SEEK_SET) == 0 ? 1 : 0;
}

FILE* bits_file_open(const char* name) {
  if (!name) return nullptr;
  int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  // The check uses the open descriptor, so it applies to the very file that will be read, even if
  // the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  int fl = ::fcntl(fd, F_GETFL);
  if (fl != -1) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  FILE* f = ::fdopen(fd, "rb");
  // fdopen takes over the descriptor only on success.
  if (!f) ::close(fd);
  return f;
}

}  // namespace ts
