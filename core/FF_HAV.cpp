// HAV picture codecs: the shared bit stream, FAST coder and decoder, BEST
// decoder and coder, pixel prediction.
#include "core/FF_HAV.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ts {

namespace {

constexpr int kMaxCount = 767;       // longest count code
constexpr int kMaxSkip = 49089;      // 63 - 62 + 64 * 767
constexpr int kHistSlots = 1024;     // phrase history
constexpr int kDictRows = 12;        // dictionary window in rows
constexpr uint32_t kNone = 0xFFFFFFFFu;

// 95 % of n, rounded to nearest with a half rounding down.
size_t Limit95(size_t n) { return (n * 95 + 49) / 100; }

inline int NonNegMod(int64_t a, int64_t m) {
    int64_t r = a % m;
    return int(r < 0 ? r + m : r);
}

// MSB-first reader; bits past the data read as 0. Consuming past the data is
// detected by Overrun(): a valid stream never does.
struct BitReader {
    const uint8_t* p;
    const uint8_t* end;
    size_t total;  // data bytes
    size_t fed = 0;
    uint64_t acc = 0;  // MSB-aligned
    int bits = 0;

    BitReader(const uint8_t* d, size_t n) : p(d), end(d + n), total(n) {}

    void Refill() {
        if (bits > 32) return;
        if (end - p >= 4) {
            uint64_t w = (uint64_t(p[0]) << 24) | (uint64_t(p[1]) << 16) | (uint64_t(p[2]) << 8) | p[3];
            acc |= w << (32 - bits);
            p += 4;
            bits += 32;
            fed += 4;
        } else {
            while (bits <= 56) {
                uint64_t b = p < end ? *p++ : 0;
                acc |= b << (56 - bits);
                bits += 8;
                fed += 1;
            }
        }
    }
    // Peek/get up to 24 bits; Refill() must have run since the last 32 bits.
    uint32_t Peek(int n) {
        if (bits < n) Refill();
        return uint32_t(acc >> (64 - n));
    }
    void Drop(int n) {
        acc <<= n;
        bits -= n;
    }
    uint32_t Get(int n) {
        uint32_t v = Peek(n);
        Drop(n);
        return v;
    }
    bool Overrun() const { return fed * 8 - size_t(bits) > total * 8; }

    // Count code: k zero bits, a one and k + 1 bits (value c), or seven zeros
    // and 9 bits of c - 256.
    int Count() {
        uint32_t v = Peek(16);
        int lz = 0;
        while (lz < 7 && !(v & (0x8000u >> lz))) ++lz;
        if (lz >= 7) {
            Drop(16);
            return int(v & 0x1FF) + 256;
        }
        int n = 2 * lz + 2;
        Drop(n);
        return int(v >> (16 - n));
    }
};

// Reads the fill pixel's further bytes; the token carried `first`.
inline void ReadFillPixel(BitReader& br, int bpp, uint32_t first, uint8_t px[3]) {
    if (bpp == 1) {
        px[0] = uint8_t(first);
    } else if (bpp == 2) {
        px[1] = uint8_t(first);
        px[0] = uint8_t(br.Get(8));
    } else {
        px[0] = uint8_t(first);
        px[2] = uint8_t(br.Get(8));
        px[1] = uint8_t(br.Get(8));
    }
}

inline void WriteFillPixel(HVBitWriter& bw, int bpp, const uint8_t* px) {
    if (bpp == 2) {
        bw.Put(px[0], 8);
    } else if (bpp == 3) {
        bw.Put(px[2], 8);
        bw.Put(px[1], 8);
    }
}

// The byte the fill token itself carries.
inline uint8_t FillTokenByte(int bpp, const uint8_t* px) { return bpp == 2 ? px[1] : px[0]; }

inline void Fill(uint8_t* d, const uint8_t px[3], int bpp, int count) {
    if (bpp == 1) {
        std::memset(d, px[0], size_t(count));
        return;
    }
    for (int i = 0; i < count; ++i, d += bpp) {
        d[0] = px[0];
        d[1] = px[1];
        if (bpp == 3) d[2] = px[2];
    }
}

// Copy in rising order: an overlapping source repeats what was just written.
inline void CopyUp(uint8_t* d, const uint8_t* s, size_t n) {
    if (s + n <= d || d + n <= s) {
        std::memcpy(d, s, n);
    } else {
        for (size_t i = 0; i < n; ++i) d[i] = s[i];
    }
}

bool ValidShape(int width, int rows, int bpp) { return width > 0 && rows > 0 && bpp >= 1 && bpp <= 3; }

// Equal bytes of a and b from 0, at most max.
inline size_t EqualRun(const uint8_t* a, const uint8_t* b, size_t max) {
    size_t n = 0;
    while (n + 8 <= max) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) {
            uint64_t d = x ^ y;
            return n + size_t(__builtin_ctzll(d) >> 3);  // little-endian byte order
        }
        n += 8;
    }
    while (n < max && a[n] == b[n]) ++n;
    return n;
}

