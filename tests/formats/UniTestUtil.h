// Small pictures for the movie and universal layer tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/ErrMon.h"
#include "core/ImgBasic.h"
#include "core/Memory.h"
#include "formats/ConFormUni.h"
#include "tests/common/Caught.h"
#include "tests/common/CleanState.h"
#include "tests/common/ToolRun.h"

namespace ts::testing {

// A w x h picture whose pixel bytes depend on position and seed.
inline void MakeImg(Qimg& img, int32_t w, int32_t h, int32_t bits, int32_t seed) {
  ASSERT_EQ(_imgalloc_(img, w, h, bits, __LINE__, "Test.MakeImg.img"), 0);
  for (int32_t i = 0; i < img.size; ++i) img.data[i] = uint8_t(i * 7 + seed * 31 + (i / 5));
  for (int32_t i = 0; i < 768; ++i) img.palette[i] = uint8_t(i + seed);
}

// Opens name as a movie output of `frames` pictures at `rate` and saves them,
// picture i as make(img, i) allocates and fills it.
template <class Make>
void SaveMoviePictures(QUniFile& out, const std::string& name, int32_t frames, double rate, Make make) {
  UniCreate(out, name);
  UniSetFrames(out, frames);
  UniSetFrameRate(out, rate);
  for (int32_t i = 0; i < frames; ++i) {
    Qimg img;
    ASSERT_NO_FATAL_FAILURE(make(img, i));
    ASSERT_EQ(CaughtText([&] { UniImgSave(out, img); }), "") << "picture " << i;
    ImgFree(img);
  }
}

// The shared clean state; the movie and universal layer tests build on it.
using UniTest = testing::CleanState;

}  // namespace ts::testing
