#include "video/VideoPicture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "video/VideoBlock.h"
#include "video/VideoIdct.h"
#include "video/VideoOutput.h"
#include "video/VideoPredict.h"
#include "video/VideoTables.h"

namespace ts::video {
namespace {

// A picture's coded data never needs more; beyond it the stream is garbage.
constexpr size_t kMaxPictureBytes = size_t(32) << 20;
constexpr size_t kChunk = 8192;

inline bool IsSliceCode(uint8_t c) { return c >= 0x01 && c <= 0xAF; }

int QuantScale(const MPEGVideoState& s, int code) {
  if (s.mpeg2 && s.qScaleType) return kNonLinearQuant[code & 31];
  return 2 * code;
}

// A table's entries and widths held by the decoder: one load fewer per code.
struct FlatVlc {
  const VlcEntry* tab = nullptr;
  int bits1 = 0, bits2 = 0;
  int shift1 = 0, shift2 = 0;  // 32 - bits1, 32 - bits2
  explicit FlatVlc(const Vlc& v)
      : tab(v.tab.data()), bits1(v.bits1), bits2(v.bits2), shift1(32 - v.bits1), shift2(32 - v.bits2) {}
  inline VlcEntry lookup(uint32_t peek) const {
    VlcEntry e = tab[peek >> shift1];
    if (__builtin_expect(e.sub != 0, 0)) {
      uint32_t rest = (peek << bits1) >> shift2;
      e = tab[(1u << bits1) + (uint32_t(e.sub - 1) << bits2) + rest];
    }
    return e;
  }
};

// One motion vector component: motion_code, residual and the wrap into range.
// `rsize` is f_code - 1, negative for a code no vector may have.
inline int MotionComponent(WindowBits& b, const FlatVlc& tab, int rsize, int pred) {
  if (rsize < 0) {
    b.fault = true;
    return 0;
  }
  const uint32_t p = b.peek();
  int delta = 0;
  if (p >> 31) {  // motion_code 0, the most common
    b.skip(1);
  } else {
    VlcEntry e = tab.lookup(p);
    if (e.len == 0) {
      b.fault = true;
      return 0;
    }
    b.skip(e.len);
    const int code = e.value;
    delta = code;
    if (rsize > 0) {
      int residual = int(b.get(rsize));
      delta = ((std::abs(code) - 1) << rsize) + residual + 1;
      if (code < 0) delta = -delta;
    }
  }
  int f = 1 << rsize;
  int v = pred + delta;
  if (v < -16 * f) v += 32 * f;
  if (v > 16 * f - 1) v -= 32 * f;
  return v;
}

inline int DmVector(WindowBits& b, const FlatVlc& tab) {
  VlcEntry e = tab.lookup(b.peek());
  b.skip(e.len);
  return e.value;
}

class PictureDecoder {
 public:
  explicit PictureDecoder(MPEGVideoState& s)
      : s_(s),
        g_(s.geo),
        mba_(Tables().mbAddrInc),
        type_(s.pictureCodingType == kPicP   ? Tables().mbTypeP
              : s.pictureCodingType == kPicB ? Tables().mbTypeB
              : s.pictureCodingType == kPicD ? Tables().mbTypeD
                                             : Tables().mbTypeI),
        cbp_(Tables().cbp),
        motionCode_(Tables().motionCode),
        dmVector_(Tables().dmVector) {
    for (int d = 0; d < 2; ++d)
      for (int t = 0; t < 2; ++t) {
        const int f = s.fCode[d][t];  // 0 is forbidden, 15 means no vectors may follow
        rsize_[d][t] = f >= 1 && f <= 9 ? f - 1 : -1;
      }
    framePic_ = s.pictureStructure == kFramePicture;
    mpeg2_ = s.mpeg2;
    isB_ = s.pictureCodingType == kPicB;
    isP_ = s.pictureCodingType == kPicP;
    isD_ = s.pictureCodingType == kPicD;
    readMotionType_ = mpeg2_ && !(framePic_ && s.framePredFrameDct);
    readFieldDct_ = mpeg2_ && framePic_ && !s.framePredFrameDct;
    conceal_ = s.concealmentVectors;
    for (int d = 0; d < 2; ++d) mvMul_[d] = !mpeg2_ && (d ? s.fullPelBackward : s.fullPelForward) ? 2 : 1;
    fullPel_ = mvMul_[0] != 1 || mvMul_[1] != 1;
    cur_ = s.pictureStructure == kBottomField ? 1 : 0;
    mbRows_ = framePic_ ? g_.mbHeight : g_.mbHeight / 2;
    total_ = g_.mbWidth * mbRows_;
    block_layout(s_, layout_);
    if (framePic_) prepare_frame_prediction(s_, frame_);
  }

