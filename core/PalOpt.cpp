#include "core/PalOpt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

#include "base/ByteIO.h"
#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/Memory.h"

namespace ts {

namespace {

constexpr int64_t kWeight[3] = {900, 3481, 121};  // red, green, blue (30^2, 59^2, 11^2)
constexpr int32_t kStride[3] = {1, 64, 4096};     // cell index = r + 64 g + 4096 b

QPalState* gPal = nullptr;

inline int32_t Cell(int32_t r6, int32_t g6, int32_t b6) { return r6 + 64 * g6 + 4096 * b6; }
inline int32_t Cell8(int32_t r, int32_t g, int32_t b) { return Cell(r >> 2, g >> 2, b >> 2); }

// Adds n occurrences of an 8-bit colour to its cell; a cell that would pass the
// int32 range stays at its top. The low-bit sums take only the occurrences the
// cell took, so sums and count always describe the same pixels.
inline void AddColour(QPalState& s, int32_t r, int32_t g, int32_t b, int64_t n) {
  const int32_t i = Cell8(r, g, b);
  int32_t& cell = s.histogram[i];
  const int64_t v = int64_t(cell) + n;
  const int32_t now = v > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(v);
  const int64_t taken = int64_t(now) - cell;
  cell = now;
  int64_t* low = s.lowSums[i];
  low[0] += (r & 3) * taken;
  low[1] += (g & 3) * taken;
  low[2] += (b & 3) * taken;
}

// The same for one pixel, the common case of the counting loop.
inline void AddPixel(QPalState& s, int32_t r, int32_t g, int32_t b) {
  const int32_t i = Cell8(r, g, b);
  int32_t& cell = s.histogram[i];
  if (cell == std::numeric_limits<int32_t>::max()) return;
  ++cell;
  int64_t* low = s.lowSums[i];
  low[0] += r & 3;
  low[1] += g & 3;
  low[2] += b & 3;
}

// Occurrences of a counted cell (before PalReduce turns counts into indexes).
inline int64_t Count(const QPalState& s, int32_t i) { return int64_t(s.histogram[i]) + 1; }

// 8-bit sum of one channel (axis a) of the pixels a cell counted.
inline int64_t Sum8(const QPalState& s, int32_t i, int a) {
  return 4 * int64_t((i >> (6 * a)) & 63) * Count(s, i) + s.lowSums[i][a];
}

// S / W to nearest, ties to even (S, W >= 0).
int32_t RoundDiv(int64_t s, int64_t w) {
  if (w <= 0) return 0;
  int64_t q = s / w;
  const int64_t r2 = (s % w) * 2;
  if (r2 > w || (r2 == w && (q & 1))) ++q;
  return int32_t(q);
}

bool Holds(const Qimg& img) {
  if (!img.data || img.width <= 0 || img.height <= 0) return false;
  if (img.bitsPP != 8 && img.bitsPP != 15 && img.bitsPP != 16 && img.bitsPP != 24 && img.bitsPP != 32) return false;
  if (int64_t(img.size) < int64_t(img.width) * img.height * ((img.bitsPP + 7) / 8)) return false;
  // a record whose block was freed (by its owner or a scope's roll-back) holds nothing
  return MemFindHandle(img.data, 1) != NOT_FOUND;
}

// Sums over the seen cells of a box: the weights w = cell + 1 (occurrences)
// with the w-weighted coordinate sums, and per plane of each axis the
// weights. (Weighting the cuts by occurrences - 1 would give colours seen
// once no say at all: a picture made mostly of such colours keeps its
// largest boxes uncut.)
struct BoxSums {
  int64_t w = 0;
  int64_t s[3] = {};
  int64_t plane[3][64] = {};
};

void SumBox(const int32_t* hist, const QPalBox& b, BoxSums& out) {
  for (int32_t z = b.min[2]; z <= b.max[2]; ++z)
    for (int32_t y = b.min[1]; y <= b.max[1]; ++y) {
      const int32_t* row = hist + Cell(0, y, z);
      for (int32_t x = b.min[0]; x <= b.max[0]; ++x) {
        const int32_t c = row[x];
        if (c < 0) continue;
        const int64_t w = int64_t(c) + 1;
        out.w += w;
        out.s[0] += w * x;
        out.s[1] += w * y;
        out.s[2] += w * z;
        out.plane[0][x] += w;
        out.plane[1][y] += w;
        out.plane[2][z] += w;
      }
    }
}

// Extents, diagonal, variance sums and split positions of a box. Every
// product and sum is exact: the per-axis sums can pass 64 bits on
// saturated cells, so they are formed in 128.
void BoxStats(const int32_t* hist, QPalBox& b) {
  for (int a = 0; a < 3; ++a) b.extent[a] = b.max[a] - b.min[a];
  b.diagonal = 0;
  for (int a = 0; a < 3; ++a) b.diagonal += kWeight[a] * b.extent[a] * b.extent[a];
  BoxSums sums;
  SumBox(hist, b, sums);
  for (int a = 0; a < 3; ++a) {
    const int64_t m = RoundDiv(sums.s[a], sums.w);
    __int128 v = 0;
    for (int32_t p = b.min[a]; p <= b.max[a]; ++p) {
      const int64_t d = m - p;
      v += __int128(sums.plane[a][p]) * kWeight[a] * (d * d);
    }
    b.variance[a] = double(v);
    b.split[a] = b.min[a];
    __int128 acc = 0;
    for (int32_t p = b.min[a]; p < b.max[a]; ++p) {
      const int64_t d = m - p;
      acc += __int128(sums.plane[a][p]) * kWeight[a] * (d * d);
      if (acc * 2 > v) break;
      b.split[a] = p;
    }
  }
}

// Does the plane p of axis a within the box's other bounds hold a seen colour?
bool PlaneSeen(const int32_t* hist, const QPalBox& b, int a, int32_t p) {
  const int a1 = (a + 1) % 3, a2 = (a + 2) % 3;
  for (int32_t i = b.min[a1]; i <= b.max[a1]; ++i)
    for (int32_t j = b.min[a2]; j <= b.max[a2]; ++j)
      if (hist[p * kStride[a] + i * kStride[a1] + j * kStride[a2]] != -1) return true;
  return false;
}

void ShrinkBox(const int32_t* hist, QPalBox& b) {
  for (int a = 0; a < 3; ++a) {
    int32_t lo = b.min[a], hi = b.max[a];
    while (lo < hi && !PlaneSeen(hist, b, a, lo)) ++lo;
    b.min[a] = lo;
    while (hi > lo && !PlaneSeen(hist, b, a, hi)) --hi;
    b.max[a] = hi;
  }
  BoxStats(hist, b);
}

void SplitBoxes(QPalState& s) {
  QPalBox& first = s.boxes[0];
  first = QPalBox{};
  for (int a = 0; a < 3; ++a) first.max[a] = 63;
  s.boxCount = 1;
  ShrinkBox(s.histogram, first);
  while (s.boxCount < s.wanted) {
    double best = -1;
    int chosen = -1, axis = -1;
    for (int i = 0; i < s.boxCount; ++i) {
      const QPalBox& b = s.boxes[i];
      if (b.diagonal <= 0) continue;
      for (int a = 0; a < 3; ++a) {
        // An axis without extent cannot be cut: that would only make an empty box.
        if (b.extent[a] > 0 && b.variance[a] > best) {
          chosen = i;
          axis = a;
          best = b.variance[a];
        }
      }
    }
    if (chosen < 0) break;
    QPalBox& old = s.boxes[chosen];
    QPalBox& add = s.boxes[s.boxCount++];
    add = old;
    old.max[axis] = old.split[axis];
    add.min[axis] = old.split[axis] + 1;
    ShrinkBox(s.histogram, old);
    ShrinkBox(s.histogram, add);
  }
}

// Nearest of the first n entries by plain squared distance (red, green, blue
// in m); ties keep the lower index.
int32_t NearestPlain(const int32_t* m, int32_t n, const uint8_t* palette) {
  int32_t best = std::numeric_limits<int32_t>::max(), index = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* e = palette + 3 * i;
    const int32_t dg = (m[1] - e[1]) * (m[1] - e[1]);
    if (dg >= best) continue;
    const int32_t d = dg + (m[0] - e[2]) * (m[0] - e[2]) + (m[2] - e[0]) * (m[2] - e[0]);
    if (d < best) {
      best = d;
      index = i;
    }
  }
  return index;
}

void HighPalette(QPalState& s) {
  struct Seen {
    int32_t cell;
    int64_t weight;  // occurrences
    int64_t sum[3];  // 8-bit sums, red, green, blue
    int32_t mean[3];
  };
  std::vector<Seen> seen;
  for (int32_t i = 0; i < PAL_CELLS; ++i) {
    if (s.histogram[i] == -1) continue;
    Seen c{i, Count(s, i), {}, {}};
    for (int a = 0; a < 3; ++a) {
      c.sum[a] = Sum8(s, i, a);
      c.mean[a] = RoundDiv(c.sum[a], c.weight);
    }
    seen.push_back(c);
  }
  for (int i = 0; i < s.boxCount; ++i) {
    const QPalBox& b = s.boxes[i];
    BoxSums sums;
    SumBox(s.histogram, b, sums);
    for (int a = 0; a < 3; ++a) {
      const int32_t v = sums.w > 0 ? s.correction[int32_t(4 * sums.s[a] / sums.w)] : 0;
      s.palette[3 * i + 2 - a] = uint8_t(v);  // red is axis 0, stored last
    }
    for (int32_t z = b.min[2]; z <= b.max[2]; ++z)
      for (int32_t y = b.min[1]; y <= b.max[1]; ++y)
        for (int32_t x = b.min[0]; x <= b.max[0]; ++x) s.histogram[Cell(x, y, z)] = i;
  }
  // A counted colour is often nearer to a neighbouring box's entry than to
  // its own box's mean: give it the nearest entry, once per colour, so the
  // look-up per pixel stays one array access. Then move each entry to the mean
  // of the colours it got and map again: the box means alone leave the error
  // well above what a good quantiser reaches on smooth pictures. These passes
  // measure plain distance: the channel weights would trade blue error for
  // green at 29 to 1 and leave blue far off.
  auto mapAll = [&] {
    for (const Seen& c : seen) s.histogram[c.cell] = NearestPlain(c.mean, s.boxCount, s.palette);
  };
  // Each entry := the rounded 8-bit mean of the pixels mapped to it.
  auto meanAll = [&] {
    std::vector<int64_t> sum(size_t(s.boxCount) * 4, 0);
    for (const Seen& c : seen) {
      int64_t* e = &sum[size_t(s.histogram[c.cell]) * 4];
      for (int a = 0; a < 3; ++a) e[a] += c.sum[a];
      e[3] += c.weight;
    }
    for (int i = 0; i < s.boxCount; ++i) {
      const int64_t* e = &sum[size_t(i) * 4];
      if (e[3] == 0) continue;  // keep an entry nothing maps to
      for (int a = 0; a < 3; ++a) s.palette[3 * i + 2 - a] = uint8_t(RoundDiv(e[a], e[3]));
    }
  };
  mapAll();
  for (int pass = 0; pass < 4; ++pass) {
    meanAll();
    mapAll();
  }
  meanAll();
}

void LowPalette(QPalState& s) {
  int32_t k = 0;
  for (int32_t i = 0; i < PAL_CELLS; ++i) {
    if (s.histogram[i] == -1) continue;
    const int64_t n = Count(s, i);
    for (int a = 0; a < 3; ++a) s.palette[3 * k + 2 - a] = uint8_t(RoundDiv(Sum8(s, i, a), n));
    s.histogram[i] = k++;
  }
}

void DarkestFirst(QPalState& s) {
  const int32_t d = PalNearestColor(0, 0, 0, s.wanted, s.palette);
  if (d == 0) return;
  for (int c = 0; c < 3; ++c) std::swap(s.palette[c], s.palette[3 * d + c]);
  for (int32_t& cell : s.histogram) {
    if (cell == 0)
      cell = d;
    else if (cell == d)
      cell = 0;
  }
}

// Palette index of an 8-bit colour; a colour no box covers gets its nearest
// entry, kept for the next time.
inline uint8_t Lookup(QPalState& s, int32_t r, int32_t g, int32_t b) {
  int32_t& cell = s.histogram[Cell8(r, g, b)];
  if (cell == -1) cell = PalNearestColor(r, g, b, s.wanted, s.palette);
  return uint8_t(cell);
}

// Error share tables for the four diffusion strengths, errors -256..256.
struct ErrTable {
  int32_t v[513];
  int32_t operator[](int32_t e) const { return v[e + 256]; }
};

void MakeErrTable(ErrTable& t, int32_t strength) {
  std::fill(std::begin(t.v), std::end(t.v), 0);
  for (int32_t i = 0; i <= 19; ++i) {
    const int32_t v = int32_t(std::nearbyint(double(i) * strength * 0.0625));
    t.v[256 + i] = v;
    t.v[256 - i] = -v;
    t.v[256 + 19 + i] = v / 2;
    t.v[256 - 19 - i] = -(v / 2);
    t.v[256 + 38 + i] = v / 4;
    t.v[256 - 38 - i] = -(v / 4);
  }
}

inline int32_t Limit(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

void RemapDirect(QPalState& s, const Qimg& src, Qimg& dest, int32_t mode) {
  const int32_t w = src.width, h = src.height, step = src.bytesPP;
  const uint8_t* pal = s.palette;
  if (mode == 0) {
    for (int64_t i = 0, n = int64_t(w) * h; i < n; ++i) {
      const uint8_t* p = src.data + i * step;
      dest.data[i] = Lookup(s, p[2], p[1], p[0]);
    }
    return;
  }
  if (mode == 1) {
    const uint8_t* m = PalThresholdMatrix();
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* row = m + (y % PAL_MATRIX) * PAL_MATRIX;
      for (int32_t x = 0; x < w; ++x) {
        const int64_t i = int64_t(y) * w + x;
        const uint8_t* p = src.data + i * step;
        const uint8_t c = Lookup(s, p[2], p[1], p[0]);
        const int32_t t = 2 * row[x % PAL_MATRIX];
        int32_t ch[3];
        for (int k = 0; k < 3; ++k) {  // blue, green, red
          const int32_t e = int32_t(p[k]) - pal[3 * c + k];
          ch[k] = Limit(e * t / 255 + pal[3 * c + k]);
        }
        dest.data[i] = Lookup(s, ch[2], ch[1], ch[0]);
      }
    }
    return;
  }
  // Error diffusion. The corrections go into two rows of our own, so the
  // caller's picture stays as it was.
  ErrTable t1, t3, t5, t7;
  MakeErrTable(t1, 1);
  MakeErrTable(t3, 3);
  MakeErrTable(t5, 5);
  MakeErrTable(t7, 7);
  std::vector<int32_t> cur(size_t(w) * 3), nxt(size_t(w) * 3);
  auto load = [&](std::vector<int32_t>& row, int32_t y) {
    const uint8_t* p = src.data + int64_t(y) * w * step;
    for (int32_t x = 0; x < w; ++x, p += step)
      for (int k = 0; k < 3; ++k) row[size_t(x) * 3 + k] = p[k];
  };
  auto add = [](int32_t* px, const ErrTable& t, const int32_t* e) {
    for (int k = 0; k < 3; ++k) px[k] = Limit(px[k] + t[e[k]]);
  };
  load(cur, 0);
  if (h > 1) load(nxt, 1);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      int32_t* px = &cur[size_t(x) * 3];
      const uint8_t c = Lookup(s, px[2], px[1], px[0]);
      dest.data[int64_t(y) * w + x] = c;
      if (x == 0 && y % 2 == 0) continue;
      int32_t e[3];
      for (int k = 0; k < 3; ++k) e[k] = px[k] - pal[3 * c + k];
      if (x + 1 < w) add(&cur[size_t(x + 1) * 3], t7, e);
      if (y + 1 < h) {
        if (x > 0) add(&nxt[size_t(x - 1) * 3], t3, e);
        add(&nxt[size_t(x) * 3], t5, e);
        if (x + 1 < w) add(&nxt[size_t(x + 1) * 3], t1, e);
      }
    }
    std::swap(cur, nxt);
    if (y + 2 < h) load(nxt, y + 2);
  }
}

