// The HAV movie file: writer, reader, random access, limits and damaged files.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/FF_HAV.h"
#include "tests/common/Caught.h"
#include "tests/common/CleanState.h"
#include "tests/common/FileLimit.h"
#include "tests/common/ToolRun.h"

using namespace ts;
using Bytes = std::vector<uint8_t>;

namespace {

// The lambda captures by reference, so the call works on the test's own objects. A call that fails
// with a different category or code, or does not fail, breaks the comparison, and #call prints its
// source text.
#define EXPECT_ERR(call, cat, cod) \
  EXPECT_EQ(ts::testing::Caught([&] { call; }), (std::pair<int32_t, int32_t>{cat, cod})) << #call

// Frame i of a test movie: a moving gradient with a flat box; frames listed
// in `noisy` are pure noise (they must be stored raw).
void MakePicture(Qimg& img, int w, int h, int bits, int i, bool noisy) {
  _imgalloc_(img, w, h, bits, __LINE__, "test.pic");
  // The seed depends only on the frame number, so the same arguments give the same picture again,
  // noise included. FullDiskKeepsTheFramesBeforeIt relies on this to rebuild the expected frames.
  std::mt19937 rng(uint32_t(1000 + i));
  const int bpp = img.bytesPP;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < bpp; ++c) {
        // The sum wraps modulo 256. For i = 5, x = 2, y = 3, c = 1 it is 7 * 3 + 6 + 40 = 67; a
        // step of one frame shifts the gradient by one pixel.
        uint8_t v = uint8_t((x + i) * 3 + y * 2 + c * 40);
        // The box holds its value for seven frames: 90 + c in frames 0 to 6, 100 + c in frames 7
        // to 13. Both x limits are exclusive, so w = 33 gives columns 12 to 15 and very narrow
        // pictures have no box.
        if (x > w / 3 && x < w / 2 && y > h / 4) v = uint8_t(90 + c + (i / 7) * 10);  // changes now and then
        if (noisy) v = uint8_t(rng());
        img.data[(size_t(y) * w + x) * bpp + c] = v;
      }
  if (bits == 8)
    for (int k = 0; k < 256; ++k) {
      img.palette[3 * k] = uint8_t(k);
      img.palette[3 * k + 1] = uint8_t(255 - k);
      img.palette[3 * k + 2] = uint8_t(i >= 10 ? 7 : 200);  // a new palette from frame 10
    }
}

// One row of test input. codec and keyRate go to the module settings as they stand; noisy holds
// frame numbers counted from 0.
struct Movie {
  int w, h, bits, codec, keyRate, frames;
  std::vector<int> noisy;
  const char* what;
};

// Base of the movie tests. Codec and key frame rate belong to the module and not to a file, so
// TearDown must put them back or one test's choice would leak into the next.
class HavFile : public ts::testing::CleanState {
 protected:
  void TearDown() override {
    HAVCodec(HAV_CODEC_FAST);
    HAVKeyFrameRate(25);
    ts::testing::CleanState::TearDown();
  }
  // Writes the movie; returns each frame's pixels and palette.
  std::vector<Bytes> Write(const std::string& name, const Movie& m) {
    // Both settings are made before HAVCreate, so the whole movie is written under them.
    HAVCodec(m.codec);
    HAVKeyFrameRate(m.keyRate);
    QHAVFile f;
    HAVCreate(f, name, 25.0);
    std::vector<Bytes> out;
    Qimg img;
    for (int i = 0; i < m.frames; ++i) {
      bool noisy = std::find(m.noisy.begin(), m.noisy.end(), i) != m.noisy.end();
      MakePicture(img, m.w, m.h, m.bits, i, noisy);
      HAVImgSave(f, img);
      // The entry is a copy because img is refilled for the next frame. 8-bit frames get the 768
      // palette bytes appended, the same layout that Got builds, so the two compare directly.
      Bytes b(img.data, img.data + img.size);
      if (m.bits == 8) b.insert(b.end(), img.palette, img.palette + 768);
      out.push_back(b);
    }
    ImgFree(img);
    HAVClose(f);
    return out;
  }
  static Bytes Got(const Qimg& img) {
    Bytes b(img.data, img.data + img.size);
    if (img.bitsPP == 8) b.insert(b.end(), img.palette, img.palette + 768);
    return b;
  }
};

