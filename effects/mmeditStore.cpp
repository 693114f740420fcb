// The 64-byte stored block of session files and the checks a loaded block must pass.
#include <cmath>
#include <cstdint>

#include "effects/mmedit.h"

namespace ts {

// Writes and reads a block as a fixed record and judges the values of a loaded one. Storing and
// loading must keep the same field order and widths: six 32-bit integers and five doubles, 24 + 40
// = 64 bytes. MMBlockLoad only makes sure that the bytes are there, so MMBlockValid has to follow
// with the model's file count.
void MMBlockStore(ByteWriter& w, const QMMBlock& b) {
  w.I32(b.fileIndex);
  w.I32(b.inQuant);
  w.I32(b.outQuant);
  w.I32(b.fileQuants);
  w.F64(b.freq);
  w.I32(b.linked);
  w.I32(b.link);
  w.F64(b.silenceLen);
  w.F64(b.inTime);
  w.F64(b.outTime);
  w.F64(b.fileTime);
}

bool MMBlockLoad(ByteReader& r, QMMBlock& block) {
  if (!r.Ok() || r.Remaining() < kMMBlockSize) {
    r.Fail();
    return false;
  }
  QMMBlock b;
  b.fileIndex = r.I32();
  b.inQuant = r.I32();
  b.outQuant = r.I32();
  b.fileQuants = r.I32();
  b.freq = r.F64();
  b.linked = r.I32();
  b.link = r.I32();
  b.silenceLen = r.F64();
  b.inTime = r.F64();
  b.outTime = r.F64();
  b.fileTime = r.F64();
  if (!r.Ok()) return false;
  block = b;
  return true;
}

bool MMBlockValid(const QMMBlock& b, int32_t fileCount) {
  const bool silence = b.fileIndex == kMMSilence;
  if (!silence && (b.fileIndex < 0 || b.fileIndex >= fileCount)) return false;
  // At least one quant, all inside the file. The widening keeps the - 1 from overflowing.
  if (!(0 <= b.inQuant && b.inQuant <= b.outQuant && int64_t(b.outQuant) <= int64_t(b.fileQuants) - 1)) return false;
  if (!std::isfinite(b.freq) || b.freq < kMMFreqMin || b.freq > kMMFreqMax) return false;
  if (silence) {
    if (!std::isfinite(b.silenceLen) || b.silenceLen < kMMSilenceMin || b.silenceLen > kMMSilenceMax) return false;
    // A silence must cover its whole source: with 8000 quants only 0 to 7999 passes.
    if (b.inQuant != 0 || int64_t(b.outQuant) != int64_t(b.fileQuants) - 1) return false;
  }
  return true;
}

}  // namespace ts
