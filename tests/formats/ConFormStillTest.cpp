/*
 * Runs ImgLoad, ImgSave and FFInfo on small pictures made by ImageMagick and on paths that do not
 * exist. Calls go through FrameCatch, and the test then reads the outcome from the error state
 * with ErrNone, ErrCategory, ErrCode and ErrGetText. That state is shared between calls, so the
 * tests clear it at their start and after expected errors. The last test walks a table of format
 * ids and pins down what load, save and describe answer for each.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "core/ImgBasic.h"
#include "formats/ConForm.h"
#include "formats/ConFormSeq.h"
#include "formats/ConFormStill.h"
#include "tests/common/ToolRun.h"

namespace ts {
namespace {

namespace fs = std::filesystem;

class Still : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder,
    // which TearDown deletes whole.
    dir_ = fs::temp_directory_path() / ("ts_still_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    using testing::RunTool;
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs on missing
    // pictures.
    ASSERT_EQ(RunTool({"convert", "-size", "6x3", "gradient:red-blue", "-compress", "RLE", P("g.tga")}).status, 0);
    ASSERT_EQ(RunTool({"convert", "-size", "6x3", "gradient:red-blue", P("g.bmp")}).status, 0);
    // The bytes stay BMP under a JPEG name, which gives DispatchErrors a file whose extension and
    // content disagree.
    fs::copy_file(P("g.bmp"), P("g.jpg"));
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string P(const char* n) { return (dir_ / n).string(); }
  fs::path dir_;
};

TEST_F(Still, InfoOfBuiltins) {
  QffInfo info;
  ErrClear();
  FrameCatch("t", [&] { FFInfo(P("g.tga"), ffNone, info, nullptr, 0); });
  ASSERT_TRUE(ErrNone()) << ErrGetText();
  EXPECT_EQ(info.formatId, ffTGA);
  EXPECT_EQ(info.label, "TGA, Truevision Targa");
  EXPECT_EQ(info.pic.width, 6);
  EXPECT_EQ(info.pic.height, 3);
  EXPECT_EQ(info.pic.bitsPP, 24);
  EXPECT_EQ(info.pic.frames, 1);
  EXPECT_TRUE(info.pic.has && info.pic.usable);
  EXPECT_EQ(info.pic.codec, "Run Length Encoding (RLE)");
  EXPECT_EQ(info.snd.codec, "PCM, uncompressed");
  EXPECT_EQ(info.fileSize, double(fs::file_size(dir_ / "g.tga")));

  FrameCatch("t", [&] { FFInfo(P("g.bmp"), ffNone, info, nullptr, 0); });
  ASSERT_TRUE(ErrNone()) << ErrGetText();
  EXPECT_EQ(info.pic.codec, "Uncompressed, full frames");
  EXPECT_EQ(info.label, "BMP/DIB, Windows Device Independent Bitmap");

  // info still holds the BMP answer here, so the ffNone below shows that a failing FFInfo
  // overwrites the old id.
  FrameCatch("t", [&] { FFInfo(P("x.abc"), ffNone, info, nullptr, 0); });
  EXPECT_EQ(ErrCategory(), kErrInfo);
  EXPECT_EQ(ErrCode(), kMovieWrite);
  EXPECT_EQ(info.formatId, ffNone);
  ErrClear();
}

TEST_F(Still, DispatchErrors) {
  Qimg img;
  ErrClear();
  FrameCatch("t", [&] { ImgLoad(P("g.bmp"), img, ffFLIC); });
  EXPECT_EQ(ErrGetText(), "Invalid image format.");
  // There is no ErrClear after the failed call above. The check relies on an earlier error not
  // being carried over into a call that succeeds.
  FrameCatch("t", [&] { ImgLoad(P("g.bmp"), img, ffNone); });
  ASSERT_TRUE(ErrNone()) << ErrGetText();
  EXPECT_EQ(img.width, 6);
  // a format id can override the extension
  FrameCatch("t", [&] { ImgLoad(P("g.jpg"), img, ffBMP); });
  EXPECT_TRUE(ErrNone()) << ErrGetText();

  Qimg empty;
  // The three old bytes must survive, so an empty picture has to be refused before the target is
  // truncated.
  std::ofstream(dir_ / "keep.tga") << "old";
  FrameCatch("t", [&] { ImgSave(P("keep.tga"), empty, ffNone); });
  EXPECT_EQ(ErrGetText(), "Image data corrupted.");
  EXPECT_EQ(fs::file_size(dir_ / "keep.tga"), 3u);
  FrameCatch("t", [&] { ImgSave(P("out.gif"), img, ffNone); });  // GIF is not written
  EXPECT_EQ(ErrGetText(), "Invalid image format.");
  FrameCatch("t", [&] { ImgSave(P("out.pcx"), img, ffNone); });
  EXPECT_TRUE(ErrNone()) << ErrGetText();
  EXPECT_TRUE(fs::exists(dir_ / "out.pcx"));
  ImgFree(img);
  ErrClear();
}

// What every format id answers today: the still readers reach the file (which
// is missing here: libtiff and the JPEG reader say so in their own words, the
// XPM call cannot open it), the formats whose modules are not built say so.
TEST_F(Still, EveryIdDispatches) {
  // An expected error; {0, 0} stands for success. Both parts are compared because the code alone
  // is not enough: kMovieWrite is used below under kErrInfo.
  struct Pair {
    int32_t category, code;
  };
  constexpr Pair kNone{0, 0}, kNoFile{kErrFile, kFileOpen}, kImgBad{kErrImage, kImgInvalid},
      kInfoBad{kErrInfo, kMovieWrite}, kLibrary{kErrLibrary, ERR_TEXT_CODE}, kCannotOpen{kErrImage, kImgOpen},
      kAviNoFile{kErrAviFile, int32_t(0x8004406Fu)}, kWavNoFile{kErrWav, kWavOpen}, kOggNoFile{kErrMovie, kMovieOpen};
  // load and info are tried on a missing file, save on a path that can be written, so kNone
  // appears only in the save column. kindOfOne and kindOfMany are the UniKindOf answers for 1 and
  // 2 frames.
  struct Case {
    int32_t id;
    Pair load, save, info;
    int32_t kindOfOne, kindOfMany;
  };
  const Case cases[] = {
      {ffTGA, kNoFile, kNone, kNoFile, ukSingle, ukSequence},
      {ffPCX, kNoFile, kNone, kNoFile, ukSingle, ukSequence},
      {ffBMP, kNoFile, kNone, kNoFile, ukSingle, ukSequence},
      {ffGIF, kNoFile, kImgBad, kNoFile, ukSingle, ukMovie},
      {ffFLIC, kImgBad, kImgBad, kNoFile, ukMovie, ukMovie},
      {ffAVI, kImgBad, kImgBad, kAviNoFile, ukMovie, ukMovie},
      {ffHAV, kImgBad, kImgBad, kNoFile, ukMovie, ukMovie},
      {ffJPEG, kLibrary, kNone, kLibrary, ukSingle, ukSequence},
      {ffPNG, kNoFile, kNone, kNoFile, ukSingle, ukSequence},
      {ffTIFF, kLibrary, kNone, kLibrary, ukSingle, ukSequence},
      {ffMPEG, kImgBad, kImgBad, kNoFile, ukMovie, ukMovie},
      {ffWAV, kImgBad, kImgBad, kWavNoFile, ukMovie, ukMovie},
      {ffSGI, kNoFile, kNone, kNoFile, ukSingle, ukSequence},
      {ffRAS, kNoFile, kNone, kNoFile, ukSingle, ukSequence},
      {ffPNM, kNoFile, kNone, kNoFile, ukSingle, ukSequence},
      {ffBAY, kNoFile, kImgBad, kNoFile, ukSingle, ukSequence},
      {ffXPM, kCannotOpen, kNone, kCannotOpen, ukSingle, ukSequence},
      {ffMPA, kImgBad, kImgBad, kNoFile, ukMovie, ukMovie},
      {ffOGG, kImgBad, kImgBad, kOggNoFile, ukMovie, ukMovie},
      {42, kImgBad, kImgBad, kInfoBad, ukUnknown, ukUnknown},
      {0, kImgBad, kImgBad, kInfoBad, ukUnknown, ukUnknown},
  };
  // The error is copied out before the second clear. Clearing on both sides keeps one call's error
  // out of the next check.
  auto errorOf = [](auto call) {
    ErrClear();
    FrameCatch("t", call);
    Pair got{ErrCategory(), ErrCode()};
    ErrClear();
    return got;
  };
  Qimg img;
  _imgalloc_(img, 2, 2, 24, __LINE__, "test.img");
  std::memset(img.data, 0x40, size_t(img.size));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string missing = P("missing.x"), written = P("written.x");
    Qimg got;
    const Pair load = errorOf([&] { ImgLoad(missing, got, c.id); });
    EXPECT_EQ(load.category, c.load.category);
    EXPECT_EQ(load.code, c.load.code);
    // No row expects the load to succeed, so ImgFree has to accept a picture that was not filled.
    ImgFree(got);
    const Pair save = errorOf([&] { ImgSave(written, img, c.id); });
    EXPECT_EQ(save.category, c.save.category);
    EXPECT_EQ(save.code, c.save.code);
    // A refused save must not leave a file behind, and an accepted one must create it. The removal
    // that follows keeps this row's file from being mistaken for the next one's.
    EXPECT_EQ(fs::exists(dir_ / "written.x"), c.save.category == 0);
    fs::remove(dir_ / "written.x");
    QffInfo info;
    const Pair described = errorOf([&] { FFInfo(missing, c.id, info, nullptr, 0); });
    EXPECT_EQ(described.category, c.info.category);
    EXPECT_EQ(described.code, c.info.code);
    // The requested id is reported even when the call failed, and even for 42, which UniKindOf
    // calls unknown.
    EXPECT_EQ(info.formatId, c.id);
    EXPECT_EQ(UniKindOf(c.id, 1), c.kindOfOne);
    EXPECT_EQ(UniKindOf(c.id, 2), c.kindOfMany);
  }
  ImgFree(img);
}

}  // namespace
}  // namespace ts