// Sequential decoding and random access (through the nearest key frame)
// give the frames that were written, palettes included.
TEST_F(HavFile, SequentialAndRandomAccessAgree) {
  // Columns are width, height, bits, codec, key rate, frames and noisy frames. Codec 0 is BEST and
  // 1 is FAST. The stripe sizes come from the pictures: 252 * 260 = 65520 bytes, while 300 * 260 =
  // 78000 is more than one such stripe.
  const Movie movies[] = {
      {33, 17, 8, 1, 0, 30, {}, "8-bit FAST, only frame 0 a key frame"},
      {33, 17, 8, 0, 1, 30, {}, "8-bit BEST, every frame a key frame"},
      {33, 17, 8, 0, 25, 60, {}, "8-bit BEST, interval 25"},
      {40, 30, 24, 0, 25, 40, {3, 27}, "24-bit BEST-P with raw noise frames"},
      {40, 30, 24, 1, 7, 30, {5}, "24-bit FAST with a raw frame"},
      {21, 9, 16, 0, 0, 12, {}, "16-bit BEST"},
      {252, 260, 8, 0, 25, 4, {1, 2}, "raw stripe of exactly 65520 bytes"},
      {300, 260, 8, 1, 3, 5, {1}, "larger than a small frame"},
  };
  for (const Movie& m : movies) {
    SCOPED_TRACE(m.what);
    std::string name = Path("m.hav");
    std::vector<Bytes> want = Write(name, m);
    QHAVFile f;
    HAVOpen(f, name);
    EXPECT_EQ(f.header.frames, m.frames);
    EXPECT_EQ(f.header.keyRate, m.keyRate);
    Qimg img;
    for (int i = 0; i < m.frames; ++i) {
      HAVImgLoadNext(f, img);
      ASSERT_EQ(Got(img), want[size_t(i)]) << "sequential frame " << i;
    }
    std::mt19937 rng(9);
    for (int k = 0; k < 25; ++k) {
      // Loading by number counts from 1, while want counts from 0, hence the n - 1 below.
      int n = 1 + int(rng() % uint32_t(m.frames));
      HAVImgLoad(f, img, n, 0);
      ASSERT_EQ(Got(img), want[size_t(n - 1)]) << "random frame " << n;
    }
    // frame 0: the next one
    HAVImgLoad(f, img, 2, 0);
    // Frame 2 was just read, so 0 stands for the third frame, which is want[2]. The shortest movie
    // in the table has 4 frames, so it exists.
    HAVImgLoad(f, img, 0, 0);
    ASSERT_EQ(Got(img), want[2]);
    // sequential flag: continuing forward decodes only what is needed
    HAVImgLoad(f, img, 1, 0);
    // The step of 2 leaves a gap in each request: going from frame 2 to 4, the reader must still
    // apply frame 3 if frame 4 is a delta frame.
    for (int n = 2; n <= m.frames; n += 2) {
      HAVImgLoad(f, img, n, HAV_SEQUENTIAL);
      ASSERT_EQ(Got(img), want[size_t(n - 1)]) << "sequential-flag frame " << n;
    }
    // Puts the reader on the last frame, also for the 5-frame movie where the loop stops at 4.
    // Running off the end then gives kHavEnd, whereas asking for a number that does not exist
    // gives kMovieInvalid.
    HAVImgLoad(f, img, m.frames, HAV_SEQUENTIAL);
    EXPECT_ERR(HAVImgLoadNext(f, img), kErrHav, kHavEnd);
    EXPECT_ERR(HAVImgLoad(f, img, m.frames + 1, 0), kErrMovie, kMovieInvalid);
    ImgFree(img);
    HAVClose(f);
  }
}

TEST_F(HavFile, PaletteFlagsAndPaletteInForce) {
  std::string name = Path("p.hav");
  Write(name, {16, 8, 8, 1, 25, 20, {}, ""});
  QHAVFile f;
  HAVOpen(f, name);
  // A flag of 1 marks a record that carries a palette. MakePicture changes the palette only at
  // frame 10, so the frames between repeat nothing.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(f.block[i].flags, (i == 0 || i == 10) ? 1 : 0) << i;
  Qimg img;
  HAVImgLoad(f, img, 15, 0);  // decoded from frame 1 (interval 25): meets the palette of frame 10
  EXPECT_EQ(img.palette[2], 7);
  uint8_t pal[768] = {};
  HAVGetPal(f, pal, 1, 10);
  EXPECT_EQ(pal[2], 200) << "frame 10 (1-based) is still the first palette";
  HAVGetPal(f, pal, 1, 11);
  EXPECT_EQ(pal[2], 7);
  // Entry 5 was made as 5 and 255 - 5 = 250, so this also checks that the bytes of an entry come
  // back in the order they were set.
  EXPECT_EQ(pal[3 * 5], 5);
  EXPECT_EQ(pal[3 * 5 + 1], 250);
  ImgFree(img);
  HAVClose(f);
}

