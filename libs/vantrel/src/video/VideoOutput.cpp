#include "video/VideoOutput.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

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

inline int Lo(int i, int lo) { return i < lo ? lo : i; }
inline int Hi(int i, int hi) { return i > hi ? hi : i; }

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

void UpVertical420(const uint8_t* src, int w, int h, uint8_t* dst, bool progressive) {
  const uint8_t* clip = Clip();
  if (h <= 0 || w <= 0) return;
  for (int x = 0; x < w; ++x) {
    auto S = [&](int j) { return int(src[j * w + x]); };
    auto D = [&](int j, int v) { dst[j * w + x] = clip[(v + 128) >> 8]; };
    if (progressive) {
      for (int j = 0; j < h; ++j) {
        int m3 = Lo(j - 3, 0), m2 = Lo(j - 2, 0), m1 = Lo(j - 1, 0);
        int p1 = Hi(j + 1, h - 1), p2 = Hi(j + 2, h - 1), p3 = Hi(j + 3, h - 1);
        D(2 * j, 3 * S(m3) - 16 * S(m2) + 67 * S(m1) + 227 * S(j) - 32 * S(p1) + 7 * S(p2));
        D(2 * j + 1, 3 * S(p3) - 16 * S(p2) + 67 * S(p1) + 227 * S(j) - 32 * S(m1) + 7 * S(m2));
      }
    } else {
      for (int j = 0; j + 1 < h; j += 2) {
        int m6 = Lo(j - 6, 0), m4 = Lo(j - 4, 0), m2 = Lo(j - 2, 0);
        int p2 = Hi(j + 2, h - 2), p4 = Hi(j + 4, h - 2), p6 = Hi(j + 6, h - 2);
        D(2 * j, S(m6) - 7 * S(m4) + 30 * S(m2) + 248 * S(j) - 21 * S(p2) + 5 * S(p4));
        D(2 * j + 2, 7 * S(m4) - 35 * S(m2) + 194 * S(j) + 110 * S(p2) - 24 * S(p4) + 4 * S(p6));
        int b5 = Lo(j - 5, 1), b3 = Lo(j - 3, 1), b1 = Lo(j - 1, 1);
        int q1 = Hi(j + 1, h - 1), q3 = Hi(j + 3, h - 1), q5 = Hi(j + 5, h - 1), q7 = Hi(j + 7, h - 1);
        D(2 * j + 1, 7 * S(q5) - 35 * S(q3) + 194 * S(q1) + 110 * S(b1) - 24 * S(b3) + 4 * S(b5));
        D(2 * j + 3, S(q7) - 7 * S(q5) + 30 * S(q3) + 248 * S(q1) - 21 * S(b1) + 5 * S(b3));
      }
    }
  }
}

void UpHorizontal422(const uint8_t* src, int w, int rows, uint8_t* dst, bool mpeg2) {
  const uint8_t* clip = Clip();
  if (w <= 0) return;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* s = src + size_t(r) * w;
    uint8_t* d = dst + size_t(r) * 2 * w;
    auto S = [&](int i) { return int(s[std::clamp(i, 0, w - 1)]); };
    if (mpeg2) {
      for (int i = 0; i < w; ++i) {
        d[2 * i] = s[i];
        int v = 21 * (S(i - 2) + S(i + 3)) - 52 * (S(i - 1) + S(i + 2)) + 159 * (S(i) + S(i + 1));
        d[2 * i + 1] = clip[(v + 128) >> 8];
      }
    } else {
      for (int i = 0; i < w; ++i) {
        int a = 5 * S(i - 3) - 21 * S(i - 2) + 70 * S(i - 1) + 228 * S(i) - 37 * S(i + 1) + 11 * S(i + 2);
        int b = 5 * S(i + 3) - 21 * S(i + 2) + 70 * S(i + 1) + 228 * S(i) - 37 * S(i - 1) + 11 * S(i - 2);
        d[2 * i] = clip[(a + 128) >> 8];
        d[2 * i + 1] = clip[(b + 128) >> 8];
      }
    }
  }
}

void write_frame(MPEGVideoState& s, const Frame& f, int progressiveFrame) {
  if (!s.outputRequest || !s.pixels) return;
  s.lastOutput = &f;
  const Geometry& g = s.geo;
  const int cw = g.codedWidth, ch = g.codedHeight;
  const uint8_t* cb = f.plane[1];
  const uint8_t* cr = f.plane[2];
  try {
    if (g.chromaFormat != kChroma444) {
      const uint8_t* c422[2] = {cb, cr};
      if (g.chromaFormat == kChroma420) {
        for (int k = 0; k < 2; ++k) {
          s.up422[k].resize(size_t(cw / 2) * ch);
          UpVertical420(f.plane[1 + k], cw / 2, ch / 2, s.up422[k].data(), progressiveFrame != 0);
          c422[k] = s.up422[k].data();
        }
      }
      for (int k = 0; k < 2; ++k) {
        s.up444[k].resize(size_t(cw) * ch);
        UpHorizontal422(c422[k], cw / 2, ch, s.up444[k].data(), s.mpeg2);
      }
      cb = s.up444[0].data();
      cr = s.up444[1].data();
    }
  } catch (const std::bad_alloc&) {
    ReportMessage("malloc failed");
    return;
  }
  if (!s.tablesBuilt || s.tableMatrix != s.matrixCoefficients) BuildColourTables(s);
  const uint8_t* clip = Clip();
  const int32_t* ty = s.colourTab[0];
  const int32_t* tbB = s.colourTab[1];
  const int32_t* tbG = s.colourTab[2];
  const int32_t* trG = s.colourTab[3];
  const int32_t* trR = s.colourTab[4];
  const int w = std::min(g.width, s.outWidth), h = std::min(g.height, s.outHeight);
  const size_t outRow = size_t(s.outWidth) * 3;
  for (int r = 0; r < h; ++r) {
    const uint8_t* py = f.plane[0] + size_t(r) * cw;
    const uint8_t* pb = cb + size_t(r) * cw;
    const uint8_t* pr = cr + size_t(r) * cw;
    uint8_t* d = s.pixels + size_t(r) * outRow;
    for (int x = 0; x < w; ++x) {
      int y = ty[py[x]];
      int b = pb[x], c = pr[x];
      d[0] = clip[(y + tbB[b]) >> 16];
      d[1] = clip[(y - tbG[b] - trG[c] + 32768) >> 16];
      d[2] = clip[(y + trR[c]) >> 16];
      d += 3;
    }
    if (w < s.outWidth) std::memset(d, 0, size_t(s.outWidth - w) * 3);
  }
  for (int r = h; r < s.outHeight; ++r) std::memset(s.pixels + size_t(r) * outRow, 0, outRow);
  s.outputWritten = true;
}

}  // namespace ts::video
