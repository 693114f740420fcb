/*
 * Checks file information, loading and saving of still pictures on small files that the fixture
 * makes with ImageMagick's convert for each test. The calls run inside FrameCatch, and their
 * outcome is then read from the shared error state, which is why the tests clear it at their start
 * and end. One file is a BMP under a .jpg name, used to show that an explicit format id outranks
 * the extension.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/ErrMon.h"
#include "core/ErrText.h"
#include "formats/ConForm.h"
#include "formats/ConFormStill.h"

namespace ts {
namespace {

namespace fs = std::filesystem;

class Still : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's directory,
    // which TearDown deletes as a whole.
    dir_ = fs::temp_directory_path() / ("ts_still_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    ASSERT_EQ(std::system(("cd '" + dir_.string() +
                           "' && convert -size 6x3 gradient:red-blue -compress RLE g.tga"
                           " && convert -size 6x3 gradient:red-blue g.bmp && cp g.bmp g.jpg")
                              .c_str()),
              0);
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

  FrameCatch("t", [&] { FFInfo(P("x.abc"), ffNone, info, nullptr, 0); });
  EXPECT_EQ(ErrCategory(), kErrInfo);
  EXPECT_EQ(ErrCode(), kMovieWrite);
  // The same record was filled by the BMP call before, so this also shows that a failed call
  // resets the format id.
  EXPECT_EQ(info.formatId, ffNone);
  ErrClear();
}

TEST_F(Still, DispatchErrors) {
  Qimg img;
  ErrClear();
  FrameCatch("t", [&] { ImgLoad(P("g.bmp"), img, ffFLIC); });
  EXPECT_EQ(ErrGetText(), "Invalid image format.");
  FrameCatch("t", [&] { ImgLoad(P("g.bmp"), img, ffNone); });
  // There is no ErrClear after the failed load above: a call that succeeds must leave no trace of
  // the earlier error.
  ASSERT_TRUE(ErrNone()) << ErrGetText();
  EXPECT_EQ(img.width, 6);
  // a format id can override the extension
  FrameCatch("t", [&] { ImgLoad(P("g.jpg"), img, ffBMP); });
  EXPECT_TRUE(ErrNone()) << ErrGetText();

  Qimg empty;
  std::ofstream(dir_ / "keep.tga") << "old";
  FrameCatch("t", [&] { ImgSave(P("keep.tga"), empty, ffNone); });
  EXPECT_EQ(ErrGetText(), "Image data corrupted.");
  // The three bytes of "old" are still there, so the empty picture was refused before the existing
  // file was opened for writing.
  EXPECT_EQ(fs::file_size(dir_ / "keep.tga"), 3u);
  FrameCatch("t", [&] { ImgSave(P("out.gif"), img, ffNone); });  // GIF is not written
  EXPECT_EQ(ErrGetText(), "Invalid image format.");
  FrameCatch("t", [&] { ImgSave(P("out.pcx"), img, ffNone); });
  EXPECT_TRUE(ErrNone()) << ErrGetText();
  EXPECT_TRUE(fs::exists(dir_ / "out.pcx"));
  ImgFree(img);
  ErrClear();
}

}  // namespace
}  // namespace ts
