/*
 * Checks the text, number, time, date, path, arithmetic and file helpers against known results,
 * largely from tables whose input is printed when a row fails. Time texts are tested in both
 * directions, so the writer SecToStr and the reader StrToSec have to agree on cutting, signs and
 * field order. Tests that touch the disk use the FileHelpers fixture and build their files through
 * Path. The locale test changes state of the whole process and has to restore it before other
 * tests run.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cmath>

#include "tests/common/CleanState.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {
namespace {

using CoreTest = testing::CoreTablesTest;

// The second argument packs a mode and a width: below 100 it is a width padded with blanks, from
// 100 it adds thousands separators, and from 200 it pads with zeros. So 107 means separators in 7
// places, "  1,234", and 203 means three digits, "007". A number wider than its field is never
// cut.
TEST(Helpers, IntToStrEx) {
  struct Row {
    uint32_t v;
    int32_t w;
    const char* out;
  } rows[] = {{1234567, 100, "1,234,567"},
              {7, 203, "007"},
              {42, 5, "   42"},
              {0, 0, "0"},
              {123, 2, "123"},
              {1234, 107, "  1,234"},
              {999, 100, "999"},
              {1000, 100, "1,000"},
              {static_cast<uint32_t>(-1), 0, "4294967295"},
              {12345, 203, "12345"}};
  for (const Row& r : rows) EXPECT_EQ(IntToStrEx(r.v, r.w), r.out) << r.v << " " << r.w;
  EXPECT_EQ(IntToStrSep(-1234567), "-1,234,567");
  // The value needs more than 32 bits, so a narrowing step inside would change the text.
  EXPECT_EQ(IntToStrSep(int64_t(5) << 40), "5,497,558,138,880");
}

TEST(Helpers, FloatTexts) {
  // The arguments are width, decimals and value.
  EXPECT_EQ(FloatToStrEx(8, 2, 3.14159), "    3.14");
  EXPECT_EQ(FloatToStrEx(0, 0, 2.5), "2");  // ties to even
  EXPECT_EQ(TrimFloatToStr(0, 3, 2.500), "2.5");
  EXPECT_EQ(TrimFloatToStr(0, 3, 2.0), "2");
  EXPECT_EQ(TrimFloatToStr(0, 0, 100.0), "100");  // integer zeros stay
  EXPECT_EQ(CutZeroDecimals("12.50000   "), "12.5");
  EXPECT_EQ(CutZeroDecimals("0.000"), "0");
  EXPECT_EQ(CutZeroDecimals("0"), "0");
  // A size of exactly 1024 kB keeps the smaller unit; one byte more moves on to MB.
  EXPECT_EQ(GetFileSizeStr(1048576), "1024.0 kB");
  EXPECT_EQ(GetFileSizeStr(1048577), "1.0 MB");
  EXPECT_EQ(GetFileSizeStr(1536.0 * (1 << 30)), "1.5 TB");
  EXPECT_EQ(GetFileSizeStr(3.0 * (1 << 30)), "3.0 GB");
  // At most 15 significant digits, then zeros: no binary noise in long fixed texts.
  struct Row {
    // The limit counts from the first nonzero digit, so 2 / 300000 shows five zeros and then
    // fifteen digits. 123456789012345678 is rounded to 123456789012346 and filled up with three
    // zeros. The 1e300 row needs more than 300 characters, so a small fixed buffer would not do.
    int32_t decimals;
    double value;
    std::string text;
  } rows[] = {{20, 29.97, "29.97000000000000000000"},
              {20, -29.97, "-29.97000000000000000000"},
              {30, 0.1, "0.100000000000000000000000000000"},
              {30, 1.0 / 3, "0.333333333333333000000000000000"},
              {30, 1e-20, "0.000000000000000000010000000000"},
              {20, 2.0 / 3e5, "0.00000666666666666667"},
              {0, 123456789012345678.0, "123456789012346000"},
              {1, 99999999999999.99, "100000000000000.0"},
              {2, 0.125, "0.12"},  // few digits: the direct conversion, ties to even
              {14, 0.1, "0.10000000000000"},
              {3, 1e300, "1" + std::string(300, '0') + ".000"}};
  for (const Row& r : rows) EXPECT_EQ(FloatToStrEx(0, r.decimals, r.value), r.text) << r.value;
  EXPECT_EQ(TrimFloatToStr(0, 50, 0.1), "0.1");
  EXPECT_EQ(TrimFloatToStr(0, 50, 29.97), "29.97");
  EXPECT_EQ(CutZeroDecimals(FloatToStrEx(0, 20, 23.976)), "23.976");
  // The fraction is cut, not rounded.
  EXPECT_EQ(BigNumToStr(false, 1234.9), "1234");
  EXPECT_EQ(BigNumToStr(true, 5e9), "5,000,000,000");
  // Groups are counted from the right, so the short one comes first.
  EXPECT_EQ(InsertSep("abcdefg", ".", 2), "a.bc.de.fg");
}

// Digits are cut toward zero, but binary noise must not cost one: 0.29 * 100 is 28.999999999999996
// in a double, and plain truncation would give 0.28. Negative decimals act like zero, and 1e300
// comes back unchanged although no integer type could hold it scaled.
TEST(Helpers, RoundExCuts) {
  struct Row {
    int32_t d;
    double v, out;
  } rows[] = {{2, 1.999, 1.99},   {2, 0.29, 0.29}, {2, 0.57, 0.57}, {3, 1.001, 1.001}, {0, 2.9, 2},
              {2, -1.999, -1.99}, {1, 0.7, 0.7},   {12, 1.5, 1.5},  {-3, 7.9, 7},      {2, 1e300, 1e300}};
  for (const Row& r : rows) EXPECT_DOUBLE_EQ(RoundEx(r.d, r.v), r.out) << r.d << " " << r.v;
}

// The whole text has to be a plain decimal number, blanks around it aside; otherwise the fallback
// 9 is returned. The C library's strtod would accept "nan", "inf" and "0x10", so these rows need a
// check of their own.
TEST(Helpers, StrToFloatDefAndHex) {
  struct Row {
    const char* in;
    double out;
  } rows[] = {{"  2.5 ", 2.5}, {"-3", -3}, {"+4.25", 4.25}, {"1e3", 1000}, {"", 9},     {"1.5x", 9},
              {"nan", 9},      {"inf", 9}, {"--1", 9},      {"+-1", 9},    {".5", 0.5}, {"0x10", 9}};
  for (const Row& r : rows) EXPECT_EQ(StrToFloatDef(r.in, 9), r.out) << r.in;
  EXPECT_EQ(HexToInt("ff", -1), 255);
  EXPECT_EQ(HexToInt("AbC", -1), 0xABC);
  EXPECT_EQ(HexToInt("", -1), -1);
  EXPECT_EQ(HexToInt("1g", -1), -1);
  // All 32 bits are accepted and read as a signed value. The fallback is 0 here so that -1 can
  // only be the parsed result.
  EXPECT_EQ(HexToInt("FFFFFFFF", 0), -1);
  EXPECT_EQ(DigitsToInt("1234abc"), 1234);
  EXPECT_EQ(DigitsToInt("x"), 0);
}

TEST(Helpers, SmallTexts) {
  EXPECT_EQ(PluralStr(1, "file", "files"), "file");
  EXPECT_EQ(PluralStr(0, "file", "files"), "files");
  // The three dots count towards the limit: 6 leaves room for three letters.
  EXPECT_EQ(CutWithElipsis("abcdefgh", 6), "abc...");
  EXPECT_EQ(CutWithElipsis("abcdef", 6), "abcdef");
  // The limit counts characters, not bytes: one two-byte letter and three dots make 4, though they
  // take 5 bytes.
  EXPECT_EQ(CutWithElipsis("\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6", 4), "\xC3\xA4...");  // whole characters
  // The separator appears only when both sides have text.
  EXPECT_EQ(AppendWithSep("a", ", ", "b"), "a, b");
  EXPECT_EQ(AppendWithSep("", ", ", "b"), "b");
  EXPECT_EQ(AppendWithSep("a", ", ", ""), "a");
  EXPECT_EQ(RepChar('-', 3), "---");
  EXPECT_EQ(RepChar('-', -3), "");
}

// Without flags, leading fields appear only when needed, and milliseconds only when there are
// some: 3725.5 is 1 * 3600 + 2 * 60 + 5.5, hence "01:02:05.500". Flags 1, 2, 4 and 8 force hours,
// minutes, seconds and milliseconds to show, and 16 hides the milliseconds. Hours may take more
// than two digits, and a value that is not a number gives an empty text.
TEST(Helpers, SecToStr) {
  struct Row {
    double s;
    int32_t flags;
    const char* out;
  } rows[] = {{3725.5, 0, "01:02:05.500"},
              {65, 0, "01:05"},
              {5, 0, "05"},
              {0.25, 0, "0.250"},
              {0, 0, ""},
              {0, 4, "00"},
              {0, 8, "0.000"},
              {0, 1, "00:00:00"},
              {3725.5, 16, "01:02:05"},
              {1.001, 0, "01.001"},
              {0.29, 0, "0.290"},
              {59.999, 0, "59.999"},
              {360000, 0, "100:00:00"},
              {61, 2, "01:01"},
              {7, 2, "00:07"},
              {-65, 0, "-01:05"},
              {NAN, 0, ""}};
  for (const Row& r : rows) EXPECT_EQ(SecToStr(r.flags, r.s), r.out) << r.s << " " << r.flags;
}

// Up to three fields are read, the last being seconds, and an empty field or a bare decimal point
// is refused. Digits after the third decimal are dropped, so "1:02:05.0005" is 3725.
TEST(Helpers, StrToSec) {
  struct Row {
    const char* in;
    double out;
  } rows[] = {{"1:02:05.5", 3725.5}, {"90", 90},    {"2:30", 150}, {"1:x", -1},   {"   ", -1}, {"1:2:3:4", -1},
              {"0.250", 0.25},       {"-5", -5},    {"+5", 5},     {"1.5.5", -1}, {"1:", -1},  {":5", -1},
              {"10:00:00", 36000},   {"01:05", 65}, {"5.", -1},    {"", -1},      {"a", -1},   {"1:02:05.0005", 3725}};
  for (const Row& r : rows) EXPECT_DOUBLE_EQ(StrToSec(r.in, -1), r.out) << r.in;
}

// "-1:05" is -(60 + 5) = -65, not -60 + 5 = -55. The fallback is 99 because -1 would look like a
// valid negative time.
TEST(Helpers, StrToSecLeadingMinusNegatesTheWholeTime) {
  struct Row {
    const char* in;
    double out;
  } rows[] = {{"-00:01:05.000", -65},
              {"-1:05", -65},
              {" -1:02:05.5 ", -3725.5},
              {"-0.500", -0.5},
              {"-5.5", -5.5},
              {"-5", -5},
              {"-0", 0},
              {"--5", 99},
              {"-+5", 99},
              {"-", 99},
              {"-:5", 99},
              {"- 5", 99}};
  for (const Row& r : rows) EXPECT_DOUBLE_EQ(StrToSec(r.in, 99), r.out) << r.in;
  // what the time writer shows for a negative time reads back as that time
  for (double t : {-65.0, -0.25, -3725.5, -59.999}) {
    const std::string text = SecToStr(STS_MS, t);
    EXPECT_DOUBLE_EQ(StrToSec(text, 99), t) << text;
  }
}

TEST(Helpers, FrameTimesRoundTrip) {
  // Film and video rates whose frame times are rarely whole milliseconds, except at 25.
  const double rates[] = {24000.0 / 1001.0, 25.0, 30000.0 / 1001.0};
  for (double fps : rates) {
    for (int k = 0; k < 200000; k += 7) {
      const double t = k / fps;
      // Frame 7 at 30000/1001 starts at 0.23357 s and is written as .233; read back, 0.233 * 29.97
      // = 6.98, which rounds to 7 again.
      const std::string text = SecToStr(STS_SECONDS | STS_MS, t);
      const double back = StrToSec(text, -1);
      // A value read back slightly too low would be cut to the previous millisecond here.
      ASSERT_EQ(SecToStr(STS_SECONDS | STS_MS, back), text) << fps << " frame " << k;
      // The text may lie up to a millisecond early but not late; 1e-9 only allows for the
      // conversion to double.
      ASSERT_LE(back, t + 1e-9) << text;
      ASSERT_GT(back, t - 0.001) << text;
      ASSERT_EQ(std::lround(back * fps), k) << text;
    }
  }
}

TEST(Helpers, Dates) {
  // Days count from 1899-12-30 and the fraction is the time of day, which the date ignores.
  EXPECT_EQ(DateToAnsiStr(37426.5), "2002-06-19");
  EXPECT_EQ(DateToAnsiStr(0), "1899-12-30");
  // The year is padded to four places with blanks, not zeros.
  EXPECT_EQ(DateToAnsiStr(-693593), "   1-01-01");
  EXPECT_EQ(DateToAnsiStr(1e300), "");
  QStopwatch sw;
  StopwatchStart(sw);
  double e = StopwatchRead(sw);
  EXPECT_GE(e, 0);
  // A wide limit, so that a slow machine does not fail the test.
  EXPECT_LT(e, 60);
}

TEST(Helpers, PathTexts) {
  EXPECT_EQ(AddBS("/a/b"), "/a/b/");
  EXPECT_EQ(AddBS("/a/b/"), "/a/b/");
  // An empty path stays empty; a slash added to it would turn it into the root folder.
  EXPECT_EQ(AddBS(""), "");
  EXPECT_EQ(RemoveBS("/a/b//"), "/a/b");
  // The root keeps its slash, while elsewhere every trailing one goes.
  EXPECT_EQ(RemoveBS("/"), "/");
  struct Row {
    // Only the last extension is replaced, a missing dot is supplied, and an empty extension
    // removes the old one. A dot in a folder name does not count, so "/d.x/noext" gets its
    // extension at the end.
    const char *name, *ext, *out;
  } rows[] = {{"a.b.txt", "avi", "a.b.avi"},
              {"noext", ".avi", "noext.avi"},
              {"x.avi", "", "x"},
              {"/d.x/noext", "avi", "/d.x/noext.avi"}};
  for (const Row& r : rows) EXPECT_EQ(ForceFileExt(r.name, r.ext), r.out) << r.name;
  std::string f, b, e;
  SplitFileName("/home/me/clip.part.avi", f, b, e);
  // The folder keeps its slash and the extension its dot, so the three parts join up to the full
  // path again.
  EXPECT_EQ(f + "|" + b + "|" + e, "/home/me/|clip.part|.avi");
  SplitFileName("plain", f, b, e);
  EXPECT_EQ(f + "|" + b + "|" + e, "|plain|");
  EXPECT_EQ(GetPathRoot("  /home/x "), "/");
  EXPECT_EQ(GetPathRoot("rel/x"), "");
  EXPECT_EQ(GetPathRoot(""), "");
  std::string app = GetAppDir();
  EXPECT_EQ(app.back(), '/');
  EXPECT_TRUE(DirExists(app));
  // The path exists but leads to a program file, so existing alone is not enough.
  EXPECT_FALSE(DirExists("/proc/self/exe"));
}

TEST(Helpers, Arithmetic) {
  EXPECT_EQ(RangeInt(5, 10, 1), 10);  // min wins
  EXPECT_EQ(RangeInt(-5, 0, 9), 0);
  EXPECT_EQ(WrapAround(-1, 0, 9), 9);
  EXPECT_EQ(WrapAround(10, 0, 9), 0);
  // Rounds up to a multiple of the second value; a zero divisor returns the number unchanged.
  EXPECT_EQ(DivHigher(10, 4), 12);
  EXPECT_EQ(DivHigher(12, 4), 12);
  EXPECT_EQ(DivHigher(5, 0), 5);
  // The result is at least one whole step, so 1 gives 4 and not 0. Halves go up: 10 / 4 = 2.5
  // gives 3 * 4 = 12.
  EXPECT_EQ(DivNearest(1, 4), 4);
  EXPECT_EQ(DivNearest(10, 4), 12);
  EXPECT_EQ(DivNearest(9, 4), 8);
  EXPECT_EQ(DivHigher(INT32_MAX, 16), INT32_MAX);  // clamped, no overflow
  EXPECT_DOUBLE_EQ(DivNearestF(0.2, 1.0), 1.0);
  EXPECT_DOUBLE_EQ(DivNearestF(7.6, 2.5), 7.5);
  EXPECT_EQ(BitsToBytes(12), 2);
  // The built-in tolerance lies between 0.00005 and 0.0002.
  EXPECT_TRUE(FloatEqual(1.0, 1.00005));
  EXPECT_FALSE(FloatEqual(1.0, 1.0002));
  EXPECT_EQ(FloatCompare(2, 1, 0.5), 1);
  EXPECT_EQ(FloatCompare(1, 2, 0.5), -1);
  // A difference of 0.4 is within the given 0.5, so the values count as equal.
  EXPECT_EQ(FloatCompare(1, 1.4, 0.5), 0);
  EXPECT_EQ(SwapWord(0x1234), 0x3412);
  EXPECT_EQ(SwapLong(0x12345678u), 0x78563412u);
}

class FileHelpers : public CoreTest {};

TEST_F(FileHelpers, NumbersIgnoreLocale) {
  // a German locale built here, so the C library really uses "," for decimals
  ASSERT_EQ(testing::RunTool({"localedef", "-i", "de_DE", "-f", "UTF-8", Path("de_DE.UTF-8")}, nullptr,
                             testing::ToolStderr::kDiscard)
                .status,
            0);
  ::setenv("LOCPATH", dir_.c_str(), 1);
  // LOCPATH has to be set before this call, because glibc searches that folder while loading the
  // locale.
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  // Proves that the comma is really in force; without it the checks below would pass for the wrong
  // reason.
  EXPECT_STREQ(probe, "1,5");
  EXPECT_EQ(FloatToStrEx(0, 2, 1.5), "1.50");
  EXPECT_EQ(TrimFloatToStr(0, 3, 1234.5), "1234.5");
  EXPECT_EQ(StrToFloatDef("1.5", 0), 1.5);
  EXPECT_EQ(StrToFloatDef("1,5", -1), -1);
  EXPECT_EQ(StrToSec("1:02.5", -1), 62.5);
  EXPECT_EQ(SecToStr(0, 62.5), "01:02.500");
  // The locale belongs to the whole process and would otherwise reach later tests.
  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
}

TEST_F(FileHelpers, UniqueNameIsCreatedExclusively) {
  // The numbered file is created as well as named, so the next call moves on to another number.
  EXPECT_EQ(GetUniqueFileName(Path("log.txt")), Path("log1.txt"));  // the plain name is never used
  EXPECT_TRUE(std::filesystem::exists(Path("log1.txt")));
  testing::WriteAll(Path("victim"), "keep me");
  ASSERT_EQ(::symlink(Path("victim").c_str(), Path("log2.txt").c_str()), 0);  // a planted link
  // The link already occupies log2.txt, so the search goes on. Opening it instead would have
  // written through to the victim file.
  EXPECT_EQ(GetUniqueFileName(Path("log.txt")), Path("log3.txt"));
  EXPECT_EQ(testing::ReadAll(Path("victim")), "keep me");
  // Nothing can be created in a missing folder, yet the first candidate name is still returned.
  EXPECT_EQ(GetUniqueFileName(Path("missing/log.txt")), Path("missing/log1.txt"));
}

TEST_F(FileHelpers, TempDirIsPrivate) {
  std::string t = GetTempDir();
  ASSERT_FALSE(t.empty());
  struct stat st {};
  // lstat does not follow links, so a link to a folder would fail the check below.
  ASSERT_EQ(::lstat(t.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(FileHelpers, DeleteFilesOnlyRegularFilesAndNeverEverything) {
  for (const char* n : {"tstemp1.hav", "tstemp22.hav", "tstemp.txt", "other.hav"}) testing::WriteAll(Path(n), "x");
  std::filesystem::create_directory(Path("tstempdir.hav"));
  testing::WriteAll(Path("outside"), "x");
  ASSERT_EQ(::symlink(Path("outside").c_str(), Path("tstemplink.hav").c_str()), 0);
  // The name acts as the pattern tstemp*.hav, which also matches the folder and the link; only the
  // two regular files are removed and counted.
  EXPECT_EQ(DeleteFilesLike(Path("tstemp.hav")), 2);
  EXPECT_FALSE(std::filesystem::exists(Path("tstemp1.hav")));
  EXPECT_TRUE(std::filesystem::exists(Path("tstemp.txt")));
  EXPECT_TRUE(std::filesystem::exists(Path("other.hav")));
  EXPECT_TRUE(std::filesystem::is_directory(Path("tstempdir.hav")));
  EXPECT_TRUE(std::filesystem::is_symlink(Path("tstemplink.hav")));
  EXPECT_TRUE(std::filesystem::exists(Path("outside")));
  // Patterns without any fixed letters are refused, although files that match them are present.
  for (const char* bare : {"*", "*.*", "?*", "*."}) EXPECT_EQ(DeleteFiles(Path(bare)), 0) << bare;
  EXPECT_EQ(DeleteFiles("*.x"), 0);  // shorter than 4 characters
  EXPECT_TRUE(std::filesystem::exists(Path("other.hav")));
  EXPECT_EQ(DeleteFiles(Path("oth?r.*")), 1);
}

TEST_F(FileHelpers, FileToStrAndBack) {
  StrToFile(Path("s.txt"), "line1\r\nline2", false);
  EXPECT_TRUE(ErrNone());
  StrToFile(Path("s.txt"), "line3", true);
  // The old content shows that reading replaces the string instead of adding to it.
  std::string text = "junk";
  FileToStr(Path("s.txt"), text);
  // Appending put one line break between the two texts and left none at the end.
  EXPECT_EQ(text, "line1\r\nline2\r\nline3");
  FileToStr(Path("missing.txt"), text);  // no exception, the error stays
  EXPECT_EQ(text, "");
  EXPECT_EQ(ErrGetText(), "Cannot open file: " + Path("missing.txt"));
  // The failed open must not leave a handle counted as open.
  EXPECT_EQ(FOpenCount(), 0);
  StrToFile(Path("none/s.txt"), "x", false);
  // The earlier open error was never cleared, so the newer failure has to replace it.
  EXPECT_EQ(ErrCode(), kFileCreate);
}

}  // namespace
}  // namespace ts::testing
