// Variable-length code tables, scans and quantiser defaults of MPEG-1/2 video.
#pragma once
#include <cstdint>
#include <vector>

namespace ts::video {

// One decoded table entry; len 0 marks a bit pattern that fits no code.
struct VlcEntry {
  int16_t value;
  uint8_t len;
  uint8_t sub;  // 1-based sub-table, 0 when resolved at the first level
};

// Two-level look-up table over the next 32 bits of the stream.
struct Vlc {
  int bits1 = 0;
  int bits2 = 0;
  std::vector<VlcEntry> tab;
  // Codes are written as "0101 1" text (spaces ignored).
  struct Code {
    const char* bits;
    int value;
  };
  Vlc(const Code* codes, int n, int bits1);
  // `peek` holds the next 32 stream bits, most significant first.
  inline VlcEntry lookup(uint32_t peek) const {
    VlcEntry e = tab[peek >> (32 - bits1)];
    if (e.sub) {
      uint32_t rest = (peek << bits1) >> (32 - bits2);
      e = tab[(1u << bits1) + (uint32_t(e.sub - 1) << bits2) + rest];
    }
    return e;
  }
};

// Special values of the tables.
enum : int16_t {
  kMbaStuffing = -1,
  kMbaEscape = -2,
  kDctEob = -1,
  kDctEscape = -2,
};

// Macroblock type flags.
enum : int {
  kMbQuant = 1,
  kMbForward = 2,
  kMbBackward = 4,
  kMbPattern = 8,
  kMbIntra = 16,
};

// Widths of the two levels of the DCT coefficient tables (codes of up to 16
// bits before the sign).
constexpr int kDctLookupBits = 9;
constexpr int kDctSubBits = 7;
// Widths of the dct_dc_size tables: each resolves every code in one load.
constexpr int kDcLumaBits = 9, kDcChromaBits = 10;

// The common run/level codes resolved in one load, with what the inverse
// quantisation needs: indexed by the next kRunLevelBits bits, sign bits
// included. Where the bits hold a coefficient and then a whole second token,
// the entry gives both (step2 0: no second coefficient; kStepEob: the end of
// block follows). A step beyond 64 ends the decoder's fast path: kStepEob at
// the end of block, kStepSlow (len 0) for the rest. Where longer codes share
// the prefix, a kStepSlow entry's mag is n > 0: they are resolved by entry
// (1 << kRunLevelBits) + (n - 1) * (1 << kRunLevelSubBits) + the next
// kRunLevelSubBits bits (one token each); escapes and invalid patterns go to
// the two-level table.
constexpr int kRunLevelBits = 11;
constexpr int kRunLevelSubBits = 6;
constexpr uint8_t kStepEob = 100, kStepSlow = 200;
struct RunLevel {
  uint8_t len;    // of the entry's tokens, sign bits included
  uint8_t len1;   // of the first token alone
  uint8_t step;   // run + 1
  uint8_t step2;  // the second coefficient's run + 1
  uint8_t mag;    // |level| (intra), 2 |level| + 1 (non-intra)
  uint8_t mag2;   // 0 without a second coefficient
  int8_t sign;    // 1, or -1 for a negative level
  int8_t sign2;
};
// Built from the coefficient tables of the first token and of the tokens
// behind it (entries run + 64 * level, sign bit behind the code).
std::vector<RunLevel> RunLevelTable(const Vlc& first, const Vlc& next, bool intra);

// DCT coefficient entries hold run + 64 * level.
struct VideoTables {
  Vlc mbAddrInc;
  Vlc mbTypeI, mbTypeP, mbTypeB, mbTypeD;
  Vlc cbp;
  Vlc motionCode;  // value already signed
  Vlc dmVector;    // value already signed
  Vlc dcLuma, dcChroma;
  Vlc dctZero;       // table zero, without sign bit
  Vlc dctZeroFirst;  // first coefficient of a non-intra block
  Vlc dctOne;        // table one (intra_vlc_format 1)
  // the same, first level only: intra (tables zero and one), non-intra (table zero, first coefficient)
  std::vector<RunLevel> rlZero, rlOne, rlZeroInter, rlZeroFirst;
  VideoTables();
};

const VideoTables& Tables();

extern const uint8_t kZigzag[64];              // scan index -> raster position
extern const uint8_t kAlternateScan[64];       // scan index -> raster position
extern const uint8_t kDefaultIntraMatrix[64];  // raster order
extern const uint8_t kNonLinearQuant[32];      // quantiser_scale_code -> scale
// Number of code entries of the source lists (for the table checks).
struct VlcSource {
  const Vlc::Code* codes;
  int count;
};
VlcSource DctZeroSource();
VlcSource DctOneSource();
VlcSource CbpSource();
VlcSource MbaSource();
VlcSource MotionSource();

}  // namespace ts::video
