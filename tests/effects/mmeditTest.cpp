/*
 * Exercises an edit list: a model with one list of files and two lists of blocks, video and audio,
 * where a block names its file by index and its partner by index in the other list. FileBlock and
 * Silence make raw blocks, and Append puts them in through the normal insert, which also works out
 * times and totals. The tests then look up positions, edit the lists and compare with numbers
 * worked out by hand, by Python or by a slow search. AddEntry makes file entries without a disk;
 * the MMFiles tests at the end write real pictures and examine them.
 */
#include "effects/mmedit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/ImgBasic.h"
#include "core/Memory.h"
#include "core/SndBasic.h"
#include "formats/ConForm.h"
#include "tests/common/Caught.h"
#include "tests/common/CleanState.h"
#include "tests/common/ToolRun.h"
#include "tests/formats/UniTestUtil.h"

namespace ts {
namespace {

using testing::Caught;
using testing::SaveMoviePictures;

// Category and code of an index error, in the form Caught returns.
const std::pair<int32_t, int32_t> kOutOfRange{kErrGeneral, kGenOutOfRange};
const std::pair<int32_t, int32_t> kNoError{0, 0};
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Both ends are inclusive: in 100 and out 199 make 100 quants, taken from a file of fileQuants
// quants. Times are not set here; they follow from the quants and freq when the block is inserted.
// A block made this way has no partner, so link is NOT_FOUND and linked is 0.
std::unique_ptr<QMMBlock> FileBlock(int32_t file, int32_t in, int32_t out, int32_t fileQuants, double freq) {
  auto b = MMBlock_New();
  *b = QMMBlock{};
  b->fileIndex = file;
  b->inQuant = in;
  b->outQuant = out;
  b->fileQuants = fileQuants;
  b->freq = freq;
  return b;
}

// A silence counts its own quants at 8000 per second and must start at 0 and end at the last one:
// 2.5 seconds make 20000 quants, 0 to 19999. MMBlockValid refuses a silence that breaks this.
std::unique_ptr<QMMBlock> Silence(double seconds) {
  auto b = MMBlock_New();
  *b = QMMBlock{};
  b->fileIndex = kMMSilence;
  b->silenceLen = seconds;
  b->fileQuants = int32_t(seconds * kMMSilenceFreq);
  b->outQuant = b->fileQuants - 1;
  b->freq = kMMSilenceFreq;
  return b;
}

// Goes through the full insert, so frequency, block times and list totals are up to date after
// each call and a test can read them at once.
void Append(QMMBlockList& list, std::unique_ptr<QMMBlock> b) {
  MMBlock_Insert(list, int32_t(list.blocks.size()), std::move(b));
}

void AddEntry(QMMFileList& files, const std::string& name, int32_t kind) {
  auto e = std::make_unique<QMMFileInfo>();
  // For a name without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is
  // used.
  e->shortName = name.substr(name.rfind('/') + 1);
  e->info.fileName = name;
  e->info.kind = kind;
  e->info.formatId = ffTGA;
  files.push_back(std::move(e));
}

// Gives each test a fresh model. The model is set up after the base class and released before it.
class MMEdit : public testing::CleanState {
 protected:
  void SetUp() override {
    testing::CleanState::SetUp();
    MMInit(model);
  }
  void TearDown() override {
    MMDone(model);
    testing::CleanState::TearDown();
  }
  QMMEdit model;
};

// ---- stored block ----------------------------------------------------------

TEST_F(MMEdit, StoredBlockMatchesTheLayoutPackedByPython) {
  // The format is little-endian without padding: four integers, a double, two integers and four
  // doubles make 16 + 8 + 8 + 32 = 64 bytes per block. The order is file, in, out, file length,
  // frequency, linked, link, silence length, then in, out and file time. Python refuses a signed
  // integer above its range, so 2**32 is taken off to get -1357902468, the link of a block without
  // a partner.
  const char* script =
      "import struct, sys\n"
      "a = struct.pack('<4idii4d', 3, 100, 199, 250, 25.0, -1, 2, 0.0, 100 / 25, 200 / 25, 250 / 25)\n"
      "b = struct.pack('<4idii4d', -12345, 0, 19999, 20000, 8000.0, 0, 0xAF100D7C - 2**32, 2.5, 0.0, 2.5, 2.5)\n"
      "sys.stdout.write((a + b).hex())\n";
  const testing::ToolResult py = testing::RunTool({"python3", "-c", script});
  ASSERT_EQ(py.status, 0);
  // Two blocks of 64 bytes, each byte written as two hex digits.
  ASSERT_EQ(py.out.size(), 256u);
  std::vector<uint8_t> golden;
  for (size_t i = 0; i < py.out.size(); i += 2) golden.push_back(uint8_t(std::stoi(py.out.substr(i, 2), nullptr, 16)));

  // times come from our frequency routine, the golden ones from Python's division
  QMMBlockList& v = model.video;
  Append(v, FileBlock(3, 100, 199, 250, 25));
  // Set after the insert, straight in the stored block, to match the -1 and 2 in the first golden
  // record.
  v.blocks[0]->linked = -1;
  v.blocks[0]->link = 2;
  Append(v, Silence(2.5));
  std::vector<uint8_t> out;
  ByteWriter w(out);
  MMBlockStore(w, *v.blocks[0]);
  EXPECT_EQ(out.size(), kMMBlockSize);
  MMBlockStore(w, *v.blocks[1]);
  EXPECT_EQ(out, golden);

  ByteReader r(golden.data(), golden.size());
  QMMBlock a, b;
  ASSERT_TRUE(MMBlockLoad(r, a));
  ASSERT_TRUE(MMBlockLoad(r, b));
  EXPECT_EQ(a, *v.blocks[0]);
  EXPECT_EQ(b, *v.blocks[1]);
  std::vector<uint8_t> again;
  ByteWriter w2(again);
  MMBlockStore(w2, a);
  MMBlockStore(w2, b);
  EXPECT_EQ(again, golden);

  // one byte short: nothing read, the record unchanged
  QMMBlock keep = b;
  ByteReader shortR(golden.data(), kMMBlockSize - 1);
  EXPECT_FALSE(MMBlockLoad(shortR, keep));
  EXPECT_EQ(keep, b);
  // Starting one byte late makes the numbers meaningless, yet the first load succeeds: loading
  // looks at the length, and judging the values is left to MMBlockValid. The second load finds 63
  // bytes and must leave keep as it was.
  ByteReader tail(golden.data() + 1, kMMBlockSize * 2 - 1);  // one whole block, then 63 bytes
  QMMBlock first;
  EXPECT_TRUE(MMBlockLoad(tail, first));
  EXPECT_FALSE(MMBlockLoad(tail, keep));
  EXPECT_EQ(keep, b);
}

TEST(MMBlockValid, EachInvariantBrokenOnce) {
  QMMBlock file = *FileBlock(3, 100, 199, 250, 25);
  QMMBlock silence = *Silence(2.5);
  struct Case {
    const char* what;
    // A reference to one of the two sample blocks above, which outlive the table. Each case is
    // applied to a copy, so one change cannot leak into the next case.
    const QMMBlock& base;
    std::function<void(QMMBlock&)> change;
    bool valid;
  };
  // The limits come in pairs just inside and just outside. The quant counts of a silence follow
  // its length: 0.001 s * 8000 = 8 and 36000 s * 8000 = 288000000, so those rows change length,
  // count and end together to stay consistent.
  const Case cases[] = {
      {"file as made", file, [](QMMBlock&) {}, true},
      {"silence as made", silence, [](QMMBlock&) {}, true},
      {"first file", file, [](QMMBlock& b) { b.fileIndex = 0; }, true},
      {"file past the list", file, [](QMMBlock& b) { b.fileIndex = 4; }, false},
      {"negative file", file, [](QMMBlock& b) { b.fileIndex = -1; }, false},
      {"next to silence", file, [](QMMBlock& b) { b.fileIndex = kMMSilence + 1; }, false},
      {"whole file", file, [](QMMBlock& b) { b.inQuant = 0, b.outQuant = 249; }, true},
      {"one quant", file, [](QMMBlock& b) { b.outQuant = 100; }, true},
      {"negative in", file, [](QMMBlock& b) { b.inQuant = -1; }, false},
      {"in after out", file, [](QMMBlock& b) { b.inQuant = 200; }, false},
      {"out at file length", file, [](QMMBlock& b) { b.outQuant = 250; }, false},
      {"empty file", file, [](QMMBlock& b) { b.inQuant = b.outQuant = b.fileQuants = 0; }, false},
      {"lowest freq", file, [](QMMBlock& b) { b.freq = 0.001; }, true},
      {"highest freq", file, [](QMMBlock& b) { b.freq = 1000000; }, true},
      {"freq too low", file, [](QMMBlock& b) { b.freq = 0.0009; }, false},
      {"freq too high", file, [](QMMBlock& b) { b.freq = 1000000.5; }, false},
      {"freq NaN", file, [](QMMBlock& b) { b.freq = kNan; }, false},
      {"freq infinite", file, [](QMMBlock& b) { b.freq = INFINITY; }, false},
      {"shortest silence", silence, [](QMMBlock& b) { b.silenceLen = 0.001, b.fileQuants = 8, b.outQuant = 7; }, true},
      {"longest silence", silence,
       [](QMMBlock& b) { b.silenceLen = 36000, b.fileQuants = 288000000, b.outQuant = 287999999; }, true},
      {"silence too short", silence, [](QMMBlock& b) { b.silenceLen = 0.0009; }, false},
      {"silence too long", silence, [](QMMBlock& b) { b.silenceLen = 36000.5; }, false},
      {"silence NaN", silence, [](QMMBlock& b) { b.silenceLen = kNan; }, false},
      {"silence from 1", silence, [](QMMBlock& b) { b.inQuant = 1; }, false},
      {"silence short of its end", silence, [](QMMBlock& b) { b.outQuant -= 1; }, false},
      {"silence freq NaN", silence, [](QMMBlock& b) { b.freq = kNan; }, false},
  };
  for (const Case& c : cases) {
    QMMBlock b = c.base;
    c.change(b);
    // With four files the valid indexes are 0 to 3, so the block on file 3 passes and 4 is the
    // first to fail.
    EXPECT_EQ(MMBlockValid(b, 4), c.valid) << c.what;
  }
  EXPECT_TRUE(MMBlockValid(silence, 0)) << "a silence needs no file";
  EXPECT_FALSE(MMBlockValid(file, 0));
}

// ---- positions -------------------------------------------------------------

TEST_F(MMEdit, PositionsOfTwoBlocksAt25Fps) {
  QMMBlockList& v = model.video;
  Append(v, FileBlock(0, 0, 99, 100, 25));
  Append(v, FileBlock(1, 0, 99, 100, 25));
  EXPECT_EQ(v.totalQuants, 200);
  EXPECT_DOUBLE_EQ(v.totalTime, 8.0);
  EXPECT_DOUBLE_EQ(MMBlock_GetTimeByQuant(v, 150), 6.0);
  EXPECT_EQ(MMBlock_GetQuantByTime(v, 6.0), 150);

  struct Case {
    double time;
    int32_t block, posInFile, listQuant;
  };
  // 1.01 s is 25.25 quants and rounds to 25. 3.9998 s is 99.995 and would round to 100, but the
  // result is held at the block's last quant, 99. When no block is found the list quant still says
  // where the time lies: 0 before the start and for NaN, 100 in the gap before the second block,
  // and the total of 200 at the end.
  const Case cases[] = {
      {0.0, 0, 0, 0},
      {1.0, 0, 25, 25},
      {1.01, 0, 25, 25},
      {3.9998, 0, 99, 99},
      {3.99995, NOT_FOUND, NOT_FOUND, 100},  // within 0.0001 s of the block end: nothing
      {4.0, 1, 0, 100},                      // a block end belongs to the next block
      {6.0, 1, 50, 150},
      {7.99995, NOT_FOUND, NOT_FOUND, 200},
      {8.0, NOT_FOUND, NOT_FOUND, 200},
      {100.0, NOT_FOUND, NOT_FOUND, 200},
      {-1.0, NOT_FOUND, NOT_FOUND, 0},
      {kNan, NOT_FOUND, NOT_FOUND, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    // Starts from a value that is no expected result, so an output left unwritten shows up.
    int32_t block = 7, pos = 7, quant = 7;
    MMBlock_GetBlockByTime(v, block, pos, quant, c.time);
    EXPECT_EQ(block, c.block);
    EXPECT_EQ(pos, c.posInFile);
    EXPECT_EQ(quant, c.listQuant);
    // Unit 1 means that the position is a time; unit 0 means list quants.
    EXPECT_EQ(MMBlock_GetBlockIndex(v, 1, c.time), c.block);
    EXPECT_EQ(MMBlock_GetQuantByTime(v, c.time), c.listQuant);
  }

  const struct {
    double quant;
    int32_t block, posInFile;
    double time;
  } quants[] = {
      {0, 0, 0, 0.0},
      {99, 0, 99, 3.96},
      {99.9, 0, 99, 3.96},
      {100, 1, 0, 4.0},
      {199, 1, 99, 7.96},
      {200, NOT_FOUND, NOT_FOUND, NOT_GIVEN},
      {-1, NOT_FOUND, NOT_FOUND, NOT_GIVEN},
      {kNan, NOT_FOUND, NOT_FOUND, NOT_GIVEN},
      {3e9, NOT_FOUND, NOT_FOUND, NOT_GIVEN},
      {-3e9, NOT_FOUND, NOT_FOUND, NOT_GIVEN},
  };
  for (const auto& c : quants) {
    // Positions arrive as doubles, so 99.9 is cut down to quant 99 instead of rounding into the
    // next block. NaN and values beyond the int32_t range must find nothing.
    SCOPED_TRACE(c.quant);
    EXPECT_EQ(MMBlock_GetBlockIndex(v, 0, c.quant), c.block);
    int32_t file = 55, pos = 7;
    MMBlock_GetBlockInfo(v, 0, file, pos, c.quant);
    EXPECT_EQ(pos, c.posInFile);
    // The two blocks use files 0 and 1, so block and file index agree here and one column serves
    // both.
    EXPECT_EQ(file, c.block == NOT_FOUND ? 55 : c.block) << "file left unchanged when no block holds it";
    // Converting NaN or a value outside the int32_t range is undefined in C++, so those rows skip
    // the routine that takes an integer.
    if (std::isfinite(c.quant) && std::fabs(c.quant) < 2e9) {
      EXPECT_DOUBLE_EQ(MMBlock_GetTimeByQuant(v, int32_t(c.quant)), c.time);
    }
  }
  EXPECT_EQ(MMBlock_GetBlockIndex(v, 2, 10), NOT_FOUND) << "unknown unit";
}

TEST_F(MMEdit, FirstBlockStartingInsideItsFile) {
  QMMBlockList& v = model.video;
  // The block plays file quants 100 to 199, so its position in the file and its position in the
  // list differ by 100: at 2.0 s it is 50 quants in, which is list quant 50 and file quant 150.
  Append(v, FileBlock(0, 100, 199, 250, 25));
  Append(v, FileBlock(1, 0, 9, 10, 25));
  int32_t block = 0, pos = 0, quant = 0;
  MMBlock_GetBlockByTime(v, block, pos, quant, 2.0);
  EXPECT_EQ(block, 0);
  EXPECT_EQ(pos, 150);
  EXPECT_EQ(quant, 50);
  int32_t file = -1;
  MMBlock_GetBlockInfo(v, 1, file, pos, 4.2);  // 0.2 s into the second block
  EXPECT_EQ(file, 1);
  EXPECT_EQ(pos, 5);
  MMBlock_GetBlockInfo(v, 0, file, pos, 50);
  EXPECT_EQ(file, 0);
  EXPECT_EQ(pos, 150);
  EXPECT_DOUBLE_EQ(MMBlock_GetTimeByQuant(v, 50), 2.0);
  EXPECT_DOUBLE_EQ(MMBlock_GetFirstItem(v, 1, 1), 4.0);
}

TEST_F(MMEdit, RoundingToEvenAtTwoQuantsPerSecond) {
  QMMBlockList& a = model.audio;
  Append(a, FileBlock(0, 0, 9, 10, 2));
  const struct {
    double time;
    int32_t quant;
  } cases[] = {{0.25, 0}, {0.75, 2}, {1.25, 2}, {1.75, 4}, {0.3, 1}, {4.9, 9}};
  // Two quants per second put quarter seconds exactly on a tie, which goes to the even neighbour:
  // 0.25 s is 0.5 and gives 0, 1.25 s is 2.5 and gives 2, 1.75 s is 3.5 and gives 4. 4.9 s is 9.8
  // and would give 10, but it is held at the last quant, 9.
  for (const auto& c : cases) EXPECT_EQ(MMBlock_GetQuantByTime(a, c.time), c.quant) << c.time;
}

TEST_F(MMEdit, MixedListInBothUnits) {
  QMMBlockList& v = model.audio;
  Append(v, FileBlock(0, 0, 49, 50, 25));       // 2 s
  Append(v, FileBlock(1, 10, 39, 100, 29.97));  // 30 frames
  Append(v, Silence(1.5));                      // 12000 quants
  // The second block plays 30 quants, 10 to 39, at 29.97 per second, so it lasts about 1.001 s.
  const double ntsc = 30 / 29.97;
  EXPECT_EQ(v.totalQuants, 12080);
  EXPECT_DOUBLE_EQ(v.totalTime, 3.5 + ntsc);
  // Entry k is where block k starts. The end of the list appears twice because the loop also asks
  // for indexes 3 and 4, which both give the end; index -1 is treated as 0.
  const double firstQ[] = {0, 50, 80, 12080, 12080};
  const double firstT[] = {0, 2.0, 2.0 + ntsc, 3.5 + ntsc, 3.5 + ntsc};
  for (int32_t i = -1; i <= 4; ++i) {
    SCOPED_TRACE(i);
    const size_t k = size_t(std::max(i, 0));
    EXPECT_DOUBLE_EQ(MMBlock_GetFirstItem(v, i, 0), firstQ[k]);
    EXPECT_DOUBLE_EQ(MMBlock_GetFirstItem(v, i, 1), firstT[k]);
    if (i >= 0 && i < 3) {
      // In quants the last item is one before the next block's first. In time the end of a block
      // equals the start of the next one, so nothing is taken off.
      EXPECT_DOUBLE_EQ(MMBlock_GetLastItem(v, i, 0), firstQ[k + 1] - 1);
      EXPECT_DOUBLE_EQ(MMBlock_GetLastItem(v, i, 1), firstT[k + 1]);
      EXPECT_EQ(MMBlock_GetLastItem(v, i, 2), NOT_GIVEN);
    }
  }
  EXPECT_EQ(MMBlock_GetFirstItem(v, 1, 2), NOT_GIVEN);
  EXPECT_EQ(MMBlock_GetFirstItem(v, 0, 2), 0.0) << "the first block starts at 0 in any unit";

  EXPECT_DOUBLE_EQ(MMBlock_GetTimeByQuant(v, 60), 2.0 + 10 / 29.97);
  EXPECT_DOUBLE_EQ(MMBlock_GetTimeByQuant(v, 80), 2.0 + ntsc);
  // Rounding is done on the position in the file, not on the list: 0.5 s into the block is 14.985
  // quants, plus its in point 10 is 24.985. Taking the 10 off again leaves 15, and the 50 quants
  // of the first block give 65.
  EXPECT_EQ(MMBlock_GetQuantByTime(v, 2.5), 65);    // file frame round(24.985) = 25, 15 frames into the block
  EXPECT_EQ(MMBlock_GetQuantByTime(v, 4.0), 8072);  // silence quant round(7991.99)
  int32_t file = 0, pos = 0;
  MMBlock_GetBlockInfo(v, 1, file, pos, 4.0);
  EXPECT_EQ(file, kMMSilence);
  EXPECT_EQ(pos, 7992);
  MMBlock_GetBlockInfo(v, 1, file, pos, 2.5);
  EXPECT_EQ(file, 1);
  EXPECT_EQ(pos, 25);
}

TEST_F(MMEdit, EmptyList) {
  QMMBlockList& v = model.video;
  for (int32_t i : {-5, 0, 1, 7}) {
    EXPECT_EQ(MMBlock_GetFirstItem(v, i, 0), 0.0);
    EXPECT_EQ(MMBlock_GetFirstItem(v, i, 1), 0.0);
  }
  for (double x : {-1.0, 0.0, 1.0, 1e9}) {
    EXPECT_EQ(MMBlock_GetBlockIndex(v, 0, x), NOT_FOUND);
    EXPECT_EQ(MMBlock_GetBlockIndex(v, 1, x), NOT_FOUND);
    EXPECT_EQ(MMBlock_GetQuantByTime(v, x), 0);
  }
  EXPECT_EQ(MMBlock_GetTimeByQuant(v, 0), NOT_GIVEN);
  // Unlike its counterpart for the first item, this routine has no answer without a block and
  // raises an error.
  EXPECT_EQ(Caught([&] { MMBlock_GetLastItem(v, 0, 0); }), kOutOfRange);
  EXPECT_EQ(MMBlock_GetFileByName(v, model.files, "x"), NOT_FOUND);
  // The range routines clamp to the list, so on an empty one they have nothing to do and stay
  // silent.
  EXPECT_EQ(Caught([&] {
              MMBlock_Delete(v, 0, 5);
              MMBlock_ChangeFreq(v, 0, 3, 10, 1);
              MMBlock_Update(v, 0);
              MMBlock_Copy(model.audio, model.files, 0, v, model.files, 0, 9);
            }),
            kNoError);
  EXPECT_EQ(v.totalQuants, 0);
  EXPECT_TRUE(model.audio.blocks.empty());
}

TEST_F(MMEdit, ListQuantsSaturateInsteadOfWrapping) {
  // two blocks of 2^31 - 1 sample frames each (more than 12 hours at 48 kHz)
  QMMBlockList& a = model.audio;
  // One block fits an int32_t exactly; two need about twice its range, so the quant total stops at
  // the largest value while the total time, a double, stays correct.
  const int32_t big = std::numeric_limits<int32_t>::max();
  Append(a, FileBlock(0, 0, big - 1, big, 48000));
  Append(a, FileBlock(0, 0, big - 1, big, 48000));
  EXPECT_EQ(a.totalQuants, big);
  EXPECT_DOUBLE_EQ(a.totalTime, 2.0 * big / 48000);
  EXPECT_EQ(MMBlock_GetFirstItem(a, 1, 0), double(big));
  EXPECT_EQ(MMBlock_GetLastItem(a, 1, 0), double(big));
  EXPECT_EQ(MMBlock_GetQuantByTime(a, 1e9), big);
  // Each block lasts 2147483647 / 48000 = 44739 s, so 50000 s falls in the second one. Its true
  // quant would be 2400000000, which does not fit and is capped as well.
  EXPECT_EQ(MMBlock_GetQuantByTime(a, 50000.0), big) << "inside the second block, past 2^31 quants";
  int32_t block = 0, pos = 0;
  double time = 0;
  // The first block holds quants 0 to big - 1, so big is the first quant of the second block.
  MMBlock_GetBlockByQuant(a, big, block, pos, time);
  EXPECT_EQ(block, 1);
  EXPECT_EQ(pos, 0);
  EXPECT_DOUBLE_EQ(time, double(big) / 48000);
}

TEST_F(MMEdit, FrequencyIsClampedAndTimesFollow) {
  QMMBlockList& v = model.video;
  Append(v, FileBlock(0, 10, 19, 40, 0));
  // The insert already raises a frequency of 0 to the minimum, so the times never divide by zero.
  EXPECT_EQ(v.blocks[0]->freq, kMMFreqMin);
  const struct {
    double given, kept;
  } cases[] = {{kNan, 0.001}, {-5, 0.001}, {0.0005, 0.001}, {2e6, 1e6}, {INFINITY, 1e6}, {10, 10}};
  // Values outside the range go to the nearest limit and NaN goes to the lower one. The block
  // plays 10 quants from 10 to 19 of 40, so with 0.001 the in time is 10000 s, the out time 20000
  // s and the file time 40000 s.
  for (const auto& c : cases) {
    MMBlock_ChangeFreq(v, 0, 1, c.given, 1);
    const QMMBlock& b = *v.blocks[0];
    EXPECT_EQ(b.freq, c.kept) << c.given;
    EXPECT_DOUBLE_EQ(b.inTime, 10 / c.kept);
    EXPECT_DOUBLE_EQ(b.outTime, 20 / c.kept);
    EXPECT_DOUBLE_EQ(b.fileTime, 40 / c.kept);
    EXPECT_DOUBLE_EQ(v.totalTime, 10 / c.kept);
  }
  Append(v, Silence(2.5));
  MMBlock_ChangeFreq(v, 1, 1, 44100, 1);
  // The times of a silence come from silenceLen and not from quants divided by frequency;
  // otherwise 20000 quants at 44100 would end after 0.45 s.
  EXPECT_EQ(v.blocks[1]->inTime, 0);
  EXPECT_EQ(v.blocks[1]->outTime, 2.5) << "a silence lasts its length at any frequency";
}

TEST_F(MMEdit, IndexesOutsideTheLists) {
  AddEntry(model.files, "/m/a.tga", ukSingle);
  QMMBlockList& v = model.video;
  // Each block has its own in point and frequency, so what remains after an edit shows which
  // blocks were touched.
  for (int32_t i = 0; i < 4; ++i) Append(v, FileBlock(0, i, i, 10, 10 + i));
  EXPECT_EQ(MMBlock_GetPtrByIndex(v, -1), nullptr);
  EXPECT_EQ(MMBlock_GetPtrByIndex(v, 4), nullptr);
  EXPECT_EQ(MMBlock_GetPtrByIndex(v, 3), v.blocks[3].get());
  EXPECT_EQ(MMFile_GetPtrByIndex(model, 1), nullptr);
  EXPECT_EQ(MMFile_GetPtrByIndex(model, NOT_FOUND), nullptr);
  EXPECT_EQ(MMFile_AddFromList(model.files, model.files, 1), NOT_FOUND);
  EXPECT_EQ(MMFile_AddFromList(model.files, model.files, -1), NOT_FOUND);
  EXPECT_EQ(MMFile_GetShortNameByIndex(model, 1), "");
  EXPECT_EQ(MMFile_GetShortNameByIndex(model, 0), "a.tga");

  // clamping: ends pulled into the list
  MMBlock_ChangeFreq(v, 2, 100, 50, 1);
  EXPECT_EQ(v.blocks[1]->freq, 11);
  EXPECT_EQ(v.blocks[2]->freq, 50);
  EXPECT_EQ(v.blocks[3]->freq, 50);
  MMBlock_ChangeFreq(v, -9, 1, 60, 1);
  EXPECT_EQ(v.blocks[0]->freq, 60);
  MMBlock_Update(v, 4);  // nothing
  MMBlock_Delete(v, 2, 0);
  EXPECT_EQ(v.blocks.size(), 4u) << "count 0 deletes nothing";
  // With the largest count, start plus count would overflow an int32_t, so the count must be cut
  // to the blocks left before the two are added.
  MMBlock_Delete(v, 3, INT32_MAX);
  ASSERT_EQ(v.blocks.size(), 3u);
  MMBlock_Delete(v, -100, 1);
  ASSERT_EQ(v.blocks.size(), 2u);
  // Blocks 3 and 0 have gone, so the former block 1 now leads and two quants remain.
  EXPECT_EQ(v.blocks[0]->inQuant, 1);
  EXPECT_EQ(v.totalQuants, 2);
  // Target and source positions are both clamped: 99 becomes the end of the target, -3 the start
  // of the source, and the count is cut to the two blocks there.
  MMBlock_Copy(model.audio, model.files, 99, v, model.files, -3, 99);
  EXPECT_EQ(model.audio.blocks.size(), 2u);
  // Source position 1 has one block left, the one with in point 2, and target -1 puts it in front.
  MMBlock_Copy(model.audio, model.files, -1, v, model.files, 1, 99);
  ASSERT_EQ(model.audio.blocks.size(), 3u);
  EXPECT_EQ(model.audio.blocks[0]->inQuant, 2);

  // routines that expect a valid index
  const struct {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"GetLastItem", [&] { MMBlock_GetLastItem(v, 2, 0); }},
      {"GetLastItem negative", [&] { MMBlock_GetLastItem(v, -1, 1); }},
      {"GetShortInfo", [&] { MMBlock_GetShortInfo(v, 2, 0); }},
      {"Insert past the end", [&] { MMBlock_Insert(v, 3, FileBlock(0, 0, 0, 1, 1)); }},
      {"Insert before the start", [&] { MMBlock_InsertQuick(v, -1, FileBlock(0, 0, 0, 1, 1)); }},
      {"Insert nothing", [&] { MMBlock_Insert(v, 0, nullptr); }},
      {"File delete", [&] { MMFile_Delete(model, 1); }},
      {"Short name of a negative index", [&] { MMFile_GetShortNameByIndex(model, -1); }},
  };
  // The list has two blocks here, so 2 is the first bad index for reading. An insert at 2 would
  // still be an append, so the insert case uses 3.
  for (const auto& c : cases) EXPECT_EQ(Caught(c.call), kOutOfRange) << c.what;
  EXPECT_EQ(v.blocks.size(), 2u);
  EXPECT_EQ(model.files.size(), 1u);

  // a file block whose file is gone
  v.blocks[1]->fileIndex = 5;
  EXPECT_EQ(Caught([&] { MMBlock_GetShortInfo(v, 1, 0); }), kOutOfRange);
  // The bad file belongs to the second of the two blocks, yet the first is not copied either:
  // files are checked before the target changes.
  EXPECT_EQ(Caught([&] { MMBlock_Copy(model.audio, model.files, 0, v, model.files, 0, 2); }), kOutOfRange);
  EXPECT_EQ(model.audio.blocks.size(), 3u) << "nothing copied";
}

// ---- partner links ---------------------------------------------------------

// Each block carries an id in fileQuants; the partner table is kept by id.
TEST_F(MMEdit, LinksFollowInsertsAndDeletesOfTheOtherList) {
  // A fixed seed makes the random walk repeat exactly. After each step the links, which are kept
  // by index, are compared with a table kept by id that no insert or delete can disturb.
  std::mt19937 rng(19);
  QMMBlockList* lists[2] = {&model.video, &model.audio};
  std::map<int32_t, int32_t> partner;  // id -> partner id
  int32_t nextId = 1;
  // The id in fileQuants never changes and is never reused, so it identifies a block wherever it
  // moves.
  auto make = [&] { return FileBlock(0, 0, 0, nextId++, 25); };
  auto indexOf = [](const QMMBlockList& l, int32_t id) {
    for (size_t i = 0; i < l.blocks.size(); ++i)
      if (l.blocks[i]->fileQuants == id) return int32_t(i);
    return NOT_FOUND;
  };
  // Joins two blocks in both directions. Indexes are stored in the blocks and ids in the table, so
  // call it only after both blocks are in their final places.
  auto pairAt = [&](size_t vi, size_t ai) {
    QMMBlock& vb = *model.video.blocks[vi];
    QMMBlock& ab = *model.audio.blocks[ai];
    vb.link = int32_t(ai), ab.link = int32_t(vi);
    vb.linked = ab.linked = -1;
    partner[vb.fileQuants] = ab.fileQuants;
    partner[ab.fileQuants] = vb.fileQuants;
  };
  for (int32_t i = 0; i < 20; ++i) {
    Append(model.video, make());
    Append(model.audio, make());
  }
  // Video 0 is joined to audio 19, video 2 to audio 17 and so on. The pairs cross each other, so
  // an edit moves some links and leaves others. Odd video blocks stay without a partner.
  for (size_t i = 0; i < 20; i += 2) pairAt(i, 19 - i);

  for (int step = 0; step < 600; ++step) {
    const int side = int(rng() % 2);
    QMMBlockList& changed = *lists[side];
    QMMBlockList& other = *lists[1 - side];
    const int32_t n = int32_t(changed.blocks.size());
    const int op = int(rng() % 3);
    // Lists shorter than four blocks are made to grow, so the walk does not run dry.
    if (op == 0 || n < 4) {  // insert a run of unpartnered blocks
      const int32_t at = int32_t(rng() % uint32_t(n + 1)), count = int32_t(1 + rng() % 3);
      for (int32_t k = 0; k < count; ++k) MMBlock_Insert(changed, at + k, make());
      // An insert shifts indexes in the changed list, and those are stored in the links of the
      // other list, so that one has to be corrected. One call covers the whole run.
      MMBlock_UpdateLinksAfterInsert(other, at, count);
    } else if (op == 1) {  // delete a run
      const int32_t at = int32_t(rng() % uint32_t(n)), count = std::min(int32_t(1 + rng() % 3), n - at);
      for (int32_t k = 0; k < count; ++k) {
        const int32_t id = changed.blocks[size_t(at + k)]->fileQuants;
        if (partner.count(id)) {
          // The partner's entry goes first, because its id is read from the entry that the next
          // line removes.
          partner.erase(partner[id]);
          partner.erase(id);
        }
      }
      MMBlock_Delete(changed, at, count);
      // Links to the deleted run are reset and links beyond it move down by count, so position and
      // count must be the same as in the delete.
      MMBlock_UpdateLinksAfterDelete(other, at, count);
    } else {  // a new pair: one insert into each list, each followed by the link routine on the other
      // Each insert is followed at once by the correction of the other list. The new blocks are
      // joined last: inserting into audio does not move vi, and a link set earlier would be
      // shifted by the correction.
      const int32_t vi = int32_t(rng() % (model.video.blocks.size() + 1));
      MMBlock_Insert(model.video, vi, make());
      MMBlock_UpdateLinksAfterInsert(model.audio, vi, 1);
      const int32_t ai = int32_t(rng() % (model.audio.blocks.size() + 1));
      MMBlock_Insert(model.audio, ai, make());
      MMBlock_UpdateLinksAfterInsert(model.video, ai, 1);
      pairAt(size_t(vi), size_t(ai));
    }
    for (int s = 0; s < 2; ++s)
      for (const auto& b : lists[s]->blocks) {
        auto p = partner.find(b->fileQuants);
        if (p == partner.end()) {
          ASSERT_EQ(b->link, NOT_FOUND) << "step " << step;
          ASSERT_EQ(b->linked, 0);
        } else {
          // The stored index is checked against a plain search for the partner's id.
          ASSERT_EQ(b->link, indexOf(*lists[1 - s], p->second)) << "step " << step;
          ASSERT_EQ(b->linked, -1);
        }
      }
  }
  EXPECT_FALSE(partner.empty()) << "the walk kept some pairs alive";
}

TEST_F(MMEdit, DeletingAPartnerResetsOnlyItsLink) {
  QMMBlockList& a = model.audio;
  for (int32_t i = 0; i < 5; ++i) Append(a, FileBlock(0, 0, 0, 1, 25));
  // Deleting 2 and 3 leaves link 1 alone, resets links 2 and 3, and moves 7 down to 5. The first
  // block has no link to begin with, so its linked value stays -1 as well: just a link that
  // pointed into the deleted run is cleared.
  const int32_t links[] = {NOT_FOUND, 1, 2, 3, 7};
  for (int32_t i = 0; i < 5; ++i) a.blocks[size_t(i)]->link = links[i], a.blocks[size_t(i)]->linked = -1;
  MMBlock_UpdateLinksAfterDelete(a, 2, 2);  // video blocks 2 and 3 went
  const int32_t want[] = {NOT_FOUND, 1, NOT_FOUND, NOT_FOUND, 5};
  const int32_t wantLinked[] = {-1, -1, 0, 0, -1};
  for (int32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(a.blocks[size_t(i)]->link, want[i]) << i;
    EXPECT_EQ(a.blocks[size_t(i)]->linked, wantLinked[i]) << i;
  }
  MMBlock_UpdateLinksAfterDelete(a, 0, 0);
  MMBlock_UpdateLinksAfterInsert(a, 0, -3);
  EXPECT_EQ(a.blocks[4]->link, 5) << "counts below 1 change nothing";
  a.blocks[4]->link = INT32_MAX;
  // INT32_MAX plus 5 does not fit, so the shift has to be held back for such a value.
  MMBlock_UpdateLinksAfterInsert(a, 0, 5);
  EXPECT_EQ(a.blocks[4]->link, INT32_MAX) << "a damaged link does not wrap";
}

// ---- removing unused files -------------------------------------------------

TEST_F(MMEdit, RemoveUnusedFilesKeepsOnlyTheUsedOne) {
  for (int32_t i = 0; i < 40; ++i) AddEntry(model.files, "/m/f" + std::to_string(i) + ".tga", ukSingle);
  Append(model.video, FileBlock(32, 0, 0, 1, 25));
  Append(model.audio, Silence(1));
  Append(model.audio, FileBlock(32, 0, 0, 1, 25));
  MMRemoveUnusedFiles(model);
  ASSERT_EQ(model.files.size(), 1u);
  EXPECT_EQ(model.files[0]->info.fileName, "/m/f32.tga");
  EXPECT_EQ(model.video.blocks[0]->fileIndex, 0);
  // The silence mark is no index into the file list, so the renumbering must pass it by.
  EXPECT_EQ(model.audio.blocks[0]->fileIndex, kMMSilence);
  EXPECT_EQ(model.audio.blocks[1]->fileIndex, 0);
}

TEST_F(MMEdit, RemoveUnusedFilesAgainstBruteForce) {
  std::mt19937 rng(32);
  for (int round = 0; round < 200; ++round) {
    MMDone(model);
    MMInit(model);
    const int32_t n = int32_t(rng() % 70);
    for (int32_t i = 0; i < n; ++i) AddEntry(model.files, "/m/f" + std::to_string(i), i % 3 == 0 ? ukSequence : 1);
    const int32_t blocks = int32_t(rng() % 12);
    for (int32_t k = 0; k < blocks; ++k) {
      QMMBlockList& l = rng() % 2 ? model.video : model.audio;
      // Without files this must be a silence; the test for n == 0 also keeps the modulo below from
      // dividing by zero.
      if (n == 0 || rng() % 5 == 0)
        Append(l, Silence(0.5));
      else
        Append(l, FileBlock(int32_t(rng() % uint32_t(n)), 0, 0, 1, 25));
    }
    // what each block names, and the used names in file order
    auto names = [&](const QMMBlockList& l) {
      // Indexes change when files are removed, so the blocks are compared by the file name they
      // lead to, which has to stay the same.
      std::vector<std::string> out;
      for (const auto& b : l.blocks)
        out.push_back(b->fileIndex == kMMSilence ? "-" : model.files[size_t(b->fileIndex)]->info.fileName);
      return out;
    };
    const auto videoNames = names(model.video), audioNames = names(model.audio);
    std::vector<std::string> kept;
    for (const auto& f : model.files)
      for (const auto* l : {&videoNames, &audioNames})
        if (std::find(l->begin(), l->end(), f->info.fileName) != l->end()) {
          kept.push_back(f->info.fileName);
          break;
        }
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    ASSERT_EQ(Caught([&] { MMRemoveUnusedFiles(model); }), kNoError);
    std::vector<std::string> now;
    for (const auto& f : model.files) now.push_back(f->info.fileName);
    // The order counts too: files that stay must keep their sequence.
    ASSERT_EQ(now, kept) << "round " << round;
    ASSERT_EQ(names(model.video), videoNames);
    ASSERT_EQ(names(model.audio), audioNames);
  }
}

TEST_F(MMEdit, RemoveUnusedFilesRefusesADamagedIndex) {
  for (int32_t i = 0; i < 40; ++i) AddEntry(model.files, "/m/f" + std::to_string(i), ukSingle);
  Append(model.video, FileBlock(3, 0, 0, 1, 25));
  // 40 is the first index past the list, and kMMSilence - 1 lies right beside the silence mark but
  // is not one. The bad block is in the audio list, after a good video block, so the list of files
  // may not be touched until both lists have been checked.
  for (int32_t bad : {40, 1000000, -1, kMMSilence - 1, NOT_FOUND}) {
    SCOPED_TRACE(bad);
    Append(model.audio, FileBlock(bad, 0, 0, 1, 25));
    EXPECT_EQ(Caught([&] { MMRemoveUnusedFiles(model); }), kOutOfRange);
    EXPECT_EQ(model.files.size(), 40u);
    EXPECT_EQ(model.video.blocks[0]->fileIndex, 3);
    EXPECT_EQ(model.audio.blocks[0]->fileIndex, bad);
    // Takes the bad block out again, so the next value is tested alone and the final call can
    // succeed.
    MMBlock_Delete(model.audio, 0, 1);
  }
  MMRemoveUnusedFiles(model);
  EXPECT_EQ(model.files.size(), 1u);
}

// ---- names, copies and texts -----------------------------------------------

TEST_F(MMEdit, NamesAreLookedUpExactlyByKind) {
  AddEntry(model.files, "/m/Clip.tga", ukSingle);
  AddEntry(model.files, "/m/shot0001.tga", ukSequence);
  AddEntry(model.files, "/m/shot0001.tga", ukSingle);
  AddEntry(model.files, "/m/movie.hav", ukMovie);
  const struct {
    const char* name;
    // Mode 0 finds entries that are not sequences, mode 1 finds sequences, and mode 2 takes either
    // and returns the first in list order. The same name stands at index 1 as a sequence and at 2
    // as a single picture, so the three modes give 2, 1 and 1. Case has to match in each mode.
    int32_t mode, index;
  } cases[] = {
      {"/m/Clip.tga", 0, 0},     {"/m/clip.tga", 0, NOT_FOUND},  {"/m/CLIP.TGA", 2, NOT_FOUND},
      {"/m/shot0001.tga", 0, 2}, {"/m/shot0001.tga", 1, 1},      {"/m/shot0001.tga", 2, 1},
      {"/m/movie.hav", 0, 3},    {"/m/movie.hav", 1, NOT_FOUND}, {"movie.hav", 2, NOT_FOUND},
  };
  for (const auto& c : cases) EXPECT_EQ(MMFile_GetIndexByName(model, c.name, c.mode), c.index) << c.name << c.mode;

  Append(model.video, FileBlock(1, 0, 0, 2, 25));
  EXPECT_EQ(MMBlock_GetFileByName(model.video, model.files, "/m/shot0001.tga"), 1) << "the entry a block uses";
  EXPECT_EQ(MMBlock_GetFileByName(model.video, model.files, "/m/Clip.tga"), NOT_FOUND) << "no block uses it";
  EXPECT_EQ(MMBlock_GetFileByName(model.audio, model.files, "/m/shot0001.tga"), NOT_FOUND);
  QMMFileList none;
  EXPECT_EQ(MMBlock_GetFileByName(model.video, none, "/m/shot0001.tga"), NOT_FOUND);
}

TEST_F(MMEdit, CopyThroughTheClipboardBringsEachFileOnce) {
  QMMEdit clip;
  MMInit(clip);
  AddEntry(model.files, "/m/clip.avi", ukMovie);
  AddEntry(model.files, "/m/shot0001.tga", ukSingle);
  AddEntry(model.files, "/m/shot0001.tga", ukSequence);
  AddEntry(model.files, "/m/unused.tga", ukSingle);
  QMMBlockList& v = model.video;
  Append(v, FileBlock(0, 0, 99, 1200, 25));
  Append(v, FileBlock(2, 0, 9, 10, 10));
  Append(v, FileBlock(1, 0, 0, 1, 5));
  Append(v, FileBlock(0, 200, 299, 1200, 25));
  Append(model.audio, FileBlock(0, 0, 44099, 96000, 44100));
  Append(model.audio, Silence(2.5));
  for (auto& b : v.blocks) b->link = 0, b->linked = -1;
  model.audio.blocks[0]->link = 3, model.audio.blocks[0]->linked = -1;
  // 200 / 25 would be 8, so 7.25 shows whether a copy recalculates the times or carries them over.
  v.blocks[3]->inTime = 7.25;  // times travel as they are
  // The time was changed directly in the block, so the list is finished again before its totals
  // are compared.
  MMBlock_InsertQuickFinish(v);

  MMBlock_Copy(clip.video, clip.files, 0, v, model.files, 0, 4);
  MMBlock_Copy(clip.audio, clip.files, 0, model.audio, model.files, 0, 2);
  ASSERT_EQ(clip.files.size(), 3u);
  EXPECT_EQ(clip.files[0]->info.fileName, "/m/clip.avi");
  EXPECT_EQ(clip.files[1]->info.kind, ukSequence);
  EXPECT_EQ(clip.files[2]->info.kind, ukSingle);
  EXPECT_EQ(clip.files[2]->info.fileName, "/m/shot0001.tga");
  // Files enter the clipboard in the order the blocks first need them. The blocks use project
  // files 0, 2, 1 and 0, which become 0, 1, 2 and again 0; the unused fourth file is not brought
  // along.
  const int32_t clipFiles[] = {0, 1, 2, 0};
  for (size_t i = 0; i < 4; ++i) {
    const QMMBlock& c = *clip.video.blocks[i];
    EXPECT_EQ(c.fileIndex, clipFiles[i]) << i;
    EXPECT_EQ(c.link, NOT_FOUND);
    EXPECT_EQ(c.linked, 0);
    EXPECT_EQ(c.inQuant, v.blocks[i]->inQuant);
    EXPECT_EQ(c.freq, v.blocks[i]->freq);
  }
  EXPECT_EQ(clip.video.blocks[3]->inTime, 7.25);
  EXPECT_DOUBLE_EQ(clip.video.totalTime, v.totalTime) << "totals from the copied times";
  EXPECT_EQ(clip.video.totalQuants, v.totalQuants);
  EXPECT_EQ(clip.audio.blocks[0]->fileIndex, 0);
  EXPECT_EQ(clip.audio.blocks[1]->fileIndex, kMMSilence);
  EXPECT_EQ(clip.audio.blocks[0]->link, NOT_FOUND);

  // pasting back finds every entry in the project
  MMBlock_Copy(v, model.files, 1, clip.video, clip.files, 0, 4);
  EXPECT_EQ(model.files.size(), 4u);
  ASSERT_EQ(v.blocks.size(), 8u);
  // The four pasted blocks stand at 1 to 4, behind the old first block. Their clipboard files 0,
  // 1, 2, 0 are matched by name and kind to project files 0, 2, 1, 0, so no entry is added.
  const int32_t pasted[] = {0, 0, 2, 1, 0, 2, 1, 0};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(v.blocks[i]->fileIndex, pasted[i]) << i;
  EXPECT_EQ(v.blocks[4]->inTime, 7.25);
  EXPECT_EQ(v.blocks[0]->link, 0) << "blocks already there keep their links";

  // a copy within one list copies the blocks as they were before it
  MMBlock_Copy(v, model.files, 0, v, model.files, 0, 8);
  ASSERT_EQ(v.blocks.size(), 16u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(v.blocks[i]->fileIndex, v.blocks[i + 8]->fileIndex) << i;
  MMDone(clip);
}

TEST_F(MMEdit, ShortInfoTexts) {
  AddEntry(model.files, "/m/clip.avi", ukMovie);
  QMMBlockList& v = model.video;
  Append(v, FileBlock(0, 0, 1199, 1200, 25));
  Append(v, Silence(2.5));
  Append(v, FileBlock(0, 100, 3799, 4000, 1));  // more than an hour
  const struct {
    int32_t index, unit;
    // In quants the start is counted from 1, so in point 100 shows as 101 and the length is 3799 -
    // 100 + 1 = 3700. In time nothing is added: 100 s at one quant per second is 01:40.000. An
    // unknown unit leaves both values blank, but a silence shows its length in seconds whatever
    // the unit.
    const char* text;
  } cases[] = {
      {0, 0, "\"clip.avi\",  start=1,  len=1,200"},    {0, 1, "\"clip.avi\",  start=00:00.000,  len=00:48.000"},
      {0, 2, "\"clip.avi\",  start=,  len="},          {1, 0, "\"Silence\",  start=0,  len=00:02.500"},
      {1, 1, "\"Silence\",  start=0,  len=00:02.500"}, {1, 7, "\"Silence\",  start=0,  len=00:02.500"},
      {2, 0, "\"clip.avi\",  start=101,  len=3,700"},  {2, 1, "\"clip.avi\",  start=01:40.000,  len=01:01:40.000"},
  };
  for (const auto& c : cases) EXPECT_EQ(MMBlock_GetShortInfo(v, c.index, c.unit), c.text);
}

// ---- files on disk ---------------------------------------------------------

int gProgressCalls = 0;
bool gCancel = false;
// The callback receives nothing but the progress record, so the count and the wish to cancel are
// kept in globals. It asks for a stop only while work is still going on, not when done is set.
void CountProgress(OpenProgressInfo* info) {
  ++gProgressCalls;
  if (gCancel && !info->done) info->cancel = 1;
}

class MMFiles : public MMEdit {
 protected:
  void SetUp() override {
    MMEdit::SetUp();
    // Globals outlive a test, so they are reset here or one test would count or cancel on behalf
    // of another.
    gProgressCalls = 0;
    gCancel = false;
  }
  // A small picture written by ImageMagick in the format of the name's extension.
  void Picture(const std::string& name, const char* colour = "red") {
    std::string target = Path(name);
    // The prefix makes ImageMagick write the version 3 header; by the name alone it could choose a
    // newer one.
    if (name.ends_with(".bmp")) target = "BMP3:" + target;
    // TrueColor prevents a palette, which ImageMagick could otherwise choose for a picture of one
    // colour.
    const auto r = testing::RunTool({"convert", "-limit", "thread", "1", "-size", "4x3", std::string("xc:") + colour,
                                     "-type", "TrueColor", target});
    ASSERT_EQ(r.status, 0) << name;
  }
};

TEST_F(MMFiles, AddKeepsSingleFilesByExactName) {
  Picture("clip.bmp");
  Picture("Clip.bmp", "blue");
  const int32_t a = MMFile_Add(model, Path("clip.bmp"), 0, 0, &CountProgress, 1);
  ASSERT_EQ(a, 0) << WarnGetText();
  EXPECT_EQ(model.files[0]->shortName, "clip.bmp");
  EXPECT_EQ(model.files[0]->info.kind, ukSingle);
  EXPECT_EQ(model.files[0]->info.formatId, ffBMP);
  EXPECT_EQ(MMFile_Add(model, Path("Clip.bmp"), 0, 0, &CountProgress, 1), 1) << "another name on Linux";

  // the same name again is not examined again: it would fail now
  const int calls = gProgressCalls;
  // With the file gone, only a lookup by name can still return index 0, and the unchanged call
  // count confirms that nothing was opened.
  std::filesystem::remove(Path("clip.bmp"));
  EXPECT_EQ(MMFile_Add(model, Path("clip.bmp"), 0, 0, &CountProgress, 1), 0);
  EXPECT_EQ(gProgressCalls, calls);
  EXPECT_TRUE(WarnNone());
  EXPECT_EQ(model.files.size(), 2u);
  // as a sequence it is always examined and appended
  EXPECT_EQ(MMFile_Add(model, Path("Clip.bmp"), 1, 0, &CountProgress, 1), 2);
  EXPECT_EQ(model.files[2]->info.kind, ukSingle) << "one picture: no sequence";
  EXPECT_EQ(MMFile_Add(model, Path("clip.bmp"), 1, 0, &CountProgress, 1), -1) << "gone: examined";
  EXPECT_FALSE(WarnNone());
  EXPECT_EQ(model.files.size(), 3u);
}

TEST_F(MMFiles, UnusableAndCancelledFilesLeaveNoEntry) {
  testing::WriteAll(Path("text.bmp"), "this is not a picture\n");
  EXPECT_EQ(MMFile_Add(model, Path("text.bmp"), 0, 0, nullptr, 0), -1);
  EXPECT_FALSE(WarnNone()) << "the universal layer's warning stays";
  EXPECT_TRUE(model.files.empty());
  // Cleared so that a warning from one failed file is not carried into the next step.
  WarnClear();
  EXPECT_EQ(MMFile_Add(model, Path("missing.tga"), 0, 0, nullptr, 0), -1);
  EXPECT_TRUE(model.files.empty());
  WarnClear();

  for (int i = 1; i <= 3; ++i) Picture("shot-000" + std::to_string(i) + ".tga");
  gCancel = true;
  // A cancelled search gives -2, apart from the -1 of an unusable file, so a caller can stay quiet
  // about it. Neither leaves an entry.
  EXPECT_EQ(MMFile_Add(model, Path("shot-0001.tga"), 1, 0, &CountProgress, 0), -2);
  EXPECT_GT(gProgressCalls, 0);
  EXPECT_TRUE(model.files.empty());
  gCancel = false;
  EXPECT_EQ(MMFile_Add(model, Path("shot-0001.tga"), 1, 0, &CountProgress, 0), 0);
  EXPECT_EQ(model.files[0]->info.kind, ukSequence);
  EXPECT_EQ(model.files[0]->info.pic.frames, 3);
  EXPECT_EQ(MMFile_Add(model, Path("shot-0001.tga"), 0, 0, &CountProgress, 0), 1)
      << "a sequence entry is not a single file";
  EXPECT_EQ(model.files[1]->info.kind, ukSingle);
  // The single entry made just before is found again at index 1, so the list does not grow.
  EXPECT_EQ(MMFile_Add(model, Path("shot-0001.tga"), 0, 0, &CountProgress, 0), 1);
}

TEST_F(MMFiles, NumberingWithMinusSigns) {
  for (const char* n : {"take-2.tga", "take-1.tga", "take0.tga"}) Picture(n);
  // With 2 the minus may be read as a sign, so the numbers run -2, -1, 0 and give three pictures.
  // With 0 below it is part of the name, and take-2 would have to be followed by take-3.
  EXPECT_EQ(MMFile_Add(model, Path("take-2.tga"), 1, 2, nullptr, 0), 0);
  EXPECT_EQ(model.files[0]->info.pic.frames, 3);
  EXPECT_EQ(MMFile_Add(model, Path("take-2.tga"), 1, 0, nullptr, 0), 1);
  EXPECT_EQ(model.files[1]->info.pic.frames, 1) << "digits only: take-3 does not exist";
}

TEST_F(MMFiles, MovieWithSound) {
  const std::string name = Path("movie.hav");
  QUniFile out;
  // A failed assertion inside the callback ends just the callback; the wrapper carries it out to
  // the test. Adding i to the bytes makes the three pictures differ.
  ASSERT_NO_FATAL_FAILURE(SaveMoviePictures(out, name, 3, 10, [](Qimg& img, int32_t i) {
    ASSERT_EQ(_imgalloc_(img, 6, 4, 24, __LINE__, "Test.MovieWithSound.img"), 0);
    for (int32_t k = 0; k < img.size; ++k) img.data[k] = uint8_t(k + i);
  }));
  Qsnd snd;
  SndMakeSilence(snd, 2205, 22050, 2, 16);
  ASSERT_EQ(Caught([&] { UniSndSave(out, snd); }), kNoError);
  SndFree(snd);
  // The movie is closed before MMFile_Add opens the same file for reading.
  UniClose(&out);

  ASSERT_EQ(MMFile_Add(model, name, 0, 0, nullptr, 0), 0) << WarnGetText();
  const QUniInfo& info = model.files[0]->info;
  EXPECT_EQ(info.formatId, ffHAV);
  EXPECT_EQ(info.kind, ukMovie);
  EXPECT_EQ(info.pic.frames, 3);
  EXPECT_TRUE(info.snd.usable);
  EXPECT_EQ(info.snd.frames, 2205);
  EXPECT_EQ(model.files[0]->shortName, "movie.hav");
  // Both start true, so the false values below prove that the routine writes its outputs even when
  // the answer is no.
  bool plain = true, hasSign = true;
  EXPECT_FALSE(MMFile_IsSequence(name, plain, hasSign, nullptr, 0)) << "a movie starts no sequence";
  EXPECT_FALSE(plain);
  EXPECT_FALSE(hasSign);
}

TEST_F(MMFiles, WhichFilesStartASequence) {
  for (const char* n : {"shot-0001.tga", "shot-0002.tga", "take-2.tga", "take-1.tga", "one-1.tga", "x0001.tga"})
    Picture(n);
  Picture("shot0001.gif");
  Picture("shot0002.gif");
  const struct {
    const char* name;
    // plain tells that a sequence was found with the digits alone, hasSign that one was found with
    // the minus as a sign. shot-0001 is followed by shot-0002, so plain is set. take-2 has no
    // take-3 but leads to take-1, so hasSign is set. one-1 and x0001 have no successor either way.
    bool result, plain, hasSign;
    bool examined;
  } cases[] = {
      {"shot-0001.tga", true, true, false, true},   {"take-2.tga", true, false, true, true},
      {"one-1.tga", false, false, false, true},     {"x0001.tga", false, false, false, true},
      {"shot0001.gif", false, false, false, false},  // GIF is read, never written
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gProgressCalls = 0;
    // Each output starts as the opposite of what is expected, so a value left unwritten fails.
    bool plain = !c.plain, hasSign = !c.hasSign;
    EXPECT_EQ(MMFile_IsSequence(Path(c.name), plain, hasSign, &CountProgress, 0), c.result);
    EXPECT_EQ(plain, c.plain);
    EXPECT_EQ(hasSign, c.hasSign);
    // The GIF is turned down before its content is examined, so the callback is not called even
    // though a second numbered file exists.
    EXPECT_EQ(gProgressCalls > 0, c.examined);
  }
}

}  // namespace
}  // namespace ts
