// HAV picture codec BEST: the decoder, then the coder with its
// two-dimensional dictionary and phrase history.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/FF_HAV.h"
#include "core/FF_HAVInternal.h"

namespace ts {

using namespace hav;

namespace {

constexpr int kHistSlots = 1024;  // phrase history
// Tied to the decoder's offset table, which reaches back 12 rows; with more rows the dictionary
// codes would run past token 3071 into the literals.
constexpr int kDictRows = 12;     // dictionary window in rows
constexpr uint32_t kNone = 0xFFFFFFFFu;

inline int NonNegMod(int64_t a, int64_t m) {
  int64_t r = a % m;
  return int(r < 0 ? r + m : r);
}

}  // namespace

// ---- BEST decoder ---------------------------------------------------------

bool HVDecodeBest(const uint8_t* data, size_t dataSize, uint8_t* dst, int width, int rows, int bpp) {
  size_t R = 0, N = 0;
  if (!ShapeBytes(width, rows, bpp, R, N) || !dst || (!data && dataSize)) return false;
  int64_t back[24];
  // Groups 0 to 11 start 64 bytes left of the current column, 0 to 11 rows up; groups 12 to 23
  // start at the column itself, 1 to 12 rows up. The low six bits move right from there. With R =
  // 300, code 818 is group 12 plus 50, so the source is p - 300 + 50 = p - 250.
  for (int g = 0; g < 24; ++g) back[g] = g < 12 ? 64 + int64_t(g) * int64_t(R) : int64_t(g - 11) * int64_t(R);
  // Slots start with length 0, so a token naming a slot not yet filled copies nothing.
  struct Phrase {
    size_t pos, len;
  } hist[kHistSlots] = {};
  int slot = 0;

  BitReader br(data, dataSize);
  size_t p = 0;
  for (;;) {
    br.Refill();
    if (br.Overrun()) return false;
    uint32_t t = br.Peek(12);
    // A literal uses 10 of the 12 bits peeked and leaves the low two for the next token. Byte 0x41
    // is coded as 0x341, appears here as 0xD04 to 0xD07, and t >> 2 restores it.
    if (t >= 3072) {  // 11 + byte
      if (p >= N) return false;
      br.Drop(10);
      dst[p++] = uint8_t(t >> 2);
    } else if (t >= 1536) {  // dictionary copy
      br.Drop(12);
      int k = int(t - 1536);
      size_t n = size_t(br.Count());
      int64_t s = int64_t(p) - back[k >> 6] + (k & 63);
      // In rows shorter than 64 bytes the shift to the right can put s at or beyond p, so the end
      // of the source needs its own bound.
      if (n > N - p || s < 0 || size_t(s) + n > N) return false;
      CopyUp(dst + p, dst + s, n);
      // Dictionary copies alone enter the history, in stream order, just as the coder calls
      // Record(); recording another kind of token would shift the slot numbers.
      hist[slot] = {p, n};
      slot = (slot + 1) & (kHistSlots - 1);
      p += n;
    } else if (t >= 512) {  // phrase repeat
      br.Drop(12);
      const Phrase& h = hist[t - 512];
      if (h.len > N - p) return false;
      CopyUp(dst + p, dst + h.pos, h.len);
      p += h.len;
    } else if (t >= 448) {  // end, or a long skip
      br.Drop(12);
      // Token 448 means the end only when p has reached N. Otherwise a count of at least 2
      // follows, so a long skip covers 66 bytes or more: 454 with count 4 gives 6 + 256 - 62 =
      // 200.
      if (p == N) return !br.Overrun();
      size_t n = size_t(t - 448) + 64 * size_t(br.Count()) - 62;
      if (n > N - p) return false;
      p += n;
    } else if (t >= 384) {  // skip 2..65
      br.Drop(12);
      size_t n = t - 382;
      if (n > N - p) return false;
      p += n;
    } else if (t >= 256) {  // copy from the row above 2..129
      br.Drop(12);
      size_t n = t - 254;
      if (p < R || n > N - p) return false;
      CopyUp(dst + p, dst + p - R, n);
      p += n;
    } else {  // fill
      br.Drop(12);
      uint8_t px[3] = {0, 0, 0};
      ReadFillPixel(br, bpp, t, px);
      size_t k = size_t(br.Count());
      if (k * size_t(bpp) > N - p) return false;
      Fill(dst + p, px, bpp, int(k));
      p += k * size_t(bpp);
    }
  }
}

// ---- BEST coder -----------------------------------------------------------

namespace {

// One stripe's dictionary and phrase history. Entry numbers are 32-bit so
// that the 12-row window serves rows of any width; a stripe shorter than the
// window needs only one entry per position.
class BestCoder {
 public:
  BestCoder(const uint8_t* src, size_t R, size_t N, int bpp)
      : s_(src),
        R_(R),
        N_(N),
        W_(std::min(kDictRows * R, N)),
        bpp_(bpp),
        blocks_((R + 63) / 64),
        heads_(blocks_ * 1024, kNone),
        tab_(W_),
        phraseHeads_(16384, kNone) {}