std::vector<uint8_t> MakeMatrix() {
  constexpr int32_t n = PAL_MATRIX * PAL_MATRIX;
  // Ranks from the R2 low-discrepancy sequence (steps 1/g and 1/g^2 with g
  // the plastic number) spread every level evenly without tiling.
  const double g = 1.32471795724474602596;
  const double a1 = 1.0 / g, a2 = 1.0 / (g * g);
  std::vector<double> key(n);
  for (int32_t y = 0; y < PAL_MATRIX; ++y)
    for (int32_t x = 0; x < PAL_MATRIX; ++x) {
      const double v = 0.5 + a1 * x + a2 * y;
      key[size_t(y * PAL_MATRIX + x)] = v - std::floor(v);
    }
  std::vector<int32_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return key[size_t(a)] < key[size_t(b)]; });
  std::vector<uint8_t> m(n);
  for (int32_t r = 0; r < n; ++r) {
    const int32_t k = r / 256;  // 64 levels, 256 cells each
    m[size_t(order[size_t(r)])] = uint8_t((k * 255 * 2 + 63) / 126);
  }
  // The first values of the first two rows are fixed; exchanging with a cell
  // of the same level elsewhere keeps every level's count.
  static const uint8_t kHead[2][8] = {{0, 166, 93, 20, 69, 158, 28, 61}, {121, 231, 146, 219, 190, 138, 210, 109}};
  for (int32_t row = 0; row < 2; ++row)
    for (int32_t x = 0; x < 8; ++x) {
      const size_t at = size_t(row * PAL_MATRIX + x);
      const uint8_t want = kHead[row][x];
      if (m[at] == want) continue;
      for (size_t q = size_t(2 * PAL_MATRIX); q < size_t(n); ++q)
        if (m[q] == want) {
          std::swap(m[at], m[q]);
          break;
        }
    }
  return m;
}

}  // namespace