  void Run(const std::vector<uint32_t>& offsets) {
    const std::vector<uint8_t>& d = s_.sliceData;
    for (size_t k = 0; k < offsets.size(); ++k) {
      size_t start = offsets[k];
      size_t end = k + 1 < offsets.size() ? offsets[k + 1] : d.size() - kSlicePad;
      sl_ = Slice{};
      sl_.bits = WindowBits(d.data(), uint64_t(start + 4) * 8, uint64_t(end) * 8);
      DecodeSlice(d[start + 3]);
    }
  }

 private:
  void DecodeSlice(int code) {
    WindowBits& b = sl_.bits;
    int row = code - 1;
    if (s_.mpeg2 && g_.height > 2800) row += int(b.get(3)) << 7;
    int q = int(b.get(5));
    if (q == 0) return;  // forbidden quantiser scale
    sl_.qscale = QuantScale(s_, q);
    while (b.get1() && !b.overrun()) b.skip(8);  // intra_slice and extra information
    if (row >= mbRows_) return;
    int inc = AddressIncrement();
    if (b.fault) return;
    const int mbw = g_.mbWidth, total = total_;
    int addr = row * mbw + inc - 1;
    if (addr >= total) return;
    int mbx = addr % mbw, mby = addr / mbw;  // then counted on, without a division
    auto next = [&] {
      if (++mbx == mbw) {
        mbx = 0;
        ++mby;
      }
      return ++addr < total;
    };
    for (;;) {
      if (b.overrun()) return;
      Macroblock(mbx, mby);
      if (b.fault || b.overrun()) return;
      if (addr + 1 >= total) return;
      const uint32_t p = b.peek();
      if ((p >> 9) == 0) return;  // next start code
      if (p >> 31) {              // the next macroblock (not overrun, checked above)
        b.skip(1);
        inc = 1;
      } else {
        inc = AddressIncrement();
        if (b.fault) return;
      }
      if (inc > 1) {
        // every skipped macroblock of the run is predicted alike
        const SkipKind kind = PrepareSkips();
        if (kind != SkipKind::kNone && framePic_) {
          // a row of the picture at a time; the run stops at the picture's end
          const int run = std::min(inc - 1, total - 1 - addr);
          addr += run;
          for (int left = run; left > 0;) {
            if (++mbx == mbw) {
              mbx = 0;
              ++mby;
            }
            const int n = std::min(left, mbw - mbx);
            skip_frame_macroblocks(frame_, mbx, mby, n, sl_.motion, kind == SkipKind::kCopy);
            mbx += n - 1;
            left -= n;
          }
          if (run < inc - 1) return;
        } else {
          for (int k = 1; k < inc; ++k) {
            if (!next()) return;
            if (kind == SkipKind::kPredict) Predict(mbx, mby, sl_.motion);
          }
        }
      }
      if (!next()) return;
    }
  }

  int AddressIncrement() {
    WindowBits& b = sl_.bits;
    int inc = 0;
    for (;;) {
      if (b.overrun()) {
        b.fault = true;
        return 0;
      }
      VlcEntry e = mba_.lookup(b.peek());
      if (e.len == 0) {
        b.fault = true;
        return 0;
      }
      b.skip(e.len);
      if (e.value == kMbaStuffing) continue;
      if (e.value == kMbaEscape) {
        inc += 33;
        if (inc > total_) {
          b.fault = true;
          return 0;
        }
        continue;
      }
      return inc + e.value;
    }
  }

  void Predict(int mbx, int mby, const MotionState& m) {
    if (framePic_ && m.motionType == 2)
      predict_frame_macroblock(frame_, mbx, mby, m);
    else
      predict_macroblock(s_, mbx, mby, m);
  }

  void ResetPmv() { std::memset(sl_.pmv, 0, sizeof sl_.pmv); }
  void ResetDc() { sl_.dcPred[0] = sl_.dcPred[1] = sl_.dcPred[2] = 0; }