  size_t Code(uint8_t* out, size_t outSize, const uint8_t* prev, bool delta);

 private:
  // A window position, linked both ways by tab_ index into a chain ordered by age. The chain field
  // keeps the heads_ index, so that Enter() can clear that head on eviction.
  struct Entry {
    uint32_t newer, older, key, chain;
    uint32_t pos, col;
  };
  struct Slot {
    uint32_t newer = kNone, older = kNone;
    uint32_t len = 0;
    uint32_t key = 0;
    size_t pos = 0;
    bool used = false;
  };

  // Low nibbles of the 8 bytes t + 2 .. t + 9, zeros past the stripe.
  uint32_t Key(size_t t) const {
    uint32_t k = 0;
    for (int j = 0; j < 8; ++j) {
      size_t i = t + 2 + size_t(j);
      if (i < N_) k |= uint32_t(s_[i] & 15) << (4 * j);
    }
    return k;
  }
  // Both hashes read byte t + 1, so t must not be the last byte of the stripe.
  uint32_t K10(size_t t) const { return uint32_t(s_[t] & 31) * 32 + (s_[t + 1] & 31); }
  uint32_t K14(size_t t) const { return uint32_t(s_[t] & 127) * 128 + (s_[t + 1] & 127); }

  void Enter(size_t t, uint32_t key);  // positions enter in order 0, 1, 2, ...
  void Record(size_t pos, size_t len);
  size_t FindPhrase(size_t p, size_t cur, size_t limit, int& slot) const;
  size_t FindDict(size_t p, size_t cur, size_t limit, size_t& q) const;