const uint8_t* PalThresholdMatrix() {
  static const std::vector<uint8_t> matrix = MakeMatrix();
  return matrix.data();
}

const QPalState* PalState() { return gPal; }

int32_t PalNearestColor(int32_t red, int32_t green, int32_t blue, int32_t n, const uint8_t* palette) {
  int64_t best = std::numeric_limits<int32_t>::max();
  int32_t index = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* e = palette + 3 * i;
    const int64_t dg = 3481 * int64_t(green - e[1]) * (green - e[1]);
    if (dg > best) continue;
    const int64_t d = dg + 900 * int64_t(red - e[2]) * (red - e[2]) + 121 * int64_t(blue - e[0]) * (blue - e[0]);
    if (d < best) {
      best = d;
      index = i;
    }
  }
  return index;
}

void PalInit() {
  Frame("PalOpt.PalInit", [&] {
    if (!MemIsAlloc(gPal)) {
      gPal = nullptr;
      _memalloc_(gPal, int64_t(sizeof(QPalState)), __LINE__, "PalOpt.PalInit.quantP", 0);
      std::memset(static_cast<void*>(gPal), 0, sizeof(QPalState));
      std::memset(gPal->palette, 0xFF, sizeof gPal->palette);
      gPal->wanted = 256;
    }
    PalClearVars();
  });
}