// Pixels equal to the pixel at s (whole pixels within max bytes), at most 767.
inline int PixelRun(const uint8_t* s, int bpp, size_t maxBytes) {
    size_t maxPix = std::min<size_t>(maxBytes / size_t(bpp), kMaxCount);
    size_t k = 1;
    if (bpp == 1) {
        while (k < maxPix && s[k] == s[0]) ++k;
    } else if (bpp == 2) {
        while (k < maxPix && s[2 * k] == s[0] && s[2 * k + 1] == s[1]) ++k;
    } else {
        while (k < maxPix && s[3 * k] == s[0] && s[3 * k + 1] == s[1] && s[3 * k + 2] == s[2]) ++k;
    }
    return int(k);
}

}  // namespace

// ---- bit writer and count code --------------------------------------------

size_t HVBitWriter::Finish() {
    while (bits > 0) {
        int take = std::min(bits, 8);
        uint8_t b = uint8_t((acc >> (bits - take)) << (8 - take));
        if (out < end) {
            *out++ = b;
        } else {
            overflow = true;
        }
        bits -= take;
    }
    acc = 0;
    return size_t(out - start);
}

int HVRunCodeBits(int c) {
    if (c < 2) return 0;
    if (c >= 256) return 16;
    return 2 * (31 - __builtin_clz(unsigned(c)));
}

void HVRunCode(HVBitWriter& bw, int c) {
    if (c < 2 || c > kMaxCount) return;
    if (c >= 256)
        bw.Put(uint32_t(c - 256), 16);
    else
        bw.Put(uint32_t(c), HVRunCodeBits(c));
}

// ---- prediction -----------------------------------------------------------

void HVPredict(size_t pixels, const uint8_t* src, uint8_t* dst) {
    uint8_t b0 = 0, b1 = 0, b2 = 0;
    for (size_t i = 0; i < pixels; ++i, src += 3, dst += 3) {
        uint8_t c0 = src[0], c1 = src[1], c2 = src[2];
        dst[0] = uint8_t(c0 - b0);
        dst[1] = uint8_t(c1 - b1);
        dst[2] = uint8_t(c2 - b2);
        b0 = c0;
        b1 = c1;
        b2 = c2;
    }
}

void HVUnpredict(size_t pixels, uint8_t* dst, const uint8_t* src) {
    uint8_t b0 = 0, b1 = 0, b2 = 0;
    for (size_t i = 0; i < pixels; ++i, src += 3, dst += 3) {
        b0 = uint8_t(b0 + src[0]);
        b1 = uint8_t(b1 + src[1]);
        b2 = uint8_t(b2 + src[2]);
        dst[0] = b0;
        dst[1] = b1;
        dst[2] = b2;
    }
}

// ---- FAST -----------------------------------------------------------------