  const uint8_t* s_;
  size_t R_, N_, W_;
  int bpp_;
  size_t blocks_;
  std::vector<uint32_t> heads_;  // ChFrs: per column block, 1024 chain heads
  std::vector<Entry> tab_;       // ChTab: the last 12 rows of positions
  std::vector<uint32_t> phraseHeads_;
  Slot slots_[kHistSlots];
  int nextSlot_ = 0;
  uint32_t enterSlot_ = 0;  // t mod W of the next position to enter
  uint32_t enterCol_ = 0;   // its column
};

// Stores t in slot t mod W and makes it the newest of its chain. Eviction comes first because it
// needs the old entry's links, which the new position then overwrites.
void BestCoder::Enter(size_t t, uint32_t key) {
  const uint32_t e = enterSlot_;
  const uint32_t col = enterCol_;
  if (++enterSlot_ == W_) enterSlot_ = 0;
  if (++enterCol_ == R_) enterCol_ = 0;
  Entry& en = tab_[e];
  if (t >= W_) {  // t - W leaves the window; it is the oldest of its chain
    if (en.newer != kNone)
      tab_[en.newer].older = kNone;
    else
      heads_[en.chain] = kNone;
  }
  en.key = key;
  en.pos = uint32_t(t);
  en.col = col;
  en.chain = (col / 64) * 1024 + K10(t);
  en.newer = kNone;
  en.older = heads_[en.chain];
  if (en.older != kNone) tab_[en.older].newer = e;
  heads_[en.chain] = e;
}

// Must run once for each dictionary token, in stream order, so that slot i here is the decoder's
// hist[i]. A phrase has at least 2 bytes, as the hash needs.
void BestCoder::Record(size_t pos, size_t len) {
  int i = nextSlot_;
  nextSlot_ = (nextSlot_ + 1) & (kHistSlots - 1);
  Slot& sl = slots_[i];
  if (sl.used) {  // the oldest phrase of all, so the oldest of its chain
    if (sl.newer != kNone)
      slots_[sl.newer].older = kNone;
    else
      phraseHeads_[sl.key] = kNone;
  }
  sl.used = true;
  sl.pos = pos;
  sl.len = uint32_t(len);
  sl.key = K14(pos);
  sl.newer = kNone;
  sl.older = phraseHeads_[sl.key];
  if (sl.older != kNone) slots_[sl.older].newer = uint32_t(i);
  phraseHeads_[sl.key] = uint32_t(i);
}

// Longest recorded phrase of at least `cur` bytes that repeats at p, newest
// among equals; 0 when none.
size_t BestCoder::FindPhrase(size_t p, size_t cur, size_t limit, int& slot) const {
  // Starting at cur - 1 lets a phrase as long as the present choice win, since its token needs no
  // count code. After that a phrase must be strictly longer, and the chain runs from new to old.
  size_t m = cur - 1, best = 0;
  for (uint32_t i = phraseHeads_[K14(p)]; i != kNone && m < limit; i = slots_[i].older) {
    const Slot& sl = slots_[i];
    if (sl.len > m && sl.len <= N_ - p && s_[sl.pos + sl.len - 1] == s_[p + sl.len - 1] &&
        std::memcmp(s_ + sl.pos, s_ + p, sl.len) == 0) {
      m = best = sl.len;
      slot = int(i);
    }
  }
  return best;
}

// Longest dictionary match of at least max(cur, 2) bytes within 128 columns
// around the column of p; 0 when none.
size_t BestCoder::FindDict(size_t p, size_t cur, size_t limit, size_t& q) const {
  size_t m = std::max<size_t>(cur, 2) - 1, best = 0;
  if (m >= limit) return 0;
  const int64_t x = int64_t(p % R_);
  const int64_t R = int64_t(R_);
  const uint32_t keyP = Key(p);
  const uint32_t k10 = K10(p);
  const bool anyColumn = R_ <= 128;  // every column lies within 64 either side
  // Columns wrap at the row ends. With R = 1920 and x = 10 the blocks run from 1866 / 64 = 29
  // through 0 to 73 / 64 = 1.
  size_t b = size_t(NonNegMod(x - 64, R)) / 64;
  const size_t bEnd = size_t(NonNegMod(x + 63, R)) / 64;
  for (;;) {
    for (uint32_t e = heads_[b * 1024 + k10]; e != kNone; e = tab_[e].older) {
      const Entry& en = tab_[e];
      if (en.older != kNone) __builtin_prefetch(&tab_[en.older]);
      uint32_t diff = en.key ^ keyP;
      // Nibble d of the key belongs to byte d + 2, so a first difference there limits the match to
      // d + 2 bytes, while m + 1 are needed. With d = 3 and m = 5 the entry is passed over without
      // touching the pixels.
      if (diff && size_t(__builtin_ctz(diff) / 4) + 1 < m) continue;
      if (!anyColumn) {
        // The token can express column shifts from -64 to 63, so dc has to lie in 0 to 127 after
        // wrapping.
        int64_t dc = int64_t(en.col) - x + 64;  // in (-R + 64, R + 64)
        if (dc < 0) dc += R;
        if (dc >= R) dc -= R;
        if (dc >= 128) continue;
      }
      const uint8_t* a = s_ + en.pos;
      const uint8_t* c = s_ + p;
      // the first m + 1 bytes, from the far end
      size_t i = m + 1;
      while (i > 0 && a[i - 1] == c[i - 1]) --i;
      if (i) continue;
      size_t len = m + 1;
      // The match may run on into the bytes being coded; the decoder's rising copy rebuilds such a
      // repeat.
      len += EqualRun(a + len, c + len, limit - len);
      m = best = len;
      q = en.pos;
      if (m >= limit) return best;
    }
    if (b == bEnd) break;
    b = b + 1 == blocks_ ? 0 : b + 1;
  }
  return best;
}

// Tries the token kinds in a fixed order at each position, writes the winner and enters the bytes
// it covers in the dictionary. A kind's gain is 8 bits per byte less the token's cost, and a later
// kind must gain strictly more to replace an earlier one.
size_t BestCoder::Code(uint8_t* out, size_t outSize, const uint8_t* prev, bool delta) {
  const bool useSkip = delta && prev;
  const size_t L95 = Limit95(N_);
  const size_t bpp = size_t(bpp_);
  HVBitWriter bw;
  bw.Begin(out, outSize);
  size_t p = 0;
  while (p < N_) {
    const size_t rest = N_ - p;
    enum { LIT, SKIP, FILL, PHRASE, DICT, COPY } kind = LIT;
    size_t n = 1;
    int64_t save = 0;
    int slot = 0;
    size_t q = 0;
    if (useSkip && rest >= 2) {
      size_t k = EqualRun(s_ + p, prev + p, std::min<size_t>(rest, kMaxSkip));
      if (k >= 2) {
        n = k;
        kind = SKIP;
        save = 8 * int64_t(k) - 12 - HVRunCodeBits(int((k + 62) / 64));
      }
    }
    if (bpp * kMaxCount > n && rest >= 2 * bpp && std::memcmp(s_ + p, s_ + p + bpp, bpp) == 0) {
      int k = PixelRun(s_ + p, bpp_, rest);
      size_t nb = size_t(k) * bpp;
      int64_t sv = 8 * int64_t(nb) - 12 - 8 * (int64_t(bpp) - 1) - HVRunCodeBits(k);
      if (sv > save) {
        n = nb;
        kind = FILL;
        save = sv;
      }
    }
    const size_t limit = std::min<size_t>(kMaxCount, rest);
    // The kinds from here on cover at most 767 bytes, so a longer skip or fill stands without a
    // search.
    if (n <= kMaxCount && rest >= 2) {
      int sl = 0;
      size_t len = FindPhrase(p, n, limit, sl);
      if (len && 8 * int64_t(len) - 12 > save) {
        n = len;
        kind = PHRASE;
        save = 8 * int64_t(len) - 12;
        slot = sl;
      }
    }
    if (n <= kMaxCount && p > 0 && rest >= 2) {
      size_t qq = 0;
      size_t len = FindDict(p, n, limit, qq);
      int64_t sv = 8 * int64_t(len) - 12 - HVRunCodeBits(int(len));
      if (len >= 2 && sv > save) {
        n = len;
        kind = DICT;
        save = sv;
        q = qq;
      }
    }
    if (n <= kMaxCount && p >= R_ && rest >= 2) {
      size_t k = EqualRun(s_ + p, s_ + p - R_, std::min<size_t>(rest, 129));
      if (k >= 2 && 8 * int64_t(k) - 12 > save) {
        n = k;
        kind = COPY;
      }
    }
    switch (kind) {
      case LIT: bw.Put(0x300u | s_[p], 10); break;
      case SKIP:
        if (n <= 65) {
          bw.Put(uint32_t(382 + n), 12);
        } else {
          bw.Put(uint32_t(448 + (n - 66) % 64), 12);
          HVRunCode(bw, int((n + 62) / 64));
        }
        break;
      case FILL:
        bw.Put(FillTokenByte(bpp_, s_ + p), 12);
        WriteFillPixel(bw, bpp_, s_ + p);
        HVRunCode(bw, int(n / bpp));
        break;
      case PHRASE: bw.Put(uint32_t(512 + slot), 12); break;
      case DICT: {
        int64_t d = int64_t(p - q);
        int64_t R = int64_t(R_);
        // Rows back, rounded so that q lies within 64 bytes of p - r * R. With R = 300, d = 40
        // gives r = 0 and code 24; d = 250 gives r = 1 and code 12 * 64 + 50 = 818.
        int64_t r = std::max<int64_t>(0, (d + R - 65) / R);
        int64_t base = int64_t(p) - r * R;
        int64_t code = int64_t(q) < base ? r * 64 + (int64_t(q) - base + 64) : (11 + r) * 64 + (int64_t(q) - base);
        bw.Put(uint32_t(1536 + code), 12);
        HVRunCode(bw, int(n));
        Record(p, n);
        break;
      }
      case COPY: bw.Put(uint32_t(254 + n), 12); break;
    }
    // No search follows the last token, and entering the stripe's last byte would make K10() read
    // past the end.
    if (p + n < N_) {
      if (bw.Stored() > L95 || bw.overflow) return 0;
      uint32_t key = Key(p);
      // Skipped bytes are entered too: the decoder's dst already holds them from the previous
      // frame, so later matches may point there.
      for (size_t t = p; t < p + n; ++t) {
        Enter(t, key);
        size_t nx = t + 10;
        // Slides the key on by one byte: the nibble of byte t + 2 drops out at the bottom and that
        // of byte t + 10 comes in at the top.
        key = (key >> 4) | (nx < N_ ? uint32_t(s_[nx] & 15) << 28 : 0);
      }
    }
    p += n;
  }
  bw.Put(448, 12);
  size_t size = bw.Finish();
  return bw.overflow ? 0 : size;
}

}  // namespace

size_t HVDCBest(const uint8_t* src, uint8_t* out, size_t outSize, const uint8_t* prev, int width, int rows, int bpp,
                bool delta) {
  size_t R = 0, N = 0;
  if (!ShapeBytes(width, rows, bpp, R, N) || !src || !out || outSize < HVCodedBound(N)) return 0;
  if (N >= kNone) return 0;  // positions and entry numbers are 32-bit
  BestCoder coder(src, R, N, bpp);
  return coder.Code(out, outSize, prev, delta);
}

}  // namespace ts