  // The vectors of direction s (0 forward, 1 backward) of the macroblock.
  __attribute__((always_inline)) void MotionVectors(MotionState& m, int dir) {
    WindowBits& b = sl_.bits;
    const bool scaleField = m.mvField && framePic_;
    auto vector = [&](int r) {
      for (int t = 0; t < 2; ++t) {
        int pred = sl_.pmv[r][dir][t];
        if (t == 1 && scaleField) pred >>= 1;
        int v = MotionComponent(b, motionCode_, rsize_[dir][t], pred);
        if (m.dualPrime) m.dmv[t] = DmVector(b, dmVector_);
        m.mv[r][dir][t] = v;
      }
    };
    if (m.mvCount == 1) {
      if (m.mvField && !m.dualPrime) m.fieldSelect[0][dir] = int(b.get1());
      vector(0);
      int vx = m.mv[0][dir][0], vy = m.mv[0][dir][1];
      sl_.pmv[0][dir][0] = sl_.pmv[1][dir][0] = vx;
      sl_.pmv[0][dir][1] = sl_.pmv[1][dir][1] = scaleField ? vy * 2 : vy;
    } else {
      for (int r = 0; r < 2; ++r) {
        m.fieldSelect[r][dir] = int(b.get1());
        vector(r);
        sl_.pmv[r][dir][0] = m.mv[r][dir][0];
        sl_.pmv[r][dir][1] = scaleField ? m.mv[r][dir][1] * 2 : m.mv[r][dir][1];
      }
    }
    if (mvMul_[dir] != 1) {
      m.mv[0][dir][0] *= 2;
      m.mv[0][dir][1] *= 2;
    }
  }

  void DualPrimeVectors(MotionState& m) {
    const int mx = m.mv[0][0][0], my = m.mv[0][0][1];
    auto half = [](int v, int mul) { return (v * mul + (v > 0 ? 1 : 0)) >> 1; };
    if (framePic_) {
      int mt = s_.topFieldFirst ? 1 : 3, mb = s_.topFieldFirst ? 3 : 1;
      m.dpv[0][0] = half(mx, mt) + m.dmv[0];
      m.dpv[0][1] = half(my, mt) + m.dmv[1] - 1;
      m.dpv[1][0] = half(mx, mb) + m.dmv[0];
      m.dpv[1][1] = half(my, mb) + m.dmv[1] + 1;
    } else {
      m.dpv[0][0] = half(mx, 1) + m.dmv[0];
      m.dpv[0][1] = half(my, 1) + m.dmv[1] + (cur_ ? 1 : -1);
    }
  }

  void SetMotionShape(MotionState& m, int type) {
    m.motionType = type;
    m.dualPrime = type == 3;
    if (framePic_) {
      m.mvCount = type == 1 ? 2 : 1;
      m.mvField = type != 2;
    } else {
      m.mvCount = type == 2 ? 2 : 1;
      m.mvField = true;
    }
  }

