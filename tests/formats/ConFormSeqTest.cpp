/*
 * Checks how a numbered file name is taken apart and put together again. SeqSplit cuts the number
 * out of a name, SeqFileName builds member names from the resulting QSeqInfo, and SeqOutputBlock
 * derives such a block from an output name and a frame count. SeqFileExists is run on real files
 * in a temporary folder that its test creates and removes. UniKindOf is checked alone: it maps a
 * format id and a frame count to a kind.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "formats/ConForm.h"
#include "formats/ConFormSeq.h"

namespace ts {
namespace {

// When found is false, prefix still holds the whole name up to the extension, and number and
// digits are both 0.
struct SplitCase {
  const char* name;
  bool minus;
  bool found;
  const char* prefix;
  const char* suffix;
  int32_t number;
  int32_t digits;
};

TEST(Sequence, SplitTable) {
  const SplitCase cases[] = {
      {"/d/clip017.bmp", false, true, "/d/clip", ".bmp", 17, 3},
      {"/d/take-3.png", true, true, "/d/take", ".png", -3, 1},
      {"/d/take-3.png", false, true, "/d/take-", ".png", 3, 1},
      // a minus after the digits is part of the suffix, not a sign
      {"/d/a1-.png", true, true, "/d/a", "-.png", 1, 1},
      {"/d/017.bmp", false, true, "/d/", ".bmp", 17, 3},
      {"/d/nodigits.bmp", false, false, "/d/nodigits", ".bmp", 0, 0},
      {"/my.photos/shot5.jpg", false, true, "/my.photos/shot", ".jpg", 5, 1},
      {"/my.photos/shot.jpg", false, false, "/my.photos/shot", ".jpg", 0, 0},
      {"/d/cam12345678901234.tga", false, false, "/d/cam12345678901234", ".tga", 0, 0},
      {"/d/cam123456789.tga", false, true, "/d/cam", ".tga", 123456789, 9},
      // "-0" cannot be rebuilt as a member name
      {"/d/take-0.png", true, false, "/d/take-0", ".png", 0, 0},
      {"/d/take-0.png", false, true, "/d/take-", ".png", 0, 1},
      {"/d/v2clip.avi", false, true, "/d/v", "clip.avi", 2, 1},
  };
  for (const SplitCase& c : cases) {
    std::string prefix, suffix;
    // No row expects -99, so an output that SeqSplit leaves unset shows up as a mismatch.
    int32_t number = -99, digits = -99;
    EXPECT_EQ(SeqSplit(c.name, c.minus, prefix, suffix, number, digits), c.found) << c.name;
    EXPECT_EQ(prefix, c.prefix) << c.name;
    EXPECT_EQ(suffix, c.suffix) << c.name;
    EXPECT_EQ(number, c.number) << c.name;
    EXPECT_EQ(digits, c.digits) << c.name;
    if (c.found) {
      // Members count from 1, so member 1 carries the split number itself.
      QSeqInfo seq{prefix, suffix, number, 1, digits};
      std::string first;
      SeqFileName(seq, 1, first);
      EXPECT_EQ(first, c.name) << "member 1 rebuilds the name";
    }
  }
}

TEST(Sequence, MemberNames) {
  // Member i has the number first + i - 1: from -2, members 1, 3 and 5 are -2, 0 and 2. The sign
  // stands outside the two padded digits.
  QSeqInfo seq{"/x/take", ".png", -2, 5, 2};
  std::string n;
  SeqFileName(seq, 1, n);
  EXPECT_EQ(n, "/x/take-02.png");
  SeqFileName(seq, 3, n);
  EXPECT_EQ(n, "/x/take00.png");
  SeqFileName(seq, 5, n);
  EXPECT_EQ(n, "/x/take02.png");
  QSeqInfo wide{"p", ".bmp", 998, 3, 3};
  SeqFileName(wide, 3, n);
  EXPECT_EQ(n, "p1000.bmp");  // more digits than the first member
}

TEST(Sequence, OutputBlocks) {
  QSeqInfo seq;
  EXPECT_FALSE(SeqOutputBlock("/o/out.bmp", 1, seq));
  ASSERT_TRUE(SeqOutputBlock("/o/out.bmp", 3, seq));
  std::string n;
  SeqFileName(seq, 1, n);
  EXPECT_EQ(n, "/o/out0.bmp");
  SeqFileName(seq, 3, n);
  EXPECT_EQ(n, "/o/out2.bmp");
  // Numbering starts at 0, so 250 frames end at 249 and need three digits, while 3 frames end at 2
  // and need one.
  ASSERT_TRUE(SeqOutputBlock("/o/clip.bmp", 250, seq));
  SeqFileName(seq, 1, n);
  EXPECT_EQ(n, "/o/clip000.bmp");
  SeqFileName(seq, 250, n);
  EXPECT_EQ(n, "/o/clip249.bmp");
  ASSERT_TRUE(SeqOutputBlock("/o/out7.bmp", 3, seq));  // a number makes a sequence
  SeqFileName(seq, 3, n);
  EXPECT_EQ(n, "/o/out9.bmp");
  // With a number in the name even one frame makes a block, unlike out.bmp above.
  ASSERT_TRUE(SeqOutputBlock("/o/out7.bmp", 1, seq));
}

TEST(Sequence, FileExistsNeedsASizeAboveZero) {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "ts_seq_exists";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "m01.bmp") << "data";
  std::ofstream(dir / "m02.bmp");  // empty
  std::string prefix = (dir / "m").string();
  double size = -1;
  EXPECT_TRUE(SeqFileExists(prefix, ".bmp", 1, 2, size));
  EXPECT_EQ(size, 4);
  // Member 2 exists with no bytes and member 3 was not created; both count as absent.
  EXPECT_FALSE(SeqFileExists(prefix, ".bmp", 2, 2, size));
  EXPECT_FALSE(SeqFileExists(prefix, ".bmp", 3, 2, size));
  std::filesystem::remove_all(dir);
}

TEST(Sequence, KindOf) {
  EXPECT_EQ(UniKindOf(ffBMP, 1), ukSingle);
  EXPECT_EQ(UniKindOf(ffBMP, 2), ukSequence);
  EXPECT_EQ(UniKindOf(ffGIF, 1), ukSingle);
  // Several GIF frames live in one file and make a movie, where several BMP frames make a
  // sequence.
  EXPECT_EQ(UniKindOf(ffGIF, 7), ukMovie);
  EXPECT_EQ(UniKindOf(ffWAV, 0), ukMovie);
  EXPECT_EQ(UniKindOf(ffHAV, 1), ukMovie);
  EXPECT_EQ(UniKindOf(ffNone, 1), ukUnknown);
  EXPECT_EQ(UniKindOf(42, 1), ukUnknown);
}

}  // namespace
}  // namespace ts