size_t HVDCFast(const uint8_t* src, uint8_t* out, size_t outSize, const uint8_t* prev,
                int width, int rows, int bpp, bool delta) {
    if (!ValidShape(width, rows, bpp) || !src || !out) return 0;
    const size_t R = size_t(width) * size_t(bpp);
    const size_t N = R * size_t(rows);
    if (outSize < HVCodedBound(N)) return 0;
    const bool useSkip = delta && prev;
    const size_t L95 = Limit95(N);
    const size_t maxFill = size_t(kMaxCount) * size_t(bpp);

    HVBitWriter bw;
    bw.Begin(out, outSize);
    size_t p = 0;
    while (p < N) {
        const size_t rest = N - p;
        enum { LIT, SKIP, FILL, COPY } kind = LIT;
        size_t n = 1;
        if (useSkip && rest >= 2 && src[p] == prev[p] && src[p + 1] == prev[p + 1]) {
            n = EqualRun(src + p, prev + p, std::min<size_t>(rest, kMaxSkip));
            kind = SKIP;
        }
        if (n < maxFill && rest >= 2 * size_t(bpp) &&
            std::memcmp(src + p, src + p + bpp, size_t(bpp)) == 0) {
            size_t f = size_t(PixelRun(src + p, bpp, rest)) * size_t(bpp);
            if (f > n) {
                n = f;
                kind = FILL;
            }
        }
        if (n <= 65 && p >= R && rest >= 2 && src[p] == src[p - R] && src[p + 1] == src[p + 1 - R]) {
            size_t c = EqualRun(src + p, src + p - R, std::min<size_t>(rest, 65));
            if (c >= n) {
                n = c;
                kind = COPY;
            }
        }
        switch (kind) {
            case LIT:
                bw.Put(0x100u | src[p], 9);
                break;
            case COPY:
                bw.Put((2u << 6) | uint32_t(n - 2), 9);
                break;
            case FILL:
                bw.Put(FillTokenByte(bpp, src + p), 10);
                WriteFillPixel(bw, bpp, src + p);
                HVRunCode(bw, int(n / size_t(bpp)));
                break;
            case SKIP:
                if (n <= 65) {
                    bw.Put((6u << 6) | uint32_t(n - 2), 10);
                } else {
                    bw.Put((7u << 6) | uint32_t((n - 66) % 64), 10);
                    HVRunCode(bw, int((n + 62) / 64));
                }
                break;
        }
        p += n;
        if (bw.Stored() > L95 || bw.overflow) return 0;
    }
    bw.Put(448, 10);
    if (bw.Stored() > L95) return 0;
    size_t size = bw.Finish();
    return bw.overflow ? 0 : size;
}

bool HVDecodeFast(const uint8_t* data, size_t dataSize, uint8_t* dst, int width, int rows,
                  int bpp) {
    if (!ValidShape(width, rows, bpp) || !dst || (!data && dataSize)) return false;
    const size_t R = size_t(width) * size_t(bpp);
    const size_t N = R * size_t(rows);
    BitReader br(data, dataSize);
    size_t p = 0;
    for (;;) {
        br.Refill();
        if (br.Overrun()) return false;
        uint32_t t = br.Peek(10);
        if (t & 0x200) {  // 1 + byte
            if (p >= N) return false;
            br.Drop(9);
            dst[p++] = uint8_t(t >> 1);
        } else if ((t >> 7) == 2) {  // 010 + 6 bits
            br.Drop(9);
            size_t n = ((t >> 1) & 63) + 2;
            if (p < R || n > N - p) return false;
            CopyUp(dst + p, dst + p - R, n);
            p += n;
        } else if ((t >> 6) == 6) {  // 0110 + 6 bits
            br.Drop(10);
            size_t n = (t & 63) + 2;
            if (n > N - p) return false;
            p += n;
        } else if ((t >> 6) == 7) {  // 0111: end, or a long skip
            br.Drop(10);
            if (p == N) return !br.Overrun();
            size_t n = size_t(t & 63) + 64 * size_t(br.Count()) - 62;
            if (n > N - p) return false;
            p += n;
        } else {  // 00 + byte: fill
            br.Drop(10);
            uint8_t px[3] = {0, 0, 0};
            ReadFillPixel(br, bpp, t & 0xFF, px);
            size_t k = size_t(br.Count());
            if (k * size_t(bpp) > N - p) return false;
            Fill(dst + p, px, bpp, int(k));
            p += k * size_t(bpp);
        }
    }
}

// ---- BEST decoder ---------------------------------------------------------

