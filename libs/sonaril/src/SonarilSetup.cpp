/*
 * Finds the setup packet of each chained Ogg link and tests whether its Vorbis codebooks describe
 * complete code trees. LinksUsable reads pages at explicit offsets, feeds them through libogg
 * until the link's third packet appears, and passes that packet to SetupCodebooksUsable, which
 * walks the books with a bit reader. A packet that can't be parsed counts as usable; a false
 * result comes from a wrong code-length sum alone.
 */
#include "SonarilSetup.h"

#include <unistd.h>

#include <cmath>
#include <cstring>

#include <ogg/ogg.h>

namespace ts::sonaril {
namespace {

// Vorbis packs its fields from the low bit of each byte up.
class Bits {
 public:
  Bits(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool Read(unsigned count, uint64_t& v) {
    v = 0;
    // pos_ moves only after such a check, so it stays within n_ * 8 and the unsigned subtraction
    // can't wrap.
    if (count > 0 && (n_ * 8 - pos_) < count) return false;
    for (unsigned i = 0; i < count; ++i, ++pos_) v |= uint64_t((p_[pos_ >> 3] >> (pos_ & 7)) & 1) << i;
    return true;
  }
  bool Skip(uint64_t count) {
    if (n_ * 8 - pos_ < count) return false;
    pos_ += count;
    return true;
  }

 private:
  const uint8_t* p_;
  size_t n_;
  uint64_t pos_ = 0;
};

unsigned ILog(uint64_t v) {
  unsigned n = 0;
  for (; v; v >>= 1) ++n;
  return n;
}

// x^dim <= entries, without overflow.
bool PowerFits(uint64_t x, uint64_t dim, uint64_t entries) {
  if (x <= 1) return x <= entries || x == 0;
  uint64_t power = 1;
  for (uint64_t k = 0; k < dim; ++k) {
    // Dividing first avoids an overflowing product: for x = 3, dim = 2, entries = 8, the second
    // round sees 3 > 8 / 3 = 2 and stops before computing 9.
    if (power > entries / x) return false;
    power *= x;
  }
  return true;
}

// Largest r with r^dim <= entries (dim >= 1).
uint64_t Lookup1Values(uint64_t entries, uint64_t dim) {
  // The floating-point root can land just beside the true integer, so the two loops correct it
  // exactly. For 8 entries and dim 2 the result is 2, as 4 fits and 9 does not.
  uint64_t r = uint64_t(std::floor(std::pow(double(entries), 1.0 / double(dim))));
  while (r > 0 && !PowerFits(r, dim, entries)) --r;
  while (PowerFits(r + 1, dim, entries)) ++r;
  return r;
}

}  // namespace

bool SetupCodebooksUsable(const uint8_t* packet, size_t size) {
  if (size < 7 || packet[0] != 5 || std::memcmp(packet + 1, "vorbis", 6) != 0) return true;
  Bits b(packet + 7, size - 7);
  uint64_t count = 0;
  if (!b.Read(8, count)) return true;
  for (uint64_t book = 0; book <= count; ++book) {
    uint64_t sync, dim, entries, flag, v;
    if (!b.Read(24, sync) || sync != 0x564342) return true;
    if (!b.Read(16, dim) || !b.Read(24, entries) || !b.Read(1, flag)) return true;
    // The code words of the lengths must fill the code tree exactly:
    // the sum of 2^-length over the used entries is 1 (in units of 2^-32).
    uint64_t used = 0, filled = 0;
    // Lengths 1, 2, 2 add 2^31 + 2^30 + 2^30 = 2^32, a full tree. Once the sum is above 2^32 it
    // can't come back, so adding stops there and it can't wrap round to a match.
    auto take = [&](uint64_t length, uint64_t n) {
      used += n;
      if (filled <= (uint64_t(1) << 32)) filled += n << (32 - length);  // n < 2^24: no overflow
    };
    if (!flag) {  // one length per entry, sparse ones flagged
      uint64_t sparse;
      if (!b.Read(1, sparse)) return true;
      for (uint64_t i = 0; i < entries; ++i) {
        uint64_t present = 1;
        if (sparse && !b.Read(1, present)) return true;
        if (!present) continue;
        if (!b.Read(5, v)) return true;
        take(v + 1, 1);
      }
    } else {  // ordered: runs of entries per length
      uint64_t length;
      if (!b.Read(5, length)) return true;
      ++length;
      for (uint64_t at = 0; at < entries; ++length) {
        // The field is just wide enough for the entries still to place: with 8 left it takes 4
        // bits, and after a run of 2 the remaining 6 take 3. A run may be 0, which only moves on
        // to the next length.
        if (!b.Read(ILog(entries - at), v)) return true;
        at += v;
        if (at > entries || length > 32) return true;
        take(length, v);
      }
    }
    // A lone entry is the one incomplete tree the format allows.
    if (used > 1 && filled != (uint64_t(1) << 32)) return false;
    uint64_t lookup;
    if (!b.Read(4, lookup)) return true;
    if (lookup == 1 || lookup == 2) {
      uint64_t valueBits;
      if (dim == 0) return true;
      // Only valueBits matters here; the other fields are read into v to move past them.
      if (!b.Read(32, v) || !b.Read(32, v) || !b.Read(4, valueBits) || !b.Read(1, v)) return true;
      // For 8 entries and dim 2, lookup 1 stores 2 values and lookup 2 stores 16. The value bits
      // must be skipped exactly, or the next book's sync pattern would be sought at the wrong bit.
      const uint64_t values = lookup == 1 ? Lookup1Values(entries, dim) : entries * dim;
      if (!b.Skip(values * (valueBits + 1))) return true;
    } else if (lookup != 0) {
      return true;
    }
  }
  return true;
}

bool LinksUsable(int fd, const OggVorbis_File& vf) {
  if (!vf.seekable || !vf.offsets || !vf.serialnos) return true;
  for (int link = 0; link < vf.links; ++link) {
    ogg_sync_state sync;
    ogg_stream_state stream;
    ogg_sync_init(&sync);
    ogg_stream_init(&stream, int(vf.serialnos[link]));
    ogg_int64_t at = vf.offsets[link];
    const ogg_int64_t end = vf.offsets[link + 1];
    int packets = 0;
    bool usable = true;
    // A Vorbis stream begins with three header packets, the third being the setup header, so
    // reading stops there. Running out of data earlier leaves usable true.
    while (packets < 3 && at < end) {
      const long want = long(end - at < 65536 ? end - at : 65536);
      char* buf = ogg_sync_buffer(&sync, want);
      const ssize_t got = buf ? pread(fd, buf, size_t(want), off_t(at)) : -1;
      if (got <= 0) break;
      ogg_sync_wrote(&sync, long(got));
      at += got;
      ogg_page page;
      int found;
      while (packets < 3 && (found = ogg_sync_pageout(&sync, &page)) != 0) {
        if (found < 0) continue;  // bytes skipped to the next page
        // Pages of other streams multiplexed into this link would disturb the packet count.
        if (ogg_page_serialno(&page) != int(vf.serialnos[link])) continue;
        ogg_stream_pagein(&stream, &page);
        ogg_packet packet;
        int r;
        while (packets < 3 && (r = ogg_stream_packetout(&stream, &packet)) != 0) {
          if (r < 0) continue;  // a gap: the next packet follows
          if (++packets == 3) usable = SetupCodebooksUsable(packet.packet, size_t(packet.bytes));
        }
      }
    }
    // Both libogg states are released before the verdict is acted on, so the early return leaks
    // nothing.
    ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    if (!usable) return false;
  }
  return true;
}

}  // namespace ts::sonaril
