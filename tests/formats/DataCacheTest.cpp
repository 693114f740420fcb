// The decoded-picture cache: hits, changed files, the size limit, exact least
// recently used eviction, sequences, forward decoding from a cached frame, and
// names that differ only in letter case.
#include <filesystem>
#include <string>
#include <vector>

#include "core/FF_HAV.h"
#include "formats/ConForm.h"
#include "formats/ConFormStill.h"
#include "formats/DataCache.h"
#include "tests/formats/EngineTestUtil.h"

namespace ts::testing {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kW = 16, kH = 8;

// A still background and a small block that moves and changes with n, so
// that delta frames skip most bytes.
void MovingPic(Qimg& img, int32_t n, int32_t w = kW, int32_t h = kH) {
  ASSERT_EQ(_imgalloc_(img, w, h, 24, __LINE__, "Test.MovingPic.img"), 0);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = img.data + (y * w + x) * 3;
      p[0] = uint8_t(x * 9);
      p[1] = uint8_t(y * 20);
      p[2] = 0x40;
    }
  for (int32_t y = 2; y < 5 && y < h; ++y)
    for (int32_t x = n % (w - 3); x < n % (w - 3) + 3; ++x) {
      uint8_t* p = img.data + (y * w + x) * 3;
      p[0] = uint8_t(n);
      p[1] = uint8_t(n >> 8);
      p[2] = 0xEE;
    }
}

std::vector<uint8_t> Pixels(const Qimg& img) { return std::vector<uint8_t>(img.data, img.data + img.size); }

class Cache : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ImgCache_MaxSizeMB(NOT_FOUND);
    ImgCache_MinItems(0);
  }
  void TearDown() override {
    ImgCache_Clear();
    ImgFree(img_);
    EngineTest::TearDown();
  }
  void WriteHav(const std::string& name, int32_t frames, int32_t keyRate) {
    HAVCodec(HAV_CODEC_FAST);
    HAVKeyFrameRate(keyRate);
    QHAVFile f;
    HAVCreate(f, name, 25);
    for (int32_t n = 0; n < frames; ++n) {
      Qimg img;
      MovingPic(img, n);
      HAVImgSave(f, img);
      ImgFree(img);
    }
    HAVClose(f);
    ASSERT_TRUE(ErrNone()) << ErrGetText();
  }
  void WriteBmp(const std::string& name, int32_t n, int32_t w = kW, int32_t h = kH) {
    Qimg img;
    MovingPic(img, n, w, h);
    ImgSave(name, img, ffBMP);
    ImgFree(img);
    ASSERT_TRUE(ErrNone()) << ErrGetText();
  }
  QUniInfo Info(const std::string& name, int32_t seqMax = 1) {
    QUniInfo info;
    EXPECT_TRUE(UniInfo(name, info, seqMax, false, nullptr, 0)) << name;
    return info;
  }
  Qimg img_;
};

TEST_F(Cache, HitsAndChangedFiles) {
  WriteHav(Path("m.hav"), 20, 5);
  const QUniInfo info = Info(Path("m.hav"));
  EXPECT_EQ(ImgCache_GetImage(info, 10, img_), 0);
  const std::vector<uint8_t> first = Pixels(img_);
  ImgCache_CloseLastFile();
  EXPECT_EQ(ImgCache_GetImage(info, 10, img_), 1);
  std::string open;
  ImgCache_LastFileName(open);
  EXPECT_EQ(open, "");  // the hit opened nothing
  EXPECT_EQ(Pixels(img_), first);
  EXPECT_TRUE(ImgCache_EqualPosition(Path("m.hav"), 10));
  EXPECT_FALSE(ImgCache_EqualPosition(Path("m.hav"), 11));

  // a rewrite of equal size in place: same inode, same size, new time
  WriteBmp(Path("s.bmp"), 1);
  const QUniInfo still = Info(Path("s.bmp"));
  EXPECT_EQ(ImgCache_GetImage(still, 0, img_), 0);
  EXPECT_EQ(ImgCache_GetImage(still, 0, img_), 1);
  const auto size = fs::file_size(Path("s.bmp"));
  WriteBmp(Path("s.bmp"), 7);
  ASSERT_EQ(fs::file_size(Path("s.bmp")), size);
  EXPECT_EQ(ImgCache_GetImage(still, 0, img_), 0);
  Qimg fresh;
  MovingPic(fresh, 7);
  EXPECT_EQ(Pixels(img_), Pixels(fresh));
  ImgFree(fresh);
  // a rewrite of another size
  WriteBmp(Path("s.bmp"), 7, kW + 4, kH);
  EXPECT_EQ(ImgCache_GetImage(Info(Path("s.bmp")), 0, img_), 0);
  EXPECT_EQ(img_.width, kW + 4);

  // a file that went away: decoding fails, the error stays for the caller
  fs::remove(Path("s.bmp"));
  ImgCache_CloseLastFile();
  EXPECT_EQ(ImgCache_GetImage(still, 0, img_), 2);
  EXPECT_FALSE(ErrNone());
  ErrClear();
  EXPECT_FALSE(ImgCache_EqualPosition(Path("s.bmp"), 0));
}

TEST_F(Cache, LimitZeroAddsNothing) {
  WriteBmp(Path("p.bmp"), 3, 10, 10);
  const QUniInfo info = Info(Path("p.bmp"));
  ImgCache_MaxSizeMB(0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ImgCache_GetImage(info, 0, img_), 0);
  ImgCache_MaxSizeMB(1);
  EXPECT_EQ(ImgCache_GetImage(info, 0, img_), 0);
  EXPECT_EQ(ImgCache_GetImage(info, 0, img_), 1);
}