TEST_F(HavFile, ModuleSettings) {
  struct {
    int32_t value, codec;
  } codecs[] = {{HAV_CODEC_BEST, HAV_CODEC_BEST},
                {2, HAV_CODEC_BEST},
                {NOT_FOUND, HAV_CODEC_BEST},
                {HAV_CODEC_FAST, HAV_CODEC_FAST},
                {-1, HAV_CODEC_FAST}};
  // The order of the rows matters: 2, NOT_FOUND and -1 are expected to return the codec set by an
  // earlier row, so each follows a row that set it.
  for (auto& c : codecs) EXPECT_EQ(HAVCodec(c.value), c.codec) << c.value;
  struct {
    int32_t value, rate;
  } rates[] = {{10, 10}, {NOT_FOUND, 10}, {-5, 0}, {0, 0}, {2147483647, 2147483647}, {1, 1}};
  // NOT_FOUND only asks and keeps the 10 of the row before. Other negative values become 0, and
  // large ones pass unchanged.
  for (auto& r : rates) EXPECT_EQ(HAVKeyFrameRate(r.value), r.rate) << r.value;
}

TEST_F(HavFile, NearestKeyFrame) {
  QHAVFile f;
  // No file is opened: the search needs just the frame count and the key rate from the header.
  f.header.frames = 100;
  struct {
    // At rate 25 the key frames are 1, 26, 51 and 76. Backwards means strictly before m, so 26
    // gives 1 and 27 gives 26, with 1 as the lowest answer; m = 500 is held to the 100 frames and
    // gives 76. Forwards includes m itself, so 26 stays 26 and 40 gives 51. Rate 0 leaves frame 1
    // alone.
    int rate, m, dir, want;
  } cases[] = {{25, 40, -1, 26}, {25, 26, -1, 1}, {25, 27, -1, 26}, {25, 1, -1, 1}, {25, 500, -1, 76},
               {0, 40, -1, 1},   {1, 40, -1, 39}, {25, 40, 1, 51},  {25, 26, 1, 26}};
  for (auto& c : cases) {
    f.header.keyRate = c.rate;
    EXPECT_EQ(HAVNearestKeyFrame(f, c.m, c.dir), c.want) << c.rate << " " << c.m << " " << c.dir;
  }
}

TEST_F(HavFile, CodecChoiceForTrueColour) {
  // The header can hold another codec than the one asked for. BEST on 24-bit pictures becomes 2,
  // but stays 0 when the first frame is noise, even though the second is a plain gradient. FAST
  // stays 1.
  struct {
    int codec;
    bool noisy;
    int want;
  } cases[] = {{0, false, 2}, {0, true, 0}, {1, false, 1}};
  for (auto& c : cases) {
    std::string name = Path("c.hav");
    Write(name, {64, 48, 24, c.codec, 25, 2, c.noisy ? std::vector<int>{0} : std::vector<int>{}, ""});
    QHAVFile f;
    HAVOpen(f, name);
    EXPECT_EQ(f.header.codec, c.want);
    HAVClose(f);
  }
}

TEST_F(HavFile, TwoBlockIndexes) {
  std::string name = Path("b.hav");
  // A block index has 256 entries, so 300 frames need two blocks and the third top entry stays 0.
  std::vector<Bytes> frames = Write(name, {2, 2, 8, 1, 25, 300, {}, ""});
  QHAVFile f;
  HAVOpen(f, name);
  EXPECT_EQ(f.top[0], HAV_BLOCK0_POS);
  ASSERT_GT(f.top[1], 0);
  EXPECT_EQ(f.top[2], 0);
  EXPECT_GT(f.top[1], f.block[255].pos) << "block 1 follows the records of frames 0-255";
  // Frame 290 takes the palette of frame 10 from block 0; the reader then
  // goes on in block 1.
  Qimg img;
  // Frame 290 has index 289, which is entry 289 - 256 = 33 of block 1. Its nearest key frame, 276,
  // lies in block 1 too, so only the palette takes the reader back to block 0.
  HAVImgLoad(f, img, 290, 0);
  EXPECT_EQ(f.blockNo, 1);
  EXPECT_EQ(Got(img), frames[289]);
  for (int n = 291; n <= 300; ++n) {
    HAVImgLoadNext(f, img);
    EXPECT_EQ(Got(img), frames[size_t(n - 1)]) << n;
  }
  ImgFree(img);
  HAVClose(f);
}

// A raw stripe that would pass the first read is left out of the record
// bytes; the reader fetches it after the record.
TEST_F(HavFile, RecordBytesCountOnlyWhatFitsTheFirstRead) {
  std::string name = Path("s.hav");
  Write(name, {252, 260, 8, 1, 25, 1, {0}, ""});
  QHAVFile f;
  HAVOpen(f, name);
  // Record header 16, palette chunk 16 + 768 = 784, image chunk header 16 and stripe header 20
  // make 836. The 65520 raw pixel bytes are not in the count.
  EXPECT_EQ(f.block[0].bytes, 16 + 784 + 16 + 20);
  HAVClose(f);
}

