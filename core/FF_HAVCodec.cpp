// HAV picture codecs, the shared part and FAST: the bit writer and count
// code both coders use, pixel prediction, then the FAST coder and decoder.
// The BEST coder and decoder are in FF_HAVBest.cpp.
#include <algorithm>
#include <cstring>

#include "core/FF_HAV.h"
#include "core/FF_HAVInternal.h"

namespace ts {

using namespace hav;

// ---- bit writer and count code --------------------------------------------

size_t HVBitWriter::Finish() {
  // Fewer than 32 bits are pending. They leave from the top, and the last byte is padded with
  // zeros on the right: the 12 bits 0x1C0 become 0x1C and 0x00.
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

// Twice the whole part of log2 c: 2 bits for 2 and 3, 4 bits for 4 to 7, 14 bits for 128 to 255.
int HVRunCodeBits(int c) {
  if (c < 2) return 0;
  if (c >= 256) return 16;
  return 2 * (31 - __builtin_clz(unsigned(c)));
}

// The leading zeros tell the reader the length: 5 goes out as 0101, where one zero means four
// bits. From 256 up, c - 256 in 16 bits has at least seven zeros in front; 300 is stored as 44.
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
    // The pixel is read whole before the first write, so src and dst may be the same buffer.
    // Differences wrap modulo 256: from 250 to 5 gives 11, and 250 + 11 wraps back to 5.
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

namespace {

inline bool SamePixel1(const uint8_t* a, const uint8_t* b, int bpp) {
  return a[0] == b[0] && (bpp < 2 || a[1] == b[1]) && (bpp < 3 || a[2] == b[2]);
}

// One instance per pixel size, so that the pixel compares unroll.
template <int BPP>
size_t FastCode(const uint8_t* src, uint8_t* out, size_t outSize, const uint8_t* prev, size_t R, size_t N,
                bool useSkip) {
  const size_t L95 = Limit95(N);
  const size_t maxFill = size_t(kMaxCount) * BPP;
  HVBitWriter bw;
  bw.Begin(out, outSize);
  size_t p = 0;
  while (p < N) {
    const size_t rest = N - p;
    enum { LIT, SKIP, FILL, COPY } kind = LIT;
    size_t n = 1;
    // A skip is taken as soon as two bytes match. The test of useSkip must come first, because
    // prev may be null without it.
    if (useSkip && rest >= 2 && src[p] == prev[p] && src[p + 1] == prev[p + 1]) {
      n = EqualRun(src + p, prev + p, std::min<size_t>(rest, kMaxSkip));
      kind = SKIP;
    }
    if (n < maxFill && rest >= 2 * size_t(BPP) && SamePixel1(src + p, src + p + BPP, BPP)) {
      size_t f = size_t(PixelRun(src + p, BPP, rest)) * BPP;
      if (f > n) {
        n = f;
        kind = FILL;
      }
    }
    // A copy covers at most 65 bytes and its 9 bits are fewer than a skip or fill needs, so it
    // wins ties.
    if (n <= 65 && p >= R && rest >= 2 && src[p] == src[p - R] && src[p + 1] == src[p + 1 - R]) {
      size_t c = EqualRun(src + p, src + p - R, std::min<size_t>(rest, 65));
      if (c >= n) {
        n = c;
        kind = COPY;
      }
    }
    // No prefix begins another: 1 is a literal, 010 a copy, 00 a fill, 0110 a short skip, and 0111
    // a long skip or the end.
    switch (kind) {
      case LIT: bw.Put(0x100u | src[p], 9); break;
      case COPY: bw.Put((2u << 6) | uint32_t(n - 2), 9); break;
      case FILL:
        bw.Put(FillTokenByte(BPP, src + p), 10);
        WriteFillPixel(bw, BPP, src + p);
        HVRunCode(bw, int(n / BPP));
        break;
      case SKIP:
        if (n <= 65) {
          bw.Put((6u << 6) | uint32_t(n - 2), 10);
        } else {
          // For 100 bytes the token holds 34 and the count is 162 / 64 = 2; the decoder gets back
          // 34 + 128 - 62 = 100.
          bw.Put((7u << 6) | uint32_t((n - 66) % 64), 10);
          HVRunCode(bw, int((n + 62) / 64));
        }
        break;
    }
    p += n;
    // Stored() leaves out up to 31 pending bits, so giving up can come a few bytes late.
    if (bw.Stored() > L95 || bw.overflow) return 0;
  }
  bw.Put(448, 10);
  if (bw.Stored() > L95) return 0;
  size_t size = bw.Finish();
  return bw.overflow ? 0 : size;
}

}  // namespace

size_t HVDCFast(const uint8_t* src, uint8_t* out, size_t outSize, const uint8_t* prev, int width, int rows, int bpp,
                bool delta) {
  size_t R = 0, N = 0;
  if (!ShapeBytes(width, rows, bpp, R, N) || !src || !out || outSize < HVCodedBound(N)) return 0;
  const bool useSkip = delta && prev;
  switch (bpp) {
    case 1: return FastCode<1>(src, out, outSize, prev, R, N, useSkip);
    case 2: return FastCode<2>(src, out, outSize, prev, R, N, useSkip);
    default: return FastCode<3>(src, out, outSize, prev, R, N, useSkip);
  }
}

bool HVDecodeFast(const uint8_t* data, size_t dataSize, uint8_t* dst, int width, int rows, int bpp) {
  size_t R = 0, N = 0;
  if (!ShapeBytes(width, rows, bpp, R, N) || !dst || (!data && dataSize)) return false;
  BitReader br(data, dataSize);
  size_t p = 0;
  for (;;) {
    br.Refill();
    if (br.Overrun()) return false;
    // Literals and copies are 9 bits long, so their payload sits one bit higher in t and is
    // shifted down before use.
    uint32_t t = br.Peek(10);
    if (t & 0x200) {  // 1 + byte
      if (p >= N) return false;
      br.Drop(9);
      dst[p++] = uint8_t(t >> 1);
    } else if ((t >> 7) == 2) {  // 010 + 6 bits
      br.Drop(9);
      size_t n = ((t >> 1) & 63) + 2;
      // In the first row p - R would lie before dst.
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
      // Zeros read beyond the data could complete a cut-off end marker, hence the last overrun
      // test.
      if (p == N) return !br.Overrun();
      size_t n = size_t(t & 63) + 64 * size_t(br.Count()) - 62;
      if (n > N - p) return false;
      p += n;
    } else {  // 00 + byte: fill
      br.Drop(10);
      uint8_t px[3] = {0, 0, 0};
      ReadFillPixel(br, bpp, t & 0xFF, px);
      // The count is in pixels and comes after the pixel's remaining bytes, in the order
      // FastCode() writes them.
      size_t k = size_t(br.Count());
      if (k * size_t(bpp) > N - p) return false;
      Fill(dst + p, px, bpp, int(k));
      p += k * size_t(bpp);
    }
  }
}

}  // namespace ts