TEST_F(Cache, ExactLeastRecentlyUsed) {
  WriteHav(Path("lru.hav"), 70, 1);
  const QUniInfo info = Info(Path("lru.hav"));
  for (int32_t f = 0; f < kCacheMaxItems; ++f) ASSERT_EQ(ImgCache_GetImage(info, f, img_), 0) << f;
  EXPECT_EQ(ImgCache_GetImage(info, 0, img_), 1);   // frame 1 is now the oldest
  EXPECT_EQ(ImgCache_GetImage(info, 64, img_), 0);  // evicts frame 1
  struct Step {
    int32_t frame, result;
  };
  for (const Step s : {Step{0, 1}, Step{2, 1}, Step{63, 1}, Step{64, 1}, Step{1, 0}, Step{3, 0}}) {
    EXPECT_EQ(ImgCache_GetImage(info, s.frame, img_), s.result) << s.frame;
  }
  ImgCache_MinItems(kCacheMaxItems);  // the minimum stops eviction: nothing fits, nothing added
  EXPECT_EQ(ImgCache_GetImage(info, 65, img_), 0);
  EXPECT_EQ(ImgCache_GetImage(info, 65, img_), 0);
}

TEST_F(Cache, EvictionFollowsUseOrder) {
  WriteHav(Path("order.hav"), 100, 1);
  const QUniInfo info = Info(Path("order.hav"));
  for (int32_t f = 0; f < kCacheMaxItems; ++f) ASSERT_EQ(ImgCache_GetImage(info, f, img_), 0);
  // touched in an order unlike the list order, fast enough to share clock ticks
  std::vector<int32_t> order;
  for (int32_t i = 0; i < kCacheMaxItems; ++i) order.push_back(i * 37 % kCacheMaxItems);
  for (int32_t f : order) ASSERT_EQ(ImgCache_GetImage(info, f, img_), 1);
  for (int32_t f = 64; f < 96; ++f) ASSERT_EQ(ImgCache_GetImage(info, f, img_), 0);
  // the 32 used last are still there, the 32 used first are gone
  for (size_t i = 32; i < order.size(); ++i) EXPECT_EQ(ImgCache_GetImage(info, order[i], img_), 1) << order[i];
  EXPECT_EQ(ImgCache_GetImage(info, order[31], img_), 0);
}

TEST_F(Cache, SequenceMembers) {
  for (int32_t n = 1; n <= 6; ++n) WriteBmp(Path("q00" + std::to_string(n) + ".bmp"), n);
  const QUniInfo info = Info(Path("q001.bmp"), 100);
  ASSERT_EQ(info.kind, ukSequence);
  EXPECT_EQ(ImgCache_GetImage(info, 4, img_), 0);
  EXPECT_EQ(ImgCache_GetImage(info, 4, img_), 1);
  EXPECT_TRUE(ImgCache_EqualPosition(Path("q005.bmp"), 0));
  EXPECT_EQ(ImgCache_GetImage(info, 5, img_), 0);
}

TEST_F(Cache, ForwardFromCachedFrameEqualsFreshDecode) {
  WriteHav(Path("d.hav"), 50, 100);  // one key frame, the rest deltas
  const QUniInfo info = Info(Path("d.hav"));
  ASSERT_EQ(ImgCache_GetImage(info, 30, img_), 0);
  for (int32_t f : {31, 40}) {
    ImgCache_CloseLastFile();  // a new reader: only the cached frame can help
    ASSERT_EQ(ImgCache_GetImage(info, f, img_), 0);
    QHAVFile h;
    HAVOpen(h, Path("d.hav"));
    Qimg fresh;
    HAVImgLoad(h, fresh, f + 1, 0);
    EXPECT_EQ(Pixels(img_), Pixels(fresh)) << f;
    Qimg drawn;
    MovingPic(drawn, f);
    EXPECT_EQ(Pixels(img_), Pixels(drawn)) << f;
    ImgFree(drawn);
    ImgFree(fresh);
    HAVClose(h);
  }
}

TEST_F(Cache, NamesDifferingInCaseAreDifferentFiles) {
  WriteBmp(Path("a.bmp"), 1);
  WriteBmp(Path("A.bmp"), 2);
  EXPECT_EQ(ImgCache_GetImage(Info(Path("a.bmp")), 0, img_), 0);
  EXPECT_EQ(ImgCache_GetImage(Info(Path("A.bmp")), 0, img_), 0);
  Qimg two;
  MovingPic(two, 2);
  EXPECT_EQ(Pixels(img_), Pixels(two));
  ImgFree(two);
  EXPECT_FALSE(ImgCache_EqualPosition(Path("a.bmp"), 0));
  // another spelling of the kept file's path closes it; another file does not
  std::string open;
  ImgCache_LastFileName(open);
  EXPECT_EQ(open, Path("A.bmp"));
  ImgCache_CloseFile(Path("a.bmp"));
  ImgCache_LastFileName(open);
  EXPECT_EQ(open, Path("A.bmp"));
  fs::create_directory(Path("sub"));
  ImgCache_CloseFile(Path("sub/../A.bmp"));
  ImgCache_LastFileName(open);
  EXPECT_EQ(open, "");
}

}  // namespace
}  // namespace ts::testing