bool HVDecodeBest(const uint8_t* data, size_t dataSize, uint8_t* dst, int width, int rows,
                  int bpp) {
    if (!ValidShape(width, rows, bpp) || !dst || (!data && dataSize)) return false;
    const size_t R = size_t(width) * size_t(bpp);
    const size_t N = R * size_t(rows);
    int64_t back[24];
    for (int g = 0; g < 24; ++g) back[g] = g < 12 ? 64 + int64_t(g) * int64_t(R) : int64_t(g - 11) * int64_t(R);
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
        if (t >= 3072) {  // 11 + byte
            if (p >= N) return false;
            br.Drop(10);
            dst[p++] = uint8_t(t >> 2);
        } else if (t >= 1536) {  // dictionary copy
            br.Drop(12);
            int k = int(t - 1536);
            size_t n = size_t(br.Count());
            int64_t s = int64_t(p) - back[k >> 6] + (k & 63);
            if (n > N - p || s < 0 || size_t(s) + n > N) return false;
            CopyUp(dst + p, dst + s, n);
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
// that the 12-row window serves rows of any width.
class BestCoder {
public:
    BestCoder(const uint8_t* src, size_t R, size_t N, int bpp)
        : s_(src), R_(R), N_(N), W_(kDictRows * R), bpp_(bpp),
          blocks_((R + 63) / 64),
          heads_(blocks_ * 1024, kNone),
          tab_(W_),
          phraseHeads_(16384, kNone) {}

    size_t Code(uint8_t* out, size_t outSize, const uint8_t* prev, bool delta);

private:
    struct Entry {
        uint32_t newer, older, key, chain;
        size_t pos;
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
    uint32_t K10(size_t t) const { return uint32_t(s_[t] & 31) * 32 + (s_[t + 1] & 31); }
    uint32_t K14(size_t t) const { return uint32_t(s_[t] & 127) * 128 + (s_[t + 1] & 127); }

    void Enter(size_t t, uint32_t key);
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
};

void BestCoder::Enter(size_t t, uint32_t key) {
    uint32_t e = uint32_t(t % W_);
    Entry& en = tab_[e];
    if (t >= W_) {  // t - W leaves the window; it is the oldest of its chain
        if (en.newer != kNone)
            tab_[en.newer].older = kNone;
        else
            heads_[en.chain] = kNone;
    }
    en.key = key;
    en.pos = t;
    en.chain = uint32_t((t % R_) / 64) * 1024 + K10(t);
    en.newer = kNone;
    en.older = heads_[en.chain];
    if (en.older != kNone) tab_[en.older].newer = e;
    heads_[en.chain] = e;
}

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
    size_t m = cur - 1, best = 0;
    for (uint32_t i = phraseHeads_[K14(p)]; i != kNone && m < limit; i = slots_[i].older) {
        const Slot& sl = slots_[i];
        if (sl.len > m && sl.len <= N_ - p && std::memcmp(s_ + sl.pos, s_ + p, sl.len) == 0) {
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
    size_t b = size_t(NonNegMod(x - 64, R)) / 64;
    const size_t bEnd = size_t(NonNegMod(x + 63, R)) / 64;
    for (;;) {
        for (uint32_t e = heads_[b * 1024 + k10]; e != kNone; e = tab_[e].older) {
            const Entry& en = tab_[e];
            uint32_t diff = en.key ^ keyP;
            if (diff && size_t(__builtin_ctz(diff) / 4) + 1 < m) continue;
            if (NonNegMod(int64_t(en.pos % R_) - x + 64, R) >= 128) continue;
            const uint8_t* a = s_ + en.pos;
            const uint8_t* c = s_ + p;
            // the first m + 1 bytes, from the far end
            size_t i = m + 1;
            while (i > 0 && a[i - 1] == c[i - 1]) --i;
            if (i) continue;
            size_t len = m + 1;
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
            case LIT:
                bw.Put(0x300u | s_[p], 10);
                break;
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
            case PHRASE:
                bw.Put(uint32_t(512 + slot), 12);
                break;
            case DICT: {
                int64_t d = int64_t(p - q);
                int64_t R = int64_t(R_);
                int64_t r = std::max<int64_t>(0, (d + R - 65) / R);
                int64_t base = int64_t(p) - r * R;
                int64_t code = int64_t(q) < base ? r * 64 + (int64_t(q) - base + 64)
                                                 : (11 + r) * 64 + (int64_t(q) - base);
                bw.Put(uint32_t(1536 + code), 12);
                HVRunCode(bw, int(n));
                Record(p, n);
                break;
            }
            case COPY:
                bw.Put(uint32_t(254 + n), 12);
                break;
        }
        if (p + n < N_) {
            if (bw.Stored() > L95 || bw.overflow) return 0;
            uint32_t key = Key(p);
            for (size_t t = p; t < p + n; ++t) {
                Enter(t, key);
                size_t nx = t + 10;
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

size_t HVDCBest(const uint8_t* src, uint8_t* out, size_t outSize, const uint8_t* prev,
                int width, int rows, int bpp, bool delta) {
    if (!ValidShape(width, rows, bpp) || !src || !out) return 0;
    const size_t R = size_t(width) * size_t(bpp);
    const size_t N = R * size_t(rows);
    if (outSize < HVCodedBound(N)) return 0;
    BestCoder coder(src, R, N, bpp);
    return coder.Code(out, outSize, prev, delta);
}

}  // namespace ts
