/*
 * Decides from a file name whether a picture belongs to a numbered series, and builds the names of
 * that series' members. SeqSplit takes a name apart and SeqMemberName joins the parts; a split is
 * accepted only if joining gives the original name back. The other naming helpers use the same
 * joiner, so sign and zero padding agree between reading and writing. No state is kept between
 * calls.
 */
#include "formats/ConFormSeq.h"

#include "core/Basic.h"
#include "core/ErrMon.h"
#include "formats/ConForm.h"
#include "formats/ConFormMvi.h"
#include "formats/ConFormStill.h"

namespace ts {

int32_t UniKindOf(int32_t formatId, int32_t frames) {
  // The still table is asked first, so a GIF of one frame is a single picture and one of several
  // frames a movie. For an id found only among the movie modules the frame count plays no part.
  if (const QStillModule* m = FFStillModule(formatId)) return frames > 1 ? m->manyFrames : ukSingle;
  return MviHasModule(formatId) ? ukMovie : ukUnknown;
}

// Only the last digit run counts: "shots/take2_017.png" gives prefix "shots/take2_", number 17,
// digits 3 and suffix ".png". The outputs are written before the final comparison with fileName,
// so neither prefix nor suffix may be the same string as fileName.
bool SeqSplit(const std::string& fileName, bool allowMinus, std::string& prefix, std::string& suffix, int32_t& number,
              int32_t& digits) {
  size_t slash = fileName.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string() : fileName.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);

  std::string digitText;
  bool minus = false;
  // From the end: the suffix until the first digit, then the digit run, then an
  // optional minus right before it; what is left is the prefix.
  size_t i = name.size();
  while (i > 0 && !(name[i - 1] >= '0' && name[i - 1] <= '9')) --i;
  size_t digitEnd = i;
  while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
  digitText = name.substr(i, digitEnd - i);
  if (!digitText.empty() && allowMinus && i > 0 && name[i - 1] == '-') {
    minus = true;
    --i;
  }
  auto noNumber = [&] {
    size_t dot = name.find_last_of('.');
    suffix = dot == std::string::npos ? std::string() : name.substr(dot);
    prefix = folder + (dot == std::string::npos ? name : name.substr(0, dot));
    number = 0;
    digits = 0;
    return false;
  };
  if (digitText.empty() || digitText.size() > size_t(kSeqMaxDigits)) return noNumber();
  suffix = name.substr(digitEnd);
  prefix = folder + name.substr(0, i);
  digits = int32_t(digitText.size());
  number = 0;
  for (char c : digitText) number = number * 10 + (c - '0');
  if (minus) number = -number;
  // A name the members cannot reproduce ("-0", an over-long suffix) is a single picture.
  if (suffix.size() > 254 || SeqMemberName(prefix, suffix, number, digits) != fileName) return noNumber();
  return true;
}

std::string SeqMemberName(const std::string& prefix, const std::string& suffix, int64_t number, int32_t digits) {
  uint64_t magnitude = number < 0 ? uint64_t(-number) : uint64_t(number);
  std::string text = std::to_string(magnitude);
  // The zeros go in before the sign is added: -7 with 3 digits becomes "-007", while 1000 with 3
  // digits keeps all four.
  if (int32_t(text.size()) < digits) text.insert(0, size_t(digits) - text.size(), '0');
  return prefix + (number < 0 ? "-" : "") + text + suffix;
}

void SeqFileName(const QSeqInfo& seq, int32_t n, std::string& name) {
  name = SeqMemberName(seq.prefix, seq.suffix, int64_t(seq.first) + n - 1, seq.digits);
}

bool SeqFileExists(const std::string& prefix, const std::string& suffix, int32_t number, int32_t digits, double& size) {
  size = FSizeByName(SeqMemberName(prefix, suffix, number, digits));
  return size > 0;
}

bool SeqOutputBlock(const std::string& fileName, int32_t frameCount, QSeqInfo& seq) {
  seq = QSeqInfo{};
  bool hasNumber = SeqSplit(fileName, false, seq.prefix, seq.suffix, seq.first, seq.digits);
  if (!hasNumber && frameCount <= 1) return false;
  if (!hasNumber) {
    seq.first = 0;
    // 250 frames need 3 digits, so "out.png" becomes out000.png to out249.png.
    seq.digits = int32_t(std::to_string(frameCount > 0 ? frameCount : 1).size());
  }
  return true;
}

}  // namespace ts