TEST_F(HavFile, WriterRefusals) {
  HAVCodec(HAV_CODEC_FAST);
  Qimg img, other, deep;
  MakePicture(img, 8, 4, 8, 0, false);
  MakePicture(other, 9, 4, 8, 0, false);
  MakePicture(deep, 8, 4, 32, 0, false);
  QHAVFile f;
  std::string name = Path("r.hav");
  HAVCreate(f, name, 10);
  // A refused picture must leave the file usable: the next save succeeds and sets the size that
  // the 9-pixel-wide picture then fails to match.
  EXPECT_ERR(HAVImgSave(f, deep), kErrMovie, kMovieCompress);
  HAVImgSave(f, img);
  EXPECT_ERR(HAVImgSave(f, other), kErrMovie, kMovieWrite);
  // a file position past 2 GiB - 1: the file grows sparsely
  ASSERT_EQ(::truncate(name.c_str(), 0x7FFFFFFF - 40), 0);
  EXPECT_ERR(HAVImgSave(f, img), kErrMovie, kMovieWrite);
  // Sets the counter to the frame limit by hand, which spares writing that many pictures.
  f.nextFrame = HAV_MAX_FRAMES;
  EXPECT_ERR(HAVImgSave(f, img), kErrMovie, kMovieWrite);
  // The counter must again match the one picture that was saved before HAVClose finishes the file;
  // the reader below expects a count of 1.
  f.nextFrame = 1;
  HAVClose(f);
  QHAVFile r;
  HAVOpen(r, name);
  EXPECT_EQ(r.header.frames, 1);
  Qimg back;
  HAVImgLoadNext(r, back);
  EXPECT_EQ(Bytes(back.data, back.data + back.size), Bytes(img.data, img.data + img.size));
  HAVClose(r);
  for (Qimg* q : {&img, &other, &deep, &back}) ImgFree(*q);
}

TEST_F(HavFile, SixtyFiveThousandFramesAtMost) {
  HAVCodec(HAV_CODEC_FAST);
  HAVKeyFrameRate(0);
  Qimg img;
  MakePicture(img, 1, 1, 8, 0, false);
  QHAVFile f;
  HAVCreate(f, Path("x.hav"), 10);
  for (int i = 0; i < HAV_MAX_FRAMES; ++i) HAVImgSave(f, img);
  EXPECT_ERR(HAVImgSave(f, img), kErrMovie, kMovieWrite);
  HAVClose(f);
  QHAVFile r;
  HAVOpen(r, Path("x.hav"));
  EXPECT_EQ(r.header.frames, HAV_MAX_FRAMES);
  // With a key rate of 0 the only key frame is frame 1, so the last frame is reached from the very
  // start of the movie.
  HAVImgLoad(r, img, HAV_MAX_FRAMES, 0);
  HAVClose(r);
  ImgFree(img);
}

