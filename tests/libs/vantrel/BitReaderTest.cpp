/*
 * Runs the bits_ calls over byte arrays held in memory and checks each result against a bit-by-bit
 * reference or a fixed value. A source supplies the read and seek procedures, counts how often
 * they are called and can limit how much one read delivers. A small wrapper opens the reader on
 * that source and closes it at scope end. Because the counts are visible, tests can check when the
 * reader goes back to its source as well as what it returns.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "BitReader.h"

namespace ts {
namespace {

// An in-memory source that counts what the reader asks of it.
struct MemSource {
  std::vector<uint8_t> data;
  int64_t pos = 0;
  // Tests reset or remember these counts to tell a buffered answer from one that needed the
  // source.
  int reads = 0;
  int seeks = 0;
  size_t maxChunk = SIZE_MAX;  // deliver at most this much per read

  static size_t Read(void* s, void* dst, size_t n) {
    auto* m = static_cast<MemSource*>(s);
    ++m->reads;
    // A seek may have left pos behind the end; returning here also keeps the unsigned subtraction
    // in the next line from wrapping.
    if (m->pos >= static_cast<int64_t>(m->data.size())) return 0;
    size_t k = std::min({n, m->maxChunk, m->data.size() - static_cast<size_t>(m->pos)});
    std::memcpy(dst, m->data.data() + m->pos, k);
    m->pos += static_cast<int64_t>(k);
    return k;
  }
  static int Seek(void* s, int64_t off, int whence) {
    auto* m = static_cast<MemSource*>(s);
    ++m->seeks;
    // Only whence 1 is relative; every other value is taken as an offset from the start. A target
    // behind the end is accepted, and reads there deliver 0 bytes.
    int64_t t = whence == 1 ? m->pos + off : off;
    if (t < 0) return 0;
    m->pos = t;
    return 1;
  }
};

// The same size and seed give the same bytes on each run, so a failure can be repeated.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(g());
  return v;
}

// Reference: bit i of the data, MSB first.
uint32_t RefBits(const std::vector<uint8_t>& d, int64_t bitPos, int n) {
  // There is no bounds check: the caller keeps bitPos + n within the data. With n = 0 the result
  // is 0, and 32 is the most the word can hold.
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    int64_t b = bitPos + i;
    // For data 12 34 (hex), bitPos 4 and n 8, b runs from 4 to 11: four bits of byte 0, then four
    // of byte 1, giving 0x23.
    v = (v << 1) | ((d[static_cast<size_t>(b >> 3)] >> (7 - (b & 7))) & 1);
  }
  return v;
}

// The reader holds the address of src, so an object must stay where it was built. A copy would
// point at the first object's source and close the same reader twice.
struct Reader {
  MemSource src;
  BitReader* r = nullptr;
  explicit Reader(std::vector<uint8_t> d, uint32_t endValue = 0x1B7) {
    src.data = std::move(d);
    r = bits_open(&src, MemSource::Read, MemSource::Seek, endValue);
  }
  ~Reader() { bits_close(r); }
};

TEST(BitReader, OpenRefusesMissingProcedures) {
  MemSource s;
  EXPECT_EQ(bits_open(nullptr, MemSource::Read, MemSource::Seek, 0), nullptr);
  EXPECT_EQ(bits_open(&s, nullptr, MemSource::Seek, 0), nullptr);
  EXPECT_EQ(bits_open(&s, MemSource::Read, nullptr, 0), nullptr);
  BitReader* r = bits_open(&s, MemSource::Read, MemSource::Seek, 0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(s.seeks, 1);  // positioned at the start once
  bits_close(r);
}

// Random mixes of get/show/skip/align over random data, with sources that
// deliver short reads, against a bit-by-bit reference.
TEST(BitReader, RandomOperationsMatchReference) {
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}, SIZE_MAX}) {
    const auto data = RandomBytes(50000, 7);
    Reader rd(data);
    rd.src.maxChunk = chunk;
    SCOPED_TRACE(chunk);
    // Seeding with the chunk size gives each size its own repeatable sequence of operations.
    std::mt19937 g(static_cast<uint32_t>(chunk));
    int64_t pos = 0;
    const int64_t totalBits = static_cast<int64_t>(data.size()) * 8;
    // Stopping 64 bits early keeps clear of the end: a get takes at most 32 bits, an align at most
    // 7, so the end value cannot appear here.
    while (pos < totalBits - 64) {
      int op = static_cast<int>(g() % 10);
      int n = static_cast<int>(g() % 33);
      // Of ten draws, five get, two show, two skip and one aligns; n covers 0 to 32 with both ends
      // included.
      if (op < 5) {
        ASSERT_EQ(bits_get(rd.r, n), RefBits(data, pos, n)) << "at bit " << pos;
        pos += n;
      } else if (op < 7) {
        ASSERT_EQ(bits_show(rd.r, n), RefBits(data, pos, n)) << "at bit " << pos;
      } else if (op < 9) {
        int64_t k = static_cast<int64_t>(g() % 3000);
        // A skip that would cross the limit becomes a skip of 0, which has to leave the position
        // alone.
        if (pos + k > totalBits - 64) k = 0;
        bits_skip(rd.r, k);
        pos += k;
      } else {
        bits_align(rd.r);
        // Rounds up to a whole byte: 13 becomes 20 & ~7 = 16, while 16 stays 16.
        pos = (pos + 7) & ~int64_t{7};
      }
      // Checked after each operation, so a show that consumed bits is caught at once.
      ASSERT_EQ(bits_tell(rd.r), pos);
    }
  }
}

TEST(BitReader, EndValueAfterTheData) {
  Reader rd({0x12, 0x34, 0x56});
  EXPECT_EQ(bits_get(rd.r, 16), 0x1234u);
  EXPECT_EQ(bits_show(rd.r, 16), 0x1B7u);  // fewer bits left than asked: end value, nothing consumed
  EXPECT_EQ(bits_get(rd.r, 8), 0x56u);
  EXPECT_EQ(bits_get(rd.r, 32), 0x1B7u);
  EXPECT_EQ(bits_get(rd.r, 3), 0x1B7u);  // also for fewer bits
  EXPECT_EQ(bits_show(rd.r, 1), 0x1B7u);
}

TEST(BitReader, WholeWordAcrossBoundaries) {
  // The 12301 bytes hold 3075 whole words; the loop leaves the last byte unread.
  const auto data = RandomBytes(3 * 4096 + 13, 3);
  Reader rd(data);
  for (size_t i = 0; i + 4 <= data.size(); i += 4)
    ASSERT_EQ(bits_get(rd.r, 32), RefBits(data, static_cast<int64_t>(i) * 8, 32));
}

TEST(BitReader, LongSkipIsOneSeekAndOneRead) {
  auto data = RandomBytes(2 << 20, 5);
  Reader rd(data);
  // Opening has already made one seek, so the counts start afresh here.
  rd.src.reads = rd.src.seeks = 0;
  bits_skip(rd.r, int64_t{8} << 20);  // 1 MiB
  // The skip alone reads nothing; data is fetched only when the next get wants it.
  EXPECT_EQ(rd.src.reads, 0);
  EXPECT_EQ(bits_get(rd.r, 32), RefBits(data, int64_t{8} << 20, 32));
  EXPECT_EQ(rd.src.seeks, 1);
  EXPECT_EQ(rd.src.reads, 1);
}

TEST(BitReader, SkipBeyondFourGiBKeepsPosition) {
  Reader rd(RandomBytes(100, 1));
  // 5 GiB does not fit in 32 bits: an offset cut to that width would come out as 1 GiB.
  bits_skip_bytes(rd.r, int64_t{5} << 30);
  EXPECT_EQ(bits_tell_bytes(rd.r), int64_t{5} << 30);
  EXPECT_EQ(bits_get(rd.r, 8), 0x1B7u);  // the source has nothing there
}

TEST(BitReader, FindStartCode) {
  struct Case {
    std::vector<uint8_t> data;
    int skipBits;  // consumed before the search
    // The pattern is the big-endian number of its length bytes: 0x1BA with length 4 stands for 00
    // 00 01 BA.
    uint32_t pattern;
    int length;
    int found;
    int64_t at;  // byte position when found
  };
  // In the first case 3 bits of byte 0 are used, so the search starts at byte 1 and finds 00 00 01
  // there.
  const std::vector<Case> cases = {
      {{0xAA, 0x00, 0x00, 0x01, 0xB3, 0x11}, 3, 1, 3, 1, 1},
      {{0x00, 0x00, 0x01, 0xB3}, 0, 1, 3, 1, 0},
      {{0x00, 0x00, 0x01, 0xB3}, 1, 1, 3, 0, 0},  // a started byte is not searched
      {{0x00, 0x00, 0x00, 0x01, 0xBA}, 0, 0x1BA, 4, 1, 1},
      {{0x47, 0x11, 0x47}, 8, 0x47, 1, 1, 2},
      {{0x00, 0x00, 0x02}, 0, 1, 3, 0, 0},
      {{0x00, 0x01}, 0, 1, 0, 0, 0},  // length 0
  };
  for (const auto& c : cases) {
    Reader rd(c.data);
    bits_skip(rd.r, c.skipBits);
    ASSERT_EQ(bits_find(rd.r, c.pattern, c.length), c.found);
    if (c.found) {
      // A successful search stops in front of the pattern, so the get that follows returns the
      // pattern itself.
      EXPECT_EQ(bits_tell(rd.r), c.at * 8);
      EXPECT_EQ(bits_get(rd.r, 8 * c.length), c.pattern);
    }
  }
}

// Start codes straddling refills and sources that deliver one byte at a time.
TEST(BitReader, FindAcrossRefills) {
  std::vector<uint8_t> data(20000, 0x00);
  // The first three lie across multiples of 4096 (4094 to 4097, for instance), 12290 starts right
  // where the code before it ends, and 19996 takes the last four bytes.
  const std::vector<size_t> where = {4094, 8191, 12286, 12290, 19996};
  for (size_t w : where) {
    data[w] = 0x00;
    data[w + 1] = 0x00;
    data[w + 2] = 0x01;
    data[w + 3] = 0xB8;
  }
  // zeros only make 00 00 01 at the planted places
  for (size_t chunk : {size_t{1}, size_t{4096}, SIZE_MAX}) {
    Reader rd(data);
    rd.src.maxChunk = chunk;
    for (size_t w : where) {
      ASSERT_EQ(bits_find(rd.r, 1, 3), 1);
      EXPECT_EQ(bits_tell_bytes(rd.r), static_cast<int64_t>(w));
      // Consuming all four bytes matters: the next search would otherwise find the same place
      // again.
      EXPECT_EQ(bits_get(rd.r, 32), 0x1B8u);
    }
    // A search that fails runs to the end of the data, so the get after it yields the end value.
    EXPECT_EQ(bits_find(rd.r, 1, 3), 0);
    EXPECT_EQ(bits_get(rd.r, 32), 0x1B7u);
  }
}

TEST(BitReader, SeekBackwardRereadsForwardDoesNot) {
  const auto data = RandomBytes(10000, 9);
  Reader rd(data);
  bits_get(rd.r, 32);
  int reads = rd.src.reads;
  ASSERT_EQ(bits_seek(rd.r, 100, 0), 1);  // forward inside the buffer
  EXPECT_EQ(rd.src.reads, reads);
  EXPECT_EQ(bits_get(rd.r, 8), data[100]);
  // Relative seeks count in bytes: after byte 100 was read the reader stands at 101, and 10 more
  // make 111.
  ASSERT_EQ(bits_seek(rd.r, 10, 1), 1);
  EXPECT_EQ(bits_get(rd.r, 8), data[111]);
  ASSERT_EQ(bits_seek(rd.r, 2, 0), 1);  // backward: empties and reads again
  EXPECT_EQ(bits_get(rd.r, 16), RefBits(data, 16, 16));
  EXPECT_GT(rd.src.reads, reads);
  ASSERT_EQ(bits_seek(rd.r, -5, 0), 1);  // negative counts as 0
  EXPECT_EQ(bits_get(rd.r, 8), data[0]);
  // a partly consumed byte counts as whole: the next byte follows
  bits_get(rd.r, 3);
  // One byte and 3 bits are used, which is bit 11; the position rounds up to byte 2, hence bit 16
  // below.
  ASSERT_EQ(bits_seek(rd.r, 0, 1), 1);
  EXPECT_EQ(bits_tell(rd.r), 16);
}

TEST(BitReader, SeekClearsEnd) {
  Reader rd({1, 2, 3, 4});
  bits_get(rd.r, 32);
  EXPECT_EQ(bits_get(rd.r, 8), 0x1B7u);
  // Having run into the end must not outlast a seek back into the data.
  ASSERT_EQ(bits_seek(rd.r, 1, 0), 1);
  EXPECT_EQ(bits_get(rd.r, 8), 2u);
}

TEST(BitReader, ReadBytes) {
  const auto data = RandomBytes(30000, 11);
  // Chunks of 3 bytes make the large read below gather its bytes from many short deliveries.
  for (size_t chunk : {size_t{3}, SIZE_MAX}) {
    Reader rd(data);
    rd.src.maxChunk = chunk;
    std::vector<uint8_t> out(20000);
    EXPECT_EQ(bits_get(rd.r, 16), RefBits(data, 0, 16));  // part of the cached word
    ASSERT_EQ(bits_read_bytes(rd.r, out.data(), 5), 5u);
    EXPECT_EQ(0, std::memcmp(out.data(), data.data() + 2, 5));
    // The position is now byte 7 (2 from the get, 5 from the read), so the large read starts at
    // 107 and ends at 20107.
    bits_skip_bytes(rd.r, 100);
    ASSERT_EQ(bits_read_bytes(rd.r, out.data(), 20000), 20000u);  // large: bypasses the buffer
    EXPECT_EQ(0, std::memcmp(out.data(), data.data() + 107, 20000));
    EXPECT_EQ(bits_get(rd.r, 8), data[20107]);
    bits_skip(rd.r, 4);  // unaligned
    ASSERT_EQ(bits_read_bytes(rd.r, out.data(), 2), 2u);
    EXPECT_EQ(out[0], RefBits(data, 20108 * 8 + 4, 8));
    EXPECT_EQ(out[1], RefBits(data, 20109 * 8 + 4, 8));
    ASSERT_EQ(bits_seek(rd.r, 29990, 0), 1);
    EXPECT_EQ(bits_read_bytes(rd.r, out.data(), 100), 10u);  // short at the end
    EXPECT_EQ(bits_read_bytes(rd.r, out.data(), 100), 0u);
  }
}

}  // namespace
}  // namespace ts