void PalClearVars() {
  if (!gPal) return;
  std::fill(std::begin(gPal->histogram), std::end(gPal->histogram), -1);
  std::memset(gPal->lowSums, 0, sizeof gPal->lowSums);
  gPal->distinct = 0;
}

void PalCountColors(const Qimg& img) {
  Frame("PalOpt.PalCountColors", [&] {
    if (!gPal || !Holds(img)) return;
    QPalState& s = *gPal;
    const int64_t n = int64_t(img.width) * img.height;
    const uint8_t* p = img.data;
    // 15- and 16-bit pixels widen with zero low bits (as the remap's 24-bit
    // form has them), so their low-bit sums stay 0.
    auto add6 = [&](int32_t r6, int32_t g6, int32_t b6) { AddPixel(s, r6 << 2, g6 << 2, b6 << 2); };
    switch (img.bitsPP) {
      case 24:
      case 32: {
        const int32_t step = img.bytesPP;
        for (int64_t i = 0; i < n; ++i, p += step) AddPixel(s, p[2], p[1], p[0]);
        break;
      }
      case 16:
        for (int64_t i = 0; i < n; ++i, p += 2) {
          const uint32_t w = LoadLE16(p);
          add6(int32_t(w >> 11) << 1, int32_t(w >> 5) & 63, int32_t(w & 31) << 1);
        }
        break;
      case 15:
        for (int64_t i = 0; i < n; ++i, p += 2) {
          const uint32_t w = LoadLE16(p);
          add6(int32_t((w >> 10) & 31) << 1, int32_t((w >> 5) & 31) << 1, int32_t(w & 31) << 1);
        }
        break;
      case 8: {
        int64_t used[256] = {};
        for (int64_t i = 0; i < n; ++i) ++used[p[i]];
        for (int i = 0; i < 256; ++i)
          if (used[i] > 0) {
            const uint8_t* e = img.palette + 3 * i;
            AddColour(s, e[2], e[1], e[0], used[i]);
          }
        break;
      }
    }
  });
}