TEST_F(HavFile, HeaderChecks) {
  std::string name = Path("h.hav");
  Write(name, {8, 8, 8, 1, 25, 2, {}, ""});
  std::string good = ts::testing::ReadAll(name);
  // Each row overwrites one byte of a good header. Fields are little-endian, so offset 15 is the
  // top byte of the width at 12 and 0x80 makes it negative. Offset 65 turns the first top entry
  // from 1088 into 65344, beyond the end of this small file.
  struct {
    size_t at;
    uint8_t value;
    std::pair<int32_t, int32_t> want;
    const char* what;
  } cases[] = {
      {0, 'X', {kErrMovie, kMovieInvalid}, "magic"},
      {8, 0x60, {kErrMovie, kMovieNotSupported}, "version 0x60"},
      {4, 63, {kErrMovie, kMovieInvalid}, "header size"},
      {20, 4, {kErrMovie, kMovieInvalid}, "bytes per pixel 4"},
      {20, 0, {kErrMovie, kMovieInvalid}, "bytes per pixel 0"},
      {15, 0x80, {kErrMovie, kMovieInvalid}, "negative width"},
      {31, 0x7F, {kErrMovie, kMovieInvalid}, "frame count"},
      {65, 0xFF, {kErrMovie, kMovieInvalid}, "top index"},
      {44, 2, {kErrMovie, kMovieInvalid}, "sound format"},
      {24, 2, {kErrMovie, kMovieInvalid}, "prediction of 8-bit pixels"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts from the good bytes again, so each case has a single defect and its error can be
    // matched exactly.
    std::string bad = good;
    bad[c.at] = char(c.value);
    ts::testing::WriteAll(Path("h.hav"), bad);
    QHAVFile f;
    EXPECT_EQ(ts::testing::Caught([&] { HAVOpen(f, name); }), c.want);
    EXPECT_EQ(FOpenCount(), 0) << "the file is closed again";
  }
}

// Truncated and corrupted files end in the format's error, never a crash.
TEST_F(HavFile, DamagedFilesGiveTheFormatsError) {
  std::string name = Path("d.hav");
  {
    HAVCodec(HAV_CODEC_BEST);
    // Rate 3 makes frames 0 and 3 key frames. With the noise frame 4 and a sound chunk after each
    // picture, the damage below can strike key, delta, raw and audio records.
    HAVKeyFrameRate(3);
    QHAVFile w;
    HAVCreate(w, name, 25.0);
    Qimg img;
    Qsnd snd;
    snd.format.wFormatTag = 1;  // appended below with its own data
    for (int i = 0; i < 6; ++i) {
      MakePicture(img, 24, 10, 24, i, i == 4);
      HAVImgSave(w, img);
      // 20 sound frames of two 8-bit channels are 40 bytes; six chunks give 120 sound frames in
      // all.
      _sndalloc_(snd, 40, __LINE__, "test.snd");
      WaveFormatPCM(snd.format, 11025, 2, 8);
      snd.frames = 20;
      std::memset(snd.data, i, 40);
      HAVSndSave(w, snd);
    }
    HAVClose(w);
    ImgFree(img);
    SndFree(snd);
  }
  std::string good = ts::testing::ReadAll(name);
  // Opens one damaged copy and runs the readers over it, even when HAVOpen itself failed. f, img
  // and snd are shared by all steps, so what a failed call leaves behind is the input of the next
  // one.
  auto tryAll = [&](const std::string& bytes) {
    ts::testing::WriteAll(Path("d.hav"), bytes);
    QHAVFile f;
    Qimg img;
    Qsnd snd;
    // every call in turn, each after the failures of those before it
    auto step = [&](auto&& call) {
      ErrClear();
      try {
        call();
      } catch (const EMon&) {
        EXPECT_TRUE(ErrCategory() == kErrMovie || ErrCategory() == kErrHav)
            << ErrCategory() << "," << ErrCode() << " at size " << bytes.size();
      }
      // a picture or sound that a failed call released is left empty,
      // not pointing at freed memory
      if (!ImgIsAlloc(img)) {
        EXPECT_EQ(img.data, nullptr) << "at size " << bytes.size();
      }
      if (!MemIsAlloc(snd.data)) {
        EXPECT_EQ(snd.data, nullptr) << "at size " << bytes.size();
      }
    };
    step([&] { HAVOpen(f, name); });
    // One call more than the header's frame count, so that the last one runs past the end.
    for (int i = 0; i < f.header.frames + 1; ++i) step([&] { HAVImgLoadNext(f, img); });
    // Going backwards, no call can simply continue from the picture before it.
    for (int n = f.header.frames; n >= 1; --n) step([&] { HAVImgLoad(f, img, n, 0); });
    uint8_t pal[768];
    step([&] { HAVGetPal(f, pal, 1, f.header.frames); });
    // In the undamaged movie of 120 sound frames these reads go forwards, jump back, end exactly
    // at 120 (70 + 50), pass the end (100 + 50) and begin beyond it (150).
    for (int at : {0, 50, 30, 70, 100}) {
      step([&] { HAVSndLoad(f, snd, at, HAV_SEQUENTIAL, 50); });
      step([&] { HAVSndLoad(f, snd, at + 50, HAV_SEQUENTIAL, 10); });
    }
    step([&] { HAVSndLoad(f, snd, 30, 0, 10); });
    ErrClear();
    // Called outside step, so closing must not throw whatever state the failed calls left.
    HAVClose(f);
    ImgFree(img);
    SndFree(snd);
    EXPECT_EQ(FOpenCount(), 0);
    EXPECT_EQ(MemHandleCount(), 0) << "no block is left behind";
  };
  // Header and indexes end at 64 + 1024 + 3072 = 4160, so the dense cuts cover them and the start
  // of the first record. The step of 7 is odd and so meets each byte position within the 4-byte
  // fields; the rest is cut more coarsely.
  for (size_t n = 0; n < good.size(); n += (n < 4400 ? 7 : 61)) tryAll(good.substr(0, n));
  std::mt19937 rng(3);
  for (int k = 0; k < 400; ++k) {
    std::string bad = good;
    int edits = 1 + int(rng() % 4);
    for (int j = 0; j < edits; ++j) {
      // Seven edits in eight, on average, land in the first 4400 bytes, where the header and
      // indexes are; the others may land anywhere. The fixed seed makes a failure repeatable.
      size_t at = rng() % 8 == 0 ? rng() % bad.size() : rng() % std::min<size_t>(bad.size(), 4400);
      bad[at] = char(rng());
    }
    tryAll(bad);
  }
}

}  // namespace