  void Macroblock(int mbx, int mby) {
    WindowBits& b = sl_.bits;
    VlcEntry te = type_.lookup(b.peek());
    if (te.len == 0) {
      b.fault = true;
      return;
    }
    b.skip(te.len);
    // updated in place: a fault ends the slice, and the next one starts afresh
    MotionState& m = sl_.motion;
    m.mbType = te.value;
    const bool intra = m.mbType & kMbIntra;
    const bool motion = m.mbType & (kMbForward | kMbBackward);
    bool fieldDct = false;
    int type = framePic_ ? 2 : 1;
    if (motion && readMotionType_) {
      type = int(b.get(2));
      if (type == 0) {
        b.fault = true;
        return;
      }
    }
    if (readFieldDct_ && (m.mbType & (kMbIntra | kMbPattern))) fieldDct = b.get1() != 0;
    SetMotionShape(m, type);
    if (m.mbType & kMbQuant) {
      int q = int(b.get(5));
      if (q == 0) {
        b.fault = true;
        return;
      }
      sl_.qscale = QuantScale(s_, q);
    }
    const bool conceal = intra && conceal_;
    if (conceal) SetMotionShape(m, framePic_ ? 2 : 1);
    if ((m.mbType & kMbForward) || conceal) MotionVectors(m, 0);
    if (m.mbType & kMbBackward) MotionVectors(m, 1);
    if (conceal) b.skip(1);
    if (b.fault) return;
    if (m.dualPrime) DualPrimeVectors(m);

    int cbp = 0;
    if (m.mbType & kMbPattern) {
      VlcEntry ce = cbp_.lookup(b.peek());
      if (ce.len == 0) {
        b.fault = true;
        return;
      }
      b.skip(ce.len);
      cbp = ce.value;
      if (g_.chromaFormat == kChroma422) cbp = (cbp << 2) | int(b.get(2));
      if (g_.chromaFormat == kChroma444) cbp = (cbp << 6) | int(b.get(6));
    } else if (intra) {
      cbp = (1 << g_.blocks) - 1;
    }

    // a frame prediction alone, as a skipped macroblock's, is left out where
    // the buffer holds it already; whatever else follows writes into the
    // macroblock
    const bool alone = !intra && !cbp && frame_.dstTag && m.motionType == 2 && (m.mbType & kMbForward || !isP_);
    if (frame_.dstTag && !alone) frame_.dstTag[mby * frame_.mbWidth + mbx] = (*frame_.nextTag)++;
    if (intra) {
      ResetPmv();
      if (conceal) {
        // concealment vectors only carry the predictors on
        sl_.pmv[1][0][0] = sl_.pmv[0][0][0] = m.mv[0][0][0];
        int vy = m.mv[0][0][1];
        sl_.pmv[1][0][1] = sl_.pmv[0][0][1] = (m.mvField && framePic_) ? vy * 2 : vy;
      }
    } else {
      ResetDc();
      if (isP_ && !(m.mbType & kMbForward)) {
        // no motion compensation: zero vector from the same parity
        ResetPmv();
        m.mbType |= kMbForward;
        SetMotionShape(m, framePic_ ? 2 : 1);
        std::memset(m.mv, 0, sizeof m.mv);
        m.fieldSelect[0][0] = cur_;
        if (framePic_)
          copy_macroblocks(frame_, mbx, mby, 1);
        else
          predict_macroblock(s_, mbx, mby, m);
      } else if (alone) {
        skip_frame_macroblocks(frame_, mbx, mby, 1, m, false);
      } else {
        Predict(mbx, mby, m);
      }
    }
    // the block stays all zero between blocks: the transform clears what it read
    if (cbp && !Blocks(cbp, intra, fieldDct, mbx, mby)) return;
    if (isD_) b.skip(1);  // end_of_macroblock
  }

  // The coded blocks of the macroblock, false on a fault.
  bool Blocks(int cbp, bool intra, bool fieldDct, int mbx, int mby) {
    uint8_t* at[3];
    for (int p = 0; p < 3; ++p) at[p] = layout_.plane[p] + mby * layout_.down[p] + mbx * layout_.across[p];
    const ptrdiff_t* offset = layout_.offset[fieldDct];
    const ptrdiff_t* stride = layout_.stride[fieldDct];
    int16_t* blk = s_.block[0];
    const bool mpeg2 = mpeg2_;
    // the coded blocks in order: block i is bit blocks - 1 - i of the pattern
    for (unsigned rest = unsigned(cbp) << (32 - g_.blocks); rest;) {
      const int i = __builtin_clz(rest);
      rest ^= 0x80000000u >> i;
      const int p = layout_.planeOf[i];  // also the colour component
      int last;
      if (intra) {
        if (mpeg2)
          last = Decode_MPEG2_Intra_Block(s_, sl_, p, blk);
        else
          last = Decode_MPEG1_Intra_Block(s_, sl_, p, blk);
      } else {
        if (mpeg2)
          last = Decode_MPEG2_Non_Intra_Block(s_, sl_, p, blk);
        else
          last = decode_mpeg1_non_intra_block(s_, sl_, blk);
      }
      if (sl_.bits.fault) {
        std::memset(blk, 0, 64 * sizeof(int16_t));
        return false;
      }
      uint8_t* d = at[p] + offset[i];
      // most blocks of sparse pictures hold their first coefficient alone
      // (coefficient 63 is then 0 or the mismatch control's 1)
      if (last == 0) {
        if (intra)
          idct_put_8x8_dc(blk, d, stride[p]);
        else
          idct_add_8x8_dc(blk, d, stride[p]);
      } else if (intra) {
        idct_put_8x8(blk, d, stride[p]);
      } else {
        idct_add_8x8(blk, d, stride[p]);
      }
    }
    return true;
  }

