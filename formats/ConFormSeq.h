// Numbered picture sequences: splitting a member's name, building member names,
// and the kind of a source (single picture, sequence, movie or sound file).
#pragma once
#include <cstdint>
#include <string>

namespace ts {

// Kind of a source or output.
constexpr int32_t ukUnknown = 0, ukSingle = 1, ukSequence = 2, ukMovie = 3;

// The sequence block of a source or output: member n is named
// prefix + (first + n - 1) with at least `digits` digits + suffix.
struct QSeqInfo {
  std::string prefix;  // folder and name part before the number
  std::string suffix;  // part after the number, extension included
  int32_t first = 0;   // number in the first member's name (may be negative)
  int32_t count = 0;   // members counted (source) or written (output)
  int32_t digits = 0;  // digits of the number in the first member's name
};

// Longest digit run taken as a sequence number; longer runs do not fit 32 bits.
constexpr int32_t kSeqMaxDigits = 9;

// Kind for a format id and frame count.
int32_t UniKindOf(int32_t formatId, int32_t frames);
// Splits the name into prefix, number and suffix; true when the name holds a usable
// number. With allowMinus a "-" directly before the digits makes the number negative.
bool SeqSplit(const std::string& fileName, bool allowMinus, std::string& prefix, std::string& suffix, int32_t& number,
              int32_t& digits);
// Name of the member with this number.
std::string SeqMemberName(const std::string& prefix, const std::string& suffix, int64_t number, int32_t digits);
// Name of member n (1-based) of the sequence.
void SeqFileName(const QSeqInfo& seq, int32_t n, std::string& name);
// True when the member exists with a size above 0; size receives it.
bool SeqFileExists(const std::string& prefix, const std::string& suffix, int32_t number, int32_t digits, double& size);
// Sequence block of an output written to fileName with frameCount frames:
// a name without a number starts at 0 with as many digits as the count has.
// Returns false when the output stays a single file.
bool SeqOutputBlock(const std::string& fileName, int32_t frameCount, QSeqInfo& seq);

}  // namespace ts
