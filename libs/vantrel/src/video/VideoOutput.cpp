#include "video/VideoOutput.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#ifndef __has_feature
#define __has_feature(x) 0
#endif

namespace ts::video {
namespace {

uint8_t gClip[1024];
std::once_flag gClipOnce;

const int32_t kMatrix[8][4] = {
    {117504, 138453, 13954, 34903},  // 0
    {117504, 138453, 13954, 34903},  // 1 BT.709
    {104597, 132201, 25675, 53279},  // 2
    {104597, 132201, 25675, 53279},  // 3
    {104448, 132798, 24759, 53109},  // 4 FCC
    {104597, 132201, 25675, 53279},  // 5 BT.470-2 B, G
    {104597, 132201, 25675, 53279},  // 6 SMPTE 170M
    {117579, 136230, 16907, 35559},  // 7 SMPTE 240M
};


}  // namespace

void clip_init() {
  std::call_once(gClipOnce, [] {
    for (int i = -384; i < 640; ++i) gClip[i + 384] = uint8_t(std::clamp(i, 0, 255));
  });
}

const uint8_t* Clip() {
  clip_init();
  return gClip + 384;
}

const int32_t* MatrixRow(int mc) {
  if (mc < 0 || mc > 7) mc = 1;
  return kMatrix[mc];
}

void BuildColourTables(MPEGVideoState& s) {
  const int32_t* row = MatrixRow(s.matrixCoefficients);
  const int32_t crv = row[0], cbu = row[1], cgu = row[2], cgv = row[3];
  for (int i = 0; i < 256; ++i) {
    s.colourTab[0][i] = int32_t(std::nearbyint((i - 16) * 76309.04109589041));
    int d = i - 128;
    s.colourTab[1][i] = cbu * d + 32768;  // Cb -> blue
    s.colourTab[2][i] = cgu * d;          // Cb -> green
    s.colourTab[3][i] = cgv * d;          // Cr -> green
    s.colourTab[4][i] = crv * d + 32768;  // Cr -> red
  }
  s.tablesBuilt = true;
  s.tableMatrix = s.matrixCoefficients;
}

namespace {

// out[x] = clip((sum of c[i] * rows[i][x] + 128) >> 8) over six rows.
// Chooses the widest vector unit at run time; the arithmetic is the same on every path.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !__has_feature(address_sanitizer)
#define TS_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define TS_VECTOR_CLONES
#endif

inline uint8_t Clamp255(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

TS_VECTOR_CLONES
void FilterRow(const uint8_t* const rows[6], const int c[6], int w, uint8_t* out) {
  const uint8_t *r0 = rows[0], *r1 = rows[1], *r2 = rows[2], *r3 = rows[3], *r4 = rows[4], *r5 = rows[5];
  const int c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3], c4 = c[4], c5 = c[5];
  for (int x = 0; x < w; ++x) {
    int v = c0 * r0[x] + c1 * r1[x] + c2 * r2[x] + c3 * r3[x] + c4 * r4[x] + c5 * r5[x];
    out[x] = Clamp255((v + 128) >> 8);
  }
}

// Output row r of the vertical 4:2:0 -> 4:2:2 filter, h input rows of w samples.
void VerticalRow(const uint8_t* src, int w, int h, int r, bool progressive, uint8_t* out) {
  auto row = [&](int j) { return src + ptrdiff_t(std::clamp(j, 0, h - 1)) * w; };
  const uint8_t* rows[6];
  if (progressive) {
    static const int kEven[6] = {3, -16, 67, 227, -32, 7};
    int j = r >> 1;
    if ((r & 1) == 0) {
      const int at[6] = {j - 3, j - 2, j - 1, j, j + 1, j + 2};
      for (int i = 0; i < 6; ++i) rows[i] = row(at[i]);
    } else {
      const int at[6] = {j + 3, j + 2, j + 1, j, j - 1, j - 2};
      for (int i = 0; i < 6; ++i) rows[i] = row(at[i]);
    }
    FilterRow(rows, kEven, w, out);
    return;
  }
  auto lo = [](int j, int l) { return j < l ? l : j; };
  auto hi = [](int j, int m) { return j > m ? m : j; };
  static const int kTopA[6] = {1, -7, 30, 248, -21, 5};
  static const int kTopB[6] = {7, -35, 194, 110, -24, 4};
  static const int kBotA[6] = {7, -35, 194, 110, -24, 4};
  static const int kBotB[6] = {1, -7, 30, 248, -21, 5};
  switch (r & 3) {
    case 0: {  // out[2j], j = r / 2
      int j = r >> 1;
      const int at[6] = {lo(j - 6, 0), lo(j - 4, 0), lo(j - 2, 0), j, hi(j + 2, h - 2), hi(j + 4, h - 2)};
      for (int i = 0; i < 6; ++i) rows[i] = row(at[i]);
      FilterRow(rows, kTopA, w, out);
      break;
    }
    case 2: {  // out[2j + 2]
      int j = (r - 2) >> 1;
      const int at[6] = {lo(j - 4, 0), lo(j - 2, 0), j, hi(j + 2, h - 2), hi(j + 4, h - 2), hi(j + 6, h - 2)};
      for (int i = 0; i < 6; ++i) rows[i] = row(at[i]);
      FilterRow(rows, kTopB, w, out);
      break;
    }
    case 1: {  // out[2j + 1]
      int j = (r - 1) >> 1;
      const int at[6] = {hi(j + 5, h - 1), hi(j + 3, h - 1), hi(j + 1, h - 1), lo(j - 1, 1), lo(j - 3, 1), lo(j - 5, 1)};
      for (int i = 0; i < 6; ++i) rows[i] = row(at[i]);
      FilterRow(rows, kBotA, w, out);
      break;
    }
    default: {  // out[2j + 3]
      int j = (r - 3) >> 1;
      const int at[6] = {hi(j + 7, h - 1), hi(j + 5, h - 1), hi(j + 3, h - 1), hi(j + 1, h - 1), lo(j - 1, 1), lo(j - 3, 1)};
      for (int i = 0; i < 6; ++i) rows[i] = row(at[i]);
      FilterRow(rows, kBotB, w, out);
      break;
    }
  }
}

// One row of the horizontal 4:2:2 -> 4:4:4 filter, w input samples.
TS_VECTOR_CLONES
void HorizontalRow(const uint8_t* s, int w, uint8_t* d, bool mpeg2) {
  const uint8_t* clip = Clip();
  auto S = [&](int i) { return int(s[i < 0 ? 0 : (i >= w ? w - 1 : i)]); };
  // samples whose taps stay inside the row take the fast path
  const int lo = 3, hi = w - 3;
  if (mpeg2) {
    auto one = [&](int i) {
      d[2 * i] = s[i];
      int v = 21 * (S(i - 2) + S(i + 3)) - 52 * (S(i - 1) + S(i + 2)) + 159 * (S(i) + S(i + 1));
      d[2 * i + 1] = clip[(v + 128) >> 8];
    };
    int i = 0;
    for (; i < std::min(lo, w); ++i) one(i);
    for (; i < hi; ++i) {
      d[2 * i] = s[i];
      int v = 21 * (s[i - 2] + s[i + 3]) - 52 * (s[i - 1] + s[i + 2]) + 159 * (s[i] + s[i + 1]);
      d[2 * i + 1] = Clamp255((v + 128) >> 8);
    }
    for (; i < w; ++i) one(i);
  } else {
    auto one = [&](int i) {
      int a = 5 * S(i - 3) - 21 * S(i - 2) + 70 * S(i - 1) + 228 * S(i) - 37 * S(i + 1) + 11 * S(i + 2);
      int b = 5 * S(i + 3) - 21 * S(i + 2) + 70 * S(i + 1) + 228 * S(i) - 37 * S(i - 1) + 11 * S(i - 2);
      d[2 * i] = clip[(a + 128) >> 8];
      d[2 * i + 1] = clip[(b + 128) >> 8];
    };
    int i = 0;
    for (; i < std::min(lo, w); ++i) one(i);
    for (; i < hi; ++i) {
      int a = 5 * s[i - 3] - 21 * s[i - 2] + 70 * s[i - 1] + 228 * s[i] - 37 * s[i + 1] + 11 * s[i + 2];
      int b = 5 * s[i + 3] - 21 * s[i + 2] + 70 * s[i + 1] + 228 * s[i] - 37 * s[i - 1] + 11 * s[i - 2];
      d[2 * i] = Clamp255((a + 128) >> 8);
      d[2 * i + 1] = Clamp255((b + 128) >> 8);
    }
    for (; i < w; ++i) one(i);
  }
}

TS_VECTOR_CLONES
void ConvertRow(const uint8_t* __restrict py, const uint8_t* __restrict pb, const uint8_t* __restrict pr,
                int w, int crv, int cbu, int cgu, int cgv, uint8_t* __restrict tmp, uint8_t* __restrict d) {
  uint8_t* __restrict ob = tmp;
  uint8_t* __restrict og = tmp + w;
  uint8_t* __restrict orr = tmp + 2 * w;
  for (int x = 0; x < w; ++x) {
    const int y = LumaTerm(py[x]), b = pb[x] - 128, c = pr[x] - 128;
    ob[x] = Clamp255((y + cbu * b + 32768) >> 16);
    og[x] = Clamp255((y - cgu * b - cgv * c + 32768) >> 16);
    orr[x] = Clamp255((y + crv * c + 32768) >> 16);
  }
  for (int x = 0; x < w; ++x) {
    d[3 * x] = ob[x];
    d[3 * x + 1] = og[x];
    d[3 * x + 2] = orr[x];
  }
}

}  // namespace

void UpVertical420(const uint8_t* src, int w, int h, uint8_t* dst, bool progressive) {
  if (h <= 0 || w <= 0) return;
  for (int r = 0; r < 2 * h; ++r) VerticalRow(src, w, h, r, progressive, dst + size_t(r) * w);
}

void UpHorizontal422(const uint8_t* src, int w, int rows, uint8_t* dst, bool mpeg2) {
  if (w <= 0) return;
  for (int r = 0; r < rows; ++r) HorizontalRow(src + size_t(r) * w, w, dst + size_t(r) * 2 * w, mpeg2);
}

void write_frame(MPEGVideoState& s, const Frame& f, int progressiveFrame) {
  if (!s.outputRequest || !s.pixels) return;
  s.lastOutput = &f;
  const Geometry& g = s.geo;
  const int cw = g.codedWidth;
  const int w = std::min(g.width, s.outWidth), h = std::min(g.height, s.outHeight);
  // one row at a time: vertical filter, horizontal filter, conversion
  try {
    for (int k = 0; k < 2; ++k) {
      s.up422[k].resize(size_t(cw / 2));
      s.up444[k].resize(size_t(cw));
    }
    s.bgrRow.resize(size_t(cw) * 3);
  } catch (const std::bad_alloc&) {
    ReportMessage("malloc failed");
    return;
  }
  if (!s.tablesBuilt || s.tableMatrix != s.matrixCoefficients) BuildColourTables(s);
  // the chroma tables are linear in (c - 128): computed inline so the loop vectorises
  const int32_t* row = MatrixRow(s.tableMatrix);
  const int32_t crv = row[0], cbu = row[1], cgu = row[2], cgv = row[3];
  const size_t outRow = size_t(s.outWidth) * 3;
  const bool progressive = progressiveFrame != 0;
  for (int r = 0; r < h; ++r) {
    const uint8_t* pc[2];
    for (int k = 0; k < 2; ++k) {
      const uint8_t* plane = f.plane[1 + k];
      if (g.chromaFormat == kChroma444) {
        pc[k] = plane + size_t(r) * g.chromaWidth;
        continue;
      }
      const uint8_t* row422;
      if (g.chromaFormat == kChroma420) {
        VerticalRow(plane, g.chromaWidth, g.chromaHeight, r, progressive, s.up422[k].data());
        row422 = s.up422[k].data();
      } else {
        row422 = plane + size_t(r) * g.chromaWidth;
      }
      HorizontalRow(row422, g.chromaWidth, s.up444[k].data(), s.mpeg2);
      pc[k] = s.up444[k].data();
    }
    const uint8_t* py = f.plane[0] + size_t(r) * cw;
    const uint8_t* pb = pc[0];
    const uint8_t* pr = pc[1];
    uint8_t* d = s.pixels + size_t(r) * outRow;
    ConvertRow(py, pb, pr, w, crv, cbu, cgu, cgv, s.bgrRow.data(), d);
    d += size_t(w) * 3;
    if (w < s.outWidth) std::memset(d, 0, size_t(s.outWidth - w) * 3);
  }
  for (int r = h; r < s.outHeight; ++r) std::memset(s.pixels + size_t(r) * outRow, 0, outRow);
  s.outputWritten = true;
}

}  // namespace ts::video