  enum class SkipKind { kNone, kPredict, kCopy };

  // Sets the state for skipped macroblocks and says how they are made.
  SkipKind PrepareSkips() {
    ResetDc();
    if (isB_) {
      // the previous macroblock's directions; frame prediction (field
      // prediction from the same parity in field pictures) with the
      // predictors as vectors, which stay as they are. Changed in place:
      // the next skip gets the same, and a coded macroblock sets every
      // field its prediction reads.
      MotionState& m = sl_.motion;
      if (m.mbType & kMbIntra) return SkipKind::kNone;  // not allowed; leave the area as it is
      m.mbType &= (kMbForward | kMbBackward);
      if (!(m.mbType & (kMbForward | kMbBackward))) return SkipKind::kNone;
      SetMotionShape(m, framePic_ ? 2 : 1);
      if (fullPel_) {
        for (int dir = 0; dir < 2; ++dir)
          for (int t = 0; t < 2; ++t) m.mv[0][dir][t] = sl_.pmv[0][dir][t] * mvMul_[dir];
      } else {
        std::memcpy(m.mv[0], sl_.pmv[0], sizeof m.mv[0]);
      }
      m.fieldSelect[0][0] = m.fieldSelect[0][1] = cur_;
      return SkipKind::kPredict;
    }
    if (!isP_) return SkipKind::kNone;  // skipping is not allowed here
    ResetPmv();
    // the zero vector from the same parity; the prediction reads no other
    // field, and a coded macroblock sets all it reads
    MotionState& m = sl_.motion;
    m.mv[0][0][0] = m.mv[0][0][1] = 0;
    m.mbType = kMbForward;
    SetMotionShape(m, framePic_ ? 2 : 1);
    m.fieldSelect[0][0] = cur_;
    return framePic_ ? SkipKind::kCopy : SkipKind::kPredict;
  }

  MPEGVideoState& s_;
  const Geometry& g_;
  const FlatVlc mba_, type_, cbp_, motionCode_, dmVector_;
  int rsize_[2][2] = {};
  int mvMul_[2] = {1, 1};  // 2 for full-pel vectors
  bool fullPel_ = false;
  bool mpeg2_ = false, isB_ = false, isP_ = false, isD_ = false;
  bool readMotionType_ = false, readFieldDct_ = false, conceal_ = false;
  Slice sl_;
  BlockLayout layout_;
  FramePrediction frame_;
  bool framePic_ = true;
  int cur_ = 0;
  int mbRows_ = 0;
  int total_ = 0;
};

}  // namespace

namespace {

#if defined(__x86_64__) || defined(__i386__)
// The prefixes among 32 places from p on, one bit each.
__attribute__((target("avx2"))) inline uint32_t PrefixesAvx2(const uint8_t* p) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
  const __m256i m = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(a, b), _mm256_setzero_si256()),
                                     _mm256_cmpeq_epi8(c, _mm256_set1_epi8(1)));
  return uint32_t(_mm256_movemask_epi8(m));
}

// FindStartCode's places from i on, 64 a step while whole steps fit: where
// the scan stopped, at a prefix or before the places left.
__attribute__((target("avx2"))) size_t FindStartCodeAvx2(const uint8_t* p, size_t i, size_t last) {
  for (; i + 63 <= last; i += 64) {
    const uint32_t lo = PrefixesAvx2(p + i), hi = PrefixesAvx2(p + i + 32);
    if (lo | hi) return i + size_t(lo ? __builtin_ctz(lo) : 32 + __builtin_ctz(hi));
  }
  return i;
}

bool HasAvx2Scan() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}
#endif

}  // namespace

size_t FindStartCode(const uint8_t* p, size_t from, size_t n) {
  if (n < 4) return n;
  const size_t last = n - 4;  // the last place a prefix and its code fit
  size_t i = from;
#if defined(__x86_64__) || defined(__i386__)
  static const bool avx2 = HasAvx2Scan();
  if (avx2) {
    i = FindStartCodeAvx2(p, i, last);
    if (i <= last && p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) return i;
  }
#endif
#if defined(__SSE2__)
  // 32 places a step, stopping only at a whole prefix: the two zeros as one
  // zero of a | b, then the one
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
  auto at = [&](size_t j) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j + 1));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j + 2));
    return _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, b), zero), _mm_cmpeq_epi8(c, one));
  };
  for (; i + 31 <= last; i += 32) {
    const __m128i lo = at(i), hi = at(i + 16);
    if (_mm_movemask_epi8(_mm_or_si128(lo, hi))) {
      const unsigned mask = unsigned(_mm_movemask_epi8(lo)) | unsigned(_mm_movemask_epi8(hi)) << 16;
      return i + size_t(__builtin_ctz(mask));
    }
  }