namespace {

void MakeSound(Qsnd& s, int frames, int channels, int bits, uint32_t rate, int seed) {
  _sndalloc_(s, int64_t(frames) * channels * bits / 8, __LINE__, "test.snd");
  WaveFormatPCM(s.format, rate, uint16_t(channels), uint16_t(bits));
  s.frames = frames;
  // The bytes wrap modulo 256. The seed shifts the pattern, so two sounds with different seeds
  // differ and a mix-up of chunks shows.
  for (int i = 0; i < s.allocated; ++i) s.data[i] = uint8_t(i * 7 + seed);
}

// Turns pairs of hex digits into bytes. Blanks and bars only group the fields and must not split a
// pair; a single digit left at the end is dropped. "0051C0" gives 00, 51, C0.
Bytes Hex(const std::string& s) {
  Bytes b;
  for (size_t i = 0; i + 1 < s.size();) {
    if (s[i] == ' ' || s[i] == '|') {
      ++i;
      continue;
    }
    b.push_back(uint8_t(std::stoi(s.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return b;
}

class HavSound : public HavFile {};

// A 2-frame 8-bit FAST file with one audio chunk, byte for byte.
TEST_F(HavSound, GoldenFile) {
  HAVCodec(HAV_CODEC_FAST);
  HAVKeyFrameRate(25);
  Qimg img;
  _imgalloc_(img, 2, 2, 8, __LINE__, "test.pic");
  for (int i = 0; i < 256; ++i) {
    img.palette[3 * i] = uint8_t(i);
    // The three bytes of an entry follow different rules, so a swapped order shows in the file.
    img.palette[3 * i + 1] = uint8_t(i ^ 0x55);
    img.palette[3 * i + 2] = uint8_t(255 - i);
  }
  std::memset(img.data, 1, 4);
  Qsnd snd;
  _sndalloc_(snd, 4, __LINE__, "test.snd");
  WaveFormatPCM(snd.format, 8000, 1, 8);
  snd.frames = 4;
  const uint8_t samples[4] = {0x80, 0x90, 0xA0, 0xB0};
  std::memcpy(snd.data, samples, 4);

  std::string name = Path("g.hav");
  QHAVFile f;
  HAVCreate(f, name, 25.0);
  HAVImgSave(f, img);
  HAVSndSave(f, snd);
  // Only the last of the four pixels changes, so the second frame is a short delta: three pixels
  // skipped, one written.
  img.data[3] = 2;
  HAVImgSave(f, img);
  HAVClose(f);

  // Little-endian fields: 40 is the header size 64, then come version 0x61, the 2 x 2 size and,
  // further on, 2 frames and key rate 0x19 = 25. The eight bytes ending in 3940 are 25.0 as a
  // double, 401F is 8000 and 8713 is 4999, where the audio chunk starts.
  Bytes want =
      Hex("4841561A 40000000 61000000 02000000 02000000 01000000 01000000 02000000 19000000"
          " 0000000000003940 01000000 401F0000 87130000 01000000 04000000");
  ASSERT_EQ(want.size(), 64u);
  // top index at 64: block 0 at 1088
  Bytes top = Hex("40040000");
  // resize fills with zeros, which is how unused entries are stored.
  top.resize(1024);
  want.insert(want.end(), top.begin(), top.end());
  // block index 0 at 1088: frame 0 at 4160, 839 bytes, palette; frame 1 at 5019, 56 bytes
  Bytes block = Hex("40100000 47030000 01000000 | 9B130000 38000000 00000000");
  block.resize(3072);
  want.insert(want.end(), block.begin(), block.end());
  ASSERT_EQ(want.size(), 4160u);
  // frame 0: record (2 chunks, 839 bytes), palette chunk, image chunk, one coded stripe
  Bytes rec0 = Hex("01000000 10000000 02000000 47030000 | 02000000 10000000 00010000 00000000");
  for (int i = 0; i < 256; ++i) {
    // The file keeps each palette entry in reverse byte order: entry 0, set as 00 55 FF, is stored
    // as FF 55 00.
    rec0.push_back(uint8_t(255 - i));
    rec0.push_back(uint8_t(i ^ 0x55));
    rec0.push_back(uint8_t(i));
  }
  Bytes img0 =
      Hex("04000000 10000000 01000000 01000000 | 05000000 14000000 03000000 02000000 01000000"
          " | 0051C0");  // fill of 4 pixels of 1, end
  rec0.insert(rec0.end(), img0.begin(), img0.end());
  want.insert(want.end(), rec0.begin(), rec0.end());
  ASSERT_EQ(want.size(), 4999u);
  // the audio chunk at 4999: last, 4 frames
  Bytes audio = Hex("03000000 10000000 00000000 04000000 | 8090A0B0");
  want.insert(want.end(), audio.begin(), audio.end());
  // frame 1 at 5019: a delta frame: skip 3, literal 2, end
  Bytes rec1 =
      Hex("01000000 10000000 01000000 38000000 | 04000000 10000000 01000000 01000000"
          " | 05000000 14000000 04000000 02000000 01000000 | 60604E00");
  want.insert(want.end(), rec1.begin(), rec1.end());
  Bytes got;
  {
    std::string s = ts::testing::ReadAll(name);
    got.assign(s.begin(), s.end());
  }
  EXPECT_EQ(got, want);

  QHAVFile r;
  HAVOpen(r, name);
  Qimg back;
  HAVImgLoad(r, back, 2, 0);
  EXPECT_EQ(Bytes(back.data, back.data + 4), (Bytes{1, 1, 1, 2}));
  EXPECT_EQ(back.palette[2], 255);
  Qsnd sb;
  // Ten frames are asked for but the file holds four, so the read comes back short and without an
  // error.
  HAVSndLoad(r, sb, 0, 0, 10);
  ASSERT_EQ(sb.frames, 4);
  EXPECT_EQ(Bytes(sb.data, sb.data + 4), Bytes(samples, samples + 4));
  EXPECT_EQ(sb.format.nSamplesPerSec, 8000u);
  HAVClose(r);
  ImgFree(img);
  ImgFree(back);
  SndFree(snd);
  SndFree(sb);
}

// Two chunks of 1000 and 500 frames: reads across the chunk border, random
// and sequential, give the samples that were written.
TEST_F(HavSound, ReadsAcrossChunks) {
  HAVCodec(HAV_CODEC_FAST);
  Qimg img;
  MakePicture(img, 4, 4, 24, 0, false);
  Qsnd a, b, mono;
  MakeSound(a, 1000, 2, 16, 22050, 1);
  MakeSound(b, 500, 2, 16, 22050, 2);
  MakeSound(mono, 100, 1, 8, 22050, 3);  // converted to the file's format
  std::string name = Path("a.hav");
  QHAVFile f;
  HAVCreate(f, name, 25.0);
  EXPECT_ERR(HAVSndSave(f, a), kErrMovie, kMovieWrite);  // before the first picture
  HAVImgSave(f, img);
  HAVSndSave(f, a);
  HAVImgSave(f, img);
  HAVSndSave(f, b);
  HAVSndSave(f, mono);
  HAVClose(f);
  // A frame is 4 bytes here, so the two sounds give 4000 and 2000 bytes. The mono sound is left
  // out because its samples are converted on writing.
  Bytes all(a.data, a.data + 4000);
  all.insert(all.end(), b.data, b.data + 2000);

  QHAVFile r;
  HAVOpen(r, name);
  EXPECT_EQ(r.header.sndFormat, 7);
  EXPECT_EQ(r.header.sndFrames, 1600);
  Qsnd s;
  // Frames 800 to 1399 take 200 from the first chunk and 400 from the second. In bytes that is 800
  // * 4 = 3200 up to 1400 * 4 = 5600.
  HAVSndLoad(r, s, 800, 0, 600);
  ASSERT_EQ(s.frames, 600);
  EXPECT_EQ(Bytes(s.data, s.data + 2400), Bytes(all.begin() + 3200, all.begin() + 5600));
  HAVSndLoad(r, s, 1590, 0, 50);
  EXPECT_EQ(s.frames, 10) << "the end of the chain keeps what was copied";
  // sequential reads from the very start follow the chain
  QHAVFile q;
  HAVOpen(q, name);
  Bytes seq;
  // Five reads of 300 frames cover the 1500 frames of the first two chunks; the one at 900 crosses
  // the border at 1000.
  for (int at = 0; at < 1500; at += 300) {
    HAVSndLoad(q, s, at, HAV_SEQUENTIAL, 300);
    ASSERT_EQ(s.frames, 300);
    seq.insert(seq.end(), s.data, s.data + 1200);
  }
  EXPECT_EQ(seq, all);
  HAVSndLoad(q, s, 1500, HAV_SEQUENTIAL, 300);
  EXPECT_EQ(s.frames, 100);
  // Frame 999 is the last of the first chunk, and the expected 1000 is that chunk's length.
  HAVSndSeek(q, 999);
  EXPECT_EQ(q.audioSeekFrames, 1000);
  HAVClose(q);
  HAVClose(r);
  for (Qsnd* x : {&a, &b, &mono, &s}) SndFree(*x);
  ImgFree(img);
}

TEST_F(HavSound, FirstSoundMustFitTheHeader) {
  Qimg img;
  MakePicture(img, 4, 4, 8, 0, false);
  Qsnd wide, floaty;
  MakeSound(wide, 10, 3, 16, 8000, 1);
  MakeSound(floaty, 10, 1, 32, 8000, 1);
  // Set after MakeSound, which fills in a PCM format; tag 3 marks the samples as floating point.
  floaty.format.wFormatTag = 3;
  QHAVFile f;
  HAVCreate(f, Path("w.hav"), 25.0);
  // A picture must come first: sound before it is refused with the same error, and the two checks
  // below would then pass for the wrong reason.
  HAVImgSave(f, img);
  EXPECT_ERR(HAVSndSave(f, wide), kErrMovie, kMovieWrite);
  EXPECT_ERR(HAVSndSave(f, floaty), kErrMovie, kMovieWrite);
  HAVClose(f);
  SndFree(wide);
  SndFree(floaty);
  ImgFree(img);
}

TEST_F(HavSound, Information) {
  // The names follow the codec stored in the header, which is why BEST reads as BEST-P for 24-bit
  // pictures.
  struct {
    int codec, bits;
    const char* name;
  } cases[] = {{1, 8, "HAV FAST codec"}, {0, 8, "HAV BEST codec"}, {0, 24, "HAV BEST-P codec"}};
  for (auto& c : cases) {
    std::string name = Path("i.hav");
    Write(name, {16, 8, c.bits, c.codec, 25, 3, {}, ""});
    QffInfo info;
    HAVInfo(name, info);
    EXPECT_EQ(info.pic.codec, c.name);
    EXPECT_EQ(info.pic.frames, 3);
    EXPECT_EQ(info.pic.bitsPP, c.bits);
    EXPECT_EQ(info.pic.frameRate, 25.0);
    EXPECT_FALSE(info.snd.has);
    EXPECT_EQ(info.fileSize, double(ts::testing::ReadAll(name).size()));
  }
}

}  // namespace

// The disk fills up part way through a movie (a file size limit in a child
// process): the failing frame is an error, and the file closed afterwards
// still holds every frame saved before it.
TEST_F(HavFile, FullDiskKeepsTheFramesBeforeIt) {
  const std::string name = Path("full.hav");
  for (int codec : {HAV_CODEC_FAST, HAV_CODEC_BEST}) {
    SCOPED_TRACE(codec);
    // The indexes end at 4160, so the smallest limit leaves 3000 bytes for records, less than the
    // 3600 pixel bytes of one noise frame. The larger ones let the writer get further before it
    // fails.
    for (rlim_t limit : {rlim_t(7160), rlim_t(30000), rlim_t(60000)}) {
      SCOPED_TRACE(limit);
      ::unlink(name.c_str());
      // the child's exit status: the frames saved before the first failure
      int saved = -1;
      ASSERT_NO_FATAL_FAILURE(ts::testing::RunWithFileLimit(
          limit,
          [codec, &name] {
            HAVCodec(codec);
            HAVKeyFrameRate(4);
            QHAVFile f;
            HAVCreate(f, name, 25.0);
            Qimg img;
            int saved = 0;
            try {
              // 200 frames include 40 noise frames of 3600 bytes, 144000 in all, so even the
              // largest limit is met before the loop ends. The count must also stay below 253, as
              // it shares the exit status with the two failure codes.
              for (; saved < 200; ++saved) {
                MakePicture(img, 40, 30, 24, saved, saved % 5 == 3);
                HAVImgSave(f, img);
              }
            } catch (const EMon&) {
            }
            // Read before ErrClear, which would wipe the category and code of the failed save.
            const bool diskError = ErrCategory() == kErrFile && ErrCode() == kFileWrite;
            ErrClear();
            try {
              // The size limit is still in force here, yet closing must succeed for the saved
              // frames to be readable.
              HAVClose(f);
            } catch (const EMon&) {
              return 254;
            }
            return diskError ? saved : 253;
          },
          saved));
      // Also catches 253, a stop for another reason than the disk, and 254, a failed close.
      ASSERT_LT(saved, 200) << "the writer did not end in the disk's error";
      QHAVFile r;
      ErrClear();
      ASSERT_NO_THROW(HAVOpen(r, name)) << ErrGetText();
      EXPECT_EQ(r.header.frames, saved);
      Qimg img, want;
      for (int i = 0; i < r.header.frames; ++i) {
        ASSERT_NO_THROW(HAVImgLoadNext(r, img)) << "frame " << i << ": " << ErrGetText();
        // The child's pictures are gone with its process, so they are made again with the same
        // frame number and noise rule.
        MakePicture(want, 40, 30, 24, i, i % 5 == 3);
        ASSERT_EQ(Bytes(img.data, img.data + img.size), Bytes(want.data, want.data + want.size)) << i;
      }
      HAVClose(r);
      ImgFree(img);
      ImgFree(want);
    }
  }
}
