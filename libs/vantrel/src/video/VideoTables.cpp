/*
 * Turns text lists of MPEG-1/2 video codes into tables that a decoder indexes with the upcoming
 * stream bits. The Vlc constructor parses each bit string and fills every index that begins with
 * that code, moving codes longer than the first level into sub-tables. RunLevelTable then runs
 * lookups on such finished tables to build denser ones, whose entries also carry the sign, the
 * scaled level and, where it fits, a second token. VideoTables holds the results of both steps,
 * and Tables builds it on first use and shares it as const from then on.
 */
#include "video/VideoTables.h"

#include <algorithm>
#include <cstring>

namespace ts::video {
namespace {

// A code as a right-aligned number with its length. The length has to be kept because leading
// zeros vanish in the number: "01" and "0001" both give code 1.
struct Parsed {
  uint32_t code;
  int len;
  int value;
};

// Shifts in one bit per 0 or 1 and skips other characters, so the spaces in the lists are only for
// reading. "0001 1" gives code 3 and len 5.
Parsed ParseCode(const Vlc::Code& c) {
  Parsed p{0, 0, c.value};
  for (const char* s = c.bits; *s; ++s) {
    if (*s == '0' || *s == '1') {
      p.code = (p.code << 1) | uint32_t(*s - '0');
      ++p.len;
    }
  }
  return p;
}

// macroblock_address_increment
const Vlc::Code kMba[] = {
    {"1", 1},
    {"011", 2},
    {"010", 3},
    {"0011", 4},
    {"0010", 5},
    {"0001 1", 6},
    {"0001 0", 7},
    {"0000 111", 8},
    {"0000 110", 9},
    {"0000 1011", 10},
    {"0000 1010", 11},
    {"0000 1001", 12},
    {"0000 1000", 13},
    {"0000 0111", 14},
    {"0000 0110", 15},
    {"0000 0101 11", 16},
    {"0000 0101 10", 17},
    {"0000 0101 01", 18},
    {"0000 0101 00", 19},
    {"0000 0100 11", 20},
    {"0000 0100 10", 21},
    {"0000 0100 011", 22},
    {"0000 0100 010", 23},
    {"0000 0100 001", 24},
    {"0000 0100 000", 25},
    {"0000 0011 111", 26},
    {"0000 0011 110", 27},
    {"0000 0011 101", 28},
    {"0000 0011 100", 29},
    {"0000 0011 011", 30},
    {"0000 0011 010", 31},
    {"0000 0011 001", 32},
    {"0000 0011 000", 33},
    {"0000 0001 111", kMbaStuffing},
    {"0000 0001 000", kMbaEscape},
};

// The type lists store an OR of the kMb flags as the value, so a caller can test properties of a
// macroblock without knowing the picture type its code came from.
const Vlc::Code kTypeI[] = {{"1", kMbIntra}, {"01", kMbIntra | kMbQuant}};
const Vlc::Code kTypeP[] = {
    {"1", kMbForward | kMbPattern},
    {"01", kMbPattern},
    {"001", kMbForward},
    {"0001 1", kMbIntra},
    {"0001 0", kMbQuant | kMbForward | kMbPattern},
    {"0000 1", kMbQuant | kMbPattern},
    {"0000 01", kMbQuant | kMbIntra},
};
const Vlc::Code kTypeB[] = {
    {"10", kMbForward | kMbBackward},
    {"11", kMbForward | kMbBackward | kMbPattern},
    {"010", kMbBackward},
    {"011", kMbBackward | kMbPattern},
    {"0010", kMbForward},
    {"0011", kMbForward | kMbPattern},
    {"0001 1", kMbIntra},
    {"0001 0", kMbQuant | kMbForward | kMbBackward | kMbPattern},
    {"0000 11", kMbQuant | kMbForward | kMbPattern},
    {"0000 10", kMbQuant | kMbBackward | kMbPattern},
    {"0000 01", kMbQuant | kMbIntra},
};
const Vlc::Code kTypeD[] = {{"1", kMbIntra}};

// coded_block_pattern
const Vlc::Code kCbp[] = {
    {"111", 60},         {"1101", 4},         {"1100", 8},         {"1011", 16},        {"1010", 32},
    {"1001 1", 12},      {"1001 0", 48},      {"1000 1", 20},      {"1000 0", 40},      {"0111 1", 28},
    {"0111 0", 44},      {"0110 1", 52},      {"0110 0", 56},      {"0101 1", 1},       {"0101 0", 61},
    {"0100 1", 2},       {"0100 0", 62},      {"0011 11", 24},     {"0011 10", 36},     {"0011 01", 3},
    {"0011 00", 63},     {"0010 111", 5},     {"0010 110", 9},     {"0010 101", 17},    {"0010 100", 33},
    {"0010 011", 6},     {"0010 010", 10},    {"0010 001", 18},    {"0010 000", 34},    {"0001 1111", 7},
    {"0001 1110", 11},   {"0001 1101", 19},   {"0001 1100", 35},   {"0001 1011", 13},   {"0001 1010", 49},
    {"0001 1001", 21},   {"0001 1000", 41},   {"0001 0111", 14},   {"0001 0110", 50},   {"0001 0101", 22},
    {"0001 0100", 42},   {"0001 0011", 15},   {"0001 0010", 51},   {"0001 0001", 23},   {"0001 0000", 43},
    {"0000 1111", 25},   {"0000 1110", 37},   {"0000 1101", 26},   {"0000 1100", 38},   {"0000 1011", 29},
    {"0000 1010", 45},   {"0000 1001", 53},   {"0000 1000", 57},   {"0000 0111", 30},   {"0000 0110", 46},
    {"0000 0101", 54},   {"0000 0100", 58},   {"0000 0011 1", 31}, {"0000 0011 0", 47}, {"0000 0010 1", 55},
    {"0000 0010 0", 59}, {"0000 0001 1", 27}, {"0000 0001 0", 39}, {"0000 0000 1", 0},
};

// motion_code magnitudes; the sign bit follows every non-zero code
const Vlc::Code kMotionMag[] = {
    {"1", 0},
    {"01", 1},
    {"001", 2},
    {"0001", 3},
    {"0000 11", 4},
    {"0000 101", 5},
    {"0000 100", 6},
    {"0000 011", 7},
    {"0000 0101 1", 8},
    {"0000 0101 0", 9},
    {"0000 0100 1", 10},
    {"0000 0100 01", 11},
    {"0000 0100 00", 12},
    {"0000 0011 11", 13},
    {"0000 0011 10", 14},
    {"0000 0011 01", 15},
    {"0000 0011 00", 16},
};
// One slot for magnitude 0 and two for each of the magnitudes 1 to 16: 1 + 2 * 16 = 33. The same
// 33 is passed as the count wherever this list is used.
Vlc::Code gMotionSigned[33];
// Backing store for the bits pointers in gMotionSigned, so it must live as long as that array. The
// longest string is 12 characters plus a sign digit and the terminator, 14 of the 20 bytes.
char gMotionText[33][20];

const Vlc::Code kDmv[] = {{"0", 0}, {"10", 1}, {"11", -1}};

const Vlc::Code kDcLuma[] = {
    {"100", 0},    {"00", 1},      {"01", 2},       {"101", 3},       {"110", 4},          {"1110", 5},
    {"1111 0", 6}, {"1111 10", 7}, {"1111 110", 8}, {"1111 1110", 9}, {"1111 1111 0", 10}, {"1111 1111 1", 11},
};
const Vlc::Code kDcChroma[] = {
    {"00", 0},      {"01", 1},       {"10", 2},        {"110", 3},         {"1110", 4},          {"1111 0", 5},
    {"1111 10", 6}, {"1111 110", 7}, {"1111 1110", 8}, {"1111 1111 0", 9}, {"1111 1111 10", 10}, {"1111 1111 11", 11},
};

// Packs a pair into one value: RL(3, 2) is 3 + 128 = 131, and 131 & 63 gives back run 3 while 131
// >> 6 gives level 2. This needs runs below 64; the largest run in the lists is 31. The largest
// value, RL(0, 40) = 2560, fits the int16_t of a table entry.
constexpr int RL(int run, int level) { return run + 64 * level; }

// Codes shared by both coefficient tables (the long ones).
#define TS_DCT_COMMON_LONG                                                                                          \
  {"0000 0001 1100", RL(3, 3)}, {"0000 0001 0010", RL(4, 3)}, {"0000 0001 1110", RL(6, 2)},                         \
      {"0000 0001 0101", RL(7, 2)}, {"0000 0001 0001", RL(8, 2)}, {"0000 0001 1111", RL(17, 1)},                    \
      {"0000 0001 1010", RL(18, 1)}, {"0000 0001 1001", RL(19, 1)}, {"0000 0001 0111", RL(20, 1)},                  \
      {"0000 0001 0110", RL(21, 1)}, {"0000 0000 1011 0", RL(1, 6)}, {"0000 0000 1010 1", RL(1, 7)},                \
      {"0000 0000 1010 0", RL(2, 5)}, {"0000 0000 1001 1", RL(3, 4)}, {"0000 0000 1001 0", RL(5, 3)},               \
      {"0000 0000 1000 1", RL(9, 2)}, {"0000 0000 1000 0", RL(10, 2)}, {"0000 0000 1111 1", RL(22, 1)},             \
      {"0000 0000 1111 0", RL(23, 1)}, {"0000 0000 1110 1", RL(24, 1)}, {"0000 0000 1110 0", RL(25, 1)},            \
      {"0000 0000 1101 1", RL(26, 1)}, {"0000 0000 0111 11", RL(0, 16)}, {"0000 0000 0111 10", RL(0, 17)},          \
      {"0000 0000 0111 01", RL(0, 18)}, {"0000 0000 0111 00", RL(0, 19)}, {"0000 0000 0110 11", RL(0, 20)},         \
      {"0000 0000 0110 10", RL(0, 21)}, {"0000 0000 0110 01", RL(0, 22)}, {"0000 0000 0110 00", RL(0, 23)},         \
      {"0000 0000 0101 11", RL(0, 24)}, {"0000 0000 0101 10", RL(0, 25)}, {"0000 0000 0101 01", RL(0, 26)},         \
      {"0000 0000 0101 00", RL(0, 27)}, {"0000 0000 0100 11", RL(0, 28)}, {"0000 0000 0100 10", RL(0, 29)},         \
      {"0000 0000 0100 01", RL(0, 30)}, {"0000 0000 0100 00", RL(0, 31)}, {"0000 0000 0011 000", RL(0, 32)},        \
      {"0000 0000 0010 111", RL(0, 33)}, {"0000 0000 0010 110", RL(0, 34)}, {"0000 0000 0010 101", RL(0, 35)},      \
      {"0000 0000 0010 100", RL(0, 36)}, {"0000 0000 0010 011", RL(0, 37)}, {"0000 0000 0010 010", RL(0, 38)},      \
      {"0000 0000 0010 001", RL(0, 39)}, {"0000 0000 0010 000", RL(0, 40)}, {"0000 0000 0011 111", RL(1, 8)},       \
      {"0000 0000 0011 110", RL(1, 9)}, {"0000 0000 0011 101", RL(1, 10)}, {"0000 0000 0011 100", RL(1, 11)},       \
      {"0000 0000 0011 011", RL(1, 12)}, {"0000 0000 0011 010", RL(1, 13)}, {"0000 0000 0011 001", RL(1, 14)},      \
      {"0000 0000 0001 0011", RL(1, 15)}, {"0000 0000 0001 0010", RL(1, 16)}, {"0000 0000 0001 0001", RL(1, 17)},   \
      {"0000 0000 0001 0000", RL(1, 18)}, {"0000 0000 0001 0100", RL(6, 3)}, {"0000 0000 0001 1010", RL(11, 2)},    \
      {"0000 0000 0001 1001", RL(12, 2)}, {"0000 0000 0001 1000", RL(13, 2)}, {"0000 0000 0001 0111", RL(14, 2)},   \
      {"0000 0000 0001 0110", RL(15, 2)}, {"0000 0000 0001 0101", RL(16, 2)}, {"0000 0000 0001 1111", RL(27, 1)},   \
      {"0000 0000 0001 1110", RL(28, 1)}, {"0000 0000 0001 1101", RL(29, 1)}, {"0000 0000 0001 1100", RL(30, 1)}, { \
    "0000 0000 0001 1011", RL(31, 1)                                                                                \
  }

// Table zero, sign bits not included.
#define TS_DCT_ZERO_REST                                                                                               \
  {"011", RL(1, 1)}, {"0100", RL(0, 2)}, {"0101", RL(2, 1)}, {"0010 1", RL(0, 3)}, {"0011 1", RL(3, 1)},               \
      {"0011 0", RL(4, 1)}, {"0001 10", RL(1, 2)}, {"0001 11", RL(5, 1)}, {"0001 01", RL(6, 1)},                       \
      {"0001 00", RL(7, 1)}, {"0000 110", RL(0, 4)}, {"0000 100", RL(2, 2)}, {"0000 111", RL(8, 1)},                   \
      {"0000 101", RL(9, 1)}, {"0000 01", kDctEscape}, {"0010 0110", RL(0, 5)}, {"0010 0001", RL(0, 6)},               \
      {"0010 0101", RL(1, 3)}, {"0010 0100", RL(3, 2)}, {"0010 0111", RL(10, 1)}, {"0010 0011", RL(11, 1)},            \
      {"0010 0010", RL(12, 1)}, {"0010 0000", RL(13, 1)}, {"0000 0010 10", RL(0, 7)}, {"0000 0011 00", RL(1, 4)},      \
      {"0000 0010 11", RL(2, 3)}, {"0000 0011 11", RL(4, 2)}, {"0000 0010 01", RL(5, 2)}, {"0000 0011 10", RL(14, 1)}, \
      {"0000 0011 01", RL(15, 1)}, {"0000 0010 00", RL(16, 1)}, {"0000 0001 1101", RL(0, 8)},                          \
      {"0000 0001 1000", RL(0, 9)}, {"0000 0001 0011", RL(0, 10)}, {"0000 0001 0000", RL(0, 11)},                      \
      {"0000 0001 1011", RL(1, 5)}, {"0000 0001 0100", RL(2, 4)}, {"0000 0000 1101 0", RL(0, 12)},                     \
      {"0000 0000 1100 1", RL(0, 13)}, {"0000 0000 1100 0", RL(0, 14)}, {"0000 0000 1011 1", RL(0, 15)},               \
      TS_DCT_COMMON_LONG

// Here the bits "10" end the block. In kDctZeroFirst the same two bits are run 0, level 1 with a
// positive sign, which is why the two lists cannot share one table.
const Vlc::Code kDctZero[] = {{"11", RL(0, 1)}, {"10", kDctEob}, TS_DCT_ZERO_REST};
// the first coefficient of a non-intra block: no end of block can stand there
const Vlc::Code kDctZeroFirst[] = {{"1", RL(0, 1)}, TS_DCT_ZERO_REST};

// The short codes differ from table zero, even for end of block and level 1, but the long ones
// come from the shared macro. A change to that macro therefore changes both tables.
const Vlc::Code kDctOne[] = {
    {"0110", kDctEob},           {"10", RL(0, 1)},          {"010", RL(1, 1)},          {"110", RL(0, 2)},
    {"0010 1", RL(2, 1)},        {"0111", RL(0, 3)},        {"0011 1", RL(3, 1)},       {"0001 10", RL(4, 1)},
    {"0011 0", RL(1, 2)},        {"0001 11", RL(5, 1)},     {"0000 110", RL(6, 1)},     {"0000 100", RL(7, 1)},
    {"1110 0", RL(0, 4)},        {"0000 111", RL(2, 2)},    {"0000 101", RL(8, 1)},     {"1111 000", RL(9, 1)},
    {"0000 01", kDctEscape},     {"1110 1", RL(0, 5)},      {"0001 01", RL(0, 6)},      {"1111 001", RL(1, 3)},
    {"0010 0110", RL(3, 2)},     {"1111 010", RL(10, 1)},   {"0010 0001", RL(11, 1)},   {"0010 0101", RL(12, 1)},
    {"0010 0100", RL(13, 1)},    {"0001 00", RL(0, 7)},     {"0010 0111", RL(1, 4)},    {"1111 1100", RL(2, 3)},
    {"1111 1101", RL(4, 2)},     {"0000 0010 0", RL(5, 2)}, {"0000 0010 1", RL(14, 1)}, {"0000 0011 1", RL(15, 1)},
    {"0000 0011 01", RL(16, 1)}, {"1111 011", RL(0, 8)},    {"1111 100", RL(0, 9)},     {"0010 0011", RL(0, 10)},
    {"0010 0010", RL(0, 11)},    {"0010 0000", RL(1, 5)},   {"0000 0011 00", RL(2, 4)}, {"1111 1010", RL(0, 12)},
    {"1111 1011", RL(0, 13)},    {"1111 1110", RL(0, 14)},  {"1111 1111", RL(0, 15)},   TS_DCT_COMMON_LONG,
};

#undef TS_DCT_COMMON_LONG
#undef TS_DCT_ZERO_REST

// Takes the length from the array type, so adding or removing a code needs no count to be edited.
// It does not accept a plain pointer, so the motion list passes its count by hand.
template <size_t N>
constexpr int Count(const Vlc::Code (&)[N]) {
  return int(N);
}

// Expands the magnitudes into signed codes once; the static initialiser makes concurrent first
// calls wait for the finished list. "01" with magnitude 1 becomes "010" for +1 and "011" for -1.
// Callers must get the list through this function, as the array is empty before the first call.
const Vlc::Code* MotionCodes() {
  static bool built = [] {
    int n = 0;
    for (const auto& m : kMotionMag) {
      // Zero has no sign bit, so it takes a single slot. Adding a sign digit here would make the
      // decoder consume one bit too many.
      if (m.value == 0) {
        std::strcpy(gMotionText[n], m.bits);
        gMotionSigned[n] = {gMotionText[n], 0};
        ++n;
        continue;
      }
      for (int s = 0; s < 2; ++s) {
        std::strcpy(gMotionText[n], m.bits);
        std::strcat(gMotionText[n], s ? "1" : "0");
        gMotionSigned[n] = {gMotionText[n], s ? -m.value : m.value};
        ++n;
      }
    }
    return true;
  }();
  (void)built;
  return gMotionSigned;
}

}  // namespace

// Expects a prefix-free list, since codes that overlap would overwrite each other's entries.
// Indexes that no code reaches keep len 0. First-level entries occupy the start of tab, and
// sub-tables of equal size are appended in the order their prefixes first appear.
Vlc::Vlc(const Code* codes, int n, int b1) : bits1(b1) {
  int maxLen = 0;
  for (int i = 0; i < n; ++i) maxLen = std::max(maxLen, ParseCode(codes[i]).len);
  // At least 1 even when every code fits the first level, so that the shift by 32 - bits2 in
  // lookup stays below 32.
  bits2 = std::max(1, maxLen - bits1);
  tab.assign(size_t(1) << bits1, VlcEntry{0, 0, 0});
  int subs = 0;
  for (int i = 0; i < n; ++i) {
    Parsed p = ParseCode(codes[i]);
    if (p.len <= bits1) {
      // The bits behind a short code can be anything, so all their combinations get the same
      // entry. With bits1 = 6, "011" fills the 8 indexes from 3 << 3 = 24 to 31.
      uint32_t first = p.code << (bits1 - p.len);
      uint32_t cnt = 1u << (bits1 - p.len);
      for (uint32_t k = 0; k < cnt; ++k) tab[first + k] = VlcEntry{int16_t(p.value), uint8_t(p.len), 0};
      continue;
    }
    // The first bits1 bits of the code choose the sub-table. For "0000 0101 11" with bits1 = 6 the
    // code is 23, and 23 >> 4 gives prefix 1.
    uint32_t prefix = p.code >> (p.len - bits1);
    // The first long code with this prefix creates the sub-table and later ones reuse it. Numbers
    // start at 1 because 0 means no sub-table, and they must stay within a uint8_t.
    if (tab[prefix].sub == 0) {
      tab[prefix].sub = uint8_t(++subs);
      tab.resize(tab.size() + (size_t(1) << bits2), VlcEntry{0, 0, 0});
    }
    size_t base = (size_t(1) << bits1) + (size_t(tab[prefix].sub - 1) << bits2);
    int restLen = p.len - bits1;
    // The remaining bits are placed like a short code, but within bits2. In the example above the
    // rest is 7 of 4 bits, so with bits2 = 5 it fills offsets 14 and 15. The stored len is still
    // the full 10 bits, so the caller skips the whole code in one go.
    uint32_t rest = p.code & ((1u << restLen) - 1);
    uint32_t first = rest << (bits2 - restLen);
    uint32_t cnt = 1u << (bits2 - restLen);
    for (uint32_t k = 0; k < cnt; ++k) tab[base + first + k] = VlcEntry{int16_t(p.value), uint8_t(p.len), 0};
  }
}

// Tries every pattern of the first level and decodes it with the two-level tables, then adds
// sub-tables for patterns that need more bits. The 11 + 6 = 17 bits cover the longest code of 16
// bits plus its sign. The first token and the one behind it use separate tables because the first
// coefficient of a non-intra block has its own code for level 1.
std::vector<RunLevel> RunLevelTable(const Vlc& firstVlc, const Vlc& next, bool intra) {
  constexpr int n = kRunLevelBits, m = kRunLevelSubBits;
  // Its mag of 0 means that no sub-table exists; the loop below replaces it where one is added.
  const RunLevel slow{0, 0, kStepSlow, 0, 0, 0, 0, 0};
  struct Tok {
    int len;  // 0: none that fits
    bool eob;
    uint8_t step, mag;
    int8_t sign;
  };
  // the token at the start of `bits` bits of pattern; the bits behind are
  // zeros, so only tokens no longer than the pattern count
  auto token = [&](const Vlc& dct, uint32_t pattern, int bits) -> Tok {
    const Tok none{0, false, 0, 0, 0};
    // Nothing is left when the first token used up the whole pattern. Returning here also avoids a
    // shift by 32 in the lookup.
    if (bits <= 0) return none;
    const VlcEntry e = dct.lookup(pattern << (32 - bits));
    // Special values must be sorted out before the unpacking below, because they are negative and
    // would give a nonsense run and level.
    if (e.len == 0 || e.value == kDctEscape) return none;
    if (e.value == kDctEob) return e.len <= bits ? Tok{e.len, true, 0, 0, 0} : none;
    // A coefficient counts only if its sign bit is inside the pattern too. An 11-bit pattern can
    // thus resolve codes of up to 10 bits.
    if (e.len + 1 > bits) return none;
    const int level = e.value >> 6;
    // The sign is the bit right behind the code, counted from the top of the pattern; 1 means
    // negative.
    const bool negative = (pattern >> (bits - 1 - e.len)) & 1;
    // The step is run + 1, the distance to move in scan order. The largest level, 40, gives 81 in
    // the non-intra form and so fits a uint8_t.
    return Tok{e.len + 1, false, uint8_t((e.value & 63) + 1), uint8_t(intra ? level : 2 * level + 1),
               int8_t(negative ? -1 : 1)};
  };
  // Packs the tokens at the start of a pattern. In table zero, 11010 followed by any six bits
  // holds "11" with sign 0 and then "10": the entry gets len 5, len1 3, step 1 and step2 kStepEob.
  auto entry = [&](uint32_t pattern, int bits, bool pairs) {
    const Tok a = token(firstVlc, pattern, bits);
    if (a.len == 0) return slow;
    if (a.eob) return RunLevel{uint8_t(a.len), uint8_t(a.len), kStepEob, 0, 0, 0, 0, 0};
    RunLevel r{uint8_t(a.len), uint8_t(a.len), a.step, 0, a.mag, 0, a.sign, 0};
    if (!pairs) return r;
    const int rest = bits - a.len;
    // The bits of the first token are masked off so that the second starts at the top of what
    // remains. If the second is cut off, an escape or invalid, the entry keeps just the first and
    // the decoder looks up again from there.
    const Tok b = token(next, pattern & ((1u << rest) - 1), rest);
    if (b.len == 0) return r;
    r.len = uint8_t(a.len + b.len);
    if (b.eob) {
      r.step2 = kStepEob;
    } else {
      r.step2 = b.step;
      r.mag2 = b.mag;
      r.sign2 = b.sign;
    }
    return r;
  };
  std::vector<RunLevel> t(size_t(1) << n);
  for (uint32_t p = 0; p < t.size(); ++p) t[p] = entry(p, n, true);
  uint8_t subs = 0;
  // The bound is the first-level size and not t.size(), because the loop itself appends sub-tables
  // to t.
  for (uint32_t p = 0; p < (1u << n); ++p) {
    if (t[p].step != kStepSlow) continue;
    std::vector<RunLevel> sub(size_t(1) << m);
    bool any = false;
    for (uint32_t r = 0; r < sub.size(); ++r) {
      // The pattern again starts at the first bit of the code, so len in a sub-table entry
      // includes the first 11 bits and must not be added to them.
      sub[r] = entry((p << m) | r, n + m, false);
      any |= sub[r].len != 0;
    }
    // Escapes and invalid prefixes would only fill a sub-table with slow entries. The 32 indexes
    // that begin with the escape "0000 01" end here and keep mag 0.
    if (!any) continue;
    t[p].mag = ++subs;
    t.insert(t.end(), sub.begin(), sub.end());
  }
  return t;
}

// Members are initialised in the order of their declaration, so the dct tables must stay declared
// before the rl tables that are built from them. The number after each count is the first-level
// width; where it equals the longest code, as with the 9 bits of cbp or the 11 of motionCode, one
// load resolves everything.
VideoTables::VideoTables()
    : mbAddrInc(kMba, Count(kMba), 6),
      mbTypeI(kTypeI, Count(kTypeI), 2),
      mbTypeP(kTypeP, Count(kTypeP), 6),
      mbTypeB(kTypeB, Count(kTypeB), 6),
      mbTypeD(kTypeD, Count(kTypeD), 1),
      cbp(kCbp, Count(kCbp), 9),
      motionCode(MotionCodes(), 33, 11),
      dmVector(kDmv, Count(kDmv), 2),
      dcLuma(kDcLuma, Count(kDcLuma), kDcLumaBits),
      dcChroma(kDcChroma, Count(kDcChroma), kDcChromaBits),
      dctZero(kDctZero, Count(kDctZero), kDctLookupBits),
      dctZeroFirst(kDctZeroFirst, Count(kDctZeroFirst), kDctLookupBits),
      dctOne(kDctOne, Count(kDctOne), kDctLookupBits),
      rlZero(RunLevelTable(dctZero, dctZero, true)),
      rlOne(RunLevelTable(dctOne, dctOne, true)),
      rlZeroInter(RunLevelTable(dctZero, dctZero, false)),
      rlZeroFirst(RunLevelTable(dctZeroFirst, dctZero, false)) {}

// Built by the first caller, with later callers getting the same object. A reference taken once
// outside a decoding loop avoids the initialisation check on each access.
const VideoTables& Tables() {
  static const VideoTables t;
  return t;
}

VlcSource DctZeroSource() { return {kDctZero, Count(kDctZero)}; }
VlcSource DctOneSource() { return {kDctOne, Count(kDctOne)}; }
VlcSource CbpSource() { return {kCbp, Count(kCbp)}; }
VlcSource MbaSource() { return {kMba, Count(kMba)}; }
// Goes through MotionCodes so that the signed list is filled even if Tables was never called.
VlcSource MotionSource() { return {MotionCodes(), 33}; }

// Entry 2 is 8, so the third coefficient of the stream goes to row 1, column 0 of the 8x8 block.
const uint8_t kZigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// Runs down the first column before moving right: its first four entries are 0, 8, 16 and 24.
const uint8_t kAlternateScan[64] = {
    0,  8,  16, 24, 1,  9,  2,  10, 17, 25, 32, 40, 48, 56, 57, 49, 41, 33, 26, 18, 3,  11,
    4,  12, 19, 27, 34, 42, 50, 58, 35, 43, 51, 59, 20, 28, 5,  13, 6,  14, 21, 29, 36, 44,
    52, 60, 37, 45, 53, 61, 22, 30, 7,  15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63,
};

const uint8_t kDefaultIntraMatrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34,  //
    16, 16, 22, 24, 27, 29, 34, 37,  //
    19, 22, 26, 27, 29, 34, 34, 38,  //
    22, 22, 26, 27, 29, 34, 37, 40,  //
    22, 26, 27, 29, 32, 35, 40, 48,  //
    26, 27, 29, 32, 35, 40, 48, 58,  //
    26, 27, 29, 34, 38, 46, 56, 69,  //
    27, 29, 35, 38, 46, 56, 69, 83,  //
};

// The increment grows with the code: 1 up to code 8, then 2 up to code 16 (24), 4 up to code 24
// (56) and 8 up to code 31 (112).
const uint8_t kNonLinearQuant[32] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 14, 16, 18, 20,  22,
    24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 104, 112,
};

}  // namespace ts::video