void PalReduce(int32_t wanted) {
  Frame("PalOpt.PalReduce", [&] {
    if (!gPal) return;
    QPalState& s = *gPal;
    std::memset(s.palette, 0xFF, sizeof s.palette);
    s.wanted = std::clamp(wanted, 2, 256);
    s.distinct =
        int32_t(std::count_if(std::begin(s.histogram), std::end(s.histogram), [](int32_t c) { return c != -1; }));
    for (int v = 0; v < 256; ++v) s.correction[v] = v < 4 ? 0 : v;
    s.boxCount = 0;
    if (s.distinct > s.wanted) {
      SplitBoxes(s);
      HighPalette(s);
    } else {
      LowPalette(s);
    }
    DarkestFirst(s);
  });
}

int32_t PalColorsFound() { return gPal ? gPal->distinct : 0; }

void PalRemap(const Qimg& src, Qimg& dest, int32_t mode) {
  Frame("PalOpt.PalRemap", [&] {
    if (!gPal) return;
    if (mode < 0 || mode > 2) return;
    if (!Holds(src)) ErrSet(kErrImage, kImgInvalid, __LINE__);
    if (src.width < 4 || src.height < 4) mode = 0;
    QPalState& s = *gPal;
    // The destination may be the source itself: build into a picture of our own then.
    Qimg own;
    Qimg& out = &src == &dest ? own : dest;
    _imgalloc_(out, src.width, src.height, 8, __LINE__, "PalOpt.PalRemap.img8bit");
    std::memcpy(out.palette, s.palette, sizeof out.palette);
    if (src.bitsPP == 8) {
      uint8_t map[256];
      for (int i = 0; i < 256; ++i) {
        const uint8_t* e = src.palette + 3 * i;
        map[i] = Lookup(s, e[2], e[1], e[0]);
      }
      const int64_t n = int64_t(src.width) * src.height;
      for (int64_t i = 0; i < n; ++i) out.data[i] = map[src.data[i]];
    } else if (src.bitsPP == 15 || src.bitsPP == 16) {
      Qimg temp;
      _imgalloc_(temp, src.width, src.height, 24, __LINE__, "PalOpt.PalRemap.temp24");
      ImgConvBpp(src, temp, 24);
      RemapDirect(s, temp, out, mode);
      ImgFree(temp);
    } else {
      RemapDirect(s, src, out, mode);
    }
    if (&out == &own) {
      ImgXchg(own, dest);
      ImgFree(own);
    }
  });
}

void PalDone() {
  MemFree(gPal);
  gPal = nullptr;
}

void ConvTo8bit(const Qimg& src, Qimg& dest, int32_t mode) {
  Frame("PalOpt.ConvTo8bit", [&] {
    ErrSetCleanup([] { PalDone(); });
    PalInit();
    PalCountColors(src);
    PalReduce(256);
    PalRemap(src, dest, mode);
    PalDone();
  });
}

}  // namespace ts