#endif
  for (; i <= last; ++i)
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) return i;
  return n;
}

void CollectSlices(MPEGVideoState& s, std::vector<uint32_t>& offsets) {
  offsets.clear();
  std::vector<uint8_t>& buf = s.sliceData;
  buf.clear();
  BitReader* r = s.bits;
  size_t k = 0;  // next index where a prefix may start
  size_t stop = SIZE_MAX;
  bool dry = false;
  while (stop == SIZE_MAX) {
    if (!dry && buf.size() < kMaxPictureBytes) {
      size_t old = buf.size();
      buf.resize(old + kChunk);
      size_t got = bits_read_bytes(r, buf.data() + old, kChunk);
      buf.resize(old + got);
      dry = got < kChunk;
    } else {
      dry = true;
    }
    for (;;) {
      const size_t at = FindStartCode(buf.data(), k, buf.size());
      if (at == buf.size()) {
        // the last three places wait for the bytes behind them
        if (buf.size() >= 3) k = std::max(k, buf.size() - 3);
        break;
      }
      if (!IsSliceCode(buf[at + 3])) {
        stop = at;
        break;
      }
      offsets.push_back(uint32_t(at));
      k = at + 3;
    }
    if (dry && stop == SIZE_MAX) break;
  }
  if (stop != SIZE_MAX) {
    int64_t excess = int64_t(buf.size() - stop);
    buf.resize(stop);
    bits_seek(r, -excess, 1);
  }
  buf.resize(buf.size() + kSlicePad, 0);
}

void output_last_frame(MPEGVideoState& s) {
  if (!s.secondField && s.backward) write_frame(s, *s.backward, s.refProgressiveFrame);
}

void finish_lone_field(MPEGVideoState& s) {
  s.secondField = false;
  if (!s.forward) return;
  const bool isB = s.firstFieldType == kPicB;
  if (s.sequencePicture != 0) {
    if (isB) {
      write_frame(s, *s.aux, s.firstFieldProgressive);
    } else {
      write_frame(s, *s.forward, s.refProgressiveFrame);
      s.refProgressiveFrame = s.firstFieldProgressive;
    }
  } else if (!isB) {
    s.refProgressiveFrame = s.firstFieldProgressive;
  }
}

void decode_picture(MPEGVideoState& s) {
  if (!s.forward || !s.frames[0].plane[0]) return;
  ++s.decodedPictures;
  const bool framePic = s.pictureStructure == kFramePicture;
  if (framePic && s.secondField) s.secondField = false;  // the caller finishes a lone field first
  if (!framePic && !s.secondField) {
    s.firstFieldStructure = s.pictureStructure;
    s.firstFieldType = s.pictureCodingType;
    s.firstFieldProgressive = s.progressiveFrame;
  }
  const bool isB = s.pictureCodingType == kPicB;
  if (isB) {
    s.current = s.aux;
  } else if (!s.secondField) {
    std::swap(s.forward, s.backward);
    s.current = s.backward;
  }
  if (s.pictureValid) {
    // field pictures write macroblocks of the frame in halves, untagged
    if (!framePic) fresh_tags(s.current->tag.data(), 0, int(s.current->tag.size()), s.nextTag);
    CollectSlices(s, s.sliceOffsets);
    PictureDecoder(s).Run(s.sliceOffsets);
  }
  if (framePic || s.secondField) {
    if (s.sequencePicture != 0) {
      if (isB) {
        write_frame(s, *s.aux, s.progressiveFrame);
      } else {
        write_frame(s, *s.forward, s.refProgressiveFrame);
        s.refProgressiveFrame = s.progressiveFrame;
      }
    } else if (!isB) {
      s.refProgressiveFrame = s.progressiveFrame;
    }
  }
  if (!framePic) s.secondField = !s.secondField;
}

}  // namespace ts::video
